// The actor octree and its walks: where actors are stored and how the root grows, the order
// of the three visit modes from every camera octant against a brute-force ordering of all
// nodes, frustum culling against testing every actor, and batches with pending actors.

#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GActorOcttree.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace kbe::test {
namespace {

/// A perspective camera (60°, aspect 1) at the eye looking at the target.
CRefPtr<CCamera> Camera(const CVec3<double>& eye, const CVec3<double>& target, double farDist)
{
    CRefPtr<CCamera> camera = new CCamera;
    CVec3<double> direction = target - eye;
    direction.Normalize();
    camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, eye, direction, {0.0, 0.0, 1.0}, 1.0, 1.0, farDist,
                          1.0471975511965976, 1000.0);
    camera->Invalidate(true, true, false);
    return camera;
}

CBox3<float> Box(float x, float y, float z, float size)
{
    return CBox3<float>(CVec3<float>(x, y, z), CVec3<float>(x + size, y + size, z + size));
}

/// Visual nodes, each with one renderable, whose actors an octree stores.
class ActorFixture : public ::testing::Test
{
protected:
    std::unique_ptr<Actor> MakeActor(const CBox3<float>& box, bool visible = true)
    {
        CRefPtr<CVisualNode> node = new CMade<CVisualNode>;
        auto* renderable = new CTestRenderable(box);
        node->AddRenderable(renderable);
        node->SetVisible(visible);
        m_nodes.push_back(node);
        return std::make_unique<Actor>(box, QueuedRenderable{nullptr, renderable});
    }
    /// Stores count actors at random places in [−extent, extent]³.
    void Fill(ActorOctree& octree, int count, float extent, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> place(-extent, extent), size(0.1f, extent / 20.0f);
        for (int i = 0; i < count; ++i) {
            auto actor = MakeActor(Box(place(random), place(random), place(random), size(random)));
            Actor* raw = actor.get();
            ASSERT_TRUE(octree.Insert(std::move(actor)));
            m_actors.push_back(raw);
        }
    }

    std::vector<CRefPtr<CVisualNode>> m_nodes;
    std::vector<Actor*> m_actors;
};

// ---- Storing --------------------------------------------------------------------------------

TEST_F(ActorFixture, RefusesAnActorWithAnInvalidBox)
{
    ActorOctree octree;
    const CBox3<float> backwards(CVec3<float>(0, 0, 1), CVec3<float>(1, 1, 0));
    EXPECT_FALSE(octree.Insert(MakeActor(backwards)));
    EXPECT_EQ(octree.GetRoot(), nullptr);
    EXPECT_EQ(octree.GetNodeCount(), 0u);
}

TEST_F(ActorFixture, RefusesAnActorWithAnInfiniteBox)
{
    // No cell can hold it: the root would double toward it forever.
    const float inf = std::numeric_limits<float>::infinity();
    ActorOctree octree;
    ASSERT_TRUE(octree.Insert(MakeActor(Box(0, 0, 0, 1))));
    for (const CBox3<float>& box : {CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(inf, 1, 1)),
                                    CBox3<float>(CVec3<float>(0, -inf, 0), CVec3<float>(1, 1, 1)),
                                    CBox3<float>(CVec3<float>(-inf, -inf, -inf), CVec3<float>(inf, inf, inf))})
        EXPECT_FALSE(octree.Insert(MakeActor(box)));
    EXPECT_EQ(octree.GetRoot()->GetActorCount(), 1u);
    ActorOctree empty;
    EXPECT_FALSE(empty.Insert(MakeActor(CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(inf, 1, 1)))));
    EXPECT_EQ(empty.GetRoot(), nullptr);
}

TEST(ActorOctree, RefusesAMinimumNodeSizeThatIsNotPositive)
{
    // With no least size a point actor would be split forever, and a root of no size would
    // never grow toward the next actor.
    for (const CVec3<float>& size :
         {CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 1), CVec3<float>(1, 1, -2), CVec3<float>(std::nanf(""), 1, 1)})
        EXPECT_THROW(ActorOctree octree(size), CErrorException) << size.x << " " << size.y << " " << size.z;
}

