/*
 * Answers two questions about plane curves: which point of a curve is nearest to a query point,
 * and where two curves meet. The nearest-point class keeps its last answer in its members, so
 * SetQueryPoint has to run before the getters say anything about a point. Intersection runs in two
 * stages: CandidatePoints picks a solver by the curves' types and gathers possible meeting points,
 * largely ignoring the ranges, and IntersectCurves2d then keeps those that lie on both curves
 * within their ranges and drops repeats. A solver may therefore offer too many points, but one it
 * misses is lost.
 */
#include <Wendle/CCurve2dMindist.h>

#include <Harrock/Curve2dDiscrete.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace kbe {

namespace {

constexpr double c_turn = 2.0 * std::numbers::pi;

double Cross(const CVec2<double>& a, const CVec2<double>& b)
{
    // For unit vectors this is the sine of the angle from a to b, so it is zero for parallel ones;
    // with only b of unit length it is the signed offset of a from b's line.
    return a.x * b.y - a.y * b.x;
}

// A line's own (unbounded) nearest parameter.
double Project(const CLine2d& line, const CVec2<double>& point)
{
    // Not divided by the direction's squared length, so it is a parameter only for a unit
    // direction.
    return (point - line.Origin()).Dot(line.Direction());
}

// Where the line o + s · d (d of unit length) meets the conic: in the conic's own frame,
// scaled so that it is the unit circle, the line stays a line and the meeting a quadratic.
void LineConicPoints(const CVec2<double>& o, const CVec2<double>& d, const CConic2d& conic, double tolerance,
                     std::vector<CVec2<double>>& points)
{
    const CVec2<double> u = conic.AxisDirection(), v(-u.y, u.x);
    const double a = conic.RadiusA(), b = conic.RadiusB();
    const CVec2<double> rel = o - conic.Centre();
    const CVec2<double> p(rel.Dot(u) / a, rel.Dot(v) / b), q(d.Dot(u) / a, d.Dot(v) / b);
    // |p + s q|² = 1.
    const double qq = q.Dot(q), pq = p.Dot(q), pp = p.Dot(p);
    // Scaling by the radii changes the length of d, so q is in general no unit vector and qq must
    // stay in the divisions. The parameter s itself is unaffected by the scaling and serves in the
    // original frame.
    const double s0 = -pq / qq;
    const double gap2 = pp - pq * pq / qq; // squared distance of the nearest point from the centre, scaled
    const double scaled = tolerance / std::max(a, b);
    // A line that misses the conic by no more than the scaled tolerance goes on and gives one
    // point, its closest approach in the scaled frame.
    if (gap2 > (1.0 + scaled) * (1.0 + scaled))
        return;
    // For the unit circle and the line from (-3, 0.5) along x, s0 is 3 and gap2 is 9.25 - 9 =
    // 0.25, so half is √0.75 ≈ 0.866 and the points stand at s ≈ 2.134 and 3.866.
    const double half = gap2 < 1.0 ? std::sqrt((1.0 - gap2) / qq) : 0.0;
    points.push_back(o + d * (s0 - half));
    if (half > 0.0)
        points.push_back(o + d * (s0 + half));
}

// Reads only RadiusA of each conic, so both must be circles.
void CircleCirclePoints(const CConic2d& c1, const CConic2d& c2, double tolerance, std::vector<CVec2<double>>& points)
{
    const CVec2<double> between = c2.Centre() - c1.Centre();
    const double d = between.Length(), r1 = c1.RadiusA(), r2 = c2.RadiusA();
    if (d <= tolerance && std::abs(r1 - r2) <= tolerance) {
        // One circle: the arcs overlap where their ranges do.
        for (const CConic2d* c : {&c1, &c2})
            points.insert(points.end(), {c->StartPoint(), c->EndPoint()});
        return;
    }
    // Concentric circles of different radii must leave here, since the next step divides by d. The
    // other two tests drop circles too far apart and one lying inside the other.
    if (d == 0.0 || d > r1 + r2 + tolerance || d < std::abs(r1 - r2) - tolerance)
        return;
    // Distance from the first centre to the chord the circles share. Radii of 2 with centres 3
    // apart give 9 / 6 = 1.5, then h = √1.75 ≈ 1.323 to either side.
    const double along = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
    const double h2 = r1 * r1 - along * along;
    const CVec2<double> unit = between / d, foot = c1.Centre() + unit * along;
    // When the circles just touch, or miss within the tolerance, h2 can fall to zero or below; h
    // is then zero and the foot is the single point.
    const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
    points.push_back(foot + CVec2<double>(-unit.y, unit.x) * h);
    if (h > 0.0)
        points.push_back(foot - CVec2<double>(-unit.y, unit.x) * h);
}

void CandidatePoints(const CCurve2d& a, const CCurve2d& b, double tolerance, std::vector<CVec2<double>>& points)
{
    const auto* lineA = dynamic_cast<const CLine2d*>(&a);
    const auto* lineB = dynamic_cast<const CLine2d*>(&b);
    const auto* conicA = dynamic_cast<const CConic2d*>(&a);
    const auto* conicB = dynamic_cast<const CConic2d*>(&b);
    if (lineA && lineB) {
        const double cross = Cross(lineA->Direction(), lineB->Direction());
        const CVec2<double> between = lineB->Origin() - lineA->Origin();
        // Both directions are of unit length, so this compares the sine of their angle; the
        // division below needs it clear of zero. Parallel lines go on to the next test, which
        // measures the gap between them.
        if (std::abs(cross) > 1e-15) {
            points.push_back(lineA->GetPoint(Cross(between, lineB->Direction()) / cross));
        } else if (std::abs(Cross(between, lineA->Direction())) <= tolerance) {
            // One line: the segments overlap between their ends.
            points.insert(points.end(), {a.StartPoint(), a.EndPoint(), b.StartPoint(), b.EndPoint()});
        }
    } else if (lineA && conicB) {
        LineConicPoints(lineA->Origin(), lineA->Direction(), *conicB, tolerance, points);
    } else if (conicA && lineB) {
        LineConicPoints(lineB->Origin(), lineB->Direction(), *conicA, tolerance, points);
    } else if (conicA && conicB) {
        const bool circles = conicA->Type() == GT_ARC2D && conicB->Type() == GT_ARC2D;
        if (circles) {
            CircleCirclePoints(*conicA, *conicB, tolerance, points);
            return;
        }
        // Chords of the ellipse, each met exactly by the other curve, then polished by
        // stepping between the two curves' nearest points.
        const CConic2d& chorded = conicB->Type() == GT_ELLIPSE2D ? *conicB : *conicA;
        const CConic2d& other = &chorded == conicB ? *conicA : *conicB;
        const double fine = 1e-9 * chorded.RadiusA();
        std::vector<CVec2<double>> chords;
        CRefPtr<CCurve2d> whole = chorded.Clone();
        Curve2dDiscrete(whole.get(), chords, fine, 0.0, true, false);
        for (std::size_t i = 1; i < chords.size(); ++i) {
            const double length = chords[i - 1].Distance(chords[i]);
            // Two equal neighbouring points have no direction, and the division by length would
            // yield NaN.
            if (length == 0.0)
                continue;
            std::vector<CVec2<double>> hits;
            LineConicPoints(chords[i - 1], (chords[i] - chords[i - 1]) / length, other, tolerance, hits);
            for (CVec2<double> q : hits) {
                // LineConicPoints treats the chord as an endless line, so hits beyond either end
                // are dropped. The small slack keeps a hit at a shared vertex, perhaps from both
                // chords; IntersectCurves2d removes the repeat.
                if ((q - chords[i - 1]).Dot(chords[i] - chords[i - 1]) < -fine ||
                    (q - chords[i]).Dot(chords[i - 1] - chords[i]) < -fine)
                    continue;
                // Each step moves q midway between its nearest points on the two curves, so a
                // common point stays put. The count is fixed and convergence is not tested here;
                // the distance check in IntersectCurves2d decides.
                for (int step = 0; step < 8; ++step)
                    q = (other.GetPoint(other.GetNearestT(q, 0.0)) + chorded.GetPoint(chorded.GetNearestT(q, 0.0))) *
                        0.5;
                points.push_back(q);
            }
        }
    }
}

} // namespace

