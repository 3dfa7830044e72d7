// Large-coordinate fixing of visual nodes: re-basing on first submission, undoing it when
// fixing goes off or new vertex data arrive, renderables added later, and reference nodes
// that share a source's re-based vertex data.

#include "Support/TestBackend.h"
#include "Support/TestRenderPool.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GBufferIterator.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kbe {
namespace {

using test::CEventRecorder;
using Points = std::vector<CVec3f>;

// Ten million units out, with small differences between the points: exact in floats.
const Points kFar{{1e7f, 2e7f, 5}, {1e7f + 4, 2e7f, 5}, {1e7f, 2e7f + 2, 9}};
const Points kFarLocal{{0, 0, 0}, {4, 0, 0}, {0, 2, 4}};
const CVec3<double> kFarOffset(1e7, 2e7, 5);

/// The renderable's positions, moved by the matrix when there is one.
Points PositionsOf(const CRenderable& renderable, const CMatrix4f* matrix = nullptr)
{
    CRenderOperation operation;
    renderable.GetRenderOperation(operation);
    CBufferPointIterator points(operation, matrix);
    Points out;
    for (CVec3f p; points.Next(p);)
        out.push_back(p);
    return out;
}

/// The points moved by the matrix.
Points Moved(const Points& points, const CMatrix4f& matrix)
{
    Points out;
    for (const CVec3f& p : points)
        out.push_back(matrix.TransformPoint(p));
    return out;
}

/// Where the node's renderable lies in the world.
Points WorldOf(CVisualNode& node, std::uint32_t index = 0)
{
    return PositionsOf(*node.GetRenderable(index), node.GetAbsoluteTransform(nullptr));
}

/// Points equal within the float resolution at their size (two units at twenty million).
void ExpectSamePlace(const Points& actual, const Points& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(actual[i][axis], expected[i][axis], 4.0f) << what << ", point " << i << ", axis " << axis;
}

class LargeCoordsFix : public ::testing::Test
{
protected:
    LargeCoordsFix()
    {
        m_visitor.SetRenderQueue(&m_pool);
        m_visitor.BeginStatisticsOnce();
        Registry().EnableLargeCoordsFix(true);
    }
    ~LargeCoordsFix() override
    {
        CVisualNode::ApplyDeferredLargeCoordsEvents();
        Registry().EnableLargeCoordsFix(false);
        Registry().clear();
    }
    static CLargeCoordsGlobalManager& Registry() { return CSingleton<CLargeCoordsGlobalManager>::GetInstance(); }

    /// A node holding one primitive renderable per point set.
    static CRefPtr<CVisualNode> MakeNode(const std::vector<Points>& sets)
    {
        CRefPtr<CVisualNode> node = new CVisualNode;
        for (const Points& points : sets)
            node->AddRenderable(MakeRenderable(points));
        return node;
    }
    static CPrimitiveRenderable* MakeRenderable(const Points& points)
    {
        auto* renderable = new CPrimitiveRenderable(false);
        renderable->SetVertexArray(points, false);
        return renderable;
    }

    /// What the cull walk does with a visible node.
    void Submit(CVisualNode& node) { node.AddToRender(&m_visitor.GetVisibleObjectCollection()); }

    const CLargeCoordsNodeInfo* RecordOf(CSceneNode& node) { return Registry().GetLargeCoordsNodeInfo(&node); }

    test::CTestBackend m_backend;
    test::CTestRenderPool m_pool;
    CCullVisitor m_visitor;
};

// The node is turned about the origin: its matrix does not place it exactly, and the
// positions it draws must still stay where they were, within the float resolution there.
TEST_F(LargeCoordsFix, ARotatedFarNodeKeepsItsPlaceThroughFixDrawAndRemoval)
{
    const CRefPtr<CVisualNode> node = MakeNode({kFar});
    node->SetRotate({0, 0, 0}, {0, 0, 1}, 0.3f);
    const CMatrix4f placed = *node->GetTransform();
    const Points world = WorldOf(*node);
    CEventRecorder events(*node);

    Submit(*node);
    const CLargeCoordsNodeInfo* record = RecordOf(*node);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->fixed);
    EXPECT_EQ(record->offset, kFarOffset);
    EXPECT_EQ(PositionsOf(*node->GetRenderable(0)), kFarLocal) << "the vertex data holds small numbers";
    ExpectSamePlace(WorldOf(*node), world, "fixed");
    EXPECT_EQ(events.Count(SNE_TRANSFORM_CHANGED), 0) << "nothing moved in the world";
    EXPECT_EQ(m_pool.Count(), 1u) << "drawn as before";

    Registry().EnableLargeCoordsFix(false);
    Submit(*node);
    EXPECT_EQ(PositionsOf(*node->GetRenderable(0)), kFar) << "the positions come back exactly";
    ExpectSamePlace(WorldOf(*node), world, "unfixed");
    EXPECT_EQ(RecordOf(*node), nullptr);
    EXPECT_TRUE(events.Codes().empty()) << "a walk hears nothing of the change";

