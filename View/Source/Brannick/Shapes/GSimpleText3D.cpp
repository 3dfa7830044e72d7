/*
 * Turns the tessellation of a text into one unlit mesh of a single colour, passing the positions,
 * indices and primitive type from GText to the node's renderable.
 */
#include <Brannick/GSimpleText3D.h>

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>

#include <vector>

namespace kbe {

CSimpleText3D::CSimpleText3D(GText& text, const CColor& colour)
{
    std::vector<CVec3<float>> positions;
    std::vector<unsigned int> indices;
    EnPrimitiveType type = OT_TRIANGLE_LIST;
    // A failed layout appends nothing: the renderable stays empty.
    text.TessellateText(positions, indices, type);
    m_renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0);
    m_renderable->SetPrimitiveType(type);
    m_renderable->SetVertexArray(positions, true);
    m_renderable->SetIndexArray(indices, true);
    // One colour per position keeps both arrays equally long, also when both are empty.
    m_renderable->SetColorArray(std::vector<CColor>(positions.size(), colour));
    CStateSet* states = m_renderable->GetOrCreateStateSet();
    // Flat glyphs have no back of their own, so both sides are drawn.
    states->SetFaceMode(FM_FRONT_AND_BACK);
    states->SetLightingEnabled(false);
}

} // namespace kbe
