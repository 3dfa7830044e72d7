// Render combining: the primitive packages (merged buffers, baked transforms, rebased
// indices, priorities), the collections and packer that fill them, and their memory report.

#include "Combining/RenderCombineFixture.h"

#include <Brannick/GMemoryReport.h>
#include <Brannick/GRenderCmbPacker.h>

#include <sstream>

namespace kbe::test {
namespace {

// ---- Packages -----------------------------------------------------------------------------------

TEST_F(RenderCombine, MembersAreMergedWithTheirIndicesRebased)
{
    // The package must hold the sums: 4 + 6 = 10 vertices and 6 + 12 = 18 indices. Which of the
    // two lies first depends on where they were allocated, so the test works that out from the
    // pointers.
    CPrimitiveRenderable* first = AddRenderable(4, 6);
    CPrimitiveRenderable* second = AddRenderable(6, 12);
    Combine();
    CRenderCmbPackage* package = PackageOf(first);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(PackageOf(second), package);
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 10u);
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexCount(), 18u);

    // Members in address order: the lower one lies first.
    CPrimitiveRenderable* low = std::min(first, second);
    CPrimitiveRenderable* high = std::max(first, second);
    // If the mesh of 4 vertices is the lower one, the other's index 7 was 7 % 6 = 1. It is
    // expected at merged[6 + 7] as 1 + 4 = 5, moved up by the vertices that lie before it.
    const std::vector<std::uint32_t> merged = ReadIndices(*package->GetIndexBufferData());
    const std::uint32_t lowVertices = low->GetRenderCmbLinker()->GetRenderVertexNum();
    const std::uint32_t lowIndices = low->GetRenderCmbLinker()->GetRenderIndexNum();
    for (std::uint32_t i = 0; i < high->GetRenderCmbLinker()->GetRenderIndexNum(); ++i)
        EXPECT_EQ(merged[lowIndices + i], i % high->GetRenderCmbLinker()->GetRenderVertexNum() + lowVertices);
    EXPECT_EQ(high->GetRenderCmbLinker()->GetIndexData()->GetStartIndex(), lowIndices);
    EXPECT_EQ(high->GetRenderCmbLinker()->GetVertexStartInPackage(), lowVertices);
}

TEST_F(RenderCombine, TransformsAreBakedIntoPositionsWhileNormalsStayUnitLength)
{
    CPrimitiveRenderable* moved = AddRenderable(3, 0, {10, 0, 0});
    CPrimitiveRenderable* scaled = AddRenderable(3, 0);
    CSceneNode* node = scaled->GetSceneNode();
    // Points are row vectors and the last row is the translation. The point (1, 1, 0) becomes (0,
    // 0, 2) + (0, 2, 0) + (0, 0, 5) = (0, 2, 7). The normal (0, 0, 1) becomes (-2, 0, 0), which
    // has to be scaled back to (-1, 0, 0).
    node->SetTransform(CMatrix4<float>(0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 5, 1));
    Combine();
    ASSERT_EQ(PackageOf(moved), PackageOf(scaled));
    const bool movedFirst = moved < scaled;
    const std::vector<CVec3<float>> positions = ReadElement(*PackageOf(moved)->GetVertexBufferData(), VES_POSITION);
    const std::vector<CVec3<float>> normals = ReadElement(*PackageOf(moved)->GetVertexBufferData(), VES_NORMAL);
    // Each member fills three vertices, so the slices start at 0 and 3, and the pointer order
    // tells which is whose.
    const std::size_t m = movedFirst ? 0 : 3, s = movedFirst ? 3 : 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(positions[m + i], CVec3<float>(float(i) + 10, 1, 0));
        EXPECT_EQ(normals[m + i], CVec3<float>(0, 0, 1)) << "a translation leaves normals alone";
        // (x, 1, 0) by the rotation-and-scale: (-0, 2, 2x) + (0, 0, 5).
        EXPECT_EQ(positions[s + i], CVec3<float>(0, 2, 2 * float(i) + 5));
        EXPECT_NEAR(normals[s + i].Length(), 1.0f, 1e-6f);
        EXPECT_EQ(normals[s + i], CVec3<float>(-1, 0, 0));
    }
    // The box is that of the baked points of both members: x from 10 to 12, y 1, z 0 for the moved
    // one, and x 0, y 2, z from 5 to 9 for the scaled one.
    EXPECT_EQ(PackageOf(moved)->ComputeBoundingBoxImpl(), CBox3<float>({0, 1, 0}, {12, 2, 9}));
}

