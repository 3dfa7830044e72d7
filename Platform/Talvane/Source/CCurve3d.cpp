/*
 * Lines, polylines, arcs and circles in space report bounding boxes here, and two lines can
 * measure how close they come. A box handed in is either emptied first or grown, as the reset flag
 * says. The arc constructors check their input and settle radius, sweep and a frame of
 * perpendicular unit vectors through SetFrame; GetPoint turns an angle into a point from that
 * frame, and the arc's box is made of such points.
 */
#include <Talvane/CCurve3d.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbe {

namespace {

void Prepare(CBox3<double>& box, bool reset)
{
    if (reset)
        box.Reset();
}

} // namespace

void CLine3d::BoundingBox(CBox3<double>& box, bool reset) const
{
    Prepare(box, reset);
    box.Merge(m_start);
    box.Merge(m_end);
}

double CLine3d::CalNearestDist(const CLine3d& other, double& thisParameter, double& otherParameter) const
{
    // Both lines count as unbounded: neither parameter is clamped to the stretch between start and
    // end.
    const CVec3<double> d1 = Direction(), d2 = other.Direction(), r = m_start - other.m_start;
    const double a = d1.Dot(d1), e = d2.Dot(d2), b = d1.Dot(d2), c = d1.Dot(r), f = d2.Dot(r);
    const double denominator = a * e - b * b;
    thisParameter = 0.0;
    otherParameter = 0.0;
    // The denominator is a·e·sin² of the angle between the lines, so comparing it with a·e makes
    // the parallel test independent of the lines' lengths.
    if (a > 0.0 && e > 0.0 && denominator > 1e-12 * a * e) {
        thisParameter = (b * f - c * e) / denominator;
        otherParameter = (a * f - b * c) / denominator;
    } else if (e > 0.0) {
        // For parallel lines, or when this one has no length, this line's start is projected onto
        // the other.
        otherParameter = f / e;
    } else if (a > 0.0) {
        thisParameter = -c / a;
    }
    const CVec3<double> gap = (m_start + d1 * thisParameter) - (other.m_start + d2 * otherParameter);
    return gap.Length();
}

void CPolyline3d::BoundingBox(CBox3<double>& box, bool reset) const
{
    Prepare(box, reset);
    for (const CVec3<double>& point : m_points)
        box.Merge(point);
}

CArc3d::CArc3d(const CVec3<double>& centre, const CVec3<double>& normal, const CVec3<double>& startPoint, double sweep)
    : m_centre(centre)
{
    if (!std::isfinite(sweep))
        KBE_THROW(L"An arc needs a finite sweep angle.");
    const CVec3<double> unitNormal = normal.Normalized();
    CVec3<double> radial = startPoint - centre;
    // Dropping the part along the normal leaves the distance from the axis as radius: start (0, 5,
    // 7) about the z axis gives 5.
    radial = radial - unitNormal * radial.Dot(unitNormal);
    m_radius = radial.Length();
    // Written as a negation so that NaN fails too.
    if (!(m_radius > 0.0) || !std::isfinite(m_radius))
        KBE_THROW(L"An arc needs a start point away from the axis through its centre.");
    SetFrame(normal, radial);
    // Beyond a full turn an arc only retraces itself.
    const double turn = 2.0 * std::numbers::pi;
    m_sweep = std::clamp(sweep, -turn, turn);
}

CArc3d::CArc3d(const CVec3<double>& centre, const CVec3<double>& normal, double radius)
    : m_centre(centre), m_radius(radius), m_sweep(2.0 * std::numbers::pi)
{
    if (!(radius > 0.0) || !std::isfinite(radius))
        KBE_THROW(L"A circle needs a positive finite radius.");
    // Any direction in the plane will do: cross the normal with the axis it is least along.
    const CVec3<double> n = normal.Normalized();
    // The least aligned axis cannot be parallel to the normal, so the cross product does not
    // vanish. Normal (0, 0, 1) picks x and starts the circle at +y.
    const CVec3<double> axis = std::abs(n.x) <= std::abs(n.y) && std::abs(n.x) <= std::abs(n.z) ? CVec3<double>(1, 0, 0)
        : std::abs(n.y) <= std::abs(n.z)                                                        ? CVec3<double>(0, 1, 0)
                                         : CVec3<double>(0, 0, 1);
    SetFrame(normal, n.Cross(axis));
}

void CArc3d::SetFrame(const CVec3<double>& normal, const CVec3<double>& startDirection)
{
    m_normal = normal.Normalized();
    if (m_normal.SquaredLength() == 0.0 || !std::isfinite(m_normal.SquaredLength()))
        KBE_THROW(L"An arc needs a non-zero finite normal.");
    m_u = startDirection.Normalized();
    // This is a unit vector only because both callers pass a start direction perpendicular to the
    // normal.
    m_v = m_normal.Cross(m_u);
}

CVec3<double> CArc3d::GetPoint(double t) const
{
    return m_centre + (m_u * std::cos(t) + m_v * std::sin(t)) * m_radius;
}

void CArc3d::BoundingBox(CBox3<double>& box, bool reset) const
{
    Prepare(box, reset);
    // A negative sweep runs down from 0, so the ends are put in rising order for the search below.
    const double from = std::min(0.0, m_sweep);
    const double to = std::max(0.0, m_sweep);
    box.Merge(GetPoint(from));
    box.Merge(GetPoint(to));
    // On each axis the coordinate is extreme where t = atan2(v, u) + k·π.
    for (int axis = 0; axis < 3; ++axis) {
        const double extreme = std::atan2(m_v[axis], m_u[axis]);
        // The first extreme not before the lower end. For a sweep of −π/2 with y extreme at π/2,
        // the ceiling is −1 and the search starts at −π/2.
        const double first = extreme + std::ceil((from - extreme) / std::numbers::pi) * std::numbers::pi;
        for (double t = first; t <= to; t += std::numbers::pi)
            box.Merge(GetPoint(t));
    }
}

CCircle3d::CCircle3d(const CVec3<double>& centre, const CVec3<double>& normal, double radius)
    : CArc3d(centre, normal, radius)
{ }

} // namespace kbe
