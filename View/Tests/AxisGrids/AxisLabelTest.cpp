// The axis label on the recording backend: its circle and text geometry, its placement in
// pixels beyond the axis end, the slide search that keeps it on screen, the frame-thread
// rule for device work, and the reference label.

#include <Brannick/GAxisLabel.h>

#include "Support/TestShaders.h"
#include "Support/TestBackend.h"

#include <Brannick/GCullVisitor.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kbe::test {
namespace {

constexpr int c_size = 200;
constexpr float c_half = c_size / 2.0f;
constexpr float c_radius = 12.0f;

/// A label the test can make through the public constructor and reach the protected parts of.
class Label : public CAxisLabel
{
public:
    using CAxisLabel::CAxisLabel;
};

/// Orthographic: 200 world units across a 200-pixel viewport, one unit a pixel; near 1, far
/// 1000.
CMatrix4f Ortho()
{
    const float s = 2.0f / float(c_size);
    return CMatrix4f(s, 0, 0, 0, 0, s, 0, 0, 0, 0, -2.0f / 999.0f, 0, 0, 0, -1001.0f / 999.0f, 1);
}

/// A cull visitor that queues nothing: only the label's own part of the visit runs.
class PlacingOnlyCull : public CCullVisitor
{
public:
    using CCullVisitor::Visit;
    void Visit(CAxisLabel*) override { }
};

/// Perspective: 90 degrees vertically, square, near 1, far 1000, looking along -z.
CMatrix4f Perspective()
{
    const float n = 1.0f, f = 1000.0f;
    return CMatrix4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2.0f * f * n / (f - n), 0);
}

class AxisLabelPlacement : public ::testing::Test
{
protected:
    AxisLabelPlacement()
    {
        device->SetViewport(0, 0, c_size, c_size);
        Look(CVec3<float>(0, 0, 0), Ortho());
    }

    /// The camera on the +z side of the point, 100 units away, looking at it.
    void Look(const CVec3<float>& target, const CMatrix4f& projection)
    {
        device->SetViewMatrix(CMatrix4f::MakeTranslation(-(target + CVec3<float>(0, 0, 100))));
        device->SetProjectionMatrix(projection);
    }

    CRefPtr<Label> MakeLabel(const CVec3<float>& anchor, const CVec3<float>& direction)
    {
        CRefPtr<Label> label(new Label(anchor, direction));
        label->SetRadius(c_radius, 8);
        // What SetText gives a short text: the circle's extent.
        label->GetLabelAnimable().halfWidth = c_radius;
        label->GetLabelAnimable().halfHeight = c_radius;
        return label;
    }

    /// Pixel offset from the viewport centre of a point of the label's local space, as drawn.
    CVec2<float> Pixel(Label& label, const CVec3<float>& local)
    {
        const CVec3<float> world = label.GetLabelAnimable().GetAbsoluteTransform(nullptr)->TransformPoint(local);
        const CVec3<float> ndc = device->GetViewProjectionMatrix().TransformPoint(world);
        return {ndc.x * c_half, ndc.y * c_half};
    }

    void Place(Label& label) { label.GetLabelAnimable().UpdateScreenTransform(device.get()); }

    CTestBackend backend;
    std::unique_ptr<CGraphicsDevice> device{CGraphicsDevice::CreateGraphicsDevice(nullptr)};
};

