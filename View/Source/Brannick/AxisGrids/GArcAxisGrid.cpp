/*
 * Builds a grid in polar form: primary axes become straight rays from the centre, placed by angle
 * in degrees, and secondary axes become arcs around it, placed by radius. The base grid passes
 * CreateAxisLine a position and the extent of the other family, so a ray's range is in radii and
 * an arc's range is in degrees. The setters rebuild the lines at once, while the constructors
 * leave them unbuilt. CreateAxisView then says which end carries the label and which way angles
 * run.
 */
#include <Brannick/GArcAxisGrid.h>

#include <Farrow/Tolerance.h>

#include <Orvell/CErrorException.h>

#include <cmath>
#include <numbers>

namespace kbe {

namespace {

constexpr double c_degree = std::numbers::pi / 180.0;
/// The radius an arc at the very centre is given, so that it stays a curve.
constexpr double c_centreArcRadius = 0.001;

} // namespace

CArcAxisGrid::CArcAxisGrid() = default;

CArcAxisGrid::CArcAxisGrid(std::int64_t id, const CVec2<double>& baseInsertPt, double startRadius, bool clockWise,
                           double elev, bool isMirror, int depthOffset, const CColor& fillColor)
    : m_startRadius(startRadius), m_clockWise(clockWise)
{
    SetID(id);
    m_baseInsertPt = baseInsertPt;
    m_elev = elev;
    m_isMirror = isMirror;
    m_depthOffset = depthOffset;
    m_fillColor = fillColor;
}

void CArcAxisGrid::SetStartRadius(double radius)
{
    m_startRadius = radius;
    GenerateAxisLines();
}

void CArcAxisGrid::SetClockWise(bool clockWise)
{
    m_clockWise = clockWise;
    GenerateAxisLines();
}

void CArcAxisGrid::UpdateData(bool)
{
    GenerateAxisLines();
}

CRefPtr<CCurve2d> CArcAxisGrid::CreateAxisLine(EnAxisType type, double position, const CInterval<double>& range)
{
    const CVec2<double> origin = GetAxisOrigin();
    switch (type) {
    case AXIS_PRIMARY_LOW:
    case AXIS_PRIMARY_HIGH: {
        const double theta = position * c_degree;
        CVec2<double> local(std::cos(theta), std::sin(theta));
        if (m_clockWise)
            local.y = -local.y;
        if (m_isMirror)
            local.x = -local.x;
        // The flips come before the turn, so the mirroring is about the grid's own y axis and not
        // the plane's.
        const CVec2<double> direction(m_cosRotation * local.x - m_sinRotation * local.y,
                                      m_sinRotation * local.x + m_cosRotation * local.y);
        return CRefPtr<CCurve2d>(
            new CLine2d(origin, direction, CInterval<double>(m_startRadius + range.lo, m_startRadius + range.hi)));
    }
    case AXIS_SECONDARY_LOW:
    case AXIS_SECONDARY_HIGH: {
        double radius = position + m_startRadius;
        const double tolerance = g_DistEpsilon != 0.0 ? g_DistEpsilon : 1e-12;
        if (std::abs(radius) <= tolerance)
            radius = c_centreArcRadius;
        // An arc inside the centre has no circle to lie on.
        if (radius < 0.0)
            return nullptr;
        const double sense = m_clockWise ? -1.0 : 1.0;
        double a0 = sense * range.lo * c_degree;
        double a1 = sense * range.hi * c_degree;
        if (m_isMirror) {
            // Mirroring x turns an angle a into 180 degrees minus a, so 30 becomes 150, which
            // matches the negated cosine used for the rays.
            a0 = std::numbers::pi - a0;
            a1 = std::numbers::pi - a1;
        }
        double base = std::atan2(m_sinRotation, m_cosRotation);
        if (base < 0.0)
            base += 2.0 * std::numbers::pi;
        return CRefPtr<CCurve2d>(new CArc2d(origin, radius, base + a0, base + a1));
    }
    }
    return nullptr;
}

AxisViewInfo CArcAxisGrid::CreateAxisView(EnAxisType type, const AxisInfo& axis)
{
    if (!IsAxisType(type))
        KBE_THROW(L"An axis type must be 0 to 3.");
    AxisViewInfo view;
    view.curve = axis.curve;
    view.label = axis.Label();
    view.distance = axis.distance;
    view.level = axis.level;
    // Clockwise order and mirroring each reverse the turning sense, so both together cancel out to
    // 1.
    int sigma = m_clockWise ? -1 : 1;
    if (m_isMirror)
        sigma = -sigma;
    view.atEnd = type == AXIS_PRIMARY_LOW || type == AXIS_SECONDARY_HIGH;
    // Only rays are an angle apart; the 0 for arcs makes the view draw a straight dimension.
    view.dimSign = type == AXIS_PRIMARY_LOW || type == AXIS_PRIMARY_HIGH ? sigma : 0;
    return view;
}

} // namespace kbe
