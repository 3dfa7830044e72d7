// The loose octree: where the root goes and how it grows, where a node settles, how nodes
// follow their box changes and leave, the box and frustum queries checked against a brute
// force scan, and nodes beyond the coordinate limit.

#include "Support/LogCapture.h"
#include "Support/RandomGeometry.h"
#include "Support/TestRenderables.h"

#include <Brannick/GBatchGroupNode.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GLodNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace kbe {
namespace {

using test::CLogCapture;
using test::CRandomGeometry;
using test::CTestRenderable;

// Overlap widens the stored box by this much on both sides. At coordinates above 4 in magnitude
// the sum rounds back to the same float, so there the comparison is exact, with touching faces
// counted as an overlap.
constexpr float c_tolerance = 1.1920929e-7f;

// Equal ends give a box without extent: Cube(7, 7) is the single point used as a case below.
CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

// Pairs a node with its geometry so that a test can change the box through the geometry and then
// watch where the node goes. The test's own reference is the one in node; geometry is a plain
// pointer and counts for nothing.
struct CNodeAndGeometry
{
    CRefPtr<CVisualNode> node;
    CTestRenderable* geometry;
};

CNodeAndGeometry MakeNode(const CBox3<float>& box)
{
    // Nothing here deletes the renderable: it is handed to the node, and the pointer returned is
    // to be used only while the node is alive.
    auto* geometry = new CTestRenderable(box);
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(geometry);
    return {node, geometry};
}

// Every node the tree stores, with the cell that stores it; checks on the way that each node
// knows its cell, lies in the cell's loose box and is stored once.
std::map<CSceneNode*, COcttreeNode*> Stored(const COcttree& tree)
{
    // The walk keeps its own stack of cells instead of recursing, and visits them in no order a
    // caller may rely on. A tree without a root gives an empty map.
    std::map<CSceneNode*, COcttreeNode*> stored;
    std::vector<COcttreeNode*> cells;
    if (tree.GetRootNode())
        cells.push_back(tree.GetRootNode());
    while (!cells.empty()) {
        COcttreeNode* cell = cells.back();
        cells.pop_back();
        for (const CRefPtr<CSceneNode>& node : cell->GetDataList()) {
            // emplace refuses a key it already has, so this catches a node listed twice in one
            // cell as well as one listed in two cells.
            EXPECT_TRUE(stored.emplace(node.get(), cell).second) << "a node stored twice";
            EXPECT_EQ(node->GetOctContainer(), cell);
            EXPECT_EQ(node->GetSpatialIndex(), &tree);
            const CBox3<float>& box = node->GetBoundingBox();
            // A node without a valid box, such as a group with nothing in it, has no extent to
            // compare with the cell.
            if (box.IsValid()) {
                const CBox3<float> loose = cell->GetLooseBox();
                for (int i = 0; i < 3; ++i) {
                    // The slack of a thousandth allows for float rounding in the two boxes; a node
                    // in the wrong cell is normally off by far more.
                    EXPECT_GE(box.Min[i] + 1e-3f, loose.Min[i]);
                    EXPECT_LE(box.Max[i] - 1e-3f, loose.Max[i]);
                }
            }
        }
        for (std::uint32_t i = 0; i < COcttreeNode::CHILDREN_NUMBER; ++i)
            if (COcttreeNode* octant = cell->GetOctant(i)) {
                // A growth puts a new root above the former one, so the depths below it must have
                // been counted up too; a subtree left with its old depths fails here.
                EXPECT_EQ(octant->GetDepth(), cell->GetDepth() + 1);
                cells.push_back(octant);
            }
    }
    return stored;
}

// Makes query results comparable whatever order the tree lists them in. The insert is checked
// because a set would otherwise hide a node that was reported twice.
std::set<CSceneNode*> Set(const COcttreeNode::NodeList& list)
{
    std::set<CSceneNode*> set;
    for (const CRefPtr<CSceneNode>& node : list)
        EXPECT_TRUE(set.insert(node.get()).second) << "a node listed twice";
    return set;
}

// The brute force counterpart of the tree's box query. One separated axis is enough to say no;
// touching counts as overlapping: a query from 0 to 10 meets a box from 10 to 20, since 10 >= 10
// less the tolerance.
bool Overlap(const CBox3<float>& query, const CBox3<float>& box)
{
    for (int i = 0; i < 3; ++i)
        if (!(query.Max[i] >= box.Min[i] - c_tolerance && box.Max[i] + c_tolerance >= query.Min[i]))
            return false;
    return true;
}

// Holds the scene node that owns the octree under test. Nodes are added through this owner as a
// scene would do it, and the pair that Add returns keeps one reference, so a count of 1 after a
// removal means that nobody but the test holds the node.
class Octtree : public ::testing::Test
{
protected:
    // Asks the owner anew at each call, so it follows when a test puts another owner into m_root.
    // It must not be called once m_root is null.
    COcttree& Tree() { return m_root->GetOctTree(); }
    CNodeAndGeometry Add(const CBox3<float>& box)
    {
        CNodeAndGeometry added = MakeNode(box);
        m_root->AddChild(added.node.get());
        return added;
    }