TEST_F(RenderCombine, SixteenBitIndicesAfterAHundredVerticesAreRebased)
{
    // Both are created first and get their roles by address afterwards, so that the mesh of 100
    // vertices is sure to be packed before the other.
    CPrimitiveRenderable* a = AddRenderable(3, 3);
    CPrimitiveRenderable* b = AddRenderable(3, 3);
    // Members pack in address order: the lower takes the first 100 vertices.
    CPrimitiveRenderable* wide = std::min(a, b);
    CPrimitiveRenderable* narrow = std::max(a, b);
    wide->SetData(std::vector<unsigned>{0, 1, 2}, std::vector<CVec3<float>>(100),
                  std::vector<CVec3<float>>(100, {0, 0, 1}), {}, {}, {});
    // The later member's own data start at vertex 2, with 16-bit indices 0, 1, 2 from there.
    std::vector<CVec3<float>> positions;
    for (int i = 0; i < 5; ++i)
        positions.emplace_back(float(i), 7, 0);
    narrow->SetData(std::vector<unsigned>{0, 1, 2}, positions, std::vector<CVec3<float>>(5, {0, 0, 1}), {}, {}, {});
    CVertexBufferData* vertices = narrow->GetVertexBufferData();
    // The view covers vertices 2 to 4 of the five, and the indices count from its start. Packing
    // copies just these three, so index 0 becomes 100 and not 102.
    vertices->SetVertexStartIndex(2);
    vertices->SetVertexCount(3);
    auto* indices = new CIndexBufferData;
    indices->SetIndexBuffer(CHardwareBufferManager::GetInstance().CreateIndexBuffer(IB_16BIT, 3, BU_STATIC_WRITE_ONLY,
                                                                                    BT_MAIN_MEMORY, false));
    const std::uint16_t narrowIndices[] = {0, 1, 2};
    indices->GetIndexBuffer()->WriteData(narrowIndices);
    indices->SetIndexCount(3);
    narrow->SetVertexIndexBufferData(vertices, indices);

    Combine();
    CRenderCmbPackage* package = PackageOf(narrow);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(PackageOf(wide), package);
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexBuffer()->GetIndexBit(), IB_16BIT) << "103 vertices fit";
    // The first three merged indices belong to the wide member and are skipped; the rest are the
    // narrow member's 0, 1, 2 raised by 100.
    const std::vector<std::uint32_t> merged = ReadIndices(*package->GetIndexBufferData());
    EXPECT_EQ(std::vector<std::uint32_t>(merged.begin() + 3, merged.end()),
              (std::vector<std::uint32_t>{100, 101, 102}));
    const std::vector<CVec3<float>> mergedPositions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    EXPECT_EQ(mergedPositions[100], CVec3<float>(2, 7, 0)) << "the copy starts at the member's own vertex start";
    EXPECT_EQ(mergedPositions[102], CVec3<float>(4, 7, 0));
}

