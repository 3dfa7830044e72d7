// The device's frame state: matrix stacks and the cached matrices, the viewport, scene-screen
// conversions, billboard and canvas modes, the frame budget, draw statistics and
// high-resolution screenshots.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"

#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CStopwatch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kbe::test {
namespace {

const std::wstring c_underflow = L"Matrix stack pop without a matching push: the base matrix is kept.";

void ExpectNear(const CVec3f& actual, const CVec3f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const CVec2f& actual, const CVec2f& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void ExpectNear(const CMatrix4f& actual, const CMatrix4f& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// A perspective projection in the row-vector form: 90 degrees vertically, aspect 2, near 1,
// far 10, looking along −z.
const CMatrix4f c_perspective(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -11.0f / 9.0f, -1, 0, 0, -20.0f / 9.0f, 0);
// The camera at z = 5.
const CMatrix4f c_view = CMatrix4f::MakeTranslation({0, 0, -5});

class DeviceFrame : public ::testing::Test
{
protected:
    // Declared before the device, so it exists when the device is created and outlives it: members
    // are destroyed in reverse order.
    CTestBackend backend;
    std::unique_ptr<CGraphicsDevice> device{CGraphicsDevice::CreateGraphicsDevice(nullptr)};
};

// One of the three stacks, through the device's operations.
struct StackOps
{
    const char* name;
    void (CGraphicsDevice::*set)(const CMatrix4f&);
    void (CGraphicsDevice::*push)();
    void (CGraphicsDevice::*pop)();
    void (CGraphicsDevice::*mult)(const CMatrix4f&);
    const CMatrix4f& (CGraphicsDevice::*get)() const;
};

const StackOps c_stacks[] = {
    {"World", &CGraphicsDevice::SetWorldMatrix, &CGraphicsDevice::PushWorldMatrix, &CGraphicsDevice::PopWorldMatrix,
     &CGraphicsDevice::MultWorldMatrix, &CGraphicsDevice::GetWorldMatrix},
    {"View", &CGraphicsDevice::SetViewMatrix, &CGraphicsDevice::PushViewMatrix, &CGraphicsDevice::PopViewMatrix,
     &CGraphicsDevice::MultViewMatrix, &CGraphicsDevice::GetViewMatrix},
    {"Projection", &CGraphicsDevice::SetProjectionMatrix, &CGraphicsDevice::PushProjectionMatrix,
     &CGraphicsDevice::PopProjectionMatrix, &CGraphicsDevice::MultProjectionMatrix,
     &CGraphicsDevice::GetProjectionMatrix},
};

// The multiply and the second set change just the pushed copy, so the pop must bring the move back
// untouched. The same device serves the three stacks, so each round ends by setting its base to
// identity.
TEST_F(DeviceFrame, MatrixStacksPushPopSetAndMultiply)
{
    const CMatrix4f move = CMatrix4f::MakeTranslation({1, 0, 0});
    const CMatrix4f scale = CMatrix4f::MakeScale({2, 2, 2});
    CGraphicsDevice& d = *device;
    for (const StackOps& s : c_stacks) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE((d.*s.get)().IsIdentity(0));
        (d.*s.set)(move);
        (d.*s.push)();
        EXPECT_EQ((d.*s.get)(), move) << "a push copies the top";
        (d.*s.mult)(scale);
        // The multiplied matrix applies after the top: (0 + 1) × 2.
        ExpectNear((d.*s.get)().TransformPoint({0, 0, 0}), {2, 0, 0});
        (d.*s.set)(scale);
        EXPECT_EQ((d.*s.get)(), scale);
        (d.*s.pop)();
        EXPECT_EQ((d.*s.get)(), move);

        CLogCapture log;
        (d.*s.pop)();
        EXPECT_EQ((d.*s.get)(), move) << "the base entry stays";
        EXPECT_EQ(log.Count(c_underflow, LL_INVALID_ARGUMENT), 1);
        (d.*s.set)(CMatrix4f());
    }
}

// The inverse view and the view-projection product are derived from the stacks. Set, multiply,
// push and pop must leave them up to date, or they would still belong to the earlier top.
TEST_F(DeviceFrame, CachedMatricesFollowViewAndProjection)
{
    const CMatrix4f view = CMatrix4f::MakeRotation({0, 0, 1}, 0.5f) * CMatrix4f::MakeTranslation({3, -2, 1});
    device->SetViewMatrix(view);
    ExpectNear(device->GetViewInverseMatrix() * view, CMatrix4f());
    device->SetProjectionMatrix(c_perspective);
    ExpectNear(device->GetViewProjectionMatrix(), view * c_perspective);

    device->SetWorldMatrix(CMatrix4f::MakeScale({3, 3, 3}));
    ExpectNear(device->GetViewProjectionMatrix(), view * c_perspective);

    device->PushViewMatrix();
    device->MultViewMatrix(CMatrix4f::MakeTranslation({0, 0, 4}));
    // The new top is view × a move by 4 along z, so its inverse first moves back by 4 and then
    // undoes the view: the origin goes to (0, 0, −4) before the old inverse applies.
    ExpectNear(device->GetViewInverseMatrix().TransformPoint({0, 0, 0}), view.GetInverse().TransformPoint({0, 0, -4}));
    // No setter is called after the pop, so the pop itself must restore the derived matrices.
    device->PopViewMatrix();
    ExpectNear(device->GetViewInverseMatrix() * view, CMatrix4f());
    device->PushProjectionMatrix();
    device->MultProjectionMatrix(CMatrix4f::MakeScale({1, 1, 2}));
    ExpectNear(device->GetViewProjectionMatrix(), view * c_perspective * CMatrix4f::MakeScale({1, 1, 2}));
    device->PopProjectionMatrix();
    ExpectNear(device->GetViewProjectionMatrix(), view * c_perspective);

    // A singular view leaves its inverse as the view itself.
    device->SetViewMatrix(CMatrix4f::MakeScale({0, 1, 1}));
    EXPECT_EQ(device->GetViewInverseMatrix(), CMatrix4f::MakeScale({0, 1, 1}));
}

TEST_F(DeviceFrame, Viewport)
{
    // Starting from 9, a value left unwritten would show. A device whose viewport was not set yet
    // reports 0, 0, 1, 1.
    std::uint32_t x = 9, y = 9, w = 9, h = 9;
    device->GetViewport(x, y, w, h);
    EXPECT_EQ((std::vector<std::uint32_t>{x, y, w, h}), (std::vector<std::uint32_t>{0, 0, 1, 1}));
    device->SetViewport(10, 20, 300, 400);
    // The box holds corners, not a size: 10 + 300 = 310 and 20 + 400 = 420.
    CBox2<int> box;
    device->GetViewport(box);
    EXPECT_EQ(box.Min, CVec2i(10, 20));
    EXPECT_EQ(box.Max, CVec2i(310, 420));
}

TEST_F(DeviceFrame, OriginUnderIdentityMapsToTheViewportCentre)
{
    device->SetViewport(0, 0, 800, 600);
    CVec2f screen, offset;
    EXPECT_TRUE(device->SceneToScreenPoint({0, 0, 0}, screen));
    EXPECT_EQ(screen, CVec2f(400, 300));
    EXPECT_TRUE(device->ScenePosToScreenVector({0, 0, 0}, offset));
    EXPECT_EQ(offset, CVec2f(0, 0));
}

TEST_F(DeviceFrame, SceneToScreenUnderPerspective)
{
    device->SetViewport(100, 50, 200, 100);
    device->SetViewMatrix(c_view);
    device->SetProjectionMatrix(c_perspective);
    // (1, 0.5, 0) lies 5 in front of the camera: clip (0.5, 0.5, 35/9, 5), ndc (0.1, 0.1, 7/9).
    CVec2f screen, offset;
    EXPECT_TRUE(device->SceneToScreenPoint({1, 0.5f, 0}, screen));
    // The viewport's middle is (200, 100) and its half size (100, 50), so 0.1 of each adds (10,
    // 5). y grows in the same direction on both sides, with no flip. The vector form below leaves
    // the middle out.
    ExpectNear(screen, {210, 105});
    EXPECT_TRUE(device->ScenePosToScreenVector({1, 0.5f, 0}, offset));
    ExpectNear(offset, {10, 5});

    // From the camera at z = 5 this point is 25 away, past the far plane at 10; the next one is
    // 0.5 away, short of the near plane at 1. Both forms report this through their result.
    EXPECT_FALSE(device->SceneToScreenPoint({0, 0, -20}, screen)) << "beyond the far plane";
    EXPECT_FALSE(device->ScenePosToScreenVector({0, 0, 4.5f}, offset)) << "before the near plane";
}

TEST_F(DeviceFrame, ScreenPointToRayRunsFromNearToFar)
{
    device->SetViewport(100, 50, 200, 100);
    device->SetViewMatrix(c_view);
    device->SetProjectionMatrix(c_perspective);
    CRay3f ray;
    // Set beforehand to show that the call writes the ray's end points and leaves this field
    // alone.
    ray.sizeToleranceFactor = 0.75f;
    // The pixel of the point (1, 0.5, 0) above: normalised (0.1, 0.1), at view depths 1 and 10.
    device->ScreenPointToRay({210, 105}, ray);
    // At depth 1 the half width of the view is 2 and the half height 1, so 0.1 gives x = 0.2, y =
    // 0.1 and z = 5 − 1 = 4. At depth 10 the offsets are ten times larger: x = 2, y = 1, z = 5 −
    // 10 = −5.
    ExpectNear(ray.start, {0.2f, 0.1f, 4});
    ExpectNear(ray.end, {2, 1, -5}, 1e-4f);
    EXPECT_EQ(ray.sizeToleranceFactor, 0.75f);

    CVec2f screen;
    device->ScreenPointToRay({300, 50}, ray);
    EXPECT_TRUE(device->SceneToScreenPoint((ray.start + ray.end) * 0.5f, screen));
    ExpectNear(screen, {300, 50});
}

TEST_F(DeviceFrame, DepthThatIsNotANumberCountsAsInside)
{
    // w and z both vanish on the plane z = 0 of this projection.
    device->SetProjectionMatrix(CMatrix4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0));
    CVec2f screen;
    // 0 / 0 is NaN, and ordered comparisons with NaN are false, so a check for depth outside the
    // range does not reject the point, whereas a check for depth inside it would. The screen
    // position is left unchecked.
    EXPECT_TRUE(device->SceneToScreenPoint({1, 1, 0}, screen));
}

TEST_F(DeviceFrame, DeviceVectorIsTheRateOfChangeOnScreen)
{
    device->SetViewMatrix(c_view);
    device->SetProjectionMatrix(c_perspective);
    // Moving (1, 0.5, 0) towards the camera pushes it outwards on screen: with w = 5 and
    // w' = −1 the rate is ((0, 0) · 5 − (0.5, 0.5) · (−1)) = (0.5, 0.5).
    ExpectNear(device->SceneToDeviceVector({1, 0.5f, 0}, {0, 0, 1}), {0.5f, 0.5f});

    const CMatrix4d vp(device->GetViewProjectionMatrix());
    const auto ndc = [&](const CVec3d& p) { return vp.TransformPoint(p); };
    for (const auto& [a, b] : {std::pair<CVec3f, CVec3f>{{1, 0.5f, 0}, {0.3f, -1, 2}}, {{-2, 1, -1}, {1, 1, 0}}}) {
        const CVec3d ad(a), bd(b);
        // w is the fourth component of the row vector times the matrix: x, y and z times elements
        // 3, 7 and 11, plus element 15.
        const double w = ad.x * vp.m[3] + ad.y * vp.m[7] + ad.z * vp.m[11] + vp.m[15];
        const double h = 1e-6;
        // A central difference gives the derivative of x / w, which is (x' · w − x · w') / w².
        // Multiplying by w² leaves the numerator, which is what the device returns.
        const CVec3d rate = (ndc(ad + bd * h) - ndc(ad - bd * h)) / (2 * h) * (w * w);
        ExpectNear(device->SceneToDeviceVector(a, b), CVec2f(float(rate.x), float(rate.y)), 1e-3f);
    }

    // Without perspective the rate is the projected direction itself.
    device->SetViewMatrix(CMatrix4f());
    device->SetProjectionMatrix(CMatrix4f::MakeScale({2, 3, 1}) * CMatrix4f::MakeTranslation({5, 5, 0}));
    // w stays 1 and does not change, so the numerator is just the direction (1, 1, 1) scaled by 2
    // and 3. The move by 5 drops out, since it shifts both ends alike.
    ExpectNear(device->SceneToDeviceVector({7, 8, 9}, {1, 1, 1}), {2, 3});
}

TEST_F(DeviceFrame, BillboardFacesTheEye)
{
    const CMatrix4f world = CMatrix4f::MakeTranslation({0, 0, 7});
    device->SetWorldMatrix(world);
    EXPECT_TRUE(device->BeginBillboard({1, 2, 3}, {1, 2, 13}, {0, 1, 0}, true));
    // The billboard replaces the world matrix instead of multiplying it: the 7 along z is gone,
    // the last row is the position given, and the third axis points from there to the eye.
    ExpectNear(device->GetWorldMatrix(), CMatrix4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));
    // A begin inside an open billboard reports success but changes nothing, so one end is enough
    // to return to the old world matrix.
    EXPECT_TRUE(device->BeginBillboard({9, 9, 9}, {0, 0, 0}, {0, 1, 0}, true));
    ExpectNear(device->GetWorldMatrix().GetTranslation(), {1, 2, 3});
    device->EndBillboard();
    EXPECT_EQ(device->GetWorldMatrix(), world);
    CLogCapture log;
    device->EndBillboard();
    EXPECT_EQ(device->GetWorldMatrix(), world);
    EXPECT_EQ(log.Count(c_underflow), 0) << "the second end pops nothing";
}

