// Render submission of visual nodes: the level of detail chosen from the node's size on
// screen and its flags, the render group and state set of each renderable, combine packages,
// and the node's renderable list with its state set, priority and combine edits.

#include "Support/LogCapture.h"
#include "Support/TestEffects.h"
#include "Support/TestLodVisitor.h"
#include "Support/TestRenderPool.h"
#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <cmath>

namespace kbe {
namespace {

using test::CEventRecorder;
using test::CLodVisitor;
using test::CTestRenderable;
using test::CTestRenderCmbPackage;
using test::CTestRenderPool;
using test::CTestStreamRenderCmbPackage;

using Level = std::uint16_t;
// Sends visual nodes through a cull visitor into a test pool and reads back, group by group, what
// was queued and with which state set. The visitor carries the thresholds and switches, the node
// its flags, priority and last level, and both have to be set before Submit. A node keeps its
// level between submissions, so some tests submit the same node twice to see what is kept and what
// is worked out again. The combine tests also depend on a singleton that their fixture switches on
// and off. The last tests work on the node's renderable list without rendering.
constexpr Level c_delay = CVisualNode::LOD_LEVEL_DELAY;
constexpr Level c_point = CVisualNode::LOD_LEVEL_POINT;
constexpr Level c_line = CVisualNode::LOD_LEVEL_LINE;
constexpr Level c_box = CVisualNode::LOD_LEVEL_BOX;
constexpr Level c_hide = CVisualNode::LOD_LEVEL_HIDE;

// A node box of side 10 measures 10·√3 pixels: the visitor stands inside an octree cell and
// sees through an orthographic camera one pixel per world unit.
constexpr float c_nodePixels = 17.320508f;

// Holds a separate state set for each outcome, so comparing the pointer of a queued set shows
// which level was drawn.
struct CStateSets
{
    CRefPtr<CStateSet> opaque = new CStateSet;
    CRefPtr<CStateSet> transparent = MakeTransparent();
    CRefPtr<CStateSet> delay = new CStateSet;
    CRefPtr<CStateSet> point = new CStateSet;
    CRefPtr<CStateSet> line = new CStateSet;
    CRefPtr<CStateSet> box = new CStateSet;

