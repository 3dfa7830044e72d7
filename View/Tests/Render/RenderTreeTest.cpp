// The render tree and its renderer on the recording backend: how state sets are filed (shared
// nodes for equal hashes, own nodes when hashes collide, see-through entries), what a walk
// visits and how a stopped walk resumes, Clear keeping the nodes, the see-through order, the
// memory report, and the renderer's budget, polygon mode, canvas mode and statistics block.

#include "Support/LogCapture.h"
#include "Support/TestRenderQueue.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderTree.h>
#include <Brannick/GRenderTreeRender.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

/// Records every visit as a line; the renderable visit of the label chosen answers false.
class CRecordingVisitor : public CRenderTreeVisitor
{
public:
    std::vector<std::string> lines;
    // The label at which the visitor answers false. It stays set after a stop, so a resumed walk
    // that came to the same entry again would stop again.
    std::string stopAt;
    // Names for the "set" lines. A set missing here would be recorded with an empty name, and so
    // Set() registers those it makes.
    std::map<const CStateSet*, std::string> setNames;

    // The two visits that can stop a walk. "see" marks an entry handed over with its state set,
    // "draw" a renderable reached through the nodes of the tree.
    bool Visit(RenderablePass* entry) override { return Record("see " + Label(entry->renderable)); }
    bool Visit(CRenderable* renderable) override { return Record("draw " + Label(renderable)); }
    void Visit(CRefPtr<CStateSet>& stateSet) override { lines.push_back("set " + setNames[stateSet.get()]); }
    void Visit(const CRenderTexturePass& pass) override
    {
        lines.push_back("textures " + std::to_string(pass.textureStates.size()));
    }
    void Visit(const CRenderStatePass& pass) override
    {
        // Depth function and blend operation, for example "state 3/0" for a state set left at its
        // defaults.
        lines.push_back("state " + std::to_string(pass.state.depthFunction) + "/" +
                        std::to_string(pass.state.blendOperation));
    }
    void Visit(const CRenderGpuProgramPass& pass) override
    {
        lines.push_back(pass.program ? "program" : "program none");
    }
    // Groups leave no line, so the expected lists hold passes, sets and renderables alone.
    void OnRenderGroupBegin(std::uint32_t) override { }
    void OnRenderGroupEnd(std::uint32_t) override { }

    using CRenderTreeVisitor::SetRenderablesOnly;

private:
    static std::string Label(CRenderable* renderable)
    {
        // The cast is unchecked: whatever is filed in a tree walked by this visitor must be a
        // CQueueTestRenderable.
        return static_cast<CQueueTestRenderable*>(renderable)->Label();
    }
    bool Record(const std::string& line)
    {
        // Recorded before the answer is given, so the entry that stops the walk is in the list
        // too. The label is what follows the first space: "draw b" is compared as "b".
        lines.push_back(line);
        return line.substr(line.find(' ') + 1) != stopAt;
    }
};

class RenderTree : public StateFixture
{
protected:
    RenderTree()
    {
        Device();
        // The statistics belong to the class and not to a tree. Clearing sets them back, so counts
        // from an earlier test do not leak into this one.
        m_tree->Clear();
    }

    // The fixture keeps the reference and the caller gets a plain pointer, good until the test
    // ends.
    CStateSet* Set(const std::string& name)
    {
        m_sets.emplace_back(new CStateSet);
        m_visitor.setNames[m_sets.back().get()] = name;
        return m_sets.back().get();
    }
    // Files one renderable and keeps it alive in m_renderables, in filing order, which some tests
    // index. The set may be null, for an entry that brings its own state.
    CQueueTestRenderable* File(const std::string& label, CStateSet* set, unsigned int group = RENDER_QUEUE_OPAQUE,
                               int priority = 0)
    {
        auto* renderable = new CQueueTestRenderable(label, &m_drawn);
        m_renderables.emplace_back(renderable);
        // Set before filing, so that the tree sees the right level when the entry arrives.
        renderable->SetPriority(priority);
        QueuedRenderable entry{set, renderable};
        m_tree->AddRenderable(group, entry);
        return renderable;
    }
    // False means the visitor stopped the walk; the next call resumes it.
    bool Walk() { return m_tree->AcceptVisitor(&m_visitor); }
    // Starts from an empty list. Tests of resumed walks call Walk() directly where they need the
    // lines of both.
    std::vector<std::string> WalkLines()
    {
        m_visitor.lines.clear();
        Walk();
        return m_visitor.lines;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& line)
    {
        return int(std::count(lines.begin(), lines.end(), line));
    }

    CRefPtr<CRenderTreePool> m_tree = new CRenderTreePool;
    CRecordingVisitor m_visitor;
    std::vector<CRefPtr<CStateSet>> m_sets;
    std::vector<CRefPtr<CRenderable>> m_renderables;
    CQueueTestRenderable::DrawLog m_drawn;
};