TEST_F(DeviceFrame, UprightBillboardStaysOrthonormal)
{
    // An up vector that leans sideways: the frame still takes z as its second axis.
    EXPECT_TRUE(device->BeginBillboard({0, 0, 0}, {0, 5, 0}, {0.6f, 0, 0.8f}, false));
    const CMatrix4f& m = device->GetWorldMatrix();
    // The first axis is the cross product of the second and third, (0, 0, 1) × (0, 1, 0) = (−1, 0,
    // 0). Using the leaning vector itself would have given (−0.8, 0, 0.6).
    ExpectNear({m.m[0], m.m[1], m.m[2]}, {-1, 0, 0});
    ExpectNear({m.m[4], m.m[5], m.m[6]}, {0, 0, 1});
    ExpectNear({m.m[8], m.m[9], m.m[10]}, {0, 1, 0});
    device->EndBillboard();
}

TEST_F(DeviceFrame, BillboardNextToTheEyeKeepsItsShortAxes)
{
    // Axes too short to have a direction stay as they are instead of becoming zero or NaN.
    EXPECT_TRUE(device->BeginBillboard({0, 0, 0}, {1e-8f, 0, 0}, {0, 1, 0}, true));
    const CMatrix4f& m = device->GetWorldMatrix();
    // The third axis is the raw offset to the eye, 1e-8 long, and the first is up × that offset,
    // (0, 0, −1e-8). Neither has been scaled to unit length.
    EXPECT_FLOAT_EQ(m.m[8], 1e-8f);
    EXPECT_FLOAT_EQ(m.m[2], -1e-8f);
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(std::isnan(m.m[i])) << i;
    device->EndBillboard();
}

