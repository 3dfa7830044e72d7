#pragma once

// Polygons of the plane bounded by loops of curves.

#include <Talvane/CCurve2d.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CTLDBObj.h>

#include <Quillon/CVec2.h>

#include <vector>

#define SENMARK_API __attribute__((visibility("default")))

namespace kbe {

/// A region bounded by loops, each a chain of curves end to start: the first loop is the
/// outline, further loops cut holes; a point lies inside when an odd number of loops
/// surround it. The polygon holds a counted reference to each curve it is given.
class SENMARK_API CPolygon : public CTLDBObj
{
public:
    /// One curve of a loop; reversed when the loop runs along it from its end to its start.
    struct Edge
    {
        CRefPtr<CCurve2d> curve;
        bool reversed = false;
    };
    using Loop = std::vector<Edge>;

    CPolygon() = default;
    /// One loop of straight edges through the points in order, closed back to the first
    /// (a last point equal to the first adds no edge). Throws CErrorException for fewer than
    /// three distinct points.
    explicit CPolygon(const std::vector<CVec2<double>>& points);

    /// Starts an empty loop; answers its index.
    int AddLoop();
    /// Appends the curve to the loop. Throws CErrorException for a null curve or a loop
    /// index out of range; an unheld curve is then destroyed, as the polygon would have.
    void AddCurve(CCurve2d* curve, int loop, bool reversed);

    int GetLoopCount() const { return static_cast<int>(m_loops.size()); }
    const std::vector<Loop>& GetLoops() const { return m_loops; }
    /// Whether every loop has an edge and each edge ends within the tolerance of where the
    /// next (after the last, the first) starts.
    bool IsClosed(double tolerance) const;
    /// Each loop as points in its running order within the tolerances (Curve2dDiscrete), the
    /// first point not repeated at the end.
    std::vector<std::vector<CVec2<double>>> GetLoopPoints(double distanceTolerance, double angleTolerance) const;

private:
    std::vector<Loop> m_loops;
};

} // namespace kbe
