#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

#include <Orvell/CColor.h>

#include <cstdint>
#include <vector>

namespace kbe {

/// The background BT_DOME: a sphere of radius 10000 around the camera, its upper half shaded
/// by vertex colours between key colours set at latitudes from 0° (the horizon key) to 90°
/// (the top key), its lower half one ground colour; drawn without textures or a program. The
/// mesh is rebuilt at the next frame after any change of colour, key or equation, once for
/// any number of changes. Key ids come from one counter shared by every dome of the process.
/// Frame thread only.
class BRANNICK_API CSkyDome : public CSky
{
public:
    /// How the weight between two keys is shaped; any other value behaves as linear.
    enum EnInterpEquation : std::int32_t
    {
        IE_LINEAR = 0,
        IE_QUADRATIC = 1,
        IE_COSINE = 2
    };

    /// A key colour at a latitude.
    struct CKeyColor
    {
        std::int32_t id;
        /// Degrees.
        float latitude;
        CColor colour;
    };

    static const float c_skyDomeRadius;

    /// A horizon key (217, 240, 254) and a top key (107, 196, 251), ground (153, 189, 144),
    /// linear; the mesh is built.
    CSkyDome();

    /// Inserts a key before the first one whose latitude is not below it and answers its id;
    /// -1 (logged, LL_FAILED_OPERATION) unless the latitude lies strictly between 0 and 90.
    int AddInterpolationColor(float latitude, const CColor& colour);
    /// Removes the first key of the id; an id no key has, or the horizon or top key's (which
    /// the dome cannot do without), is logged (LL_FAILED_OPERATION) and changes nothing.
    void RemoveInterpolationColor(int keyId);
    /// A new horizon and top key (fresh ids) in place of every key, and the ground colour.
    void ResetDomeColor(const CColor& topColour, const CColor& horizonColour, const CColor& groundColour);
    void SetTopColor(const CColor& colour);
    const CColor& GetTopColor() const { return m_keys.back().colour; }
    void SetHorizonColor(const CColor& colour);
    const CColor& GetHorizonColor() const { return m_keys.front().colour; }
    void SetGroundColor(const CColor& colour);
    const CColor& GetGroundColor() const { return m_groundColor; }
    /// Marks the mesh for rebuilding only when the equation differs.
    void SetInterpolationEquation(EnInterpEquation equation);
    EnInterpEquation GetInterpolationEquation() const { return m_equation; }
    const std::vector<CKeyColor>& GetKeyColors() const { return m_keys; }

    /// Rebuilds the mesh first when it changed.
    void AddToRenderPool(CRenderPool* pool, CCamera* camera) override;

    /// The next key id becomes 0 again: for tests that count ids.
    static void ResetKeyIdCounter() { ms_nextKeyId = 0; }

protected:
    /// 18 rings of 10° from the zenith by 36 segments of 10°, as a triangle list with vertex
    /// colours: 1260 triangles.
    void GenerateDomeMesh();
    /// The ground colour below 0°, the top colour from 90°, else between the two keys around
    /// the latitude.
    CColor GetLatitudeColor(float latitude) const;
    /// upper · (1 - weight) + lower · weight per channel, truncated.
    CColor InterpolateColor(const CColor& lower, const CColor& upper, float weight) const;
    /// The scene camera's orientation and lens at the origin, near 100 and far 1e6.
    void SyncCamera(CCamera* camera) override;

private:
    CKeyColor NewKey(float latitude, const CColor& colour);

    EnInterpEquation m_equation = IE_LINEAR;
    std::vector<CKeyColor> m_keys;
    CColor m_groundColor{153, 189, 144, 255};
    bool m_meshDirty = true;

    static std::int32_t ms_nextKeyId;
};

} // namespace kbe
