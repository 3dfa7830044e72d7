// The cull visitor: what it hands on for a camera, checked against a brute-force scan of
// random scenes and cameras; the walk's state after it ends or stops; frame stamps and
// temporary nodes; the level-of-detail context of octree cells; copies of the visitor.

#include "Support/RandomGeometry.h"
#include "Support/SceneGenerator.h"
#include "Support/TestRenderPool.h"
#include "Support/TestRenderables.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace kbe {
namespace {

using test::CGeneratedScene;
using test::CRandomGeometry;
using test::CTestRenderable;
using test::CTestRenderPool;

// Walks generated scenes and small hand-built trees with the cull visitor and compares what
// reaches a recording pool with an expectation worked out separately. The usual path is to set up
// a camera, let Prepare pass its eye, frustum and the pool to the visitor, send the visitor
// through the root, then read the pool and the visitor's counters. Tests of the level of detail
// also call CalcCullParameters before the walk. Others build the visitor on a run flag they own,
// which must outlive it. One test changes the octree's process-wide depth limit and has to put it
// back.
CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

// The nodes whose renderables reached the pool.
std::set<CSceneNode*> Culled(const CTestRenderPool& pool)
{
    // A set hides duplicates: a node queued twice appears once. Tests that care about repeats also
    // compare a count.
    std::set<CSceneNode*> nodes;
    for (unsigned int group = 0; group < CTestRenderPool::c_groups; ++group)
        for (const QueuedRenderable& entry : pool.Group(group))
            nodes.insert(entry.renderable->GetSceneNode());
    return nodes;
}

// The frustum is computed here, so the camera must have its final parameters first, and a moved
// camera needs another call. Switches such as the LOD enable or the visit type are not touched, so
// they may be set before. The visitor is given the pool's address, so the pool must stay alive
// through the walk.
void Prepare(CCullVisitor& visitor, CCamera& camera, CTestRenderPool& pool)
{
    CFrustum frustum;
    CCameraHelper::GetFullFrustum(&camera, frustum);
    visitor.SetEyePoint(camera.Position());
    visitor.SetFrustum(frustum);
    visitor.SetRenderQueue(&pool);
    visitor.BeginStatisticsOnce();
}

TEST(CullVisitor, HandsOnWhatABruteForceScanFindsVisible)
{
    CRandomGeometry random(77);
    for (int scene = 0; scene < 3; ++scene) {
        const CGeneratedScene generated = test::MakeRandomScene(3000, 6000, 100 + scene);
        for (std::size_t i = 0; i < generated.nodes.size(); i += 13)
            generated.nodes[i]->SetVisible(false);
        // The scan below asks only the node itself whether it is visible, so the two sets agree
        // only while that answer and the walk treat hidden groups alike.
        for (std::size_t i = 0; i < generated.groups.size(); i += 7)
            generated.groups[i]->SetVisible(false);

        const CRefPtr<CCamera> camera = new CCamera;
        for (int view = 0; view < 15; ++view) {
            const CVec3<float> eye = random.Point(-9000, 9000);
            const CVec3<float> target = random.Point(-3000, 3000);
            // Views 3, 7 and 11 of the fifteen are orthographic, the other twelve perspective.
            const bool ortho = view % 4 == 3;
            camera->SetAllParamsd(ortho ? CCamera::CT_ORTHOGRAPHIC : CCamera::CT_PERSPECTIVE, CVec3<double>(eye),
                                  CVec3<double>((target - eye).Normalized()), {0, 0, 1}, 1.5, 10,
                                  double(random.Uniform(3000, 25000)), double(random.Uniform(0.2f, 1.3f)),
                                  double(random.Uniform(500, 8000)));
            camera->Invalidate(true, true, false);
            CTestRenderPool pool;
            CCullVisitor visitor;
            Prepare(visitor, *camera, pool);
            generated.root->AcceptVisitor(&visitor);

            std::set<CSceneNode*> expected;
            // Taken from the visitor and not computed again, so that scan and walk test against
            // the very same planes and no rounding can separate them.
            const CFrustum frustum = visitor.GetFrustum();
            for (CVisualNode* node : generated.nodes)
                if (node->IsVisible() && node->CheckBoxInFrustum(frustum))
                    expected.insert(node);
            EXPECT_EQ(Culled(pool), expected) << "scene " << scene << ", view " << view;
            // Catches what the set comparison cannot: a node handed on twice would raise this
            // count above the size of the set.
            EXPECT_EQ(visitor.GetVisitedVisualNodesCount(), expected.size());
            // Equal to the node count because each generated node carries one renderable.
            EXPECT_EQ(visitor.GetVisitedRenderablesCount(), expected.size());
            EXPECT_EQ(visitor.GetOctreeDepth(), -1);
            EXPECT_FALSE(visitor.IsInside());
        }
    }
}

// Outside the octree a group's box never skips it: what it holds there is handed on untested.
TEST(CullVisitor, AGroupOutsideTheFrustumIsWalkedAllTheSame)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CVisualNode> node = new CVisualNode;
    // A box from 100000 to 100001 on every axis, far from the default camera's view; the assertion
    // below confirms that it lies outside.
    node->AddRenderable(new CTestRenderable(Cube(1e5f, 1e5f + 1)));
    group->AddChild(node.get());
    const CRefPtr<CCamera> camera = new CCamera;
    CTestRenderPool pool;
    CCullVisitor visitor;
    Prepare(visitor, *camera, pool);
    ASSERT_FALSE(node->CheckBoxInFrustum(visitor.GetFrustum()));
    group->AcceptVisitor(&visitor);
    EXPECT_EQ(pool.Count(), 1u);