// ---- Filing -----------------------------------------------------------------------------------

TEST_F(RenderTree, SetsOfEqualHashesShareTheirNodesAndGetALeafEach)
{
    // The material is in no hash: both sets file under one program, state and texture node.
    CStateSet* red = Set("red");
    CStateSet* blue = Set("blue");
    red->SetDiffuse(CColor::Red);
    blue->SetDiffuse(CColor::Blue);
    File("a", red);
    File("b", blue);
    // Goes into the leaf that already exists for red, so three renderables make two leaves.
    File("c", red);

    const std::vector<std::string> lines = WalkLines();

    EXPECT_EQ(Count(lines, "program none"), 1);
    EXPECT_EQ(Count(lines, "state 3/0"), 1);
    EXPECT_EQ(Count(lines, "textures 0"), 1);
    EXPECT_EQ(Count(lines, "set red"), 1);
    EXPECT_EQ(Count(lines, "set blue"), 1);
    // Each level was filled once, as the two sets differ in nothing that is hashed.
    const CRenderTreeStatistics& s = CRenderTree::Statistics();
    EXPECT_EQ(s.renderablesAdded, 3u);
    EXPECT_EQ(s.shadersFilled, 1u);
    EXPECT_EQ(s.renderStatesFilled, 1u);
    EXPECT_EQ(s.texturesFilled, 1u);
    EXPECT_EQ(s.prioritiesFilled, 1u);
    // The renderables of one leaf follow its set.
    const auto redAt = std::find(lines.begin(), lines.end(), "set red");
    ASSERT_NE(redAt, lines.end());
    // The leaves are searched for and not compared as one list, so the order of red and blue is
    // left open. Within a leaf the filing order holds: a, then c.
    EXPECT_EQ(*(redAt + 1), "draw a");
    EXPECT_EQ(*(redAt + 2), "draw c");
}

TEST_F(RenderTree, SetsWhoseHashesCollideKeepTheirOwnState)
{
    // Blend operations and programs of one name are not told apart by the hashes, nor are
    // texture border colours: each set still draws with its own.
    CStateSet* add = Set("add");
    CStateSet* subtract = Set("subtract");
    subtract->SetSceneBlendingOperation(SBO_SUBTRACT);
    // Makes sure the hashes really collide. If they came to differ, the sets would get separate
    // nodes anyway and the test would prove nothing. The same goes for the two checks below.
    ASSERT_EQ(add->GetRenderStateHash(), subtract->GetRenderStateHash());
    File("a", add);
    File("s", subtract);

    CRefPtr<CTestShaderProgram> first = Program(L"same");
    CRefPtr<CTestShaderProgram> second = Program(L"same");
    CStateSet* one = Set("one");
    CStateSet* two = Set("two");
    one->SetShaderProgram(first.get());
    two->SetShaderProgram(second.get());
    ASSERT_EQ(one->GetShaderRenderHash(), two->GetShaderRenderHash());
    File("1", one);
    File("2", two);

    CStateSet* black = Set("black");
    CStateSet* white = Set("white");
    black->CreateTextureState(Texture(L"wall"), 0);
    white->CreateTextureState(Texture(L"wall"), 0)->SetTextureBorderColour(CColor::White);
    ASSERT_EQ(black->GetTextureRenderHash(), white->GetTextureRenderHash());
    File("b", black);
    File("w", white);

    const std::vector<std::string> lines = WalkLines();

    // Three program nodes hold this state: no program, with the sets add, black and white, and the
    // two programs called "same". The set subtract gets a state node of its own.
    EXPECT_EQ(Count(lines, "state 3/0"), 3) << "add, and the two programs' sets";
    EXPECT_EQ(Count(lines, "state 3/1"), 1);
    EXPECT_EQ(Count(lines, "program"), 2);
    EXPECT_EQ(Count(lines, "textures 1"), 2);
    // No program and the two of equal name. Sharing by hash alone would give two.
    EXPECT_EQ(CRenderTree::Statistics().shadersFilled, 3u);
}

TEST_F(RenderTree, AnEntryNeedsARenderable)
{
    QueuedRenderable noRenderable{Set("s"), nullptr};
    // The entry is refused before anything is filed, so the tree is still empty afterwards.
    EXPECT_THROW(m_tree->AddRenderable(RENDER_QUEUE_OPAQUE, noRenderable), CErrorException);
    EXPECT_TRUE(m_tree->IsEmpty());
}

