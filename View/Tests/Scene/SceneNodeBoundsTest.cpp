// Bounding boxes of scene, group and visual nodes: world-space boxes from local geometry, the
// union of a group, the lazy recomputation and how a change travels up with its events, the
// propagation switch, and the coordinate limit.

#include "Support/LogCapture.h"
#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <memory>

namespace kbe {
namespace {

using test::CEventRecorder;
using test::CTestRenderable;
using test::CTestRenderCmbPackage;
using test::CTestSceneNode;
using test::CTestStreamRenderCmbPackage;

// Checks the boxes that scene nodes report against boxes worked out by hand. Test renderables
// whose box can be set stand at the bottom of small hierarchies. A change there marks the nodes
// above as dirty, and the next GetBoundingBox computes and keeps the new value, so a test reads,
// changes something and reads again. The combining manager and the large-coordinate registry are
// process-wide singletons, and the tests that switch them on switch them off again at their end.
CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

// The node takes a reference to the renderable, so a caller can pass a fresh object and go on
// using its raw pointer as long as the node holds it.
CRefPtr<CVisualNode> VisualNode(CTestRenderable* renderable)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable);
    return node;
}

TEST(SceneNodeBounds, AVisualNodesBoxIsItsGeometryInWorldSpace)
{
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    parent->SetPosition({100, 0, 0});
    auto* first = new CTestRenderable(Cube(0, 1));
    const CRefPtr<CVisualNode> node = VisualNode(first);
    node->AddRenderable(new CTestRenderable(Cube(2, 3)));
    parent->AddChild(node.get());
    // The cubes 0 to 1 and 2 to 3 join to 0 to 3, and the parent then moves x by 100, which gives
    // 100 to 103.
    EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({100, 0, 0}, {103, 3, 3})) << "the parent's transform applies";

    // The node's scale comes first and the parent's move second: 0 to 3 becomes 0 to 6, then 100
    // to 106. In the other order x would run from 200 to 206.
    node->SetScale({0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({100, 0, 0}, {106, 6, 6}));

    // A canvas node is drawn in pixels: its box stays as it is.
    node->AddFlag(SNF_CANVAS);
    // Setting a position replaces the whole local matrix, scale included, so a recomputed box
    // would be back at 100 to 103. The old 106 shows that the box was kept.
    node->SetPosition({0, 0, 0});
    EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({100, 0, 0}, {106, 6, 6}));
}

TEST(SceneNodeBounds, AGroupsBoxIsTheUnionOfItsVisibleChildren)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CTestSceneNode> a = new CTestSceneNode(Cube(0, 1));
    const CRefPtr<CTestSceneNode> b = new CTestSceneNode(Cube(5, 6));
    const CRefPtr<CTestSceneNode> empty = new CTestSceneNode;
    group->AddChild(a.get());
    group->AddChild(b.get());
    // A child without a box must add nothing to the union. The gap between 1 and 5 is covered,
    // since the result is one box around both cubes.
    group->AddChild(empty.get());
    EXPECT_EQ(group->GetBoundingBox(), Cube(0, 6));

    b->SetVisible(false);
    EXPECT_EQ(group->GetBoundingBox(), Cube(0, 1));
    EXPECT_EQ(group->GetAllBoundingBoxWithInvisible(), Cube(0, 6));
    a->SetVisible(false);
    // Both cubes are hidden and the third child has no box, so nothing is left to join and the
    // group answers an invalid box.
    EXPECT_FALSE(group->GetBoundingBox().IsValid());
}

TEST(SceneNodeBounds, AChangedGeometryDirtiesTheBoxesUpTheHierarchy)
{
    const CRefPtr<CGroupNode> top = new CGroupNode;
    const CRefPtr<CGroupNode> middle = new CGroupNode;
    auto* renderable = new CTestRenderable(Cube(0, 1));
    const CRefPtr<CVisualNode> node = VisualNode(renderable);
    top->AddChild(middle.get());
    middle->AddChild(node.get());
    // This read computes the box and clears the top node's dirty flag, so that a flag found set
    // later can only come from the change of geometry.
    EXPECT_EQ(top->GetBoundingBox(), Cube(0, 1));
    EXPECT_FALSE(top->IsBoundingBoxDirty());

    // Attached after the tree is built and read, so the first recorded event is one that SetBox
    // causes.
    CEventRecorder topEvents(*top);
    CEventRecorder nodeEvents(*node);
    renderable->SetBox(Cube(3, 4));
    EXPECT_TRUE(node->IsBoundingBoxDirty());
    EXPECT_TRUE(top->IsBoundingBoxDirty());
    EXPECT_EQ(topEvents.Events().at(0).code, SNE_BOUNDING_BOX_DIRTY);
    // The event's data is the node that sends it, not the node where the change began two levels
    // below.
    EXPECT_EQ(topEvents.Events().at(0).data, top.get());
    EXPECT_EQ(nodeEvents.Events().at(0).data, node.get());
    EXPECT_EQ(top->GetBoundingBox(), Cube(3, 4));

    // Clearing the geometry is a change like any other: the box becomes empty.
    renderable->ClearGeometry();
    EXPECT_FALSE(node->GetBoundingBox().IsValid());
    EXPECT_FALSE(top->GetBoundingBox().IsValid());
}

