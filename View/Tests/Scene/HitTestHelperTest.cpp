// The hit-test helper's ray, box, triangle and segment answers: edge cases as tables, and the
// general case against independent double-precision answers on small random inputs (cases
// within a rounding margin of the boundary are left out, where float and double may differ).

#include <Brannick/GHitTestHelper.h>

#include <Orvell/CErrorException.h>

#include "Support/RandomGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kbe {
namespace {

using V3 = CVec3<double>;

// Clips the segment a–b to the box by slabs: the parameter interval inside it, if any.
std::optional<std::pair<double, double>> ClipToBox(const V3& a, const V3& b, const V3& minimum, const V3& maximum)
{
    double enter = 0.0, leave = 1.0;
    for (int i = 0; i < 3; ++i) {
        const double d = b[i] - a[i];
        // With no extent along this axis the division below would be by zero. The position alone
        // decides: outside the slab nothing can meet the box, while inside it, faces included, the
        // axis sets no limit.
        if (d == 0.0) {
            if (a[i] < minimum[i] || a[i] > maximum[i])
                return std::nullopt;
            continue;
        }
        // For a = -1, b = 3 and a slab from 0 to 1, d is 4, so the segment enters at 0.25 and
        // leaves at 0.5. A segment running the other way gets the two in reverse, hence the swap.
        double t0 = (minimum[i] - a[i]) / d, t1 = (maximum[i] - a[i]) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        // The test is strict, so a segment that only touches an edge or corner, with enter equal
        // to leave, still counts as meeting the box.
        if (enter > leave)
            return std::nullopt;
    }
    return std::make_pair(enter, leave);
}

// Whether the segment meets the box grown by `grow`, or nullopt when growing or shrinking the
// box by `margin` changes the answer.
std::optional<bool> ReferenceOverlap(const CBox3<float>& box, const CVec3<float>& p0, const CVec3<float>& p1,
                                     double grow, double margin)
{
    const V3 a(p0), b(p1);
    const V3 g(grow, grow, grow), m(margin, margin, margin);
    // Two boxes bracket the boundary: for a grow of 0.25 and a margin of 1e-4 the faces move out
    // by 0.2501 and 0.2499. When the two answers agree, either can be returned. Faces move along
    // the axes, so the grown box keeps its square corners.
    const bool wide = ClipToBox(a, b, V3(box.Min) - g - m, V3(box.Max) + g + m).has_value();
    const bool narrow = ClipToBox(a, b, V3(box.Min) - g + m, V3(box.Max) + g - m).has_value();
    if (wide != narrow)
        return std::nullopt;
    return wide;
}

TEST(SegmentOverlapsBox, AgreesWithSlabClipping)
{
    test::CRandomGeometry random(7);
    int hits = 0, checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const CBox3<float> box = random.Box(-2, 1, 0.5f, 2);
        // Around the box; some segments are very short, some are points.
        const CVec3<float> p0 = box.GetCenter() + random.Point(-1.5f, 1.5f);
        const CVec3<float> p1 = i % 10 == 0 ? p0 : p0 + random.Point(-2.5f, 2.5f) * (i % 3 == 0 ? 0.1f : 1.0f);
        const float epsilon = i % 2 == 0 ? 0.0f : 0.25f;
        const std::optional<bool> expected = ReferenceOverlap(box, p0, p1, epsilon, 1e-4);
        if (!expected)
            continue;
        ++checked;
        hits += *expected;
        ASSERT_EQ(SegmentOverlapsBox(box, p0, p1, epsilon), *expected) << "case " << i;
    }
    // These bounds keep the test from passing on nothing: fewer than 1000 cases may be skipped,
    // and hits and misses must each number more than 3000.
    EXPECT_GT(checked, 19000);
    EXPECT_GT(hits, 3000);
    EXPECT_LT(hits, checked - 3000);
}

