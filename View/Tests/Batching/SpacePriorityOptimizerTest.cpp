// The space-priority optimiser: a tenth of the largest objects of deep octree cells, the
// objects of shallow cells at least half the cell's diagonal, a tenth of the batch packages
// by their size unless their renderables carry a high priority already, and the statistics
// in the log.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GScene.h>
#include <Brannick/GSpacePriorityOptimizer.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStaticBatch.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestSceneNode;
using Optimizer = CSpacePriorityOptimizer;

constexpr int c_untouched = -7;

/// A cell of its own box and depth, holding flat test nodes of the given diagonals (0 for an
/// empty box), each stored in the cell itself.
class PriorityCell : public ::testing::Test
{
protected:
    void Make(const CBox3<float>& box, std::uint32_t depth, const std::vector<float>& diagonals)
    {
        m_cell = std::make_unique<COcttreeNode>(box, nullptr);
        m_cell->SetDepth(depth);
        const CVec3<float> centre = box.GetCenter();
        for (const float d : diagonals) {
            // Flat boxes stay in the cell they are given to, whatever their size.
            const CVec3<float> half(0.4f * d, 0.3f * d, 0.0f);
            m_nodes.push_back(new CTestSceneNode(d > 0 ? CBox3<float>(centre - half, centre + half) : CBox3<float>()));
            m_nodes.back()->SetPriority(c_untouched);
            m_cell->AddChild(m_nodes.back().get());
        }
        ASSERT_EQ(m_cell->GetDataList().size(), diagonals.size());
    }
    std::vector<int> Priorities() const
    {
        std::vector<int> priorities;
        for (const CRefPtr<CTestSceneNode>& node : m_nodes)
            priorities.push_back(node->LastPriority());
        return priorities;
    }

    std::unique_ptr<COcttreeNode> m_cell;
    std::vector<CRefPtr<CTestSceneNode>> m_nodes;
};

TEST_F(PriorityCell, ADeepCellPromotesATenthOfItsLargestObjectsTruncated)
{
    const struct
    {
        std::size_t count;
        std::size_t promoted;
    } cases[] = {{25, 2}, {9, 0}, {10, 1}, {30, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        m_nodes.clear();
        std::vector<float> diagonals;
        // Ascending, so that the largest come last in the cell.
        for (std::size_t i = 0; i < c.count; ++i)
            diagonals.push_back(10.0f + float(i));
        Make(CBox3<float>({0, 0, 0}, {100, 100, 100}), 3, diagonals);
        COctreePriorityCalcVisitor visitor;
        m_cell->AcceptVisitor(&visitor);

        std::vector<int> expected(c.count, c_untouched);
        std::fill(expected.end() - std::ptrdiff_t(c.promoted), expected.end(), Optimizer::c_nodePriority);
        EXPECT_EQ(Priorities(), expected);
        EXPECT_EQ(visitor.GetNodePriorityCount(), c.promoted);
        EXPECT_EQ(visitor.GetSelfPriorityCount(), c.count - c.promoted);
        EXPECT_EQ(visitor.GetTreePriorityCount(), 0u);
    }
}

TEST_F(PriorityCell, AShallowCellPromotesItsObjectsOfAtLeastHalfItsDiagonal)
{
    // A cell whose diagonal is 100.
    const CBox3<float> box({0, 0, 0}, {60, 48, 64});
    const struct
    {
        std::uint32_t depth;
        std::vector<float> diagonals;
        std::vector<int> expected;
        std::uint64_t tree, self;
    } cases[] = {
        {1, {49, 60, 50}, {c_untouched, Optimizer::c_treePriority, Optimizer::c_treePriority}, 2, 1},
        {2, {49, 60, 50}, {c_untouched, Optimizer::c_treePriority, Optimizer::c_treePriority}, 2, 1},
        {0, {70, 0, 55}, {Optimizer::c_treePriority, c_untouched, Optimizer::c_treePriority}, 2, 1},
        // Nothing large: nothing is counted at all.
        {1, {40, 49.9f}, {c_untouched, c_untouched}, 0, 0},
        {1, {0, 0}, {c_untouched, c_untouched}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.diagonals));
        m_nodes.clear();
        Make(box, c.depth, c.diagonals);
        COctreePriorityCalcVisitor visitor;
        m_cell->AcceptVisitor(&visitor);
        EXPECT_EQ(Priorities(), c.expected);
        EXPECT_EQ(visitor.GetTreePriorityCount(), c.tree);
        EXPECT_EQ(visitor.GetSelfPriorityCount(), c.self);
        EXPECT_EQ(visitor.GetNodePriorityCount(), 0u);
    }
}

// ---- A whole scene -----------------------------------------------------------------------------

