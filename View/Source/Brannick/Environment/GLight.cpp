/*
 * Holds the settings of one light and tells its scene when shadow casting is switched. Setters
 * that change the shape of the shadow mark it dirty, and several drop unusable values and keep the
 * old one. A light can also serve as a template: copyToLight hands its settings to another light
 * through that light's own setters, so their checks, dirty marks and notices apply there too.
 */
#include <Brannick/GLight.h>

#include <Brannick/GScene.h>

#include <cmath>
#include <limits>

namespace kbe {

namespace {

// Every component must be finite and at least one must reach float epsilon, about 1.2e-7 in size.
// (0, 0, 1) passes; (0, 0, 0), (1e-8, 0, 0) and a vector with a NaN do not.
bool UsableDirection(const CVec3<float>& d)
{
    constexpr float tiny = std::numeric_limits<float>::epsilon();
    bool nonZero = false;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(d[i]))
            return false;
        nonZero = nonZero || std::fabs(d[i]) >= tiny;
    }
    return nonZero;
}

} // namespace

CLight::CLight(CScene* scene, const std::wstring& name) : m_scene(scene), m_name(name)
{ }

CLight::~CLight()
{
    // A light that still casts shadows switches them off first, so the scene hears of it while the
    // object exists.
    if (m_shadowType != 0) {
        m_shadowType = 0;
        m_shadowDirty = true;
        NotifyScene();
    }
}

// The fourth component tells the kinds apart: 0 marks a direction, negated to point towards the
// light, and 1 a position. A directional light along (0, -1, 0) gives (0, 1, 0, 0).
CVec4<float> CLight::GetAs4DVector() const
{
    if (m_type == LT_DIRECTIONAL)
        return {-m_direction.x, -m_direction.y, -m_direction.z, 0.0f};
    return {m_position.x, m_position.y, m_position.z, 1.0f};
}

void CLight::SetType(EnLightType type)
{
    m_type = type;
    m_shadowDirty = true;
}

void CLight::SetShadowType(int shadowType)
{
    if (shadowType == m_shadowType)
        return;
    m_shadowType = shadowType;
    m_shadowDirty = true;
    // Sent after the new type is stored, so a listener that reads the light sees the new state.
    NotifyScene();
}

void CLight::SetPosition(const CVec3<float>& position)
{
    m_position = position;
    // A directional light's shadow does not depend on its position; a later SetType marks the
    // shadow dirty anyway.
    if (m_type != LT_DIRECTIONAL)
        m_shadowDirty = true;
}

void CLight::SetDirection(const CVec3<float>& direction)
{
    if (!UsableDirection(direction) || direction == m_direction)
        return;
    m_direction = direction;
    m_shadowDirty = true;
}

void CLight::SetRange(float range)
{
    if (range < 0.0f)
        return;
    m_range = range;
    m_shadowDirty = true;
}

void CLight::SetIntensity(float intensity)
{
    // Out of range is ignored, not clamped: 10001 leaves the old intensity, and NaN fails both
    // comparisons.
    if (intensity >= 0.0f && intensity <= 10000.0f)
        m_intensity = intensity;
}

void CLight::SetDecay(float decay)
{
    if (decay >= 0.0f && decay <= 128.0f)
        m_decay = decay;
}

void CLight::SetPenumbra(float penumbra)
{
    if (penumbra >= 0.0f && penumbra <= 1.0f)
        m_penumbra = penumbra;
}

void CLight::copyToLight(CLight* target) const
{
    if (!target)
        return;
    target->SetType(m_type);
    target->SetShadowType(m_shadowType);
    target->SetDiffuse(m_diffuse);
    target->SetSpecular(m_specular);
    target->SetAmbient(m_ambient);
    target->SetPosition(m_position);
    target->SetDirection(m_direction);
    target->SetRange(m_range);
    target->SetConstantAttenuation(m_constantAttenuation);
    target->SetLinearAttenuation(m_linearAttenuation);
    target->SetQuadraticAttenuation(m_quadraticAttenuation);
    target->SetSpotExponent(m_spotExponent);
    target->SetSpotInnerAngle(m_spotInnerAngle);
    target->SetSpotOuterAngle(m_spotOuterAngle);
    target->SetIntensity(m_intensity);
}

void CLight::NotifyScene()
{
    // Template lights have no scene and stay silent.
    if (m_scene)
        m_scene->Notify(SE_SHADOW_SWITCHED, this);
}

} // namespace kbe
