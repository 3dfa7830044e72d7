#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFirstFrameIndex.h>
#include <Brannick/GLight.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>
#include <Orvell/GSubject.h>

#include <Quillon/CVec4.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kbe {

/// The tone-mapping operator; the tone-mapping technique gives the values meaning.
enum EnToneMappingType : std::int32_t
{
};

/// What a scene tells its observers (GSubject::Notify codes).
enum EnSceneEvent : unsigned int
{
    /// The scene needs drawing again.
    SE_DIRTY = 0,
    /// A light switched its shadow; the data is the CLight.
    SE_SHADOW_SWITCHED = 3,
    /// A temporary change.
    SE_TEMP_DIRTY = 4,
    /// The cursor changed.
    SE_CURSOR_DIRTY = 5
};

/// Clip volumes by index; a volume is the list of its planes (a, b, c, d).
using ClipVolumeMap = std::map<std::uint32_t, std::vector<CVec4<double>>>;

/// The container a host fills with nodes and hands to a pass chain. So far it is the subject
/// that tells observers of its changes (its lights report shadow changes through it) and
/// the holder of the scene-wide drawing environment that shaders read: lights, ambient
/// colour, fog, tone mapping, clip planes and clip volumes. Reference counted: it dies
/// through its last Unref. Frame thread, or a host thread that holds the scene lock.
class BRANNICK_API CScene : public GSubject, public CReferenced
{
public:
    CScene();

    /// The scene-wide base state: the state set of renderables that have none of their own
    /// (a new set with depth test on and vertex-colour tracking 3 at construction).
    CStateSet* GetStateSet() const { return m_stateSet.get(); }
    /// The scene's first-frame index, created on first use and held by the scene.
    CFirstFrameIndex* GetFirstFrameOptimazer();

    // Lights. The scene owns every light in its map and deletes it.
    /// The scene's lights by name.
    const LightMap& GetLights() const { return m_lights; }
    /// The light of that name, created when the scene has none. Throws CErrorException when
    /// the scene already holds eight lights, whatever the name.
    CLight* CreateLight(const std::wstring& name);
    /// Null when the scene has no light of that name.
    CLight* GetLight(const std::wstring& name) const;
    /// Deletes the light of that name, when there is one.
    void DestroyLight(const std::wstring& name);
    /// Deletes every light and sets the ambient colour back to (100, 100, 100, 255).
    void DestroyAllLights();

    void SetAmbient(const CColor& colour) { m_ambient = colour; }
    const CColor& GetAmbient() const { return m_ambient; }

    void SetFog(EnFogMode mode, const CColor& colour, float density, float start, float end);
    EnFogMode GetFogMode() const { return m_fogMode; }
    const CColor& GetFogColor() const { return m_fogColour; }
    float GetFogStart() const { return m_fogStart; }
    float GetFogEnd() const { return m_fogEnd; }
    float GetFogDensity() const { return m_fogDensity; }

    void SetToneMappingExposure(float exposure) { m_toneMappingExposure = exposure; }
    float GetToneMappingExposure() const { return m_toneMappingExposure; }
    void SetToneMappingType(EnToneMappingType type) { m_toneMappingType = type; }
    EnToneMappingType GetToneMappingType() const { return m_toneMappingType; }

    // Clip planes and clip volumes; a point is kept on the side a plane's normal points to.
    /// Stores the plane under the index, replacing one held there.
    void AddClipPlane(std::uint32_t index, const CVec4<double>& plane) { m_clipPlanes[index] = plane; }
    /// The held plane, or a zero plane.
    const CVec4<double>& GetClipPlane(std::uint32_t index) const;
    void RemoveClipPlane(std::uint32_t index) { m_clipPlanes.erase(index); }
    const ClipPlaneMap& GetClipPlanes() const { return m_clipPlanes; }
    /// Stores a copy of the planes under the index, replacing a volume held there.
    void AddClipVolume(std::uint32_t index, const std::vector<CVec4<double>>& planes)
    {
        m_clipVolumes[index] = planes;
    }
    const ClipVolumeMap& GetClipVolumes() const { return m_clipVolumes; }
    void EnableClipAlongNormalPositiveDirection(bool enable) { m_clipAlongNormalPositiveDirection = enable; }
    bool IsClipAlongNormalPositiveDirectionEnabled() const { return m_clipAlongNormalPositiveDirection; }

protected:
    /// Deletes the lights.
    ~CScene() override;

private:
    static constexpr CColor c_defaultAmbient{100, 100, 100, 255};

    CRefPtr<CStateSet> m_stateSet;
    CRefPtr<CFirstFrameIndex> m_firstFrameIndex;
    bool m_clipAlongNormalPositiveDirection = true;
    float m_toneMappingExposure = 1.0f;
    EnToneMappingType m_toneMappingType = EnToneMappingType(0);
    CColor m_ambient = c_defaultAmbient;
    LightMap m_lights;
    ClipPlaneMap m_clipPlanes;
    ClipVolumeMap m_clipVolumes;
    EnFogMode m_fogMode = EnFogMode(0);
    CColor m_fogColour = CColor::White;
    float m_fogStart = 0.0f;
    float m_fogEnd = 1.0f;
    float m_fogDensity = 0.001f;
};

} // namespace kbe
