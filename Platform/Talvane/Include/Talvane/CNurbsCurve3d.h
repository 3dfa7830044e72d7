#pragma once

#include <Talvane/TalvaneExport.h>

#include <Orvell/CReferenced.h>

#include <Quillon/CVec3.h>

#include <cstddef>
#include <vector>

namespace kbe {

/// A NURBS curve of unit weights that passes through given points, one per unit of its
/// parameter: point i lies at the parameter knots[degree + i] = i, and the knot array holds at
/// least count + degree + 1 entries, so the span after the last point's knot can be named too
/// (it is empty: the curve ends at the last point).
///
/// Two or more points make a cubic with continuous curvature. Its end derivatives come from
/// the end tangents: a tangent's direction, as long as the chord to the neighbouring point;
/// a zero tangent is taken from the parabola through the three end points (from the chord
/// for two points). Two points without tangents make the straight segment (degree 1), one
/// point a curve that stays there (degree 0).
///
/// Each unit of the parameter is kept as its polynomial as well, so that evaluating costs a
/// few multiplications. Reference counted; an immutable value once made, so any thread may
/// read it.
class TALVANE_API CNurbsCurve3d : public CReferenced
{
public:
    /// Throws CErrorException for no points.
    CNurbsCurve3d(const CVec3<double>* points, std::size_t count, const CVec3<double>& startTangent,
                  const CVec3<double>& endTangent);
    /// Both end tangents estimated from the points.
    CNurbsCurve3d(const CVec3<double>* points, std::size_t count);

    /// The point at the parameter, which is held within the first and the last point's knots.
    CVec3<double> GetPoint(double u) const;
    /// The derivative by the parameter there; zero for a curve of one point.
    CVec3<double> GetFirstDer(double u) const;

    int GetDegree() const { return m_degree; }
    const std::vector<double>& GetKnots() const { return m_knots; }
    const std::vector<CVec3<double>>& GetControlPoints() const { return m_controlPoints; }

protected:
    ~CNurbsCurve3d() override;

private:
    /// C(first + t) = c[0] + c[1] t + c[2] t² + c[3] t³ for t in [0, 1].
    struct CSpan
    {
        CVec3<double> c[4];
    };

    void Interpolate(const CVec3<double>* points, std::size_t count, const CVec3<double>& startTangent,
                     const CVec3<double>& endTangent);
    /// The polynomial of every unit of the parameter, from the control points.
    void BuildSpans();
    /// The point by the basis functions, u within the curve's parameters.
    CVec3<double> Evaluate(double u) const;
    /// The knot span that holds u, already held within the curve's parameters.
    std::size_t FindSpan(double u) const;
    /// The unit of the parameter that holds u, and u's place in it.
    const CSpan& SpanAt(double u, double& t) const;

    int m_degree = 0;
    std::vector<double> m_knots;
    std::vector<CVec3<double>> m_controlPoints;
    std::vector<CSpan> m_spans;
};

} // namespace kbe
