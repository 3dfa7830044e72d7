// Frustums built from camera corners, boxes and lasso triangles, moved by matrices, and the
// camera window parameters with their sub-window projections, against hand-computed planes
// and matrices (row-vector order: p × M, then divided by w).

#include <Brannick/GCamera.h>
#include <Brannick/GFrustum.h>

#include <Orvell/CRefPtr.h>

#include "Support/RandomGeometry.h"
#include "Support/TestCameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace kbe {
namespace {

constexpr double c_pi = 3.14159265358979323846;

// Compares each component with an absolute tolerance. The trace names the vector, since a failure
// inside a helper would not show which one was meant.
void ExpectNear(const CVec3<double>& actual, const CVec3<double>& expected, double tolerance, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The normal may have any length, as ExpectPlanes normalises it. The point must be the very point
// the frustum stores, not just some point on the plane.
struct ExpectedPlane
{
    CVec3<double> point;
    CVec3<double> normal;
};

void ExpectPlanes(const CFrustum& frustum, const std::vector<ExpectedPlane>& expected, double tolerance)
{
    // Ends the helper on a wrong count, because the loop below would otherwise ask for planes that
    // do not exist.
    ASSERT_EQ(frustum.GetPlaneCount(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("plane " + std::to_string(i));
        ExpectNear(frustum.GetFrustumPlaned(int(i)).point, expected[i].point, tolerance, "point");
        ExpectNear(frustum.GetFrustumPlaned(int(i)).normal, expected[i].normal.Normalized(), tolerance, "normal");
    }
}

CRefPtr<CCamera> MakeCamera(CCamera::EnCameraType type, CVec3<double> eye, double aspect, double nearDist,
                            double farDist, double fov, double orthoHeight)
{
    // Looking along +Y with +Z up: screen right is +X.
    return test::MakeCamera(type, eye, {0, 1, 0}, {0, 0, 1}, aspect, nearDist, farDist, fov, orthoHeight);
}

// The corners of the device cube through the inverse view-projection, near face first, each
// face top-left, bottom-left, bottom-right, top-right: how camera frustums are made.
CFrustum CameraFrustum(const CCamera& camera)
{
    // The order is a contract with SetByFrontAndBackPos, which picks the corners of each plane by
    // their index.
    static const CVec3<double> device[8] = {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},
                                            {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1}};
    CVec3<double> corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = camera.GetViewProjectionInverseMatrix4d().TransformPoint(device[i]);
    CFrustum frustum;
    // Takes the eight corners as two faces of four, index i of the front lying opposite index i +
    // 4 of the back.
    frustum.SetByFrontAndBackPos(corners);
    return frustum;
}

TEST(FrustumFromCamera, PerspectivePlanes)
{
    // 90° vertical field of view, aspect 2, near 1, far 10, eye at the origin: the near window
    // spans x in [−2, 2] and z in [−1, 1] at y = 1; the sides are x = ±2y and z = ±y.
    const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, 2.0, 1.0, 10.0, c_pi / 2, 1.0);
    const CFrustum frustum = CameraFrustum(*camera);
    // The left side x = −2y holds the inside where x + 2y > 0, which gives the inward normal (1,
    // 2, 0). The top z = y has it where y − z > 0, which gives (0, 1, −1).
    ExpectPlanes(frustum,
                 {
                     {{0, 1, 0}, {0, 1, 0}}, // front: y = 1, at the near centre
                     {{0, 10, 0}, {0, -1, 0}}, // back: y = 10
                     {{-2, 1, 1}, {1, 2, 0}}, // left, through the near top-left corner
                     {{2, 1, -1}, {-1, 2, 0}}, // right, through the near bottom-right corner
                     {{-2, 1, 1}, {0, 1, -1}}, // top
                     {{2, 1, -1}, {0, 1, 1}}, // bottom
                 },
                 1e-6);
    EXPECT_TRUE(frustum.IsValid());
    // The ray runs from the centre of the front face to the centre of the back face.
    EXPECT_EQ(frustum.Ray().start, CVec3<float>(0, 1, 0));
    EXPECT_NEAR(frustum.Ray().end.y, 10.0f, 1e-5f);

    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 5, 0)), CP_INSIDE);
    // At y = 5 the right side lies at x = 2 × 5 = 10, so 9 is inside and 11 is not.
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(9, 5, 0)), CP_INSIDE);
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(11, 5, 0)), CP_OUTSIDE);
    // Here x + 2y is −10, so the side planes reject the point as well as the front plane.
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, -5, 0)), CP_OUTSIDE) << "behind the eye";
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 0.5, 0)), CP_OUTSIDE) << "before the near plane";
}

