// The device's lighting, material and user clip planes.

#include "GLGraphicsDevice.h"

#include "GLTranslate.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>

namespace kbe {
namespace {

void SetMaterialColour(GLenum parameter, const CColor& colour)
{
    float rgba[4];
    colour.MakeFloatArray(rgba);
    glMaterialfv(GL_FRONT_AND_BACK, parameter, rgba);
}

} // namespace

void CGLGraphicsDevice::SetLightingEnabledImpl(bool enabled)
{
    Bind();
    (enabled ? glEnable : glDisable)(GL_LIGHTING);
    // TakeColours reads this at draw time: without lighting no vertex colour is tracked into the
    // material.
    m_lighting = enabled;
}

void CGLGraphicsDevice::SetAmbientLightImpl(const CColor& colour)
{
    Bind();
    float rgba[4];
    colour.MakeFloatArray(rgba);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, rgba);
}

void CGLGraphicsDevice::SetLightImpl(std::uint32_t index, CLight* light)
{
    if (index >= CGLWorldSpaceStates::c_lights) {
        CSingleton<CLogManager>::GetInstance().Log(
            L"OpenGL: light " + std::to_wstring(index) +
                L" is beyond the 8 lights of the fixed-function pipeline; it is left out.",
            LL_INVALID_ARGUMENT);
        return;
    }
    Bind();
    m_worldSpace.SetLight(index, light);
}

void CGLGraphicsDevice::SetLightModelImpl(bool twoSided)
{
    Bind();
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, twoSided ? GL_TRUE : GL_FALSE);
}

void CGLGraphicsDevice::SetSurfaceParamsImpl(const CColor& ambient, const CColor& diffuse, const CColor& specular,
                                             const CColor& emissive, float shininess, int colourTracking)
{
    Bind();
    // Kept because TakeColours applies it again after colour tracking and draws unlit geometry in
    // its diffuse colour.
    m_surface = {ambient, diffuse, specular, emissive, shininess, colourTracking};
    ApplyMaterial();
}

void CGLGraphicsDevice::ApplyMaterial() const
{
    SetMaterialColour(GL_AMBIENT, m_surface.ambient);
    SetMaterialColour(GL_DIFFUSE, m_surface.diffuse);
    SetMaterialColour(GL_SPECULAR, m_surface.specular);
    SetMaterialColour(GL_EMISSION, m_surface.emissive);
    // OpenGL refuses an exponent outside 0 to 128 and would keep the old one; 200 becomes 128
    // here.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m_surface.shininess, 0.0f, 128.0f));
}

void CGLGraphicsDevice::TakeColours(bool colourStream)
{
    // Tracking needs both lighting and a colour array in the draw. A lit draw with colours can
    // switch it on; the next draw without them gets GL_NONE here and restores the material.
    const GLenum tracked = colourStream && m_lighting ? ToGLColourMaterial(m_surface.colourTracking) : GL_NONE;
    if (tracked != m_colourMaterial) {
        // A tracked colour keeps the last vertex colour once tracking stops or moves on.
        if (m_colourMaterial != GL_NONE) {
            // The order matters: while GL_COLOR_MATERIAL is enabled, glMaterial calls leave the
            // tracked colours alone, so ApplyMaterial could not put them back.
            glDisable(GL_COLOR_MATERIAL);
            ApplyMaterial();
        }
        if (tracked != GL_NONE) {
            // Chosen before enabling, because enabling copies the current colour at once into
            // whatever parameter is selected.
            glColorMaterial(GL_FRONT_AND_BACK, tracked);
            glEnable(GL_COLOR_MATERIAL);
        }
        m_colourMaterial = tracked;
    }
    // Unlit drawing ignores the material; the current colour carries it instead (also for
    // programs that read gl_Color). A draw from a colour array leaves the current colour
    // undefined.
    if (colourStream) {
        // An empty value differs from any colour, so the next draw without a colour array sends
        // glColor4ub again even if the diffuse colour has not changed.
        m_currentColour.reset();
    } else if (m_currentColour != m_surface.diffuse) {
        glColor4ub(m_surface.diffuse.r, m_surface.diffuse.g, m_surface.diffuse.b, m_surface.diffuse.a);
        m_currentColour = m_surface.diffuse;
    }
}

void CGLGraphicsDevice::SetClipPlaneImpl(std::uint32_t index, const CVec4<double>& plane)
{
    Bind();
    m_worldSpace.SetClipPlane(index, plane);
}

} // namespace kbe
