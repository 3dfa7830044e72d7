/*
 * Draws one screen quad with a colour at each corner. The constructor sets up the camera, the
 * triangle strip and the shader once; the colour setters then rewrite m_colors and pass it to the
 * renderable again.
 */
#include <Brannick/GSkyImposter.h>

#include <Brannick/GCamera.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>

#include "Layers/GScreenQuad.h"

namespace kbe {

CSkyImposter::CSkyImposter()
{
    CScreenQuad::PlaceCamera(*GetCamera());
    CRefPtr<CSkyRenderable> renderable = new CSkyRenderable();
    renderable->SetPrimitiveType(OT_TRIANGLE_STRIP);
    renderable->SetVertexArray(CScreenQuad::c_positions.data(), unsigned(CScreenQuad::c_positions.size()), false);
    CRefPtr<CStateSet> states = new CStateSet();
    InitStateSet(states.get());
    CScreenQuad::UseStandardShader(*states, *GetCamera());
    renderable->SetStateSet(states.get());
    AddToRenderableArray(renderable.get());
    renderable->SetColorArray(m_colors, 4);
}

void CSkyImposter::SetBackgroundColors(const CColor& bottomLeft, const CColor& bottomRight, const CColor& topRight,
                                       const CColor& topLeft)
{
    // The slots follow the vertices of the strip, not the order of the parameters, and
    // GetBackgroundColors reads them back the same way. Changing one without the other would swap
    // corners.
    m_colors[0] = topLeft;
    m_colors[1] = bottomLeft;
    m_colors[2] = topRight;
    m_colors[3] = bottomRight;
    GetRenderable(0)->SetColorArray(m_colors, 4);
}

void CSkyImposter::SetBackgroundColors(const CColor& colour)
{
    SetBackgroundColors(colour, colour, colour, colour);
}

void CSkyImposter::GetBackgroundColors(CColor& bottomLeft, CColor& bottomRight, CColor& topRight, CColor& topLeft) const
{
    topLeft = m_colors[0];
    bottomLeft = m_colors[1];
    topRight = m_colors[2];
    bottomRight = m_colors[3];
}

} // namespace kbe
