// LOD visual nodes: the level chosen from the node's size on screen (a finer level stands in
// for one that holds nothing, the keep-visible priority band below the smallest threshold),
// the level operations and their events, thresholds, boxes and picks; and reference LOD
// visual nodes, which mirror a source's levels as they change.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestLodVisitor.h"
#include "Support/TestRenderPool.h"
#include "Support/TestRenderables.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CLodVisitor;
using test::CTestRenderable;
using test::CTestRenderPool;

using Level = CLodVisualNode::EnLodLevel;
// GetLODLevel() returns this in place of a level from 0 to 3 once a node has been found too small
// to draw.
constexpr std::uint16_t c_hide = CVisualNode::LOD_LEVEL_HIDE;

// A box of side s centred on the origin measures s·√3 pixels for the test visitor.
CBox3<float> Cube(float side)
{
    // Halving the side keeps the centre at the origin, which the box tests below count on: Cube(2)
    // runs from -1 to 1 on each axis, so a node moved to x = 30 is expected to start at 29.
    return CBox3<float>({-side / 2, -side / 2, -side / 2}, {side / 2, side / 2, side / 2});
}

// The side of a box that measures that many pixels.
float SideFor(float pixels)
{
    // The inverse of the visitor's measure: 64 pixels need a side of about 36.95. The row at
    // exactly 64 pixels relies on the two factors of √3 cancelling without ending below 64, since
    // anything less would choose level 1.
    return pixels / std::sqrt(3.0f);
}

// A node together with a record of what was put into it, so that a test can compare queued or
// mirrored pointers with those it added. The record holds plain pointers and keeps nothing alive;
// after a renderable has been removed from the node, its entry must not be dereferenced.
struct CLevels
{
    CRefPtr<CLodVisualNode> node = new CLodVisualNode;
    // The renderables by level, in the order added.
    std::vector<CTestRenderable*> at[4];

    CTestRenderable* Add(Level level, float side, int priority = 0)
    {
        auto* renderable = new CTestRenderable(Cube(side));
        // Set before the renderable joins the level, so that the node never holds it with another
        // priority.
        renderable->SetPriority(priority);
        node->AddLodRenderable(level, renderable);
        at[level].push_back(renderable);
        return renderable;
    }
};

// Returns the pointers in the order the pool holds them, so a comparison with an expected vector
// checks the order of queueing as well as the contents.
std::vector<CRenderable*> Queued(const CTestRenderPool& pool, unsigned group = RENDER_QUEUE_OPAQUE)
{
    std::vector<CRenderable*> queued;
    for (const QueuedRenderable& entry : pool.Group(group))
        queued.push_back(entry.renderable);
    return queued;
}