    group->SetVisible(false);
    // Only the pool is emptied between the walks; the visitor's statistics run on, as nothing here
    // reads them.
    pool.Clear();
    group->AcceptVisitor(&visitor);
    EXPECT_EQ(pool.Count(), 0u) << "a hidden group is not walked";
}

TEST(CullVisitor, AStoppedFlagHandsOnNothing)
{
    const CGeneratedScene scene = test::MakeGridScene({.nodeCount = 500});
    const CRefPtr<CCamera> camera = new CCamera;
    test::AimAtQuarter(*camera, scene);
    // Const, since the visitor only reads the flag. It is false before the walk starts, so not
    // even the first node may pass.
    const std::atomic<bool> stopped{false};
    CTestRenderPool pool;
    CCullVisitor visitor(stopped);
    Prepare(visitor, *camera, pool);
    scene.root->AcceptVisitor(&visitor);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(visitor.GetVisitedVisualNodesCount(), 0u);
    EXPECT_EQ(visitor.GetVisitedRenderablesCount(), 0u);
}

// A walk stopped below a cell wholly inside the frustum leaves every cell it entered: the
// next walk starts outside the octree and tests its cells again.
TEST(CullVisitor, AWalkStoppedInsideACellLeavesItCleanly)
{
    // Clears the run flag from inside the walk, on the walking thread, so the stop comes at an
    // exact point and needs no second thread.
    struct CStoppingPool : CTestRenderPool
    {
        explicit CStoppingPool(std::atomic<bool>& run) : run(run) { }
        void AddRenderable(unsigned int group, QueuedRenderable& entry) override
        {
            CTestRenderPool::AddRenderable(group, entry);
            // Comes after the base call, so the entry that triggers the stop is itself recorded
            // and the pool ends with one.
            run = false;
        }
        std::atomic<bool>& run;
    };
    const CGeneratedScene scene = test::MakeGridScene({.nodeCount = 2000});
    const CRefPtr<CCamera> camera = new CCamera;
    // High above the scene and looking straight down, so that the whole root cell fits into the
    // view.
    camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, {100, 100, 20000}, {0, 0, -1}, {0, 1, 0}, 1, 10, 40000, 1.5, 100);
    camera->Invalidate(true, true, false);
    std::atomic<bool> run{true};
    CStoppingPool pool(run);
    CCullVisitor visitor(run);
    Prepare(visitor, *camera, pool);
    // Without a cell wholly inside the frustum the visitor might never enter its inside state, and
    // the check of IsInside after the walk would prove nothing.
    ASSERT_EQ(visitor.GetFrustum().ContainsBoundingBox(scene.root->GetOctTree().GetRootNode()->GetLooseBox()),
              CP_INSIDE);
    scene.root->AcceptVisitor(&visitor);
    EXPECT_EQ(pool.Count(), 1u);
    EXPECT_EQ(visitor.GetOctreeDepth(), -1);
    EXPECT_FALSE(visitor.IsInside());

    run = true;
    pool.Clear();
    // A plain pool for the second walk: the stopping pool would clear the flag again at its first
    // entry.
    CTestRenderPool all;
    visitor.SetRenderQueue(&all);
    visitor.BeginStatisticsOnce();
    scene.root->AcceptVisitor(&visitor);
    // The root cell is wholly in view, so a complete walk hands on every node of the scene.
    EXPECT_EQ(all.Count(), scene.nodes.size());
}