TEST_F(RenderCombine, UnindexedMembersViewTheirSliceFromTheirVertexStart)
{
    CPrimitiveRenderable* a = AddRenderable(3, 0);
    CPrimitiveRenderable* b = AddRenderable(6, 0);
    Combine();
    CRenderCmbPackage* package = PackageOf(a);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexBuffer(), nullptr);
    // Without indices to carry the offset, the later member's vertex view has to start at its
    // slice. That is vertex 3 or 6, depending on which member was allocated lower, and so not 0 in
    // either case.
    CPrimitiveRenderable* high = std::max(a, b);
    CRenderOperation operation;
    high->GetRenderOperation(operation);
    EXPECT_FALSE(operation.useIndexes);
    EXPECT_EQ(high->GetRenderCmbLinker()->GetVertexData()->GetVertexStartIndex(),
              high->GetRenderCmbLinker()->GetVertexStartInPackage());
    EXPECT_NE(high->GetRenderCmbLinker()->GetVertexStartInPackage(), 0u);
}

TEST_F(RenderCombine, APackageByPriorityFillsInAscendingPriorityAndTakesTheLargest)
{
    // This package is filled by hand instead of by Combine. Each member therefore needs a linker
    // in the linked state, with its vertex and index counts set, before the package packs.
    const CRefPtr<CRenderCmbPackage> package = new CPrimRenderCmbPackage;
    EXPECT_FALSE(package->ComputeBoundingBoxImpl().IsValid()) << "an empty package has an empty box";
    std::vector<CPrimitiveRenderable*> members;
    for (const int priority : {3, -1, 7}) {
        // The priority is also the node's x, so the first vertex of each slice shows whose slice
        // it is. Members added as 3, -1, 7 must end up as -1, 3, 7 at vertices 0, 3 and 6.
        CPrimitiveRenderable* member = AddRenderable(3, 3, {float(priority), 0, 0});
        member->SetPriority(priority);
        auto* linker = new CPrimRenderCmbLinker(member, package.get());
        linker->Ref();
        linker->SetRenderCmbState(CRenderCmbLinker::RCS_LINKED);
        linker->SetRenderVertexNum(3);
        linker->SetRenderIndexNum(3);
        member->SetRenderCmbLinker(linker);
        package->AddRenderable(member);
        members.push_back(member);
    }
    package->PackByPriority();
    EXPECT_EQ(package->Priority(), 7);
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    ASSERT_EQ(positions.size(), 9u);
    EXPECT_EQ(positions[0].x, -1.0f);
    EXPECT_EQ(positions[3].x, 3.0f);
    EXPECT_EQ(positions[6].x, 7.0f);
    package->Unpack();
    EXPECT_EQ(PackageOf(members[0]), nullptr);
}

// ---- Collections and packer ---------------------------------------------------------------------

TEST_F(RenderCombine, APackageClosesOnceItsTrianglesExceedTheLimit)
{
    std::vector<CPrimitiveRenderable*> renderables;
    for (int i = 0; i < 7; ++i)
        renderables.push_back(AddRenderable(3, 6000));
    Combine();
    // Renderables are packed in address order, so after sorting the first six are those of the
    // first package. Each has 6000 / 3 = 2000 triangles: five make 10000, still within 10240, and
    // the sixth closes the package at 12000.
    std::sort(renderables.begin(), renderables.end());
    ASSERT_EQ(Packages().size(), 2u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(PackageOf(renderables[i]), PackageOf(renderables[0])) << "sums 2000 .. 12000, closed past 10240";
    EXPECT_NE(PackageOf(renderables[6]), PackageOf(renderables[0]));
}

TEST_F(RenderCombine, ADifferentRenderCombineIdKeepsEqualGeometryApart)
{
    CPrimitiveRenderable* first = AddRenderable(3, 3);
    CPrimitiveRenderable* second = AddRenderable(3, 3);
    CPrimitiveRenderable* marked = AddRenderable(3, 3);
    // The geometry, states and layout are the same for all three, so the id is the one thing that
    // can separate them. The marked renderable is still packed, in a package of its own.
    static_cast<CVisualNode*>(marked->GetSceneNode())->SetRenderCmbId(5);
    Combine();
    EXPECT_EQ(PackageOf(first), PackageOf(second));
    ASSERT_NE(PackageOf(marked), nullptr);
    EXPECT_NE(PackageOf(marked), PackageOf(first));
}

TEST_F(RenderCombine, ARenderableWithoutStatesTakesTheScenesOnlyInThePlainPack)
{
    const struct
    {
        EnPrimRenderCmbStrategy strategy;
        bool sceneStates;
    } cases[] = {{PRCS_PACK, true}, {PRCS_PRIORITY_RUN, false}, {PRCS_PRIORITY_STEP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.strategy));
        // Clear drops the managers and switches combining off, so it has to be enabled again
        // before the new scene gets its manager. m_manager must follow the new scene, as the
        // strategy is set through it.
        Combining().Clear();
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_scene = new CScene;
        m_manager = m_scene->GetOrCreateRenderCmbManage();
        m_manager->SetPrimitiveRenderCombineStrategy(c.strategy);
        CPrimitiveRenderable* renderable = AddRenderable(3, 3);
        // AddRenderable puts in a default state set when given none, so the missing one has to be
        // made here, after the call and before Combine.
        renderable->SetStateSet(nullptr);
        Combine();
        ASSERT_NE(PackageOf(renderable), nullptr);
        EXPECT_EQ(PackageOf(renderable)->GetStateSet(), c.sceneStates ? m_scene->GetStateSet() : nullptr);
    }
}

