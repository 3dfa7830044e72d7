// Node visitors: each node kind reaches the Visit overload of its own class, overloads fall
// back to the next more general kind, and the traversal mode decides where a walk goes.

#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GAxisLabel.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GLodBatchNode.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GText3DNode.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVectorText2D.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CMade;
using test::CTestRenderable;
using test::CTestSceneNode;

// Records which overload each node reached; it overrides only the kinds given.
class CRecordingVisitor : public CNodeVisitor
{
public:
    // One bit for each overload, so a test can combine the overloads it wants to act as
    // overridden.
    enum Overrides : unsigned
    {
        SCENE = 1,
        GROUP = 2,
        VISUAL = 4,
        LOD = 8,
        TEXT2D = 16
    };
    explicit CRecordingVisitor(unsigned overrides, EnTraversalMode mode = TM_CHILDREN)
        : CNodeVisitor(mode), m_overrides(overrides)
    { }

    // All the Visit overloads here work the same way. The qualified call in the lambda runs the
    // base version for this same static type, which hands the node on to the next more general
    // overload. That call is virtual again, so it comes back into this class and meets the next
    // bit test.
    void Visit(CSceneNode* node) override
    {
        Record(SCENE, "scene", node, [&] { CNodeVisitor::Visit(node); });
    }
    void Visit(CGroupNode* node) override
    {
        Record(GROUP, "group", node, [&] { CNodeVisitor::Visit(node); });
    }
    void Visit(CVisualNode* node) override
    {
        Record(VISUAL, "visual", node, [&] { CNodeVisitor::Visit(node); });
    }
    // With its bit off, a LOD node goes on to the visual overload, and from there to the scene one
    // if that bit is off too.
    void Visit(CLodVisualNode* node) override
    {
        Record(LOD, "lod", node, [&] { CNodeVisitor::Visit(node); });
    }
    void Visit(CVectorText2D* node) override
    {
        Record(TEXT2D, "text2d", node, [&] { CNodeVisitor::Visit(node); });
    }

    // Filled together with nodes, so the same index in both describes one visit: the overload
    // reached and the node it was called for.
    std::vector<std::string> reached;
    std::vector<CSceneNode*> nodes;

private:
    // Plays the part of an override that may or may not exist. With the bit off it behaves as if
    // the class had not overridden the overload. With the bit on it records the visit and carries
    // on the walk.
    template <class Fallback>
    void Record(unsigned overload, const char* name, CSceneNode* node, Fallback fallback)
    {
        if (!(m_overrides & overload)) {
            // No Traverse on this path: the base call sees to the rest of the walk, and a second
            // one would visit the children twice.
            fallback();
            return;
        }
        reached.push_back(name);
        nodes.push_back(node);
        // An override replaces the base behaviour, including the descent, so the walk would end at
        // this node without this call. Where it goes depends on the traversal mode.
        Traverse(node);
    }

    unsigned m_overrides;
};

TEST(NodeVisitor, EveryKindFallsBackToTheNearestOverride)
{
    struct Case
    {
        const char* name;
        // The table holds a reference to each node, so they stay alive until the loop is done.
        CRefPtr<CSceneNode> node;
        unsigned overrides;
        const char* reached; // null: skipped
    };
    const unsigned all = CRecordingVisitor::SCENE | CRecordingVisitor::GROUP | CRecordingVisitor::VISUAL |
        CRecordingVisitor::LOD | CRecordingVisitor::TEXT2D;
    const unsigned sceneOnly = CRecordingVisitor::SCENE;
    // Leaves out the LOD, 2D text and scene bits. A 2D text must therefore stop at the visual
    // overload. If it slipped past, nothing would be recorded.
    const unsigned visualAndGroup = CRecordingVisitor::VISUAL | CRecordingVisitor::GROUP;
    const Case cases[] = {
        {"plain node", new CTestSceneNode, all, "scene"},
        {"group", new CGroupNode, all, "group"},
        {"group without override", new CGroupNode, sceneOnly, "scene"},
        {"visual node", new CVisualNode, all, "visual"},
        {"visual node without override", new CVisualNode, sceneOnly, "scene"},
        {"3D text", new CMade<CText3DNode>, all, "visual"},
        {"axis label", new CMade<CAxisLabel>, visualAndGroup, "visual"},
        {"vector graphics", new CMade<CVectorGraphics2D>, visualAndGroup, "visual"},
        {"2D text", new CMade<CVectorText2D>, visualAndGroup, "visual"},
        {"2D text, overridden", new CMade<CVectorText2D>, all, "text2d"},
        {"batch node", new CMade<CBatchNode>, all, "visual"},
        {"LOD batch node", new CLodBatchNode, all, "visual"},
        {"LOD visual node", new CLodVisualNode, all, "lod"},
        {"reference LOD visual node", new CRefLodVisualNode(new CLodVisualNode, false, false), all, "lod"},
        {"reference LOD visual node without LOD override", new CRefLodVisualNode(new CLodVisualNode, false, false),
         visualAndGroup, "visual"},
        {"reference visual node", new CRefVisualNode(new CVisualNode, false, false), all, "visual"},
        {"reference group", new CRefGroupNode(new CGroupNode, false, false), all, "group"},
        {"auto-transform node", new CMade<CAutoTransformNode>, all, "group"},
        {"octree scene node", new COcttreeSceneNode, all, "group"},
        {"octree scene node without group override", new COcttreeSceneNode, sceneOnly, "scene"},
    };
    for (const Case& c : cases) {
        // With no traversal only the node itself is recorded, so a group or a mirror with children
        // could not add further entries to the list.
        CRecordingVisitor visitor(c.overrides, CNodeVisitor::TM_NONE);
        c.node->AcceptVisitor(&visitor);
        if (c.reached) {
            EXPECT_EQ(visitor.reached, std::vector<std::string>{c.reached}) << c.name;
        } else {
            EXPECT_TRUE(visitor.reached.empty()) << c.name;
        }
    }
}

