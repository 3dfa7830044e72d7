#pragma once

// Where points and curves lie against a polygon.

#include <Quillon/CInterval.h>
#include <Quillon/CVec2.h>

#include <vector>

#define RAVELLE_API __attribute__((visibility("default")))

namespace kbe {

class CCurve2d;
class CPolygon;

/// The answers of the position tests.
enum EnPositionType : int
{
    PT_INSIDE = 0,
    /// Wholly outside; a curve that only touches the boundary at points is outside.
    PT_OUTSIDE = 1,
    /// On the boundary, within the tolerance.
    PT_ON = 2,
    /// A curve partly inside, partly outside or along the boundary.
    PT_CROSS = 3
};

/// A stretch of a curve and where it lies.
struct CCurvePart
{
    CInterval<double> range;
    EnPositionType position;
};

/// Classifies against a polygon's inside (odd winding over its loops). The tolerance is
/// the distance within which a point counts as on the boundary: the one given, or when that
/// is 0 or less g_DistEpsilon, or when that is 0 too a billionth of the polygon's size.
class RAVELLE_API CPositionJudge
{
public:
    explicit CPositionJudge(double tolerance = 0.0) : m_tolerance(tolerance) { }

    /// PT_INSIDE, PT_OUTSIDE or PT_ON; PT_OUTSIDE for a null or open polygon.
    EnPositionType GetPointPolygonPosition(const CVec2<double>& point, const CPolygon* polygon) const;
    /// PT_INSIDE, PT_OUTSIDE, PT_ON or PT_CROSS; PT_OUTSIDE for a null curve or polygon.
    EnPositionType GetCurvePolygonPosition(const CCurve2d* curve, const CPolygon* polygon) const;
    /// The curve cut where it meets the boundary, in running order, neighbours of one
    /// position joined unless splitAtTouches; the cuts keep the curve's own parameters of the
    /// meeting points. Empty for a null curve; one outside part for a null or open polygon.
    std::vector<CCurvePart> SplitCurve(const CCurve2d* curve, const CPolygon* polygon, bool splitAtTouches) const;

private:
    double m_tolerance;
};

} // namespace kbe
