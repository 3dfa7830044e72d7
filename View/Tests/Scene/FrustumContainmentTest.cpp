// Containment answers of the frustum for points, spheres, segments and boxes, on a cube
// frustum set up plane by plane, plus the plane accessors, validity and the plane-segment
// intersection the segment test rests on.

#include <Brannick/GFrustum.h>

#include <Farrow/Tolerance.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <limits>

namespace kbe {
namespace {

// The cube [−1, 1]³ with inward normals, in the order −x, +x, −y, +y, −z, +z faces.
CFrustum MakeCube()
{
    // Four sides make six planes, as the constructor adds two to the side count. The index axis *
    // 2 + side then runs from 0 to 5 and fills each of them once; for example axis 1, side 1 gives
    // plane 3, the +y face.
    CFrustum cube(4);
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // Just one component of each vector is written below, so the helper needs the default
            // constructor to leave the other two at zero.
            CVec3<double> point, normal;
            point[axis] = side == 0 ? -1.0 : 1.0;
            normal[axis] = side == 0 ? 1.0 : -1.0;
            cube.SetFrustumPlane(axis * 2 + side, point, normal);
        }
    return cube;
}

// Turns an answer into text so that a failed EXPECT_STREQ prints words instead of enumerator
// numbers.
const char* Name(EnContainPos pos)
{
    switch (pos) {
    case CP_OUTSIDE:
        return "outside";
    case CP_INTERSECT:
        return "intersecting";
    case CP_INSIDE:
        return "inside";
    }
    // A value outside the three enumerators matches none of the expected names, so it fails the
    // comparison.
    return "?";
}

TEST(FrustumContainment, Points)
{
    struct Case
    {
        const char* name;
        CVec3<double> point;
        EnContainPos expected;
    };
    // A boundary point counts as inside, so a point on a face or corner has to give CP_INSIDE; no
    // case expects CP_INTERSECT for a point.
    const Case cases[] = {
        {"centre", {0, 0, 0}, CP_INSIDE},
        {"off centre", {0.5, -0.5, 0.9}, CP_INSIDE},
        {"on a face", {1, 0, 0}, CP_INSIDE},
        {"on a corner", {1, 1, 1}, CP_INSIDE},
        {"just beyond a face", {1.0001, 0, 0}, CP_OUTSIDE},
        {"below", {0, 0, -3}, CP_OUTSIDE},
        {"beyond a corner", {5, 5, 5}, CP_OUTSIDE},
    };
    const CFrustum cube = MakeCube();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Name(cube.ContainsPoint(c.point)), Name(c.expected));
        EXPECT_STREQ(Name(cube.ContainsPoint(CVec3<float>(c.point))), Name(c.expected));
    }
}

TEST(FrustumContainment, Spheres)
{
    struct Case
    {
        const char* name;
        CVec3<double> centre;
        double radius;
        EnContainPos expected;
    };
    // The expected answers follow from the signed distance d of the centre to the planes, positive
    // inwards: inside when d ≥ r for all six, outside when d ≤ −r for one of them. Centre (0.5, 0,
    // 0) with r = 0.5 has d = 0.5 to the +x face and is still inside; (2, 0, 0) with r = 1 has d =
    // −1 and is already outside; (0.9, 0, 0) with r = 0.5 has d = 0.1 and crosses.
    const Case cases[] = {
        {"small at the centre", {0, 0, 0}, 0.5, CP_INSIDE},
        {"touching every face from inside", {0, 0, 0}, 1.0, CP_INSIDE},
        {"touching one face from inside", {0.5, 0, 0}, 0.5, CP_INSIDE},
        {"crossing a face", {0.9, 0, 0}, 0.5, CP_INTERSECT},
        {"centre on a face", {1, 0, 0}, 0.25, CP_INTERSECT},
        {"around the whole cube", {0, 0, 0}, 5.0, CP_INTERSECT},
        {"touching a face from outside", {2, 0, 0}, 1.0, CP_OUTSIDE},
        {"far outside", {3, 0, 0}, 1.0, CP_OUTSIDE},
    };
    const CFrustum cube = MakeCube();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Name(cube.ContainsSphere(c.centre, c.radius)), Name(c.expected));
        // The touching cases use numbers that floats hold exactly, so narrowing cannot tip them to
        // the other side of the limit.
        EXPECT_STREQ(Name(cube.ContainsSphere(CVec3<float>(c.centre), float(c.radius))), Name(c.expected));
    }
}

