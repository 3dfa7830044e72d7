// The world-anchored 2D family on the recording backend: the base's one renderable and flag
// word, the screen-size placement marker objects rely on, point sets, and reference 2D
// graphics that follow their source.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GMarker.h>
#include <Brannick/GMarkerObject.h>
#include <Brannick/GMarkerSet.h>
#include <Brannick/GPointSet.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GRefVectorGraphics2D.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVectorGraphics2D.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

/// The aspect of the tests' 100 × 80 viewport.
constexpr float c_aspect = 100.0f / 80.0f;

/// An orthographic projection (row vectors) of the box −10 to 10 high, near 1, far 100,
/// looking along −z.
CMatrix4f Orthographic()
{
    // Half the height is 10 and half the width 12.5, so y = 10 and x = 12.5 both map to 1. One
    // world unit covers 4 pixels at every depth; z = −1 and z = −100 map to −1 and 1.
    const float n = 1.0f, f = 100.0f;
    return CMatrix4f(0.1f / c_aspect, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, -2 / (f - n), 0, 0, 0, -(f + n) / (f - n), 1);
}

/// A perspective projection of a 90° vertical field of view, near 1, far 100.
CMatrix4f Perspective()
{
    // Here w = −z, so a world unit covers 40 / d pixels at distance d: 20 at a distance of 2 but
    // only about 1.3 at 30. The screen-size tests depend on this spread.
    const float n = 1.0f, f = 100.0f;
    return CMatrix4f(1 / c_aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0);
}

/// A 2D figure of one triangle, 10 pixels wide.
CRefPtr<CVectorGraphics2D> Figure(const CVec3f& anchor)
{
    CRefPtr<CVectorGraphics2D> figure = new test::CMade<CVectorGraphics2D>;
    // The geometry goes straight into the renderable, which leaves the figure's other settings at
    // their defaults. The cast is unchecked and relies on a new figure holding one primitive
    // renderable.
    auto* triangle = static_cast<CPrimitiveRenderable*>(figure->GetOnlyRenderable());
    triangle->SetVertexArray(std::vector<CVec3f>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, true);
    triangle->SetPrimitiveType(OT_TRIANGLE_LIST);
    figure->SetAnchor(anchor);
    return figure;
}

// Sets up the window and the eye at the origin for the whole family. Tests that switch the
// projection do so on the device, and the placement follows at the next ComputeAbsTransform.
class WorldPos2DTest : public ::testing::Test
{
protected:
    WorldPos2DTest()
    {
        m_device.SetViewport(0, 0, 100, 80);
        m_device.SetViewMatrix(CMatrix4f());
        m_device.SetProjectionMatrix(Perspective());
    }
    // The marker registry is static and would carry over into the next test. This body runs before
    // the members are destroyed, so the release happens while the backend still exists.
    ~WorldPos2DTest() override { CMarker::ReleaseRegistry(); }

    /// The window pixel of the figure's local point under its absolute transform.
    CVec2f Pixel(CVectorGraphics2D& figure, const CVec3f& local)
    {
        // Recomputes the placement on each call, so setter changes made just before are seen. When
        // the computation stops early, the pixel comes from the last transform that succeeded.
        figure.Get2DAnimable().ComputeAbsTransform(&m_device);
        CVec2f screen;
        m_device.SceneToScreenPoint(figure.GetAbsoluteTransform(nullptr)->TransformPoint(local), screen);
        return screen;
    }

    // The device takes the backend's log, so the backend has to be declared first and outlive it.
    CTestBackend m_backend;
    test::CDrawRecordingDevice m_device{m_backend.Log()};
};