// Each row builds a fresh node, submits it once and checks both the level stored in the node and
// the renderables queued. With thresholds 64, 32, 8 and 2, a size of 10 pixels fails the first two
// and meets the third, so level 2 is drawn. At 4 pixels level 3 is chosen; if it is empty, level 2
// stands in, but only while the finer step is switched on.
TEST(LodVisualNode, TheSizeOnScreenAndTheValidLevelsChooseTheLevelDrawn)
{
    struct Case
    {
        const char* name;
        // The wanted size on screen; SideFor turns it into the side of the cubes placed in the
        // levels.
        float pixels;
        // Which levels hold a renderable (bit n for level n); LEVEL_3's is kept visible when
        // keep is set.
        unsigned levels;
        bool applyLowestValid;
        bool keep;
        // The value GetLODLevel() must return after the visit, which can be a level that holds
        // nothing: with only level 2 filled, 70 pixels still give level 0.
        std::uint16_t level;
        // The level whose renderables are queued; -1 for none.
        int queued;
    };
    // Default thresholds 64, 32, 8 and 2.
    const Case cases[] = {
        {"above threshold 0", 70, 0b1111, true, false, 0, 0},
        {"exactly threshold 0", 64, 0b1111, true, false, 0, 0},
        {"between thresholds 1 and 0", 40, 0b1111, true, false, 1, 1},
        {"between thresholds 2 and 1", 10, 0b1111, true, false, 2, 2},
        {"between thresholds 3 and 2", 4, 0b1111, true, false, 3, 3},
        {"level 3 absent: one step finer", 4, 0b0100, true, false, 2, 2},
        {"level 0 absent and chosen: nothing, level 0", 70, 0b0100, true, false, 0, -1},
        {"without the finer step nothing", 4, 0b0100, false, false, 3, -1},
        {"too small: hidden", 1, 0b1111, true, false, c_hide, -1},
        {"too small: the coarsest level's kept renderables", 1, 0b1011, true, true, 3, 3},
        {"no level at all: an empty box, nothing drawn, the level stays", 1, 0b0000, true, false, 0, -1},
    };
    for (const Case& c : cases) {
        // A new node for each row starts at level 0, which is why the row without any renderables
        // expects 0 as the level that stays.
        CLevels levels;
        levels.node->SetApplyLowstValidLod(c.applyLowestValid);
        const float side = SideFor(c.pixels);
        // The shift binds tighter than the mask, so bit n is tested for level n: 0b1011 fills
        // levels 0, 1 and 3 and leaves 2 empty.
        for (int level = 0; level < 4; ++level)
            if (c.levels >> level & 1u)
                levels.Add(Level(level), side, level == 3 && c.keep ? c_priorityKeepVisible : 0);
        CTestRenderPool pool;
        CLodVisitor visitor(pool);
        visitor.Submit(*levels.node);
        EXPECT_EQ(levels.node->GetLODLevel(), c.level) << c.name;
        // The negative marker has to be handled before indexing, because at[-1] would lie outside
        // the array.
        const std::vector<CRenderable*> expected = c.queued < 0
            ? std::vector<CRenderable*>{}
            : std::vector<CRenderable*>(levels.at[c.queued].begin(), levels.at[c.queued].end());
        EXPECT_EQ(Queued(pool), expected) << c.name;
    }
}

// Both renderables measure 1 pixel, under the smallest threshold of 2, so only priority can save
// them. The loop tries the first priority of the band and the one just below it. Level 1 is the
// only one filled and therefore the coarsest, so the node reports 1 and not 3 when something is
// kept.
TEST(LodVisualNode, BelowTheSmallestThresholdOnlyTheKeepVisibleBandIsDrawn)
{
    for (const int priority : {c_priorityKeepVisible, c_priorityKeepVisible - 1}) {
        CLevels levels;
        CTestRenderable* kept = levels.Add(CLodVisualNode::LEVEL_1, SideFor(1), priority);
        levels.Add(CLodVisualNode::LEVEL_1, SideFor(1), 5);
        CTestRenderPool pool;
        CLodVisitor visitor(pool);
        visitor.Submit(*levels.node);
        // The band includes its lower bound. The second renderable, with priority 5, is outside it
        // and must stay out of the queue even when its neighbour in the same level is drawn.
        const bool keeps = priority >= c_priorityKeepVisible;
        EXPECT_EQ(levels.node->GetLODLevel(), keeps ? 1 : c_hide) << priority;
        EXPECT_EQ(Queued(pool), keeps ? std::vector<CRenderable*>{kept} : std::vector<CRenderable*>{}) << priority;
    }
}

// Every ordered comparison with NaN is false, so the result depends on which way round the
// comparisons are written. Rewriting "size below the threshold" as "not at least the threshold"
// would look equivalent but would make such a node hidden.
TEST(LodVisualNode, ASizeThatIsNotANumberEndsAtTheCoarsestLevel)
{
    const CLodLevelChoice choice(CLodVisualNode::c_defaultThresholds);
    EXPECT_EQ(choice.Choose(std::numeric_limits<float>::quiet_NaN()), 3);
    EXPECT_FALSE(choice.IsTooSmall(std::numeric_limits<float>::quiet_NaN()));
}