TEST(FrustumFromCamera, OrthographicPlanes)
{
    // Window height 4, aspect 2: 8 × 4 around the eye (5, −3, 2); depth from y = −2 to y = 8.
    const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_ORTHOGRAPHIC, {5, -3, 2}, 2.0, 1.0, 11.0, c_pi / 6, 4.0);
    const CFrustum frustum = CameraFrustum(*camera);
    // The window reaches 4 to each side of x = 5 and 2 above and below z = 2, so x runs from 1 to
    // 9 and z from 0 to 4. The sides are parallel, which leaves axis-aligned normals.
    ExpectPlanes(frustum,
                 {
                     {{5, -2, 2}, {0, 1, 0}},
                     {{5, 8, 2}, {0, -1, 0}},
                     {{1, -2, 4}, {1, 0, 0}},
                     {{9, -2, 0}, {-1, 0, 0}},
                     {{1, -2, 4}, {0, 0, -1}},
                     {{9, -2, 0}, {0, 0, 1}},
                 },
                 1e-9);
    EXPECT_EQ(frustum.ContainsBoundingBox(CBox3<float>({4, 0, 1}, {6, 1, 3})), CP_INSIDE);
    // Spans x from 8 to 10 and so crosses the right side at x = 9, while the last box starts at y
    // = 9, beyond the back at y = 8.
    EXPECT_EQ(frustum.ContainsBoundingBox(CBox3<float>({8, 0, 1}, {10, 1, 3})), CP_INTERSECT);
    EXPECT_EQ(frustum.ContainsBoundingBox(CBox3<float>({4, 9, 1}, {6, 12, 3})), CP_OUTSIDE);
}

TEST(FrustumFromCorners, FloatCornersGiveTheDoublePlanes)
{
    const CVec3<float> corners[8] = {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1},
                                     {-3, 5, 3}, {-3, 5, -3}, {3, 5, -3}, {3, 5, 3}};
    CFrustum frustum;
    frustum.SetByFrontAndBackPos(corners);
    // The half width grows from 1 to 3 while y goes from 1 to 5. The left edge therefore runs
    // along (−2, 4), and the inward normal across it is (2, 1, 0). The tight tolerance holds only
    // if the planes are computed in double, although the corners come in as float.
    ExpectPlanes(frustum,
                 {
                     {{0, 1, 0}, {0, 1, 0}},
                     {{0, 5, 0}, {0, -1, 0}},
                     {{-1, 1, 1}, {2, 1, 0}},
                     {{1, 1, -1}, {-2, 1, 0}},
                     {{-1, 1, 1}, {0, 1, -2}},
                     {{1, 1, -1}, {0, 1, 2}},
                 },
                 1e-12);
    EXPECT_EQ(frustum.Ray().start, CVec3<float>(0, 1, 0));
    EXPECT_EQ(frustum.Ray().end, CVec3<float>(0, 5, 0));
}