TEST_F(WorldPos2DTest, EveryKindStartsWithOneRenderableAndTheOverlayFlag)
{
    // Factories instead of finished nodes, so that each node is built inside its own trace and its
    // construction can be told apart in a failure.
    const std::vector<std::pair<std::string, std::function<CRefPtr<CWorldPos2DNodeBase>()>>> kinds = {
        {"vector graphics", [] { return CRefPtr<CWorldPos2DNodeBase>(new test::CMade<CVectorGraphics2D>); }},
        {"point set", [] { return CRefPtr<CWorldPos2DNodeBase>(new CPointSet({}, CColor::White, 1)); }},
        {"marker object", [] { return CRefPtr<CWorldPos2DNodeBase>(new CMarkerObject({}, 0, CColor::White, false)); }},
        {"marker set", [] { return CRefPtr<CWorldPos2DNodeBase>(new CMarkerSet({}, 0, CColor::White, false)); }},
    };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        const CRefPtr<CWorldPos2DNodeBase> node = make();
        // An exact comparison of the whole flag word: a further flag set by one kind would fail
        // here too.
        EXPECT_EQ(node->Flags(), SNF_OVERLAY);
        EXPECT_EQ(node->GetRenderableCount(), 1u);
        ASSERT_NE(node->GetOnlyRenderable(), nullptr);
        EXPECT_EQ(node->GetOnlyRenderable(), node->GetRenderable(0));
        const CStateSet* states = node->GetOnlyRenderable()->GetStateSet();
        ASSERT_NE(states, nullptr) << "with the 2D state";
        // OpenGL writes depth only while the depth test is enabled. Passing always, instead of
        // switching the test off, lets the overlay draw over everything and still write its depth.
        EXPECT_TRUE(states->GetDepthTestEnabled());
        EXPECT_EQ(states->GetDepthTestFunction(), FTF_ALWAYS_PASS);
        EXPECT_TRUE(states->GetDepthWriteEnabled());
        EXPECT_FALSE(states->GetLightingEnabled());
    }
}

// The name means the plain renderable added last, not that the node holds just one. References
// never qualify, and when the named one is removed the node does not fall back to an earlier one.
TEST_F(WorldPos2DTest, TheOnlyRenderableFollowsWhatIsAddedAndRemoved)
{
    const CRefPtr<CWorldPos2DNodeBase> node = new test::CMade<CVectorGraphics2D>;
    CRenderable* first = node->GetOnlyRenderable();
    const CRefPtr<CRenderable> reference = new CRefRenderable(first);
    node->AddRenderable(reference.get());
    EXPECT_EQ(node->GetOnlyRenderable(), nullptr) << "a reference renderable leaves none";
    const CRefPtr<CRenderable> plain = new CPrimitiveRenderable(false);
    node->AddRenderable(plain.get());
    // The node now holds three renderables and still names one, because the last one added is
    // plain.
    EXPECT_EQ(node->GetOnlyRenderable(), plain.get());
    node->RemoveRenderable(plain.get());
    EXPECT_EQ(node->GetOnlyRenderable(), nullptr) << "never left naming a renderable that went";
    node->RemoveAll();
    EXPECT_EQ(node->GetRenderableCount(), 0u);
    EXPECT_EQ(node->GetOnlyRenderable(), nullptr);
}

TEST_F(WorldPos2DTest, AFigureKeepsOnePixelPerUnitAtAnyDistanceAndUnderBothProjections)
{
    for (const bool orthographic : {false, true}) {
        m_device.SetProjectionMatrix(orthographic ? Orthographic() : Perspective());
        // In perspective the figure must be scaled by 0.05 at a distance of 2 and by 0.75 at 30,
        // in orthographic projection by 0.25 at both. Ten local units come to ten pixels in all
        // four cases.
        for (const float depth : {-2.0f, -30.0f}) {
            SCOPED_TRACE(std::string(orthographic ? "orthographic " : "perspective ") + std::to_string(depth));
            const CRefPtr<CVectorGraphics2D> figure = Figure({1, 0.5f, depth});
            const CVec2f origin = Pixel(*figure, {0, 0, 0});
            const CVec2f right = Pixel(*figure, {10, 0, 0});
            const CVec2f up = Pixel(*figure, {0, 10, 0});
            EXPECT_NEAR(right.x - origin.x, 10.0f, 1e-3f);
            EXPECT_NEAR(right.y - origin.y, 0.0f, 1e-3f);
            EXPECT_NEAR(up.y - origin.y, 10.0f, 1e-3f);
            CVec2f anchor;
            // The local origin must fall on the pixel of the anchor itself, so the scaling happens
            // about the anchor. For the near perspective case that is x = 50 + 20 · 1 = 70.
            m_device.SceneToScreenPoint({1, 0.5f, depth}, anchor);
            EXPECT_NEAR(origin.x, anchor.x, 1e-3f);
            EXPECT_NEAR(origin.y, anchor.y, 1e-3f);
        }
    }
}

