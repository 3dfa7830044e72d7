// Render combining: the registry and the per-scene manager (when it packs, what it leaves
// apart), the primitive packages (merged buffers, baked transforms, rebased indices) and the
// linkers (moves in place, hiding, unpacking and restoring, the lifetime of members).

#include "Support/TestBackend.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// One registry serves the whole process, so its switch and its managers would carry over from test
// to test if the fixture did not set and clear them.
CRenderCmbGlobalManage& Combining()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance();
}

/// The three-float element of the data for every vertex of its range.
std::vector<CVec3<float>> ReadElement(const CVertexBufferData& data, EnVertexElementSemantic semantic)
{
    std::vector<CVec3<float>> values;
    // The element must exist and consist of three floats. Its source says which of the bound
    // buffers holds it.
    const CVertexElement* element = data.GetVertexDeclaration()->FindElementBySemantic(semantic, 0);
    const CRefPtr<CVertexBuffer> buffer = data.GetVertexBufferBinding()->GetBuffer(element->GetSource());
    std::vector<unsigned char> bytes(buffer->GetBufferSize());
    buffer->ReadData(0, bytes.size(), bytes.data());
    for (std::uint32_t i = 0; i < data.GetVertexCount(); ++i) {
        CVec3<float> value;
        // The position in bytes is (start + i) * stride + offset: with a stride of 24 and normals
        // at offset 12, the normal of vertex 2 is at 2 * 24 + 12 = 60. Copying the bytes avoids
        // reading floats through a pointer that may not be aligned for them.
        std::memcpy(&value.x,
                    bytes.data() + (data.GetVertexStartIndex() + i) * buffer->GetElementSize() + element->GetOffset(),
                    sizeof(value));
        values.push_back(value);
    }
    return values;
}

std::vector<std::uint32_t> ReadIndices(const CIndexBufferData& data)
{
    // Works for 32-bit indices only, at 4 bytes each; a start index of 3 begins at byte 12. The
    // start is widened before the multiplication so that the byte offset cannot overflow 32 bits.
    std::vector<std::uint32_t> indices(data.GetIndexCount());
    data.GetIndexBuffer()->ReadData(std::uint64_t(data.GetStartIndex()) * 4, indices.size() * 4, indices.data());
    return indices;
}

// Gives each test a scene with its own manager while global combining is on. Tests add
// renderables, call Combine() and then look at the outcome through PackageOf() and Packages().
class RenderCombine : public ::testing::Test
{
protected:
    RenderCombine() : m_scene(new CScene), m_states(new CStateSet)
    {
        // Must come before the manager is asked for: the previous test's Clear() left combining
        // switched off, and no manager is made in that state.
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_manager = m_scene->GetOrCreateRenderCmbManage();
    }
    // Runs before the members are destroyed, so the registry lets its managers go while the scene
    // and the backend still exist.
    ~RenderCombine() override { Combining().Clear(); }