TEST(FrustumContainment, Segments)
{
    struct Case
    {
        const char* name;
        CVec3<double> a, b;
        EnContainPos expected;
    };
    // In both corner cases one end is behind the +x face and the other behind +y, so no single
    // plane rejects the segment and its crossing points must decide. From (1.5, 0, 0) to (0, 1.5,
    // 0) it meets x = 1 at (1, 0.5, 0), which is on the cube. From 2.5 to 2.5 it keeps x + y =
    // 2.5, while the cube reaches 2 at most, so it misses.
    const Case cases[] = {
        {"both ends inside", {-0.5, 0, 0}, {0.5, 0.5, 0.5}, CP_INSIDE},
        {"both ends on faces", {-1, 0, 0}, {1, 0, 0}, CP_INSIDE},
        {"one end inside", {0, 0, 0}, {3, 0, 0}, CP_INTERSECT},
        {"one end inside, the other behind a corner", {0.5, 0.5, 0.5}, {4, 4, 4}, CP_INTERSECT},
        {"through the middle", {-3, 0, 0}, {3, 0, 0}, CP_INTERSECT},
        {"through, slanted", {-3, 0.5, -2}, {3, -0.5, 2}, CP_INTERSECT},
        {"cutting a corner off", {1.5, 0, 0}, {0, 1.5, 0}, CP_INTERSECT},
        {"lying in a face, crossing it", {-3, 1, 0}, {3, 1, 0}, CP_INTERSECT},
        {"passing a corner outside", {2.5, 0, 0}, {0, 2.5, 0}, CP_OUTSIDE},
        {"beside a face, parallel", {-3, 1.5, 0}, {3, 1.5, 0}, CP_OUTSIDE},
        {"outside, one side", {2, 0, 0}, {3, 0, 0}, CP_OUTSIDE},
        {"pointing at the cube, ending short", {3, 0, 0}, {1.5, 0, 0}, CP_OUTSIDE},
    };
    const CFrustum cube = MakeCube();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Name(cube.ContainsLineSegment(c.a, c.b)), Name(c.expected));
        // Swapping the ends must not change the answer; it also moves the inside end of the
        // one-end-inside cases to second place.
        EXPECT_STREQ(Name(cube.ContainsLineSegment(c.b, c.a)), Name(c.expected)) << "reversed";
        EXPECT_STREQ(Name(cube.ContainsLineSegment(CVec3<float>(c.a), CVec3<float>(c.b))), Name(c.expected));
    }
}

TEST(FrustumContainment, Boxes)
{
    struct Case
    {
        const char* name;
        CBox3<float> box;
        EnContainPos expected;
    };
    // Touching from outside counts as intersecting here, unlike for spheres. The box around the
    // cube has all its corners outside, yet no one plane has them all behind it. For the box next
    // to the face, the centre is at x = 1.3 and the half diagonal about 0.35, so its sphere
    // reaches x ≈ 0.95. A box with a maximum below its minimum on even one axis counts as empty
    // and is inside wherever its numbers lie.
    const Case cases[] = {
        {"inside", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, CP_INSIDE},
        {"the cube itself", {{-1, -1, -1}, {1, 1, 1}}, CP_INSIDE},
        {"flat, inside", {{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}, CP_INSIDE},
        {"crossing a corner", {{0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}}, CP_INTERSECT},
        {"touching a face from outside", {{1, -0.5f, -0.5f}, {2, 0.5f, 0.5f}}, CP_INTERSECT},
        {"around the cube", {{-5, -5, -5}, {5, 5, 5}}, CP_INTERSECT},
        {"far outside", {{2, 2, 2}, {3, 3, 3}}, CP_OUTSIDE},
        // Its bounding sphere reaches into the cube; its corners settle it.
        {"outside, next to a face", {{1.1f, -0.2f, -0.2f}, {1.5f, 0.2f, 0.2f}}, CP_OUTSIDE},
        {"empty", CBox3<float>(), CP_INSIDE},
        {"maximum below minimum on one axis", {{5, 5, 5}, {6, 4, 6}}, CP_INSIDE},
    };
    const CFrustum cube = MakeCube();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Name(cube.ContainsBoundingBox(c.box)), Name(c.expected));
    }
}