TEST_F(WorldPos2DTest, RotationTranslationAndTheEarlyStopsOfTheScreenTransform)
{
    const CRefPtr<CVectorGraphics2D> figure = Figure({0, 0, -5});
    figure->SetRotation(90);
    figure->SetTranslation({3, 0});
    // The anchor is on the view axis, at x = 50. With the shift applied after the rotation the
    // origin lands at 53; a shift turned along with the figure would leave it at 50.
    const CVec2f origin = Pixel(*figure, {0, 0, 0});
    const CVec2f right = Pixel(*figure, {10, 0, 0});
    EXPECT_NEAR(right.x - origin.x, 0.0f, 1e-3f) << "a quarter turn counter-clockwise";
    EXPECT_NEAR(right.y - origin.y, 10.0f, 1e-3f);
    EXPECT_NEAR(origin.x - 50.0f, 3.0f, 1e-3f) << "translated along the screen axes";

    // Behind the eye, or beyond the far plane with near-far clipping: the last transform stays.
    const CMatrix4f before = *figure->GetAbsoluteTransform(nullptr);
    figure->SetAnchor({0, 0, 5});
    figure->Get2DAnimable().ComputeAbsTransform(&m_device);
    EXPECT_EQ(*figure->GetAbsoluteTransform(nullptr), before) << "hit tests and culling still see it there";
    // A stopped computation leaves the flag set, so the next frame tries again instead of taking
    // the old matrix as current.
    EXPECT_TRUE(figure->IsDirtyTransform());
    // The distance of 500 is past the far plane at 100. The figure is skipped only because
    // near-far clipping is on; turning that off below lets the same anchor be placed.
    figure->SetAnchor({0, 0, -500});
    figure->SetNearFarClip(true);
    figure->Get2DAnimable().ComputeAbsTransform(&m_device);
    EXPECT_EQ(*figure->GetAbsoluteTransform(nullptr), before);
    figure->SetNearFarClip(false);
    figure->Get2DAnimable().ComputeAbsTransform(&m_device);
    // At 500 a pixel is 12.5 world units wide, against 0.125 at the first anchor's distance of 5,
    // so a computed matrix cannot equal the old one.
    EXPECT_NE(*figure->GetAbsoluteTransform(nullptr), before);
    EXPECT_FALSE(figure->IsDirtyTransform());
}

TEST_F(WorldPos2DTest, AnOrientedFigureWithNoScreenDirectionStaysUnrotated)
{
    // Straight along the view: the right direction has no length on screen.
    const CRefPtr<CVectorGraphics2D> figure = Figure({0, 0, -5});
    // The anchor lies on the view axis, so a step along −z projects to the same pixel and gives no
    // angle to rotate by. The figure must then keep its own x axis to the right.
    figure->SetRightDirection({0, 0, -1});
    figure->SetFaceUpward(true);
    const CVec2f origin = Pixel(*figure, {0, 0, 0});
    const CVec2f right = Pixel(*figure, {10, 0, 0});
    EXPECT_NEAR(right.x - origin.x, 10.0f, 1e-3f);
    EXPECT_NEAR(right.y - origin.y, 0.0f, 1e-3f);
    // Pointing left on screen with face upward: turned half a turn back to the right.
    figure->SetRightDirection({-1, 0, 0});
    // A plain half turn would put this point 10 pixels to the left; facing upward adds another
    // half turn, so it ends up 10 pixels to the right.
    const CVec2f flipped = Pixel(*figure, {10, 0, 0});
    EXPECT_NEAR(flipped.x - Pixel(*figure, {0, 0, 0}).x, 10.0f, 1e-3f);
}

TEST_F(WorldPos2DTest, APointSetHoldsItsPointsColourAndSize)
{
    const std::vector<CVec3f> points{{1, 2, 3}, {4, 5, 6}};
    // Sizes below one pixel are raised to one: 0.5 becomes 1, while 1 and 4 are kept.
    for (const auto& [size, expected] : {std::pair{0.5f, 1.0f}, {1.0f, 1.0f}, {4.0f, 4.0f}}) {
        SCOPED_TRACE(size);
        const CRefPtr<CPointSet> set = new CPointSet(points, CColor(9, 8, 7), size);
        auto* renderable = static_cast<CPrimitiveRenderable*>(set->GetOnlyRenderable());
        EXPECT_EQ(renderable->PrimitiveType(), OT_POINT_LIST);
        EXPECT_EQ(renderable->GetStateSet()->GetPointSize(), expected);
        std::vector<CVec3f> positions;
        renderable->GetVertexArray(positions);
        EXPECT_EQ(positions, points);
        std::vector<CColor> colours;
        renderable->GetColorArray(colours);
        // The single colour is repeated for every point, so the colour array is as long as the
        // vertex array.
        EXPECT_EQ(colours, std::vector<CColor>(2, CColor(9, 8, 7)));
        // The points stay in scene coordinates and are not rescaled to pixels, so the box ends at
        // the largest point.
        EXPECT_EQ(set->GetBoundingBox().Max, CVec3f(4, 5, 6));
    }
    const CRefPtr<CPointSet> empty = new CPointSet({}, CColor::White, 3);
    EXPECT_EQ(empty->GetOnlyRenderable()->GetVertexCount(), 0u);
}