    /// A visual node in the scene with a renderable of `vertices` positions along x (normals
    /// +z) and, when indexCount is not 0, that many indices cycling over them.
    CPrimitiveRenderable* AddRenderable(unsigned vertices, unsigned indexCount, CVec3<float> position = {},
                                        CStateSet* states = nullptr)
    {
        // Three vertices give (0, 1, 0), (1, 1, 0) and (2, 1, 0). The x value identifies a vertex
        // after merging, and the constant y of 1 makes rotation and scale visible in the baked
        // result.
        std::vector<CVec3<float>> positions, normals;
        for (unsigned i = 0; i < vertices; ++i) {
            positions.emplace_back(float(i), 1.0f, 0.0f);
            normals.emplace_back(0.0f, 0.0f, 1.0f);
        }
        std::vector<unsigned> indices;
        // With 4 vertices and 6 indices this gives 0, 1, 2, 3, 0, 1, so each index can be
        // predicted again from its place.
        for (unsigned i = 0; i < indexCount; ++i)
            indices.push_back(i % vertices);
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
        renderable->SetData(indices, positions, normals, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        // Renderables share one state set unless told otherwise, so their state gives the packer
        // no reason to keep them apart.
        renderable->SetStateSet(states ? states : m_states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetPosition(position);
        // The scene keeps the node and the node its renderable; the pointer returned is good only
        // as long as they do.
        m_scene->AttachObject(node);
        return renderable;
    }

    void Combine() { m_scene->RenderableCombine(m_scene->GetRootNode(), false, false, true); }

    std::vector<CRenderCmbPackage*> Packages() const
    {
        std::vector<CRenderCmbPackage*> packages;
        m_manager->GetAllRenderCmbPackages(packages);
        return packages;
    }

    static CRenderCmbPackage* PackageOf(const CRenderable* renderable)
    {
        // A renderable has a linker only while it is packed, so null here covers both one that was
        // never combined and one that was unpacked.
        const CRenderCmbLinker* linker = renderable->GetRenderCmbLinker();
        return linker ? linker->GetPapentPackage() : nullptr;
    }

    // Declared first and therefore destroyed last, after the scene and all the buffers it holds.
    CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRefPtr<CStateSet> m_states;
    // A plain pointer that adds no reference of its own.
    CRenderCmbManage* m_manager = nullptr;
};

// ---- Registry and manager ----------------------------------------------------------------------

TEST_F(RenderCombine, TheRegistryKeepsTheFirstManagerAndForgetsTheCurrentOneItDrops)
{
    // The scene already has the fixture's manager, so registering this one must change nothing; a
    // count of 1 is the test's own reference.
    const CRefPtr<CRenderCmbManage> second = new CRenderCmbManage;
    Combining().AddRenderCmbManage(m_scene.get(), second.get());
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), m_manager);
    EXPECT_EQ(second->GetRefCount(), 1) << "the refused manager is not held";

    // Packing is what makes a manager the current one, even with nothing to pack. The registry has
    // to forget it when it is removed, or it would go on handing out a manager it no longer keeps.
    m_manager->Pack(0);
    EXPECT_EQ(Combining().GetCurrentViewRenderCmbManage(), m_manager);
    Combining().RemoveRenderCmbManage(m_scene.get());
    EXPECT_EQ(Combining().GetCurrentViewRenderCmbManage(), nullptr);
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr);

    // Registers a manager again so that Clear() has one to drop.
    m_scene->GetOrCreateRenderCmbManage();
    Combining().Clear();
    EXPECT_FALSE(Combining().IsGlobalRenderCmbEnable()) << "clearing switches combining off";
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr);
    AddRenderable(3, 0);
    Combine();
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr) << "global combining off creates none";
}

// The threshold is exclusive: at exactly c_threshold waiting renderables the frame step does
// nothing, and one more starts a pack. The first Pack(0) is needed to enter combine mode.
TEST_F(RenderCombine, TheFrameStepPacksOnlyWhenMoreThanTheThresholdWait)
{
    m_manager->Pack(0);
    ASSERT_TRUE(m_manager->IsOnRenderableCombineMode()) << "even a pack with nothing to do";
    // The test holds the renderables, because waiting in the manager does not keep them alive.
    std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
    for (std::uint64_t i = 0; i < CRenderCmbManage::c_threshold; ++i) {
        renderables.push_back(new CPrimitiveRenderable);
        m_manager->RequestRenderable(renderables.back().get());
    }
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), CRenderCmbManage::c_threshold);
    EXPECT_FALSE(m_manager->IsNeedFreeTimeAutoBatchRenderCombine());

    renderables.push_back(new CPrimitiveRenderable);
    m_manager->RequestRenderable(renderables.back().get());
    EXPECT_TRUE(m_manager->IsNeedFreeTimeAutoBatchRenderCombine());
    // Of the 1001 waiting, one frame step takes 600 and leaves 401 for later frames.
    m_manager->SetAutoBatchRenderableNumLimitOnPaint(600);
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 401u) << "one frame takes at most the limit";
}