// A command stream has no state set: it sets its states itself, as a queue draws it. Such
// entries come first in their group, as they were filed, and a stopped walk goes on after
// the one it stopped at.
TEST_F(RenderTree, EntriesWithoutAStateSetAreVisitedFirstInTheOrderFiled)
{
    File("a", nullptr);
    File("b", Set("s"));
    File("c", nullptr);
    File("d", nullptr, RENDER_QUEUE_OVERLAY);
    // Counts a, b and c. The entry d lies in the overlay group and is not included.
    EXPECT_EQ(m_tree->GetRenderableCount(RENDER_QUEUE_OPAQUE), 3);
    // Index 1 is c although b was filed second: the entries without a set come before those in the
    // nodes.
    EXPECT_EQ(m_tree->GetRenderable(RENDER_QUEUE_OPAQUE, 1).renderable, m_renderables[2].get());
    EXPECT_EQ(m_tree->GetRenderable(RENDER_QUEUE_OPAQUE, 1).stateSet, nullptr);
    m_visitor.stopAt = "a";

    EXPECT_FALSE(Walk());
    EXPECT_EQ(m_visitor.lines, (std::vector<std::string>{"see a"}));
    m_visitor.lines.clear();
    // Goes on at c without repeating a, then walks the nodes of the group and at last the overlay
    // group.
    EXPECT_TRUE(Walk());
    EXPECT_EQ(
        m_visitor.lines,
        (std::vector<std::string>{"see c", "program none", "state 3/0", "textures 0", "set s", "draw b", "see d"}));

    m_tree->Clear();
    // Clearing has to empty the lists of entries without a set as well as the leaves.
    EXPECT_EQ(m_tree->GetRenderableCount(), 0);
}

// One combination of blending and depth settings, with the place expected: seeThrough means the
// separate list, otherwise the nodes. The name becomes part of the test's name, so it has to be
// unique and of letters and digits.
struct SeeThroughCase
{
    const char* name;
    EnSceneBlendType blend;
    bool depthTest;
    bool depthWrite;
    bool seeThrough;
};

class SeeThrough : public RenderTree, public ::testing::WithParamInterface<SeeThroughCase>
{ };

TEST_P(SeeThrough, OnlyBlendingSetsWithoutFullDepthGoToTheList)
{
    const SeeThroughCase& c = GetParam();
    CStateSet* set = Set("s");
    set->SetSceneBlending(c.blend);
    set->SetDepthTestEnabled(c.depthTest);
    set->SetDepthWriteEnabled(c.depthWrite);
    File("r", set);

    // The depth function is read back from the set, because the cases switch the depth test on and
    // off. The blend operation is 0 throughout: SetSceneBlending picks the blend type, not the
    // operation.
    const std::vector<std::string> inTree{"program none", "state " + std::to_string(set->GetDepthTestFunction()) + "/0",
                                          "textures 0", "set s", "draw r"};
    const std::vector<std::string> inList{"see r"};
    // The whole walk is compared, so an entry filed in both places would fail too.
    EXPECT_EQ(WalkLines(), c.seeThrough ? inList : inTree);
}

// Blending is needed, together with a missing depth test or depth write. The last case shows that
// switching depth write off does not move an opaque set to the list, and the first that blending
// with full depth stays in the nodes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeeThrough,
    ::testing::Values(SeeThroughCase{"BlendingWithFullDepth", SBT_TRANSPARENT_ALPHA, true, true, false},
                      SeeThroughCase{"BlendingWithoutDepthWrite", SBT_TRANSPARENT_ALPHA, true, false, true},
                      SeeThroughCase{"BlendingWithoutDepthTest", SBT_ADD, false, true, true},
                      SeeThroughCase{"OpaqueWithoutDepthWrite", SBT_REPLACE, true, false, false}),
    [](const ::testing::TestParamInfo<SeeThroughCase>& info) { return std::string(info.param.name); });

// ---- The walk ---------------------------------------------------------------------------------

TEST_F(RenderTree, PrioritiesGoHighestFirstAndSeeThroughEntriesLast)
{
    CStateSet* plain = Set("p");
    CStateSet* glass = Set("g");
    glass->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    glass->SetDepthWriteEnabled(false);
    // Priority 9 is the highest here, yet the entry comes out last: see-through entries wait until
    // the nodes of the group are done.
    File("glass", glass, RENDER_QUEUE_OPAQUE, 9);
    File("zero", plain, RENDER_QUEUE_OPAQUE, 0);
    File("minus", plain, RENDER_QUEUE_OPAQUE, -3);
    File("five", plain, RENDER_QUEUE_OPAQUE, 5);

    std::vector<std::string> draws;
    for (const std::string& line : WalkLines())
        if (line.starts_with("draw") || line.starts_with("see"))
            draws.push_back(line);

    EXPECT_EQ(draws, (std::vector<std::string>{"draw five", "draw zero", "draw minus", "see glass"}));
}

