// Bound calculation: which visual nodes of a model can be seen from outside it, the model
// form's failures, and the group it writes.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestRenderables.h"

#include <Brannick/GBoundCalculation.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;

// Builds small models from box-shaped test renderables, runs the bound calculation on them and
// compares the set of reported nodes as a whole. The fixture's hollow cube, built anew for each of
// its tests, serves the tests that need an enclosed node; the others build their own input. Calls
// pass raw node pointers, so the reference-counted locals and fixture members must outlive the
// sets they are compared with. The last test covers the regrouping step, which must leave
// world-space boxes unchanged.
CRefPtr<CVisualNode> BoxNode(const CBox3<float>& box)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(new CTestRenderable(box));
    return node;
}

// A hollow cube from 0 to 8 of six slabs one unit thick, around a node from 3 to 5.
class BoundCalculationShell : public ::testing::Test
{
protected:
    // The members below are initialised before this body runs, so the model and the inner node
    // already exist here.
    BoundCalculationShell()
    {
        for (int axis = 0; axis < 3; ++axis) {
            for (const float low : {0.0f, 7.0f}) {
                // Starts as the whole cube and is cut down along one axis: axis 0 with low 7 gives
                // x from 7 to 8, while y and z keep 0 to 8. Neighbouring slabs therefore overlap
                // along the edges and leave no gap in the shell.
                CBox3<float> slab({0, 0, 0}, {8, 8, 8});
                slab.Min[axis] = low;
                slab.Max[axis] = low + 1.0f;
                m_slabs.push_back(BoxNode(slab));
                m_model->AddChild(m_slabs.back().get());
            }
        }
        m_model->AddChild(m_inner.get());
    }

    // Returns raw pointers because the calculation fills a set of that type.
    std::set<CVisualNode*> Slabs() const
    {
        std::set<CVisualNode*> slabs;
        for (const CRefPtr<CVisualNode>& slab : m_slabs)
            slabs.insert(slab.get());
        return slabs;
    }

    CRefPtr<CGroupNode> m_model = new CGroupNode;
    std::vector<CRefPtr<CVisualNode>> m_slabs;
    CRefPtr<CVisualNode> m_inner = BoxNode({{3, 3, 3}, {5, 5, 5}});
};

TEST_F(BoundCalculationShell, AnEnclosedNodeIsNoBoundaryNodeOnAFineGrid)
{
    struct Case
    {
        int granularity;
        bool precise;
        // The six slabs are expected in every case; this decides only whether the inner node joins
        // them.
        bool innerIsBoundary;
    };
    // A grid of one or two cells per axis has only outer cells, which see the outside.
    const Case cases[] = {{-5, false, true}, {1, false, true}, {2, false, true},  {2, true, true},
                          {8, false, false}, {8, true, false}, {16, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "granularity " << c.granularity << (c.precise ? ", precise" : ""));
        // Seeded with the inner node, so a call that merely added to the set would fail wherever
        // that node is not expected.
        std::set<CVisualNode*> out{m_inner.get()};
        CBoundCalculation::CalculateBoundNode(m_model.get(), out, c.granularity, c.precise);
        std::set<CVisualNode*> expected = Slabs();
        if (c.innerIsBoundary)
            expected.insert(m_inner.get());
        EXPECT_EQ(out, expected);
    }
}

// The calculation's own grid queues nothing for drawing: what the scene's first-frame index
// marked on the nodes stays, and no reference is left behind.
TEST_F(BoundCalculationShell, LeavesTheMarksOfTheScenesOwnIndex)
{
    constexpr int raised = 0x40000000 + 7;
    m_inner->AddFlag(SNF_FIRST_FRAME_QUEUED);
    m_slabs[0]->AddFlag(SNF_FIRST_FRAME_QUEUED);
    m_slabs[0]->GetRenderable(0)->SetPriority(raised);
    // Taken as a baseline because the fixture is not the node's only user; the model's own count
    // can be checked against 1.
    const int references = m_inner->GetRefCount();

    std::set<CVisualNode*> out;
    CBoundCalculation::CalculateBoundNode(m_model.get(), out, 8, false);
    // The marks prove something only if the calculation really ran, so a wrong result ends the
    // test here.
    ASSERT_EQ(out, Slabs());
    EXPECT_TRUE(m_inner->HasFlag(SNF_FIRST_FRAME_QUEUED));
    EXPECT_TRUE(m_slabs[0]->HasFlag(SNF_FIRST_FRAME_QUEUED));
    EXPECT_EQ(m_slabs[0]->GetRenderable(0)->Priority(), raised);
    EXPECT_EQ(m_inner->GetRefCount(), references);
    EXPECT_EQ(m_model->GetRefCount(), 1);
}