TEST_F(RenderCombine, BoxesAddedAfterTheFirstCombineAreCombinedOnceMoreThanTheThresholdArrive)
{
    AddRenderable(3, 3);
    // The first combine creates one package from a single renderable and puts the manager into
    // combine mode; after that, additions are left to the frame step.
    Combine();
    ASSERT_EQ(Packages().size(), 1u);
    std::vector<CPrimitiveRenderable*> added;
    for (std::uint64_t i = 0; i < CRenderCmbManage::c_threshold; ++i)
        added.push_back(AddRenderable(3, 3));
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(PackageOf(added.front()), nullptr) << "1000 additions are not walked for";
    // The 1001st addition passes the threshold, and the next step packs the earlier ones along
    // with it.
    added.push_back(AddRenderable(3, 3));
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 0u);
    for (CPrimitiveRenderable* renderable : added)
        ASSERT_NE(PackageOf(renderable), nullptr);
    // The tree draws the new package; the new nodes are not drawn from its root.
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetPackageNode()->NumChildren(), Packages().size());
    // All the renderables are packed by now, so none of their nodes may hang directly under the
    // root; one that did would be drawn twice.
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), 1u) << "only the package node";
}

TEST_F(RenderCombine, APackTakesTheLowestAddressesUpToItsLimit)
{
    std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
    for (int i = 0; i < 5; ++i) {
        renderables.push_back(new CPrimitiveRenderable);
        m_manager->RequestRenderable(renderables.back().get());
    }
    // Of the five waiting, three are taken. Sorting by address afterwards shows which two must be
    // left. Had a different pair remained, requesting the last two would raise the count above 2.
    m_manager->Pack(3);
    std::sort(renderables.begin(), renderables.end(), [](const auto& a, const auto& b) { return a.get() < b.get(); });
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
    // The two left are the highest: requesting them again adds nothing.
    m_manager->RequestRenderable(renderables[3].get());
    m_manager->RequestRenderable(renderables[4].get());
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
}

// The renderables are still collected by the walk but stay pending, as nothing turns them into
// packages. The memory report accordingly counts 0 bytes and writes no text.
TEST_F(RenderCombine, WithoutAPackerAPackOnlyEntersCombineMode)
{
    m_manager->SetPackStrategy(RCS_NO_PACKER);
    AddRenderable(3, 0);
    AddRenderable(3, 0);
    Combine();
    EXPECT_TRUE(m_manager->IsOnRenderableCombineMode());
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
    EXPECT_TRUE(Packages().empty());
    std::wostringstream report;
    EXPECT_EQ(m_manager->DumpMemoryInfo(report), 0u);
    EXPECT_TRUE(report.str().empty());
}

// Each of the first two renderables has one property that rules it out, transparency or the strip
// topology, and the third has neither. Its package shows that one supported renderable is enough
// to form one.
TEST_F(RenderCombine, OwnTransparentStateSetsAndStripsAreLeftApart)
{
    const CRefPtr<CStateSet> glass = new CStateSet;
    glass->SetSceneBlending(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA);
    // Makes sure that the blend factors really count as transparent, since the test would
    // otherwise prove nothing about transparency.
    ASSERT_TRUE(glass->IsTransparent());
    CPrimitiveRenderable* transparent = AddRenderable(3, 0, {}, glass.get());
    CPrimitiveRenderable* strip = AddRenderable(4, 0);
    strip->SetPrimitiveType(OT_TRIANGLE_STRIP);
    CPrimitiveRenderable* plain = AddRenderable(3, 0);
    Combine();
    EXPECT_EQ(PackageOf(transparent), nullptr);
    EXPECT_EQ(PackageOf(strip), nullptr);
    ASSERT_NE(PackageOf(plain), nullptr);
    EXPECT_EQ(Packages().size(), 1u);

    // The frame step builds the tree: the two nodes are drawn from its root, the package from
    // the package node.
    m_manager->UpdateRenderCmbProcess(false);
    CRenderCmbTree* tree = m_manager->GetRenderCmbTree();
    ASSERT_NE(tree->GetPackageNode(), nullptr);
    EXPECT_EQ(tree->GetRootNode()->NumChildren(), 3u) << "two unsupported nodes and the package node";
    EXPECT_EQ(tree->GetPackageNode()->NumChildren(), 1u);
}

