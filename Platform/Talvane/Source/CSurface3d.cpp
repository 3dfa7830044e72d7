/*
 * Planes, spheres, planar polygons and triangle meshes give their bounding boxes, and the plane
 * and sphere boxes follow from their position and size. The constructors of sphere, polygon and
 * mesh throw on unusable input before deriving anything that depends on it being valid. The
 * polygon takes its normal from its first loop, and the mesh computes vertex normals from its
 * faces when it is given none.
 */
#include <Talvane/CSurface3d.h>

#include <Orvell/CErrorException.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace kbe {

namespace {

void MergePoints(CBox3<double>& box, bool reset, const std::vector<CVec3<double>>& points)
{
    if (reset)
        box.Reset();
    for (const CVec3<double>& point : points)
        box.Merge(point);
}

// Newell's method: twice the loop's vector area, whatever its point count or convexity.
CVec3<double> LoopAreaVector(const std::vector<CVec3<double>>& loop)
{
    // The modulo joins the last point to the first. Because the loop closes, the terms that depend
    // on its distance from the origin cancel.
    CVec3<double> sum;
    for (std::size_t i = 0; i < loop.size(); ++i)
        sum = sum + loop[i].Cross(loop[(i + 1) % loop.size()]);
    return sum;
}

} // namespace

void CPlane::BoundingBox(CBox3<double>& box, bool reset) const
{
    const std::array<CVec3<double>, 4> corners = GetEndpoints();
    MergePoints(box, reset, {corners.begin(), corners.end()});
}

std::array<CVec3<double>, 4> CPlane::GetEndpoints() const
{
    // The corners follow the rim, not rows, so neighbours in the array share an edge.
    return {GetPoint(m_rangeU.lo, m_rangeV.lo), GetPoint(m_rangeU.hi, m_rangeV.lo), GetPoint(m_rangeU.hi, m_rangeV.hi),
            GetPoint(m_rangeU.lo, m_rangeV.hi)};
}

CSphere::CSphere(const CVec3<double>& centre, double radius) : m_centre(centre), m_radius(radius)
{
    if (!(radius > 0.0) || !std::isfinite(radius))
        KBE_THROW(L"A sphere needs a positive finite radius.");
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
        KBE_THROW(L"A sphere needs a finite centre.");
}

void CSphere::BoundingBox(CBox3<double>& box, bool reset) const
{
    if (reset)
        box.Reset();
    const CVec3<double> half(m_radius, m_radius, m_radius);
    box.Merge(m_centre - half);
    box.Merge(m_centre + half);
}

CVec3<double> CSphere::GetPoint(double u, double v) const
{
    // u turns about the z axis and v rises from the equator, so v = π/2 gives the top point for
    // whatever u.
    return m_centre + CVec3<double>(std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)) * m_radius;
}

CPlanarPolygon3d::CPlanarPolygon3d(std::vector<Loop> loops) : m_loops(std::move(loops))
{
    if (m_loops.empty())
        KBE_THROW(L"A polygon needs an outline.");
    // Holes are checked as well, since the normal below reads the outline alone and would not
    // reveal a bad point in them.
    for (const Loop& loop : m_loops)
        for (const CVec3<double>& point : loop)
            if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
                KBE_THROW(L"A polygon's points must be finite.");
    m_normal = LoopAreaVector(m_loops.front());
    // Relative to the outline's size, so that tiny and huge polygons are judged alike.
    CBox3<double> box;
    MergePoints(box, true, m_loops.front());
    const double size = box.GetSize().Length();
    // For a unit square the vector has length 2 and the squared diagonal is 2, so the limit is
    // 2e-12. The negated comparison also refuses NaN.
    if (m_loops.front().size() < 3 || !(m_normal.Length() > 1e-12 * size * size))
        KBE_THROW(L"A polygon's outline must enclose an area.");
    m_normal.Normalize();
}

void CPlanarPolygon3d::BoundingBox(CBox3<double>& box, bool reset) const
{
    if (reset)
        box.Reset();
    // The reset has been done once above; passing it on to each loop would throw away the loops
    // before it.
    for (const Loop& loop : m_loops)
        MergePoints(box, false, loop);
}

CTriangleMesh3d::CTriangleMesh3d(std::vector<CVec3<double>> positions, std::vector<int> indices,
                                 std::vector<CVec3<double>> normals)
    : m_positions(std::move(positions)), m_indices(std::move(indices)), m_normals(std::move(normals))
{
    if (m_indices.size() % 3 != 0)
        KBE_THROW(L"A triangle mesh needs three indices per triangle, not " + std::to_wstring(m_indices.size()) +
                  L" indices.");
    // This must come before the normals are computed, because that step indexes the positions
    // without further checks.
    for (int index : m_indices)
        if (index < 0 || static_cast<std::size_t>(index) >= m_positions.size())
            KBE_THROW(L"A triangle mesh's index " + std::to_wstring(index) + L" is outside its " +
                      std::to_wstring(m_positions.size()) + L" positions.");
    if (!m_normals.empty() && m_normals.size() != m_positions.size())
        KBE_THROW(L"A triangle mesh needs one normal per position or none.");
    // Normals that were passed in are kept as they are, without being brought to unit length.
    if (!m_normals.empty())
        return;
    m_normals.resize(m_positions.size());
    for (std::size_t i = 0; i < m_indices.size(); i += 3) {
        const CVec3<double>& a = m_positions[m_indices[i]];
        // The cross product is left at twice the triangle's area, so larger faces weigh more in
        // the normals of their corners.
        const CVec3<double> face = (m_positions[m_indices[i + 1]] - a).Cross(m_positions[m_indices[i + 2]] - a);
        for (std::size_t k = 0; k < 3; ++k)
            m_normals[m_indices[i + k]] = m_normals[m_indices[i + k]] + face;
    }
    for (CVec3<double>& normal : m_normals)
        normal.Normalize();
}

void CTriangleMesh3d::BoundingBox(CBox3<double>& box, bool reset) const
{
    // Positions that no triangle uses still enlarge the box.
    MergePoints(box, reset, m_positions);
}

} // namespace kbe