TEST(SceneNodeBounds, RemovingTheLastRenderableLeavesAnEmptyBox)
{
    auto* renderable = new CTestRenderable(Cube(0, 1));
    const CRefPtr<CVisualNode> node = VisualNode(renderable);
    node->SetPosition({5, 5, 5});
    ASSERT_TRUE(node->GetBoundingBox().IsValid());
    CEventRecorder events(*node);
    // The node may hold the last reference, so the renderable is not touched after this call.
    node->RemoveRenderable(renderable);
    EXPECT_EQ(events.Count(SNE_REMOVED), 1);
    EXPECT_FALSE(node->GetBoundingBox().IsValid());
}

// With the propagation switch off a node's box changes reach nobody: no event, no parent,
// no re-filing. Switching it on again dirties what was held back.
TEST(SceneNodeBounds, PropagationOffHoldsBoxChangesBack)
{
    const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    const CRefPtr<CGroupNode> group = new CGroupNode;
    auto* renderable = new CTestRenderable(Cube(0, 10));
    const CRefPtr<CVisualNode> node = VisualNode(renderable);
    group->AddChild(node.get());
    root->AddChild(group.get());
    // The cell where the octree filed the box 0 to 10, kept to tell later whether the node was
    // filed again.
    COcttreeNode* cell = static_cast<COcttreeNode*>(node->GetOctContainer());
    ASSERT_NE(cell, nullptr);

    group->SetNeedAndDirtyBoundingBox(false);
    EXPECT_FALSE(node->IsNeedDirtyBoundingBox());
    EXPECT_FALSE(group->IsNeedDirtyBoundingBox());
    CEventRecorder nodeEvents(*node);
    CEventRecorder groupEvents(*group);
    // Far enough from the old box to belong in another cell, so an unchanged cell means that no
    // filing took place.
    renderable->SetBox(Cube(500, 510));
    EXPECT_EQ(nodeEvents.Count(SNE_BOUNDING_BOX_DIRTY), 1) << "only the renderable's own notice";
    EXPECT_EQ(nodeEvents.Events().at(0).data, nullptr);
    EXPECT_EQ(groupEvents.Count(SNE_BOUNDING_BOX_DIRTY), 0);
    EXPECT_EQ(node->GetOctContainer(), cell) << "not filed again";
    EXPECT_EQ(node->GetBoundingBox(), Cube(0, 10));

    group->SetNeedAndDirtyBoundingBox(true);
    EXPECT_TRUE(node->IsNeedDirtyBoundingBox());
    EXPECT_EQ(node->GetBoundingBox(), Cube(500, 510));
    EXPECT_NE(node->GetOctContainer(), cell) << "filed where the new box belongs";
    EXPECT_EQ(group->GetBoundingBox(), Cube(500, 510));
}