// Uses no fixture, because each pass needs a backend made for its own render system. Only RS_ANGLE
// with a completed program is expected to give the sets a shader; the other three combinations
// must leave it null.
TEST(WorldPos2DProgramTest, OnRenderSystem4TheSetsTakeTheStandardShaderOnceItIsComplete)
{
    for (const auto rs : {CRenderConfigManager::RS_OPENGL, CRenderConfigManager::RS_ANGLE}) {
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::to_string(int(rs)) + (complete ? " complete" : " incomplete"));
            CTestBackend backend(rs);
            // Creating the program by name does not complete it. Without a vertex shader the sets
            // must ignore it even though the manager already knows it.
            CShaderProgram* program = CShaderProgramManager::GetInstance()->GetOrCreate(L"StandardShader", SL_AUTO);
            if (complete) {
                CShader* vertex =
                    CShaderProgramManager::GetInstance()->GetOrCreateShader(L"standard_v", CShader::ST_VERTEX, SL_AUTO);
                vertex->LoadShaderFromStr("S");
                program->SetVertexShader(vertex);
            }
            const bool expected = complete && rs == CRenderConfigManager::RS_ANGLE;
            // The sets are built after the vertex shader is attached, and their state is read
            // straight after construction, so the program has to be in place by then.
            const CRefPtr<CPointSet> points = new CPointSet({{0, 0, -5}}, CColor::White, 1);
            EXPECT_EQ(points->GetOnlyRenderable()->GetStateSet()->GetShaderProgram(), expected ? program : nullptr);
            const CRefPtr<CMarkerSet> markers = new CMarkerSet({{0, 0, -5}}, 0, CColor::White, false);
            CMarkerSetRenderable* renderable = markers->GetMarkerSetRenderable();
            EXPECT_EQ(renderable->GetStateSet()->GetShaderProgram(), expected ? program : nullptr);

            test::CTestGraphicsDevice device(nullptr, backend.Log());
            device.SetViewport(0, 0, 64, 64);
            // Drawing must hand the matrix to the program exactly once, and not at all when the
            // set has none. The log belongs to this pass's backend, so earlier passes do not
            // count.
            renderable->Render(&device);
            EXPECT_EQ(backend.Factory().ShaderLog().Count("ApplyUniformData(standard_v,mvpMatrix,"), expected ? 1 : 0)
                << "the canvas matrix for the program";
            // Done in every pass, since no fixture does it here and the next pass starts with a
            // new backend.
            CMarker::ReleaseRegistry();
        }
    }
}

// ---- Reference 2D graphics -----------------------------------------------------------------

TEST_F(WorldPos2DTest, AReferenceFollowsItsSourcesPlacementUntilItIsPlacedItself)
{
    const CRefPtr<CVectorGraphics2D> source = Figure({1, 2, 3});
    source->SetRotation(30);
    // This constructor takes no matrix, so the reference follows the source's placement from the
    // start. The two flags are for visibility and priority, in that order.
    const CRefPtr<CRefVectorGraphics2D> reference = new CRefVectorGraphics2D(source.get(), true, false);
    EXPECT_TRUE(reference->IsSyncVisibility());
    EXPECT_TRUE(reference->IsSyncTransform());
    EXPECT_FALSE(reference->IsSyncPriority());
    EXPECT_EQ(reference->GetAnchor(), CVec3f(1, 2, 3));
    EXPECT_EQ(reference->GetRotation(), 30.0f);
    EXPECT_EQ(reference->Flags(), source->Flags());

    source->SetAnchor({4, 5, 6});
    source->SetScaling({2, 2});
    EXPECT_EQ(reference->GetAnchor(), CVec3f(4, 5, 6)) << "every 2D setting follows a transform change";
    EXPECT_EQ(reference->GetScaling(), CVec2f(2, 2));
    // The node's own transform is followed as well as the 2D settings, so both parts of the
    // placement stay in step.
    source->SetPosition({7, 0, 0});
    EXPECT_EQ(reference->GetTransform()->GetTranslation(), CVec3f(7, 0, 0));

    // A shift of the source's coordinates moves the reference back, and it still follows.
    CVec3<float> offset(1, 0, 0);
    // The notification is sent by hand with the offset as its data: 7 − 1 = 6. It must not count
    // as a placement by the caller, or the reference would stop following.
    reference->Update(SNE_LARGE_COORDS_UNDONE, &offset);
    EXPECT_EQ(reference->GetTransform()->GetTranslation(), CVec3f(6, 0, 0));
    EXPECT_TRUE(reference->IsSyncTransform());
    source->SetAnchor({0, 0, 1});
    EXPECT_EQ(reference->GetAnchor(), CVec3f(0, 0, 1));

    // A setter called on the reference itself ends the following for good; later changes to the
    // source must not overwrite it.
    reference->SetAnchor({9, 9, 9});
    EXPECT_FALSE(reference->IsSyncTransform());
    source->SetAnchor({1, 1, 1});
    EXPECT_EQ(reference->GetAnchor(), CVec3f(9, 9, 9)) << "its own placement from then on";

    // Giving a matrix counts as an own placement from the start, so transform following is off
    // while the other two flags are still taken from the arguments.
    const CRefPtr<CRefVectorGraphics2D> placed =
        new CRefVectorGraphics2D(source.get(), CMatrix4f::MakeTranslation({0, 3, 0}), false, true);
    EXPECT_FALSE(placed->IsSyncTransform());
    EXPECT_FALSE(placed->IsSyncVisibility());
    EXPECT_TRUE(placed->IsSyncPriority());
    EXPECT_EQ(placed->GetTransform()->GetTranslation(), CVec3f(0, 3, 0));
}

