// The occlusion cull visitor on its own: the query boxes it writes (layout, growth, the
// arrays growing), which nodes it queues and draws by their last answers, and a walk without
// a device that has queries.

#include "Support/TestRenderQueue.h"
#include "Support/TestStateSets.h"

#include <Brannick/GFrustum.h>
#include <Brannick/GLodNode.h>
#include <Brannick/GOcclusionCullVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kbe::test {
namespace {

class CExposedOcclusionVisitor : public COcclusionCullVisitor
{
public:
    using COcclusionCullVisitor::HeavyObserveSubTree;
    using COcclusionCullVisitor::OccluVisit;
};

/// A visual node of one recording renderable with the box.
CRefPtr<CVisualNode> MakeNode(const CBox3<float>& box, CQueueTestRenderable::DrawLog* drawn = nullptr,
                              const std::string& label = "node")
{
    auto* renderable = new CQueueTestRenderable(label, drawn);
    renderable->SetBox(box);
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable);
    return node;
}

class OcclusionVisitor : public StateFixture
{
protected:
    OcclusionVisitor()
    {
        m_visitor.SetEyePoint({0, -1000, 0});
        m_visitor.SetRenderQueue(&m_queue);
        m_visitor.BeginStatisticsOnce();
    }

    CExposedOcclusionVisitor m_visitor;
    CRenderQueue m_queue{1000};
    CQueueTestRenderable::DrawLog m_drawn;
};

TEST_F(OcclusionVisitor, ABoxIsThirtySixVerticesOfItsBoxGrownByOnePercent)
{
    const CRefPtr<CVisualNode> node = MakeNode({{0, 0, 0}, {100, 200, 300}});
    node->SetQueryID(7);
    // Just shown: queried at once.
    node->SetPreVisible(false);

    m_visitor.OccluVisit(node.get());

    ASSERT_EQ(m_visitor.GetCurBoxIndex(), 1);
    EXPECT_EQ(m_visitor.GetQueryIDArray()[0], 7u);
    const float lo[3] = {-1, -2, -3}, hi[3] = {101, 202, 303};
    // Corner i: x high for 1, 2, 5, 6; y high for 4 to 7; z high for 0, 1, 4, 5.
    const auto corner = [&](int i) {
        const bool x = i == 1 || i == 2 || i == 5 || i == 6, y = i >= 4, z = i == 0 || i == 1 || i == 4 || i == 5;
        return std::array<float, 3>{x ? hi[0] : lo[0], y ? hi[1] : lo[1], z ? hi[2] : lo[2]};
    };
    const std::array<int, 36> corners{0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6,
                                      3, 0, 4, 3, 4, 7, 1, 0, 3, 1, 3, 2, 4, 5, 6, 4, 6, 7};
    const float* vertices = m_visitor.GetOccluedVertexArray();
    for (std::size_t v = 0; v < corners.size(); ++v)
        for (std::size_t axis = 0; axis < 3; ++axis)
            EXPECT_FLOAT_EQ(vertices[v * 3 + axis], corner(corners[v])[axis]) << "vertex " << v << " axis " << axis;
}

TEST_F(OcclusionVisitor, TheArraysDoubleAtThe1025thBoxAndKeepWhatWasQueued)
{
    std::vector<CRefPtr<CVisualNode>> nodes;
    for (int i = 0; i < 1025; ++i) {
        nodes.push_back(MakeNode({{float(i), 0, 0}, {float(i) + 1, 1, 1}}));
        nodes.back()->SetQueryID(std::uint32_t(i + 1));
        nodes.back()->SetPreVisible(false);
    }
    for (int i = 0; i < 1024; ++i)
        m_visitor.OccluVisit(nodes[std::size_t(i)].get());
    EXPECT_EQ(m_visitor.GetOccluedBoxSize(), 1024);

    m_visitor.OccluVisit(nodes.back().get());

    EXPECT_EQ(m_visitor.GetOccluedBoxSize(), 2048);
    ASSERT_EQ(m_visitor.GetCurBoxIndex(), 1025);
    for (int i = 0; i < 1025; ++i) {
        EXPECT_EQ(m_visitor.GetQueryIDArray()[i], std::uint32_t(i + 1));
        // The first vertex is corner 0: low x, low y, high z, each grown by 0.01.
        EXPECT_FLOAT_EQ(m_visitor.GetOccluedVertexArray()[std::size_t(i) * 108], float(i) - 0.01f);
        EXPECT_FLOAT_EQ(m_visitor.GetOccluedVertexArray()[std::size_t(i) * 108 + 2], 1.01f);
    }
    EXPECT_EQ(m_visitor.GetOccluMap().size(), 1025u);
}