TEST_F(DeviceFrame, CanvasMapsViewportPixels)
{
    device->SetViewport(0, 0, 800, 600);
    const CMatrix4f world = CMatrix4f::MakeTranslation({1, 2, 3});
    device->SetWorldMatrix(world);
    device->SetViewMatrix(c_view);
    device->SetProjectionMatrix(c_perspective);

    EXPECT_TRUE(device->BeginCanvas());
    EXPECT_TRUE(device->GetWorldMatrix().IsIdentity(0));
    EXPECT_TRUE(device->GetViewMatrix().IsIdentity(0));
    // x maps as 2 · 400 / 800 − 1 = 0 and y as 2 · 150 / 600 − 1 = −0.5, so canvas units are
    // viewport pixels with y running the same way as on screen.
    ExpectNear(device->GetProjectionMatrix().TransformPoint({400, 150, 0.5f}), {0, -0.5f, -0.5f});
    CVec2f screen;
    EXPECT_TRUE(device->SceneToScreenPoint({123, 456, 0}, screen));
    ExpectNear(screen, {123, 456});

    EXPECT_TRUE(device->BeginCanvas());
    device->EndCanvas();
    EXPECT_EQ(device->GetWorldMatrix(), world);
    EXPECT_EQ(device->GetViewMatrix(), c_view);
    EXPECT_EQ(device->GetProjectionMatrix(), c_perspective);
    ExpectNear(device->GetViewProjectionMatrix(), c_view * c_perspective);

    CLogCapture log;
    device->EndCanvas();
    EXPECT_EQ(log.Count(c_underflow), 0);
    // Three pops on stacks that should be at their base: each must warn. Had the second
    // BeginCanvas pushed again, a spare entry would be left and its pop would stay silent.
    device->PopWorldMatrix();
    device->PopViewMatrix();
    device->PopProjectionMatrix();
    EXPECT_EQ(log.Count(c_underflow), 3) << "every stack is back at its base entry";
}