TEST(SegmentOverlapsBox, TouchingCountsAndEmptyBoxesMeetNothing)
{
    const CBox3<float> box({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(SegmentOverlapsBox(box, {1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 0)) << "ends on a face";
    EXPECT_TRUE(SegmentOverlapsBox(box, {-1, 1, 0.5f}, {2, 1, 0.5f}, 0)) << "runs along a face";
    EXPECT_FALSE(SegmentOverlapsBox(box, {1.5f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 0));
    EXPECT_TRUE(SegmentOverlapsBox(box, {1.5f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 0.5f)) << "within epsilon";
    // A default box is empty. Growing it by epsilon mustn't turn it into a real box around the
    // origin, which this segment would cross.
    EXPECT_FALSE(SegmentOverlapsBox(CBox3<float>(), {-1e30f, 0, 0}, {1e30f, 0, 0}, 1));
}

TEST(IntersectRayWithBox, AgreesWithTheGrownBoxRule)
{
    // The box is hit when the segment meets it, or, for a box centre ahead of the start at
    // distance k along the ray, when it meets the box grown by tolerance + k × per distance.
    test::CRandomGeometry random(11);
    int hits = 0, checked = 0, widened = 0;
    for (int i = 0; i < 20000; ++i) {
        const CBox3<float> box = random.Box(-10, 10, 0.1f, 3);
        // Aimed near the box, ending before, in or beyond it.
        const CVec3<float> start = random.Point(-12, 12);
        const CVec3<float> aim = box.GetCenter() + random.Point(-3, 3);
        const CRay3f ray(start, start + (aim - start) * random.Uniform(0.3f, 1.5f));
        const float tolerance = i % 4 == 0 ? 0.0f : random.Uniform(0.0f, 0.5f);
        const float perDistance = i % 3 == 0 ? 0.0f : random.Uniform(0.0f, 0.1f);

        std::optional<bool> expected = ReferenceOverlap(box, ray.start, ray.end, 0.0, 1e-4);
        if (expected && !*expected) {
            const V3 start(ray.start), unit = (V3(ray.end) - start).Normalized();
            // The centre's offset projected on the unit direction gives its signed distance along
            // the ray, negative behind the start.
            const double k = (V3(box.GetCenter()) - start).Dot(unit);
            // Near zero, float and double may disagree on the sign, and the sign decides whether
            // the tolerances apply at all.
            if (std::abs(k) < 1e-4)
                continue;
            if (k > 0)
                expected = ReferenceOverlap(box, ray.start, ray.end, k * perDistance + tolerance, 1e-4);
            // Reached only when the segment missed the plain box, so a hit here is due to the
            // growth. With k not positive, expected is still false and adds nothing.
            widened += expected && *expected;
        }
        if (!expected)
            continue;
        ++checked;
        hits += *expected;
        ASSERT_EQ(CHitTestHelper::IntersectRayWithBox(ray, tolerance, perDistance, box), *expected) << "case " << i;
    }
    EXPECT_GT(checked, 19000);
    EXPECT_GT(widened, 1000) << "hits owed to the tolerances";
    EXPECT_GT(hits - widened, 1000) << "hits of the segment itself";
    EXPECT_LT(hits, checked - 2000);
}

TEST(IntersectRayWithBox, Cases)
{
    const CBox3<float> box({10, -1, -1}, {12, 1, 1});
    const CRay3f towardShort({0, 0, 0}, {5, 0, 0}); // points at the box, ends 5 before it
    struct Case
    {
        const char* name;
        CRay3f ray;
        float tolerance, perDistance;
        CBox3<float> box;
        bool hit;
    };
    // The near face is at x = 10. A tolerance of 5.1 brings it to 4.9, before the segment's end at
    // 5, while 11 × 0.4 = 4.4 brings it only to 5.6. From x = 20 the centre is 9 behind the start,
    // so even large tolerances don't count. An empty box is a hit here, unlike in
    // SegmentOverlapsBox.
    const Case cases[] = {
        {"segment through the box", {{0, 0, 0}, {20, 0, 0}}, 0, 0, box, true},
        {"segment ending short, no tolerance", towardShort, 0, 0, box, false},
        {"tolerance reaching the segment end", towardShort, 5.1f, 0, box, true},
        // Centre 11 ahead: grown by 11 × 0.5 = 5.5 the box reaches back to x = 4.5.
        {"growth with distance", towardShort, 0, 0.5f, box, true},
        {"growth with distance too small", towardShort, 0, 0.4f, box, false},
        {"box behind the start", {{20, 0, 0}, {30, 0, 0}}, 100, 10, box, false},
        {"empty box", towardShort, 0, 0, CBox3<float>(), true},
        {"beside the segment, within tolerance", {{0, 2, 0}, {20, 2, 0}}, 1.1f, 0, box, true},
        {"beside the segment, beyond tolerance", {{0, 2, 0}, {20, 2, 0}}, 0.9f, 0, box, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CHitTestHelper::IntersectRayWithBox(c.ray, c.tolerance, c.perDistance, c.box), c.hit);
    }
}

// The ray parameter and whether the hit is clear of every edge and of the start by `margin`,
// in double; nullopt for a ray too close to the triangle's plane.
struct TriangleReference
{
    bool hit;
    // In units of the direction vector, not a length; it's also filled in when hit is false, and
    // may then be negative.
    double t;
};

std::optional<TriangleReference> ReferenceTriangleHit(const V3& o, const V3& d, const V3 (&tri)[3], double margin)
{
    const V3 normal = (tri[1] - tri[0]).Cross(tri[2] - tri[0]);
    const double facing = normal.Dot(d);
    // Compares the sine of the angle between ray and plane with 1e-3, whatever the sizes of the
    // triangle and the direction.
    if (std::abs(facing) < 1e-3 * normal.Length() * d.Length())
        return std::nullopt;
    // For a triangle in z = 0 with normal (0, 0, 4), an origin at z = 3 and direction (0, 0, -1),
    // this is -12 / -4 = 3.
    const double t = normal.Dot(tri[0] - o) / facing;
    const V3 p = o + d * t;
    // Signed edge distances of the hit point, positive inside, scaled to lengths.
    double inside = 1e300;
    for (int k = 0; k < 3; ++k) {
        const V3 edge = tri[(k + 1) % 3] - tri[k];
        // The normal comes from the same vertex order as the edges, so inside is positive for
        // either winding. Dividing by both lengths leaves the distance to the edge's line, and the
        // smallest of the three decides.
        inside = std::min(inside, edge.Cross(p - tri[k]).Dot(normal) / (edge.Length() * normal.Length()));
    }
    const double along = t * d.Length();
    if (std::abs(inside) < margin || std::abs(along) < margin)
        return std::nullopt;
    return TriangleReference{inside > 0 && t >= 0, t};
}

TEST(IntersectRayTriangle, AgreesWithPlaneIntersectionAndEdgeSides)
{
    test::CRandomGeometry random(3);
    int hits = 0, checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const CVec3<float> triangle[3] = {random.Point(-2, 2), random.Point(-2, 2), random.Point(-2, 2)};
        const CVec3<float> origin = random.Point(-5, 5);
        // Aim near the triangle so that about half the rays hit it.
        const CVec3<float> target = (triangle[0] + triangle[1] + triangle[2]) / 3.0f + random.Point(-1.5f, 1.5f);
        // The random scale keeps the direction from being a unit vector in general, so a helper
        // that returned a length for t would fail.
        const CVec3<float> direction = (target - origin) * random.Uniform(0.2f, 3.0f);
        const V3 tri[3] = {V3(triangle[0]), V3(triangle[1]), V3(triangle[2])};
        const std::optional<TriangleReference> expected = ReferenceTriangleHit(V3(origin), V3(direction), tri, 1e-3);
        if (!expected)
            continue;
        const bool frontFacing = (tri[1] - tri[0]).Cross(tri[2] - tri[0]).Dot(V3(direction)) <= 0;
        ++checked;
        hits += expected->hit;
        for (EnFaceMode mode : {FM_FRONT, FM_BACK, FM_FRONT_AND_BACK}) {
            SCOPED_TRACE(mode);
            // A single-sided mode keeps one side: the two comparisons are equal for FM_FRONT with
            // a front face and for FM_BACK with a back face.
            const bool faceKept = mode == FM_FRONT_AND_BACK || (mode == FM_FRONT) == frontFacing;
            float t = -1.0f;
            ASSERT_EQ(CHitTestHelper::IntersectRayTriangle(origin, direction, triangle, t, mode),
                      expected->hit && faceKept)
                << "case " << i;
            if (expected->hit && faceKept) {
                EXPECT_NEAR(t, expected->t, 1e-3 * std::max(1.0, expected->t)) << "case " << i;
            }
        }
    }
    EXPECT_GT(checked, 15000);
    EXPECT_GT(hits, 3000);
    EXPECT_LT(hits, checked - 3000);
}

TEST(IntersectRayTriangle, Cases)
{
    // Counter-clockwise seen from +z, so its front faces a ray coming down from above.
    const CVec3<float> tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    const CVec3<float> down(0, 0, -1);
    const CVec3<float> up(0, 0, 1);
    struct Case
    {
        const char* name;
        CVec3<float> origin, direction;
        EnFaceMode mode;
        bool hit;
        float t;
    };
    // Doubling the direction halves t, from 3 to 1.5. Points on the border are hits: (1, 1) has u
    // = v = 0.5, so u + v = 1, while (1.01, 1) gives 1.005 and misses. A ray lying in the plane
    // misses even though it crosses the triangle.
    const Case cases[] = {
        {"front face from above", {0.5f, 0.5f, 3}, down, FM_FRONT, true, 3},
        {"t in units of the direction", {0.5f, 0.5f, 3}, down * 2.0f, FM_FRONT, true, 1.5f},
        {"on an edge (u = 0)", {0, 0.5f, 3}, down, FM_FRONT, true, 3},
        {"on the hypotenuse (u + v = 1)", {1, 1, 3}, down, FM_FRONT, true, 3},
        {"on a corner", {2, 0, 3}, down, FM_FRONT, true, 3},
        {"just outside the hypotenuse", {1.01f, 1, 3}, down, FM_FRONT_AND_BACK, false, 0},
        {"back face, front only", {0.5f, 0.5f, -3}, up, FM_FRONT, false, 0},
        {"back face, back only", {0.5f, 0.5f, -3}, up, FM_BACK, true, 3},
        {"back face, both", {0.5f, 0.5f, -3}, up, FM_FRONT_AND_BACK, true, 3},
        {"front face, back only", {0.5f, 0.5f, 3}, down, FM_BACK, false, 0},
        {"triangle behind the origin", {0.5f, 0.5f, 3}, up, FM_FRONT_AND_BACK, false, 0},
        {"ray in the triangle's plane", {-1, 0.5f, 0}, {1, 0, 0}, FM_FRONT_AND_BACK, false, 0},
        {"origin on the triangle", {0.5f, 0.5f, 0}, down, FM_FRONT_AND_BACK, true, 0},
    };
    const float packed[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float t = -1.0f, tPacked = -1.0f;
        EXPECT_EQ(CHitTestHelper::IntersectRayTriangle(c.origin, c.direction, tri, t, c.mode), c.hit);
        EXPECT_EQ(CHitTestHelper::IntersectRayTriangle(c.origin, c.direction, packed, tPacked, c.mode), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_EQ(tPacked, t);
        }
    }
}

TEST(IsFrontFacing, NormalAgainstTheDirection)
{
    const CMathPlane<float> plane(CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
    // The dot products with the normal +z are -1, 0 and 0.1 for the three directions; only the
    // positive one is turned away.
    EXPECT_TRUE(CHitTestHelper::IsFrontFacing(plane, {0, 0, -1}));
    EXPECT_TRUE(CHitTestHelper::IsFrontFacing(plane, {1, 0, 0})) << "edge-on counts as facing";
    EXPECT_FALSE(CHitTestHelper::IsFrontFacing(plane, {0, 0.5f, 0.1f}));
}

TEST(IsTriangleVisible, EdgesInTheFrustumOrThePickRay)
{
    // A pick frustum around the z axis, x and y in [−1, 1], from z = 5 down to z = −5, its ray
    // from the top face's centre to the bottom face's.
    CFrustum pick;
    pick.SetByBox(CBox3<float>({-1, -1, -5}, {1, 1, 5}), CVec3<float>(0, 0, -1));
    const CRay3f ray = pick.Ray();
    ASSERT_EQ(ray.start, CVec3<float>(0, 0, 5));

    struct Case
    {
        const char* name;
        CVec3<float> tri[3];
        EnFaceMode mode;
        bool visible;
    };
    // A triangle counts by an edge that meets the frustum or by the ray passing through its
    // inside. The covering triangle's edges stay clear of the frustum: the slanted ones are at x =
    // ±4.5 where y = 1. There the ray decides, and with it the face mode; swapping the last two
    // vertices turns the face away. The ray ends at z = -5, before the last triangle.
    const Case cases[] = {
        {"small, inside", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, FM_FRONT, true},
        {"crossing a side", {{0.5f, 0, 0}, {3, 0, 0}, {3, 0.5f, 0}}, FM_FRONT, true},
        {"outside", {{2, 2, 0}, {3, 2, 0}, {2, 3, 0}}, FM_FRONT_AND_BACK, false},
        {"covering the frustum, facing the ray", {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}}, FM_FRONT, true},
        {"covering the frustum, turned away", {{-10, -10, 0}, {0, 10, 0}, {10, -10, 0}}, FM_FRONT, false},
        {"covering the frustum, turned away, both faces",
         {{-10, -10, 0}, {0, 10, 0}, {10, -10, 0}},
         FM_FRONT_AND_BACK,
         true},
        {"covering, beyond the ray's end", {{-10, -10, -6}, {10, -10, -6}, {0, 10, -6}}, FM_FRONT_AND_BACK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CHitTestHelper::IsTriangleVisible(c.tri, &pick, ray, c.mode), c.visible);
    }
    EXPECT_THROW(CHitTestHelper::IsTriangleVisible(cases[0].tri, nullptr, ray, FM_FRONT), CErrorException);
}

// The distance of the segments and the parameters of the nearest pair, brute force in double:
// the interior critical point when both of its parameters lie within the segments, else the
// best of the four end-to-segment projections.
double ReferenceSegmentDistance(const V3& p0, const V3& p1, const V3& q0, const V3& q1)
{
    // Projects p on the line through a and b and clamps to the ends. It divides by the squared
    // length, so a and b mustn't coincide.
    const auto pointToSegment = [](const V3& p, const V3& a, const V3& b) {
        const V3 ab = b - a;
        const double t = std::clamp((p - a).Dot(ab) / ab.SquaredLength(), 0.0, 1.0);
        return (a + ab * t - p).Length();
    };
    double best = std::min({pointToSegment(p0, q0, q1), pointToSegment(p1, q0, q1), pointToSegment(q0, p0, p1),
                            pointToSegment(q1, p0, p1)});
    const V3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = d1.Dot(d1), e = d2.Dot(d2), b = d1.Dot(d2), c = d1.Dot(r), f = d2.Dot(r);
    const double denominator = a * e - b * b;
    // The denominator is a × e × sin² of the angle between the segments. Near zero they're
    // parallel, the critical point isn't defined, and the end projections already give the
    // distance.
    if (denominator > 1e-12 * a * e) {
        // For the first row of the table below, a = e = 16, b = 0, c = -4 and f = 8, so s = 64 /
        // 256 = 0.25 and t = 128 / 256 = 0.5, the crossing at the origin. These are fractions,
        // whereas the helper returns lengths, 1 and 2 there.
        const double s = (b * f - c * e) / denominator, t = (a * f - b * c) / denominator;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1)
            best = std::min(best, (p0 + d1 * s - (q0 + d2 * t)).Length());
    }
    return best;
}

TEST(NearestDistanceOfSegments, AgreesWithBruteForce)
{
    test::CRandomGeometry random(5);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const CVec3<float> p0 = random.Point(-3, 3), p1 = random.Point(-3, 3);
        const CVec3<float> q0 = random.Point(-3, 3), q1 = random.Point(-3, 3);
        const V3 u1 = (V3(p1) - V3(p0)).Normalized(), u2 = (V3(q1) - V3(q0)).Normalized();
        // A cosine above 0.99 in size means less than about 8 degrees between the lines. There the
        // distance hardly changes along the segments, so the nearest pair is poorly determined.
        if (std::abs(std::abs(u1.Dot(u2)) - 1.0) < 0.01)
            continue; // near-parallel pairs are the table's business
        ++checked;
        float s = -1, t = -1;
        const float distance = CHitTestHelper::GetNearestDistBetween2Lines(p0, p1, q0, q1, s, t);
        const double expected = ReferenceSegmentDistance(V3(p0), V3(p1), V3(q0), V3(q1));
        ASSERT_NEAR(distance, expected, 1e-4) << "case " << i;
        // s and t name the nearest pair, within the segments.
        const double l1 = (V3(p1) - V3(p0)).Length(), l2 = (V3(q1) - V3(q0)).Length();
        ASSERT_GE(s, 0.0f);
        ASSERT_LE(s, l1 + 1e-5);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, l2 + 1e-5);
        // Walking those lengths along the unit directions rebuilds the two points; a right
        // distance with a wrong pair fails here.
        const double between = (V3(p0) + u1 * double(s) - (V3(q0) + u2 * double(t))).Length();
        ASSERT_NEAR(between, expected, 1e-4) << "case " << i;
    }
    EXPECT_GT(checked, 19000);
}

TEST(NearestDistanceOfSegments, Cases)
{
    struct Case
    {
        const char* name;
        CVec3<float> p0, p1, q0, q1;
        float distance, s, t;
    };
    // Overlapping parallel segments have many nearest pairs. The rows expect the one met first
    // when walking from q0, with the smallest t: in the row overlapping past the end, the second
    // segment runs from x = 5 to 2 and first comes opposite the other at x = 4, so s = 4 and t =
    // 1.
    const Case cases[] = {
        {"perpendicular, crossing", {-1, 0, 0}, {3, 0, 0}, {0, -2, 0}, {0, 2, 0}, 0, 1, 2},
        {"perpendicular, apart in z", {-1, 0, 0}, {3, 0, 0}, {2, -2, 1}, {2, 2, 1}, 1, 3, 2},
        {"skew, nearest at ends", {0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {3, 5, 0}, std::sqrt(5.0f), 1, 0},
        {"a point and a segment", {1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 1, 0, 1},
        {"collinear, disjoint, alike", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 2, 1, 0},
        {"collinear, disjoint, opposite", {0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {3, 0, 0}, 2, 1, 2},
        {"collinear, second before the first", {3, 0, 0}, {5, 0, 0}, {0, 0, 0}, {1, 0, 0}, 2, 0, 1},
        {"parallel, side by side", {0, 0, 0}, {4, 0, 0}, {1, 2, 0}, {3, 2, 0}, 2, 1, 0},
        {"parallel, opposite, side by side", {0, 0, 0}, {4, 0, 0}, {3, 2, 0}, {1, 2, 0}, 2, 3, 0},
        {"parallel, overlapping from before the start", {0, 0, 0}, {4, 0, 0}, {-1, 2, 0}, {2, 2, 0}, 2, 0, 1},
        {"parallel, opposite, overlapping past the end", {0, 0, 0}, {4, 0, 0}, {5, 2, 0}, {2, 2, 0}, 2, 4, 1},
        {"collinear, overlapping", {0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {6, 0, 0}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float s = -1, t = -1;
        EXPECT_NEAR(CHitTestHelper::GetNearestDistBetween2Lines(c.p0, c.p1, c.q0, c.q1, s, t), c.distance, 1e-5f);
        EXPECT_NEAR(s, c.s, 1e-5f);
        EXPECT_NEAR(t, c.t, 1e-5f);
    }
}

TEST(PointIn2DShapes, CircleRingSectorAndTriangle)
{
    const CVec2<float> centre(1, 1);
    EXPECT_TRUE(CHitTestHelper::PointInCircle2D({1.5f, 1}, centre, 1));
    EXPECT_FALSE(CHitTestHelper::PointInCircle2D({2, 1}, centre, 1)) << "on the circle is outside";
    EXPECT_FALSE(CHitTestHelper::PointInCircle2D({2.5f, 1}, centre, 1));

    // Ring between radii 1 and 2, sector counter-clockwise from +x to +y.
    const CVec2<float> a(1, 0), b(0, 1);
    struct Case
    {
        const char* name;
        CVec2<float> point;
        bool inside;
    };
    // The points are absolute, so subtract the centre (1, 1): (2, 2) is 1.41 away and in the ring,
    // (1.5, 1.5) only 0.71 and (3, 3) as much as 2.83. The points on the radii also lie on the
    // sector's limiting directions, so both kinds of border count as inside. The last two rows
    // fail by direction alone.
    const Case ring[] = {
        {"in the sector", {2.0f, 2.0f}, true},      {"on the inner radius", {2, 1}, true},
        {"on the outer radius", {1, 3}, true},      {"inside the inner radius", {1.5f, 1.5f}, false},
        {"beyond the outer radius", {3, 3}, false}, {"other side of the sector", {-0.2f, 1.5f}, false},
        {"below the sector", {2.5f, 0.5f}, false},
    };
    for (const Case& c : ring) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CHitTestHelper::PointInRingSector2D(c.point, centre, 1, 2, a, b), c.inside);
    }
    // Counter-clockwise from +y round to +x covers three quarters.
    EXPECT_TRUE(CHitTestHelper::PointInRingSector2D({-0.2f, 1.5f}, centre, 1, 2, b, a));
    // Exchanging the directions selects the rest of the ring, and this point lies in the quarter
    // that's left out.
    EXPECT_FALSE(CHitTestHelper::PointInRingSector2D({2, 2}, centre, 1, 2, b, a));

    const CVec2<float> tri[3] = {{0, 0}, {4, 0}, {0, 4}};
    const Case triangle[] = {
        {"inside", {1, 1}, true},      {"on an edge", {2, 0}, true}, {"on the hypotenuse", {2, 2}, true},
        {"on a corner", {0, 4}, true}, {"outside", {3, 3}, false},   {"left of it", {-0.1f, 1}, false},
    };
    for (const Case& c : triangle) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CHitTestHelper::PointInTriangle2D(c.point, tri), c.inside);
    }
    const CVec2<float> degenerate[3] = {{0, 0}, {1, 1}, {2, 2}};
    // The three points lie on one line and enclose no area, so the answer is false even for a
    // point that is itself a vertex.
    EXPECT_FALSE(CHitTestHelper::PointInTriangle2D({1, 1}, degenerate));
}

} // namespace
} // namespace kbe
