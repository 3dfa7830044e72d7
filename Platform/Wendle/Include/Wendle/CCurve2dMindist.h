#pragma once

// Geometric enquiries on plane curves: the distance of a point, and where two curves meet.

#include <Talvane/CCurve2d.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>

#include <vector>

#define WENDLE_API __attribute__((visibility("default")))

namespace kbe {

/// The nearest point of a curve to a query point. Holds a counted reference to the curve.
class WENDLE_API CCurve2dMindist
{
public:
    /// bounded: measure to the curve within its range; otherwise to the whole line, circle or
    /// ellipse it lies on. A null curve answers an infinite distance.
    CCurve2dMindist(const CCurve2d* curve, bool bounded);

    void SetQueryPoint(const CVec2<double>& point);
    double GetDistance() const { return m_distance; }
    /// The nearest point's parameter: within the range when bounded, else on the carrier
    /// (a line's parameter, or an angle within one turn from the range's lo).
    double GetNearestT() const { return m_t; }
    CVec2<double> GetNearestPoint() const { return m_nearest; }

private:
    CRefPtr<const CCurve2d> m_curve;
    bool m_bounded;
    double m_t = 0.0;
    double m_distance;
    CVec2<double> m_nearest;
};

/// A point where two curves meet, with its parameter on each.
struct CCurveCrossing
{
    double t1;
    double t2;
    CVec2<double> point;
};

/// Where the two curves meet within their ranges, within the tolerance: crossings and
/// touches, and for curves that overlap along a stretch the ends of the stretch. Lines,
/// circles and lines with ellipses are solved in closed form; an ellipse with a circle or an
/// ellipse from chords a billionth of its size off, then polished. Unordered, each point
/// once.
WENDLE_API std::vector<CCurveCrossing> IntersectCurves2d(const CCurve2d& a, const CCurve2d& b, double tolerance);

} // namespace kbe
