// The voxel index: the grid over a box, which cells a node occupies, the boundary marking
// along the ten directions, collecting, traversing and clearing, and the grid Calculate makes
// for a scene.

#include "Support/RandomGeometry.h"
#include "Support/TestRenderables.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVoxelIndex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;

// Builds small scenes from boxes of known size and reads back which grid cells list each node and
// which cells count as exposed. Most tests go through the same steps: set the granularity, split a
// box into cells, file a scene node into them, run BoundCalculate, then read single cells or
// gather the boundary nodes. Each step needs the result of the one before it. The fixture holds
// one index and one group, and tests that loop over cases make fresh ones so that no nodes carry
// over. The last tests call Calculate instead, which goes through root nodes, dirty bits and a
// status, at the end with a second thread changing the bits.
CRefPtr<CVisualNode> NodeOfBoxes(std::initializer_list<CBox3<float>> boxes)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    for (const CBox3<float>& box : boxes)
        node->AddRenderable(new CTestRenderable(box));
    return node;
}

CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

// A box well inside grid cell (i, j, k) of unit cells.
CBox3<float> InCell(int i, int j, int k)
{
    // The margin of 0.2 on each side matters because a maximum lying on a cell border also takes
    // the next cell. InCell(1, 3, 2) spans 1.2 to 1.8 on x, 3.2 to 3.8 on y and 2.2 to 2.8 on z,
    // so it is filed in exactly one unit cell.
    const CVec3<float> corner{float(i), float(j), float(k)};
    return {corner + CVec3<float>(0.2f, 0.2f, 0.2f), corner + CVec3<float>(0.8f, 0.8f, 0.8f)};
}

class VoxelIndex : public ::testing::Test
{
protected:
    // A node per listed cell of a 3 × 3 × 3 grid of unit cells over [0, 3]³, all in one group.
    void FillCells(const std::vector<std::array<int, 3>>& cells)
    {
        // The whole group is filed below, so nodes a test put into m_group beforehand are filed
        // along with the listed ones. An empty list files just those.
        for (const auto& [i, j, k] : cells) {
            m_nodes.push_back(NodeOfBoxes({InCell(i, j, k)}));
            m_group->AddChild(m_nodes.back().get());
        }
        m_index->SetGranularity(3);
        // A failing ASSERT here returns from this helper only; the calling test runs on with the
        // index half prepared.
        ASSERT_TRUE(m_index->SplitCellsByBoundingBox(Cube(0, 3)));
        ASSERT_TRUE(m_index->FillCellsWithSceneNode(m_group.get()));
        ASSERT_TRUE(m_index->BoundCalculate());
    }
    CRefPtr<CVoxelIndex> m_index = new CVoxelIndex;
    CRefPtr<CGroupNode> m_group = new CGroupNode;
    // FillCells appends and does not empty this first, so a test that calls it repeatedly has to
    // clear the list itself.
    std::vector<CRefPtr<CVisualNode>> m_nodes;
};

TEST_F(VoxelIndex, TheSplitLaysCellsOverTheBox)
{
    m_index->SetGranularity(4);
    EXPECT_FALSE(m_index->SplitCellsByBoundingBox(CBox3<float>())) << "an empty box";
    ASSERT_TRUE(m_index->SplitCellsByBoundingBox(CBox3<float>({0, 0, 0}, {8, 4, 2})));
    EXPECT_EQ(m_index->GetCellCount(), 64u);
    // The granularity counts cells per axis, not cells of equal size: 8 / 4, 4 / 4 and 2 / 4 give
    // 2, 1 and 0.5.
    EXPECT_EQ(m_index->GetCellSize(), CVec3<float>(2, 1, 0.5f));
    const CVoxelCell& cell = m_index->GetCell(1, 2, 3);
    EXPECT_EQ(cell.i, 1);
    EXPECT_EQ(cell.k, 3);
    // A centre is the index plus one half, times the cell size: 1.5 × 2 = 3, 2.5 × 1 = 2.5 and 3.5
    // × 0.5 = 1.75.
    EXPECT_EQ(cell.centre, CVec3<float>(3, 2.5f, 1.75f));
    EXPECT_EQ(cell.Box(), CBox3<float>({2, 2, 1.5f}, {4, 3, 2}));

    // A refused split must not leave the earlier 64 cells behind, hence the count of zero after
    // it.
    m_index->SetGranularity(0);
    EXPECT_FALSE(m_index->SplitCellsByBoundingBox(Cube(0, 1)));
    EXPECT_EQ(m_index->GetCellCount(), 0u);
}