CCurve2dMindist::CCurve2dMindist(const CCurve2d* curve, bool bounded)
    : m_curve(curve), m_bounded(bounded), m_distance(std::numeric_limits<double>::infinity())
{ }

void CCurve2dMindist::SetQueryPoint(const CVec2<double>& point)
{
    // The distance stays infinite, as the constructor set it.
    if (!m_curve)
        return;
    if (m_bounded) {
        m_t = m_curve->GetNearestT(point, 0.0);
    } else if (const auto* line = dynamic_cast<const CLine2d*>(m_curve.get())) {
        m_t = Project(*line, point);
    } else {
        const CRefPtr<CCurve2d> whole = m_curve->Clone();
        // The range is widened on a clone because the held curve is const and shared. Starting at
        // lo puts the answer between lo and lo + 2π: for the upper half circle and the point (0,
        // -4) it is 3π/2, outside the curve's own range.
        whole->SetRange({m_curve->GetRange().lo, m_curve->GetRange().lo + c_turn});
        m_t = whole->GetNearestT(point, 0.0);
    }
    // Unbounded, m_t may lie outside the range, so this relies on GetPoint evaluating the carrier
    // there.
    m_nearest = m_curve->GetPoint(m_t);
    m_distance = m_nearest.Distance(point);
}

std::vector<CCurveCrossing> IntersectCurves2d(const CCurve2d& a, const CCurve2d& b, double tolerance)
{
    std::vector<CVec2<double>> candidates;
    CandidatePoints(a, b, tolerance, candidates);
    std::vector<CCurveCrossing> crossings;
    for (const CVec2<double>& q : candidates) {
        // On both curves within their ranges; the parameters are the curves' own for the point.
        const double t1 = a.GetNearestT(q, 0.0), t2 = b.GetNearestT(q, 0.0);
        // A candidate off the end of a range is far from its nearest point in that range. If the x
        // axis meets an upright segment starting at (1, 1), the candidate (1, 0) is 1 away from
        // the segment and is dropped.
        if (a.GetPoint(t1).Distance(q) > tolerance || b.GetPoint(t2).Distance(q) > tolerance)
            continue;
        bool seen = false;
        for (const CCurveCrossing& c : crossings)
            seen = seen || c.point.Distance(q) <= tolerance;
        // The first of several candidates within the tolerance is kept, with its own parameters.
        if (!seen)
            crossings.push_back({t1, t2, q});
    }
    return crossings;
}

} // namespace kbe