// A small tree: the top holds the middle group and then the leaf, and the middle group holds the
// deep node.
class NodeVisitorWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order of these two calls matters, as the walks below expect the middle group and its
        // child before the leaf.
        m_top->AddChild(m_middle.get());
        m_top->AddChild(m_leaf.get());
        m_middle->AddChild(m_deep.get());
    }

    CRefPtr<CGroupNode> m_top = new CGroupNode;
    CRefPtr<CGroupNode> m_middle = new CGroupNode;
    CRefPtr<CTestSceneNode> m_leaf = new CTestSceneNode;
    CRefPtr<CTestSceneNode> m_deep = new CTestSceneNode;
};

TEST_F(NodeVisitorWalk, TraversalModesDecideWhereTheWalkGoes)
{
    // A visitor that overrides nothing walks down and does nothing else.
    CNodeVisitor plain;
    // There is nothing to record here. The call only has to come back from the whole tree without
    // any override.
    m_top->AcceptVisitor(&plain);

    // Only the scene overload records, so the groups arrive there as well and one list shows the
    // full order of the walk.
    CRecordingVisitor down(CRecordingVisitor::SCENE);
    m_top->AcceptVisitor(&down);
    // Depth first, each parent before its children: the deep node comes before the leaf although
    // it lies further down.
    EXPECT_EQ(down.nodes, (std::vector<CSceneNode*>{m_top.get(), m_middle.get(), m_deep.get(), m_leaf.get()}));

    CRecordingVisitor none(CRecordingVisitor::SCENE, CNodeVisitor::TM_NONE);
    m_top->AcceptVisitor(&none);
    EXPECT_EQ(none.nodes, std::vector<CSceneNode*>{m_top.get()});

    CRecordingVisitor up(CRecordingVisitor::SCENE, CNodeVisitor::TM_PARENTS);
    // Starts at the bottom, since this walk follows the parents. The leaf is on no path upwards
    // and stays out.
    m_deep->AcceptVisitor(&up);
    EXPECT_EQ(up.nodes, (std::vector<CSceneNode*>{m_deep.get(), m_middle.get(), m_top.get()}));

    // Any other mode goes down.
    CRecordingVisitor other(CRecordingVisitor::SCENE, static_cast<CNodeVisitor::EnTraversalMode>(7));
    m_middle->AcceptVisitor(&other);
    EXPECT_EQ(other.nodes, (std::vector<CSceneNode*>{m_middle.get(), m_deep.get()}));
}