    CVisualNode::ApplyDeferredLargeCoordsEvents();
    EXPECT_EQ(events.Count(SNE_LARGE_COORDS_UNDONE), 1);
    EXPECT_EQ(events.Count(SNE_TRANSFORM_CHANGED), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(node->GetTransform()->m[i], placed.m[i], 1.0f) << "element " << i;
}

TEST_F(LargeCoordsFix, ASecondFixChangesNothingAndRenderablesAddedLaterAreRebasedOnTheirOwn)
{
    const CRefPtr<CVisualNode> node = MakeNode({kFar});
    node->FixLargeCoords();
    const CMatrix4f fixedMatrix = *node->GetTransform();
    node->FixLargeCoords();
    Submit(*node);
    EXPECT_EQ(*node->GetTransform(), fixedMatrix);
    EXPECT_EQ(PositionsOf(*node->GetRenderable(0)), kFarLocal);

    // Undone before the new renderable was re-based: it never lost the offset and must not
    // gain it.
    node->AddRenderable(MakeRenderable(kFar));
    node->RemoveFixLargeCoords();
    EXPECT_EQ(PositionsOf(*node->GetRenderable(0)), kFar);
    EXPECT_EQ(PositionsOf(*node->GetRenderable(1)), kFar);
    EXPECT_TRUE(node->GetTransform()->IsIdentity(0.0f));

    // Fixing still on: the next submission fixes the node again, then a renderable added
    // later takes the node's offset, and both move back.
    Submit(*node);
    node->AddRenderable(MakeRenderable(kFar));
    Submit(*node);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(PositionsOf(*node->GetRenderable(i)), kFarLocal) << "renderable " << i;
    ExpectSamePlace(WorldOf(*node, 2), kFar, "added later");
    node->RemoveFixLargeCoords();
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(PositionsOf(*node->GetRenderable(i)), kFar) << "renderable " << i;
}

TEST_F(LargeCoordsFix, AReferenceNodeRebasesItsSourceFirstAndSharesItsOffset)
{
    const CRefPtr<CVisualNode> source = MakeNode({kFar});
    const CMatrix4f moved = CMatrix4f::MakeTranslation({100, 0, 0});
    const CRefPtr<CRefVisualNode> reference = new CRefVisualNode(source.get(), moved, false, false);
    const Points shown = Moved(kFar, moved);

    Submit(*reference);
    ASSERT_NE(RecordOf(*source), nullptr) << "the source was never submitted itself";
    ASSERT_NE(RecordOf(*reference), nullptr);
    EXPECT_EQ(RecordOf(*reference)->offset, RecordOf(*source)->offset);
    EXPECT_EQ(PositionsOf(*source->GetRenderable(0)), kFarLocal);
    ExpectSamePlace(WorldOf(*reference), shown, "reference");
    ExpectSamePlace(WorldOf(*source), kFar, "source");
}

// The camera's reference origin is wherever the eye was when it last moved it, no float: the
// matrix drawn with takes the difference to it in doubles, or it would lose whole units.
TEST_F(LargeCoordsFix, TheDrawingMatrixIsExactRelativeToAReferenceOriginThatIsNoFloat)
{
    const CRefPtr<CVisualNode> node = MakeNode({kFar});
    Submit(*node);
    const CRefPtr<CCamera> camera = new CCamera;
    const CVec3<double> origin(1e7 + 0.3, 2e7 - 0.7, 0.25);
    camera->SetRefPos(origin);
    Registry().SetCurrentCamera(camera.get());
    bool applies = false;
    CMatrix4f drawn;
    node->GetRenderable(0)->GetLargeCoordsWorldMatrix(true, applies, drawn, node->GetAbsoluteTransform(nullptr));
    Registry().SetCurrentCamera(nullptr);
    ASSERT_TRUE(applies);
    const CVec3<double> expected = kFarOffset - origin;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(drawn.GetTranslation()[axis], expected[axis], 1e-5) << "axis " << axis;
}

// A reference node made for a source that is already re-based: the source's matrix carries
// the source's offset, which the mirror must not take on top of its own.
TEST_F(LargeCoordsFix, AMirrorOfAFixedSourceFollowsItWithoutDoublingTheOffset)
{
    const CRefPtr<CVisualNode> source = MakeNode({kFar});
    source->SetPosition({0, 0, 50});
    Submit(*source);
    const CRefPtr<CRefVisualNode> mirror = new CRefVisualNode(source.get(), false, false);
    const CBox3<float> box = mirror->GetBoundingBox();
    EXPECT_NEAR(box.Min.x, source->GetBoundingBox().Min.x, 2.0f) << "unfixed, its box is where it is drawn";
    EXPECT_NEAR(box.Min.y, source->GetBoundingBox().Min.y, 2.0f);

    Submit(*mirror);
    ExpectSamePlace(WorldOf(*mirror), WorldOf(*source), "fixed mirror");
    source->SetPosition({0, 0, -50});
    EXPECT_TRUE(mirror->IsSyncTransform());
    ExpectSamePlace(WorldOf(*mirror), WorldOf(*source), "after the source moved");
}

TEST_F(LargeCoordsFix, UndoingAMirrorLeavesTheSharedSourceWhileFixingIsOn)
{
    const CRefPtr<CVisualNode> source = MakeNode({kFar});
    const CMatrix4f left = CMatrix4f::MakeTranslation({-100, 0, 0});
    const CMatrix4f right = CMatrix4f::MakeTranslation({100, 0, 0});
    const CRefPtr<CRefVisualNode> first = new CRefVisualNode(source.get(), left, false, false);
    const CRefPtr<CRefVisualNode> second = new CRefVisualNode(source.get(), right, false, false);
    Submit(*first);
    Submit(*second);
    Submit(*source);

    first->RemoveFixLargeCoords();
    EXPECT_EQ(RecordOf(*first), nullptr);
    ASSERT_NE(RecordOf(*source), nullptr) << "the source stays re-based for the others";
    EXPECT_EQ(PositionsOf(*source->GetRenderable(0)), kFarLocal);
    ExpectSamePlace(WorldOf(*second), Moved(kFar, right), "the other mirror");
    ExpectSamePlace(WorldOf(*source), kFar, "the source");
    Submit(*first);
    ExpectSamePlace(WorldOf(*first), Moved(kFar, left), "fixed again");

    // Fixing off: the walk reaches the source first; the mirrors it does not reach this
    // frame hear of it after the walk and give up the offset as well.
    Registry().EnableLargeCoordsFix(false);
    Submit(*source);
    CVisualNode::ApplyDeferredLargeCoordsEvents();
    EXPECT_EQ(PositionsOf(*source->GetRenderable(0)), kFar);
    EXPECT_EQ(RecordOf(*first), nullptr);
    EXPECT_EQ(RecordOf(*second), nullptr);
    ExpectSamePlace(WorldOf(*first), Moved(kFar, left), "first, unfixed");
    ExpectSamePlace(WorldOf(*second), Moved(kFar, right), "second, unfixed");
}

// New positions are not re-based: the node gives up its offset as a whole, its other
// renderables included, and so does a mirror sharing it; the next submission fixes it again.
TEST_F(LargeCoordsFix, NewVertexDataUndoTheWholeNodeAndItsMirrors)
{
    const CRefPtr<CVisualNode> node = MakeNode({kFar, kFar});
    const CRefPtr<CRefVisualNode> mirror = new CRefVisualNode(node.get(), false, false);
    Submit(*node);
    Submit(*mirror);
    CEventRecorder events(*node);

    const Points nearer{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    static_cast<CPrimitiveRenderable*>(node->GetRenderable(0))->SetVertexArray(nearer, true);
    EXPECT_EQ(events.Count(SNE_LARGE_COORDS_UNDONE), 1);
    EXPECT_EQ(RecordOf(*node), nullptr);
    EXPECT_EQ(RecordOf(*mirror), nullptr);
    EXPECT_TRUE(mirror->IsSyncTransform()) << "giving up the offset is no transform of its own";
    EXPECT_EQ(PositionsOf(*node->GetRenderable(1)), kFar) << "the other renderable moved back";
    ExpectSamePlace(WorldOf(*node, 0), nearer, "the new positions");
    ExpectSamePlace(WorldOf(*mirror, 1), kFar, "the mirror");

    Submit(*node);
    ASSERT_NE(RecordOf(*node), nullptr);
    EXPECT_EQ(RecordOf(*node)->offset, CVec3<double>()) << "chosen again, from the new first position";
}

// Cull workers submit the nodes of their own cells at once; mirrors of one source on several
// of them re-base that source once, and every mirror takes its offset.
TEST_F(LargeCoordsFix, MirrorsOnSeveralWorkersRebaseTheirSharedSourceOnce)
{
    const CRefPtr<CVisualNode> source = MakeNode({kFar, kFar});
    std::vector<CRefPtr<CRefVisualNode>> mirrors;
    for (int i = 0; i < 8; ++i)
        mirrors.emplace_back(
            new CRefVisualNode(source.get(), CMatrix4f::MakeTranslation({float(i) * 10, 0, 0}), false, false));
    std::vector<std::thread> workers;
    for (const CRefPtr<CRefVisualNode>& mirror : mirrors)
        workers.emplace_back([node = mirror.get()] {
            test::CTestRenderPool pool;
            CCullVisitor visitor;
            visitor.SetRenderQueue(&pool);
            visitor.BeginStatisticsOnce();
            for (int frame = 0; frame < 20; ++frame)
                node->AddToRender(&visitor.GetVisibleObjectCollection());
        });
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(PositionsOf(*source->GetRenderable(0)), kFarLocal) << "moved once";
    EXPECT_EQ(PositionsOf(*source->GetRenderable(1)), kFarLocal);
    for (std::size_t i = 0; i < mirrors.size(); ++i) {
        ASSERT_NE(RecordOf(*mirrors[i]), nullptr);
        EXPECT_EQ(RecordOf(*mirrors[i])->offset, kFarOffset);
        const CMatrix4f placed = CMatrix4f::MakeTranslation({float(i) * 10, 0, 0});
        ExpectSamePlace(WorldOf(*mirrors[i]), Moved(kFar, placed), "mirror");
    }
}

} // namespace
} // namespace kbe
