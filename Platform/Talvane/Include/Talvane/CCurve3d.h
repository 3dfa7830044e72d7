#pragma once

// The 3D curves: line segments, polylines, circular arcs and circles.

#include <Talvane/CGeometry.h>

#include <Quillon/CVec3.h>

#include <vector>

namespace kbe {

/// The segment from a start point to an end point.
class TALVANE_API CLine3d : public CGeometry
{
public:
    CLine3d(const CVec3<double>& start, const CVec3<double>& end) : m_start(start), m_end(end) { }

    int Type() const override { return GT_LINE3D; }
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    const CVec3<double>& StartPoint() const { return m_start; }
    const CVec3<double>& EndPoint() const { return m_end; }
    /// End minus start: the point at parameter t is start + direction × t.
    CVec3<double> Direction() const { return m_end - m_start; }
    /// The distance between the two lines, both taken as unbounded, with the parameters of
    /// their nearest points on this line and on the other. For parallel lines the nearest
    /// point on this line is its start. A line of no length is the point it stands on.
    double CalNearestDist(const CLine3d& other, double& thisParameter, double& otherParameter) const;

private:
    CVec3<double> m_start;
    CVec3<double> m_end;
};

/// Straight segments between consecutive points; closed by the caller repeating the first.
class TALVANE_API CPolyline3d : public CGeometry
{
public:
    explicit CPolyline3d(std::vector<CVec3<double>> points) : m_points(std::move(points)) { }

    int Type() const override { return GT_POLYLINE3D; }
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    const std::vector<CVec3<double>>& Points() const { return m_points; }

private:
    std::vector<CVec3<double>> m_points;
};

/// A circular arc: the points centre + radius · (cos t · u + sin t · v) for t from 0 to the
/// sweep, where u is the unit direction from the centre to the start point and v = n × u, so
/// a positive sweep runs counter-clockwise seen against the normal n.
class TALVANE_API CArc3d : public CGeometry
{
public:
    /// The normal is made unit length and the start point is moved into the plane through
    /// the centre perpendicular to it. Throws CErrorException for a zero normal, a start point
    /// on the normal's axis or a non-finite sweep.
    CArc3d(const CVec3<double>& centre, const CVec3<double>& normal, const CVec3<double>& startPoint, double sweep);

    int Type() const override { return GT_ARC3D; }
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    /// The point at angle t from the start.
    CVec3<double> GetPoint(double t) const;
    const CVec3<double>& Centre() const { return m_centre; }
    const CVec3<double>& Normal() const { return m_normal; }
    double Radius() const { return m_radius; }
    double Sweep() const { return m_sweep; }

protected:
    /// The full circle of the radius, starting at an arbitrary direction in its plane.
    CArc3d(const CVec3<double>& centre, const CVec3<double>& normal, double radius);

private:
    void SetFrame(const CVec3<double>& normal, const CVec3<double>& startDirection);

    CVec3<double> m_centre;
    CVec3<double> m_normal;
    CVec3<double> m_u;
    CVec3<double> m_v;
    double m_radius = 0.0;
    double m_sweep = 0.0;
};

/// A full circle.
class TALVANE_API CCircle3d : public CArc3d
{
public:
    /// Throws CErrorException for a zero normal or a radius that is not positive and finite.
    CCircle3d(const CVec3<double>& centre, const CVec3<double>& normal, double radius);

    int Type() const override { return GT_CIRCLE3D; }
};

} // namespace kbe