    static CStateSet* MakeTransparent()
    {
        auto* set = new CStateSet;
        // Blending is what sends a renderable to the transparent group; the other sets are left as
        // constructed.
        set->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
        return set;
    }
    // Level 0 and c_hide both fall through to the opaque set. For c_hide this matters in the
    // high-priority row of the table below: the node is queued in the box group while its level
    // stays c_hide, and the set expected there is the renderable's own.
    CStateSet* ForLevel(Level level) const
    {
        switch (level) {
        case c_delay:
            return delay.get();
        case c_point:
            return point.get();
        case c_line:
            return line.get();
        case c_box:
            return box.get();
        default:
            return opaque.get();
        }
    }
    // A renderable with the opaque set of its own and one state set per reduced level.
    CTestRenderable* Renderable() const
    {
        // The side of 10 on each axis gives the diagonal that c_nodePixels states, so changing
        // this box shifts the node against the thresholds in the tests.
        auto* renderable = new CTestRenderable(CBox3<float>({0, 0, 0}, {10, 10, 10}));
        renderable->SetStateSet(opaque.get());
        for (Level level : {c_delay, c_point, c_line, c_box})
            renderable->SetLevelStateSet(level, ForLevel(level));
        return renderable;
    }
};

// Where each renderable of a node lands, by the node's flags and size on screen.
TEST(VisualNodeRender, LevelAndGroupFollowSizeFlagsAndState)
{
    const CStateSets sets;
    struct Case
    {
        const char* name;
        int flags;
        CVisualNode::EnLodEvalMethod method;
        // A node smaller than this is reduced in the way its flags, priority and evaluation method
        // choose.
        float threshold0;
        // A node that passes threshold0 but is smaller than this one is only delayed, and only
        // while the delay level is enabled.
        float threshold3;
        bool delayEnabled;
        int priority;
        Level level;
        int group; // -1: not queued
    };
    // Named for where the node falls, not for the threshold's own size: c_below is 18.32, which
    // the node's 17.32 pixels do not reach, and c_above is 16.32, which they pass.
    constexpr float c_below = c_nodePixels + 1;
    constexpr float c_above = c_nodePixels - 1;
    const CVisualNode::EnLodEvalMethod points = CVisualNode::LEM_POINTS;
    const CVisualNode::EnLodEvalMethod lines = CVisualNode::LEM_LINES;
    // In the rows between thresholds the node's 17.32 pixels pass threshold0 at 16.32 and miss
    // threshold3 at 18.32. The two 0x20 rows differ only in the evaluation method, which picks
    // points or lines.
    const Case cases[] = {
        {"large enough", SNF_DEFAULT, points, c_above, c_above, true, 0, 0, RENDER_QUEUE_OPAQUE},
        {"small, default flags: hidden", SNF_DEFAULT, points, c_below, c_below, true, 0, c_hide, -1},
        {"small but high priority: its box", SNF_DEFAULT, points, c_below, c_below, true,
         CVisualNode::c_lodKeepPriority, c_hide, RENDER_QUEUE_BOX_LOD},
        {"small, 0x38: delayed", 0x38, points, c_below, c_below, true, 0, c_delay, RENDER_QUEUE_DELAYDRAW},
        {"small, 0x30: its box", 0x30, points, c_below, c_below, true, 0, c_box, RENDER_QUEUE_BOX_LOD},
        {"small, 0x28: points", 0x28, points, c_below, c_below, true, 0, c_point, RENDER_QUEUE_POINT_LOD},
        {"small, 0x20: points", 0x20, points, c_below, c_below, true, 0, c_point, RENDER_QUEUE_POINT_LOD},
        {"small, 0x20, lines: lines", 0x20, lines, c_below, c_below, true, 0, c_line, RENDER_QUEUE_LINE_LOD},
        {"between thresholds: delayed", SNF_DEFAULT, points, c_above, c_below, true, 0, c_delay,
         RENDER_QUEUE_DELAYDRAW},
        {"between thresholds, no delay level", SNF_DEFAULT, points, c_above, c_below, false, 0, 0, RENDER_QUEUE_OPAQUE},
    };
    for (const Case& c : cases) {
        // Pool, visitor and node are new for each row, so no queued entry or stored level carries
        // over from the row before.
        CTestRenderPool pool;
        CLodVisitor visitor(pool);
        visitor.SetLodSwitchThreshold(0, c.threshold0);
        visitor.SetLodSwitchThreshold(3, c.threshold3);
        visitor.SetLODLevelDelayEnable(c.delayEnabled);
        const CRefPtr<CVisualNode> node = new CVisualNode;
        node->AddRenderable(sets.Renderable());
        // AddFlag adds to the flags already there. Without this step a row such as 0x20 would be
        // tested together with the default bits.
        node->ClearFlag(SNF_DEFAULT);
        node->AddFlag(c.flags);
        node->SetLodEvalMethod(c.method);
        node->SetPriority(c.priority);

        visitor.Submit(*node);
        EXPECT_EQ(node->GetLODLevel(), c.level) << c.name;
        EXPECT_EQ(pool.Count(), c.group < 0 ? 0u : 1u) << c.name;
        if (c.group >= 0 && pool.Group(unsigned(c.group)).size() == 1) {
            EXPECT_EQ(pool.Group(unsigned(c.group))[0].stateSet, sets.ForLevel(c.level)) << c.name;
        }
        EXPECT_EQ(pool.Misfiled(), 0u) << c.name;
    }
}

TEST(VisualNodeRender, TheLodCountersCountWhatWasReduced)
{
    const CStateSets sets;
    CTestRenderPool pool;
    CLodVisitor visitor(pool);
    visitor.SetLodSwitchThreshold(0, c_nodePixels + 1);
    // The counters are static and keep running from one test to the next, so the checks compare
    // differences and not absolute values.
    const std::uint64_t hidden = CVisualNode::ms_LODHideCnt;
    const std::uint64_t boxes = CVisualNode::ms_LODBoxCnt;
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(sets.Renderable());
    node->AddRenderable(sets.Renderable());
    visitor.Submit(*node);
    // One node with two renderables adds 2: the counter goes by renderable, not by node.
    EXPECT_EQ(CVisualNode::ms_LODHideCnt - hidden, 2u);
    // Size, flags and thresholds stay as they were; the raised priority alone turns hiding into
    // drawing the box.
    node->SetPriority(CVisualNode::c_lodKeepPriority);
    visitor.Submit(*node);
    EXPECT_EQ(CVisualNode::ms_LODBoxCnt - boxes, 2u);
}

TEST(VisualNodeRender, OverlaysTransparencyAndMissingStateSetsComeBeforeTheLevel)
{
    const CStateSets sets;
    CTestRenderPool pool;
    CLodVisitor visitor(pool);
    visitor.SetLodSwitchThreshold(0, c_nodePixels + 1);

    const CRefPtr<CVisualNode> overlay = new CVisualNode;
    overlay->AddRenderable(sets.Renderable());
    auto* glass = new CTestRenderable(CBox3<float>({0, 0, 0}, {10, 10, 10}));
    glass->SetStateSet(sets.transparent.get());
    overlay->AddRenderable(glass);
    overlay->AddFlag(SNF_CANVAS);
    // By size and default flags this node would become c_hide. Setting a different level by hand
    // makes a recomputation visible.
    overlay->SetLODLevel(c_box);
    visitor.Submit(*overlay);
    EXPECT_EQ(pool.Group(RENDER_QUEUE_OVERLAY).size(), 2u) << "transparent ones too";
    EXPECT_EQ(overlay->GetLODLevel(), c_box) << "an overlay's level is not recomputed";
    EXPECT_EQ(pool.Group(RENDER_QUEUE_OVERLAY)[0].stateSet, sets.opaque.get()) << "drawn at full detail";

    pool.Clear();
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->ClearFlag(SNF_DEFAULT);
    node->AddFlag(0x30);
    auto* bare = new CTestRenderable(CBox3<float>({0, 0, 0}, {10, 10, 10}));
    auto* clear = new CTestRenderable(CBox3<float>({0, 0, 0}, {10, 10, 10}));
    // Both renderables are submitted at the box level, yet neither lands in the box group. A
    // blended set leads to the transparent group and a missing one to the opaque group, because
    // the state set is looked at before the level.
    clear->SetLevelStateSet(c_box, sets.transparent.get());
    bare->SetLevelStateSet(c_box, nullptr);
    node->AddRenderable(bare);
    node->AddRenderable(clear);
    visitor.Submit(*node);
    // The group checks below mean something only if the node really was reduced, hence the assert.
    ASSERT_EQ(node->GetLODLevel(), c_box);
    EXPECT_EQ(pool.Group(RENDER_QUEUE_OPAQUE).size(), 1u) << "no state set: the opaque group";
    EXPECT_EQ(pool.Group(RENDER_QUEUE_TRANSPARENT).size(), 1u);
}

// The level a node was last reduced to outlives walks with LOD off, but such walks draw it
// at full detail: its reduced state set in the opaque group would be a wrong picture.
TEST(VisualNodeRender, WithLodOffANodeIsDrawnAtFullDetail)
{
    const CStateSets sets;
    CTestRenderPool pool;
    CLodVisitor visitor(pool);
    visitor.SetLodSwitchThreshold(0, c_nodePixels + 1);
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->ClearFlag(SNF_DEFAULT);
    node->AddFlag(0x30);
    node->AddRenderable(sets.Renderable());
    visitor.Submit(*node);
    // The first walk has to leave a reduced level behind, or the walk with LOD off would have
    // nothing to ignore.
    ASSERT_EQ(node->GetLODLevel(), c_box);

    pool.Clear();
    visitor.SetLODEnable(false);
    visitor.Submit(*node);
    EXPECT_EQ(node->GetLODLevel(), c_box) << "the stored level stays";
    ASSERT_EQ(pool.Group(RENDER_QUEUE_OPAQUE).size(), 1u);
    EXPECT_EQ(pool.Group(RENDER_QUEUE_OPAQUE)[0].stateSet, sets.opaque.get());
}

// Until the host sets the switch thresholds nothing is reduced.
TEST(VisualNodeRender, UnsetThresholdsReduceNothing)
{
    CTestRenderPool pool;
    CCullVisitor fresh;
    // The switch thresholds sit in slots 0 to 3, and each starts at 0.
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(fresh.GetLodSwitchThreshold(level), 0.0f);
    CLodVisitor visitor(pool);
    const CRefPtr<CVisualNode> node = new CVisualNode;
    // The diagonal is about 0.0017 pixels, so even a tiny positive threshold would catch this
    // node. Zero does not, since no size is below it.
    node->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {1e-3f, 1e-3f, 1e-3f})));
    visitor.Submit(*node);
    EXPECT_EQ(node->GetLODLevel(), 0);
    EXPECT_EQ(pool.Count(), 1u);
}