// The rule looks only at the next finer level: 70 is not below level 0's 64, so level 1 becomes 64
// - 1 = 63. Lowering level 0 to 10 afterwards is accepted although level 1 stays at 63, so
// thresholds must be set from the finest level to the coarsest to stay in descending order.
TEST(LodVisualNode, AThresholdNotBelowTheFinerOneBecomesItMinusOne)
{
    CRefPtr<CLodVisualNode> node = new CLodVisualNode;
    node->SetLevelSwitchThreshold(CLodVisualNode::LEVEL_1, 70);
    EXPECT_EQ(node->GetLevelSwitchThreshold(CLodVisualNode::LEVEL_1), 63.0f);
    node->SetLevelSwitchThreshold(CLodVisualNode::LEVEL_0, 10);
    EXPECT_EQ(node->GetLevelSwitchThreshold(CLodVisualNode::LEVEL_0), 10.0f) << "the next level is not consulted";
    // One past the last level: the call has to return without throwing.
    node->SetLevelSwitchThreshold(static_cast<Level>(4), 1);
    node->ResetLevelSwitchThreshold();
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(node->GetLevelSwitchThreshold(Level(level)), CLodVisualNode::c_defaultThresholds[level]);
}

TEST(LodVisualNode, WithLodOffLevelZeroIsDrawnWholeAndWithoutItTheLevelStays)
{
    CLevels levels;
    levels.Add(CLodVisualNode::LEVEL_0, 10);
    levels.Add(CLodVisualNode::LEVEL_0, 0);
    // Starting from level 2 makes the change to 0 visible; a new node would already be at level 0.
    levels.node->SetLODLevel(2);
    CTestRenderPool pool;
    CLodVisitor visitor(pool);
    visitor.SetLODEnable(false);
    visitor.Submit(*levels.node);
    EXPECT_EQ(Queued(pool).size(), 2u) << "renderables without vertices too";
    EXPECT_EQ(levels.node->GetLODLevel(), 0);

    CLevels without;
    without.Add(CLodVisualNode::LEVEL_2, 10);
    without.node->SetLODLevel(2);
    // The pool still holds the two renderables of the first node, which would otherwise be counted
    // below.
    pool.Clear();
    visitor.Submit(*without.node);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(without.node->GetLODLevel(), 2);
}

// A side of 100 measures about 173 pixels, so level 0 is chosen and both renderables are queued.
// The node's overlay flag redirects only the solid one; transparency is decided for each
// renderable from its own state set and goes before the flag.
TEST(LodVisualNode, SeeThroughRenderablesGoToTheTransparentGroupEvenOnAnOverlayNode)
{
    CLevels levels;
    CTestRenderable* clear = levels.Add(CLodVisualNode::LEVEL_0, 100);
    CTestRenderable* solid = levels.Add(CLodVisualNode::LEVEL_0, 100);
    CRefPtr<CStateSet> transparent = new CStateSet;
    transparent->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    clear->SetStateSet(transparent.get());
    levels.node->AddFlag(SNF_OVERLAY);
    CTestRenderPool pool;
    CLodVisitor visitor(pool);
    visitor.Submit(*levels.node);
    EXPECT_EQ(Queued(pool, RENDER_QUEUE_TRANSPARENT), std::vector<CRenderable*>{clear});
    EXPECT_EQ(Queued(pool, RENDER_QUEUE_OVERLAY), std::vector<CRenderable*>{solid});
}

// The node's state set is that of the first renderable added; one that joins later with a state
// set of its own neither loses it nor replaces the node's.
TEST(LodVisualNode, ARenderableKeepsItsOwnStateSetWhenItJoinsALevel)
{
    CRefPtr<CLodVisualNode> node = new CLodVisualNode;
    CRefPtr<CStateSet> first = new CStateSet, own = new CStateSet;
    auto* base = new CTestRenderable(Cube(1));
    base->SetStateSet(first.get());
    node->AddLodRenderable(CLodVisualNode::LEVEL_0, base);
    auto* coarse = new CTestRenderable(Cube(1));
    coarse->SetStateSet(own.get());
    node->AddLodRenderable(CLodVisualNode::LEVEL_2, coarse);
    EXPECT_EQ(coarse->GetStateSet(), own.get());
    EXPECT_EQ(node->GetNodeStateSet(), first.get());
    node->SetNodeStateSet(own.get());
    // Checked on the base renderable because the coarse one carried this state set already and
    // would prove nothing. The replaced set stays available as the old one.
    EXPECT_EQ(base->GetStateSet(), own.get());
    EXPECT_EQ(node->GetOldStateSet(), first.get());
}