TEST(FrustumFromCorners, AnyFrustumBecomesSixPlanes)
{
    // Eight corners always make six planes: a triangle frustum grows to six, a wider one
    // drops its extra planes instead of keeping stale ones that would cut the volume.
    const CVec3<double> corners[8] = {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1},
                                      {-1, 3, 1}, {-1, 3, -1}, {1, 3, -1}, {1, 3, 1}};
    CFrustum reference;
    reference.SetByFrontAndBackPos(corners);
    // A side count that makes no sense, one that gives fewer than six planes and one that gives
    // more.
    for (int sides : {-2, 3, 6}) {
        SCOPED_TRACE(sides);
        CFrustum frustum(sides);
        frustum.SetByFrontAndBackPos(corners);
        ASSERT_EQ(frustum.GetPlaneCount(), 6);
        for (int i = 0; i < 6; ++i) {
            // Compared exactly: the same corners go through the same arithmetic, so any difference
            // would come from the earlier state of the frustum.
            EXPECT_EQ(frustum.GetFrustumPlaned(i).point, reference.GetFrustumPlaned(i).point);
            EXPECT_EQ(frustum.GetFrustumPlaned(i).normal, reference.GetFrustumPlaned(i).normal);
        }
        EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 2, -0.5)), CP_INSIDE);
        // The box ends at z = 1, so the point at 1.5 lies outside by half a unit.
        EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(0, 2, 1.5)), CP_OUTSIDE);
    }
}

TEST(FrustumFromBox, AlongEachAxisTheFrustumIsTheBox)
{
    const CBox3<float> box({1, 2, 3}, {2, 4, 7});
    const CVec3<double> centre(1.5, 3, 5);
    struct Case
    {
        const char* name;
        // Need not have unit length, as the +Y row with (0, 3, 0) shows.
        CVec3<float> direction;
        // The front is the face that the direction meets first: looking along +X it is x = 1,
        // looking along −X it is x = 2. For (0.3, −0.5, −0.8) the z component is the largest in
        // size and negative, so the front is the face z = 7.
        CVec3<double> frontCentre, backCentre;
    };
    const Case cases[] = {
        {"+X", {1, 0, 0}, {1, 3, 5}, {2, 3, 5}},
        {"+Y", {0, 3, 0}, {1.5, 2, 5}, {1.5, 4, 5}},
        {"+Z", {0, 0, 1}, {1.5, 3, 3}, {1.5, 3, 7}},
        {"-X", {-1, 0, 0}, {2, 3, 5}, {1, 3, 5}},
        {"-Y", {0, -1, 0}, {1.5, 4, 5}, {1.5, 2, 5}},
        {"-Z", {0, 0, -1}, {1.5, 3, 7}, {1.5, 3, 3}},
        {"near +X", {1, 0.1f, -0.1f}, {1, 3, 5}, {2, 3, 5}},
        // Off every axis: the box is seen through its nearest face, the first on a tie.
        {"diagonal (1, 1, 0)", {1, 1, 0}, {1, 3, 5}, {2, 3, 5}},
        {"off-axis, nearer +Y", {1, 1.2f, 0}, {1.5, 2, 5}, {1.5, 4, 5}},
        {"off-axis, nearer -Z", {0.3f, -0.5f, -0.8f}, {1.5, 3, 7}, {1.5, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrustum frustum;
        frustum.SetByBox(box, c.direction);
        ASSERT_EQ(frustum.GetPlaneCount(), 6);
        EXPECT_TRUE(frustum.IsValid());
        for (int i = 0; i < 6; ++i) {
            const CMathPlane<double>& plane = frustum.GetFrustumPlaned(i);
            EXPECT_NEAR(plane.normal.Length(), 1.0, 1e-12);
            // A positive distance means the inner side, so this fails for a plane whose normal
            // points out of the box.
            EXPECT_GT(plane.Distance(centre), 0.0) << "plane " << i << " faces into the box";
        }
        ExpectNear(frustum.GetFrustumPlaned(CFrustum::FRUSTUM_PLANE_FRONT).point, c.frontCentre, 1e-12, "front");
        ExpectNear(frustum.GetFrustumPlaned(CFrustum::FRUSTUM_PLANE_BACK).point, c.backCentre, 1e-12, "back");
        // The ray is stored in float, hence the wider tolerance than for the planes.
        ExpectNear(CVec3<double>(frustum.Ray().start), c.frontCentre, 1e-6, "ray start");
        ExpectNear(CVec3<double>(frustum.Ray().end), c.backCentre, 1e-6, "ray end");

        EXPECT_EQ(frustum.ContainsBoundingBox(box), CP_INSIDE);
        // Lies 0.01 inside three faces at once, next to a corner of the box.
        EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(1.01, 2.01, 6.99)), CP_INSIDE);
        for (int axis = 0; axis < 3; ++axis)
            for (double offset : {-0.01, 0.01}) {
                // Starts at the centre and moves one coordinate past one face, so a single plane
                // has to reject the point. On the x axis the two values are 0.99 and 2.01. Over
                // both loops each of the six faces is tested by itself.
                CVec3<double> outside = centre;
                outside[axis] = offset < 0 ? double(box.Min[axis]) + offset : double(box.Max[axis]) + offset;
                EXPECT_EQ(frustum.ContainsPoint(outside), CP_OUTSIDE) << "axis " << axis << " offset " << offset;
            }
    }
}

