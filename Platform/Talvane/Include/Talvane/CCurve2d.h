#pragma once

// The 2D curves: lines, circular arcs and elliptic arcs, each restricted to a parameter
// range. They lie in the plane z = 0 where a 3D answer (the bounding box) is asked for.

#include <Talvane/CGeometry.h>

#include <Quillon/CInterval.h>
#include <Quillon/CVec2.h>

namespace kbe {

/// A curve of the plane: the points GetPoint(t) for t running from GetRange().lo to
/// GetRange().hi, whichever of the two is the larger, so StartPoint is always
/// GetPoint(lo). Parameters and coordinates are double precision.
class TALVANE_API CCurve2d : public CGeometry
{
public:
    /// A copy with the same range, unreferenced.
    virtual CCurve2d* Clone() const = 0;
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    virtual CVec2<double> GetPoint(double t) const = 0;
    /// The parameter in the range whose point is nearest to the point; within tolerance of
    /// an end the end's parameter exactly.
    virtual double GetNearestT(const CVec2<double>& point, double tolerance) const = 0;

    CVec2<double> StartPoint() const { return GetPoint(m_range.lo); }
    CVec2<double> EndPoint() const { return GetPoint(m_range.hi); }
    /// The unit tangents at the two ends, pointing the way the curve runs.
    CVec2<double> StartVt() const { return Tangent(m_range.lo); }
    CVec2<double> EndVt() const { return Tangent(m_range.hi); }
    /// The unit tangent at t, pointing the way the curve runs.
    CVec2<double> Tangent(double t) const;

    const CInterval<double>& GetRange() const { return m_range; }
    /// Throws CErrorException for a bound that is not finite.
    virtual void SetRange(const CInterval<double>& range);

protected:
    explicit CCurve2d(const CInterval<double>& range);
    /// dP/dt.
    virtual CVec2<double> Derivative(double t) const = 0;

private:
    CInterval<double> m_range;
};

/// The line through a point whose parameter t gives point + t · direction, the direction
/// made unit length so that t measures distance.
class TALVANE_API CLine2d : public CCurve2d
{
public:
    /// Throws CErrorException for a zero or non-finite direction or a non-finite point.
    CLine2d(const CVec2<double>& point, const CVec2<double>& direction, const CInterval<double>& range);

    CCurve2d* Clone() const override { return new CLine2d(*this); }
    int Type() const override { return GT_LINE2D; }
    CVec2<double> GetPoint(double t) const override { return m_point + m_direction * t; }
    double GetNearestT(const CVec2<double>& point, double tolerance) const override;

    const CVec2<double>& Origin() const { return m_point; }
    const CVec2<double>& Direction() const { return m_direction; }

protected:
    CVec2<double> Derivative(double) const override { return m_direction; }

private:
    CVec2<double> m_point;
    CVec2<double> m_direction;
};

/// The points centre + A · cos t + B · sin t: the shared form of circular and elliptic arcs,
/// whose parameter is the angle t in radians. A range longer than a full turn is cut to one.
class TALVANE_API CConic2d : public CCurve2d
{
public:
    CVec2<double> GetPoint(double t) const override;
    double GetNearestT(const CVec2<double>& point, double tolerance) const override;
    void SetRange(const CInterval<double>& range) override;
    void BoundingBox(CBox3<double>& box, bool reset) const override;

    const CVec2<double>& Centre() const { return m_centre; }
    /// The radius or half-axis of the point at t = 0 and the one a quarter turn on.
    double RadiusA() const { return m_axisA.Length(); }
    double RadiusB() const { return m_axisB.Length(); }
    /// The unit direction from the centre to the point at t = 0.
    CVec2<double> AxisDirection() const { return m_axisA.Normalized(); }

protected:
    /// Throws CErrorException for a non-positive or non-finite radius or direction.
    CConic2d(const CVec2<double>& centre, const CVec2<double>& axisDirection, double radiusA, double radiusB,
             const CInterval<double>& range);
    CVec2<double> Derivative(double t) const override;

private:
    CVec2<double> m_centre;
    CVec2<double> m_axisA;
    CVec2<double> m_axisB;
};

/// A circular arc. Angles in radians from +x; a start angle above the end angle runs
/// clockwise.
class TALVANE_API CArc2d : public CConic2d
{
public:
    CArc2d(const CVec2<double>& centre, double radius, double startAngle, double endAngle);
    /// The arc from start to end whose bulge is the tangent of a quarter of its included
    /// angle, positive counter-clockwise. Throws CErrorException for a bulge of 0 or not
    /// finite, or start and end at one point.
    CArc2d(const CVec2<double>& start, const CVec2<double>& end, const double& bulge);
    /// The arc about the centre from start, at start's distance, to the direction of end:
    /// counter-clockwise for a direction of 0 or more, clockwise for a negative one. When
    /// start and end lie in one direction the arc is the full circle. Throws
    /// CErrorException when start is the centre.
    CArc2d(const CVec2<double>& centre, const CVec2<double>& start, const CVec2<double>& end, int direction);

    CCurve2d* Clone() const override { return new CArc2d(*this); }
    int Type() const override { return GT_ARC2D; }
    double Radius() const { return RadiusA(); }
    /// The tangent of a quarter of the signed swept angle.
    double GetBulge() const;
};

/// An elliptic arc: t is the eccentric angle from the major axis, counter-clockwise; 0 to 2π
/// is the full ellipse.
class TALVANE_API CEllipse2d : public CConic2d
{
public:
    CEllipse2d(const CVec2<double>& centre, const CVec2<double>& majorAxisDirection, double majorRadius,
               double minorRadius, double startAngle, double endAngle);

    CCurve2d* Clone() const override { return new CEllipse2d(*this); }
    int Type() const override { return GT_ELLIPSE2D; }
};

/// Whether the two curves are the same kind with the same points over the same range in the
/// same direction, within the distance tolerance (g_DistEpsilon, or a billionth of the
/// curves' size when that is 0). A curve restricted to part of another is not the same.
TALVANE_API bool isSameCurve2d(const CCurve2d* a, const CCurve2d* b);

} // namespace kbe
