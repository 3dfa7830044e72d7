/*
 * Keeps a sun's direction together with its height and azimuth, and passes direction and colour on
 * to a named light. SetDirection updates all three values at once, whereas the angle setters
 * change only the angles, so DirectionFromAngles must follow them before the direction is used.
 * The light is looked up by name at each use and never held.
 */
#include "Environment/GSunModel.h"

#include <Brannick/GLight.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GViewport.h>

#include <cmath>
#include <numbers>

namespace kbe {
namespace {

constexpr float c_angleDeadBand = 0.001f;
constexpr float c_angleTolerance = 1e-6f;
/// A direction this close to vertical (the squared length of its cross product with +z) has
/// no azimuth.
constexpr float c_verticalCross = 1.4210855e-14f;

/// The light's colour at zenith angles 0°, 18°, ... 90°.
constexpr float c_lightColours[6][3] = {{1.0f, 1.0f, 1.0f},  {1.0f, 0.97f, 0.91f}, {1.0f, 0.97f, 0.91f},
                                        {1.0f, 0.89f, 0.6f}, {1.0f, 0.8f, 0.43f},  {1.0f, 0.2f, 0.05f}};
constexpr float c_zenithStep = 0.31415927f;

} // namespace

// The angles are computed from m_direction, which the class therefore has to declare before them.
CSunModel::CSunModel(CViewport* viewport, bool drivesLight)
    : m_viewport(viewport), m_drivesLight(drivesLight), m_vertical(VerticalAngleOf(m_direction)),
      m_horizontal(HorizontalAngleOf(m_direction))
{ }

CVec3<float> CSunModel::DirectionOf(float vertical, float horizontal)
{
    return CVec3<float>(std::cos(vertical) * std::cos(horizontal), std::cos(vertical) * std::sin(horizontal),
                        -std::sin(vertical));
}

// Dividing by the length admits a direction of any length but zero. Straight down gives π/2 -
// acos(1) = π/2.
float CSunModel::VerticalAngleOf(const CVec3<float>& direction)
{
    return std::numbers::pi_v<float> / 2.0f - std::acos(-direction.z / direction.Length());
}

float CSunModel::HorizontalAngleOf(const CVec3<float>& direction)
{
    if (direction.Cross(CVec3<float>(0.0f, 0.0f, 1.0f)).SquaredLength() <= c_verticalCross)
        return 0.0f;
    const float azimuth = std::atan2(direction.y, direction.x);
    // Moves atan2's negative half up by a full turn: (0, -1, 0) gives -π/2, stored as 3π/2.
    return azimuth < 0.0f ? azimuth + 2.0f * std::numbers::pi_v<float> : azimuth;
}

// Expects unit length, as -z is used directly as the cosine of the zenith angle. At 45° steps is
// 2.5, so rows 2 and 3 mix evenly to (1, 0.93, 0.755).
CColor CSunModel::LightColorOf(const CVec3<float>& direction)
{
    const float overhead = -direction.z;
    if (overhead < 0.0f)
        return CColor::Black;
    const float steps = std::acos(overhead) / c_zenithStep;
    const int row = int(steps);
    if (row > 5)
        return CColor::Black;
    float colour[4] = {c_lightColours[row][0], c_lightColours[row][1], c_lightColours[row][2], 1.0f};
    // Row 5 is the horizon itself and has no next row to blend with.
    if (row < 5) {
        const float f = steps - float(row);
        for (int channel = 0; channel < 3; ++channel)
            colour[channel] = c_lightColours[row][channel] * (1.0f - f) + c_lightColours[row + 1][channel] * f;
    }
    return CColor::MakeFromFloatArray(colour);
}

bool CSunModel::SetVerticalAngle(float angle)
{
    // Written as a negated range so that a value that is not a number is refused too.
    if (!(angle > -c_angleTolerance && angle < std::numbers::pi_v<float> / 2.0f + c_angleTolerance) ||
        std::abs(angle - m_vertical) <= c_angleDeadBand)
        return false;
    m_vertical = angle;
    return true;
}

bool CSunModel::SetHorizontalAngle(float angle)
{
    if (!(angle >= -c_angleTolerance && angle < 2.0f * std::numbers::pi_v<float> + c_angleTolerance) ||
        std::abs(angle - m_horizontal) <= c_angleDeadBand)
        return false;
    m_horizontal = angle;
    return true;
}

void CSunModel::SetDirection(const CVec3<float>& direction)
{
    m_vertical = VerticalAngleOf(direction);
    m_horizontal = HorizontalAngleOf(direction);
    m_direction = direction;
    m_direction.Normalize();
}

CLight* CSunModel::FindLight() const
{
    const CRenderScenePass* pass = m_viewport ? m_viewport->Owner() : nullptr;
    const CScene* scene = pass ? pass->GetScene() : nullptr;
    return scene ? scene->GetLight(m_lightName) : nullptr;
}

// Only the colour is given back; the light keeps the direction it was last steered to.
void CSunModel::SetDrivesLight(bool drives)
{
    m_drivesLight = drives;
    if (drives)
        return;
    if (CLight* light = FindLight())
        light->SetDiffuse(m_savedColour);
}

void CSunModel::SetLightName(const std::wstring& name)
{
    m_lightName = name;
    // If no such light exists yet, the colour saved earlier stays, white at first.
    if (const CLight* light = FindLight())
        m_savedColour = light->GetDiffuse();
}

void CSunModel::SteerLight(const CColor& colour) const
{
    if (!m_drivesLight)
        return;
    if (CLight* light = FindLight()) {
        light->SetDirection(m_direction);
        light->SetDiffuse(colour);
    }
}

} // namespace kbe
