/*
 * Supplies the default behaviour of render passes and keeps the ordered pass list of a group. The
 * base pass draws nothing, returns true from Draw and ignores lighting schemes and vertex offsets,
 * so a derived pass overrides just what it needs.
 */
#include <Brannick/GRenderPass.h>

#include <Brannick/GEffectManager.h>
#include <Brannick/GRenderPassChain.h>

#include <algorithm>

namespace kbe {

// ---- CRenderPass ----------------------------------------------------------------------------

CRenderPass::CRenderPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup)
    : m_owner(owner), m_name(name), m_effectScheme(CEffectManager::DEFAULT_SCHEME_NAME)
{ }

CRenderPass::~CRenderPass() = default;

bool CRenderPass::Draw(bool)
{
    return true;
}

void CRenderPass::SetLightingScheme(CLightingScheme*)
{ }

void CRenderPass::SetRenderTarget(const std::wstring& name)
{
    // The owning chain resolves the name, so this overload needs a pass with an owner.
    SetRenderTarget(m_owner->GetRenderTarget(name));
}

void CRenderPass::UpdateVerticesOffset(CGraphicsDevice*, int, int)
{ }

std::uint64_t CRenderPass::GetManageredMemBytes() const
{
    return sizeof(*this);
}

// ---- CInputRenderPass -----------------------------------------------------------------------

CInputRenderPass::CInputRenderPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group)
    : CRenderPass(owner, name, group)
{
    SetFlag(RPF_INPUT);
}

// ---- CRenderPassGroup -----------------------------------------------------------------------

void CRenderPassGroup::RemoveRenderPass(CRenderPass* pass)
{
    const auto found = std::find(m_passes.begin(), m_passes.end(), pass);
    // A pass that is not in the group is ignored.
    if (found != m_passes.end())
        m_passes.erase(found);
}

void CRenderPassGroup::MoveRenderPassToFront(CRenderPass* pass)
{
    const auto found = std::find(m_passes.begin(), m_passes.end(), pass);
    // The passes ahead of it move back by one and keep their order: A B C D with C moved becomes C
    // A B D.
    if (found != m_passes.end())
        std::rotate(m_passes.begin(), found, found + 1);
}

CRenderPass* CRenderPassGroup::operator[](int index) const
{
    // An index out of range gives null; the sign is tested before the cast to an unsigned type.
    return index < 0 || index >= GetRenderPassCount() ? nullptr : m_passes[std::size_t(index)];
}

} // namespace kbe