    CRefPtr<COcttreeSceneNode> m_root = new COcttreeSceneNode;
};

TEST_F(Octtree, TheRootIsACubeOfSide3000AroundTheFirstBox)
{
    // No root has been set up, so this first node creates it: the centre of the box is 15 on each
    // axis, and 15 - 1500 = -1485, 15 + 1500 = 1515.
    Add(CBox3<float>({10, 10, 10}, {20, 20, 20}));
    EXPECT_EQ(Tree().GetRootNode()->GetBoundingBox(), CBox3<float>({-1485, -1485, -1485}, {1515, 1515, 1515}));

    const CRefPtr<COcttreeSceneNode> other = new COcttreeSceneNode;
    // An empty group has no box to centre on, and the root goes around the origin instead.
    const CRefPtr<CGroupNode> nothing = new CGroupNode;
    other->AddChild(nothing.get());
    EXPECT_EQ(other->GetOctTree().GetRootNode()->GetBoundingBox(), Cube(-1500, 1500));
}

// Growing doubles the side and makes the former root one octant of the new one. On an axis where
// the node lies below the root the new root extends downwards, on the others upwards, also where
// the node is already within range.
TEST_F(Octtree, TheRootGrowsTowardsANodeOutsideIt)
{
    struct Case
    {
        const char* name;
        CBox3<float> box;
        CBox3<float> root;
        // The octant index has 1 for the high half in x, 2 for y and 4 for z. Growing down in y
        // and z leaves the former root in the high half of both: 2 + 4 = 6.
        std::uint32_t formerRootOctant;
    };
    const Case cases[] = {
        {"towards positive", {{4000, -10, -10}, {4010, 10, 10}}, Cube(-1500, 4500), 0},
        {"towards negative x", {{-4005, -5, -5}, {-3995, 5, 5}}, {{-4500, -1500, -1500}, {1500, 4500, 4500}}, 1},
        {"towards negative y and z",
         {{-5, -4005, -4005}, {5, -3995, -3995}},
         {{-1500, -4500, -4500}, {4500, 1500, 1500}},
         6},
    };
    for (const Case& c : cases) {
        const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
        // Only the centre of this small box shows in the root, which still gets its side of 3000:
        // -1500 to 1500. One doubling to 6000 is then enough for the boxes at 4000.
        root->GetOctTree().InitRootNode(Cube(-1, 1));
        COcttreeNode* former = root->GetOctTree().GetRootNode();
        // Without thickness in z this node is stored in the root whatever its other extents. It
        // has to be carried over when the root is replaced, or it would stay behind at depth 1.
        const CNodeAndGeometry flat = MakeNode(CBox3<float>({0, 0, 0}, {100, 100, 0}));
        root->AddChild(flat.node.get());
        const CNodeAndGeometry far = MakeNode(c.box);
        root->AddChild(far.node.get());

        COcttreeNode* grown = root->GetOctTree().GetRootNode();
        EXPECT_EQ(grown->GetBoundingBox(), c.root) << c.name;
        EXPECT_EQ(grown->GetOctant(c.formerRootOctant), former) << c.name;
        EXPECT_EQ(former->GetDepth(), 1u) << c.name;
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_NE(grown->GetOctant(i), nullptr) << c.name << ": every octant exists after a growth";
        EXPECT_EQ(flat.node->GetOctContainer(), grown) << c.name << ": a flat node moves to the new root";
        // Called for the checks it makes on the way; the map it returns is not needed.
        Stored(root->GetOctTree());
    }

    // Each growth doubles the side until the box fits.
    Add(Cube(-1, 1));
    // Three doublings, with the low corner staying at -1500: the side goes 3000, 6000, 12000,
    // 24000 and the top 1500, 4500, 10500, 22500, the first one above 20010.
    Add(CBox3<float>({20000, 0, 0}, {20010, 10, 10}));
    const CBox3<float>& root = Tree().GetRootNode()->GetBoundingBox();
    EXPECT_EQ(root.Max.x - root.Min.x, 3000.0f * 8) << "-1500 to 22500 holds 20010";
}

// A cell at depth d has a side of 3000 / 2^d, and a node goes to the deepest one whose side still
// holds its largest extent: 1000 fits in 1500 but not in 750, hence depth 1. Crossing a dividing
// plane does not keep it higher up, because cells accept nodes by their loose boxes. Flat boxes
// and points stay in the root.
TEST_F(Octtree, ANodeSettlesInTheSmallestCellItFits)
{
    struct Case
    {
        const char* name;
        CBox3<float> box;
        std::uint32_t maxDepth;
        std::uint32_t depth;
    };
    const Case cases[] = {
        {"extent 10", CBox3<float>({10, 10, 10}, {20, 20, 20}), 6, 6},
        {"extent 1000", CBox3<float>({100, 100, 100}, {1100, 1100, 1100}), 6, 1},
        {"extent 1000, centred on the middle", Cube(-500, 500), 6, 1},
        {"extent 2000", Cube(-1000, 1000), 6, 0},
        {"maximum depth 0", CBox3<float>({10, 10, 10}, {20, 20, 20}), 0, 0},
        {"maximum depth 3", CBox3<float>({10, 10, 10}, {20, 20, 20}), 3, 3},
        {"flat, small", CBox3<float>({10, 10, 10}, {20, 20, 10}), 6, 0},
        {"a point", Cube(7, 7), 6, 0},
    };
    // The maximum depth is a static setting shared by the trees, so it is remembered here and put
    // back after the loop; otherwise the value of the last case would carry over into later tests.
    const std::uint32_t defaultDepth = COcttree::GetMaxDepth();
    for (const Case& c : cases) {
        COcttree::SetMaxDepth(c.maxDepth);
        const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
        // Pins the root around the origin. Left to the first node, it would be centred on the box
        // of the case, and each case would have its own grid of cells.
        root->GetOctTree().InitRootNode(Cube(-1500, 1500));
        const CNodeAndGeometry node = MakeNode(c.box);
        root->AddChild(node.node.get());
        auto* cell = static_cast<COcttreeNode*>(node.node->GetOctContainer());
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->GetDepth(), c.depth) << c.name;
        const CBox3<float>& cellBox = cell->GetBoundingBox();
        // Exact comparison works because 3000 divided by these powers of two has an exact float
        // value, down to 46.875 at depth 6.
        EXPECT_EQ(cellBox.Max.x - cellBox.Min.x, 3000.0f / float(1u << c.depth)) << c.name;
    }
    COcttree::SetMaxDepth(defaultDepth);
}