TEST_F(VoxelIndex, ANodeOccupiesTheCellsItsBoxReaches)
{
    struct Case
    {
        const char* name;
        CBox3<float> box;
        int firstX;
        // One past the last occupied cell. The box from 2.5 to 4 has 5 here: it fills cells 2 and
        // 3, and its maximum on the border at 4 brings in cell 4.
        int endX;
    };
    // Unit cells over [0, 10] on x; every case spans cell 0 on y and z.
    const Case cases[] = {
        {"inside one cell", {{2.2f, 0.1f, 0.1f}, {2.8f, 0.2f, 0.2f}}, 2, 3},
        {"partly below the grid: clamped into cell 0", {{-5, 0.1f, 0.1f}, {0.5f, 0.2f, 0.2f}}, 0, 1},
        {"a maximum on a cell border takes the next cell", {{2.5f, 0.1f, 0.1f}, {4, 0.2f, 0.2f}}, 2, 5},
        {"beyond the grid's top: clamped to the last cell", {{9.5f, 0.1f, 0.1f}, {30, 0.2f, 0.2f}}, 9, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new index for each case, so that the counts below see one node at most.
        const CRefPtr<CVoxelIndex> index = new CVoxelIndex;
        index->SetGranularity(10);
        ASSERT_TRUE(index->SplitCellsByBoundingBox(Cube(0, 10)));
        const CRefPtr<CVisualNode> node = NodeOfBoxes({c.box});
        ASSERT_TRUE(index->FillCellsWithSceneNode(node.get()));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(index->GetCell(i, 0, 0).NodeCount(), i >= c.firstX && i < c.endX ? 1 : 0) << "cell " << i;
        // The boxes end at 0.2 on y, so the neighbouring row has to stay empty even where x
        // matches.
        EXPECT_EQ(index->GetCell(c.firstX, 1, 0).NodeCount(), 0);
    }
}

TEST_F(VoxelIndex, WithOneCellEveryNodeIsABoundaryNode)
{
    // The second cube lies strictly inside the first. It still counts as boundary, because both
    // are filed in the single cell and that cell belongs to the outer layer.
    m_nodes = {NodeOfBoxes({Cube(0, 1)}), NodeOfBoxes({Cube(0.4f, 0.6f)})};
    for (const CRefPtr<CVisualNode>& node : m_nodes)
        m_group->AddChild(node.get());
    m_index->SetGranularity(1);
    ASSERT_TRUE(m_index->SplitCellsByBoundingBox(m_group->GetBoundingBox()));
    ASSERT_TRUE(m_index->FillCellsWithSceneNode(m_group.get()));
    ASSERT_TRUE(m_index->BoundCalculate());
    std::set<CVisualNode*> bound;
    m_index->CollectBoundNodes(bound);
    EXPECT_EQ(bound, (std::set<CVisualNode*>{m_nodes[0].get(), m_nodes[1].get()}));
}

TEST_F(VoxelIndex, TheCentreIsHiddenOnlyWhenAllTenLinesAreBlocked)
{
    struct Case
    {
        const char* name;
        // The centre cell is in each of these lists because the test puts its own node there;
        // otherwise FillCells would add a second one.
        std::vector<std::array<int, 3>> empty;
        bool centreExposed;
    };
    const Case cases[] = {
        {"every cell filled", {{1, 1, 1}}, false},
        {"an axis neighbour left out (-x)", {{1, 1, 1}, {0, 1, 1}}, true},
        {"an axis neighbour left out (+z)", {{1, 1, 1}, {1, 1, 2}}, true},
        {"an x-y diagonal left out (-x, -y)", {{1, 1, 1}, {0, 0, 1}}, true},
        {"an x-y diagonal left out (+x, -y)", {{1, 1, 1}, {2, 0, 1}}, true},
        {"a corner is on no line", {{1, 1, 1}, {0, 0, 0}}, false},
        {"a y-z diagonal is on no line", {{1, 1, 1}, {1, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all the cases, so its members are replaced here; nodes of the
        // previous case would otherwise block lines that this case leaves open.
        m_index = new CVoxelIndex;
        m_group = new CGroupNode;
        m_nodes.clear();
        std::vector<std::array<int, 3>> filled;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    if (std::find(c.empty.begin(), c.empty.end(), std::array<int, 3>{i, j, k}) == c.empty.end())
                        filled.push_back({i, j, k});
        // The centre holds a node of its own: is it a boundary node?
        const CRefPtr<CVisualNode> centre = NodeOfBoxes({InCell(1, 1, 1)});
        // This has to come before FillCells, which files the group as it stands at that moment.
        m_group->AddChild(centre.get());
        FillCells(filled);
        const CVoxelCell& cell = m_index->GetCell(1, 1, 1);
        EXPECT_EQ(cell.exposed, c.centreExposed);
        std::set<CVisualNode*> bound;
        m_index->CollectBoundNodes(bound);
        EXPECT_EQ(bound.count(centre.get()), c.centreExposed ? 1u : 0u);
        // With all 26 outer cells filled and the centre hidden, 26 nodes are expected. With an
        // axis neighbour left out, it is 25 outer nodes plus the exposed centre, again 26, so the
        // count of the centre node above is needed to tell the two apart.
        EXPECT_EQ(bound.size(), filled.size() + (c.centreExposed ? 1 : 0)) << "every outer node is exposed";
        if (!c.centreExposed) {
            // Ten set bits, one for each direction.
            EXPECT_EQ(cell.blockedDirections, 0x3FFu);
        }
    }
}

TEST_F(VoxelIndex, BlockedDirectionsOfALargerGrid)
{
    // 5 × 5 × 5 unit cells; one node at (1, 3, 2): seen from the inner cells of its row and
    // diagonals only.
    const CRefPtr<CVisualNode> node = NodeOfBoxes({InCell(1, 3, 2)});
    m_group->AddChild(node.get());
    m_index->SetGranularity(5);
    ASSERT_TRUE(m_index->SplitCellsByBoundingBox(Cube(0, 5)));
    ASSERT_TRUE(m_index->FillCellsWithSceneNode(m_group.get()));
    ASSERT_TRUE(m_index->BoundCalculate());
    struct Case
    {
        int i, j, k;
        // A mask with one bit per direction, numbered like the rows of steps in WalkTheLines. The
        // value 8 is bit 3, towards +y, and 128 is bit 7, towards (−x, +y): from (3, 1, 2) two
        // such steps pass (2, 2, 2) and reach the node at (1, 3, 2).
        std::uint32_t blocked;
    };
    const Case cases[] = {
        {3, 3, 2, 1}, // the node lies towards −x
        {1, 1, 2, 8}, // towards +y
        {1, 4, 2, 0}, // outer layer on y: never computed
        {1, 3, 1, 32}, // towards +z
        {2, 2, 2, 128}, // towards (−x, +y)
        {3, 1, 2, 128}, // further along the same diagonal
        {2, 2, 1, 0}, // the diagonal of another layer
        {3, 2, 2, 0}, // no line through the node
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_index->GetCell(c.i, c.j, c.k).blockedDirections, c.blocked) << c.i << ", " << c.j << ", " << c.k;
}

// The marking as the directions define it: walk each of the ten lines from the cell outwards
// and stop at the first occupied cell.
std::uint32_t WalkTheLines(CVoxelIndex& index, int i, int j, int k)
{
    const int n = index.GetCellsPerAxis();
    // The row number is the bit number, so the order of the rows must agree with the one behind
    // blockedDirections. The six axis directions come first, then four diagonals that keep z
    // constant.
    const int steps[10][3] = {{-1, 0, 0}, {1, 0, 0},   {0, -1, 0}, {0, 1, 0},  {0, 0, -1},
                              {0, 0, 1},  {-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
    std::uint32_t blocked = 0;
    for (int d = 0; d < 10; ++d) {
        // The walk starts one step away, so nodes in the cell itself do not block its own lines.
        for (int a = i + steps[d][0], b = j + steps[d][1], c = k + steps[d][2];
             a >= 0 && a < n && b >= 0 && b < n && c >= 0 && c < n;
             a += steps[d][0], b += steps[d][1], c += steps[d][2]) {
            if (index.GetCell(a, b, c).NodeCount() > 0) {
                blocked |= 1u << d;
                break;
            }
        }
    }
    return blocked;
}

TEST_F(VoxelIndex, BlockedDirectionsMatchTheLineWalkOnRandomGrids)
{
    test::CRandomGeometry random(77);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The size runs from 2 to 7. A grid of 2 has no inner cells, so for it the comparison
        // loops do nothing and only the success of the calls is checked.
        const int n = 2 + round % 6;
        const CRefPtr<CVoxelIndex> index = new CVoxelIndex;
        const CRefPtr<CGroupNode> group = new CGroupNode;
        std::vector<CRefPtr<CVisualNode>> nodes;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    if (random.Uniform(0, 1) < 0.3f) {
                        nodes.push_back(NodeOfBoxes({InCell(i, j, k)}));
                        group->AddChild(nodes.back().get());
                    }
        index->SetGranularity(n);
        ASSERT_TRUE(index->SplitCellsByBoundingBox(Cube(0, float(n))));
        // The random choice may leave a small grid without nodes. The fill is then left out, and
        // BoundCalculate must still succeed on empty cells.
        if (!nodes.empty()) {
            ASSERT_TRUE(index->FillCellsWithSceneNode(group.get()));
        }
        ASSERT_TRUE(index->BoundCalculate());
        // Only inner cells are compared: the mask of the outer layer is not computed and stays 0,
        // while the walk could well find occupied cells from there.
        for (int i = 1; i < n - 1; ++i)
            for (int j = 1; j < n - 1; ++j)
                for (int k = 1; k < n - 1; ++k) {
                    const CVoxelCell& cell = index->GetCell(i, j, k);
                    const std::uint32_t expected = WalkTheLines(*index, i, j, k);
                    ASSERT_EQ(cell.blockedDirections, expected) << i << ", " << j << ", " << k;
                    ASSERT_EQ(cell.exposed, expected != 0x3FFu);
                }
    }
}

TEST_F(VoxelIndex, ANodeInSeveralExposedCellsIsCollectedOnce)
{
    // From 0.2 to 2.8 on x and within the first cell on y and z, so the node is listed in cells 0,
    // 1 and 2 of one row.
    const CRefPtr<CVisualNode> wide = NodeOfBoxes({CBox3<float>({0.2f, 0.2f, 0.2f}, {2.8f, 0.8f, 0.8f})});
    m_group->AddChild(wide.get());
    FillCells({{2, 2, 2}});
    EXPECT_EQ(m_index->GetCell(0, 0, 0).NodeCount() + m_index->GetCell(1, 0, 0).NodeCount() +
                  m_index->GetCell(2, 0, 0).NodeCount(),
              3);
    std::set<CVisualNode*> bound;
    m_index->CollectBoundNodes(bound);
    // The wide node counts once despite its three cells, and the node FillCells adds at (2, 2, 2)
    // makes two.
    EXPECT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound.count(wide.get()), 1u);
}

TEST_F(VoxelIndex, PreciseModeListsANodeOnlyWhereItsGeometryIs)
{
    // One node of two small boxes at opposite corners: its box covers the whole grid.
    const CRefPtr<CVisualNode> node = NodeOfBoxes({Cube(0, 0.9f), Cube(2.1f, 3)});
    for (const bool precise : {false, true}) {
        SCOPED_TRACE(precise ? "precise" : "by box");
        const CRefPtr<CVoxelIndex> index = new CVoxelIndex;
        index->SetGranularity(3);
        index->SetPrecise(precise);
        ASSERT_TRUE(index->SplitCellsByBoundingBox(Cube(0, 3)));
        ASSERT_TRUE(index->FillCellsWithSceneNode(node.get()));
        int occupied = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    occupied += index->GetCell(i, j, k).NodeCount();
        // By box the node reaches from 0 to 3 on each axis and is listed in all 27 cells.
        // Precisely, the first cube ends at 0.9 and stays in cell (0, 0, 0), while the second
        // starts at 2.1 and its maximum at 3, the top of the grid, is clamped into cell (2, 2, 2).
        EXPECT_EQ(occupied, precise ? 2 : 27);
        EXPECT_EQ(index->GetCell(1, 1, 1).NodeCount(), precise ? 0 : 1);
    }
}

TEST_F(VoxelIndex, TheWalkSkipsHiddenNodesAndReachesOcttreeCells)
{
    const CRefPtr<COcttreeSceneNode> octree = new COcttreeSceneNode;
    const CRefPtr<CVisualNode> seen = NodeOfBoxes({InCell(0, 0, 0)});
    const CRefPtr<CVisualNode> hidden = NodeOfBoxes({InCell(2, 2, 2)});
    octree->AddChild(seen.get());
    octree->AddChild(hidden.get());
    // Hidden before the fill, as it is the fill that passes over invisible nodes. The grid does
    // cover its cell, so the zero below comes from visibility and not from position.
    hidden->SetVisible(false);
    m_index->SetGranularity(3);
    ASSERT_TRUE(m_index->SplitCellsByBoundingBox(Cube(0, 3)));
    ASSERT_TRUE(m_index->FillCellsWithSceneNode(octree.get()));
    EXPECT_EQ(m_index->GetCell(0, 0, 0).NodeCount(), 1);
    EXPECT_EQ(m_index->GetCell(2, 2, 2).NodeCount(), 0);
}

TEST_F(VoxelIndex, AFlatModelIsAllBoundary)
{
    // A floor plan: every node lies in the plane z = 0, so the grid has no extent along z.
    for (int i = 0; i < 4; ++i) {
        // The boxes start at 0, 2, 4 and 6, so the group reaches from 0 to 7 and a cell is 1.75
        // wide. The last node starts at 6 / 1.75 ≈ 3.4 and is therefore found in cell 3.
        const float x = float(i) * 2;
        m_nodes.push_back(NodeOfBoxes({CBox3<float>({x, 0, 0}, {x + 1, 1, 0})}));
        m_group->AddChild(m_nodes.back().get());
    }
    m_index->SetGranularity(4);
    ASSERT_TRUE(m_index->SplitCellsByBoundingBox(m_group->GetBoundingBox()));
    // With a cell size of zero a position on z cannot be turned into a cell by division. The nodes
    // go to k = 0, an outer layer, which is why all four are boundary nodes.
    EXPECT_EQ(m_index->GetCellSize().z, 0.0f);
    ASSERT_TRUE(m_index->FillCellsWithSceneNode(m_group.get()));
    ASSERT_TRUE(m_index->BoundCalculate());
    std::set<CVisualNode*> bound;
    m_index->CollectBoundNodes(bound);
    EXPECT_EQ(bound.size(), 4u);
    EXPECT_EQ(m_index->GetCell(3, 0, 0).NodeCount(), 1) << "the flat axis files the nodes in its first cell";
    EXPECT_EQ(m_index->GetCell(3, 0, 1).NodeCount(), 0);
}

// Keeps, in order, the pointers handed to the node overload, nulls included. The using-declaration
// keeps other Visit overloads of the base visible, which the override would hide.
class CRecordingTraverseVisitor : public CTraverseVoxelVisitor
{
public:
    using CTraverseVoxelVisitor::Visit;
    void Visit(CVisualNode* node) override { offered.push_back(node); }
    std::vector<CVisualNode*> offered;
};

TEST_F(VoxelIndex, TraversalOffersEachExposedNodeOnceAndStampsIt)
{
    const CRefPtr<CVisualNode> wide = NodeOfBoxes({CBox3<float>({0.2f, 0.2f, 0.2f}, {2.8f, 0.8f, 0.8f})});
    m_group->AddChild(wide.get());
    FillCells({});
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        CRecordingTraverseVisitor visitor;
        m_index->Traverse(&visitor);
        // A null cell node before each of the three exposed, occupied cells, and the node once.
        EXPECT_EQ(visitor.offered, (std::vector<CVisualNode*>{nullptr, wide.get(), nullptr, nullptr}));
        // The second pass must offer the node again, so the stamp left by the first may not hold
        // it back.
        EXPECT_EQ(wide->FrameStamp(), std::uint32_t(pass)) << "a new stamp every traversal";
    }
}

TEST_F(VoxelIndex, ClearLetsGoOfTheNodesAndTakesOffOnlyTheFirstFrameMark)
{
    const CRefPtr<CVisualNode> node = NodeOfBoxes({InCell(1, 1, 1)});
    m_group->AddChild(node.get());
    node->GetRenderable(0)->SetPriority(CVisualNode::c_lodKeepPriority);
    node->AddFlag(SNF_FIRST_FRAME_QUEUED);
    // Taken once the group holds the node, so that the difference after the fill is the index's
    // own reference alone.
    const int before = node->GetRefCount();
    FillCells({});
    EXPECT_EQ(node->GetRefCount(), before + 1);

    ASSERT_TRUE(m_index->Clear());
    EXPECT_EQ(m_index->GetCellCount(), 0u);
    EXPECT_EQ(node->GetRefCount(), before);
    EXPECT_FALSE(node->HasFlag(SNF_FIRST_FRAME_QUEUED));
    EXPECT_EQ(node->GetRenderable(0)->Priority(), CVisualNode::c_lodKeepPriority)
        << "a priority the index never raised is left as it is";
}

TEST_F(VoxelIndex, CalculateSizesTheGridByTheScene)
{
    struct Case
    {
        const char* name;
        int nodes;
        int granularity;
        // Ten nodes ask for 80 cells, whose cube root of about 4.31 is rounded up to 5. A thousand
        // nodes ask for 20 per axis and are cut to 12.
        int cellsPerAxis;
    };
    // Eight cells per visible node: ceil(cbrt(8 × nodes)), at most the granularity.
    const Case cases[] = {
        {"one node", 1, 128, 2},
        {"ten nodes", 10, 128, 5},
        {"capped by the granularity", 1000, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CVoxelIndex> index = new CVoxelIndex;
        const CRefPtr<CGroupNode> root = new CGroupNode;
        std::vector<CRefPtr<CVisualNode>> nodes;
        for (int n = 0; n < c.nodes; ++n) {
            // The digits of n are the cell, so the nodes never overlap: n = 123 goes to cell (3,
            // 2, 1).
            nodes.push_back(NodeOfBoxes({InCell(n % 10, n / 10 % 10, n / 100)}));
            root->AddChild(nodes.back().get());
        }
        index->SetGranularity(c.granularity);
        index->AddRootSceneNode(root.get());
        index->SetDirty(FFD_BOUNDING_BOX);
        ASSERT_TRUE(index->Calculate());
        EXPECT_EQ(index->Status(), FFS_BUILT);
        EXPECT_FALSE(index->IsDirty());
        EXPECT_EQ(index->GetCellsPerAxis(), c.cellsPerAxis);
        EXPECT_EQ(index->GetBox(), root->GetBoundingBox());
        std::set<CVisualNode*> bound;
        index->CollectBoundNodes(bound);
        EXPECT_FALSE(bound.empty());
    }
}

TEST_F(VoxelIndex, CalculateWithoutABoxChangeKeepsTheGrid)
{
    const CRefPtr<CGroupNode> root = new CGroupNode;
    const CRefPtr<CVisualNode> node = NodeOfBoxes({Cube(0, 1)});
    root->AddChild(node.get());

    EXPECT_TRUE(m_index->Calculate()) << "without a root it is built at once";
    EXPECT_EQ(m_index->Status(), FFS_BUILT);

    m_index->AddRootSceneNode(root.get());
    // The index already counts as built from the call without a root, so it is told that the box
    // has changed before it is calculated again.
    m_index->SetDirty(FFD_BOUNDING_BOX);
    ASSERT_TRUE(m_index->Calculate());
    const std::size_t cells = m_index->GetCellCount();
    ASSERT_GT(cells, 0u);
    m_index->SetDirty(FFD_RENDER_STATE);
    ASSERT_TRUE(m_index->Calculate());
    EXPECT_EQ(m_index->GetCellCount(), cells);

    // The test sets no dirty bit itself after this removal, and the next Calculate must empty the
    // grid all the same.
    root->RemoveChild(node.get());
    ASSERT_TRUE(m_index->Calculate());
    EXPECT_EQ(m_index->GetCellCount(), 0u) << "a root without a box empties the index";
}

TEST_F(VoxelIndex, AChangeArrivingAsCalculateEndsIsKept)
{
    // Without a root Calculate ends at once, so that a change from another thread, made after
    // a delay that differs from round to round, lands anywhere in its end: before the bits
    // that waited are taken, between that and the new status, or after it.
    constexpr int c_rounds = 50000;
    constexpr int c_change = 4;
    // These two counters keep the threads in step: the main thread announces a round in started,
    // and the changer reports in changed that its SetDirty for that round has returned.
    std::atomic<int> started{0};
    std::atomic<int> changed{0};
    std::thread changer([&] {
        std::atomic<int> spin{0};
        for (int round = 1; round <= c_rounds; ++round) {
            while (started.load() < round) { }
            // Between 0 and 30 atomic increments, which serve purely as a delay of varying length.
            for (int delay = 0; delay < round % 31; ++delay)
                spin.fetch_add(1, std::memory_order_relaxed);
            m_index->SetDirty(c_change);
            changed = round;
        }
    });
    int lost = 0;
    for (int round = 1; round <= c_rounds; ++round) {
        // The status is set before the round is announced, so the change cannot arrive before the
        // index is marked as building.
        m_index->SetStatus(FFS_BUILDING);
        started = round;
        m_index->Calculate();
        // DirtyFlag may be judged only once the change has been made; read earlier, a change still
        // on its way would be counted as lost.
        while (changed.load() < round) { }
        if (m_index->DirtyFlag() != c_change)
            ++lost;
        // Take the bit wherever it waits, for the next round.
        m_index->SetStatus(FFS_BUILDING);
        // Cleared under both statuses. A bit left over from this round would make the next one
        // look as if its change had been kept, even if it had been lost.
        m_index->ClearDirty();
        m_index->SetStatus(FFS_NOT_BUILT);
        m_index->ClearDirty();
    }
    // Nothing between the start of the thread and this join may return early, as an ASSERT would:
    // destroying a joinable std::thread ends the program.
    changer.join();
    EXPECT_EQ(lost, 0) << "a change during the end of a build leaves the index dirty";
}

} // namespace
} // namespace kbe