// The clock lambda captures nothing, so its time has to live outside the fixture. It counts
// microseconds.
std::int64_t g_now = 0;

class FrameBudget : public DeviceFrame
{
protected:
    void SetUp() override
    {
        g_now = 1000000;
        CStopwatch::SetClock([] { return g_now; });
        // Must follow SetClock: the frame then starts at the fake time, and later intervals are
        // not measured against a reading of another clock.
        device->BeginCurrentFrame();
    }
    void TearDown() override { CStopwatch::SetClock(nullptr); }
    static void AdvanceMs(std::int64_t ms) { g_now += ms * 1000; }
};

TEST_F(FrameBudget, TimeAddsUpUntilTheLimit)
{
    int elapsed = -1;
    AdvanceMs(10);
    EXPECT_FALSE(device->IsCurrentFrameTimeout(25, &elapsed));
    EXPECT_EQ(elapsed, 10);
    AdvanceMs(20);
    EXPECT_TRUE(device->IsCurrentFrameTimeout(25, &elapsed)) << "10 + 20 reaches 25";
    EXPECT_EQ(elapsed, 20) << "the interval since the last check";
    // Reaching the limit drops the whole 30, not just 25 of it. The next checks see 5, then 24,
    // then 25; a carried 5 would have made the second of them 29 and timed out too early.
    AdvanceMs(5);
    EXPECT_FALSE(device->IsCurrentFrameTimeout(25, nullptr)) << "the total started again";
    AdvanceMs(19);
    EXPECT_FALSE(device->IsCurrentFrameTimeout(25));
    AdvanceMs(1);
    EXPECT_TRUE(device->IsCurrentFrameTimeout(25)) << "reaching the limit exactly is out of time";
}