TEST(FrustumContainment, WithoutPlanesEverythingIsInside)
{
    // Minus two sides plus the two extra planes gives none, the smallest count the constructor
    // accepts. With no plane to fail, even huge shapes are inside.
    const CFrustum empty(-2);
    EXPECT_EQ(empty.GetPlaneCount(), 0);
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.ContainsPoint(CVec3<float>(1e30f, -1e30f, 0)), CP_INSIDE);
    EXPECT_EQ(empty.ContainsSphere(CVec3<double>(0, 0, 0), 1e300), CP_INSIDE);
    EXPECT_EQ(empty.ContainsLineSegment(CVec3<double>(-1e9, 0, 0), CVec3<double>(1e9, 0, 0)), CP_INSIDE);
    EXPECT_EQ(empty.ContainsBoundingBox(CBox3<float>({-1e30f, 0, 0}, {1e30f, 1, 1})), CP_INSIDE);
}

TEST(FrustumContainment, PlanesSetByHandAreUsedAsGiven)
{
    CFrustum frustum(-1); // one plane
    frustum.SetFrustumPlane(0, CVec3<float>(0, 0, 1), CVec3<float>(0, 0, 2));
    // The setter stores the normal with its length of 2 instead of scaling it to 1.
    EXPECT_EQ(frustum.GetFrustumPlaned(0).normal, CVec3<double>(0, 0, 2));
    // Distances scale with the unnormalised normal: the sphere test sees 2 × 0.75 ≥ 1.
    EXPECT_EQ(frustum.ContainsSphere(CVec3<double>(0, 0, 1.75), 1.0), CP_INSIDE);
    // Here the scaled distance is 2 × 0.25 = 0.5, less than the radius. With a unit normal the
    // sphere before would measure 0.75 and cross as well, so the pair shows that the length is
    // used.
    EXPECT_EQ(frustum.ContainsSphere(CVec3<double>(0, 0, 1.25), 1.0), CP_INTERSECT);

    frustum.SetFrustumPlane(0, CMathPlane<float>(CVec3<float>(1, 2, 3), CVec3<float>(0.5f, 0, 0)));
    const CMathPlane<float> copy = frustum.GetFrustumPlane(0);
    EXPECT_EQ(copy.point, CVec3<float>(1, 2, 3));
    EXPECT_EQ(copy.normal, CVec3<float>(0.5f, 0, 0));
}

TEST(FrustumPlanes, ConstructionGivesSidesPlusTwoDefaultPlanes)
{
    for (int sides : {-2, -1, 3, 4, 5, 9}) {
        SCOPED_TRACE(sides);
        const CFrustum frustum(sides);
        // An ASSERT, because the loop below takes its bounds from this count.
        ASSERT_EQ(frustum.GetPlaneCount(), sides + 2);
        for (int i = 0; i < frustum.GetPlaneCount(); ++i) {
            EXPECT_EQ(frustum.GetFrustumPlaned(i).point, CVec3<double>(0, 0, 0));
            EXPECT_EQ(frustum.GetFrustumPlaned(i).normal, CVec3<double>(0, 0, 1));
        }
        const CRay3f ray = frustum.Ray();
        EXPECT_EQ(ray.start, CVec3<float>());
        EXPECT_EQ(ray.end, CVec3<float>());
    }
    EXPECT_EQ(CFrustum().GetPlaneCount(), 6);
    // Three below zero would mean −1 planes, so construction has to throw.
    EXPECT_THROW(CFrustum(-3), CErrorException);
}

TEST(FrustumPlanes, IndexOutsideThePlanesIsRefused)
{
    CFrustum triangle(3);
    const CVec3<double> zero;
    // The triangle has planes 0 to 4. Index 5 would be valid in a default frustum with six planes,
    // so the check must go by this frustum's own count.
    for (int index : {-1, 5, 6}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(triangle.GetFrustumPlaned(index), CErrorException);
        EXPECT_THROW(triangle.GetFrustumPlane(index), CErrorException);
        EXPECT_THROW(triangle.SetFrustumPlane(index, zero, zero), CErrorException);
        EXPECT_THROW(triangle.SetFrustumPlane(index, CMathPlane<float>()), CErrorException);
    }
    // The last valid index. The setter takes a zero normal without complaint; IsValid is what
    // reports it.
    EXPECT_NO_THROW(triangle.SetFrustumPlane(4, zero, zero));
}

