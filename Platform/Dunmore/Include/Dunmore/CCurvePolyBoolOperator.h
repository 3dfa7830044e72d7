#pragma once

// Booleans of curves with polygons.

#include <vector>

#define DUNMORE_API __attribute__((visibility("default")))

namespace kbe {

class CCurve2d;
class CPolygon;

/// Cuts curves by polygons. Holds no state between calls; one may serve many.
class DUNMORE_API CCurvePolyBoolOperator
{
public:
    /// Appends to results the parts of the curve outside the polygon, in the curve's running
    /// order, each a new unreferenced copy of the curve restricted to its part (the caller
    /// owns them: Free or a CRefPtr). The parts' ends are the curve's own parameters of the
    /// points where it meets the boundary, so an untouched curve comes back as the same curve
    /// (isSameCurve2d). keepOnBoundary counts stretches along the boundary as outside;
    /// splitAtTouches keeps parts apart where the curve only touches the boundary. Answers
    /// false, adding nothing, for a null curve; a null or open polygon leaves the curve whole.
    bool Subtract(const CCurve2d* curve, const CPolygon* polygon, bool keepOnBoundary, bool splitAtTouches,
                  std::vector<CCurve2d*>& results) const;
};

} // namespace kbe
