/*
 * Builds polygons as loops of directed edges and answers questions about them in each loop's
 * running direction. The constructor from points goes through AddLoop and AddCurve like any other
 * caller. Closure and point lists both treat a loop as a ring, with the first edge following the
 * last.
 */
#include <Senmark/CPolygon.h>

#include <Harrock/Curve2dDiscrete.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <string>
#include <utility>

namespace kbe {

namespace {

CVec2<double> EdgeStart(const CPolygon::Edge& edge)
{
    return edge.reversed ? edge.curve->EndPoint() : edge.curve->StartPoint();
}

CVec2<double> EdgeEnd(const CPolygon::Edge& edge)
{
    return edge.reversed ? edge.curve->StartPoint() : edge.curve->EndPoint();
}

} // namespace

CPolygon::CPolygon(const std::vector<CVec2<double>>& points)
{
    std::vector<CVec2<double>> corners;
    // Only exact repeats next to each other are dropped; a corner visited again later stays.
    for (const CVec2<double>& point : points)
        if (corners.empty() || !(point == corners.back()))
            corners.push_back(point);
    if (corners.size() > 1 && corners.back() == corners.front())
        corners.pop_back();
    if (corners.size() < 3)
        KBE_THROW(L"A polygon needs at least three distinct points, not " + std::to_wstring(corners.size()) + L".");
    const int loop = AddLoop();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const CVec2<double>& a = corners[i];
        // The modulo makes the last edge run back to corner 0, which closes the loop.
        const CVec2<double>& b = corners[(i + 1) % corners.size()];
        AddCurve(new CLine2d(a, b - a, {0.0, a.Distance(b)}), loop, false);
    }
}

int CPolygon::AddLoop()
{
    m_loops.emplace_back();
    return GetLoopCount() - 1;
}

void CPolygon::AddCurve(CCurve2d* curve, int loop, bool reversed)
{
    // Held before anything can fail, so that a curve handed over new is not lost.
    CRefPtr<CCurve2d> held(curve);
    if (!curve)
        KBE_THROW(L"A polygon's loop needs a curve, not null.");
    if (loop < 0 || loop >= GetLoopCount())
        KBE_THROW(L"A polygon has no loop " + std::to_wstring(loop) + L".");
    m_loops[loop].push_back({std::move(held), reversed});
}

bool CPolygon::IsClosed(double tolerance) const
{
    for (const Loop& loop : m_loops) {
        if (loop.empty())
            return false;
        // A loop of one edge is compared with itself, so a full circle counts as closed.
        for (std::size_t i = 0; i < loop.size(); ++i)
            if (EdgeEnd(loop[i]).Distance(EdgeStart(loop[(i + 1) % loop.size()])) > tolerance)
                return false;
    }
    // Without loops nothing has failed above, yet there is no region, so the answer is false.
    return !m_loops.empty();
}

std::vector<std::vector<CVec2<double>>> CPolygon::GetLoopPoints(double distanceTolerance, double angleTolerance) const
{
    std::vector<std::vector<CVec2<double>>> result;
    result.reserve(m_loops.size());
    for (const Loop& loop : m_loops) {
        std::vector<CVec2<double>>& points = result.emplace_back();
        for (const Edge& edge : loop) {
            // Each edge gives its points up to, not including, where the next one starts.
            std::vector<CVec2<double>> edgePoints;
            Curve2dDiscrete(edge.curve.get(), edgePoints, distanceTolerance, angleTolerance, true, false);
            // The points come in the curve's own direction and are turned round to follow the
            // loop.
            if (edge.reversed)
                std::reverse(edgePoints.begin(), edgePoints.end());
            // The dropped last point is the next edge's first. In a loop with a gap, the end
            // before the gap is therefore missing from the result.
            points.insert(points.end(), edgePoints.begin(), edgePoints.end() - 1);
        }
    }
    return result;
}

} // namespace kbe