TEST(LodVisualNode, TheLevelOperationsTellTheObserversAndRefuseBadArguments)
{
    // Created before the node so that messages from all the calls below are captured.
    test::CLogCapture log;
    CRefPtr<CLodVisualNode> node = new CLodVisualNode;
    // Held by the test, since no node takes it over in the refused calls.
    const CRefPtr<CTestRenderable> refused = new CTestRenderable;
    EXPECT_THROW(node->AddRenderable(refused.get()), CErrorException);
    EXPECT_THROW(node->RemoveRenderable(nullptr), CErrorException);
    // The plain AddRenderable throws, while the level operations log and return. A bad level and a
    // null renderable give the same message, hence the count of 2.
    node->AddLodRenderable(static_cast<Level>(4), refused.get());
    node->AddLodRenderable(CLodVisualNode::LEVEL_0, nullptr);
    EXPECT_EQ(log.Count(L"parameter invalid.", LL_INVALID_ARGUMENT), 2);
    node->ClearLodRenderables(static_cast<Level>(-1));
    EXPECT_EQ(log.Count(L"LOD level invalid.", LL_INVALID_ARGUMENT), 1);

    // The test's own reference keeps the renderable alive after its removal, so that its scene
    // node can still be read.
    CRefPtr<CTestRenderable> renderable = new CTestRenderable(Cube(2));
    node->AddLodRenderable(CLodVisualNode::LEVEL_1, renderable.get());
    EXPECT_EQ(renderable->GetSceneNode(), node.get());
    EXPECT_EQ(node->GetRenderableCount(), 0u) << "the visual node's own list stays empty";
    node->RemoveLodRenderable(CLodVisualNode::LEVEL_2, renderable.get());
    EXPECT_EQ(renderable->GetSceneNode(), node.get()) << "not in that level";
    node->RemoveLodRenderable(CLodVisualNode::LEVEL_1, renderable.get());
    EXPECT_EQ(renderable->GetSceneNode(), nullptr);
    std::vector<CRefPtr<CRenderable>> list;
    node->GetLodRenderables(CLodVisualNode::LEVEL_1, list);
    EXPECT_TRUE(list.empty());
}

// Level 0 holds a cube of side 4 and level 2 one of side 2. With the node at x = 10 the box runs
// from 8 to 12 along x by default and from 9 to 11 with the coarse strategy. No visitor runs, so
// the box does not depend on a level having been chosen.
TEST(LodVisualNode, TheBoxComesFromLevelZeroOrWithTheCoarseStrategyFromTheCoarsestLevel)
{
    for (const bool coarse : {false, true}) {
        CRefPtr<CLodVisualNode> node = new CLodVisualNode(coarse);
        node->AddLodRenderable(CLodVisualNode::LEVEL_0, new CTestRenderable(Cube(4)));
        node->AddLodRenderable(CLodVisualNode::LEVEL_2, new CTestRenderable(Cube(2)));
        node->SetPosition({10, 0, 0});
        const CBox3<float> box = node->GetBoundingBox();
        const float half = coarse ? 1.0f : 2.0f;
        EXPECT_EQ(box.Min, CVec3<float>(10 - half, -half, -half)) << coarse;
        EXPECT_EQ(box.Max, CVec3<float>(10 + half, half, half)) << coarse;
    }
}