TEST(FrustumFromBox, AlongPlusXTheCornersComeInCameraOrder)
{
    CFrustum frustum;
    // Looking along +X with +Z up, the left hand is at +Y. The left plane is therefore y = 4 with
    // its normal towards −Y, and the right plane is y = 2.
    frustum.SetByBox(CBox3<float>({1, 2, 3}, {2, 4, 7}), CVec3<float>(1, 0, 0));
    // P0 = (x0, y1, z1) starts the left and top planes, P2 = (x0, y0, z0) the right and bottom.
    ExpectPlanes(frustum,
                 {
                     {{1, 3, 5}, {1, 0, 0}},
                     {{2, 3, 5}, {-1, 0, 0}},
                     {{1, 4, 7}, {0, -1, 0}},
                     {{1, 2, 3}, {0, 1, 0}},
                     {{1, 4, 7}, {0, 0, -1}},
                     {{1, 2, 3}, {0, 0, 1}},
                 },
                 1e-12);
}

TEST(FrustumFromBox, ZeroDirectionGivesAnInvalidFrustum)
{
    CFrustum frustum;
    // A zero direction favours no axis, so there is no face to look through.
    frustum.SetByBox(CBox3<float>({1, 2, 3}, {2, 4, 7}), CVec3<float>(0, 0, 0));
    EXPECT_FALSE(frustum.IsValid()) << "callers test IsValid before using a frustum of unknown origin";
    // The point is far outside the box and is still reported inside, so the answer of an invalid
    // frustum must not be used for picking.
    EXPECT_EQ(frustum.ContainsPoint(CVec3<double>(100, 100, 100)), CP_INSIDE);
}