TEST_F(RenderCombine, ThePriorityPackSharesAPackageOnlyBetweenEqualPriorities)
{
    for (const EnPrimRenderCmbStrategy strategy : {PRCS_PRIORITY_RUN, PRCS_PRIORITY_STEP}) {
        SCOPED_TRACE(int(strategy));
        Combining().Clear();
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_scene = new CScene;
        m_manager = m_scene->GetOrCreateRenderCmbManage();
        m_manager->SetPrimitiveRenderCombineStrategy(strategy);
        std::vector<CPrimitiveRenderable*> renderables;
        // The two equal priorities are not neighbours in creation order, and they must still meet
        // in one package while the 1 gets its own.
        for (const int priority : {2, 1, 2}) {
            renderables.push_back(AddRenderable(3, 3, {float(priority), 0, 0}));
            renderables.back()->SetPriority(priority);
        }
        Combine();
        EXPECT_EQ(Packages().size(), 2u);
        EXPECT_EQ(PackageOf(renderables[0]), PackageOf(renderables[2]));
        EXPECT_NE(PackageOf(renderables[0]), PackageOf(renderables[1]));
        EXPECT_EQ(PackageOf(renderables[0])->Priority(), 2);
        EXPECT_EQ(PackageOf(renderables[1])->Priority(), 1);
    }
}

TEST_F(RenderCombine, ThePriorityPackOpensANewPackageOnceTheLastOneIsFull)
{
    m_manager->SetPrimitiveRenderCombineStrategy(PRCS_PRIORITY_RUN);
    std::vector<CPrimitiveRenderable*> renderables;
    for (int i = 0; i < 7; ++i)
        renderables.push_back(AddRenderable(3, 6000));
    // Seven renderables in two packages: six fill the first one and the seventh opens the second.
    // Only the number of packages is checked here, not which renderable went where.
    Combine();
    EXPECT_EQ(Packages().size(), 2u) << "the room test stops at 12000 / 3 = 4000, i.e. after six";
}