TEST(FrustumPlanes, CopiesAndAssignmentsTakeEveryPlaneAndTheRay)
{
    // 8 planes need storage beyond the inline planes, 5 fit; copy between both kinds.
    CFrustum wide(6);
    // Each plane gets its own numbers, so a copy that mixes planes up or stops early shows.
    for (int i = 0; i < wide.GetPlaneCount(); ++i)
        wide.SetFrustumPlane(i, CVec3<double>(i, 0, 0), CVec3<double>(0, i, 1));
    wide.SetRay(CVec3<double>(1, 2, 3), CVec3<double>(4, 5, 6));
    CFrustum triangle(3);
    triangle.SetFrustumPlane(4, CVec3<double>(7, 7, 7), CVec3<double>(1, 0, 0));

    const auto expectSame = [](const CFrustum& actual, const CFrustum& expected) {
        // A failed ASSERT leaves just this lambda; the test itself carries on with the next copy.
        ASSERT_EQ(actual.GetPlaneCount(), expected.GetPlaneCount());
        for (int i = 0; i < expected.GetPlaneCount(); ++i) {
            EXPECT_EQ(actual.GetFrustumPlaned(i).point, expected.GetFrustumPlaned(i).point);
            EXPECT_EQ(actual.GetFrustumPlaned(i).normal, expected.GetFrustumPlaned(i).normal);
        }
        EXPECT_EQ(actual.Ray().start, expected.Ray().start);
        EXPECT_EQ(actual.Ray().end, expected.Ray().end);
    };

    const CFrustum copy(wide);
    expectSame(copy, wide);
    // The target goes from 6 planes to 8, down to 5 and up to 8 again, so assignment has to both
    // grow and shrink what it holds.
    CFrustum target(4);
    target = wide;
    expectSame(target, wide);
    target = triangle;
    expectSame(target, triangle);
    target = wide;
    expectSame(target, wide);
    // The reference keeps compilers from warning about plain self-assignment. The target holds 8
    // planes at this point, so an assignment that released its storage before reading the source
    // would lose them.
    const CFrustum& self = target;
    target = self;
    expectSame(target, wide);
}

TEST(FrustumPlanes, RayIsTheAxisSegmentInFloat)
{
    CFrustum frustum;
    frustum.SetRay(CVec3<double>(0.1, 1e10, -2), CVec3<double>(3, 4, 5));
    const CRay3f ray = frustum.Ray();
    // 0.1 has no exact binary form, so the double given to SetRay must come back rounded to the
    // nearest float, which is 0.1f.
    EXPECT_EQ(ray.start, CVec3<float>(0.1f, 1e10f, -2));
    EXPECT_EQ(ray.end, CVec3<float>(3, 4, 5));
    EXPECT_EQ(ray.sizeToleranceFactor, 0.0f);
    frustum.SetRay(CVec3<float>(1, 1, 1), CVec3<float>(2, 2, 2));
    EXPECT_EQ(frustum.Ray().end, CVec3<float>(2, 2, 2));
}

TEST(PickRay, DefaultIsAllZeroAndCopiesKeepTheFactor)
{
    const CRay3f zero;
    EXPECT_EQ(zero.start, CVec3<float>());
    EXPECT_EQ(zero.end, CVec3<float>());
    EXPECT_EQ(zero.sizeToleranceFactor, 0.0f);

    CRay3f ray(CVec3<float>(1, 2, 3), CVec3<float>(4, 5, 6));
    EXPECT_EQ(ray.sizeToleranceFactor, 0.0f);
    // A value other than the default, so that a copy which drops the factor is noticed.
    ray.sizeToleranceFactor = 0.25f;
    const CRay3f copy = ray;
    EXPECT_EQ(copy.start, CVec3<float>(1, 2, 3));
    EXPECT_EQ(copy.end, CVec3<float>(4, 5, 6));
    EXPECT_EQ(copy.sizeToleranceFactor, 0.25f);
}