TEST_F(ActorFixture, FirstActorMakesACubeRootAroundItAtLeastTheMinimumSize)
{
    ActorOctree cube(CVec3<float>(4, 4, 4), true);
    ASSERT_TRUE(cube.Insert(MakeActor(CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(10, 2, 1)))));
    EXPECT_EQ(cube.GetRoot()->GetBox(), CBox3<float>(CVec3<float>(0, -4, -4.5f), CVec3<float>(10, 6, 5.5f)));
    EXPECT_EQ(cube.GetRoot()->GetLooseBox(), CBox3<float>(CVec3<float>(-5, -9, -9.5f), CVec3<float>(15, 11, 10.5f)));

    ActorOctree loose(CVec3<float>(4, 4, 4), false);
    ASSERT_TRUE(loose.Insert(MakeActor(CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(10, 2, 1)))));
    EXPECT_EQ(loose.GetRoot()->GetBox(), CBox3<float>(CVec3<float>(0, -1, -1.5f), CVec3<float>(10, 3, 2.5f)));
}

TEST_F(ActorFixture, RootDoublesTowardAFarActorUntilItHoldsIt)
{
    ActorOctree octree(CVec3<float>(1, 1, 1), true);
    ASSERT_TRUE(octree.Insert(MakeActor(Box(0, 0, 0, 1))));
    ActorOctreeNode* first = octree.GetRoot();
    ASSERT_TRUE(octree.Insert(MakeActor(Box(10, 10, 10, 1))));

    // 1 → 2 → 4 → 8 → 16 wide, growing toward +x, +y, +z from [0, 1]³.
    ActorOctreeNode* root = octree.GetRoot();
    EXPECT_EQ(root->GetBox(), Box(0, 0, 0, 16));
    EXPECT_EQ(root->GetDepth(), 0u);
    EXPECT_EQ(root->GetActorCount(), 2u);
    ActorOctreeNode* node = first;
    std::uint32_t depth = 0;
    while (node->GetParent()) {
        // The old root is the child on the side away from the far actor.
        EXPECT_EQ(node->GetParent()->GetChild(0), node);
        node = node->GetParent();
        ++depth;
    }
    EXPECT_EQ(node, root);
    EXPECT_EQ(first->GetDepth(), 4u);
    EXPECT_EQ(depth, 4u);
    EXPECT_GE(octree.GetMaxDepth(), 4u);
}

TEST_F(ActorFixture, ActorsStayInTheCellTheyNoLongerFitHalfOf)
{
    ActorOctree octree(CVec3<float>(1, 1, 1), true);
    octree.CreateRoot(Box(0, 0, 0, 16));
    auto large = MakeActor(Box(1, 1, 1, 9));
    auto small = MakeActor(Box(0.2f, 0.2f, 0.2f, 0.1f));
    Actor* largeRaw = large.get();
    Actor* smallRaw = small.get();
    ASSERT_TRUE(octree.Insert(std::move(large)));
    ASSERT_TRUE(octree.Insert(std::move(small)));
    // Half of 16 is 8, smaller than 9: the root keeps it.
    EXPECT_EQ(largeRaw->GetOwnerNode(), octree.GetRoot());
    // Down to the 2-wide cell: its half (1) is the minimum node size, below which no cell
    // is split.
    EXPECT_EQ(smallRaw->GetOwnerNode()->GetBox(), Box(0, 0, 0, 1));
    EXPECT_EQ(smallRaw->GetOwnerNode()->GetDepth(), 4u);
}

// ---- Walks ----------------------------------------------------------------------------------