TEST(VisualNodeRender, NodesOutsideTheOctreeOrWithoutGeometryKeepFullDetail)
{
    const CStateSets sets;
    CTestRenderPool pool;
    // A plain cull visitor set up by hand, which has not entered an octree cell as CLodVisitor
    // has. No size on screen is worked out, so even a threshold of 1e9 leaves the level at 0.
    CCullVisitor visitor;
    visitor.SetRenderQueue(&pool);
    visitor.SetLODEnable(true);
    visitor.SetLodSwitchThreshold(0, 1e9f);
    visitor.BeginStatisticsOnce();
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(sets.Renderable());
    node->AddToRender(&visitor.GetVisibleObjectCollection());
    EXPECT_EQ(node->GetLODLevel(), 0) << "reached through groups only";

    CLodVisitor inside(pool);
    inside.SetLodSwitchThreshold(0, 1e9f);
    const CRefPtr<CVisualNode> empty = new CVisualNode;
    // This renderable is given no box, so the node has nothing to measure although the visitor is
    // inside a cell.
    empty->AddRenderable(new CTestRenderable);
    inside.Submit(*empty);
    EXPECT_EQ(empty->GetLODLevel(), 0);
}

// Effects are touched (generated and loaded) so that they stay usable for the draw.
TEST(VisualNodeRender, EffectsAreTouchedTheLocalOneForAReference)
{
    test::CLogCapture logs;
    // Declared ahead of the node and the renderables, so the effects are still there when those
    // are destroyed.
    test::CTestEffectManager effects;
    CEffect* own = effects.GetOrCreate(L"own");
    CEffect* sourceEffect = effects.GetOrCreate(L"source");
    CTestRenderPool pool;
    CLodVisitor visitor(pool);
    auto* renderable = new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1}));
    renderable->SetEffect(own);
    const CRefPtr<CTestRenderable> source = new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1}));
    source->SetEffect(sourceEffect);
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable);
    // The wrapper stands for source but is given no effect of its own, and source's effect is not
    // used in its place.
    node->AddRenderable(new CRefRenderable(source.get()));
    // If the effect were loaded already, the check after Submit would prove nothing.
    ASSERT_NE(own->GetState(), CResource::STATE_LOADED);
    visitor.Submit(*node);
    EXPECT_EQ(own->GetState(), CResource::STATE_LOADED);
    EXPECT_NE(sourceEffect->GetState(), CResource::STATE_LOADED)
        << "a reference renderable without a local effect touches none";
    EXPECT_EQ(pool.Count(), 2u);
}

