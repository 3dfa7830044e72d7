#include <Brannick/GHitTestHelper.h>

#include <Orvell/CErrorException.h>

#include <Quillon/MathTolerance.h>

#include <algorithm>
#include <cmath>

namespace kbe {

namespace {

constexpr float c_floatEpsilon = MathTolerance<float>;
constexpr double c_doubleEpsilon = MathTolerance<double>;

// Below this the ray runs in the triangle's plane.
constexpr double c_minTriangleDeterminant = 1e-12;
// Segments whose unit directions have a dot product within this of ±1 count as parallel.
constexpr double c_parallelTolerance = 0.001;
// How far one parallel segment may reach past the other's end and still count as beside it.
constexpr double c_parallelEndSlack = 1e-5;
// A squared gap between overlapping parallel segments up to this counts as touching.
constexpr double c_parallelTouchSquared = 0.001;

float Cross2D(const CVec2<float>& a, const CVec2<float>& b)
{
    return a.x * b.y - a.y * b.x;
}

CVec3<float> Absolute(const CVec3<float>& v)
{
    return {std::abs(v.x), std::abs(v.y), std::abs(v.z)};
}

// Unit direction and length of a segment; one shorter than double epsilon has neither.
double UnitAndLength(const CVec3<double>& from, const CVec3<double>& to, CVec3<double>& unit)
{
    unit = to - from;
    const double length = unit.Normalize(c_doubleEpsilon);
    return length < c_doubleEpsilon ? 0.0 : length;
}

} // namespace

bool SegmentOverlapsBox(const CBox3<float>& box, const CVec3<float>& p0, const CVec3<float>& p1, float epsilon) noexcept
{
    if (!box.IsValid())
        return false;
    const CVec3<float> centre = box.GetCenter();
    const CVec3<float> extent = box.GetHalfSize() + CVec3<float>(epsilon, epsilon, epsilon);
    const CVec3<float> middle = (p0 + p1) * 0.5f;
    const CVec3<float> half = p1 - middle;
    const CVec3<float> d = middle - centre;
    const CVec3<float> a = Absolute(half);
    for (int i = 0; i < 3; ++i)
        if (std::abs(d[i]) > extent[i] + a[i])
            return false;
    if (std::abs(d.y * half.z - d.z * half.y) > extent.y * a.z + extent.z * a.y)
        return false;
    if (std::abs(d.z * half.x - d.x * half.z) > extent.x * a.z + extent.z * a.x)
        return false;
    if (std::abs(d.x * half.y - d.y * half.x) > extent.x * a.y + extent.y * a.x)
        return false;
    return true;
}

bool CHitTestHelper::IntersectRayWithBox(const CRay3f& ray, float tolerance, float tolerancePerDistance,
                                         const CBox3<float>& box) noexcept
{
    if (!box.IsValid())
        return true;
    if (SegmentOverlapsBox(box, ray.start, ray.end, c_floatEpsilon))
        return true;
    const CVec3<float> unit = (ray.end - ray.start).Normalized();
    const float along = (box.GetCenter() - ray.start).Dot(unit);
    if (!(along > 0.0f))
        return false;
    CBox3<float> grown = box;
    grown.Expand(along * tolerancePerDistance + tolerance);
    return SegmentOverlapsBox(grown, ray.start, ray.end, c_floatEpsilon);
}

bool CHitTestHelper::IntersectRayTriangle(const CVec3<float>& origin, const CVec3<float>& direction,
                                          const CVec3<float> triangle[3], float& t, EnFaceMode faceMode) noexcept
{
    if (faceMode == FM_FRONT || faceMode == FM_BACK) {
        const CMathPlane<float> plane(triangle[0], triangle[1], triangle[2]);
        if (faceMode == FM_FRONT && !IsFrontFacing(plane, direction))
            return false;
        if (faceMode == FM_BACK && !(plane.normal.Dot(direction) > 0.0f))
            return false;
    }

    // Möller–Trumbore: solve origin + t·direction = T0 + u·e1 + v·e2.
    const CVec3<float> e1 = triangle[1] - triangle[0];
    const CVec3<float> e2 = triangle[2] - triangle[0];
    const CVec3<float> p = direction.Cross(e2);
    const float determinant = e1.Dot(p);
    if (std::abs(double(determinant)) < c_minTriangleDeterminant)
        return false;
    const CVec3<float> s = origin - triangle[0];
    const float u = s.Dot(p) / determinant;
    if (!(u >= 0.0f && u <= 1.0f))
        return false;
    const CVec3<float> q = s.Cross(e1);
    const float v = direction.Dot(q) / determinant;
    if (!(v >= 0.0f && v <= 1.0f && u + v <= 1.0f))
        return false;
    const float hit = e2.Dot(q) / determinant;
    if (!(hit >= 0.0f))
        return false;
    t = hit;
    return true;
}

bool CHitTestHelper::IntersectRayTriangle(const CVec3<float>& origin, const CVec3<float>& direction,
                                          const float triangle[9], float& t, EnFaceMode faceMode) noexcept
{
    const CVec3<float> corners[3] = {{triangle[0], triangle[1], triangle[2]},
                                     {triangle[3], triangle[4], triangle[5]},
                                     {triangle[6], triangle[7], triangle[8]}};
    return IntersectRayTriangle(origin, direction, corners, t, faceMode);
}

bool CHitTestHelper::IsFrontFacing(const CMathPlane<float>& plane, const CVec3<float>& direction) noexcept
{
    return plane.normal.Dot(direction) <= 0.0f;
}

bool CHitTestHelper::IsTriangleVisible(const CVec3<float> triangle[3], const CFrustum* frustum, const CRay3f& ray,
                                       EnFaceMode faceMode)
{
    if (!frustum)
        KBE_THROW(L"IsTriangleVisible needs a frustum.");
    if (frustum->ContainsLineSegment(triangle[0], triangle[1]) != CP_OUTSIDE ||
        frustum->ContainsLineSegment(triangle[0], triangle[2]) != CP_OUTSIDE ||
        frustum->ContainsLineSegment(triangle[1], triangle[2]) != CP_OUTSIDE)
        return true;
    // A triangle larger than the frustum's cross-section has every edge outside; the pick ray
    // still finds it.
    CVec3<float> unit = ray.end - ray.start;
    const float length = unit.Normalize();
    float t = 0.0f;
    return IntersectRayTriangle(ray.start, unit, triangle, t, faceMode) && t <= length;
}

float CHitTestHelper::GetNearestDistBetween2Lines(const CVec3<float>& p0f, const CVec3<float>& p1f,
                                                  const CVec3<float>& q0f, const CVec3<float>& q1f, float& s,
                                                  float& t) noexcept
{
    const CVec3<double> p0(p0f), p1(p1f), q0(q0f), q1(q1f);
    CVec3<double> u1, u2;
    const double length1 = UnitAndLength(p0, p1, u1);
    const double length2 = UnitAndLength(q0, q1, u2);
    const double c = u1.Dot(u2);
    const auto onFirst = [&](double value) { return std::clamp(value, 0.0, length1); };

    double along1 = 0.0;
    double along2 = 0.0;
    double distance = 0.0;
    if (std::abs(std::abs(c) - 1.0) > c_parallelTolerance) {
        // The nearest points of the two lines, then clamped to the segments: first along the
        // first segment, then along the second with the first following.
        const CVec3<double> w = p0 - q0;
        const double a = w.Dot(u1);
        const double b = w.Dot(u2);
        const double denominator = 1.0 - c * c;
        along1 = (b * c - a) / denominator;
        along2 = (b - a * c) / denominator;
        if (along1 < 0.0) {
            along1 = 0.0;
            along2 = (p0 - q0).Dot(u2);
        } else if (along1 > length1) {
            along1 = length1;
            along2 = (p0 + u1 * length1 - q0).Dot(u2);
        }
        if (along2 < 0.0) {
            along2 = 0.0;
            along1 = onFirst((q0 - p0).Dot(u1));
        } else if (along2 > length2) {
            along2 = length2;
            along1 = onFirst((q0 + u2 * length2 - p0).Dot(u1));
        }
        distance = ((p0 + u1 * along1) - (q0 + u2 * along2)).Length();
    } else {
        // Parallel: along u1 the second segment runs q1 → q0 when opposite, q0 → q1 when alike.
        const bool opposite = c < 0.0;
        const CVec3<double>& secondLow = opposite ? q1 : q0;
        const CVec3<double>& secondHigh = opposite ? q0 : q1;
        if ((p0 - secondHigh).Dot(u1) >= -c_parallelEndSlack) {
            along1 = 0.0;
            along2 = opposite ? 0.0 : length2;
            distance = (p0 - secondHigh).Length();
        } else if ((secondLow - p1).Dot(u1) >= -c_parallelEndSlack) {
            along1 = length1;
            along2 = opposite ? length2 : 0.0;
            distance = (secondLow - p1).Length();
        } else {
            // Side by side: measured across from q0. When q0 lies beyond either end of the
            // first segment, the nearest pair is taken at that end instead, on both segments.
            const double k = (q0 - p0).Dot(u1);
            const double gapSquared = (q0 - p0).SquaredLength() - k * k;
            if (k >= 0.0 && k <= length1) {
                along1 = k;
                along2 = 0.0;
            } else {
                along1 = onFirst(k);
                along2 = std::clamp((p0 + u1 * along1 - q0).Dot(u2), 0.0, length2);
            }
            distance = std::abs(gapSquared) <= c_parallelTouchSquared ? 0.0 : std::sqrt(gapSquared);
        }
    }
    s = float(along1);
    t = float(along2);
    return float(distance);
}

bool CHitTestHelper::PointInCircle2D(const CVec2<float>& point, const CVec2<float>& centre, float radius) noexcept
{
    return radius > (centre - point).Length();
}

bool CHitTestHelper::PointInRingSector2D(const CVec2<float>& point, const CVec2<float>& centre, float innerRadius,
                                         float outerRadius, const CVec2<float>& a, const CVec2<float>& b) noexcept
{
    const float r = (centre - point).Length();
    if (r > outerRadius || r < innerRadius)
        return false;
    // The direction of the point lies on the arc from a counter-clockwise to b exactly when it
    // is on the far side of the chord a–b.
    const CVec2<float> n = (point - centre).Normalized();
    return Cross2D(a - n, b - n) <= 0.0f;
}

bool CHitTestHelper::PointInTriangle2D(const CVec2<float>& point, const CVec2<float> triangle[3]) noexcept
{
    const CVec2<float> w0 = triangle[1] - triangle[0];
    const CVec2<float> w1 = triangle[2] - triangle[0];
    const CVec2<float> w2 = point - triangle[0];
    const float d00 = w0.Dot(w0);
    const float d01 = w0.Dot(w1);
    const float d11 = w1.Dot(w1);
    const float d02 = w0.Dot(w2);
    const float d12 = w1.Dot(w2);
    const float denominator = d00 * d11 - d01 * d01;
    if (denominator == 0.0f)
        return false;
    const float inverse = 1.0f / denominator;
    // Barycentric weights of the second and of the third corner.
    const float u = (d00 * d12 - d02 * d01) * inverse;
    const float v = (d02 * d11 - d12 * d01) * inverse;
    return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f && u + v <= 1.0f;
}

} // namespace kbe