TEST_F(RenderTree, AStoppedWalkRevisitsThePassesAndGoesOnAtTheNextRenderable)
{
    CStateSet* set = Set("s");
    File("a", set);
    File("b", set);
    File("c", set);
    // The stop comes in the middle of a leaf, so the walk has to remember its place among the
    // leaf's renderables and not just the leaf.
    m_visitor.stopAt = "b";

    EXPECT_FALSE(Walk());
    EXPECT_FALSE(m_visitor.IsComplete());
    // A copy, as the visitor's list is cleared for the second walk.
    const std::vector<std::string> first = m_visitor.lines;
    m_visitor.lines.clear();
    EXPECT_TRUE(Walk());
    EXPECT_TRUE(m_visitor.IsComplete());

    EXPECT_EQ(first,
              (std::vector<std::string>{"program none", "state 3/0", "textures 0", "set s", "draw a", "draw b"}));
    EXPECT_EQ(m_visitor.lines,
              (std::vector<std::string>{"program none", "state 3/0", "textures 0", "set s", "draw c"}));
    // The counts run over both walks: a, b and c once each, but the set twice. The passes are
    // visited again because a resumed walk cannot count on the device still having their states.
    EXPECT_EQ(m_visitor.GetVisitCounts().renderables, 3u);
    EXPECT_EQ(m_visitor.GetVisitCounts().stateSets, 2u);
}

TEST_F(RenderTree, AStoppedSeeThroughEntryIsNotVisitedAgain)
{
    // The visitor has drawn the entry when it answers false: a second visit would blend it twice.
    CStateSet* glass = Set("g");
    glass->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    glass->SetDepthWriteEnabled(false);
    File("x", glass);
    File("y", glass);
    m_visitor.stopAt = "x";

    EXPECT_FALSE(Walk());
    EXPECT_TRUE(Walk());

    // The list was not cleared between the walks, so a second "see x" would show here.
    EXPECT_EQ(m_visitor.lines, (std::vector<std::string>{"see x", "see y"}));
}

TEST_F(RenderTree, OnlyRenderablesAreVisitedInRenderablesOnlyMode)
{
    CStateSet* glass = Set("g");
    // Blending without a depth test makes this a see-through set.
    glass->SetSceneBlending(SBT_ADD);
    glass->SetDepthTestEnabled(false);
    File("a", Set("s"));
    File("b", glass);
    m_visitor.SetRenderablesOnly(true);

    // Both entries arrive through the plain renderable visit, the see-through one too, hence "draw
    // b" and not "see b". No pass or set is reported.
    EXPECT_EQ(WalkLines(), (std::vector<std::string>{"draw a", "draw b"}));
}

TEST_F(RenderTree, TheWalkCoversTheGroupRangeEndExcluded)
{
    CStateSet* set = Set("s");
    // Groups on both sides of the range and at its edges: 0 lies before it, 3 is its first, 4 is
    // inside, and 8 is the end that must be left out.
    for (unsigned int group : {0u, 3u, 4u, 8u})
        File("g" + std::to_string(group), set, group);
    m_visitor.SetBeginRenderGroupId(3);
    m_visitor.SetEndRenderGroupId(8);

    std::vector<std::string> draws;
    for (const std::string& line : WalkLines())
        if (line.starts_with("draw"))
            draws.push_back(line);

    EXPECT_EQ(draws, (std::vector<std::string>{"draw g3", "draw g4"}));
    // The cursor stays at the last group visited and does not move to the end of the range.
    EXPECT_EQ(m_visitor.GetGroupCursor(), 4u);
}

// ---- Frames -----------------------------------------------------------------------------------

TEST_F(RenderTree, ClearAndRefillingMakesNoNode)
{
    CStateSet* a = Set("a");
    CStateSet* b = Set("b");
    b->SetDepthTestFunction(FTF_LESS);
    // Two renderables in one leaf at priority 0, and a third at priority 4 with another depth
    // function. Each filling makes new renderables, so the sets alone are the same.
    const auto fill = [&] {
        File("1", a);
        File("2", b, RENDER_QUEUE_OPAQUE, 4);
        File("3", a);
    };
    fill();
    // The reference for the second filling: equal bytes mean the nodes were used again and none
    // was added.
    const std::uint64_t filled = m_tree->GetManageredMemBytes();

    m_tree->Clear();
    EXPECT_TRUE(m_tree->IsEmpty());
    EXPECT_TRUE(m_tree->IsEmpty(RENDER_QUEUE_OPAQUE));
    EXPECT_EQ(CRenderTree::Statistics().renderablesAdded, 0u);
    // The nodes are still there, but a walk must pass over those without renderables and report no
    // pass for them.
    EXPECT_TRUE(WalkLines().empty());
    fill();

    EXPECT_EQ(m_tree->GetManageredMemBytes(), filled);
    const CRenderTreeStatistics& s = CRenderTree::Statistics();
    // These count the nodes put to use in a frame, not those created: two are filled at each level
    // although the second filling made none.
    EXPECT_EQ(s.prioritiesFilled, 2u);
    EXPECT_EQ(s.shadersFilled, 2u);
    EXPECT_EQ(s.renderStatesFilled, 2u);
    EXPECT_EQ(s.renderablesAdded, 3u);
    EXPECT_EQ(m_tree->GetRenderableCount(RENDER_QUEUE_OPAQUE), 3);
}