// Switches global combining on for one test at a time. The switch lives in a singleton, so leaving
// it on would affect later tests; TearDown turns it off even when an assert ends the test early.
class CombinedRender : public ::testing::Test
{
protected:
    void SetUp() override { CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true); }
    void TearDown() override { CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(false); }
};

// Geometry merged into a package is drawn by the package, which queues itself once.
TEST_F(CombinedRender, PackagesQueueThemselvesAndTheirMembersStayOut)
{
    const CStateSets sets;
    CTestRenderPool pool;
    CLodVisitor visitor(pool);
    auto* package = new CTestRenderCmbPackage;
    auto* glassPackage = new CTestRenderCmbPackage;
    glassPackage->SetStateSet(sets.transparent.get());
    auto* stream = new CTestStreamRenderCmbPackage;
    stream->SetStateSet(sets.transparent.get());
    auto* member = new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1}));
    const CRefPtr<CRenderCmbLinker> linker = new CRenderCmbLinker(member, package);
    // The packed state marks the member as already merged, which keeps it out of the queue while
    // its package draws it.
    linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    member->SetRenderCmbLinker(linker.get());

    const CRefPtr<CVisualNode> node = new CVisualNode;
    // The pointers have three different types, so the list's element type must be spelled out. The
    // order counts as well: package comes first, and the check of IsOnNodeCmbState below rests on
    // that.
    for (CRenderable* renderable : std::initializer_list<CRenderable*>{package, glassPackage, stream, member})
        node->AddRenderable(renderable);
    visitor.Submit(*node);
    EXPECT_EQ(pool.Group(RENDER_QUEUE_OPAQUE).size(), 1u);
    EXPECT_EQ(pool.Group(RENDER_QUEUE_TRANSPARENT).size(), 2u) << "the glass package and the stream package";
    EXPECT_EQ(pool.Count(), 3u) << "the member is drawn by its package";
    EXPECT_FALSE(node->IsOnNodeCmbState()) << "the first renderable is a package, not a member";

    pool.Clear();
    package->SetIsUnpackRendering(true);
    // The node is unchanged; the package's new setting adds the member to the three packages,
    // which makes four entries.
    visitor.Submit(*node);
    EXPECT_EQ(pool.Count(), 4u) << "a package drawing its members apart queues the member too";
    // Locals go in reverse order, so the node lets go of the member and the package before the
    // linker is released. The link is cut while both still exist.
    linker->Clear();
}