class SpacePriority : public ::testing::Test
{
protected:
    /// A batch node of one triangle scaled by the size, with a state set of its own (and so a
    /// package of its own).
    CBatchRenderable* AddBatch(float size, int priority = 0)
    {
        CRefPtr<CBatchNode> node = new CBatchNode;
        m_batchNodes.push_back(node);
        node->SetTransform(CMatrix4<float>::MakeScale({size, size, size}));
        CBatchRenderable* batch = node->CreateBatchRenderable();
        batch->SetPriority(priority);
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
        const CVec3<float> positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
        const CVec3<float> normals[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        const unsigned indices[] = {0, 1, 2};
        batch->SetPrimitiveData(positions, 3, normals, nullptr, nullptr, nullptr, indices, 3);
        batch->SetStateSet(new CStateSet);
        m_scene->AttachObject(node.get());
        return batch;
    }
    std::vector<CBatchPackage*> Packages()
    {
        std::vector<CBatchPackage*> packages;
        m_scene->GetAllBatchPackages(packages);
        return packages;
    }
    /// The package that holds the batch renderable.
    CBatchPackage* PackageOf(const CBatchRenderable* batch)
    {
        for (CBatchPackage* package : Packages())
            for (const CStaticBatch* member : package->GetPackedBatchRenderableSet())
                if (member->GetOwner() == batch)
                    return package;
        return nullptr;
    }

    test::CTestBackend m_backend;
    CRefPtr<CScene> m_scene = new CScene;
    std::vector<CRefPtr<CBatchNode>> m_batchNodes;
};

TEST_F(SpacePriority, ATenthOfTheCandidatePackagesTheLargestGetThePackagePriority)
{
    std::vector<CBatchRenderable*> batches;
    for (int i = 0; i < 30; ++i)
        batches.push_back(AddBatch(1.0f + float((i * 7) % 30)));
    CBatchRenderable* kept = AddBatch(0.5f, Optimizer::c_treePriority);
    m_scene->PackBatchPackage();
    ASSERT_EQ(Packages().size(), 31u);

    test::CLogCapture log;
    m_scene->OptimizeSpacePriority();

    EXPECT_TRUE(log.Contains(L"Package_Priority Package Number: 3", LL_REPORT));
    EXPECT_EQ(PackageOf(kept)->GetPriority(), Optimizer::c_treePriority);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        const bool largest = (i * 7) % 30 >= 27;
        EXPECT_EQ(PackageOf(batches[i])->GetPriority(), largest ? Optimizer::c_packagePriority : 0) << i;
    }
    // The package's box is its packed vertices in world space.
    const CBox3<float> box = PackageOf(kept)->ComputeBoundingBoxImpl();
    EXPECT_EQ(box.Min, CVec3<float>(0, 0, 0));
    EXPECT_EQ(box.Max, CVec3<float>(0.5f, 0.5f, 0.5f));
}

TEST_F(SpacePriority, FewerThanTenCandidatePackagesPromoteNoneAndTheOctreeStatisticsAreLogged)
{
    for (int i = 0; i < 9; ++i)
        AddBatch(1.0f + float(i));
    m_scene->PackBatchPackage();
    // Two objects in the root cell of the octree (side 3000), one of them large.
    const auto addToOctree = [&](const CBox3<float>& box) {
        auto* renderable = new test::CTestRenderable(box);
        const CRefPtr<CVisualNode> node = new CVisualNode;
        node->AddRenderable(renderable);
        m_scene->GetRootOcttreeNode()->AddChild(node.get());
        return renderable;
    };
    const test::CTestRenderable* flat = addToOctree(CBox3<float>({0, 0, 0}, {10, 10, 0}));
    const test::CTestRenderable* large = addToOctree(CBox3<float>({-1400, -1400, -1400}, {1400, 1400, 1400}));

    test::CLogCapture log;
    m_scene->OptimizeSpacePriority();

    EXPECT_EQ(large->Priority(), Optimizer::c_treePriority);
    EXPECT_EQ(flat->Priority(), 0);
    for (CBatchPackage* package : Packages())
        EXPECT_EQ(package->GetPriority(), 0);
    std::vector<std::wstring> messages;
    for (const test::CLogCapture::Entry& entry : log.Entries()) {
        EXPECT_EQ(entry.level, LL_REPORT);
        messages.push_back(entry.message);
    }
    EXPECT_EQ(messages,
              (std::vector<std::wstring>{
                  std::wstring(17, L'-') + L"Octree Priority" + std::wstring(18, L'-'),
                  L"Tree Priority Node Num: 1",
                  L"Node Priority Node Num: 0",
                  L"Self Priority Node Num: 1",
                  std::wstring(50, L'-'),
                  L"Package_Priority Package Number: 0",
              }));
}

} // namespace
} // namespace kbe