TEST_F(RenderTree, TheMemoryReportCountsTheNodes)
{
    const std::uint64_t empty = m_tree->GetManageredMemBytes();
    File("a", Set("a"));
    const std::uint64_t one = m_tree->GetManageredMemBytes();
    // One entry needs a node of each of the six kinds. The sum is a lower bound, as the containers
    // that hold the nodes may add bytes of their own.
    EXPECT_GE(one - empty,
              sizeof(CRTRenderGroup) + sizeof(CRTPriorityLevel) + sizeof(CRenderGpuProgramPass) +
                  sizeof(CRenderStatePass) + sizeof(CRenderTexturePass) + sizeof(CRTStateSetLeaf));

    // Unlike Clear, this gives the nodes back, so the report returns to its starting value.
    m_tree->Destroy();
    EXPECT_EQ(m_tree->GetManageredMemBytes(), empty);
}

TEST_F(RenderTree, ThePoolAnswersItsEntriesInDrawingOrder)
{
    CStateSet* glass = Set("g");
    glass->SetSceneBlending(SBT_ADD);
    glass->SetDepthTestEnabled(false);
    CStateSet* plain = Set("p");
    CQueueTestRenderable* seen = File("see", glass);
    CQueueTestRenderable* low = File("low", plain, RENDER_QUEUE_OPAQUE, 1);
    CQueueTestRenderable* high = File("high", plain, RENDER_QUEUE_OPAQUE, 2);

    // Filed as see, low, high but answered as high, low, see: priorities from the highest, then
    // the see-through list, as in a walk.
    ASSERT_EQ(m_tree->GetRenderableCount(), 3);
    EXPECT_EQ(m_tree->GetRenderable(RENDER_QUEUE_OPAQUE, 0).renderable, high);
    EXPECT_EQ(m_tree->GetRenderable(RENDER_QUEUE_OPAQUE, 1).renderable, low);
    EXPECT_EQ(m_tree->GetRenderable(RENDER_QUEUE_OPAQUE, 2).renderable, seen);
    EXPECT_EQ(m_tree->GetRenderable(RENDER_QUEUE_OPAQUE, 2).stateSet, glass);
    // Three entries have the indices 0 to 2, so 3 is the first one refused.
    EXPECT_THROW(m_tree->GetRenderable(RENDER_QUEUE_OPAQUE, 3), CErrorException);
    // A group in which nothing was filed throws for index 0 but may be asked whether it is empty.
    EXPECT_THROW(m_tree->GetRenderable(RENDER_QUEUE_SKY, 0), CErrorException);
    EXPECT_TRUE(m_tree->IsEmpty(RENDER_QUEUE_SKY));
}

TEST_F(RenderTree, SeeThroughEntriesGoFarToNearWithTheirTieBreaks)
{
    // Blending without depth write, so the entries go to the see-through list, which is the part
    // under test.
    const auto glassSet = [this](const std::string& name) {
        CStateSet* set = Set(name);
        set->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
        set->SetDepthWriteEnabled(false);
        return set;
    };
    // Two entries of one renderable go by texture hash, whatever their addresses.
    CStateSet* textured = glassSet("textured");
    textured->CreateTextureState(Texture(L"glass"), 0);
    CStateSet* bare = glassSet("bare");
    // The expected order of the two entries rests on this relation, so it is checked first.
    ASSERT_LT(bare->GetTextureRenderHash(), textured->GetTextureRenderHash());
    CQueueTestRenderable* twice = File("twice", textured);
    QueuedRenderable again{bare, twice};
    // The same renderable under another set. Both entries share one distance, so the distance
    // cannot order them.
    m_tree->AddRenderable(RENDER_QUEUE_OPAQUE, again);
    // Set after filing: the sort must use the distances as they are when it runs, not those at
    // filing time.
    twice->SetViewSqrDistance(5.0);
    // Distances within the double epsilon go by state-set address.
    CStateSet* first = glassSet("first");
    CStateSet* second = glassSet("second");
    CStateSet* low = std::min(first, second);
    CStateSet* high = std::max(first, second);
    // Half an epsilon is the step to the next double above 0.5, so this entry is farther by the
    // smallest amount and was filed first. An exact comparison would put it ahead; treated as a
    // tie, the lower address goes first.
    File("highAddress", high)->SetViewSqrDistance(0.5 + std::numeric_limits<double>::epsilon() / 2);
    File("lowAddress", low)->SetViewSqrDistance(0.5);
    File("far", glassSet("far"))->SetViewSqrDistance(9.0);

    CRefPtr<CCamera> camera = new CCamera();
    m_tree->Sort(camera.get());

    EXPECT_EQ(WalkLines(),
              (std::vector<std::string>{"see far", "see twice", "see twice", "see lowAddress", "see highAddress"}));
    // Both lines read "see twice", so the list itself has to show which set came first. It is
    // bare, with the smaller texture hash, though it was filed second.
    const std::vector<RenderablePass>& list = m_tree->Groups().at(RENDER_QUEUE_OPAQUE)->seeThrough;
    EXPECT_EQ(list[1].stateSet, bare);
    EXPECT_EQ(list[2].stateSet, textured);
    EXPECT_EQ(list[0].sqrDistance, 9.0);
}