// A node changes cell with its box; SetBoundingBox files it where the given box belongs, once.
TEST_F(Octtree, NodesFollowTheirBoxesAndLeaveNoEntryBehind)
{
    Tree().InitRootNode(Cube(-1500, 1500));
    const CNodeAndGeometry a = Add(CBox3<float>({10, 10, 10}, {20, 20, 20}));
    const auto* before = a.node->GetOctContainer();
    a.geometry->SetBox(CBox3<float>({-900, -900, -900}, {-890, -890, -890}));
    EXPECT_NE(a.node->GetOctContainer(), before);

    // The box is set on the node itself this time, while its geometry still says -900: the tree
    // has to go by the box it was given and drop the entry of the earlier place.
    a.node->SetBoundingBox(CBox3<float>({700, 700, 700}, {710, 710, 710}));
    auto stored = Stored(Tree());
    ASSERT_EQ(stored.size(), 1u);
    const CBox3<float> cell = stored.begin()->second->GetBoundingBox();
    // The cell's own box is asked, not the loose one: the centre of the node, 705 on each axis,
    // decides which cell takes it.
    EXPECT_TRUE(cell.Contains(CVec3<float>(705, 705, 705)));

    m_root->RemoveChild(a.node.get());
    EXPECT_TRUE(Stored(Tree()).empty());
    EXPECT_EQ(a.node->GetSpatialIndex(), nullptr);
    EXPECT_EQ(a.node->GetOctContainer(), nullptr);
    EXPECT_EQ(a.node->GetRefCount(), 1) << "neither the group nor the tree holds it";

    // This node was never in the tree. The cell's RemoveChild reports whether it found the node,
    // the tree's does not, so a true from the tree is no proof that the node was there.
    const CNodeAndGeometry stranger = MakeNode(Cube(0, 1));
    EXPECT_FALSE(Tree().GetRootNode()->RemoveChild(stranger.node.get()));
    EXPECT_TRUE(Tree().RemoveChild(stranger.node.get())) << "the tree answers for the walk, found or not";
}

