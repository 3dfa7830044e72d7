/*
 * Classifies points and curves against a polygon by combining exact distances to its curves with a
 * parity count over chord rings. Both public position tests first prepare the polygon, which
 * settles the tolerance, checks closure and builds the rings. A curve is cut at its meetings with
 * the boundary, and the middle of each stretch is classified as a point; the answer for a whole
 * curve is read from those stretches.
 */
#include <Ravelle/CPositionJudge.h>

#include <Wendle/CCurve2dMindist.h>

#include <Senmark/CPolygon.h>

#include <Farrow/Tolerance.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include <algorithm>

namespace kbe {

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BRing = bg::model::ring<BPoint>;

// The polygon made ready for many tests: its tolerance, and its loops as rings of chords
// within half of it, so that a point farther than the tolerance from the true boundary lies
// on the same side of the chords.
struct CPreparedPolygon
{
    const CPolygon* polygon = nullptr;
    double tolerance = 0.0;
    std::vector<BRing> rings;
};

bool Prepare(const CPolygon* polygon, double given, CPreparedPolygon& prepared)
{
    if (!polygon || polygon->GetLoopCount() == 0)
        return false;
    CBox3<double> box;
    for (const CPolygon::Loop& loop : polygon->GetLoops())
        for (const CPolygon::Edge& edge : loop)
            edge.curve->BoundingBox(box, false);
    prepared.polygon = polygon;
    // The size is the diagonal of the box round all edges: a 3 by 3 outline gives about 4.24,
    // hence a tolerance near 4.2e-9. This has to come before the closure test and the chords,
    // which both depend on it.
    prepared.tolerance = given > 0.0 ? given : g_DistEpsilon > 0.0 ? g_DistEpsilon : 1e-9 * box.GetSize().Length();
    if (!polygon->IsClosed(prepared.tolerance))
        return false;
    for (const std::vector<CVec2<double>>& points : polygon->GetLoopPoints(prepared.tolerance / 2.0, 0.0)) {
        BRing& ring = prepared.rings.emplace_back();
        for (const CVec2<double>& p : points)
            ring.emplace_back(p.x, p.y);
        // GetLoopPoints leaves the first point unrepeated and loops may run either way; correct
        // closes the ring and gives it the orientation that within expects.
        bg::correct(ring);
    }
    return true;
}

EnPositionType Classify(const CVec2<double>& point, const CPreparedPolygon& prepared)
{
    // The boundary goes first, measured on the true curves: within the tolerance of an edge, the
    // chords may put the point on the wrong side.
    for (const CPolygon::Loop& loop : prepared.polygon->GetLoops())
        for (const CPolygon::Edge& edge : loop) {
            CCurve2dMindist mindist(edge.curve.get(), true);
            mindist.SetQueryPoint(point);
            if (mindist.GetDistance() <= prepared.tolerance)
                return PT_ON;
        }
    const BPoint p(point.x, point.y);
    int surrounding = 0;
    for (const BRing& ring : prepared.rings)
        surrounding += bg::within(p, ring) ? 1 : 0;
    // A point in a hole is surrounded by the outline and the hole, 2 rings, and so is outside;
    // between them it is surrounded by 1.
    return surrounding % 2 == 1 ? PT_INSIDE : PT_OUTSIDE;
}

} // namespace

EnPositionType CPositionJudge::GetPointPolygonPosition(const CVec2<double>& point, const CPolygon* polygon) const
{
    CPreparedPolygon prepared;
    return Prepare(polygon, m_tolerance, prepared) ? Classify(point, prepared) : PT_OUTSIDE;
}

EnPositionType CPositionJudge::GetCurvePolygonPosition(const CCurve2d* curve, const CPolygon* polygon) const
{
    const std::vector<CCurvePart> parts = SplitCurve(curve, polygon, false);
    if (parts.empty())
        return PT_OUTSIDE;
    return parts.size() == 1 ? parts.front().position : PT_CROSS;
}

std::vector<CCurvePart> CPositionJudge::SplitCurve(const CCurve2d* curve, const CPolygon* polygon,
                                                   bool splitAtTouches) const
{
    if (!curve)
        return {};
    const CInterval<double> range = curve->GetRange();
    CPreparedPolygon prepared;
    if (!Prepare(polygon, m_tolerance, prepared))
        return {{range, PT_OUTSIDE}};
    // The cuts in running order: the range's own ends, exact, and every meeting point
    // farther than the tolerance from the cut before it.
    const double sign = range.hi < range.lo ? -1.0 : 1.0;
    std::vector<double> cuts;
    for (const CPolygon::Loop& loop : polygon->GetLoops())
        for (const CPolygon::Edge& edge : loop)
            for (const CCurveCrossing& crossing : IntersectCurves2d(*curve, *edge.curve, prepared.tolerance))
                cuts.push_back(crossing.t1);
    // For a range from 5 to 0 the sign is -1, so 4 sorts before 1 and the cuts follow the running
    // direction.
    std::sort(cuts.begin(), cuts.end(), [sign](double a, double b) { return sign * a < sign * b; });
    std::vector<double> kept{range.lo};
    // Distances are taken in the plane, not in the parameter. A corner where two edges both report
    // the same meeting thus gives one cut, and no sliver arises at the range's end.
    for (double t : cuts)
        if (curve->GetPoint(t).Distance(curve->GetPoint(kept.back())) > prepared.tolerance &&
            curve->GetPoint(t).Distance(curve->EndPoint()) > prepared.tolerance)
            kept.push_back(t);
    kept.push_back(range.hi);

    std::vector<CCurvePart> parts;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const EnPositionType position = Classify(curve->GetPoint((kept[i - 1] + kept[i]) / 2.0), prepared);
        // A touch from outside leaves two outside stretches, which join here into one, so
        // GetCurvePolygonPosition doesn't take it for a crossing.
        if (!splitAtTouches && !parts.empty() && parts.back().position == position)
            parts.back().range.hi = kept[i];
        else
            parts.push_back({{kept[i - 1], kept[i]}, position});
    }
    return parts;
}

} // namespace kbe