// ---- The renderer -----------------------------------------------------------------------------

class TreeRenderer : public RenderTree
{
protected:
    TreeRenderer()
    {
        m_renderer->SetGraphicsDevice(&Device());
        Device().StartStats();
        Device().BeginCurrentFrame();
        // The frame is begun through the renderer, not by clearing the tree directly, so the
        // renderer's own state starts anew as well.
        m_renderer->Clear(m_tree.get());
    }
    /// count renderables of one set, each drawing the vertices in the time.
    void Fill(int count, std::uint32_t vertices, std::int64_t microseconds)
    {
        // One set for all, so the renderables share a leaf. The labels are the numbers from 0 to
        // count - 1.
        CStateSet* set = Set("s");
        for (int i = 0; i < count; ++i) {
            CQueueTestRenderable* renderable = File(std::to_string(i), set);
            renderable->SetDrawnVertices(vertices);
            renderable->SetDrawMicroseconds(microseconds);
        }
    }

    CTestClock m_clock;
    CRefPtr<CRenderTreeRender> m_renderer = new CRenderTreeRender();
};

TEST_F(TreeRenderer, WithoutAMinimumFrameRateEverythingIsDrawnInOneCall)
{
    // 300 draws of half a second make 150 seconds and 30 million vertices, far beyond what one
    // frame could hold. Without a minimum rate none of this may end the call.
    Fill(300, 100000, 500000);

    EXPECT_TRUE(m_renderer->Render(m_tree.get()));
    EXPECT_EQ(m_drawn.size(), 300u);
    EXPECT_EQ(CRenderTree::Statistics().renderablesDrawn, 300u);
}

TEST_F(TreeRenderer, TheFirstTimeOutReestimatesTheVertexBudgetAndKeepsIt)
{
    // 20 frames a second: 50 ms. The first test comes after 50 renderables of 2000 vertices
    // (the 100000 of the start budget); they took 80 ms, so a frame holds 50 / 80 of them.
    Fill(120, 2000, 1600);
    m_renderer->SetMinRenderFPS(20);

    // False says that time ran out with renderables still to draw; the caller is expected to call
    // again.
    EXPECT_FALSE(m_renderer->Render(m_tree.get()));
    EXPECT_EQ(m_drawn.size(), 50u);
    // The time used is 50 * 1.6 ms = 80 ms against 50 ms allowed, so the budget becomes 100000 *
    // 50 / 80 = 62500 vertices. The multiplication comes first, as 50 / 80 in integers would be 0.
    EXPECT_EQ(m_renderer->GetMinRenderVertexCount(), 100000 * 50 / 80);

    // The next calls go on at the next renderable; every renderable is drawn once.
    for (int calls = 0; !m_renderer->Render(m_tree.get()) && calls < 10; ++calls) { }
    // Both lists are sorted as text, with "10" before "2". That compares which labels were drawn
    // and how often, but not their order.
    std::vector<std::string> expected;
    for (int i = 0; i < 120; ++i)
        expected.push_back(std::to_string(i));
    std::vector<std::string> drawn = Labels(m_drawn);
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(m_drawn.size(), 120u);
}

// The mode of the set and that of the renderer, and the mode the device should have when the
// renderable draws. The set's flag decides whether the renderer has a say.
struct TreePolygonCase
{
    const char* name;
    bool overrideable;
    EnPolygonMode stateSetMode;
    EnPolygonMode rendererMode;
    EnPolygonMode drawn;
};

class TreePolygonMode : public TreeRenderer, public ::testing::WithParamInterface<TreePolygonCase>
{ };