TEST_F(FrameBudget, LimitsBelowOneMeanThirty)
{
    AdvanceMs(29);
    EXPECT_FALSE(device->IsCurrentFrameTimeout(0));
    AdvanceMs(1);
    EXPECT_TRUE(device->IsCurrentFrameTimeout(-5));

    // The other form counts in microseconds, so the default limit is 30000 there: 29999 is inside
    // it, one more reaches it. The total starts at 0 again after the timeout above.
    int elapsed = 0;
    g_now += 29999;
    EXPECT_FALSE(device->IsCurrentFrameTimeout_Ex(0, &elapsed));
    EXPECT_EQ(elapsed, 29999);
    g_now += 1;
    EXPECT_TRUE(device->IsCurrentFrameTimeout_Ex(0, &elapsed));
    EXPECT_EQ(elapsed, 1);
}

TEST_F(FrameBudget, BothFormsShareOneTotalAndBeginRestartsIt)
{
    g_now += 12500;
    int elapsed = 0;
    EXPECT_FALSE(device->IsCurrentFrameTimeout(100, &elapsed));
    EXPECT_EQ(elapsed, 12) << "whole milliseconds";
    g_now += 500;
    EXPECT_TRUE(device->IsCurrentFrameTimeout_Ex(512, &elapsed)) << "12 from the first check plus 500";

    // Before the restart 400 is on the total. After it 700 + 299 = 999 stays below 1000, while
    // 1399 would have been over.
    g_now += 400;
    EXPECT_FALSE(device->IsCurrentFrameTimeout_Ex(1000));
    device->BeginCurrentFrame();
    g_now += 700;
    EXPECT_FALSE(device->IsCurrentFrameTimeout_Ex(1000, &elapsed));
    EXPECT_EQ(elapsed, 700);
    g_now += 299;
    EXPECT_FALSE(device->IsCurrentFrameTimeout_Ex(1000)) << "the 400 before the restart are gone";
}