// What a node's combine edits become for its renderables, and the removal of an emptied
// node from the current combine tree when it leaves its scene.
TEST_F(CombinedRender, NodeEditsReachTheRenderablesAsTheirOwn)
{
    const CRefPtr<CTestRenderable> renderable = new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1}));
    // Recording starts before the node takes the renderable, otherwise the first entry, RCE_ADDED,
    // would be missed.
    renderable->WatchUnpacks();
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable.get());
    node->SetPosition({1, 0, 0});
    node->SetVisible(false);
    const CRefPtr<CScene> scene = new CScene;
    node->SetScene(scene.get());
    // Setting the same scene again reports nothing: the expected list has a single RCE_SCENE for
    // the two calls.
    node->SetScene(scene.get());
    node->RenderCmbUnpack(RCNE_REMOVE);
    node->RenderCmbUnpack(RCNE_UNPACK);
    node->RenderCmbUnpack(RCNE_STATE_SET);
    // Four flag edits stand against three RCE_COMBINE_EXCLUSION entries, so a repeated flag edit,
    // unlike a repeated scene, is not always dropped.
    node->AddFlag(SNF_NO_RENDER_COMBINE);
    node->AddFlag(SNF_NO_RENDER_COMBINE);
    node->ClearFlag(SNF_NO_RENDER_COMBINE);
    node->ClearFlag(SNF_NO_RENDER_COMBINE);
    // An edit type without a counterpart still reaches the renderable, as RCE_NONE.
    node->RenderCmbUnpack(static_cast<EnRenderCmbNodeEditType>(42));
    // Taking the renderable out reports RCE_REMOVED, the same entry that RCNE_REMOVE produced
    // above, so it occurs twice in the list. The test's own reference keeps the renderable
    // readable afterwards.
    node->RemoveRenderable(renderable.get());
    const std::vector<EnRenderCmbEditType> expected = {RCE_ADDED,
                                                       RCE_TRANSFORM,
                                                       RCE_VISIBILITY,
                                                       RCE_SCENE,
                                                       RCE_REMOVED,
                                                       RCE_UNPACK,
                                                       RCE_STATE_SET,
                                                       RCE_COMBINE_EXCLUSION,
                                                       RCE_COMBINE_EXCLUSION,
                                                       RCE_COMBINE_EXCLUSION,
                                                       RCE_NONE,
                                                       RCE_REMOVED};
    EXPECT_EQ(renderable->Unpacks(), expected);
}

