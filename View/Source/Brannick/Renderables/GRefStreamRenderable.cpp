/*
 * Draws another stream renderable's data once more, at this object's own scene node and with its
 * own colour. Render finds the source and the node's transform and brackets the draw with a push
 * and pop of the world matrix. RenderStreamData then hands the source a replay style that carries
 * the colour, the factor and this object as the one drawn.
 */
#include <Brannick/GRefStreamRenderable.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStreamRenderable.h>

namespace kbe {

CRefStreamRenderable::CRefStreamRenderable(CRenderable* source) : CRefRenderable(source)
{ }

CStreamRenderable* CRefStreamRenderable::GetStreamRenderableSource() const
{
    // Null when there is no source or it is not a stream renderable, so callers test the result.
    return dynamic_cast<CStreamRenderable*>(GetSource(true));
}

void CRefStreamRenderable::SetNewColor(CColor colour)
{
    m_color = colour;
    m_hasColor = true;
}

void CRefStreamRenderable::Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
    CStreamRenderable* source = GetStreamRenderableSource();
    CSceneNode* node = GetSceneNode();
    if (!device || !source || !node)
        return;
    const CMatrix4<float>* absolute = node->GetAbsoluteTransform(device);
    const bool highlight = CStreamRenderable::IsHightLightFlag(node->Flags());
    device->SetLastStateSet(nullptr);
    device->PushWorldMatrix();
    device->SetWorldMatrix(absolute ? *absolute : CMatrix4<float>());
    RenderStreamData(device, linker, highlight, source);
    device->PopWorldMatrix();
}

bool CRefStreamRenderable::RenderStreamData(CGraphicsDevice* device, CShaderUniformAutoLinker* linker, bool highlight,
                                            CStreamRenderable* source)
{
    if (!source)
        return false;
    CStreamRenderable::CReplayStyle style;
    style.factor = m_colorFactor;
    // Null unless SetNewColor has set the flag. The pointer leads into this object, so the style
    // must not outlive it.
    style.colour = m_hasColor ? &m_color : nullptr;
    style.blendTranslucent = true;
    // A combined source's bindings name the merged buffers, baked at the source's place: its
    // pieces then come from local copies.
    style.ownData = !source->IsOnRenderCmbState();
    style.drawnAs = this;
    return source->Replay(device, linker, highlight, style);
}

} // namespace kbe