// A triangle in the node's x-y plane, at z = 0.
CPrimitiveRenderable* Triangle()
{
    // The result has no owner yet; the caller hands it straight to a node.
    auto* triangle = new CPrimitiveRenderable;
    triangle->SetVertexArray({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, false);
    triangle->SetPrimitiveType(OT_TRIANGLE_LIST);
    triangle->GetOrCreateStateSet()->SetFaceMode(FM_FRONT_AND_BACK);
    return triangle;
}

TEST(LodVisualNode, ARayInTheWorldHitsTheCurrentLevelOfAMovedNodeAtAWorldDistance)
{
    // Declared first, so that it exists before the triangle's vertex array is made and is
    // destroyed after the node.
    const test::CTestBackend backend;
    CRefPtr<CLodVisualNode> node = new CLodVisualNode;
    node->AddLodRenderable(CLodVisualNode::LEVEL_0, Triangle());
    // Vectors are rows here, so the left factor applies first: scale, then move. The centre lands
    // at x = 100; in the other order it would land at 200 and the ray would miss.
    node->SetTransform(CMatrix4<float>::MakeScale({2, 2, 2}) * CMatrix4<float>::MakeTranslation({100, 0, 0}));
    const CRay3f ray({100, 0, 10}, {100, 0, -10});
    // The largest float guarantees that the distance checked below was written by the hit. It must
    // be 10, measured in the world; in the node's space, scaled by 2, the same stretch would be
    // only 5.
    float distance = std::numeric_limits<float>::max();
    ASSERT_TRUE(node->CheckIntersect(ray, distance, 0, 0));
    EXPECT_NEAR(distance, 10.0f, 1e-4f);
    std::vector<RaySceneQueryResult> results;
    ASSERT_TRUE(node->CheckIntersectEX(ray, results, 0, 0, nullptr));
    EXPECT_NEAR(results[0].distance, 10.0f, 1e-4f);
    // Where the untransformed triangle lies, there is nothing.
    distance = std::numeric_limits<float>::max();
    EXPECT_FALSE(node->CheckIntersect(CRay3f({0, 0, 10}, {0, 0, -10}), distance, 0, 0));
    // A hidden node picks nothing.
    node->SetLODLevel(c_hide);
    // The results still contain the earlier hit, so only the returned value tells whether
    // something was picked.
    EXPECT_FALSE(node->CheckIntersect(ray, distance, 0, 0));
    EXPECT_FALSE(node->CheckIntersectEX(ray, results, 0, 0, nullptr));
}

// ---- Reference LOD visual nodes --------------------------------------------------------------

std::vector<CRenderable*> Sources(CLodVisualNode& node, Level level)
{
    // The level is read as references, and each is then traced back to the renderable it stands
    // for, so the caller can compare directly with the pointers it added to the source.
    std::vector<CRefPtr<CRenderable>> list;
    node.GetLodRenderables(level, list);
    std::vector<CRenderable*> sources;
    for (const CRefPtr<CRenderable>& renderable : list) {
        // The cast below is valid only for reference renderables, so the kind is checked first.
        EXPECT_TRUE(renderable->IsRefRenderable());
        sources.push_back(static_cast<CRefRenderable*>(renderable.get())->GetSource(false));
    }
    return sources;
}

// Covers both constructors, without and with a matrix. What the source holds at construction,
// including its threshold and the finer-step setting, is taken over at once; later additions,
// single removals, the clearing of one level and the removal of everything arrive through the
// source's events.
TEST(RefLodVisualNode, AnInstanceMirrorsTheSourcesLevelsAsTheyChange)
{
    CLevels source;
    CTestRenderable* a = source.Add(CLodVisualNode::LEVEL_0, 1);
    CTestRenderable* b = source.Add(CLodVisualNode::LEVEL_0, 1);
    CTestRenderable* c = source.Add(CLodVisualNode::LEVEL_2, 1);
    source.node->SetLevelSwitchThreshold(CLodVisualNode::LEVEL_1, 20);
    source.node->SetApplyLowstValidLod(false);
    CRefPtr<CRefLodVisualNode> first = new CRefLodVisualNode(source.node.get(), false, false);
    CRefPtr<CRefLodVisualNode> second = new CRefLodVisualNode(source.node.get(), CMatrix4<float>(), false, false);
    for (CRefLodVisualNode* instance : {first.get(), second.get()}) {
        EXPECT_EQ(Sources(*instance, CLodVisualNode::LEVEL_0), (std::vector<CRenderable*>{a, b}));
        EXPECT_EQ(Sources(*instance, CLodVisualNode::LEVEL_2), std::vector<CRenderable*>{c});
        EXPECT_EQ(instance->GetLevelSwitchThreshold(CLodVisualNode::LEVEL_1), 20.0f);
        EXPECT_FALSE(instance->IsApplyLowstValidLod());
    }

    // Added after the instances were built, so it can reach them only through an event.
    CTestRenderable* added = source.Add(CLodVisualNode::LEVEL_1, 1);
    for (CRefLodVisualNode* instance : {first.get(), second.get()})
        EXPECT_EQ(Sources(*instance, CLodVisualNode::LEVEL_1), std::vector<CRenderable*>{added});
    source.node->RemoveLodRenderable(CLodVisualNode::LEVEL_1, added);
    source.node->ClearLodRenderables(CLodVisualNode::LEVEL_2);
    for (CRefLodVisualNode* instance : {first.get(), second.get()}) {
        EXPECT_TRUE(Sources(*instance, CLodVisualNode::LEVEL_1).empty());
        EXPECT_TRUE(Sources(*instance, CLodVisualNode::LEVEL_2).empty());
    }
    source.node->RemoveAll();
    for (CRefLodVisualNode* instance : {first.get(), second.get()})
        EXPECT_TRUE(Sources(*instance, CLodVisualNode::LEVEL_0).empty());

    // An instance's renderables change only through its source.
    const CRefPtr<CTestRenderable> ignored = new CTestRenderable;
    // On an ordinary LOD node this call throws; an instance ignores it instead.
    EXPECT_NO_THROW(first->AddRenderable(ignored.get()));
    EXPECT_NO_THROW(first->RemoveAll());
}

// The source's cube reaches 1 to each side. From x = 1 its box starts at 0 and from x = 30 at 29,
// and the following instance matches both. The one built with a matrix keeps its place at y = 50,
// so its box starts at (-1, 49, -1) throughout.
TEST(RefLodVisualNode, AnInstanceBuiltWithAMatrixStaysWhereTheOtherFollowsItsSource)
{
    CLevels source;
    source.Add(CLodVisualNode::LEVEL_0, 2);
    source.node->SetPosition({1, 0, 0});
    const CMatrix4<float> placed = CMatrix4<float>::MakeTranslation({0, 50, 0});
    CRefPtr<CRefLodVisualNode> stays = new CRefLodVisualNode(source.node.get(), placed, false, false);
    CRefPtr<CRefLodVisualNode> follows = new CRefLodVisualNode(source.node.get(), false, false);
    EXPECT_FALSE(stays->IsSyncTransform());
    EXPECT_TRUE(follows->IsSyncTransform());
    EXPECT_EQ(follows->GetBoundingBox().Min, CVec3<float>(0, -1, -1));

    source.node->SetPosition({30, 0, 0});
    EXPECT_EQ(stays->GetBoundingBox().Min, CVec3<float>(-1, 49, -1));
    EXPECT_EQ(follows->GetBoundingBox().Min, CVec3<float>(29, -1, -1));

    // Its own move ends the following.
    follows->SetPosition({0, 0, 7});
    EXPECT_FALSE(follows->IsSyncTransform());
    source.node->SetPosition({-30, 0, 0});
    // Only its own move to z = 7 counts, giving 7 - 1 = 6; had it still followed, x would start at
    // -31.
    EXPECT_EQ(follows->GetBoundingBox().Min, CVec3<float>(-1, -1, 6));
}

// The two flags after the source are independent: the first ties visibility to the source, the
// second priority. Each instance sets just one of them.
TEST(RefLodVisualNode, VisibilityFollowsTheSourceOnlyWhenAsked)
{
    CLevels source;
    source.Add(CLodVisualNode::LEVEL_0, 2);
    CRefPtr<CRefLodVisualNode> synced = new CRefLodVisualNode(source.node.get(), true, false);
    CRefPtr<CRefLodVisualNode> own = new CRefLodVisualNode(source.node.get(), false, true);
    EXPECT_TRUE(own->IsSyncPriority());
    source.node->SetVisible(false);
    EXPECT_FALSE(synced->IsVisible());
    EXPECT_TRUE(own->IsVisible());
}

TEST(RefLodVisualNode, ARemovalItDoesNotMirrorIsLogged)
{
    test::CLogCapture log;
    CLevels source;
    source.Add(CLodVisualNode::LEVEL_0, 2);
    CRefPtr<CRefLodVisualNode> instance = new CRefLodVisualNode(source.node.get(), false, false);
    CRefPtr<CTestRenderable> stranger = new CTestRenderable;
    // The event is sent by hand, because the source never held this renderable and would not send
    // it. It must leave a log entry and the mirrored level untouched.
    instance->Update(CLodVisualNode::LNE_RENDERABLE_REMOVED, stranger.get());
    EXPECT_EQ(log.Count(L"RefRenderable not found in RefLodVisualNode.", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(Sources(*instance, CLodVisualNode::LEVEL_0).size(), 1u);
}

} // namespace
} // namespace kbe
