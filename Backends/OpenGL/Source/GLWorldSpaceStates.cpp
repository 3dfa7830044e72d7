/*
 * Keeps lights and clip planes in world coordinates and hands OpenGL their placements under the
 * current view. The setters send colours, attenuation and on/off switches at once but only record
 * positions, directions and equations; Update sends those later, so it must run after the setters
 * and before the draw. Its true answer tells the caller that the modelview matrix now holds the
 * bare view, so a model transform has to be loaded again.
 */
#include "GLWorldSpaceStates.h"

#include <Brannick/GLight.h>

#include <GL/gl.h>

#include <algorithm>

namespace kbe {
namespace {

void SetLightColour(GLenum light, GLenum parameter, const CColor& colour, float scale)
{
    float rgba[4];
    colour.MakeFloatArray(rgba);
    for (int i = 0; i < 3; ++i)
        rgba[i] *= scale;
    glLightfv(light, parameter, rgba);
}

} // namespace

void CGLWorldSpaceStates::SetClipPlane(std::uint32_t index, const CVec4<double>& plane)
{
    const GLenum id = GLenum(GL_CLIP_PLANE0 + index);
    (plane == CVec4<double>() ? glDisable : glEnable)(id);
    m_planes[index] = plane;
    m_changed = true;
}

void CGLWorldSpaceStates::SetLight(std::uint32_t index, const CLight* light)
{
    const GLenum id = GLenum(GL_LIGHT0 + index);
    CPlacement& placement = m_lights[index];
    placement.on = light != nullptr;
    m_changed = true;
    if (!light) {
        glDisable(id);
        return;
    }
    // Ambient goes out unscaled; intensity acts on diffuse and specular alone.
    SetLightColour(id, GL_AMBIENT, light->GetAmbient(), 1.0f);
    SetLightColour(id, GL_DIFFUSE, light->GetDiffuse(), light->GetIntensity());
    SetLightColour(id, GL_SPECULAR, light->GetSpecular(), light->GetIntensity());
    glLightf(id, GL_CONSTANT_ATTENUATION, light->GetConstantAttenuation());
    glLightf(id, GL_LINEAR_ATTENUATION, light->GetLinearAttenuation());
    glLightf(id, GL_QUADRATIC_ATTENUATION, light->GetQuadraticAttenuation());
    // OpenGL takes a cut-off of 0 to 90 degrees, or exactly 180 for a light that shines all round:
    // an outer angle of 60 gives 30.
    const bool spot = light->GetType() == CLight::LT_SPOT;
    // The outer angle spans the whole cone; OpenGL's cut-off is the angle from its axis.
    glLightf(id, GL_SPOT_CUTOFF, spot ? std::clamp(light->GetSpotOuterAngle() * 0.5f, 0.0f, 90.0f) : 180.0f);
    glLightf(id, GL_SPOT_EXPONENT, spot ? std::clamp(light->GetSpotExponent(), 0.0f, 128.0f) : 0.0f);
    placement.position = light->GetAs4DVector();
    placement.direction = light->GetDirection();
    glEnable(id);
}

bool CGLWorldSpaceStates::Update(const CMatrix4f& view)
{
    if (!m_changed && view == m_view)
        return false;
    // Stored even when nothing is on and the function returns early: switching a light or plane on
    // sets m_changed, which forces the next pass.
    m_view = view;
    m_changed = false;
    const bool planes =
        std::any_of(m_planes.begin(), m_planes.end(), [](const CVec4<double>& p) { return p != CVec4<double>(); });
    const bool lights = std::any_of(m_lights.begin(), m_lights.end(), [](const CPlacement& l) { return l.on; });
    if (!planes && !lights)
        return false;
    // Replaces whatever model transform was loaded, which would otherwise move the world
    // placements too.
    glLoadMatrixf(view.m);
    for (std::uint32_t i = 0; i < c_clipPlanes; ++i) {
        const CVec4<double>& p = m_planes[i];
        if (p == CVec4<double>())
            continue;
        const GLdouble equation[4] = {p.x, p.y, p.z, p.w};
        glClipPlane(GLenum(GL_CLIP_PLANE0 + i), equation);
    }
    for (std::uint32_t i = 0; i < c_lights; ++i) {
        const CPlacement& l = m_lights[i];
        if (!l.on)
            continue;
        const GLfloat position[4] = {l.position.x, l.position.y, l.position.z, l.position.w};
        const GLfloat direction[3] = {l.direction.x, l.direction.y, l.direction.z};
        glLightfv(GLenum(GL_LIGHT0 + i), GL_POSITION, position);
        glLightfv(GLenum(GL_LIGHT0 + i), GL_SPOT_DIRECTION, direction);
    }
    return true;
}

} // namespace kbe