TEST(ActorOctreeIterator, ChildOrderFromTheCameraOctant)
{
    ActorOctreeIterator iterator(nullptr, ActorOctreeIterator::VM_BREADTH_FIRST);
    iterator.SetCameraOctant(5);
    iterator.ComputeChildOrder();
    EXPECT_EQ(iterator.GetChildOrder(), (std::array<int, 8>{5, 4, 7, 1, 6, 0, 3, 2}));
    iterator.SetVisitMode(ActorOctreeIterator::VM_DEPTH_FIRST);
    iterator.ComputeChildOrder();
    EXPECT_EQ(iterator.GetChildOrder(), (std::array<int, 8>{2, 3, 0, 6, 1, 7, 4, 5}));
    iterator.SetCameraOctant(12);
    EXPECT_EQ(iterator.GetCameraOctant(), 7);
}

/// Every node that holds an actor, with the ranks of the child indices on its path from the
/// root in the iterator's forward order.
void ListNodes(ActorOctreeNode* node, std::vector<int> path, const std::array<int, 8>& rank,
               std::vector<std::pair<std::vector<int>, ActorOctreeNode*>>& out)
{
    if (!node || node->GetActorCount() == 0)
        return;
    out.emplace_back(path, node);
    for (int child = 0; child < 8; ++child) {
        std::vector<int> deeper = path;
        deeper.push_back(rank[std::size_t(child)]);
        ListNodes(node->GetChild(child), deeper, rank, out);
    }
}

std::vector<ActorOctreeNode*> Walk(ActorOctreeIterator& iterator)
{
    std::vector<ActorOctreeNode*> visited;
    while (ActorOctreeNode* node = iterator.Next())
        visited.push_back(node);
    return visited;
}

TEST_F(ActorFixture, DepthAndBreadthFirstWalksMatchABruteForceOrderFromEveryOctant)
{
    ActorOctree octree(CVec3<float>(1, 1, 1), true);
    Fill(octree, 400, 100.0f, 17);
    ASSERT_GT(octree.GetMaxDepth(), 3u);

    for (int octant = 0; octant < 8; ++octant) {
        SCOPED_TRACE("octant " + std::to_string(octant));
        // The rank of each child index in the camera-first order o, o^1, o^2, o^4, ...
        const std::array<int, 8> flips{0, 1, 2, 4, 3, 5, 6, 7};
        std::array<int, 8> rank{};
        for (int i = 0; i < 8; ++i)
            rank[std::size_t(octant ^ flips[std::size_t(i)])] = i;
        std::vector<std::pair<std::vector<int>, ActorOctreeNode*>> nodes;
        ListNodes(octree.GetRoot(), {}, rank, nodes);

        // Depth first: the paths in lexicographic order; breadth first: by depth, then so.
        std::vector<ActorOctreeNode*> depthFirst, breadthFirst;
        std::sort(nodes.begin(), nodes.end());
        for (const auto& entry : nodes)
            depthFirst.push_back(entry.second);
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
        for (const auto& entry : nodes)
            breadthFirst.push_back(entry.second);

        for (const auto& [mode, expected] : {std::pair{ActorOctreeIterator::VM_DEPTH_FIRST, depthFirst},
                                             std::pair{ActorOctreeIterator::VM_BREADTH_FIRST, breadthFirst}}) {
            ActorOctreeIterator iterator(&octree, mode);
            iterator.SetCameraOctant(octant);
            iterator.Reset();
            EXPECT_EQ(Walk(iterator), expected) << "mode " << int(mode);
        }
    }
}

