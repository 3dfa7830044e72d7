#pragma once

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <array>
#include <cstdint>

namespace kbe {

class CLight;

/// A device's lights and user clip planes. The engine gives them in world coordinates (the
/// planes moved to the reference origin of the time, as the view matrix is); OpenGL keeps
/// them in eye coordinates, taking them through the modelview matrix in place when they are
/// specified. So their positions, directions and equations are kept here and given to
/// OpenGL again under the view matrix whenever it, or one of them, changed since they were
/// last given: a moving camera leaves them where they are in the scene. Everything else about
/// a light reaches OpenGL at once. Used with the device's context current; owned by the
/// device. Nothing here allocates.
class CGLWorldSpaceStates
{
public:
    /// Lights and planes every OpenGL context has.
    static constexpr std::uint32_t c_lights = 8;
    static constexpr std::uint32_t c_clipPlanes = 6;

    /// A plane of four zeros switches the plane off.
    void SetClipPlane(std::uint32_t index, const CVec4<double>& plane);
    /// Null switches the light off. A light's colours are its own times its intensity; a
    /// spot's cone is its outer angle, any other light shines all round.
    void SetLight(std::uint32_t index, const CLight* light);

    /// Gives OpenGL the positions, directions and planes when the view or one of them
    /// changed since they were last given; answers whether it loaded the view into the
    /// modelview matrix to do so.
    bool Update(const CMatrix4f& view);

private:
    struct CPlacement
    {
        CVec4<float> position; ///< w 0: the direction towards a directional light
        CVec3<float> direction;
        bool on = false;
    };

    std::array<CVec4<double>, c_clipPlanes> m_planes{};
    std::array<CPlacement, c_lights> m_lights{};
    CMatrix4f m_view;
    bool m_changed = true;
};

} // namespace kbe