TEST_F(FrameBudget, ChecksFarApartDoNotWrap)
{
    // 2^40 has zeros in its low 32 bits, so a plain cut to int would report 0 and no timeout. The
    // interval is held at the largest int instead.
    g_now += std::int64_t(1) << 40;
    int elapsed = 0;
    EXPECT_TRUE(device->IsCurrentFrameTimeout_Ex(1000, &elapsed));
    EXPECT_EQ(elapsed, 2147483647);
}

TEST(RenderOperation, DefaultRecord)
{
    const CRenderOperation op;
    EXPECT_EQ(op.vertexData, nullptr);
    EXPECT_EQ(op.primitiveType, OT_TRIANGLE_LIST);
    EXPECT_TRUE(op.useIndexes);
    EXPECT_EQ(op.indexData, nullptr);
    EXPECT_EQ(op.srcRenderable, nullptr);
    EXPECT_EQ(op.batchCount, 0u);
    EXPECT_EQ(op.batchedObjectCount, 0u);
    EXPECT_EQ(op.auxiliaryDrawCount, 0u);
    EXPECT_EQ(op.instanceCount, 1u);
}

class DrawStats : public DeviceFrame
{
protected:
    // Resizes the fixture's two buffers and returns a record pointing at them, so a later call
    // also changes what an earlier record draws. Draw a record before building one of another
    // size.
    CRenderOperation Operation(EnPrimitiveType type, std::uint32_t vertexCount, bool indexed, std::uint32_t indexCount,
                               std::uint64_t instances)
    {
        vertices.SetVertexCount(vertexCount);
        indices.SetIndexCount(indexCount);
        CRenderOperation op;
        op.vertexData = &vertices;
        op.primitiveType = type;
        op.useIndexes = indexed;
        op.indexData = indexed ? &indices : nullptr;
        op.instanceCount = instances;
        return op;
    }

    CVertexBufferData vertices;
    CIndexBufferData indices;
};

