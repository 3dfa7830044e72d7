/*
 * Keeps a batch's pack request with its owner paired: construction or a later attach makes it,
 * while detaching, destroying and the destructor share one withdrawal, which m_requested turns
 * into a no-op when nothing is outstanding.
 */
#include <Brannick/GStaticBatch.h>

#include <Brannick/GBatchRenderable.h>

namespace kbe {

CStaticBatch::CStaticBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source) : CSourceBatch(owner, source)
{
    CRenderable::SetPriority(owner->Priority());
    m_requested = m_owner->RequstPack(this);
}

CStaticBatch::~CStaticBatch()
{
    Withdraw();
}

void CStaticBatch::Withdraw()
{
    if (!m_requested)
        return;
    m_owner->UnrequestPack(this);
    m_requested = false;
}

void CStaticBatch::OnAttach()
{
    if (!m_requested)
        m_requested = m_owner->RequstPack(this);
}

void CStaticBatch::OnDetach()
{
    Withdraw();
}

void CStaticBatch::OnDestroy()
{
    Withdraw();
}

void CStaticBatch::OnDetachNoUnpack()
{
    Withdraw();
}

} // namespace kbe