void ExpectPixel(const CVec2<float>& actual, float x, float y, float tolerance = 0.05f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

TEST_F(AxisLabelPlacement, CentreSitsRadiusPixelsBeyondTheAnchorFacingTheViewer)
{
    struct Case
    {
        const char* name;
        bool perspective;
        CVec3<float> anchor;
        CVec3<float> direction;
        float x, y; // expected centre, pixels from the viewport centre
    };
    const float d = c_radius / std::sqrt(2.0f);
    const Case cases[] = {
        {"ortho along x", false, {10, 20, 0}, {1, 0, 0}, 22, 20},
        {"ortho down", false, {-30, 0, 0}, {0, -5, 0}, -30, -12},
        {"perspective diagonal", true, {0, 0, 0}, {1, 1, 0}, d, d},
        {"axis towards the viewer", false, {15, 15, 0}, {0, 0, 1}, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Look(CVec3<float>(0, 0, 0), c.perspective ? Perspective() : Ortho());
        CRefPtr<Label> label = MakeLabel(c.anchor, c.direction);
        Place(*label);
        const CVec2<float> centre = Pixel(*label, {0, 0, 0});
        ExpectPixel(centre, c.x, c.y);
        // One local unit is one pixel along the screen's right and up.
        const CVec2<float> right = Pixel(*label, {c_radius, 0, 0});
        const CVec2<float> up = Pixel(*label, {0, c_radius, 0});
        ExpectPixel(right, c.x + c_radius, c.y);
        ExpectPixel(up, c.x, c.y + c_radius);
        EXPECT_FALSE(label->IsDirtyTransform());
    }
}

TEST_F(AxisLabelPlacement, KeepsItsPixelSizeAtEveryDistance)
{
    for (float distance : {50.0f, 400.0f}) {
        device->SetViewMatrix(CMatrix4f::MakeTranslation({0, 0, -distance}));
        device->SetProjectionMatrix(Perspective());
        CRefPtr<Label> label = MakeLabel({0, 0, 0}, {0, 1, 0});
        Place(*label);
        const CVec2<float> centre = Pixel(*label, {0, 0, 0});
        const CVec2<float> right = Pixel(*label, {c_radius, 0, 0});
        EXPECT_NEAR(right.x - centre.x, c_radius, 0.05f) << distance;
        ExpectPixel(centre, 0, c_radius);
    }
}

TEST_F(AxisLabelPlacement, FollowsItsParentsTransform)
{
    CRefPtr<CGroupNode> parent(new CGroupNode);
    parent->SetTransform(CMatrix4f::MakeTranslation({-40, 10, 0}));
    CRefPtr<Label> label = MakeLabel({0, 0, 0}, {1, 0, 0});
    parent->AddChild(label.get());
    Place(*label);
    ExpectPixel(Pixel(*label, {0, 0, 0}), -28, 10);
}

TEST_F(AxisLabelPlacement, SlidesAlongASegmentUntilItFits)
{
    // The natural centre (107, 0) lies beyond the right edge; the path runs back to the
    // centre of the view, horizontally, so only x is clipped: the label stops at 100 - 12.
    CRefPtr<Label> label = MakeLabel({95, 0, 0}, {1, 0, 0});
    label->SetSlidePath(CCoord3<float>(), {{50, 0, 0}, {-50, 0, 0}}, {2});
    Place(*label);
    ExpectPixel(Pixel(*label, {0, 0, 0}), 100 - c_radius, 0);

    // As the camera moves the label stays inside the viewport, on its path.
    for (float x : {-30.0f, -10.0f, 20.0f, 45.0f}) {
        Look(CVec3<float>(x, 0, 0), Ortho());
        Place(*label);
        const CVec2<float> centre = Pixel(*label, {0, 0, 0});
        EXPECT_LE(std::abs(centre.x) + c_radius, c_half + 0.05f) << x;
        EXPECT_NEAR(centre.y, 0.0f, 0.05f) << x;
    }
}

TEST_F(AxisLabelPlacement, VerticalPathIsClippedInYOnly)
{
    // The anchor just above the top edge, the path straight down through the centre: the
    // label may overhang left or right (x range 1.1) but stops 12 pixels below the top.
    CRefPtr<Label> label = MakeLabel({96, 95, 0}, {0, 1, 0});
    label->SetSlidePath(CCoord3<float>(), {{96, 0, 0}, {96, -50, 0}}, {2});
    Place(*label);
    ExpectPixel(Pixel(*label, {0, 0, 0}), 96, 100 - c_radius);
}

TEST_F(AxisLabelPlacement, LandsOnTheFirstVisiblePointOfAnArc)
{
    // The first path point and the way to it lie outside; the half circle (bulge -1, turning
    // clockwise) from (150, -150) through (0, 0) to (150, 150) enters the box shrunk by the
    // label's half sizes at the bottom edge.
    CRefPtr<Label> label = MakeLabel({95, 0, 0}, {1, 0, 0});
    label->SetSlidePath(CCoord3<float>(), {{150, -150, -1}, {150, 150, 0}}, {2});
    Place(*label);
    const float hy = c_half - c_radius;
    const float expectedX = 150.0f - std::sqrt(150.0f * 150.0f - hy * hy);
    ExpectPixel(Pixel(*label, {0, 0, 0}), expectedX, -hy, 0.1f);
}

TEST_F(AxisLabelPlacement, ScreenshotTilesFitIntoTheWholeImage)
{
    // The whole image is frozen; the device then draws a tile of half the width and height
    // that shows the middle of the view at the same world units per pixel. The label fits
    // and slides against the whole image, not the tile.
    device->PrepareHighResolutionScreenShot();
    device->SetViewport(0, 0, c_size / 2, c_size / 2);
    const float s = 2.0f / float(c_size / 2);
    device->SetProjectionMatrix(CMatrix4f(s, 0, 0, 0, 0, s, 0, 0, 0, 0, -2.0f / 999.0f, 0, 0, 0, -1001.0f / 999.0f, 1));
    CRefPtr<Label> label = MakeLabel({95, 0, 0}, {1, 0, 0});
    label->SetSlidePath(CCoord3<float>(), {{50, 0, 0}, {-50, 0, 0}}, {2});
    Place(*label);
    const CMatrix4f& placed = *label->GetLabelAnimable().GetAbsoluteTransform(nullptr);
    EXPECT_NEAR(placed.m[12], 100 - c_radius, 0.05f);
    EXPECT_NEAR(placed.m[0], 1.0f, 1e-5f) << "one pixel of the tile is one world unit";
    device->FinishHighResolutionScreenShot();
}

TEST_F(AxisLabelPlacement, DegeneratePiecesOfThePathAreSkipped)
{
    // An arc between two equal points and a segment of no length find nothing: the search
    // goes on to the last polyline instead of dropping the label onto its anchor.
    CRefPtr<Label> label = MakeLabel({95, 0, 0}, {1, 0, 0});
    label->SetSlidePath(
        CCoord3<float>(),
        {{300, 300, 0}, {300, 400, 0}, {10, 10, 1}, {10, 10, 0}, {0, 20, 0}, {0, 20, 0}, {60, -50, 0}, {60, 50, 0}},
        {2, 2, 2, 2});
    Place(*label);
    const CVec2<float> centre = Pixel(*label, {0, 0, 0});
    EXPECT_TRUE(std::isfinite(centre.x) && std::isfinite(centre.y));
    // The vertical segment is visible from its start on.
    ExpectPixel(centre, 60, -50);
}

TEST_F(AxisLabelPlacement, WithoutAUsablePathTheLabelStaysPut)
{
    const std::vector<std::vector<unsigned>> counts = {{}, {0, 2}};
    for (const std::vector<unsigned>& count : counts) {
        CRefPtr<Label> label = MakeLabel({95, 0, 0}, {1, 0, 0});
        label->SetSlidePath(CCoord3<float>(), {{0, 0, 0}, {10, 0, 0}}, count);
        Place(*label);
        ExpectPixel(Pixel(*label, {0, 0, 0}), 107, 0);
    }
    // Counts naming more vertices than the path has read none of the missing ones.
    CRefPtr<Label> label = MakeLabel({95, 0, 0}, {1, 0, 0});
    label->SetSlidePath(CCoord3<float>(), {{300, 300, 0}}, {5});
    Place(*label);
    ExpectPixel(Pixel(*label, {0, 0, 0}), 107, 0);
}

TEST_F(AxisLabelPlacement, DeviceWorkStaysOnTheFrameThread)
{
    CRefPtr<Label> label = MakeLabel({0, 0, 0}, {1, 0, 0});
    PlacingOnlyCull cull;
    cull.SetGraphicsDevice(device.get());
    label->AcceptVisitor(&cull);
    ExpectPixel(Pixel(*label, {0, 0, 0}), 12, 0);

    // A walk off the frame thread leaves the device alone: the placement stays.
    label->SetAnchor({30, 0, 0});
    std::vector<CVisualNode*> handBack;
    cull.GetVisibleObjectCollection().SetHandBackList(&handBack);
    label->AcceptVisitor(&cull);
    cull.GetVisibleObjectCollection().SetHandBackList(nullptr);
    ExpectPixel(Pixel(*label, {0, 0, 0}), 12, 0);

    // The scene pass places its scene's labels on the frame thread before the cull.
    CRefPtr<CScene> scene(new CScene);
    scene->GetRootNode()->AddChild(label.get());
    EXPECT_EQ(scene->GetPreComputeTransformNodeSet().count(label.get()), 1u);
    label->GetAbsoluteTransform(device.get());
    ExpectPixel(Pixel(*label, {0, 0, 0}), 42, 0);
    scene->GetRootNode()->RemoveChild(label.get());
    EXPECT_EQ(scene->GetPreComputeTransformNodeSet().count(label.get()), 0u);
}

// ---- Geometry -----------------------------------------------------------------------------

TEST(AxisLabelGeometry, CircleAndColours)
{
    CTestBackend backend;
    CRefPtr<Label> label(new Label({0, 0, 0}, {1, 0, 0}));
    ASSERT_TRUE(label->GetCircleRenderable());
    EXPECT_EQ(label->GetRenderableCount(), 2u);
    EXPECT_EQ(label->GetOnlyRenderable(), label->GetRenderable(0));
    EXPECT_EQ(label->GetCircleRenderable()->GetStateSet(), label->GetOnlyRenderable()->GetStateSet());
    EXPECT_EQ(label->GetCircleRenderable()->PrimitiveType(), OT_LINE_STRIP);
    EXPECT_EQ(label->GetTextColor(), CColor::Sienna);

    // Colouring before the circle exists colours nothing, and does not fail.
    label->SetCircleColor(CColor::Red);
    label->SetRadius(10.0f, 6);
    std::vector<CVec3<float>> vertices;
    label->GetCircleRenderable()->GetVertexArray(vertices);
    ASSERT_EQ(vertices.size(), 7u);
    EXPECT_EQ(vertices.front(), vertices.back());
    EXPECT_NEAR(vertices[1].x, 5.0f, 1e-5f);
    EXPECT_NEAR(vertices[1].y, 10.0f * std::sin(3.14159265f / 3.0f), 1e-5f);
    label->SetCircleColor(CColor::Red);
    EXPECT_FALSE(label->GetBoundingBox().IsValid());

    // A copy shares the renderables and places itself with an animable of its own.
    label->SetSlidePath(CCoord3<float>(), {{1, 2, 0}}, {1});
    CRefPtr<Label> copy(new Label(*label));
    EXPECT_EQ(copy->GetCircleRenderable(), label->GetCircleRenderable());
    EXPECT_EQ(copy->GetOnlyRenderable(), label->GetOnlyRenderable());
    EXPECT_NE(&copy->GetLabelAnimable(), &label->GetLabelAnimable());
    EXPECT_EQ(copy->GetLabelAnimable().radius, 10.0f);
    EXPECT_EQ(copy->GetLabelAnimable().slidePoints.size(), 1u);
    copy->SetAnchor({3, 0, 0});
    EXPECT_EQ(label->GetAnchor(), CVec3<float>(0, 0, 0));

    label->SetRadius(10.0f, 0);
    label->GetCircleRenderable()->GetVertexArray(vertices);
    EXPECT_TRUE(vertices.empty());
}

TEST(AxisLabelGeometry, TextIsCentredAndSizesTheLabel)
{
    CTestBackend backend;
    CRefPtr<Label> label(new Label({0, 0, 0}, {1, 0, 0}));
    label->SetRadius(12.0f, 8);
    label->SetText(L"1", 12.0f);
    auto* text = static_cast<CPrimitiveRenderable*>(label->GetOnlyRenderable());
    std::vector<CVec3<float>> positions;
    text->GetVertexArray(positions);
    if (positions.empty())
        GTEST_SKIP() << "no default font in the resource folder";
    CBox3<float> box;
    for (const CVec3<float>& p : positions)
        box.Merge(p);
    EXPECT_NEAR(box.Min.x + box.Max.x, 0.0f, 1e-4f);
    EXPECT_NEAR(box.Min.y + box.Max.y, 0.0f, 1e-4f);
    // A short text keeps the circle's size.
    EXPECT_EQ(label->GetLabelAnimable().halfWidth, 12.0f);
    EXPECT_EQ(label->GetLabelAnimable().halfHeight, 12.0f);

    label->SetText(L"ABCDEFGH", 12.0f);
    text->GetVertexArray(positions);
    box.Reset();
    for (const CVec3<float>& p : positions)
        box.Merge(p);
    EXPECT_GT(box.Max.x - box.Min.x, 24.0f);
    EXPECT_FLOAT_EQ(label->GetLabelAnimable().halfWidth, (box.Max.x - box.Min.x) / 2.0f);

    // An empty text leaves nothing of the old one.
    label->SetText(L"", 12.0f);
    text->GetVertexArray(positions);
    EXPECT_TRUE(positions.empty());
    label->SetText(nullptr, 12.0f);
    EXPECT_EQ(label->GetLabelAnimable().halfWidth, 12.0f);
}

TEST(AxisLabelGeometry, StandardProgramOnlyOnRenderSystemFourOnceComplete)
{
    CTestBackend backend{CRenderConfigManager::RS_ANGLE};
    CRefPtr<Label> before(new Label({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(before->GetOnlyRenderable()->GetStateSet()->GetShaderProgram(), nullptr);

    CShaderProgram* program = test::CompletedStandardShader();
    ASSERT_TRUE(program != nullptr);
    CRefPtr<Label> label(new Label({0, 0, 0}, {1, 0, 0}));
    const CStateSet* states = label->GetOnlyRenderable()->GetStateSet();
    EXPECT_EQ(states->GetShaderProgram(), program);
    EXPECT_EQ(label->GetCircleRenderable()->GetStateSet(), states);
    EXPECT_TRUE(states->GetDepthTestEnabled());
    EXPECT_EQ(states->GetDepthTestFunction(), FTF_ALWAYS_PASS);
    EXPECT_FALSE(states->GetLightingEnabled());
}

// ---- Reference labels ---------------------------------------------------------------------

TEST(RefAxisLabel, ShowsTheSourceAndItsSettersAreSafe)
{
    CTestBackend backend;
    CRefPtr<Label> source(new Label({5, 6, 7}, {0, 1, 0}));
    source->SetRadius(9.0f, 8);
    source->SetTransform(CMatrix4f::MakeTranslation({1, 2, 3}));
    source->SetSlidePath(CCoord3<float>(), {{1, 2, 0}}, {1});
    CRefPtr<CRefAxisLabel> reference(new CRefAxisLabel(source.get(), true, true));
    EXPECT_EQ(reference->GetSource(), source.get());
    EXPECT_TRUE(reference->IsSyncTransform());
    EXPECT_EQ(reference->GetRenderableCount(), 2u);
    EXPECT_EQ(reference->GetOnlyRenderable(), nullptr);
    EXPECT_EQ(reference->GetCircleRenderable(), nullptr);
    for (std::uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(static_cast<CRefRenderable*>(reference->GetRenderable(i))->GetSource(false),
                  source->GetRenderable(i));
    EXPECT_EQ(reference->GetAnchor(), CVec3<float>(5, 6, 7));
    EXPECT_EQ(reference->GetLabelAnimable().radius, 9.0f);
    EXPECT_EQ(reference->GetLabelAnimable().slidePoints.size(), 1u);
    EXPECT_EQ(*reference->GetTransform(), CMatrix4f::MakeTranslation({1, 2, 3}));

    // The setters have no geometry of their own to change and leave the source's alone.
    reference->SetRadius(30.0f, 4);
    reference->SetCircleColor(CColor::Blue);
    reference->SetText(L"A", 12.0f);
    reference->RemoveAll();
    EXPECT_EQ(reference->GetRenderableCount(), 2u);
    std::vector<CVec3<float>> circle;
    source->GetCircleRenderable()->GetVertexArray(circle);
    EXPECT_EQ(circle.size(), 9u);
    EXPECT_EQ(circle[0].x, 9.0f);

    // It follows the source's transform until it gets one of its own.
    source->SetTransform(CMatrix4f::MakeTranslation({4, 0, 0}));
    EXPECT_EQ(*reference->GetTransform(), CMatrix4f::MakeTranslation({4, 0, 0}));
    source->SetVisible(false);
    EXPECT_FALSE(reference->IsVisible());
    reference->SetTransform(CMatrix4f::MakeTranslation({0, 9, 0}));
    EXPECT_FALSE(reference->IsSyncTransform());
    source->SetTransform(CMatrix4f());
    EXPECT_EQ(*reference->GetTransform(), CMatrix4f::MakeTranslation({0, 9, 0}));
    EXPECT_EQ(reference->GetManageredMemBytes(), reference->CAxisLabel::GetManageredMemBytes() + 16);
}

TEST(RefAxisLabel, MadeByTheReferenceTreeBuilder)
{
    CTestBackend backend;
    CRefPtr<Label> source(new Label({0, 0, 0}, {1, 0, 0}));
    CRefPtr<CGroupNode> group(new CGroupNode);
    group->AddChild(source.get());
    CRefPtr<CRefGroupNode> mirror(new CRefGroupNode(group.get(), true, true));
    ASSERT_EQ(mirror->NumChildren(), 1u);
    auto* reference = dynamic_cast<CRefAxisLabel*>(mirror->GetChild(0));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetSource(), source.get());
    group->RemoveChild(source.get());
    EXPECT_EQ(mirror->NumChildren(), 0u);
    EXPECT_THROW(new CRefAxisLabel(nullptr, true, true), CErrorException);
}

} // namespace
} // namespace kbe::test