TEST(FrustumFromTriangles, OneFivePlaneFrustumPerTriangle)
{
    // A lasso of two triangles seen from +Z (counter-clockwise from there), swept to z = −10;
    // the second one widens with depth like a perspective pick.
    const std::vector<CVec3<double>> front = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}};
    const std::vector<CVec3<double>> back = {{0, 0, -10}, {1, 0, -10}, {0, 1, -10},
                                             {4, 4, -10}, {8, 4, -10}, {4, 8, -10}};
    // Starts with a frustum in the list, so that appending can be told from replacing. The new
    // ones are at indices 1 and 2.
    std::vector<CFrustum> frustums(1, CFrustum(4));
    ASSERT_TRUE(CFrustum::BuildTriangleFrustums(front, back, frustums));
    ASSERT_EQ(frustums.size(), 3u) << "appended after the frustum already in the list";

    const CFrustum& prism = frustums[1];
    const double third = 1.0 / 3.0;
    // The side planes follow the edges of the triangle, each stored with the first corner of its
    // edge. The slanted edge from (1, 0) to (0, 1) has its inner side where x + y < 1, which gives
    // the normal (−1, −1, 0).
    ExpectPlanes(prism,
                 {
                     {{third, third, 0}, {0, 0, -1}},
                     {{third, third, -10}, {0, 0, 1}},
                     {{0, 0, 0}, {0, 1, 0}},
                     {{1, 0, 0}, {-1, -1, 0}},
                     {{0, 1, 0}, {1, 0, 0}},
                 },
                 1e-12);
    ExpectNear(CVec3<double>(prism.Ray().start), {third, third, 0}, 1e-6, "ray start");
    ExpectNear(CVec3<double>(prism.Ray().end), {third, third, -10}, 1e-6, "ray end");
    EXPECT_EQ(prism.ContainsPoint(CVec3<double>(0.2, 0.2, -5)), CP_INSIDE);
    // 0.6 + 0.6 = 1.2 lies beyond the slanted edge, although both coordinates are below 1.
    EXPECT_EQ(prism.ContainsPoint(CVec3<double>(0.6, 0.6, -5)), CP_OUTSIDE);
    EXPECT_EQ(prism.ContainsPoint(CVec3<double>(0.2, 0.2, 1)), CP_OUTSIDE);
    EXPECT_EQ(prism.ContainsPoint(CVec3<double>(0.2, 0.2, -11)), CP_OUTSIDE);

    const CFrustum& widening = frustums[2];
    EXPECT_EQ(widening.GetPlaneCount(), 5);
    // The corner moves from (5, 5) at z = 0 to (4, 4) at z = −10. At z = −9 it is at 4.1, so 4.5
    // is inside; at z = −1 it is at 4.9, and 4.5 is outside.
    EXPECT_EQ(widening.ContainsPoint(CVec3<double>(4.5, 4.5, -9)), CP_INSIDE) << "inside only where it widens";
    EXPECT_EQ(widening.ContainsPoint(CVec3<double>(4.5, 4.5, -1)), CP_OUTSIDE);

    // The float lists build the same frustums.
    std::vector<CVec3<float>> frontf, backf;
    for (std::size_t i = 0; i < front.size(); ++i) {
        frontf.emplace_back(front[i]);
        backf.emplace_back(back[i]);
    }
    std::vector<CFrustum> fromFloat;
    // This list starts empty, so the widening frustum is at index 1 here and at index 2 above.
    ASSERT_TRUE(CFrustum::BuildTriangleFrustums(frontf, backf, fromFloat));
    ASSERT_EQ(fromFloat.size(), 2u);
    // Exact equality is fair because the coordinates are small whole numbers, which float holds
    // without rounding.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fromFloat[1].GetFrustumPlaned(i).normal, widening.GetFrustumPlaned(i).normal);
}

TEST(FrustumFromTriangles, MismatchedListsBuildNothing)
{
    const std::vector<CVec3<float>> six(6, CVec3<float>(1, 2, 3));
    const std::vector<CVec3<float>> three(3, CVec3<float>(1, 2, 3));
    const std::vector<CVec3<float>> four(4, CVec3<float>(1, 2, 3));
    const std::vector<CVec3<float>> none;
    struct Case
    {
        const char* name;
        // The lists are held by reference, so the vectors above must outlive the table.
        const std::vector<CVec3<float>>& front;
        const std::vector<CVec3<float>>& back;
    };
    // Both lists need the same length, a multiple of three and at least one triangle. The row with
    // 4 and 4 fails on the multiple alone.
    const Case cases[] = {
        {"6 and 3", six, three}, {"4 and 4", four, four}, {"empty front", none, six}, {"both empty", none, none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CFrustum> frustums;
        EXPECT_FALSE(CFrustum::BuildTriangleFrustums(c.front, c.back, frustums));
        EXPECT_TRUE(frustums.empty());
    }
}

TEST(FrustumTransform, UniformScaleKeepsUnitNormals)
{
    const CVec3<double> corners[8] = {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1},
                                      {-3, 5, 3}, {-3, 5, -3}, {3, 5, -3}, {3, 5, 3}};
    CFrustum original;
    original.SetByFrontAndBackPos(corners);
    CFrustum scaled = original;
    // The normals have to be brought back to unit length after the scale, or every distance
    // measured from a plane would be off by a constant factor.
    scaled.TransformBy(CMatrix4<float>::MakeScale({2, 2, 2}));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(scaled.GetFrustumPlaned(i).normal, original.GetFrustumPlaned(i).normal, 1e-12, "normal");
        ExpectNear(scaled.GetFrustumPlaned(i).point, original.GetFrustumPlaned(i).point * 2.0, 1e-12, "point");
    }
    // The ray moves with the planes: its ends at y = 1 and y = 5 go to 2 and 10.
    EXPECT_EQ(scaled.Ray().start, CVec3<float>(0, 2, 0));
    EXPECT_EQ(scaled.Ray().end, CVec3<float>(0, 10, 0));
}

