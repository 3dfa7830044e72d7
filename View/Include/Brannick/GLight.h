#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CColor.h>

#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kbe {

class CLight;
class CScene;

/// Lights by name, as a scene keeps them.
using LightMap = std::unordered_map<std::wstring, CLight*>;

/// One light: kind, colours, placement, attenuation, spot cone, intensity and shadow
/// settings. A plain object owned by whoever made it (a scene deletes its own lights). It
/// marks its shadow dirty when a change moves the shadow, and tells its scene (SE_SHADOW_SWITCHED,
/// itself as data) when its shadow kind changes. Frame thread only.
class BRANNICK_API CLight
{
public:
    enum EnLightType : std::int32_t
    {
        LT_POINT = 0,
        LT_DIRECTIONAL = 1,
        LT_SPOT = 2
    };

    /// A point light with the default values; the scene may be null (template lights,
    /// lights read from model files).
    CLight(CScene* scene, const std::wstring& name);
    CLight(const CLight&) = default;
    CLight& operator=(const CLight&) = default;
    /// A light that casts a shadow switches it off first, so the scene drops the shadow.
    ~CLight();

    EnLightType GetType() const { return m_type; }
    int GetShadowType() const { return m_shadowType; }
    const CColor& GetDiffuse() const { return m_diffuse; }
    const CColor& GetSpecular() const { return m_specular; }
    const CColor& GetAmbient() const { return m_ambient; }
    const CVec3<float>& GetPosition() const { return m_position; }
    /// The direction the light shines in, not normalised.
    const CVec3<float>& GetDirection() const { return m_direction; }
    float GetRange() const { return m_range; }
    float GetConstantAttenuation() const { return m_constantAttenuation; }
    float GetLinearAttenuation() const { return m_linearAttenuation; }
    float GetQuadraticAttenuation() const { return m_quadraticAttenuation; }
    float GetSpotExponent() const { return m_spotExponent; }
    /// Degrees.
    float GetSpotInnerAngle() const { return m_spotInnerAngle; }
    /// Degrees.
    float GetSpotOuterAngle() const { return m_spotOuterAngle; }
    float GetIntensity() const { return m_intensity; }
    float GetDecay() const { return m_decay; }
    float GetPenumbra() const { return m_penumbra; }
    const std::wstring& GetName() const { return m_name; }
    bool IsShadowDirty() const { return m_shadowDirty; }

    /// Towards the light with w 0 for a directional light, else the position with w 1.
    CVec4<float> GetAs4DVector() const;

    void SetType(EnLightType type);
    /// A change notifies the scene.
    void SetShadowType(int shadowType);
    void SetDiffuse(const CColor& colour) { m_diffuse = colour; }
    void SetSpecular(const CColor& colour) { m_specular = colour; }
    void SetAmbient(const CColor& colour) { m_ambient = colour; }
    void SetPosition(const CVec3<float>& position);
    /// Ignores a direction of (nearly) zero length or with a component that is not finite.
    void SetDirection(const CVec3<float>& direction);
    /// Ignores a negative range.
    void SetRange(float range);
    void SetConstantAttenuation(float value) { m_constantAttenuation = value; }
    void SetLinearAttenuation(float value) { m_linearAttenuation = value; }
    void SetQuadraticAttenuation(float value) { m_quadraticAttenuation = value; }
    void SetSpotExponent(float value) { m_spotExponent = value; }
    void SetSpotInnerAngle(float degrees) { m_spotInnerAngle = degrees; }
    void SetSpotOuterAngle(float degrees) { m_spotOuterAngle = degrees; }
    /// Ignores values outside 0 to 10000.
    void SetIntensity(float intensity);
    /// Ignores values outside 0 to 128.
    void SetDecay(float decay);
    /// Ignores values outside 0 to 1.
    void SetPenumbra(float penumbra);
    void SetShadowDirty(bool dirty) { m_shadowDirty = dirty; }
    void ClearShadowDirty() { m_shadowDirty = false; }

    /// Copies this light's settings into the target through the target's own setters (so
    /// their checks apply and the target's scene hears of a shadow change). Decay, penumbra,
    /// name and scene stay the target's.
    void copyToLight(CLight* target) const;

private:
    void NotifyScene();

    CScene* m_scene;
    EnLightType m_type = LT_POINT;
    int m_shadowType = 0;
    CColor m_diffuse{245, 245, 245, 255};
    CColor m_specular{30, 30, 30, 255};
    CColor m_ambient{0, 0, 0, 255};
    CVec3<float> m_position;
    CVec3<float> m_direction{0.0f, 0.0f, -1.0f};
    float m_range = 100000.0f;
    float m_constantAttenuation = 1.0f;
    float m_linearAttenuation = 0.0f;
    float m_quadraticAttenuation = 0.0f;
    float m_spotExponent = 0.0f;
    float m_spotInnerAngle = 30.0f;
    float m_spotOuterAngle = 40.0f;
    float m_intensity = 1.0f;
    float m_decay = 1.0f;
    float m_penumbra = 0.05f;
    std::wstring m_name;
    bool m_shadowDirty = true;
};

} // namespace kbe