TEST_P(TreePolygonMode, AnOverridableModeIsTheLowerOfTheTwo)
{
    const TreePolygonCase& c = GetParam();
    CStateSet* set = Set("s");
    set->SetPolygonMode(c.stateSetMode);
    set->SetPolygonModeOverrideable(c.overrideable);
    File("r", set);
    m_renderer->SetPolygonMode(c.rendererMode);
    // The device starts filling: no call means the fill mode.
    std::string atDraw;
    // Looks at the log from inside the draw, when the mode in force is the one that counts. After
    // Render returns, the last call might belong to a later change.
    static_cast<CQueueTestRenderable*>(m_renderables.back().get())->OnDraw([&](CGraphicsDevice&) {
        const std::vector<std::string> calls = Log().Matching("SetPolygonModeImpl");
        // The device forwards changes alone, so an empty list is not an error but means it still
        // fills.
        atDraw = calls.empty() ? Call("SetPolygonModeImpl", PM_FILL) : calls.back();
    });
    Log().Clear();

    m_renderer->Render(m_tree.get());

    EXPECT_EQ(atDraw, Call("SetPolygonModeImpl", c.drawn));
}

// The first two cases swap the modes and must both give lines, so the result does not depend on
// who asked for them. In the third the set forbids overriding and keeps filling, though points
// were asked for.
INSTANTIATE_TEST_SUITE_P(
    Modes, TreePolygonMode,
    ::testing::Values(TreePolygonCase{"FillUnderLinesDrawsLines", true, PM_FILL, PM_LINES, PM_LINES},
                      TreePolygonCase{"LinesUnderFillDrawsLines", true, PM_LINES, PM_FILL, PM_LINES},
                      TreePolygonCase{"AFixedModeStays", false, PM_FILL, PM_POINTS, PM_FILL}),
    [](const ::testing::TestParamInfo<TreePolygonCase>& info) { return std::string(info.param.name); });

TEST_F(TreeRenderer, OnlyCanvasNodesAreDrawnInCanvasMode)
{
    // The width gives the scale expected below: 200 pixels across a range of 2 make 2 / 200 =
    // 0.01.
    Device().SetViewport(0, 0, 200, 100);
    CRefPtr<CTestSceneNode> canvasNode = new CTestSceneNode();
    canvasNode->AddFlag(SNF_CANVAS);
    CRefPtr<CTestSceneNode> plainNode = new CTestSceneNode();
    plainNode->AddFlag(SNF_RENDER_OPAQUE);
    CStateSet* set = Set("s");
    std::map<std::string, float> scales;
    // Both renderables use one set and so one leaf. The canvas mode must therefore be switched
    // between renderables and not once per leaf.
    for (const auto& [label, node] : {std::pair{"canvas", canvasNode.get()}, std::pair{"plain", plainNode.get()}}) {
        CQueueTestRenderable* renderable = File(label, set);
        renderable->SetSceneNode(node);
        // The label is copied into the function, which runs during Render, after this loop has
        // ended. The map is captured by reference and outlives the call.
        renderable->OnDraw([&scales, name = std::string(label)](CGraphicsDevice& device) {
            scales[name] = device.GetProjectionMatrix().m[0];
        });
    }

    m_renderer->Render(m_tree.get());

    EXPECT_FLOAT_EQ(scales.at("canvas"), 2.0f / 200.0f);
    EXPECT_FLOAT_EQ(scales.at("plain"), 1.0f);
    // The projection changed for the canvas node must be undone when the renderer returns.
    EXPECT_EQ(Device().GetProjectionMatrix(), CMatrix4f());
}