/// The lines of a wide text.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    // A newline at the very end of the text gives no extra entry. An empty last line therefore
    // means that the text closes with two newlines in a row.
    std::wistringstream in(text);
    for (std::wstring line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(RenderCombineReport, AnEmptyReportHasItsFrameAndZeroTotals)
{
    CRenderCmbNormalPacker packer;
    std::wostringstream out;
    EXPECT_EQ(packer.DumpMemoryInfo(out), 0u);
    const std::vector<std::wstring> lines = Lines(out.str());
    // The rows line up: the name column is 50 wide (13 + 23 + 14, 30 + 20, 33 + 17) and the value
    // column 20 (9 + 2 + 9, 9 + 1 + 10, 8 + 4 + 8), each closed by a bar. The title line fills 31
    // + 37 + 32 = 100.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], std::wstring(31, L'-') + L"Renderable Combine Module Memory Dump" + std::wstring(32, L'-'));
    EXPECT_EQ(lines[1],
              std::wstring(13, L' ') + L"RenderCmbCollectionName" + std::wstring(14, L' ') + L"|" +
                  std::wstring(9, L' ') + L"KB" + std::wstring(9, L' ') + L"|");
    EXPECT_EQ(lines[2], std::wstring(100, L'-'));
    EXPECT_EQ(lines[3], std::wstring(75, L'-'));
    EXPECT_EQ(lines[4],
              std::wstring(30, L' ') + L"Total Package Number|" + std::wstring(9, L' ') + L"0" +
                  std::wstring(10, L' ') + L"|");
    EXPECT_EQ(lines[5],
              std::wstring(33, L' ') + L"Total Memory Size|" + std::wstring(8, L' ') + L"0.00" + std::wstring(8, L' ') +
                  L"|");
    EXPECT_EQ(lines[6], std::wstring(100, L'-'));
    EXPECT_EQ(lines[7], L"") << "closed by an empty line";
}

TEST(RenderCombineReport, KilobytesKeepTwoDecimalsWithoutRounding)
{
    EXPECT_EQ(MemoryReportFixedKilobytes(1536), L"1.50");
    // 1023 / 1024 is 0.99902..., which rounding to two decimals would show as 1.00.
    EXPECT_EQ(MemoryReportFixedKilobytes(1023), L"0.99");
    EXPECT_EQ(MemoryReportFixedKilobytes(0), L"0.00");
    EXPECT_EQ(MemoryReportFixedKilobytes(1024 * 1024 * 5 + 10), L"5120.00");
}

TEST_F(RenderCombine, TheReportListsEachKindWithItsPackageCount)
{
    AddRenderable(3, 3);
    Combine();
    // Withdrawing a kind that was not requested before, even with a null renderable, leaves a
    // collection behind, and it gets a row in the report with 0 packages.
    m_manager->UnrequestRenderCmbPack(RT_MULTI_INDEX, nullptr);
    std::wostringstream out;
    const std::uint64_t total = m_manager->DumpMemoryInfo(out);
    const std::vector<std::wstring> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[3].substr(0, 50), L"[11]" + std::wstring(46, L' ')) << "kind 1, one package";
    EXPECT_EQ(lines[4].substr(0, 50), L"[40]" + std::wstring(46, L' ')) << "an unseen kind withdrawn from";
    EXPECT_NE(lines[6].find(L" 1 "), std::wstring::npos);
    EXPECT_GT(total, Packages()[0]->GetManageredMemBytes()) << "the package and its collections";
    EXPECT_NE(lines[7].find(MemoryReportFixedKilobytes(total)), std::wstring::npos);
}

TEST_F(RenderCombine, AMeshWhoseIndicesNameMissingVerticesIsDrawnApart)
{
    CPrimitiveRenderable* good = AddRenderable(3, 3);
    CPrimitiveRenderable* broken = AddRenderable(3, 3);
    // Index 5 names a vertex beyond the three there are. Combine must leave this mesh alone and
    // still pack the good one requested together with it.
    broken->SetIndexArray({0, 1, 5}, true);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_NE(PackageOf(good), nullptr);
    EXPECT_EQ(PackageOf(broken), nullptr);
    const std::vector<CSceneNode*> children = RootChildren(*m_manager->GetRenderCmbTree());
    EXPECT_NE(std::find(children.begin(), children.end(), broken->GetSceneNode()), children.end());
    std::vector<unsigned> indices;
    broken->GetIndexArray(indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 5})) << "its data untouched";
}

} // namespace
} // namespace kbe::test