// A node is drawn by its last answer. It is queried on its own when it has just shown, or,
// seen in both answers, on its turn; a hidden one joins the query of hidden nodes, which
// reaches the arrays when the walk of the octree ends.
TEST_F(OcclusionVisitor, AnOctreeNodeIsDrawnByItsLastAnswerAndQueriedWhenItsQueryIsDue)
{
    struct Case
    {
        const char* what;
        bool visible;
        bool visibleBefore;
        std::uint32_t id;
        bool emptyBox;
        bool aroundTheEye;
        bool queued;
        bool drawn;
    };
    // Outside a walk of the octree no walk has been counted: the turn is the id's own.
    constexpr std::uint32_t c_turn = COcclusionCullVisitor::c_requeryFrames;
    // A query box around the eye would be cut by the near plane and answer hidden for what is
    // in plain view.
    for (const Case& c : {Case{"just shown", true, false, 3, false, false, true, true},
                          Case{"seen twice, not its turn", true, true, 3, false, false, false, true},
                          Case{"seen twice, its turn", true, true, c_turn, false, false, true, true},
                          Case{"occluded", false, true, 3, false, false, false, false},
                          Case{"empty box", true, false, 3, true, false, false, false},
                          Case{"around the eye", false, true, 3, false, true, false, true}}) {
        SCOPED_TRACE(c.what);
        m_drawn.clear();
        m_visitor.SetCurBoxIndex(0);
        m_visitor.GetOccluMap().clear();
        const CBox3<float> box =
            c.aroundTheEye ? CBox3<float>({-1, -1001, -1}, {1, -999, 1}) : CBox3<float>({0, 0, 0}, {1, 1, 1});
        const CRefPtr<CVisualNode> node = MakeNode(c.emptyBox ? CBox3<float>() : box, &m_drawn);
        node->SetQueryID(c.id);
        node->SetCurVisible(c.visible);
        node->SetPreVisible(c.visibleBefore);
        m_queue.Clear();

        EXPECT_FALSE(m_visitor.OccluVisit(node.get()));

        EXPECT_EQ(m_visitor.GetCurBoxIndex(), c.queued ? 1 : 0);
        EXPECT_EQ(m_queue.GetRenderableCount(), c.drawn ? 1 : 0);
    }
}

TEST_F(OcclusionVisitor, QueriesReplaceTheRecordOfTheirIdAndAreReadInKeyOrder)
{
    const CRefPtr<CVisualNode> first = MakeNode({{0, 0, 0}, {1, 1, 1}});
    const CRefPtr<CVisualNode> second = MakeNode({{2, 0, 0}, {3, 1, 1}});
    const CRefPtr<CVisualNode> third = MakeNode({{4, 0, 0}, {5, 1, 1}});
    COccluMap& map = m_visitor.GetOccluMap();
    map.Insert(9, OccluItem(first.get()));
    map.Insert(4, OccluItem(second.get()));
    map.Insert(9, OccluItem(third.get()));

    const std::vector<COccluMap::Entry>& ordered = map.Ordered();

    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].first, 4u);
    EXPECT_EQ(ordered[0].second.Node(), second.get());
    EXPECT_EQ(ordered[1].second.Node(), third.get());
    EXPECT_EQ(first->GetRefCount(), 1) << "the replaced record let go of its node";
}

/// Three small nodes in an octree, walked with a frustum that holds everything.
class OcclusionWalk : public OcclusionVisitor
{
protected:
    OcclusionWalk()
    {
        m_visitor.SetFrustum(CFrustum(-2));
        for (int i = 0; i < 3; ++i)
            m_tree.AddChild(
                MakeNode({{float(i) * 0.2f, 0, 0}, {float(i) * 0.2f + 0.1f, 0.1f, 0.1f}}, &m_drawn, std::to_string(i))
                    .get());
        m_visitor.SetOccluCullEnable(true);
    }

    void Walk()
    {
        m_drawn.clear();
        m_queue.Clear();
        m_visitor.SetCurBoxIndex(0);
        m_visitor.GetOccluMap().clear();
        m_tree.GetRootNode()->AcceptVisitor(&m_visitor);
    }

    COcttree m_tree;
};