// A crowded cell lets go of its nodes in any order: each one leaving moves the last into its
// place, and the moved node must still be found there, also after re-filing and by a second
// cell that once stored it.
TEST_F(Octtree, ACrowdedCellLetsGoOfAnyNodeInAnyOrder)
{
    Tree().InitRootNode(Cube(-1500, 1500));
    std::vector<CNodeAndGeometry> nodes;
    // The boxes differ only in their high x, 20 to 25, and all lie within the cell from 0 to
    // 46.875, the smallest size at depth 6, so they share it.
    for (int i = 0; i < 6; ++i)
        nodes.push_back(Add(CBox3<float>({10, 10, 10}, {20.0f + float(i), 20, 20})));
    auto* cell = static_cast<COcttreeNode*>(nodes[0].node->GetOctContainer());
    ASSERT_EQ(cell->GetDataList().size(), 6u) << "one cell stores all six";

    // The order matters: taking out node 0 moves node 5 into its place, and the next step then
    // removes node 5, which fails if its remembered place was not updated. Nodes 1 and 3 remain
    // for the part after the loop.
    const struct
    {
        const char* name;
        std::size_t node;
    } steps[] = {
        {"the first, the last moves into its place", 0},
        {"the one that moved", 5},
        {"one in the middle", 2},
        {"the last", 4},
    };
    // The expected content of the tree: it starts with all six nodes and loses one in each step.
    std::set<CSceneNode*> left;
    for (const CNodeAndGeometry& node : nodes)
        left.insert(node.node.get());
    for (const auto& step : steps) {
        const CRefPtr<CVisualNode>& node = nodes[step.node].node;
        m_root->RemoveChild(node.get());
        left.erase(node.get());
        EXPECT_EQ(node->GetOctContainer(), nullptr) << step.name;
        EXPECT_EQ(node->GetRefCount(), 1) << step.name << ": neither the group nor the tree holds it";
        std::set<CSceneNode*> stored;
        for (const auto& [held, holder] : Stored(Tree()))
            stored.insert(held);
        EXPECT_EQ(stored, left) << step.name;
        // A second erase must find nothing. If the node still carried its old place, the cell
        // could throw out the node that has since moved there.
        EXPECT_FALSE(cell->EraseStored(node.get())) << step.name << ": gone once";
    }

    // A node filed in another cell and back keeps no stale place in either.
    const CNodeAndGeometry& mover = nodes[1];
    // Node 1 goes to a distant cell and later returns with the box it started with, so it must end
    // up in the very same cell, at a place that may differ from its first one.
    mover.geometry->SetBox(CBox3<float>({-900, -900, -900}, {-890, -890, -890}));
    ASSERT_NE(mover.node->GetOctContainer(), cell);
    EXPECT_FALSE(cell->EraseStored(mover.node.get()));
    mover.geometry->SetBox(CBox3<float>({10, 10, 10}, {21, 20, 20}));
    EXPECT_EQ(mover.node->GetOctContainer(), cell);
    // With node 0 back, the cell stores nodes 0, 1 and 3. They are then erased directly on the
    // cell, without the tree, and each must be found at its present place.
    m_root->AddChild(nodes[0].node.get());
    EXPECT_EQ(Stored(Tree()).size(), 3u);
    EXPECT_TRUE(cell->EraseStored(mover.node.get()));
    EXPECT_TRUE(cell->EraseStored(nodes[3].node.get()));
    EXPECT_TRUE(cell->EraseStored(nodes[0].node.get()));
    EXPECT_TRUE(cell->GetDataList().empty());
}

