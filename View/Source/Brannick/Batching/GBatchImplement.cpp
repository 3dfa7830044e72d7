/*
 * Ties a batch implementation to its owning renderable and its render source, and picks the
 * concrete implementation for a batch type.
 */
#include <Brannick/GBatchImplement.h>

#include <Brannick/GIndependentBatch.h>
#include <Brannick/GInstanceBatch.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GStaticBatch.h>

namespace kbe {

CBatchImplement::CBatchImplement(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source)
    : m_source(source), m_owner(owner)
{ }

CBatchImplement::~CBatchImplement()
{
    m_source.reset();
}

std::unique_ptr<CBatchImplement> CreateBatchImplement(EnBatchType type, CBatchRenderable* owner,
                                                      const CRefPtr<CRenderSource>& source)
{
    switch (type) {
    case BT_STATIC:
        return std::make_unique<CStaticBatch>(owner, source);
    case BT_INSTANCE:
        return std::make_unique<CInstanceBatch>(owner, source);
    case BT_INDEPENDENT:
        return std::make_unique<CIndependentBatch>(owner, source);
    }
    // A value outside the three batch types ends here, so the caller has to be ready for null.
    return nullptr;
}

} // namespace kbe