// The hidden nodes of a walk share queries of at most c_groupSize boxes, each under the id of
// its first node, with the boxes one after the other, whatever other queries come between
// them; the map holds one record per query, naming its nodes.
TEST_F(OcclusionWalk, HiddenNodesShareQueriesOfAtMostAGroupsBoxes)
{
    const int hidden = COcclusionCullVisitor::c_groupSize + 2;
    std::vector<CRefPtr<CVisualNode>> nodes;
    for (int i = 0; i < hidden + 1; ++i) {
        nodes.push_back(MakeNode({{float(i), 1, 0}, {float(i) + 0.5f, 1.5f, 0.5f}}, &m_drawn));
        nodes.back()->SetQueryID(std::uint32_t(100 + i));
        nodes.back()->SetCurVisible(i < hidden ? false : true);
        nodes.back()->SetPreVisible(false);
        m_tree.AddChild(nodes.back().get());
    }

    Walk();

    // The last node has just shown: it is queried on its own. The fixture's nodes, without
    // ids, are only drawn.
    ASSERT_EQ(m_visitor.GetCurBoxIndex(), hidden + 1);
    const unsigned int* ids = m_visitor.GetQueryIDArray();
    const std::vector<unsigned int> queued(ids, ids + m_visitor.GetCurBoxIndex());
    const auto count = [&](unsigned int id) { return std::count(queued.begin(), queued.end(), id); };
    EXPECT_EQ(count(100), COcclusionCullVisitor::c_groupSize);
    EXPECT_EQ(count(100 + COcclusionCullVisitor::c_groupSize), 2);
    EXPECT_EQ(count(std::uint32_t(100 + hidden)), 1);
    const auto run = std::find(queued.begin(), queued.end(), 100u);
    EXPECT_TRUE(std::all_of(run, run + COcclusionCullVisitor::c_groupSize, [](unsigned int id) { return id == 100; }));
    EXPECT_EQ(m_queue.GetRenderableCount(), 4) << "hidden nodes are not drawn";

    COccluMap& map = m_visitor.GetOccluMap();
    EXPECT_EQ(map.size(), 3u);
    for (COccluMap::Entry& entry : map.Ordered())
        if (entry.first == 100) {
            ASSERT_TRUE(entry.second.IsGroup());
            EXPECT_EQ(entry.second.Node(), nullptr);
            const std::span<OccluItem> members = map.Members(entry.second);
            ASSERT_EQ(members.size(), std::size_t(COcclusionCullVisitor::c_groupSize));
            EXPECT_EQ(members.front().Node(), nodes.front().get());
            EXPECT_EQ(nodes.front()->GetRefCount(), 3) << "the scene, the test and the record hold it";
        }
    map.clear();
    EXPECT_EQ(nodes.front()->GetRefCount(), 2);
}

TEST_F(OcclusionWalk, WithoutADeviceThatHasQueriesNothingIsQueuedAndEverythingDrawn)
{
    // Without a device no query id can be made, and a box without one would have no answer.
    m_visitor.SetGraphicsDevice(nullptr);
    Walk();
    EXPECT_EQ(m_queue.GetRenderableCount(), 3);
    EXPECT_EQ(m_visitor.GetCurBoxIndex(), 0);
    EXPECT_TRUE(m_visitor.GetOccluMap().empty());
}

// A cell seen again draws what it stores at once; a LOD node among them draws the level the
// eye, 1000 away, picks.
TEST_F(OcclusionWalk, ACellSeenAgainDrawsTheLevelALodNodePicks)
{
    const CBox3<float> box({0, 0, 0}, {0.1f, 0.1f, 0.1f});
    const CRefPtr<CLodNode> lod = new CLodNode;
    const CRefPtr<CVisualNode> near = MakeNode(box, &m_drawn, "near");
    const CRefPtr<CVisualNode> far = MakeNode(box, &m_drawn, "far");
    lod->AddChild(near.get(), 0, 100);
    lod->AddChild(far.get(), 100, 1e9f);
    m_tree.AddChild(lod.get());
    auto* cell = static_cast<COcttreeNode*>(lod->GetOctContainer());
    ASSERT_NE(cell, nullptr);
    m_queue.Clear();

    m_visitor.HeavyObserveSubTree(cell);

    std::vector<const CRenderable*> levels;
    for (int k = 0; k < int(CRenderQueue::c_groupCount); ++k)
        for (const QueuedRenderable& entry : m_queue.GetRenderableGroup(k)->GetMainList())
            if (entry.renderable == near->GetRenderable(0) || entry.renderable == far->GetRenderable(0))
                levels.push_back(entry.renderable);
    EXPECT_EQ(levels, std::vector<const CRenderable*>{far->GetRenderable(0)});
}

} // namespace
} // namespace kbe::test