TEST_F(RenderCombine, KindsWithoutAPackageAreDrawnFromTheTree)
{
    auto* compressed = new CMultiIndexRenderable;
    compressed->SetGeometryDataType(GDT_MULTI_INDEX);
    compressed->SetPrimitiveType(OT_TRIANGLE_LIST);
    auto* node = new CVisualNode;
    node->AddRenderable(compressed);
    m_scene->AttachObject(node);
    Combine();
    EXPECT_EQ(PackageOf(compressed), nullptr);
    m_manager->UpdateRenderCmbProcess(false);
    // The single child is the renderable's own node: without packages, no package node is added
    // beside it.
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), 1u) << "its node, drawn unchanged";
}

// The first two renderables have equal layouts and share a package; the third differs only in the
// type of its colour element. Merging it would make the package read its colours with red and blue
// exchanged, although offsets and sizes match.
TEST_F(RenderCombine, LayoutsThatDifferInElementTypesDoNotShareAPackage)
{
    std::vector<CPrimitiveRenderable*> coloured;
    for (int i = 0; i < 3; ++i) {
        CPrimitiveRenderable* renderable = AddRenderable(3, 3);
        renderable->ModifyVertexDeclaration(
            CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL | CPrimitiveRenderable::PRA_COLOR, 0);
        renderable->SetColorArray(std::vector<CColor>(3, CColor(255, 0, 0)));
        coloured.push_back(renderable);
    }
    // The same semantics at the same offsets, the colour in the other packed order.
    CVertexBufferData* data = coloured[2]->GetVertexBufferData();
    // A clone is changed, so the declaration in use stays as it was for the comparison below.
    CVertexDeclaration* bytes = data->GetVertexDeclaration()->Clone();
    for (std::uint16_t i = 0; i < bytes->GetElementCount(); ++i) {
        const CVertexElement element = bytes->GetElement(i);
        // Both packed orders take four bytes, so the swap moves no other element. The value is
        // worked out for each element but used only for the colour.
        const EnVertexElementType other = element.GetType() == VET_COLOUR_ARGB ? VET_COLOUR_ABGR : VET_COLOUR_ARGB;
        if (element.GetSemantic() == VES_DIFFUSE)
            bytes->ModifyElement(i, element.GetSource(), element.GetOffset(), other, VES_DIFFUSE);
    }
    // Proves that the layouts really differ before the packer's decision is tested.
    ASSERT_NE(*bytes, *data->GetVertexDeclaration());
    data->SetVertexDeclaration(bytes);
    Combine();
    ASSERT_NE(PackageOf(coloured[0]), nullptr);
    EXPECT_EQ(PackageOf(coloured[0]), PackageOf(coloured[1]));
    EXPECT_NE(PackageOf(coloured[0]), PackageOf(coloured[2]));
}

// ---- Packages -----------------------------------------------------------------------------------