TEST_F(ActorFixture, ScreenAreaWalkHandsOutTheLargestCellsOnScreenFirst)
{
    ActorOctree octree(CVec3<float>(1, 1, 1), true);
    Fill(octree, 400, 100.0f, 5);
    // A perspective camera far enough out that every loose box lies in front of it.
    const CRefPtr<CCamera> camera = Camera({900, -1200, 700}, {0, 0, 0}, 5000);
    ActorOctreeIterator iterator(&octree, ActorOctreeIterator::VM_LARGEST_SCREEN_AREA);
    iterator.SetScreenMatrix(camera->GetViewProjectionMatrix());
    iterator.SetCameraOctant(3);
    iterator.Reset();

    const std::vector<ActorOctreeNode*> visited = Walk(iterator);
    std::vector<std::pair<std::vector<int>, ActorOctreeNode*>> nodes;
    ListNodes(octree.GetRoot(), {}, {}, nodes);
    std::vector<ActorOctreeNode*> expected;
    for (const auto& entry : nodes)
        expected.push_back(entry.second);
    // A child's loose box lies within its parent's, so on screen it is never larger: the
    // heap order is all nodes by area, largest first.
    std::stable_sort(expected.begin(), expected.end(), [&](ActorOctreeNode* a, ActorOctreeNode* b) {
        return iterator.ScreenArea(a->GetLooseBox()) > iterator.ScreenArea(b->GetLooseBox());
    });
    ASSERT_EQ(visited.size(), expected.size());
    for (std::size_t i = 0; i < visited.size(); ++i)
        EXPECT_EQ(iterator.ScreenArea(visited[i]->GetLooseBox()), iterator.ScreenArea(expected[i]->GetLooseBox()))
            << "position " << i;
}

TEST(ActorOctreeIterator, ACellAroundTheEyeIsTheLargestOnScreenAndOneBehindItHasNoArea)
{
    // The eye at the origin looking along +y; the screen matrix of an 800 × 600 target.
    const CRefPtr<CCamera> camera = Camera({0, 0, 0}, {0, 1, 0}, 1000);
    CMatrix4<float> viewport = CMatrix4<float>::MakeScale(CVec3<float>(400, 300, 1));
    viewport.m[12] = 400;
    viewport.m[13] = 300;
    ActorOctreeIterator iterator(nullptr, ActorOctreeIterator::VM_LARGEST_SCREEN_AREA);
    iterator.SetScreenMatrix(camera->GetViewProjectionMatrix() * viewport);

    // Wider than the view at 10 to 20 ahead: at least the whole screen.
    const float ahead = iterator.ScreenArea(CBox3<float>(CVec3<float>(-50, 10, -50), CVec3<float>(50, 20, 50)));
    EXPECT_GE(ahead, 800.0f * 600.0f);
    // Reaching from just ahead of the eye far behind it, or with a corner on the eye: the
    // cell the camera stands in covers the screen too, and is walked before any other.
    for (const CBox3<float>& around : {CBox3<float>(CVec3<float>(-1, -100, -1), CVec3<float>(1, 1, 1)),
                                       CBox3<float>(CVec3<float>(0, 0, 0), CVec3<float>(2, 2, 2)),
                                       CBox3<float>(CVec3<float>(-3, -3, -3), CVec3<float>(-1, 5, 1))}) {
        const float area = iterator.ScreenArea(around);
        EXPECT_FALSE(std::isnan(area));
        EXPECT_GE(area, ahead);
    }
    // Wholly behind the eye: nothing of it is on screen.
    EXPECT_EQ(iterator.ScreenArea(CBox3<float>(CVec3<float>(-50, -20, -50), CVec3<float>(50, -10, 50))), 0.0f);
}