// A manager with both switches on from construction, so it is ready as soon as it is registered
// for a scene.
class CTestCombineManager : public CRenderCmbManage
{
public:
    CTestCombineManager()
    {
        m_enabled = true;
        m_combineMode = true;
    }
};

TEST_F(CombinedRender, AnEmptyNodeLeavingItsSceneLeavesTheCombineTree)
{
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    const CRefPtr<CScene> scene = new CScene;
    // Registered before a node enters the scene, because entering is what looks up the scene's
    // manager and makes it current.
    combining.AddRenderCmbManage(scene.get(), new CTestCombineManager);
    CRenderCmbTree* tree = combining.FindRenderCmbManage(scene.get())->GetRenderCmbTree();
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->SetScene(scene.get());
    EXPECT_EQ(combining.GetCurrentViewRenderCmbManage(), combining.FindRenderCmbManage(scene.get()))
        << "entering the scene makes its manager current";
    // The node goes straight into the tree without being combined, so the test controls exactly
    // what is there when it leaves the scene.
    tree->AddChild(node.get());
    node->SetScene(nullptr);
    EXPECT_EQ(tree->GetRootNode()->NumChildren(), 0u);

    const CRefPtr<CVisualNode> full = new CVisualNode;
    // One renderable is enough to make the node count as not empty, so leaving the scene does not
    // take it out of the tree.
    full->AddRenderable(new CTestRenderable);
    full->SetScene(scene.get());
    tree->AddChild(full.get());
    full->SetScene(nullptr);
    EXPECT_EQ(tree->GetRootNode()->NumChildren(), 1u)
        << "a node with renderables leaves through its renderables, which this one ignores";
    // The manager is registered in a singleton and would otherwise stay there after the scene is
    // gone. The tree was obtained from it and is not used past this point.
    combining.RemoveRenderCmbManage(scene.get());
    EXPECT_EQ(combining.GetCurrentViewRenderCmbManage(), nullptr);
}

TEST(VisualNodeRenderables, StateSetsPriorityAndEvents)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    EXPECT_EQ(node->GetOrCreateNodeStateSet(), nullptr) << "nothing would hold a set";
    auto* a = new CTestRenderable;
    auto* b = new CTestRenderable;
    CEventRecorder events(*node);
    node->AddRenderable(a);
    // A null renderable is ignored without an event: three calls give a count of 2 and two
    // SNE_ADDED.
    node->AddRenderable(nullptr);
    node->AddRenderable(b);
    EXPECT_EQ(node->GetRenderableCount(), 2u);
    EXPECT_EQ(node->GetRenderable(2), nullptr);
    EXPECT_EQ(a->GetSceneNode(), node.get());
    EXPECT_EQ(events.Count(SNE_ADDED), 2);

    CStateSet* created = node->GetOrCreateNodeStateSet();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(a->GetStateSet(), created);
    EXPECT_EQ(b->GetStateSet(), created);
    // The first set replaced nothing, so there is no old one; the replacement below turns created
    // into the old set.
    EXPECT_EQ(node->GetOldStateSet(), nullptr);
    const CRefPtr<CStateSet> next = new CStateSet;
    node->SetNodeStateSet(next.get());
    EXPECT_EQ(node->GetOldStateSet(), created);
    EXPECT_EQ(node->GetNodeStateSet(), next.get());

    // Cleared so that the code list below holds just what SetPriority sends, which is exactly one
    // event.
    events.Clear();
    node->SetPriority(77);
    EXPECT_EQ(a->Priority(), 77);
    ASSERT_EQ(events.Codes(), std::vector<unsigned int>{SNE_PRIORITY_SET});

    // Keeps b alive past RemoveAll. There is no such reference for a, so a is not used after that
    // call.
    const CRefPtr<CTestRenderable> keep = b;
    node->RemoveAll();
    EXPECT_EQ(events.Count(SNE_ALL_REMOVED), 1);
    EXPECT_EQ(keep->GetSceneNode(), nullptr);
    // The one reference left is keep itself, which shows that the node has released its own.
    EXPECT_EQ(keep->GetRefCount(), 1);
}