TEST_F(RenderCombine, MembersAreMergedWithTheirIndicesRebased)
{
    CPrimitiveRenderable* first = AddRenderable(4, 6);
    CPrimitiveRenderable* second = AddRenderable(6, 12);
    Combine();
    CRenderCmbPackage* package = PackageOf(first);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(PackageOf(second), package);
    // 4 + 6 vertices and 6 + 12 indices: shared vertices are not merged, the members are simply
    // laid one after the other.
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 10u);
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexCount(), 18u);

    // Members in address order: the lower one lies first.
    CPrimitiveRenderable* low = std::min(first, second);
    CPrimitiveRenderable* high = std::max(first, second);
    const std::vector<std::uint32_t> merged = ReadIndices(*package->GetIndexBufferData());
    const std::uint32_t lowVertices = low->GetRenderCmbLinker()->GetRenderVertexNum();
    const std::uint32_t lowIndices = low->GetRenderCmbLinker()->GetRenderIndexNum();
    // Each index of the later member is raised by the vertex count of the earlier one. If the
    // 4-vertex member lies first, the second's indices 0 to 5 become 4 to 9, starting at position
    // 6 of the merged buffer.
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
    // With row vectors, x maps to (0, 0, 2), y to (0, 2, 0) and z to (-2, 0, 0), followed by a
    // move of 5 along z. The normal (0, 0, 1) therefore turns into (-2, 0, 0) and has to be
    // normalised to (-1, 0, 0).
    node->SetTransform(CMatrix4<float>(0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 5, 1));
    Combine();
    ASSERT_EQ(PackageOf(moved), PackageOf(scaled));
    const bool movedFirst = moved < scaled;
    const std::vector<CVec3<float>> positions = ReadElement(*PackageOf(moved)->GetVertexBufferData(), VES_POSITION);
    const std::vector<CVec3<float>> normals = ReadElement(*PackageOf(moved)->GetVertexBufferData(), VES_NORMAL);
    // Each member has three vertices, so the one at the lower address starts at 0 and the other at
    // 3.
    const std::size_t m = movedFirst ? 0 : 3, s = movedFirst ? 3 : 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(positions[m + i], CVec3<float>(float(i) + 10, 1, 0));
        EXPECT_EQ(normals[m + i], CVec3<float>(0, 0, 1)) << "a translation leaves normals alone";
        // (x, 1, 0) by the rotation-and-scale: (-0, 2, 2x) + (0, 0, 5).
        EXPECT_EQ(positions[s + i], CVec3<float>(0, 2, 2 * float(i) + 5));
        EXPECT_NEAR(normals[s + i].Length(), 1.0f, 1e-6f);
        EXPECT_EQ(normals[s + i], CVec3<float>(-1, 0, 0));
    }
    // The union of the two baked members: the moved one spans x from 10 to 12 at y = 1 and z = 0,
    // the scaled one z from 5 to 9 at x = 0 and y = 2.
    EXPECT_EQ(PackageOf(moved)->ComputeBoundingBoxImpl(), CBox3<float>({0, 1, 0}, {12, 2, 9}));
}

// Combines three adjustments for one member: 16-bit indices become 32-bit, they are raised by the
// 100 vertices before them, and its vertices are copied from its own start and not from the
// beginning of its buffer.
TEST_F(RenderCombine, SixteenBitIndicesAfterAHundredVerticesAreWidenedAndRebased)
{
    CPrimitiveRenderable* a = AddRenderable(3, 3);
    CPrimitiveRenderable* b = AddRenderable(3, 3);
    // Members pack in address order: the lower takes the first 100 vertices.
    CPrimitiveRenderable* wide = std::min(a, b);
    CPrimitiveRenderable* narrow = std::max(a, b);
    // Replaces the three vertices made by AddRenderable; the count of 100 is what the other
    // member's indices must be raised by.
    wide->SetData(std::vector<unsigned>{0, 1, 2}, std::vector<CVec3<float>>(100),
                  std::vector<CVec3<float>>(100, {0, 0, 1}), {}, {}, {});
    // The later member's own data start at vertex 2, with 16-bit indices 0, 1, 2 from there.
    std::vector<CVec3<float>> positions;
    for (int i = 0; i < 5; ++i)
        positions.emplace_back(float(i), 7, 0);
    narrow->SetData(std::vector<unsigned>{0, 1, 2}, positions, std::vector<CVec3<float>>(5, {0, 0, 1}), {}, {}, {});
    CVertexBufferData* vertices = narrow->GetVertexBufferData();
    // Only vertices 2, 3 and 4 of the five belong to the member, that is x = 2, 3 and 4. Its
    // indices count from this start, so index 0 means x = 2.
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
    const std::vector<std::uint32_t> merged = ReadIndices(*package->GetIndexBufferData());
    // The first three entries belong to the wide member. The rest are 0 + 100, 1 + 100 and 2 +
    // 100; the vertex start of 2 is not added, because the copy already begins there.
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
    // The index data object exists even for unindexed members; it is the missing buffer that says
    // there are no indices.
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexBuffer(), nullptr);
    // The member at the higher address is used because its slice starts at 3 or 6, while the lower
    // one starts at 0 and could not show that the start is respected.
    CPrimitiveRenderable* high = std::max(a, b);
    CRenderOperation operation;
    high->GetRenderOperation(operation);
    EXPECT_FALSE(operation.useIndexes);
    EXPECT_EQ(high->GetRenderCmbLinker()->GetVertexData()->GetVertexStartIndex(),
              high->GetRenderCmbLinker()->GetVertexStartInPackage());
    EXPECT_NE(high->GetRenderCmbLinker()->GetVertexStartInPackage(), 0u);
}

