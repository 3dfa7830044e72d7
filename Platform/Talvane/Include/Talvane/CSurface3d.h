#pragma once

// The surfaces: parametric planes and spheres, flat polygons with holes, and triangle meshes
// given as they are.

#include <Talvane/CGeometry.h>

#include <Quillon/CInterval.h>
#include <Quillon/CVec3.h>

#include <array>

#include <vector>

namespace kbe {

/// The parametric rectangle pos + u · U + v · V for u and v in their ranges, U and V the unit
/// directions of the ones set (a zero direction stays zero).
class TALVANE_API CPlane : public CGeometry
{
public:
    CPlane() = default;

    int Type() const override { return GT_PLANE; }
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    void SetPos(const CVec3<double>& pos) { m_pos = pos; }
    void SetDirU(const CVec3<double>& dir) { m_dirU = dir.Normalized(); }
    void SetDirV(const CVec3<double>& dir) { m_dirV = dir.Normalized(); }
    void SetRangeU(const CInterval<double>& range) { m_rangeU = range; }
    void SetRangeV(const CInterval<double>& range) { m_rangeV = range; }
    const CVec3<double>& GetPos() const { return m_pos; }
    const CVec3<double>& GetDirU() const { return m_dirU; }
    const CVec3<double>& GetDirV() const { return m_dirV; }
    const CInterval<double>& GetRangeU() const { return m_rangeU; }
    const CInterval<double>& GetRangeV() const { return m_rangeV; }

    CVec3<double> GetPoint(double u, double v) const { return m_pos + m_dirU * u + m_dirV * v; }
    /// The corners (u.lo, v.lo), (u.hi, v.lo), (u.hi, v.hi), (u.lo, v.hi): around the
    /// rectangle, first along U.
    std::array<CVec3<double>, 4> GetEndpoints() const;
    /// U × V made unit length.
    CVec3<double> GetNormal() const { return m_dirU.Cross(m_dirV).Normalized(); }

private:
    CVec3<double> m_pos;
    CVec3<double> m_dirU{1, 0, 0};
    CVec3<double> m_dirV{0, 1, 0};
    CInterval<double> m_rangeU{0, 1};
    CInterval<double> m_rangeV{0, 1};
};

/// The sphere of a centre and a radius.
class TALVANE_API CSphere : public CGeometry
{
public:
    /// Throws CErrorException for a radius that is not positive and finite or a centre that
    /// is not finite.
    CSphere(const CVec3<double>& centre, double radius);

    int Type() const override { return GT_SPHERE; }
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    const CVec3<double>& GetCentre() const { return m_centre; }
    double GetRadius() const { return m_radius; }
    /// The point at longitude u (about +z from +x) and latitude v (from −π/2 at the south
    /// pole to π/2 at the north), radians.
    CVec3<double> GetPoint(double u, double v) const;

private:
    CVec3<double> m_centre;
    double m_radius;
};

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