// A LOD node is held whole, by the box of all its levels, so that the cull picks its level;
// its children are never filed one by one, and changed ranges leave no child behind.
TEST_F(Octtree, ALodNodeIsFiledWholeAndFollowsItsLevels)
{
    Tree().InitRootNode(Cube(-1500, 1500));
    const CRefPtr<CLodNode> lod = new CLodNode;
    const CNodeAndGeometry near = MakeNode(Cube(10, 20));
    const CNodeAndGeometry far = MakeNode(Cube(10, 20));
    lod->AddChild(near.node.get(), 0, 100);
    lod->AddChild(far.node.get(), 100, 1000);
    m_root->AddChild(lod.get());
    // Expects the LOD node to be the single entry of the whole tree, in a cell of the given depth.
    // A failing ASSERT leaves only the lambda, and the test goes on.
    const auto holdsOnlyTheLodNode = [&](std::uint32_t depth) {
        const auto stored = Stored(Tree());
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.begin()->first, lod.get());
        EXPECT_EQ(stored.begin()->second->GetDepth(), depth);
    };
    holdsOnlyTheLodNode(6);
    // A level without a spatial index was never handed to the tree; only the LOD node is linked to
    // it.
    for (const CNodeAndGeometry* level : {&near, &far})
        EXPECT_EQ(level->node->GetSpatialIndex(), nullptr);

    // A level that grows moves the node to the cell of the union (an extent of 390 fits in
    // half of 750, not of 375); one added later joins it there, unfiled.
    far.geometry->SetBox(Cube(10, 400));
    holdsOnlyTheLodNode(2);
    // The new level lies within 10 to 400, so the union and with it the cell stay as they were.
    const CNodeAndGeometry added = MakeNode(Cube(100, 110));
    lod->AddChild(added.node.get(), 1000, 2000);
    holdsOnlyTheLodNode(2);
    EXPECT_EQ(added.node->GetSpatialIndex(), nullptr);

    // The first two levels swap their ranges and the third gets an empty one, 5 to 5. The removal
    // that follows must not depend on the ranges the levels had when they were added.
    lod->SetRangeList({{100, 1000}, {0, 100}, {5, 5}});
    m_root->RemoveChild(lod.get());
    EXPECT_TRUE(Stored(Tree()).empty());
    EXPECT_EQ(lod->GetSpatialIndex(), nullptr);
    EXPECT_EQ(lod->GetOctContainer(), nullptr);
    EXPECT_EQ(lod->GetRefCount(), 1) << "neither the group nor the tree holds it";
}

// A merging batch group is held whole, so that the cull reaches the group and merges; its
// children are never filed one by one. Switched off, it is filed by its children as a plain
// group is, and switched on again, whole once more; removal leaves nothing either way.
TEST_F(Octtree, AMergingBatchGroupIsFiledWholeAndByItsChildrenWhenItDoesNot)
{
    // Functions that make a group, not groups, because each kind is run twice and each run needs a
    // fresh one without children or links.
    const std::function<CRefPtr<CBatchGroupNode>()> kinds[] = {
        [] { return CRefPtr<CBatchGroupNode>(new CSimpleBatchGroupNode(OT_POINT_LIST, 1.0f)); },
        [] { return CRefPtr<CBatchGroupNode>(new CMarkerBatchGroupNode); }};
    for (const auto& make : kinds)
        for (const bool offWhenRemoved : {false, true}) {
            SCOPED_TRACE(::testing::Message() << &make - kinds << (offWhenRemoved ? " off" : " on"));
            // Replacing the owner gives each run an empty tree of its own; Tree() follows m_root.
            m_root = new COcttreeSceneNode;
            Tree().InitRootNode(Cube(-1500, 1500));
            const CRefPtr<CBatchGroupNode> group = make();
            // The union runs from 10 to 40, an extent of 30, which still fits the side of 46.875
            // at depth 6.
            std::vector<CNodeAndGeometry> children{MakeNode(Cube(10, 20)), MakeNode(Cube(30, 40))};
            for (const CNodeAndGeometry& child : children)
                group->AddChild(child.node.get());
            m_root->AddChild(group.get());
            const auto holdsOnlyTheGroup = [&](std::uint32_t depth) {
                const auto stored = Stored(Tree());
                ASSERT_EQ(stored.size(), 1u);
                EXPECT_EQ(stored.begin()->first, group.get());
                EXPECT_EQ(stored.begin()->second->GetDepth(), depth);
                for (const CNodeAndGeometry& child : children)
                    EXPECT_EQ(child.node->GetSpatialIndex(), nullptr);
            };
            holdsOnlyTheGroup(6);

            // A child that grows moves the group to the cell of the union; one added later
            // joins it there, unfiled.
            children[1].geometry->SetBox(Cube(10, 400));
            holdsOnlyTheGroup(2);
            children.push_back(MakeNode(Cube(100, 110)));
            group->AddChild(children.back().node.get());
            holdsOnlyTheGroup(2);

            // Switched while the group is in the tree: its single entry has to give way to one for
            // each child, without the group being removed and added again.
            group->EnableBatchMerge(false);
            auto stored = Stored(Tree());
            EXPECT_EQ(stored.size(), children.size());
            for (const CNodeAndGeometry& child : children)
                EXPECT_TRUE(stored.contains(child.node.get()));
            // The group is in no cell now but keeps its link to the tree. Having an index and
            // having a cell are separate things.
            EXPECT_EQ(group->GetOctContainer(), nullptr);
            EXPECT_EQ(group->GetSpatialIndex(), &Tree()) << "linked as a plain group is";

            // The entries of the three children must go as the group's own comes back; one left
            // over would make the count in the check larger than 1.
            group->EnableBatchMerge(true);
            holdsOnlyTheGroup(2);

            // Decides which of the two ways of filing the removal has to undo: the one entry of
            // the group, or those of its children.
            group->EnableBatchMerge(!offWhenRemoved);
            m_root->RemoveChild(group.get());
            EXPECT_TRUE(Stored(Tree()).empty());
            EXPECT_EQ(group->GetSpatialIndex(), nullptr);
            EXPECT_EQ(group->GetOctContainer(), nullptr);
            for (const CNodeAndGeometry& child : children)
                EXPECT_EQ(child.node->GetSpatialIndex(), nullptr);
            EXPECT_EQ(group->GetRefCount(), 1) << "neither the group nor the tree holds it";
        }
}