// Builds a package by hand, without the manager, to test the order used by PackByPriority(). Each
// member is placed at x equal to its priority, so the first x of each slice tells whose it is. The
// members are added as 3, -1, 7, which is neither ascending nor descending.
TEST_F(RenderCombine, APackageByPriorityFillsInAscendingPriorityAndTakesTheLargest)
{
    const CRefPtr<CRenderCmbPackage> package = new CPrimRenderCmbPackage;
    EXPECT_FALSE(package->ComputeBoundingBoxImpl().IsValid()) << "an empty package has an empty box";
    std::vector<CPrimitiveRenderable*> members;
    for (const int priority : {3, -1, 7}) {
        CPrimitiveRenderable* member = AddRenderable(3, 3, {float(priority), 0, 0});
        member->SetPriority(priority);
        // The linking normally done by the manager is carried out here step by step. The two
        // counts must match the geometry from AddRenderable(3, 3).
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
    // With three vertices to a member, positions 0, 3 and 6 are the first of each slice and must
    // read -1, 3 and 7.
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    ASSERT_EQ(positions.size(), 9u);
    EXPECT_EQ(positions[0].x, -1.0f);
    EXPECT_EQ(positions[3].x, 3.0f);
    EXPECT_EQ(positions[6].x, 7.0f);
    package->Unpack();
    EXPECT_EQ(PackageOf(members[0]), nullptr);
}

// ---- Linkers ------------------------------------------------------------------------------------

TEST_F(RenderCombine, MovesReTransformTheSliceInPlace)
{
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3, {0, 5, 0});
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    const CRenderCmbLinker* linker = member->GetRenderCmbLinker();
    // The slice may begin at 0 or 3, depending on which renderable has the lower address.
    const std::uint64_t start = linker->GetVertexStartInPackage();
    CSceneNode* node = member->GetSceneNode();
    node->SetPosition({1, 0, 0});
    // The second move shows that the slice is computed anew from local positions: x must be i + 2,
    // whereas applying the moves on top of each other would give i + 3.
    node->SetPosition({2, 0, 0});
    EXPECT_EQ(PackageOf(member), package) << "a move keeps the member packed";
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(positions[start + i], CVec3<float>(float(i) + 2, 1, 0));
    EXPECT_EQ(linker->GetBakedMatrix(), *node->GetAbsoluteTransform(nullptr));

    // The member's own geometry still reads in its local space, and its node's box follows it.
    EXPECT_EQ(member->ComputeBoundingBoxImpl(), CBox3<float>({0, 1, 0}, {2, 1, 0}));
    EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({2, 1, 0}, {4, 1, 0}));
    CRenderOperation operation;
    member->GetRenderOperation(operation);
    // In the merged buffer this vertex is at x = 3; the member's own render operation still gives
    // the local 1.
    EXPECT_EQ(ReadElement(*operation.vertexData, VES_POSITION)[1], CVec3<float>(1, 1, 0));
}

