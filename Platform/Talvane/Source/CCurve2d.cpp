/*
 * Evaluates, measures and compares plane curves whose parameter range may run backwards. The base
 * class holds the range and derives end points, tangents and a plain bounding box from the
 * GetPoint and Derivative of the concrete curve. Circular and elliptic arcs share one form made of
 * two perpendicular axis vectors, and arcs given by a bulge or by a centre are first reduced to a
 * centre, a radius and two angles. A range is checked before it is stored, and conics also cut it
 * to one turn.
 */
#include <Talvane/CCurve2d.h>

#include <Farrow/Tolerance.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbe {

namespace {

constexpr double c_turn = 2.0 * std::numbers::pi;

bool Finite(const CVec2<double>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A quarter turn counter-clockwise: (1, 0) becomes (0, 1).
CVec2<double> Perpendicular(const CVec2<double>& v)
{
    return {-v.y, v.x};
}

double Angle(const CVec2<double>& v)
{
    return std::atan2(v.y, v.x);
}

CVec3<double> OnPlane(const CVec2<double>& p)
{
    return {p.x, p.y, 0.0};
}

// The arc of a bulge: the included angle is four times the bulge's arc tangent, and the
// centre stands off the chord's midpoint by half the chord over the tangent of half of it.
CArc2d ArcOfBulge(const CVec2<double>& start, const CVec2<double>& end, double bulge)
{
    if (bulge == 0.0 || !std::isfinite(bulge))
        KBE_THROW(L"An arc needs a non-zero finite bulge.");
    const double chord = start.Distance(end);
    // Written as a negated comparison so that a NaN chord is refused too.
    if (!(chord > 0.0) || !std::isfinite(chord))
        KBE_THROW(L"An arc needs a start and an end at two finite points.");
    const double sweep = 4.0 * std::atan(bulge);
    const CVec2<double> along = (end - start) / chord;
    // The tangent carries the side: it turns negative for a clockwise arc up to a half circle and
    // for a counter-clockwise one beyond it, moving the centre to the right of the chord. From (0,
    // 0) to (2, 0) with a bulge of tan(π/8), the sweep is π/2, the tangent 1 and the centre (1,
    // 1).
    const CVec2<double> centre = (start + end) * 0.5 + Perpendicular(along) * (chord * 0.5 / std::tan(sweep * 0.5));
    const double startAngle = Angle(start - centre);
    return CArc2d(centre, centre.Distance(start), startAngle, startAngle + sweep);
}

CArc2d ArcAboutCentre(const CVec2<double>& centre, const CVec2<double>& start, const CVec2<double>& end, int direction)
{
    const double radius = centre.Distance(start);
    const double startAngle = Angle(start - centre);
    // fmod keeps the sign of its first operand, hence the turn added below to a negative result.
    // An end at the centre has no direction and counts as start's own, which gives a full circle.
    // With start at angle 0 and end at π/2, the sweep is π/2 counter-clockwise or -3π/2 clockwise.
    double offset = end == centre ? 0.0 : std::fmod(Angle(end - centre) - startAngle, c_turn);
    if (offset < 0.0)
        offset += c_turn;
    // The offset counter-clockwise from start to end's direction, in [0, 2π).
    const double sweep = direction >= 0 ? (offset == 0.0 ? c_turn : offset) : -(c_turn - offset);
    return CArc2d(centre, radius, startAngle, startAngle + sweep);
}

} // namespace

CCurve2d::CCurve2d(const CInterval<double>& range) : m_range(range)
{
    // The range is already stored; this call is for its check. A virtual call from here could not
    // reach a derived class's version anyway.
    CCurve2d::SetRange(range);
}

void CCurve2d::SetRange(const CInterval<double>& range)
{
    if (!std::isfinite(range.lo) || !std::isfinite(range.hi))
        KBE_THROW(L"A curve's range needs finite bounds.");
    m_range = range;
}

CVec2<double> CCurve2d::Tangent(double t) const
{
    const CVec2<double> tangent = Derivative(t).Normalized();
    // The derivative points towards growing t, which is against the curve's run when the range is
    // reversed.
    return m_range.hi < m_range.lo ? -tangent : tangent;
}

void CCurve2d::BoundingBox(CBox3<double>& box, bool reset) const
{
    if (reset)
        box.Reset();
    // The two ends bound a straight line completely; conics add their extremes in their own
    // override.
    box.Merge(OnPlane(StartPoint()));
    box.Merge(OnPlane(EndPoint()));
}

CLine2d::CLine2d(const CVec2<double>& point, const CVec2<double>& direction, const CInterval<double>& range)
    : CCurve2d(range), m_point(point), m_direction(direction.Normalized())
{
    if (!Finite(point) || !Finite(direction) || m_direction.SquaredLength() == 0.0)
        KBE_THROW(L"A line needs a finite point and a non-zero finite direction.");
}

double CLine2d::GetNearestT(const CVec2<double>& point, double tolerance) const
{
    const CInterval<double>& range = GetRange();
    if (point.Distance(StartPoint()) <= tolerance)
        return range.lo;
    if (point.Distance(EndPoint()) <= tolerance)
        return range.hi;
    // The direction has unit length, so the dot product is the distance along the line. The bounds
    // are sorted because clamp needs them in order: on the x axis with range 5 to 0, the point (7,
    // 2) projects to 7 and is held at 5.
    return std::clamp((point - m_point).Dot(m_direction), std::min(range.lo, range.hi), std::max(range.lo, range.hi));
}

CConic2d::CConic2d(const CVec2<double>& centre, const CVec2<double>& axisDirection, double radiusA, double radiusB,
                   const CInterval<double>& range)
    : CCurve2d(range), m_centre(centre)
{
    const CVec2<double> unit = axisDirection.Normalized();
    if (!Finite(centre) || !Finite(axisDirection) || unit.SquaredLength() == 0.0)
        KBE_THROW(L"An arc needs a finite centre and a non-zero finite axis direction.");
    if (!(radiusA > 0.0) || !(radiusB > 0.0) || !std::isfinite(radiusA) || !std::isfinite(radiusB))
        KBE_THROW(L"An arc needs positive finite radii.");
    m_axisA = unit * radiusA;
    m_axisB = Perpendicular(unit) * radiusB;
    // The base constructor stored the range uncut, so the limit of one turn is applied here.
    CConic2d::SetRange(range);
}

// Keeps lo and the direction and moves only hi: 0 to -3π becomes 0 to -2π.
void CConic2d::SetRange(const CInterval<double>& range)
{
    // Beyond a full turn an arc only retraces itself.
    CCurve2d::SetRange({range.lo, range.lo + std::clamp(range.hi - range.lo, -c_turn, c_turn)});
}

CVec2<double> CConic2d::GetPoint(double t) const
{
    return m_centre + m_axisA * std::cos(t) + m_axisB * std::sin(t);
}

CVec2<double> CConic2d::Derivative(double t) const
{
    return m_axisB * std::cos(t) - m_axisA * std::sin(t);
}

double CConic2d::GetNearestT(const CVec2<double>& point, double tolerance) const
{
    const CInterval<double>& range = GetRange();
    if (point.Distance(StartPoint()) <= tolerance)
        return range.lo;
    if (point.Distance(EndPoint()) <= tolerance)
        return range.hi;
    const double sign = range.hi < range.lo ? -1.0 : 1.0;
    const double span = range.Length();
    const CVec2<double> offset = point - m_centre;
    const double a = RadiusA(), b = RadiusB();
    // The eccentric angle whose direction the point lies in, scaled onto a circle.
    const double guess = std::atan2(offset.Dot(m_axisB) / (b * b), offset.Dot(m_axisA) / (a * a));
    // The start is the first candidate and a later one must be strictly nearer, so a tie leaves
    // the earlier parameter in place.
    double best = range.lo, bestDistance = point.Distance(StartPoint());
    auto consider = [&](double t) {
        const double distance = point.Distance(GetPoint(t));
        if (distance < bestDistance) {
            best = t;
            bestDistance = distance;
        }
    };
    consider(range.hi);
    // Brings an angle into the range's span, or answers false when it lies outside.
    auto inSpan = [&](double angle, double& t) {
        // Measures how far the angle lies from lo in the running direction, within one turn. For a
        // range of 0 to -π/2, the angle 5π/3 lies π/3 along and becomes t = -π/3, which is inside.
        double along = std::fmod(sign * (angle - range.lo), c_turn);
        if (along < 0.0)
            along += c_turn;
        t = range.lo + sign * along;
        return along <= span;
    };
    if (a == b) {
        double t;
        // From the centre of a circle all points are equally far, so there is no direction to try
        // and the ends' result stands.
        if (offset.SquaredLength() > 0.0 && inSpan(guess, t))
            consider(t);
        return best;
    }
    // On an ellipse: Newton's method on (P(t) − p) · P'(t) = 0 from samples over the span,
    // kept inside the span.
    constexpr int c_samples = 32;
    for (int i = 0; i <= c_samples; ++i) {
        double t = range.At(double(i) / c_samples);
        for (int step = 0; step < 30; ++step) {
            const CVec2<double> d = GetPoint(t) - point, first = Derivative(t);
            // The derivative of (P - p) · P', using P'' = -(P - centre). Where it is not positive,
            // Newton's step could lead to a farthest point, so refinement stops and the current t
            // is still considered.
            const double slope = first.SquaredLength() - d.Dot(GetPoint(t) - m_centre);
            if (!(slope > 0.0))
                break;
            double next;
            // A step that leaves the span is dropped, keeping the last t inside it.
            if (!inSpan(t - d.Dot(first) / slope, next))
                break;
            const bool settled = std::abs(next - t) < 1e-15;
            t = next;
            if (settled)
                break;
        }
        double inside;
        if (inSpan(t, inside))
            consider(inside);
    }
    return best;
}

void CConic2d::BoundingBox(CBox3<double>& box, bool reset) const
{
    CCurve2d::BoundingBox(box, reset);
    const double from = std::min(GetRange().lo, GetRange().hi), to = std::max(GetRange().lo, GetRange().hi);
    // On each axis the coordinate is extreme where t = atan2(B, A) + k·π.
    for (int axis = 0; axis < 2; ++axis) {
        // Setting the derivative B cos t - A sin t to zero for one coordinate gives tan t = B / A.
        const double extreme = std::atan2(m_axisB[axis], m_axisA[axis]);
        // The first extreme at or after the lower bound. For a circular arc from π/4 to 3π/4, the
        // x extremes fall at 0 and π, both outside, while y peaks at π/2 and raises the box above
        // both ends.
        const double first = extreme + std::ceil((from - extreme) / std::numbers::pi) * std::numbers::pi;
        for (double t = first; t <= to; t += std::numbers::pi)
            box.Merge(OnPlane(GetPoint(t)));
    }
}

// With the axis along +x the parameter is the plain angle, and equal radii let GetNearestT take
// its direct circle branch.
CArc2d::CArc2d(const CVec2<double>& centre, double radius, double startAngle, double endAngle)
    : CConic2d(centre, {1.0, 0.0}, radius, radius, {startAngle, endAngle})
{ }

CArc2d::CArc2d(const CVec2<double>& start, const CVec2<double>& end, const double& bulge)
    : CArc2d(ArcOfBulge(start, end, bulge))
{ }

CArc2d::CArc2d(const CVec2<double>& centre, const CVec2<double>& start, const CVec2<double>& end, int direction)
    : CArc2d(ArcAboutCentre(centre, start, end, direction))
{ }

double CArc2d::GetBulge() const
{
    // The difference is signed, so a clockwise arc gives a negative bulge; a counter-clockwise
    // half circle gives 1.
    return std::tan((GetRange().hi - GetRange().lo) / 4.0);
}

CEllipse2d::CEllipse2d(const CVec2<double>& centre, const CVec2<double>& majorAxisDirection, double majorRadius,
                       double minorRadius, double startAngle, double endAngle)
    : CConic2d(centre, majorAxisDirection, majorRadius, minorRadius, {startAngle, endAngle})
{ }

// Points are compared at equal fractions of each range, not at equal parameters, so a circle over
// 0 to 2π matches the same one over 2π to 4π. Run the other way, a full circle agrees at the ends
// and the middle but fails at a quarter.
bool isSameCurve2d(const CCurve2d* a, const CCurve2d* b)
{
    if (!a || !b || a->Type() != b->Type())
        return false;
    if (a == b)
        return true;
    CBox3<double> box;
    a->BoundingBox(box, true);
    b->BoundingBox(box, false);
    // The size is the diagonal of the box around both curves; the tiny floor keeps the tolerance
    // above zero when both shrink to one point.
    const double tolerance = g_DistEpsilon > 0.0 ? g_DistEpsilon : 1e-9 * std::max(box.GetSize().Length(), 1e-300);
    // Five points fix a line, a circle or an ellipse, and the ends fix the range.
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0})
        if (a->GetPoint(a->GetRange().At(f)).Distance(b->GetPoint(b->GetRange().At(f))) > tolerance)
            return false;
    return true;
}

} // namespace kbe