// A few thousand random boxes, moved and removed at random, against a scan of all of them.
TEST_F(Octtree, QueriesMatchABruteForceScan)
{
    CRandomGeometry random(2024);
    std::vector<CNodeAndGeometry> nodes;
    std::vector<CRefPtr<CGroupNode>> groups;
    for (int g = 0; g < 30; ++g) {
        groups.emplace_back(new CGroupNode);
        for (int i = 0; i < 100; ++i) {
            CBox3<float> box = random.Box(-5000, 5000, 1, 400);
            // Six of each hundred nodes, i = 0, 17, 34, 51, 68 and 85, are flat, so the queries
            // also meet nodes stored in the root.
            if (i % 17 == 0)
                box.Max.z = box.Min.z; // flat
            nodes.push_back(MakeNode(box));
            groups.back()->AddChild(nodes.back().node.get());
        }
        m_root->AddChild(groups.back().get());
    }
    for (int round = 0; round < 3; ++round) {
        // The new boxes range to 8000 instead of 5000, so nodes change cells and can end up
        // outside the area the tree was first built for. The same node may be picked several
        // times, also after it was removed.
        for (int i = 0; i < 300; ++i)
            nodes[std::size_t(random.Uniform(0, float(nodes.size()) - 1))].geometry->SetBox(
                random.Box(-8000, 8000, 1, 800));
        for (int i = 0; i < 50; ++i) {
            const auto index = std::size_t(random.Uniform(0, float(nodes.size()) - 1));
            auto* parent = static_cast<CGroupNode*>(nodes[index].node->GetParent());
            // A node drawn before may have left its group already and then has no parent to remove
            // it from.
            if (parent)
                parent->RemoveChild(nodes[index].node.get());
        }
    }

    // The groups stay in the scene throughout, so having a parent is what tells a node still
    // present from a removed one. The groups themselves are not expected among the stored nodes.
    std::set<CSceneNode*> present;
    for (const CNodeAndGeometry& n : nodes)
        if (n.node->GetParent())
            present.insert(n.node.get());
    const auto stored = Stored(Tree());
    std::set<CSceneNode*> storedNodes;
    for (const auto& entry : stored)
        storedNodes.insert(entry.first);
    EXPECT_EQ(storedNodes, present) << "the tree holds exactly the nodes of the scene";

    for (int q = 0; q < 40; ++q) {
        const CBox3<float> query = random.Box(-6000, 6000, 10, 4000);
        COcttreeNode::NodeList found;
        Tree().GetNodesFromBox(query, found);
        // The expected answer looks at each node present without using the cells, so a cell
        // wrongly skipped by the tree shows up as a missing node.
        std::set<CSceneNode*> expected;
        for (CSceneNode* node : present)
            if (Overlap(query, node->GetBoundingBox()))
                expected.insert(node);
        EXPECT_EQ(Set(found), expected) << "box query " << q;
    }

    const CRefPtr<CCamera> camera = new CCamera;
    for (int q = 0; q < 20; ++q) {
        // The eye may lie far outside the nodes, while the target is kept nearer the middle, so
        // that views tend to point towards them.
        const CVec3<float> eye = random.Point(-9000, 9000);
        const CVec3<float> target = random.Point(-3000, 3000);
        camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, CVec3<double>(eye), CVec3<double>((target - eye).Normalized()),
                              {0, 0, 1}, 1.3, 10, double(random.Uniform(2000, 20000)),
                              double(random.Uniform(0.3f, 1.2f)), 1000);
        camera->Invalidate(true, true, false);
        CFrustum frustum;
        CCameraHelper::GetFullFrustum(camera.get(), frustum);
        COcttreeNode::NodeList inside;
        COcttreeNode::NodeList crossing;
        Tree().GetNodesFromFrustum(&frustum, inside, crossing);
        std::set<CSceneNode*> expectInside;
        std::set<CSceneNode*> expectCrossing;
        for (CSceneNode* node : present) {
            // The frustum's own test of a node's box is the judge here. What is checked is thus
            // the tree's walk, which must sort nodes as a test of each single box would, and not
            // the arithmetic of the frustum. Nodes outside belong in neither list.
            const EnContainPos position = frustum.ContainsBoundingBox(node->GetBoundingBox());
            if (position == CP_INSIDE)
                expectInside.insert(node);
            else if (position == CP_INTERSECT)
                expectCrossing.insert(node);
        }
        EXPECT_EQ(Set(inside), expectInside) << "frustum query " << q;
        EXPECT_EQ(Set(crossing), expectCrossing) << "frustum query " << q;
    }
}

