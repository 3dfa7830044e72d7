#include <Harrock/Curve2dDiscrete.h>

#include <Talvane/CCurve2d.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbe {

namespace {

constexpr double c_turn = 2.0 * std::numbers::pi;

bool Bounds(double tolerance)
{
    return tolerance > 0.0 && std::isfinite(tolerance);
}

} // namespace

unsigned ConicSegmentCount(double radiusA, double radiusB, double sweep, double distanceTolerance,
                           double angleTolerance)
{
    const double angle = std::abs(sweep);
    const double major = std::max(radiusA, radiusB), minor = std::min(radiusA, radiusB);
    double step = angle;
    // The tangent turns by at most major / minor times the parameter step.
    if (Bounds(angleTolerance))
        step = std::min(step, angleTolerance * minor / major);
    if (Bounds(distanceTolerance) && distanceTolerance < major) {
        // A circle's chord of angle a departs from it by r · (1 − cos(a / 2)); on an ellipse
        // the chord of a parameter step h departs by at most major · h² / 8.
        step = std::min(step,
                        radiusA == radiusB ? 2.0 * std::acos(1.0 - distanceTolerance / major)
                                           : std::sqrt(8.0 * distanceTolerance / major));
    }
    const bool fullTurn = angle >= c_turn;
    // A tolerance too fine for a double leaves no step at all: as many segments as allowed.
    double count = step > 0.0 ? std::ceil(angle / step) : angle > 0.0 ? double(c_maxCurveSegments) : 1.0;
    count = std::max(count, fullTurn ? 3.0 : 1.0);
    return static_cast<unsigned>(std::min(count, static_cast<double>(c_maxCurveSegments)));
}

std::vector<double> Curve2dDiscreteParameters(const CCurve2d& curve, double distanceTolerance, double angleTolerance)
{
    const CInterval<double>& range = curve.GetRange();
    unsigned count = 1;
    if (const auto* conic = dynamic_cast<const CConic2d*>(&curve))
        count =
            ConicSegmentCount(conic->RadiusA(), conic->RadiusB(), range.Length(), distanceTolerance, angleTolerance);
    std::vector<double> parameters;
    parameters.reserve(count + 1);
    for (unsigned i = 0; i < count; ++i)
        parameters.push_back(range.At(double(i) / count));
    parameters.push_back(range.hi);
    return parameters;
}

bool Curve2dDiscrete(const CCurve2d* curve, std::vector<CVec2<double>>& points, double distanceTolerance,
                     double angleTolerance, bool withEnd, bool append)
{
    if (!curve)
        return false;
    if (!append)
        points.clear();
    const std::vector<double> parameters = Curve2dDiscreteParameters(*curve, distanceTolerance, angleTolerance);
    const std::size_t count = parameters.size() - (withEnd ? 0 : 1);
    points.reserve(points.size() + count);
    // Only an arc of a full turn closes; a line's parameter is a length, not an angle.
    const bool closed = dynamic_cast<const CConic2d*>(curve) && curve->GetRange().Length() >= c_turn;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(closed && i + 1 == parameters.size() ? curve->StartPoint() : curve->GetPoint(parameters[i]));
    return true;
}

} // namespace kbe