TEST(CullVisitor, AFrameStampSkipsANodeOnce)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(new CTestRenderable(Cube(0, 1)));
    node->AddFlag(SNF_FIRST_FRAME_QUEUED);
    // The stamp is no countdown: at 3 it still costs the node a single walk, which resets it to 0,
    // and the next walk hands the node on.
    node->SetFrameStamp(3);
    group->AddChild(node.get());
    CTestRenderPool pool;
    CCullVisitor visitor;
    // No eye point or frustum is set, as the node hangs under a plain group and not in an octree.
    visitor.SetRenderQueue(&pool);
    visitor.BeginStatisticsOnce();
    group->AcceptVisitor(&visitor);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(node->FrameStamp(), 0u);
    EXPECT_FALSE(node->HasFlag(SNF_FIRST_FRAME_QUEUED)) << "cleared for the first-frame index";
    group->AcceptVisitor(&visitor);
    EXPECT_EQ(pool.Count(), 1u);
}

// A node whose box changes while it is handed on files itself again, here in the very cell
// being walked: every node of the cell is still handed on exactly once.
TEST(CullVisitor, ANodeThatFilesItselfAgainDuringTheWalkIsHandedOnOnce)
{
    class CMovingNode : public CVisualNode
    {
    public:
        void AddToRender(CVisibleObjectCollection* collection) override
        {
            // Moves on the first call only. If the walk came by a second time, the count would
            // reach 2 and fail the test, with no further move to set off another round.
            if (++handedOn == 1)
                SetPosition({0.5f, 0.0f, 0.0f});
            // The base call does the queueing; without it the mover would be missing from the
            // pool.
            CVisualNode::AddToRender(collection);
        }
        int handedOn = 0;
    };

    const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    // The root cell is fixed before any child arrives, so the three equal boxes are filed in a
    // known space and share one cell, as the assertion below checks.
    root->GetOctTree().InitRootNode(Cube(-10, 10));
    const CRefPtr<CMovingNode> mover = new CMovingNode;
    std::vector<CRefPtr<CVisualNode>> nodes = {mover.get(), new CVisualNode, new CVisualNode};
    for (const CRefPtr<CVisualNode>& node : nodes) {
        // Boxes from 1 to 11; the move by 0.5 shifts the mover to 1.5 to 11.5 in x, little enough
        // to stay in its cell.
        node->AddRenderable(new CTestRenderable(Cube(1, 11)));
        root->AddChild(node.get());
    }
    ASSERT_EQ(nodes[0]->GetOctContainer(), nodes[2]->GetOctContainer());

    CTestRenderPool pool;
    CCullVisitor visitor;
    visitor.SetFrustum(CFrustum(-2));
    visitor.SetRenderQueue(&pool);
    visitor.BeginStatisticsOnce();
    root->AcceptVisitor(&visitor);
    // If the mover had gone to another cell, the walk would not have met a change in the list it
    // was reading.
    ASSERT_EQ(mover->GetOctContainer(), nodes[2]->GetOctContainer()) << "the move keeps the node in its cell";
    EXPECT_EQ(mover->handedOn, 1);
    EXPECT_EQ(visitor.GetVisitedVisualNodesCount(), 3u);
    // The set shows that no node was skipped, the pool count below that none was queued twice.
    EXPECT_EQ(Culled(pool), std::set<CSceneNode*>(nodes.begin(), nodes.end()));
    EXPECT_EQ(pool.Count(), 3u);
}
TEST(CullVisitor, TemporaryNodesAreHandedOnByTheVisitType)
{
    struct Case
    {
        const char* name;
        // The last row casts 9 to this type and expects the same counts as CVT_ALL.
        CCullVisitor::EnCullVisitType type;
        bool provider;
        // Entries that reach the pool. The ordinary type passes one of the four nodes and the
        // temporary type two, so the overlay node gets through neither.
        std::size_t handedOn;
        // Nodes kept in the visitor's own list instead of being queued, which happens for the
        // ordinary type with the provider switch on.
        std::size_t listed;
    };
    // The nodes: ordinary, temporary (TNT_TEMPORARY), temporary of type 2, overlay.
    const Case cases[] = {
        {"all", CCullVisitor::CVT_ALL, false, 4, 0},
        {"ordinary", CCullVisitor::CVT_ORDINARY, false, 1, 0},
        {"ordinary, provider", CCullVisitor::CVT_ORDINARY, true, 1, 2},
        {"temporary", CCullVisitor::CVT_TEMPORARY, false, 2, 0},
        {"any other", static_cast<CCullVisitor::EnCullVisitType>(9), false, 4, 0},
    };
    for (const Case& c : cases) {
        const CRefPtr<CGroupNode> group = new CGroupNode;
        std::vector<CRefPtr<CVisualNode>> nodes;
        for (int i = 0; i < 4; ++i) {
            nodes.emplace_back(new CVisualNode);
            nodes.back()->AddRenderable(new CTestRenderable(Cube(0, 1)));
            group->AddChild(nodes.back().get());
        }
        nodes[1]->SetTempNodeType(1);
        nodes[2]->SetTempNodeType(2);
        nodes[3]->AddFlag(SNF_OVERLAY);
        CTestRenderPool pool;
        CCullVisitor visitor;
        visitor.SetRenderQueue(&pool);
        visitor.SetCullVisitorType(c.type);
        visitor.SetTempNodeProvider(c.provider);
        visitor.BeginStatisticsOnce();
        group->AcceptVisitor(&visitor);
        EXPECT_EQ(pool.Count(), c.handedOn) << c.name;
        EXPECT_EQ(visitor.GetTempNodeList().size(), c.listed) << c.name;
        // Listed nodes count as visited and dropped ones do not: the provider row gives 1 + 2 = 3,
        // the plain ordinary row 1.
        EXPECT_EQ(visitor.GetVisitedVisualNodesCount(), c.handedOn + c.listed) << c.name;
        EXPECT_EQ(visitor.GetTempNodesCount(), 2u) << c.name << ": temporary nodes count whatever happens";
        visitor.ClearTempNodeList();
        EXPECT_TRUE(visitor.GetTempNodeList().empty());
    }
}

