#pragma once

// The sun of the skies that have one, the sky sphere and the sky atmosphere: the direction in
// which its light travels (the world is z-up, so a sun overhead shines along (0, 0, -1)), its
// height and azimuth, the colour of its light by height, and the coupling that steers one
// named light of the viewport's scene as the sun.

#include <Orvell/CColor.h>

#include <Quillon/CVec3.h>

#include <string>

namespace kbe {

class CLight;
class CViewport;

/// Its sky owns it; the viewport is the sky's (not owned, forgotten when the viewport lets the
/// sky go). Frame thread only.
class CSunModel
{
public:
    /// Overhead, with the angles derived from that direction.
    CSunModel(CViewport* viewport, bool drivesLight);

    const CVec3<float>& Direction() const { return m_direction; }
    float VerticalAngle() const { return m_vertical; }
    float HorizontalAngle() const { return m_horizontal; }

    /// (1, 0, 0) turned about +y by the height, then about +z by the azimuth:
    /// (cos v · cos h, cos v · sin h, -sin v).
    static CVec3<float> DirectionOf(float vertical, float horizontal);
    /// The height above the horizon: π/2 - acos(dot(d, (0, 0, -1)) / |d|).
    static float VerticalAngleOf(const CVec3<float>& direction);
    /// The azimuth about +z, from 0 to 2π, so that DirectionOf gives the direction back; 0 for
    /// a vertical direction.
    static float HorizontalAngleOf(const CVec3<float>& direction);
    /// The sunlight's colour by the zenith angle, from white overhead to orange at the
    /// horizon; black below it.
    static CColor LightColorOf(const CVec3<float>& direction);

    /// Stores a height from 0 to π/2 (within 1e-6) that differs from the stored one by more
    /// than 0.001; answers whether it did. The direction follows with DirectionFromAngles.
    bool SetVerticalAngle(float angle);
    /// The same for an azimuth from 0 to 2π.
    bool SetHorizontalAngle(float angle);
    /// The direction of the two stored angles.
    void DirectionFromAngles() { m_direction = DirectionOf(m_vertical, m_horizontal); }
    /// Takes both angles from the direction and stores it normalised (a vector shorter than
    /// 1.1920929e-7 becomes zero).
    void SetDirection(const CVec3<float>& direction);

    void SetViewport(CViewport* viewport) { m_viewport = viewport; }
    CViewport* GetViewport() const { return m_viewport; }
    bool DrivesLight() const { return m_drivesLight; }
    /// Stores the switch; off, gives the light its saved diffuse colour back.
    void SetDrivesLight(bool drives);
    /// Names the light to steer and saves its current diffuse colour, when it exists.
    void SetLightName(const std::wstring& name);
    /// While the coupling is on, gives the named light the sun's direction and the colour.
    void SteerLight(const CColor& colour) const;

private:
    /// The named light of the viewport's scene; null without viewport, pass, scene or light.
    CLight* FindLight() const;

    CViewport* m_viewport;
    bool m_drivesLight;
    CVec3<float> m_direction{0.0f, 0.0f, -1.0f};
    float m_vertical;
    float m_horizontal;
    std::wstring m_lightName;
    CColor m_savedColour = CColor::White;
};

} // namespace kbe