TEST_F(Octtree, AFrustumAroundTheWholeTreeListsEverythingInside)
{
    Tree().InitRootNode(Cube(-1500, 1500));
    // Nodes of extent 10 at such distances lie in separate cells, so the query has to gather from
    // several branches of the tree.
    for (float x : {-1000.0f, 0.0f, 1000.0f})
        Add(CBox3<float>({x, 0, 0}, {x + 10, 10, 10}));
    CFrustum everything;
    // The box reaches 5000 each way, far beyond the root at 1500, so nothing may be reported as
    // crossing.
    everything.SetByBox(Cube(-5000, 5000), {0, 0, -1});
    COcttreeNode::NodeList inside;
    COcttreeNode::NodeList crossing;
    Tree().GetNodesFromFrustum(&everything, inside, crossing);
    EXPECT_EQ(inside.size(), 3u);
    EXPECT_TRUE(crossing.empty());
}

// A node beyond the coordinate limit is not indexed, but it is not lost: once its box comes
// back within the limit it is filed again. Its group's other nodes are indexed meanwhile.
TEST_F(Octtree, ANodeBeyondTheLimitReturnsWhenItsBoxDoes)
{
    CLogCapture logs;
    const CNodeAndGeometry a = Add(Cube(0, 10));
    // The width of 4096 is needed at this distance: floats near 2e10 are 2048 apart, so adding 10
    // would give the same number again and the box would be flat.
    a.geometry->SetBox(CBox3<float>({2e10f, 0, 0}, {2e10f + 4096, 10, 10}));
    EXPECT_EQ(a.node->GetOctContainer(), nullptr);
    EXPECT_EQ(a.node->GetSpatialIndex(), &Tree()) << "the tree keeps it aside";
    EXPECT_TRUE(Stored(Tree()).empty());
    // Setting the node aside is reported once; the capture also takes up the message.
    EXPECT_EQ(logs.Entries().size(), 1u);

    a.geometry->SetBox(Cube(100, 110));
    EXPECT_NE(a.node->GetOctContainer(), nullptr);
    EXPECT_EQ(Stored(Tree()).size(), 1u);

    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CNodeAndGeometry near = MakeNode(Cube(0, 1));
    const CNodeAndGeometry far = MakeNode(CBox3<float>({0, 0, -3e10f}, {1, 1, -3e10f + 4096}));
    group->AddChild(near.node.get());
    group->AddChild(far.node.get());
    // The group goes straight to the tree, not through the owner node. A false result does not
    // mean that nothing was filed: the near child is in a cell, and the far one is remembered.
    EXPECT_FALSE(Tree().AddChild(group.get())) << "the group as a whole is beyond the limit";
    EXPECT_NE(near.node->GetOctContainer(), nullptr);
    EXPECT_EQ(far.node->GetOctContainer(), nullptr);
    far.geometry->SetBox(Cube(5, 6));
    EXPECT_NE(far.node->GetOctContainer(), nullptr);

    // Removing the group must reach both children, including the one that had been set aside and
    // filed later. Only the first node of this test is left.
    Tree().RemoveChild(group.get());
    EXPECT_EQ(far.node->GetSpatialIndex(), nullptr);
    EXPECT_EQ(Stored(Tree()).size(), 1u);
}