TEST_F(TreeRenderer, TheStatisticsBlockAndTraceAreLoggedOnlyWhenAskedFor)
{
    CRefPtr<CTestShaderProgram> program = Program(L"lit");
    CStateSet* plain = Set("p");
    CStateSet* shaded = Set("s");
    shaded->SetShaderProgram(program.get());
    File("a", plain);
    File("b", shaded);
    // The program is the same as that of b, but the other priority gives it a program node of its
    // own: three program nodes from two programs.
    File("c", shaded, RENDER_QUEUE_OPAQUE, 2);
    m_renderer->SetStatisticsLogging(true);
    // Capturing starts after the filing, so the lines compared come from the renderer's call.
    CLogCapture log;
    EXPECT_TRUE(m_renderer->Render(m_tree.get()));

    std::vector<std::wstring> lines;
    for (const CLogCapture::Entry& entry : log.Entries()) {
        EXPECT_EQ(entry.level, LL_INVALID_ARGUMENT);
        lines.push_back(entry.message);
    }
    // The trace comes first, with priority 2 once and priority 0 twice, for its branches without a
    // program and with "lit". The block follows: two priorities were filled, with three nodes at
    // each lower level.
    EXPECT_EQ(lines,
              (std::vector<std::wstring>{
                  L"Priority 2\n", L"Priority 0\n", L"Priority 0\n", L"RenderTree : -----------------\n",
                  L"Add :  Priority 2 Shader 3 RenderState 3 Renderable 3\n"
                  L"Render :  Group 3 Priority -2147483647 Shader 3 RenderState 3 Renderable 3\n"
                  L"Visitor :  Group 1 Priority 2 Shader 3 RenderState 3 StateSet 3 Renderable 3\n",
                  L"----------------- : RenderTree\n"}));

    // Off by default: the next frame logs nothing.
    log.Clear();
    m_renderer->Clear(m_tree.get());
    m_renderer->SetStatisticsLogging(false);
    EXPECT_TRUE(m_renderer->Render(m_tree.get()));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(TreeRenderer, TheLevelsSendTheirStatesOncePerNode)
{
    // Two sets of one program and one render state: the program and the depth state are sent
    // once, the material of each leaf once per leaf.
    CRefPtr<CTestShaderProgram> program = Program(L"shared");
    CStateSet* red = Set("red");
    CStateSet* blue = Set("blue");
    for (CStateSet* set : {red, blue}) {
        set->SetShaderProgram(program.get());
        // Any value other than the default will do: the device has to be sent a change, or there
        // would be nothing to count.
        set->SetDepthTestFunction(FTF_GREATER);
    }
    // The material is in no hash, so it splits the sets at the leaves and leaves the upper nodes
    // shared.
    red->SetDiffuse(CColor::Red);
    blue->SetDiffuse(CColor::Blue);
    for (int i = 0; i < 4; ++i)
        File(std::to_string(i), i % 2 ? red : blue);
    // Drops what the setup logged, so the counts below are those of the rendering.
    Log().Clear();

    m_renderer->Render(m_tree.get());

    EXPECT_EQ(Log().Count("SetShaderProgramImpl"), 1);
    EXPECT_EQ(Log().Count("SetDepthTestFunctionImpl"), 1);
    // The sets alternate in filing, but the leaves group them again: two changes of material for
    // four renderables.
    EXPECT_EQ(Log().Count("SetSurfaceParamsImpl"), 2);
    EXPECT_EQ(m_drawn.size(), 4u);
}

TEST_F(TreeRenderer, ARenderableThatAppliesStatesOfItsOwnDoesNotChangeTheNext)
{
    // A command stream applies its inline sets through the device: the next renderable of the
    // leaf must draw with the leaf's state again, not the stream's.
    CStateSet* set = Set("s");
    set->SetDepthTestFunction(FTF_GREATER);
    CRefPtr<CStateSet> streamSet = new CStateSet;
    // Differs from the leaf's FTF_GREATER, so a state left over from the stream would be seen in
    // the next draw.
    streamSet->SetDepthTestFunction(FTF_NEVER);
    // Filed before "next" in the same leaf, so it draws first and changes the device behind the
    // renderer's back.
    File("stream", set)->OnDraw([&](CGraphicsDevice& device) { device.ApplyStateSet(streamSet.get(), nullptr); });
    std::string depthAtDraw;
    File("next", set)->OnDraw([&](CGraphicsDevice&) {
        // The last call logged is the state in force. There is at least one by then, as the stream
        // has just changed the depth function, so back() has an element to return.
        depthAtDraw = Log().Matching("SetDepthTestFunctionImpl").back();
    });
    Log().Clear();

    m_renderer->Render(m_tree.get());

    EXPECT_EQ(depthAtDraw, Call("SetDepthTestFunctionImpl", FTF_GREATER));
}

TEST_F(TreeRenderer, OnlyRenderTreesAreDrawn)
{
    CRefPtr<CRenderQueue> queue = new CRenderQueue(0);
    // The signature accepts a render queue, so the check for a tree is made at run time and
    // answered with an exception.
    EXPECT_THROW(m_renderer->Render(queue.get()), CErrorException);
}

TEST_F(TreeRenderer, TheGroupRangeIsTheQueueRenderersEndIncluded)
{
    CStateSet* set = Set("s");
    // This group is the renderer's end id and is still drawn, while a bare visitor leaves its end
    // group out. The renderer has to pass a range that makes up for this.
    File("overlay", set, RENDER_QUEUE_OVERLAY);
    // Lies outside the default range, so it is filed like the other but not drawn.
    File("hidden", set, RENDER_QUEUE_HIDE);

    m_renderer->Render(m_tree.get());

    EXPECT_EQ(Labels(m_drawn), std::vector<std::string>{"overlay"});
    EXPECT_EQ(m_renderer->GetEndRenderGroupId(), RENDER_QUEUE_OVERLAY);
}

} // namespace
} // namespace kbe::test