TEST_F(ActorFixture, CollectHandsOutExactlyTheVisibleActorsTheFrustumMeets)
{
    ActorOctree opaque(CVec3<float>(1, 1, 1), true), transparent(CVec3<float>(1, 1, 1), true);
    Fill(opaque, 1500, 100.0f, 3);
    Fill(transparent, 500, 100.0f, 4);
    for (std::size_t i = 0; i < m_nodes.size(); i += 10)
        m_nodes[i]->SetVisible(false);
    const CRefPtr<CCamera> camera = Camera({0, -150, 0}, {0, 0, 0}, 200);
    CFrustum frustum;
    CCameraHelper::GetFullFrustum(camera.get(), frustum);

    std::set<Actor*> expected;
    for (Actor* actor : m_actors)
        if (actor->IsVisible() && frustum.ContainsBoundingBox(actor->GetBoundingBox()) != CP_OUTSIDE)
            expected.insert(actor);
    ASSERT_GT(expected.size(), 100u);
    ASSERT_LT(expected.size(), 1800u);

    ActorOctreeTraversal traversal(nullptr, &opaque, &transparent);
    traversal.Reset(nullptr, &opaque, &transparent, &frustum, 2);
    std::vector<Actor*> collected, batch;
    while (!traversal.IsFinished()) {
        traversal.Collect(64, batch, false);
        ASSERT_LE(batch.size(), 64u);
        collected.insert(collected.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(std::set<Actor*>(collected.begin(), collected.end()), expected);
    EXPECT_EQ(collected.size(), expected.size()) << "an actor was handed out twice";
}

TEST_F(ActorFixture, ActorsBeyondABatchWaitForTheNextOne)
{
    ActorOctree octree(CVec3<float>(100, 100, 100), true);
    std::vector<Actor*> stored;
    for (int i = 0; i < 5; ++i) {
        auto actor = MakeActor(Box(float(i), 0, 0, 1));
        stored.push_back(actor.get());
        octree.Insert(std::move(actor));
    }
    ASSERT_EQ(octree.GetNodeCount(), 1u);
    ActorOctreeTraversal traversal(nullptr, &octree, nullptr);
    std::vector<Actor*> batch;
    EXPECT_EQ(traversal.Collect(3, batch, false), 3u);
    EXPECT_EQ(batch, std::vector<Actor*>(stored.begin(), stored.begin() + 3));
    EXPECT_FALSE(traversal.IsFinished());
    EXPECT_EQ(traversal.Collect(3, batch, false), 2u);
    EXPECT_EQ(batch, std::vector<Actor*>(stored.begin() + 3, stored.end()));
    EXPECT_TRUE(traversal.IsFinished());

    traversal.Restart();
    EXPECT_FALSE(traversal.IsFinished());
    EXPECT_EQ(traversal.Collect(10, batch, false), 5u);
}

TEST_F(ActorFixture, FilteredBatchesHoldOnlyTemporaryAndOverlayNodes)
{
    ActorOctree octree(CVec3<float>(100, 100, 100), true);
    for (int i = 0; i < 6; ++i)
        octree.Insert(MakeActor(Box(float(i), 0, 0, 1)));
    m_nodes[1]->SetTempNodeType(1);
    m_nodes[4]->AddFlag(SNF_OVERLAY);
    ActorOctreeTraversal traversal(nullptr, &octree, nullptr);
    std::vector<Actor*> batch;
    ASSERT_EQ(traversal.Collect(600000, batch, true), 2u);
    EXPECT_EQ(batch[0]->GetEntry().renderable, m_nodes[1]->GetRenderable(0));
    EXPECT_EQ(batch[1]->GetEntry().renderable, m_nodes[4]->GetRenderable(0));
}

TEST(ActorOctreeTraversal, OverNoOrEmptyOctreesIsFinishedAtOnce)
{
    ActorOctree opaque, transparent;
    ActorOctreeTraversal traversal(nullptr, &opaque, &transparent);
    EXPECT_TRUE(traversal.IsFinished());
    std::vector<Actor*> batch;
    EXPECT_EQ(traversal.Collect(10, batch, false), 0u);

    ActorOctreeTraversal none(nullptr, nullptr, nullptr);
    EXPECT_FALSE(none.IsFinished());
    EXPECT_EQ(none.Collect(10, batch, false), 0u);
    EXPECT_TRUE(none.IsFinished());
}

TEST_F(ActorFixture, AnActorKeepsItsRenderableWhenTheNodeLetsGoOfIt)
{
    auto actor = MakeActor(Box(0, 0, 0, 1));
    CRenderable* renderable = actor->GetEntry().renderable;
    EXPECT_TRUE(actor->IsVisible());
    m_nodes.back()->RemoveRenderable(renderable);
    // Still alive (the actor holds it) and no longer drawn.
    EXPECT_EQ(renderable->GetSceneNode(), nullptr);
    EXPECT_FALSE(actor->IsVisible());
}

} // namespace
} // namespace kbe::test
