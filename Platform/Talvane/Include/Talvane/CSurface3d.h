#pragma once

// The surfaces: flat polygons with holes, and triangle meshes given as they are.

#include <Talvane/CGeometry.h>

#include <Quillon/CVec3.h>

#include <vector>

namespace kbe {

/// A flat region bounded by closed loops of points (the last point joins the first): the
/// first loop is the outline, further loops cut holes; a point lies inside when an odd
/// number of loops surround it. The plane is the outline's (its normal by Newell's method,
/// counter-clockwise loops facing the viewer).
class TALVANE_API CPlanarPolygon3d : public CGeometry
{
public:
    using Loop = std::vector<CVec3<double>>;

    /// Throws CErrorException when there is no loop, a point is not finite or the outline
    /// encloses no area (fewer than three points, or all on one line).
    explicit CPlanarPolygon3d(std::vector<Loop> loops);

    int Type() const override { return GT_PLANAR_POLYGON; }
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    const std::vector<Loop>& Loops() const { return m_loops; }
    /// Unit length.
    const CVec3<double>& Normal() const { return m_normal; }

private:
    std::vector<Loop> m_loops;
    CVec3<double> m_normal;
};

/// Triangles over shared vertices, three indices per triangle, each with a normal per
/// vertex: given, or the area-weighted average of the faces around it.
class TALVANE_API CTriangleMesh3d : public CGeometry
{
public:
    /// normals: one per position, or empty. Throws CErrorException when the index count is
    /// not a multiple of three, an index is out of range, or the normal count is neither 0
    /// nor the position count.
    CTriangleMesh3d(std::vector<CVec3<double>> positions, std::vector<int> indices,
                    std::vector<CVec3<double>> normals = {});

    int Type() const override { return GT_TRIANGLE_MESH; }
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    const std::vector<CVec3<double>>& Positions() const { return m_positions; }
    const std::vector<CVec3<double>>& Normals() const { return m_normals; }
    const std::vector<int>& Indices() const { return m_indices; }

private:
    std::vector<CVec3<double>> m_positions;
    std::vector<int> m_indices;
    std::vector<CVec3<double>> m_normals;
};

} // namespace kbe