// The LOD context of an octree cell from its size on screen: an orthographic camera that
// maps the root cell's diagonal to the given number of pixels.
TEST(CullVisitor, CellsGetTheirLodContextFromTheirSizeOnScreen)
{
    struct Case
    {
        // The values sit in pairs just below and above 5, 8, 15 and 30, where the context changes.
        float pixels;
        // The row with 20 pixels lies in the band from 15 to 30, where the delay level applies;
        // with the switch off its context is 0.
        bool delayEnabled;
        std::uint16_t context;
    };
    const Case cases[] = {
        {4.9f, true, CVisualNode::LOD_LEVEL_HIDE},
        {5.1f, true, CVisualNode::LOD_LEVEL_LINE},
        {7.9f, true, CVisualNode::LOD_LEVEL_LINE},
        {8.1f, true, CVisualNode::LOD_LEVEL_BOX},
        {14.9f, true, CVisualNode::LOD_LEVEL_BOX},
        {15.1f, true, CVisualNode::LOD_LEVEL_DELAY},
        {20.0f, false, 0},
        {29.9f, true, CVisualNode::LOD_LEVEL_DELAY},
        {30.1f, true, 0},
    };
    // The depth limit is static and shared by every octree in the process, so the old value is
    // kept for the end of the test.
    const std::uint32_t defaultDepth = COcttree::GetMaxDepth();
    COcttree::SetMaxDepth(0);
    const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(new CTestRenderable(Cube(-1, 1)));
    root->AddChild(node.get());
    // The diagonal of a root cell 3000 units wide, about 5196. The node inside measures only 2
    // units; the cell's size is what counts here.
    const float diagonal = 3000.0f * std::sqrt(3.0f);
    const CRefPtr<CCamera> camera = new CCamera;
    for (const Case& c : cases) {
        // The viewport is 100 pixels high, so a length covers 100 * length / windowHeight pixels.
        // For 20 pixels the height is 100 * 5196.15 / 20, about 25981 units.
        const double windowHeight = 100.0 * double(diagonal) / double(c.pixels);
        camera->SetAllParamsd(CCamera::CT_ORTHOGRAPHIC, {0, -5000, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0, 20000.0, 0.5,
                              windowHeight);
        camera->Invalidate(true, true, false);
        CTestRenderPool pool;
        CCullVisitor visitor;
        visitor.SetLODEnable(true);
        visitor.SetLODLevelDelayEnable(c.delayEnabled);
        Prepare(visitor, *camera, pool);
        visitor.CalcCullParameters(camera.get(), {100, 100});
        root->AcceptVisitor(&visitor);
        EXPECT_EQ(visitor.GetLodLevelCtx(), c.context) << c.pixels << " pixels";
        // Confirms the mapping itself to a thousandth of a pixel, so that 4.9 and 5.1 really fall
        // on their own sides of 5.
        EXPECT_NEAR(visitor.GetSizeOnViewport(root->GetOctTree().GetRootNode()->GetBoundingBox()), c.pixels, 1e-3f);
        // Holds for every row, even the one whose context is LOD_LEVEL_HIDE.
        EXPECT_EQ(pool.Count(), 1u);
    }
    // The loop uses EXPECT checks, which do not leave the test, so a failing row still gets here
    // and later tests find the old limit.
    COcttree::SetMaxDepth(defaultDepth);
}

TEST(CullVisitor, OrthographicPixelSizesDoNotDependOnDistance)
{
    const CRefPtr<CCamera> camera = new CCamera;
    camera->SetAllParamsd(CCamera::CT_ORTHOGRAPHIC, {0, -100, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0, 1000.0, 0.5, 50.0);
    camera->Invalidate(true, true, false);
    CCullVisitor visitor;
    visitor.SetEyePoint(camera->Position());
    visitor.CalcCullParameters(camera.get(), {100, 100});
    // A window 50 units high on 100 pixels gives the factor 2; the unit cube's diagonal of about
    // 1.732 becomes 3.464 pixels.
    EXPECT_NEAR(visitor.UpdateLodSizeRatio(Cube(0, 1)), 2.0f * std::sqrt(3.0f), 1e-4f) << "two pixels per unit";
    // The points are 100 and 1000 units from the eye, yet the sizes must match exactly.
    EXPECT_EQ(visitor.GetLodPixelSize({0, 0, 0}, 10), visitor.GetLodPixelSize({0, 900, 0}, 10));
    EXPECT_NEAR(visitor.GetLodPixelSize({0, 0, 0}, 10), 20.0f, 1e-3f);

    camera->SetType(CCamera::CT_PERSPECTIVE, CCamera::CSM_NONE);
    visitor.CalcCullParameters(camera.get(), {100, 100});
    // Called for its effect on the visitor, since the result is dropped; it follows
    // CalcCullParameters so that it works with the perspective camera.
    visitor.UpdateLodSizeRatio(Cube(0, 1));
    EXPECT_GT(visitor.GetLodPixelSize({0, 0, 0}, 10), visitor.GetLodPixelSize({0, 400, 0}, 10));
}

// Nodes as long as the model stay in the octree's root cell, whose size on screen sets the LOD
// context and the size per unit their own sizes are measured by. Wherever the eye stands in
// that cell (its centre ahead, behind, in the eye's plane, or the eye at the centre), every
// such node in view keeps full detail.
TEST(CullVisitor, NodesInTheRootCellAroundTheEyeKeepFullDetail)
{
    const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    std::vector<CRefPtr<CVisualNode>> slabs;
    for (int i = 0; i < 8; ++i) {
        slabs.push_back(new CVisualNode);
        // Each slab is 3000 long and 5 thick, with gaps of 5: y runs from 0 to 5, 10 to 15 and so
        // on up to 70 to 75.
        slabs.back()->AddRenderable(new CTestRenderable({{-1500, float(i) * 10, 0}, {1500, float(i) * 10 + 5, 5}}));
        root->AddChild(slabs.back().get());
    }
    COcttreeNode* cell = root->GetOctTree().GetRootNode();
    ASSERT_NE(cell, nullptr);
    // The views below test the root cell only if no slab has sunk into an octant.
    ASSERT_EQ(cell->GetDataList().size(), slabs.size()) << "every slab is stored in the root cell";
    const CVec3<float> centre = cell->GetBoundingBox().GetCenter();
    struct View
    {
        const char* name;
        CVec3<double> eye;
        CVec3<double> direction;
    };
    // The last eye, at y 12 and z 3, stands inside the second slab, which spans y 10 to 15 and z 0
    // to 5.
    const View views[] = {
        {"centre ahead", {0, -30, 3}, {0, 1, 0}},
        {"centre behind", {0, 40, 3}, {0, 1, 0}},
        {"centre in the eye's plane", {0, -30, double(centre.z)}, {1, 0, 0}},
        {"eye at the centre", CVec3<double>(centre), {0.6, 0.8, 0}},
        {"along the slabs", {-1400, 12, 3}, {1, 0, 0}},
    };
    const CRefPtr<CCamera> camera = new CCamera;
    for (const View& view : views) {
        const CVec3<double> up = view.direction.z != 0 ? CVec3<double>(0, 1, 0) : CVec3<double>(0, 0, 1);
        camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, view.eye, view.direction, up, 1.0, 0.5, 20000.0, 1.0, 1.0);
        camera->Invalidate(true, true, false);
        CTestRenderPool pool;
        CCullVisitor visitor;
        visitor.SetLODEnable(true);
        visitor.SetLodSwitchThreshold(0, 5);
        visitor.SetLodSwitchThreshold(3, 30);
        Prepare(visitor, *camera, pool);
        visitor.CalcCullParameters(camera.get(), {800, 600});
        root->AcceptVisitor(&visitor);
        std::set<CSceneNode*> inView;
        for (const CRefPtr<CVisualNode>& slab : slabs)
            if (slab->CheckBoxInFrustum(visitor.GetFrustum()))
                inView.insert(slab.get());
        // With no slab in view the comparisons below would hold for an empty result too.
        EXPECT_FALSE(inView.empty()) << view.name;
        EXPECT_EQ(visitor.GetLodLevelCtx(), CVisualNode::LOD_LEVEL_0) << view.name;
        EXPECT_EQ(Culled(pool), inView) << view.name;
        // Culled gathers all groups, so a slab queued in some other group would pass the check
        // above; this one demands the opaque group.
        EXPECT_EQ(pool.Group(RENDER_QUEUE_OPAQUE).size(), inView.size()) << view.name << ": drawn at full detail";
        for (CSceneNode* slab : inView)
            EXPECT_EQ(static_cast<CVisualNode*>(slab)->GetLODLevel(), CVisualNode::LOD_LEVEL_0) << view.name;
    }
}

// Priming one visitor from another takes its walk state and switches; each keeps reading its
// own run flag, and the process-wide flag of default visitors is never written.
TEST(CullVisitor, CopiesAndAssignmentKeepTheirOwnRunFlag)
{
    const CGeneratedScene scene = test::MakeGridScene({.nodeCount = 100});
    const CRefPtr<CCamera> camera = new CCamera;
    test::AimAtQuarter(*camera, scene);
    const std::atomic<bool> stopped{false};
    CCullVisitor source(stopped);
    source.SetLODEnable(true);
    source.SetCullVisitorType(CCullVisitor::CVT_TEMPORARY);
    source.SetTraversalNumber(12);
    source.SetLodSwitchThreshold(0, 99);

    CCullVisitor worker;
    // Assigned to an existing visitor, which takes the switches but stays on the flag it was built
    // with, so the source's false must not reach it.
    worker = source;
    EXPECT_TRUE(worker.IsLODEnable());
    EXPECT_EQ(worker.GetCullVisitorType(), CCullVisitor::CVT_TEMPORARY);
    EXPECT_EQ(worker.GetTraversalNumber(), 12u);
    EXPECT_EQ(worker.GetLodSwitchThreshold(0), 0.0f) << "thresholds are not taken";
    // The assignment brought the temporary type along, which would filter out the grid's ordinary
    // nodes and hide whether the flag lets the walk run.
    worker.SetCullVisitorType(CCullVisitor::CVT_ALL);

    CTestRenderPool pool;
    Prepare(worker, *camera, pool);
    scene.root->AcceptVisitor(&worker);
    EXPECT_GT(pool.Count(), 0u) << "the worker still reads the always-true flag";
    CTestRenderPool other;
    // Made after the assignment: had that written false into the shared default flag, this visitor
    // would hand on nothing.
    CCullVisitor fresh;
    Prepare(fresh, *camera, other);
    scene.root->AcceptVisitor(&fresh);
    EXPECT_EQ(other.Count(), pool.Count()) << "and so does every other default visitor";

    // Copy construction differs from the assignment above: the new visitor reads the source's
    // flag, which therefore has to outlive both.
    CCullVisitor copy(source);
    CTestRenderPool none;
    Prepare(copy, *camera, none);
    scene.root->AcceptVisitor(&copy);
    EXPECT_EQ(none.Count(), 0u) << "a copy shares the source's flag";
    // The collection points back to its visitor; a pointer copied as it stood would still name the
    // source.
    EXPECT_EQ(copy.GetVisibleObjectCollection().cullVisitor, &copy);
}

} // namespace
} // namespace kbe