TEST(FrustumTransform, PointsKeepTheirAnswerUnderAffineMatrices)
{
    // Rotation, non-uniform scale, shear, mirror and translation: a point and its image must
    // get the same answer from the frustum and from the moved frustum.
    const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, {1, -2, 0.5}, 1.5, 0.5, 20.0, c_pi / 3, 1.0);
    const CFrustum original = CameraFrustum(*camera);
    // Starts as the identity, so the two entries set below are all that makes it a shear.
    CMatrix4<double> shear;
    shear(1, 0) = 0.7;
    shear(2, 1) = -0.4;
    // With row vectors the left factor acts first, so the first matrix rotates and then
    // translates. The last one mirrors, which reverses handedness and would turn normals outward
    // if they were rebuilt from corners in the old order.
    const CMatrix4<double> matrices[] = {
        CMatrix4<double>::MakeRotation({1, 2, 3}, 0.8) * CMatrix4<double>::MakeTranslation({10, -4, 2}),
        CMatrix4<double>::MakeScale({3, 0.5, 2}) * CMatrix4<double>::MakeRotation({0, 0, 1}, -1.2),
        shear * CMatrix4<double>::MakeTranslation({-3, 0, 7}),
        CMatrix4<double>::MakeScale({-1, 1, 1}) * CMatrix4<double>::MakeRotation({1, 0, 0}, 0.3),
    };
    test::CRandomGeometry random;
    for (std::size_t m = 0; m < std::size(matrices); ++m) {
        SCOPED_TRACE("matrix " + std::to_string(m));
        CFrustum moved = original;
        // Normals cannot be moved like points. Under the scale (3, 0.5, 2) the direction (1, −1,
        // 0) in the plane x + y = 0 becomes (3, −0.5, 0). The scaled normal (3, 0.5, 0) is no
        // longer perpendicular to it, while the inversely scaled (1/3, 2, 0) is.
        moved.TransformBy(matrices[m]);
        EXPECT_TRUE(moved.IsValid());
        int checked = 0;
        for (int i = 0; i < 2000; ++i) {
            const CVec3<double> p(random.Point(-25, 25));
            // Distance to the closest of the six planes, starting from a value larger than any
            // that can occur.
            double nearest = 1e300;
            for (int k = 0; k < 6; ++k)
                nearest = std::min(nearest, std::abs(original.GetFrustumPlaned(k).Distance(p)));
            // So close to a plane, rounding in the transform may put the point on the other side,
            // and the two answers could differ without an error.
            if (nearest < 1e-3)
                continue;
            ++checked;
            ASSERT_EQ(moved.ContainsPoint(matrices[m].TransformPoint(p)), original.ContainsPoint(p))
                << "point " << p.x << " " << p.y << " " << p.z;
        }
        // Guards the test itself: if the skip above took out many points, the loop would pass
        // while checking little.
        EXPECT_GT(checked, 1900);
        CFrustum movedByFloat = original;
        // The narrowed matrix carries float rounding into the planes, so the normals agree only to
        // about 1e-5.
        movedByFloat.TransformBy(CMatrix4<float>(matrices[m]));
        for (int k = 0; k < 6; ++k)
            ExpectNear(movedByFloat.GetFrustumPlaned(k).normal, moved.GetFrustumPlaned(k).normal, 1e-5, "float");
    }
}