TEST_F(NodeVisitorWalk, AWalkSurvivesAVisitorThatRemovesTheNodeItStandsOn)
{
    struct CRemover : CNodeVisitor
    {
        // Overriding the most general overload is enough to catch groups too. It does not
        // traverse, so the deep node is never visited.
        void Visit(CSceneNode* node) override
        {
            visited.push_back(node);
            // The cast holds because the parent here is the top group. Removing the node may drop
            // its last reference, so it is not used after this call.
            if (auto* parent = static_cast<CGroupNode*>(node->GetParent()))
                parent->RemoveChild(node);
        }
        // Used only for its size. A pointer in it may belong to a node that is already gone.
        std::vector<CSceneNode*> visited;
    } remover;
    const CSceneNode* leaf = m_leaf.get();
    // Leaves the top group as the only owner of the leaf, so the node exists at the end only if it
    // is still a child.
    m_leaf = nullptr;
    // Traverse and not AcceptVisitor, so the top itself is not visited. The middle group at index
    // 0 is removed, the leaf moves down to 0, and the walk goes on at index 1, past the end.
    m_top->Traverse(&remover);
    EXPECT_EQ(remover.visited.size(), 1u) << "the second child moved into the first one's place";
    EXPECT_EQ(m_top->NumChildren(), 1u);
    EXPECT_EQ(m_top->GetChild(0), leaf);
}

TEST(NodeVisitor, AnOctreeSceneNodeIsWalkedThroughItsCells)
{
    const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CVisualNode> small = new CVisualNode;
    small->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1})));
    const CRefPtr<CVisualNode> large = new CVisualNode;
    // A box 2800 units wide around the origin, against one unit for the small node. Each must be
    // found exactly once, whichever cells hold them.
    large->AddRenderable(new CTestRenderable(CBox3<float>({-1400, -1400, -1400}, {1400, 1400, 1400})));
    group->AddChild(small.get());
    group->AddChild(large.get());
    root->AddChild(group.get());

    // Records groups and visual nodes only, so the cells themselves leave no entry in the list.
    CRecordingVisitor visitor(CRecordingVisitor::VISUAL | CRecordingVisitor::GROUP);
    root->AcceptVisitor(&visitor);
    EXPECT_EQ(visitor.reached.front(), "group") << "the octree scene node itself";
    EXPECT_EQ(std::count(visitor.reached.begin(), visitor.reached.end(), "group"), 1)
        << "its group children are reached through the cells, not directly";
    EXPECT_EQ(std::count(visitor.nodes.begin(), visitor.nodes.end(), small.get()), 1);
    EXPECT_EQ(std::count(visitor.nodes.begin(), visitor.nodes.end(), large.get()), 1);
}

TEST(NodeVisitor, TheBaseAnswersNeutralValues)
{
    CNodeVisitor visitor;
    EXPECT_EQ(visitor.GetVisitorType(), CNodeVisitor::VT_NORMAL);
    EXPECT_EQ(visitor.GetTraversalMode(), CNodeVisitor::TM_CHILDREN);
    EXPECT_EQ(visitor.GetEyePoint(), CVec3<float>());
    EXPECT_EQ(visitor.GetViewPoint(), CVec3<float>());
    // The base has no eye point to measure from, so the answer is 0 whatever the point is.
    EXPECT_EQ(visitor.GetDistanceToEyePoint({1, 2, 3}, true), 0.0f);
    EXPECT_TRUE(visitor.GetViewProjectionMatrix().IsIdentity(0.0f));
    EXPECT_EQ(visitor.GetViewportHeight(), 1.0f);
    EXPECT_EQ(visitor.GetGraphicsDevice(), nullptr);
    EXPECT_EQ(visitor.GetTraversalNumber(), 0u);
    EXPECT_EQ(CCullVisitor().GetVisitorType(), CNodeVisitor::VT_CULL);
}

// Content sized for the screen is walked by a cull visitor with LOD off, and LOD is on again
// afterwards.
TEST(NodeVisitor, ACullVisitorWalksAnAutoTransformNodeWithLodOff)
{
    struct CLodWatch : CCullVisitor
    {
        using CCullVisitor::Visit;
        // Notes the LOD flag as it stands when the node arrives, then passes the node to the cull
        // visitor's own handling so that the walk goes on as usual.
        void Visit(CGroupNode* node) override
        {
            lodSeen.push_back(IsLODEnable());
            CCullVisitor::Visit(node);
        }
        std::vector<bool> lodSeen;
    } visitor;
    // Set explicitly, so the test does not depend on the default.
    visitor.SetLODEnable(true);
    const CRefPtr<CGroupNode> autoTransform = new CMade<CAutoTransformNode>;
    const CRefPtr<CGroupNode> plain = new CGroupNode;
    // The same visitor takes both nodes in this order. The true recorded for the plain group
    // therefore shows that LOD was switched on again after the auto-transform node.
    autoTransform->AcceptVisitor(&visitor);
    plain->AcceptVisitor(&visitor);
    EXPECT_EQ(visitor.lodSeen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(visitor.IsLODEnable());
}

} // namespace
} // namespace kbe