TEST_F(WorldPos2DTest, AReferenceMirrorsTheSourcesRenderablesAndVisibility)
{
    const CRefPtr<CVectorGraphics2D> source = Figure({});
    const CRefPtr<CRefVectorGraphics2D> follower = new CRefVectorGraphics2D(source.get(), true, false);
    // Differs from the follower only in not following visibility, so the check after SetVisible
    // shows what that flag alone does.
    const CRefPtr<CRefVectorGraphics2D> apart = new CRefVectorGraphics2D(source.get(), false, false);
    ASSERT_EQ(follower->GetRenderableCount(), 1u);
    EXPECT_TRUE(follower->GetRenderable(0)->IsRefRenderable());
    // The mirrored entries are reference renderables, and those never count as the only
    // renderable. Code that handles references must use GetRenderable and not GetOnlyRenderable.
    EXPECT_EQ(follower->GetOnlyRenderable(), nullptr);

    const CRefPtr<CRenderable> own = new CPrimitiveRenderable(false);
    // The call is ignored without an error. Otherwise the list would no longer match the source's,
    // entry for entry.
    follower->AddRenderable(own.get());
    EXPECT_EQ(follower->GetRenderableCount(), 1u) << "its own renderables change only with the source";

    const CRefPtr<CRenderable> added = new CPrimitiveRenderable(false);
    source->AddRenderable(added.get());
    // New entries keep the source's order: the second renderable of the source is wrapped at index
    // 1, and removing it there takes the wrapper away again.
    ASSERT_EQ(follower->GetRenderableCount(), 2u);
    EXPECT_EQ(static_cast<CRefRenderable*>(follower->GetRenderable(1))->GetSource(false), added.get());
    source->RemoveRenderable(added.get());
    EXPECT_EQ(follower->GetRenderableCount(), 1u);

    source->SetVisible(false);
    EXPECT_FALSE(follower->IsVisible());
    EXPECT_TRUE(apart->IsVisible());

    // A copy listens to the source too.
    const CRefPtr<CRefVectorGraphics2D> copy = new CRefVectorGraphics2D(*follower);
    source->SetVisible(true);
    EXPECT_TRUE(copy->IsVisible());
    // The anchor is set after the copying, so the copy can only know it by being registered with
    // the source itself.
    source->SetAnchor({2, 0, 0});
    EXPECT_EQ(copy->GetAnchor(), CVec3f(2, 0, 0));

    // A reference cannot exist without a source. The constructor throws before the smart pointer
    // takes anything over, and the language frees the memory of the unfinished object.
    EXPECT_THROW(CRefPtr<CRefVectorGraphics2D>(new CRefVectorGraphics2D(nullptr, true, true)), CErrorException);
}

// The mirror must pick the node type that fits its child. A general reference node would lose the
// anchor and with it the screen-size placement.
TEST_F(WorldPos2DTest, AReferenceGroupMirrorsA2DFigureAsAReferenceFigure)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CVectorGraphics2D> figure = Figure({1, 1, 1});
    group->AddChild(figure.get());
    const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(group.get(), false, false);
    ASSERT_EQ(mirror->NumChildren(), 1u);
    auto* reference = dynamic_cast<CRefVectorGraphics2D*>(mirror->GetChild(0));
    // Stops here if the child is of another type, because the lines below use the pointer.
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetSource(), figure.get());
    EXPECT_EQ(reference->GetAnchor(), CVec3f(1, 1, 1));
}

} // namespace
} // namespace kbe