// Visibility is the one change here that neither unpacks nor rewrites anything: the package only
// switches to drawing its members apart, and the hidden one stays a member.
TEST_F(RenderCombine, HidingAMemberDrawsThePackageApartUntilItShowsAgain)
{
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3);
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(package->IsUnPackRendering());
    member->GetSceneNode()->SetVisible(false);
    EXPECT_TRUE(package->IsUnPackRendering());
    EXPECT_EQ(PackageOf(member), package);
    member->GetSceneNode()->SetVisible(true);
    EXPECT_FALSE(package->IsUnPackRendering());
}

TEST_F(RenderCombine, OtherEditsUnpackAndRestoreTheMembersOwnData)
{
    CPrimitiveRenderable* member = AddRenderable(3, 3, {4, 0, 0});
    CPrimitiveRenderable* sibling = AddRenderable(3, 3);
    Combine();
    ASSERT_NE(PackageOf(member), nullptr);
    // A new state set can no longer be drawn with the shared one, so this edit cannot be handled
    // in place like a move.
    member->SetStateSet(new CStateSet);
    EXPECT_EQ(PackageOf(member), nullptr);
    EXPECT_EQ(PackageOf(sibling), nullptr) << "the whole package unpacks";
    EXPECT_TRUE(Packages().empty()) << "the emptied package leaves its collection";
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u) << "both wait to be packed again";

    std::vector<CVec3<float>> positions;
    // In the package the positions were baked to x = 4, 5 and 6; restoring has to undo the node's
    // transform as well as copy the slice out.
    member->GetVertexArray(positions);
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}})) << "back in local space";
    std::vector<unsigned> indices;
    // Restoring also takes the vertex offset off again: as the second member its merged indices
    // would have been 3, 4 and 5.
    member->GetIndexArray(indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(member->GetIndexBuffer()->GetType(), BT_MAIN_MEMORY);
    EXPECT_EQ(member->GetIndexBuffer()->GetIndexBit(), IB_32BIT);
}

TEST_F(RenderCombine, WithoutRestoringAnUnpackedMemberKeepsViewingTheMergedBuffers)
{
    // Has to be set before combining and unpacking, as it decides what happens to a member's data
    // when its package goes.
    m_scene->SetRestoreData(false);
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3);
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    // This reference keeps the merged buffer alive after the package has been emptied, so that the
    // addresses can be compared.
    const CRefPtr<CVertexBuffer> merged = package->GetVertexBufferData()->GetVertexBufferBinding()->GetBuffer(0);
    member->SetStateSet(new CStateSet);
    EXPECT_EQ(PackageOf(member), nullptr);
    CRenderOperation operation;
    member->GetRenderOperation(operation);
    EXPECT_EQ(operation.vertexData->GetVertexBufferBinding()->GetBuffer(0).get(), merged.get());
}

TEST_F(RenderCombine, ADestroyedMemberLeavesItsPackageAndEveryWaitingSet)
{
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    CPrimitiveRenderable* sibling = AddRenderable(3, 3);
    Combine();
    ASSERT_NE(PackageOf(member), nullptr);
    // Edits are not heard while global combining is off: the member goes without telling.
    Combining().SetIsEnableGlobalRenderCmb(false);
    // The scene's node was the only owner, so the member is destroyed here and its pointer must
    // not be used again. With combining off, the package learns of it only through the
    // destruction.
    m_scene->GetRootNode()->RemoveChild(member->GetSceneNode());
    Combining().SetIsEnableGlobalRenderCmb(true);
    EXPECT_EQ(PackageOf(sibling), nullptr) << "the package no longer matches its members";
    // Only the sibling waits. A count of 2 would mean that the set still holds the destroyed
    // member.
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 1u);

    // A renderable destroyed while waiting leaves the pending set.
    CRefPtr<CPrimitiveRenderable> waiting = new CPrimitiveRenderable;
    m_manager->RequestRenderable(waiting.get());
    waiting.reset();
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 1u);
    // The sibling is packed again on its own, which walks the waiting set after both destroyed
    // renderables have left it.
    m_scene->RenderableReCombine();
    EXPECT_NE(PackageOf(sibling), nullptr);
    m_manager->UpdateRenderCmbProcess(false);
}

} // namespace
} // namespace kbe