// The walk also reaches the nodes of the combine packages that draw a node's renderables.
TEST(SceneNodeBounds, PropagationSwitchReachesTheNodesOfCombinePackages)
{
    // The manager is shared by the whole process, so the last line switches it off again. The
    // checks are EXPECT and not ASSERT, which would return early and leave it on for later tests.
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    combining.SetIsEnableGlobalRenderCmb(true);

    auto* packaged = new CTestRenderable(Cube(0, 1));
    auto* streamed = new CTestRenderable(Cube(0, 1));
    const CRefPtr<CVisualNode> node = VisualNode(packaged);
    node->AddRenderable(streamed);
    auto* package = new CTestRenderCmbPackage;
    auto* stream = new CTestStreamRenderCmbPackage;
    // These nodes are not children of the first one; the linkers set up below are what leads from
    // its renderables to them.
    const CRefPtr<CVisualNode> packageNode = new CVisualNode;
    const CRefPtr<CVisualNode> streamNode = new CVisualNode;
    packageNode->AddRenderable(package);
    streamNode->AddRenderable(stream);

    const CRefPtr<CRenderCmbLinker> linker = new CRenderCmbLinker(packaged, package);
    linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    packaged->SetRenderCmbLinker(linker.get());
    // The stream linker starts without a package and gets it through AddRenderCmbPackageDataInfo,
    // where the plain linker is given its package on construction.
    const CRefPtr<CStreamRenderCmbLinker> streamLinker = new CStreamRenderCmbLinker(streamed, nullptr);
    streamLinker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    streamLinker->AddRenderCmbPackageDataInfo(stream, std::make_unique<StreamRenderDataInfo>());
    streamed->SetRenderCmbLinker(streamLinker.get());

    node->SetNeedAndDirtyBoundingBox(false);
    EXPECT_FALSE(packageNode->IsNeedDirtyBoundingBox());
    EXPECT_FALSE(streamNode->IsNeedDirtyBoundingBox());

    // Drawn by itself again, a renderable no longer leads to its package.
    linker->SetRenderCmbState(CRenderCmbLinker::RCS_UNPACKED);
    // Switching on follows only the link that is still packed: the stream's node is reached, while
    // the other keeps the off state from the first call.
    node->SetNeedAndDirtyBoundingBox(true);
    EXPECT_FALSE(packageNode->IsNeedDirtyBoundingBox());
    EXPECT_TRUE(streamNode->IsNeedDirtyBoundingBox());

    packaged->SetRenderCmbLinker(nullptr);
    streamed->SetRenderCmbLinker(nullptr);
    combining.SetIsEnableGlobalRenderCmb(false);
}

TEST(SceneNodeBounds, CoordinateLimit)
{
    struct Case
    {
        const char* name;
        CBox3<float> box;
        bool exceeds;
    };
    // Either the centre or the size can exceed the limit, and the cases separate the two: the far
    // boxes are just 4096 long, and the large ones lie about the origin. At 2e10 neighbouring
    // floats are 2048 apart, so 4096 is added exactly, where a length of 1 would vanish. An empty
    // box counts as exceeding.
    const Case cases[] = {
        {"empty", {}, true},
        {"centred at 2e10", {{2e10f, 0, 0}, {2e10f + 4096.0f, 2, 2}}, true},
        {"centred at -2e10 in z", {{0, 0, -2e10f}, {1, 1, -2e10f + 4096.0f}}, true},
        {"of size 1e10", {{-5e9f, 0, 0}, {5e9f, 1, 1}}, true},
        {"of size 9.9e9 at the origin", {{-4.95e9f, 0, 0}, {4.95e9f, 1, 1}}, false},
        {"ordinary", Cube(-100, 100), false},
    };
    for (const Case& c : cases) {
        test::CLogCapture logs;
        const CRefPtr<CTestSceneNode> node = new CTestSceneNode(c.box);
        EXPECT_EQ(node->IsBoxExceedsLimitation(), c.exceeds) << c.name;
        EXPECT_EQ(logs.Entries().size(), c.exceeds ? 1u : 0u) << c.name;
    }

    test::CLogCapture logs;
    // The box from 2e10 to 2e10 + 4096 has its centre at 20000002048, the number in the message.
    const CRefPtr<CTestSceneNode> far = new CTestSceneNode(cases[1].box);
    far->IsBoxExceedsLimitation();
    EXPECT_TRUE(logs.Contains(L"node bounding box exceeds limitation, center: [X: 20000002048.000000, Y: 1.000000, "
                              L"Z: 1.000000, size: [X: 4096.000000, Y: 2.000000, Z: 2.000000",
                              LL_FAILED_OPERATION));
}

// A node drawing a re-based source renderable through a reference renderable reports its box
// where the source's offset puts it, while it is not re-based itself.
TEST(SceneNodeBounds, AReferenceToAReBasedSourceIsMovedByTheSourcesOffset)
{
    CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    const CRefPtr<CTestRenderable> source = new CTestRenderable(Cube(0, 1));
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(new CRefRenderable(source.get()));
    registry.AddLargeCoordsNodeInfo(source.get())->offset = {1e6, 0, 0};

    EXPECT_EQ(node->GetBoundingBox(), Cube(0, 1)) << "large-coordinate fixing is off";
    registry.EnableLargeCoordsFix(true);
    // The box read above is kept, so it has to be dirtied for the next read to take the switch
    // into account.
    node->DirtyBoundingBox();
    EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({1e6f, 0, 0}, {1e6f + 1, 1, 1}));
    registry.AddLargeCoordsNodeInfo(node.get());
    node->DirtyBoundingBox();
    EXPECT_EQ(node->GetBoundingBox(), Cube(0, 1)) << "a re-based node carries the offset in its transform";
    registry.EnableLargeCoordsFix(false);
}

} // namespace
} // namespace kbe