// Nodes that outlive their octree hold no link to it.
TEST_F(Octtree, ClearingOrDestroyingTheTreeUnlinksItsNodes)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CNodeAndGeometry a = MakeNode(Cube(0, 1));
    group->AddChild(a.node.get());
    m_root->AddChild(group.get());
    // Clearing drops the cells and the root but leaves the scene graph alone: the group is still a
    // child of the owner, which is what RebuildTree files from further down.
    Tree().Clear();
    EXPECT_EQ(a.node->GetSpatialIndex(), nullptr);
    EXPECT_EQ(a.node->GetOctContainer(), nullptr);
    EXPECT_EQ(Tree().GetRootNode(), nullptr);

    m_root->RebuildTree();
    EXPECT_EQ(Tree().GetRootNode(), nullptr) << "nothing to rebuild without a root";
    // A root has to exist before the rebuild, which files nothing without one.
    Tree().InitRootNode(Cube(0, 1));
    m_root->RebuildTree();
    EXPECT_NE(a.node->GetOctContainer(), nullptr);

    // The test's own reference was the only one to the owner, so the tree goes with it, while the
    // group and its node live on through theirs.
    m_root = nullptr;
    EXPECT_EQ(group->GetSpatialIndex(), nullptr);
    EXPECT_EQ(a.node->GetSpatialIndex(), nullptr);
    const CNodeAndGeometry b = MakeNode(Cube(0, 1));
    // Adding a child and changing a box are the moments at which a node turns to its index. With a
    // link left over, both would reach into the destroyed tree.
    group->AddChild(b.node.get());
    a.geometry->SetBox(Cube(2, 3));
    EXPECT_EQ(b.node->GetSpatialIndex(), nullptr);
}

// The tree's owner let go of by its parent (as when its scene goes) takes every node the
// tree holds with it, those stored in any cell, a LOD node held whole and a node kept aside
// beyond the limit alike: each is unlinked and held by its own parent alone.
TEST_F(Octtree, TheOwnerLeavingItsParentLetsGoOfEveryNodeTheTreeHolds)
{
    CLogCapture logs;
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    // The fixture keeps its own reference to the owner, so when the parent lets go the tree is not
    // destroyed: the unlinking has to come from the leaving itself.
    parent->AddChild(m_root.get());
    const CRefPtr<CGroupNode> group = new CGroupNode;
    // One small node, one large, one flat and one that is sent beyond the limit below, so that
    // entries at different levels of the tree are covered.
    std::vector<CNodeAndGeometry> nodes{MakeNode(Cube(10, 20)), MakeNode(Cube(-900, -100)),
                                        MakeNode(CBox3<float>({0, 0, 5}, {40, 40, 5})), MakeNode(Cube(0, 10))};
    for (const CNodeAndGeometry& node : nodes)
        group->AddChild(node.node.get());
    const CRefPtr<CLodNode> lod = new CLodNode;
    const CNodeAndGeometry level = MakeNode(Cube(30, 40));
    lod->AddChild(level.node.get(), 0, 100);
    group->AddChild(lod.get());
    m_root->AddChild(group.get());
    nodes.back().geometry->SetBox(CBox3<float>({2e10f, 0, 0}, {2e10f + 4096, 10, 10}));
    ASSERT_EQ(nodes.back().node->GetOctContainer(), nullptr);
    ASSERT_EQ(nodes.back().node->GetSpatialIndex(), &Tree()) << "kept aside";
    // The numbers agree by exchange: of the four visual nodes one is set aside, and the LOD node
    // takes its place in the count. Its level is not stored.
    ASSERT_EQ(Stored(Tree()).size(), nodes.size()) << "three visual nodes and the LOD node";

    parent->Clear();
    EXPECT_EQ(m_root->GetSpatialIndex(), nullptr);
    // Plain pointers, so that the list itself adds nothing to the reference counts checked below.
    // The group is included although it never had a cell, because it was linked to the tree.
    std::vector<CSceneNode*> held{group.get(), lod.get()};
    for (const CNodeAndGeometry& node : nodes)
        held.push_back(node.node.get());
    for (const CSceneNode* node : held) {
        EXPECT_EQ(node->GetSpatialIndex(), nullptr);
        EXPECT_EQ(node->GetOctContainer(), nullptr);
        // The parents differ: the octree's owner still holds the group, and the group holds the
        // visual nodes and the LOD node. The scene graph below the owner stays whole; only the
        // links to the tree are gone.
        EXPECT_EQ(node->GetRefCount(), 2) << "held by this test and its parent alone";
    }
    EXPECT_TRUE(Stored(Tree()).empty());
}

} // namespace
} // namespace kbe