TEST(FrustumParam, WindowOfTheCamera)
{
    struct Case
    {
        const char* name;
        CCamera::EnCameraType type;
        double aspect;
        float width, height;
    };
    // Perspective, 90° field of view at near 2: the shorter side is 2 × tan(45°) × 2 = 4.
    // Orthographic, window height 4: the shorter side is 4.
    const Case cases[] = {
        {"perspective, wide", CCamera::CT_PERSPECTIVE, 2.0, 8, 4},
        {"perspective, tall", CCamera::CT_PERSPECTIVE, 0.5, 4, 8},
        {"orthographic, wide", CCamera::CT_ORTHOGRAPHIC, 2.0, 8, 4},
        {"orthographic, tall", CCamera::CT_ORTHOGRAPHIC, 0.5, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field of view and the orthographic height apply to the shorter side, and the aspect
        // stretches the other. With aspect 2 the window is 4 × 2 = 8 wide; with 0.5 it is 4 wide
        // and 4 / 0.5 = 8 high.
        const CRefPtr<CCamera> camera = MakeCamera(c.type, {0, 0, 0}, c.aspect, 2.0, 50.0, c_pi / 2, 4.0);
        const CFrustumParam param(*camera);
        EXPECT_NEAR(param.width, c.width, 1e-5f);
        EXPECT_NEAR(param.height, c.height, 1e-5f);
        // The window is centred on the view axis: a width of 8 starts at −4.
        EXPECT_FLOAT_EQ(param.left, -param.width / 2);
        EXPECT_FLOAT_EQ(param.bottom, -param.height / 2);
        EXPECT_EQ(param.nearDist, 2.0f);
        EXPECT_EQ(param.farDist, 50.0f);
        EXPECT_EQ(param.orthographic, c.type == CCamera::CT_ORTHOGRAPHIC);

        // The whole window is the camera's own projection.
        const CMatrix4<float> whole = param.GetSubFrustumMatrix(0, 1, 0, 1);
        const CMatrix4<float>& projection = camera->GetProjectionMatrix();
        // The tolerance is relative for elements above 1 in size and absolute for smaller ones,
        // where a relative one would shrink to nothing at zero.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(whole[i], projection[i], 1e-5f * std::max(1.0f, std::abs(projection[i]))) << "element " << i;
    }
}

TEST(FrustumParam, SubWindowCornersMapToTheDeviceCube)
{
    for (CCamera::EnCameraType type : {CCamera::CT_PERSPECTIVE, CCamera::CT_ORTHOGRAPHIC}) {
        SCOPED_TRACE(type);
        const CRefPtr<CCamera> camera = MakeCamera(type, {0, 0, 0}, 1.5, 1.0, 30.0, c_pi / 3, 6.0);
        const CFrustumParam param(*camera);
        // Fractions of the window, counted from its left and bottom edges.
        const float x0 = 0.25f, x1 = 0.5f, y0 = 0.5f, y1 = 1.0f;
        const CMatrix4<double> m(param.GetSubFrustumMatrix(x0, x1, y0, y1));
        // In the orthographic case the window is 9 × 6, starting at (−4.5, −3). The left edge is
        // then −4.5 + 9 × 0.25 = −2.25, the right edge 0, the bottom 0 and the top 3.
        const double l = param.left + param.width * x0, r = param.left + param.width * x1;
        const double b = param.bottom + param.height * y0, t = param.bottom + param.height * y1;
        const double n = param.nearDist, f = param.farDist;
        // View space looks along −z; a perspective window widens with depth as f / n.
        const double grow = param.orthographic ? 1.0 : f / n;
        // Four corners are enough: between them they touch both limits of the device cube on each
        // axis. The near ones use the window as it is, and the far ones in perspective are 30
        // times as far from the axis, since f / n = 30 / 1.
        const struct
        {
            CVec3<double> view, device;
        } corners[] = {
            {{l, b, -n}, {-1, -1, -1}},
            {{r, t, -n}, {1, 1, -1}},
            {{l * grow, t * grow, -f}, {-1, 1, 1}},
            {{r * grow, b * grow, -f}, {1, -1, 1}},
        };
        // TransformPoint divides by w, which brings the widened far corners back to ±1. The near
        // plane ends up at device depth −1 and the far plane at 1.
        for (const auto& corner : corners)
            ExpectNear(m.TransformPoint(corner.view), corner.device, 1e-5, "corner");
    }
}

} // namespace
} // namespace kbe