TEST(BoundCalculation, ASingleNodeIsItsOwnBoundaryAtEveryGranularity)
{
    const CRefPtr<CVisualNode> node = BoxNode({{-1, -2, -3}, {4, 5, 6}});
    for (const int granularity : {0, 1, 2, 7, 64}) {
        SCOPED_TRACE(granularity);
        for (const bool precise : {false, true}) {
            std::set<CVisualNode*> out;
            CBoundCalculation::CalculateBoundNode(node.get(), out, granularity, precise);
            EXPECT_EQ(out, std::set<CVisualNode*>{node.get()});
        }
    }
}

TEST(BoundCalculation, NothingToFindLeavesTheSetEmpty)
{
    const CRefPtr<CVisualNode> stale = BoxNode({{0, 0, 0}, {1, 1, 1}});
    // The leftover entry tells a set that was emptied from one that was never touched.
    std::set<CVisualNode*> out{stale.get()};
    CBoundCalculation::CalculateBoundNode(nullptr, out, 8, false);
    EXPECT_TRUE(out.empty());

    const CRefPtr<CGroupNode> empty = new CGroupNode;
    // The call before emptied the set, so the entry goes in again for the second check.
    out.insert(stale.get());
    CBoundCalculation::CalculateBoundNode(empty.get(), out, 8, false);
    EXPECT_TRUE(out.empty()) << "a node with an empty box";
}

TEST(BoundCalculation, AModelThatCannotBeReadWritesNothing)
{
    const test::CTempDir folder;
    // The input exists and can be opened, so the failure has to come from its contents.
    const std::filesystem::path input = folder.WriteFile("model.3ds", "not a model");
    const std::filesystem::path output = folder.Path() / "bound.3ds";
    test::CLogCapture log;
    EXPECT_FALSE(CBoundCalculation::CalculateBoundModel(input.wstring(), output.wstring(), 8, false));
    EXPECT_FALSE(std::filesystem::exists(output));
    const auto& entries = log.Entries();
    // Looks for the input path in any entry and leaves the wording of the message free.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.message.find(input.wstring()) != std::wstring::npos;
    })) << "the reader says why";
}

// The nodes leave the tree they came from for the written group, and keep their places: the
// transforms of their former ancestors move into their own.
TEST(BoundCalculation, TheWrittenGroupKeepsEveryNodeInItsPlace)
{
    const CRefPtr<CGroupNode> model = new CGroupNode;
    const CRefPtr<CGroupNode> part = new CGroupNode;
    model->SetTransform(CMatrix4<float>::MakeTranslation({100, 0, 0}));
    part->SetTransform(CMatrix4<float>::MakeScale({2, 2, 2}));
    model->AddChild(part.get());
    const CRefPtr<CVisualNode> placed = BoxNode({{0, 0, 0}, {1, 1, 1}});
    placed->SetTransform(CMatrix4<float>::MakeTranslation({0, 5, 0}));
    const CRefPtr<CVisualNode> plain = BoxNode({{3, 3, 3}, {4, 4, 4}});
    part->AddChild(placed.get());
    part->AddChild(plain.get());
    const CRefPtr<CVisualNode> loose = BoxNode({{-1, -1, -1}, {0, 0, 0}});
    // Copied before the regrouping, as the values to compare with afterwards.
    const CBox3<float> placedBox = placed->GetBoundingBox();
    const CBox3<float> plainBox = plain->GetBoundingBox();
    // From the inside out: 0 to 1 moved by 5 in y, doubled to (0, 10, 0) to (2, 12, 2), then moved
    // by 100 in x.
    ASSERT_EQ(placedBox, CBox3<float>({100, 10, 0}, {102, 12, 2}));

    const CRefPtr<CGroupNode> group = CBoundCalculation::CreateBoundGroup({placed.get(), plain.get(), loose.get()});
    ASSERT_EQ(group->NumChildren(), 3u);
    EXPECT_EQ(placed->GetParent(), group.get());
    EXPECT_EQ(part->NumChildren(), 0u);
    EXPECT_EQ(placed->GetBoundingBox(), placedBox);
    EXPECT_EQ(plain->GetBoundingBox(), plainBox);
    EXPECT_EQ(loose->GetBoundingBox(), CBox3<float>({-1, -1, -1}, {0, 0, 0})) << "no transform: none given";
    EXPECT_EQ(loose->GetAbsoluteTransform(nullptr), nullptr);
}

} // namespace
} // namespace kbe