// A node keeps its first renderable inline and moves to a heap list at the second: order,
// removal at either end, copies and references hold across the change.
TEST(VisualNodeRenderables, TheListKeepsOrderAndReferencesFromOneToMany)
{
    const CRefPtr<CTestRenderable> a = new CTestRenderable, b = new CTestRenderable, c = new CTestRenderable;
    // Reads a node's list through the public count and index, so the same check works whether the
    // node holds one renderable or several.
    const auto contents = [](const CVisualNode& node) {
        std::vector<CRenderable*> held;
        for (std::uint32_t i = 0; i < node.GetRenderableCount(); ++i)
            held.push_back(node.GetRenderable(i));
        return held;
    };
    using List = std::vector<CRenderable*>;
    {
        const CRefPtr<CVisualNode> node = new CVisualNode;
        node->AddRenderable(a.get());
        EXPECT_EQ(contents(*node), (List{a.get()}));
        // Copied while the node holds a single renderable; many, further down, is copied while it
        // holds three.
        const CRefPtr<CVisualNode> single = new CVisualNode(*node);
        node->RemoveRenderable(a.get());
        EXPECT_EQ(contents(*node), List{});
        EXPECT_EQ(contents(*single), (List{a.get()})) << "a copy holds its own list";

        for (CTestRenderable* renderable : {a.get(), b.get(), c.get()})
            node->AddRenderable(renderable);
        EXPECT_EQ(contents(*node), (List{a.get(), b.get(), c.get()}));
        const CRefPtr<CVisualNode> many = new CVisualNode(*node);
        // Takes the middle entry first, then the front and then the last one, so the order of the
        // rest is tested after a gap in the middle.
        node->RemoveRenderable(b.get());
        EXPECT_EQ(contents(*node), (List{a.get(), c.get()}));
        node->RemoveRenderable(a.get());
        node->RemoveRenderable(c.get());
        EXPECT_EQ(contents(*node), List{});
        // A list that has grown and been emptied must still accept a new entry.
        node->AddRenderable(c.get());
        EXPECT_EQ(contents(*node), (List{c.get()}));
        EXPECT_EQ(contents(*many), (List{a.get(), b.get(), c.get()}));

        *single = *many;
        // Assignment takes single from one entry to three.
        EXPECT_EQ(contents(*single), (List{a.get(), b.get(), c.get()}));
        *many = *node;
        // The other direction, from three entries to one: a and b have to be released, and c must
        // not be counted twice.
        EXPECT_EQ(contents(*many), (List{c.get()}));
    }
    // The block above has ended and destroyed the nodes, so the references held by this test are
    // the ones left. A count above 1 would mean a leak, for example from an assignment that
    // dropped its old list without releasing it.
    for (CTestRenderable* renderable : {a.get(), b.get(), c.get()})
        EXPECT_EQ(renderable->GetRefCount(), 1) << "the nodes let go of every reference";
}

} // namespace
} // namespace kbe