TEST_F(DrawStats, PrimitivesPerType)
{
    struct Case
    {
        const char* name;
        int type;
        std::uint32_t vertices;
        bool indexed;
        std::uint32_t indices;
        std::uint64_t instances;
        std::uint64_t triangles, lines, points;
    };
    // Lists divide, strips and fans subtract. The triangle list multiplies before dividing: 2 · 3
    // / 3 = 2, where 2 / 3 first would give 0. The line list divides first: 5 / 2 = 2, times 2
    // instances is 4. Strips take 1 or 2 off per instance, as in (5 − 2) · 2 = 6, and too few
    // vertices count as 0 instead of wrapping round. With indexes the index count is used, so 10
    // vertices and no index give nothing.
    const Case cases[] = {
        {"IndexedTriangleListTwice", 5, 4, true, 9, 2, 6, 0, 0},
        {"TriangleListRoundsTheProduct", 5, 2, false, 0, 3, 2, 0, 0},
        {"LineStrip", 3, 4, false, 0, 1, 0, 3, 0},
        {"LineList", 2, 5, false, 0, 2, 0, 4, 0},
        {"Points", 1, 7, false, 0, 3, 0, 0, 21},
        {"IndexedTriangleStripTwice", 6, 3, true, 5, 2, 6, 0, 0},
        {"Fan", 7, 4, false, 0, 1, 2, 0, 0},
        {"StripOfOneVertex", 6, 1, false, 0, 1, 0, 0, 0},
        {"FanOfTwoVertices", 7, 2, false, 0, 1, 0, 0, 0},
        {"EmptyLineStrip", 3, 0, false, 0, 1, 0, 0, 0},
        {"EmptyIndexedStrip", 6, 10, true, 0, 4, 0, 0, 0},
        {"TypeFourCountsNoPrimitive", 4, 9, false, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->StartStats();
        device->DrawRenderOperation(Operation(EnPrimitiveType(c.type), c.vertices, c.indexed, c.indices, c.instances));
        const GraphicsStats& s = device->GetStats();
        EXPECT_EQ(s.triangles, c.triangles);
        EXPECT_EQ(s.lines, c.lines);
        EXPECT_EQ(s.points, c.points);
        // Vertices and indices are counted once per draw, not per instance: the first row gives 4
        // and 9 despite its two instances.
        EXPECT_EQ(s.vertices, c.vertices);
        EXPECT_EQ(s.indices, c.indexed ? c.indices : 0u);
        EXPECT_EQ(s.renderOperations, 1u);
    }
}

TEST_F(DrawStats, DrawKinds)
{
    device->StartStats();
    device->DrawRenderOperation(Operation(OT_POINT_LIST, 1, false, 0, 1));
    EXPECT_EQ(device->GetStats().singleDraws, 1u);
    EXPECT_EQ(device->GetStats().draws, 1u);

    // A batch counts the objects merged into it as draws, 12 here, and so is not a single draw.
    CRenderOperation batch = Operation(OT_POINT_LIST, 1, false, 0, 1);
    batch.batchCount = 1;
    batch.batchedObjectCount = 12;
    device->StartStats();
    device->DrawRenderOperation(batch);
    EXPECT_EQ(device->GetStats().draws, 12u);
    EXPECT_EQ(device->GetStats().batchedObjects, 12u);
    EXPECT_EQ(device->GetStats().batches, 1u);
    EXPECT_EQ(device->GetStats().singleDraws, 0u);

    CRenderOperation auxiliary = Operation(OT_POINT_LIST, 1, false, 0, 1);
    auxiliary.auxiliaryDrawCount = 3;
    device->StartStats();
    device->DrawRenderOperation(auxiliary);
    EXPECT_EQ(device->GetStats().draws, 3u);
    EXPECT_EQ(device->GetStats().auxiliaryDraws, 3u);

    // Per-instance data outranks the batch counts.
    CRefPtr<CVertexBuffer> perInstance =
        backend.BufferManager().CreateVertexBuffer(64, 5, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
    // The step rate marks the buffer as per-instance data. Once bound it stays in the fixture's
    // vertex data, so this case has to come last.
    perInstance->SetInstanceDataStepRate(1);
    vertices.GetVertexBufferBinding()->SetBinding(1, perInstance);
    CRenderOperation instanced = Operation(OT_TRIANGLE_LIST, 3, false, 0, 5);
    // Set to be ignored: draws come from the 5 instances, not these 12, and 3 vertices · 5 / 3
    // gives 5 triangles.
    instanced.batchedObjectCount = 12;
    device->StartStats();
    device->DrawRenderOperation(instanced);
    const GraphicsStats& s = device->GetStats();
    EXPECT_EQ(s.instancedDraws, 1u);
    EXPECT_EQ(s.instances, 5u);
    EXPECT_EQ(s.draws, 5u);
    EXPECT_EQ(s.batchedObjects, 0u);
    EXPECT_EQ(s.triangles, 5u);
}

TEST_F(DrawStats, CountingSwitchAndLastRecord)
{
    const CRenderOperation op = Operation(OT_TRIANGLE_LIST, 3, false, 0, 1);
    device->DrawRenderOperation(op);
    EXPECT_EQ(device->GetStats().renderOperations, 0u) << "off until started";

    device->StartStats();
    device->DrawRenderOperation(op);
    device->StopStats();
    device->DrawRenderOperation(op);
    device->ContinueStats();
    device->DrawRenderOperation(op);
    EXPECT_EQ(device->GetStats().renderOperations, 2u);
    EXPECT_EQ(device->GetStats().triangles, 2u);

    // Starting again moves the current record to the last one before clearing it: 2 draws of 3
    // vertices show up there as 6.
    device->StartStats();
    EXPECT_EQ(device->GetLastStats().renderOperations, 2u) << "the frame before";
    EXPECT_EQ(device->GetLastStats().vertices, 6u);
    EXPECT_EQ(device->GetStats().renderOperations, 0u);
    GraphicsStats copy = device->GetLastStats();
    copy.Reset();
    EXPECT_EQ(copy.vertices, 0u);
    EXPECT_EQ(copy.renderOperations, 0u);

    EXPECT_EQ(backend.Log().Count("DrawRenderOperation(5,0,3,0,0,1)"), 4) << "every draw reaches the backend";
}

TEST_F(DeviceFrame, HighResolutionScreenShotFreezesTheFrame)
{
    CBox2<int> box({-1, -1}, {-1, -1});
    device->GetViewportForHighResolutionScreenShot(box);
    EXPECT_EQ(box.Min, CVec2i(-1, -1)) << "no record: the box is left";
    EXPECT_FALSE(device->IsHighResolutionScreenShoting());

    device->SetViewport(5, 6, 70, 80);
    device->SetViewMatrix(c_view);
    device->SetProjectionMatrix(c_perspective);
    device->PrepareHighResolutionScreenShot();
    // Changed after the record was taken, so a getter that read the live state would return these
    // values.
    device->SetViewMatrix(CMatrix4f());
    device->SetViewport(0, 0, 1, 1);

    EXPECT_TRUE(device->IsHighResolutionScreenShoting());
    EXPECT_EQ(device->GetViewMatrixForHighResolutionScreenShot(), c_view);
    EXPECT_EQ(device->GetProjectionMatrixForHighResolutionScreenShot(), c_perspective);
    ExpectNear(device->GetViewProjectionMatrixForHighResolutionScreenShot(), c_view * c_perspective);
    ExpectNear(device->GetViewInverseMatrixForHighResolutionScreenShot(), CMatrix4f::MakeTranslation({0, 0, 5}));
    device->GetViewportForHighResolutionScreenShot(box);
    EXPECT_EQ(box.Min, CVec2i(5, 6));
    EXPECT_EQ(box.Max, CVec2i(75, 86));

    device->FinishHighResolutionScreenShot();
    EXPECT_FALSE(device->IsHighResolutionScreenShoting());
    EXPECT_TRUE(device->GetViewMatrixForHighResolutionScreenShot().IsIdentity(0));
    EXPECT_TRUE(device->GetProjectionMatrixForHighResolutionScreenShot().IsIdentity(0));
    EXPECT_TRUE(device->GetViewProjectionMatrixForHighResolutionScreenShot().IsIdentity(0));
    EXPECT_TRUE(device->GetViewInverseMatrixForHighResolutionScreenShot().IsIdentity(0));
    // Left open on purpose, so the fixture destroys the device while it holds a record.
    device->PrepareHighResolutionScreenShot();
    EXPECT_TRUE(device->IsHighResolutionScreenShoting()) << "the device frees a record left at its end";
}

} // namespace
} // namespace kbe::test
