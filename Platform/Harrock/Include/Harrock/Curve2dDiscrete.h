#pragma once

// Curves into points: straight segments that stay within a distance of the curve and turn
// through at most an angle each. A tolerance of 0 or less, or not finite, bounds nothing.

#include <Quillon/CVec2.h>

#include <vector>

#define HARROCK_API __attribute__((visibility("default")))

namespace kbe {

class CCurve2d;

/// No curve is cut into more segments than this, whatever the tolerances.
inline constexpr unsigned c_maxCurveSegments = 1u << 16;

/// The number of segments an arc of the two half-axes (equal for a circle) and the sweep
/// (radians, either sign) is cut into: at least one, at least three for a full turn, at most
/// c_maxCurveSegments. Steps are equal in the arc's angle.
HARROCK_API unsigned ConicSegmentCount(double radiusA, double radiusB, double sweep, double distanceTolerance,
                                       double angleTolerance);

/// The parameters of the points along the curve from its range's lo to its hi, both ends
/// included and exact.
HARROCK_API std::vector<double> Curve2dDiscreteParameters(const CCurve2d& curve, double distanceTolerance,
                                                          double angleTolerance);

/// The points along the curve from its start to its end (a closed curve's last point is its
/// first exactly). withEnd false leaves the end point off; append false empties the list
/// first. Answers false, leaving the list alone, for a null curve.
HARROCK_API bool Curve2dDiscrete(const CCurve2d* curve, std::vector<CVec2<double>>& points, double distanceTolerance,
                                 double angleTolerance, bool withEnd, bool append);

} // namespace kbe
