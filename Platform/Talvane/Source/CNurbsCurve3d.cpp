#include <Talvane/CNurbsCurve3d.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <array>

namespace kbe {

namespace {

constexpr int c_maxDegree = 3;

/// The non-zero basis functions of the degree at u in the span: entry j belongs to control
/// point span − degree + j.
std::array<double, c_maxDegree + 1> BasisFunctions(const std::vector<double>& knots, std::size_t span, double u,
                                                   int degree)
{
    std::array<double, c_maxDegree + 1> n{1.0};
    std::array<double, c_maxDegree + 1> left{}, right{};
    for (int j = 1; j <= degree; ++j) {
        left[j] = u - knots[span + 1 - std::size_t(j)];
        right[j] = knots[span + std::size_t(j)] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double temp = n[r] / (right[r + 1] + left[j - r]);
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
    return n;
}

/// The end derivative for a given tangent: its direction, as long as the end chord.
CVec3<double> EndDerivative(const CVec3<double>& tangent, const CVec3<double>& chord)
{
    return tangent.Normalized() * chord.Length();
}

} // namespace

CNurbsCurve3d::CNurbsCurve3d(const CVec3<double>* points, std::size_t count, const CVec3<double>& startTangent,
                             const CVec3<double>& endTangent)
{
    Interpolate(points, count, startTangent, endTangent);
    BuildSpans();
}

CNurbsCurve3d::CNurbsCurve3d(const CVec3<double>* points, std::size_t count)
{
    Interpolate(points, count, CVec3<double>(), CVec3<double>());
    BuildSpans();
}

CNurbsCurve3d::~CNurbsCurve3d() = default;

void CNurbsCurve3d::Interpolate(const CVec3<double>* points, std::size_t count, const CVec3<double>& startTangent,
                                const CVec3<double>& endTangent)
{
    if (!points || count == 0)
        KBE_THROW(L"A NURBS curve needs at least one point.");
    const CVec3<double> zero;
    if (count == 1 || (count == 2 && startTangent == zero && endTangent == zero)) {
        m_degree = int(count) - 1;
        m_controlPoints.assign(points, points + count);
        m_knots.assign(2 * count, 0.0);
        std::fill(m_knots.begin() + std::ptrdiff_t(count), m_knots.end(), double(count - 1));
        return;
    }

    // A cubic through the points at the parameters 0 to n − 1: the end knots four times,
    // every inner point's parameter once; n + 2 control points, of which the two at each end
    // follow from the end points and derivatives, the others from one tridiagonal system.
    const std::size_t n = count;
    m_degree = c_maxDegree;
    m_knots.assign(n + 6, 0.0);
    for (std::size_t i = 1; i < n; ++i)
        m_knots[3 + i] = double(i);
    std::fill(m_knots.end() - 3, m_knots.end(), double(n - 1));

    CVec3<double> startDerivative = points[1] - points[0];
    CVec3<double> endDerivative = points[n - 1] - points[n - 2];
    if (startTangent != zero)
        startDerivative = EndDerivative(startTangent, startDerivative);
    else if (n >= 3)
        startDerivative = (points[1] * 4.0 - points[0] * 3.0 - points[2]) * 0.5;
    if (endTangent != zero)
        endDerivative = EndDerivative(endTangent, endDerivative);
    else if (n >= 3)
        endDerivative = (points[n - 1] * 3.0 - points[n - 2] * 4.0 + points[n - 3]) * 0.5;

    m_controlPoints.assign(n + 2, zero);
    m_controlPoints[0] = points[0];
    m_controlPoints[1] = points[0] + startDerivative / 3.0;
    m_controlPoints[n] = points[n - 1] - endDerivative / 3.0;
    m_controlPoints[n + 1] = points[n - 1];
    if (n < 3)
        return;

    // Row r (inner point i = r + 1) reads control points i, i + 1 and i + 2: sub-diagonal,
    // diagonal and super-diagonal of the unknowns P2 .. P(n − 1).
    const std::size_t rows = n - 2;
    std::vector<double> super(rows);
    std::vector<CVec3<double>> rhs(rows);
    double previousSuper = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t i = r + 1;
        const auto basis = BasisFunctions(m_knots, 3 + i, double(i), 3);
        CVec3<double> right = points[i];
        double sub = basis[0], diagonal = basis[1], sup = basis[2];
        if (r == 0) {
            right -= m_controlPoints[1] * sub;
            sub = 0.0;
        }
        if (r + 1 == rows) {
            right -= m_controlPoints[n] * sup;
            sup = 0.0;
        }
        // Forward elimination of the Thomas algorithm.
        const double pivot = diagonal - sub * previousSuper;
        if (r > 0)
            right -= rhs[r - 1] * sub;
        super[r] = sup / pivot;
        rhs[r] = right / pivot;
        previousSuper = super[r];
    }
    for (std::size_t r = rows; r-- > 0;) {
        if (r + 1 < rows)
            rhs[r] -= rhs[r + 1] * super[r];
        m_controlPoints[r + 2] = rhs[r];
    }
}

void CNurbsCurve3d::BuildSpans()
{
    // Every unit is a polynomial of the degree: four points a third apart give it.
    const double first = m_knots[std::size_t(m_degree)];
    const std::size_t units = std::size_t(m_knots[m_controlPoints.size()] - first);
    m_spans.resize(units);
    for (std::size_t i = 0; i < units; ++i) {
        const double start = first + double(i);
        const CVec3<double> p0 = Evaluate(start), p1 = Evaluate(start + 1.0 / 3.0), p2 = Evaluate(start + 2.0 / 3.0),
                            p3 = Evaluate(start + 1.0);
        // Newton's forward differences in x = 3t, expanded into powers of t.
        const CVec3<double> d1 = p1 - p0, d2 = p2 - p1 * 2.0 + p0, d3 = p3 - p2 * 3.0 + p1 * 3.0 - p0;
        m_spans[i] = {{p0, (d1 - d2 / 2.0 + d3 / 3.0) * 3.0, (d2 - d3) / 2.0 * 9.0, d3 / 6.0 * 27.0}};
    }
}

CVec3<double> CNurbsCurve3d::Evaluate(double u) const
{
    const std::size_t span = FindSpan(u);
    const auto basis = BasisFunctions(m_knots, span, u, m_degree);
    CVec3<double> point;
    for (int j = 0; j <= m_degree; ++j)
        point += m_controlPoints[span - std::size_t(m_degree) + std::size_t(j)] * basis[std::size_t(j)];
    return point;
}

std::size_t CNurbsCurve3d::FindSpan(double u) const
{
    const std::size_t degree = std::size_t(m_degree);
    const std::size_t last = m_controlPoints.size() - 1;
    if (u >= m_knots[last + 1])
        return last;
    const auto above =
        std::upper_bound(m_knots.begin() + std::ptrdiff_t(degree), m_knots.begin() + std::ptrdiff_t(last + 1), u);
    return std::size_t(above - m_knots.begin()) - 1;
}

const CNurbsCurve3d::CSpan& CNurbsCurve3d::SpanAt(double u, double& t) const
{
    const double first = m_knots[std::size_t(m_degree)];
    // A parameter that is not a number counts as the first.
    const double from = u >= first ? std::min(u, m_knots[m_controlPoints.size()]) - first : 0.0;
    const std::size_t unit = std::min(std::size_t(from), m_spans.size() - 1);
    t = from - double(unit);
    return m_spans[unit];
}

CVec3<double> CNurbsCurve3d::GetPoint(double u) const
{
    if (m_spans.empty())
        return m_controlPoints.front();
    double t = 0.0;
    const CSpan& span = SpanAt(u, t);
    return span.c[0] + (span.c[1] + (span.c[2] + span.c[3] * t) * t) * t;
}

CVec3<double> CNurbsCurve3d::GetFirstDer(double u) const
{
    if (m_spans.empty())
        return CVec3<double>();
    double t = 0.0;
    const CSpan& span = SpanAt(u, t);
    return span.c[1] + (span.c[2] * 2.0 + span.c[3] * (3.0 * t)) * t;
}

} // namespace kbe
