/*
 * Gives 2D figures their base node: an overlay that starts with one primitive renderable and
 * remembers it for direct access. The add and remove methods keep that pointer in step with the
 * list, and static helpers set the render state.
 */
#include <Brannick/GWorldPos2DNodeBase.h>

#include "Resources/GStandardShader.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

namespace kbe {

CWorldPos2DNodeBase::CWorldPos2DNodeBase()
{
    m_flags = SNF_OVERLAY;
    CWorldPos2DNodeBase::AddRenderable(new CPrimitiveRenderable(false));
}

CWorldPos2DNodeBase::~CWorldPos2DNodeBase() = default;

void CWorldPos2DNodeBase::AddRenderable(CRenderable* renderable)
{
    const bool reference = renderable && renderable->IsRefRenderable();
    CVisualNode::AddRenderable(renderable);
    // Tracks the latest addition; adding a reference renderable, or null, leaves no only
    // renderable.
    m_onlyRenderable = reference ? nullptr : renderable;
}

void CWorldPos2DNodeBase::RemoveRenderable(CRenderable* renderable)
{
    // The list may hold the last reference: the pointer must not outlive it.
    if (renderable && renderable == m_onlyRenderable)
        m_onlyRenderable = nullptr;
    CVisualNode::RemoveRenderable(renderable);
}

void CWorldPos2DNodeBase::RemoveAll()
{
    CVisualNode::RemoveAll();
    m_onlyRenderable = nullptr;
}

std::uint64_t CWorldPos2DNodeBase::GetManageredMemBytes() const
{
    return CVisualNode::GetManageredMemBytes() + 8;
}

void CWorldPos2DNodeBase::Apply2DState(CStateSet* stateSet)
{
    if (!stateSet)
        return;
    // The test stays enabled although it lets everything pass, because OpenGL writes no depth
    // while depth testing is off.
    stateSet->SetDepthTestEnabled(true);
    stateSet->SetDepthTestFunction(FTF_ALWAYS_PASS);
    stateSet->SetDepthWriteEnabled(true);
    stateSet->SetLightingEnabled(false);
}

void CWorldPos2DNodeBase::ApplyStandardShader(CStateSet* stateSet)
{
    if (stateSet)
        SetStandardShaderForRenderSystem(*stateSet);
}

void CWorldPos2DNodeBase::Set2DStateSet(CRenderable* renderable)
{
    if (renderable)
        Apply2DState(renderable->GetOrCreateStateSet());
}

} // namespace kbe