TEST(FrustumValidity, EveryNumberFiniteAndNoZeroNormal)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        CVec3<double> point, normal;
        bool valid;
    };
    // The two tiny normals lie on either side of double epsilon, about 2.2e-16. The length 1e-15
    // must pass although its square, 1e-30, is far below epsilon, so the limit cannot be applied
    // to the squared length.
    const Case cases[] = {
        {"ordinary", {1, 2, 3}, {0, 0, 1}, true},
        {"short but usable normal", {0, 0, 0}, {1e-15, 0, 0}, true},
        {"NaN in the normal", {0, 0, 0}, {nan, 0, 1}, false},
        {"NaN in the point", {0, nan, 0}, {0, 0, 1}, false},
        {"infinite point", {inf, 0, 0}, {0, 0, 1}, false},
        {"zero normal", {0, 0, 0}, {0, 0, 0}, false},
        {"normal below double epsilon", {0, 0, 0}, {1e-17, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrustum frustum = MakeCube();
        // One bad plane in the middle of five good ones must make the whole frustum invalid, so a
        // check of the first plane alone would not do.
        frustum.SetFrustumPlane(3, c.point, c.normal);
        EXPECT_EQ(frustum.IsValid(), c.valid);
    }
    EXPECT_TRUE(MakeCube().IsValid());
}

TEST(FrustumPlaneSegment, IntersectionWithinTheSegment)
{
    // The near-miss cases are built from the library's own tolerance, so they stay on their side
    // of it if its value changes.
    const double eps = g_DistEpsilon;
    struct Case
    {
        const char* name;
        CMathPlane<double> plane;
        CVec3<double> a, b;
        bool hit;
        CVec3<double> point;
    };
    const CMathPlane<double> z0({0, 0, 0}, {0, 0, 1});
    // With signed distances da and db the hit lies at t = da / (da − db). The slanted case has −1
    // and 1, so t = 1/2 and the point is (1, 0, 0). The normal of length 5 gives −5 and 15, so t =
    // 1/4 and z = −1 + 4/4 = 0: the length cancels out. Parallel and zero-length segments have da
    // = db and no such t; they hit when they lie on the plane, and the point expected is their
    // start.
    const Case cases[] = {
        {"crossing", z0, {1, 2, -1}, {1, 2, 3}, true, {1, 2, 0}},
        {"slanted", z0, {0, 0, -1}, {2, 0, 1}, true, {1, 0, 0}},
        {"unnormalised normal", {{0, 0, 0}, {0, 0, 5}}, {0, 0, -1}, {0, 0, 3}, true, {0, 0, 0}},
        {"ending on the plane", z0, {0, 0, 2}, {0, 0, 0}, true, {0, 0, 0}},
        {"start on the plane, parallel", z0, {0, 0, 0}, {5, 0, 0}, true, {0, 0, 0}},
        {"parallel above", z0, {0, 0, 1}, {5, 0, 1}, false, {}},
        {"ending short of the plane", z0, {0, 0, 2}, {0, 0, 1}, false, {}},
        {"short by less than the tolerance", z0, {0, 0, 2}, {0, 0, eps / 2}, true, {0, 0, 0}},
        {"short by more than the tolerance", z0, {0, 0, 2}, {0, 0, eps * 3}, false, {}},
        {"zero length off the plane", z0, {0, 0, 1}, {0, 0, 1}, false, {}},
        {"zero length on the plane", z0, {3, 0, 0}, {3, 0, 0}, true, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with numbers no case expects, so a hit reported without writing the point fails
        // below.
        CVec3<double> point(99, 99, 99);
        ASSERT_EQ(CFrustum::IntersectPlaneLineSeg(c.plane, c.a, c.b, point), c.hit);
        // The point is compared for hits alone; what it holds after a miss is left open.
        if (c.hit) {
            EXPECT_NEAR(point.x, c.point.x, 1e-12);
            EXPECT_NEAR(point.y, c.point.y, 1e-12);
            EXPECT_NEAR(point.z, c.point.z, 1e-12);
        }
    }
}

} // namespace
} // namespace kbe
