// Render combining: the registry and the per-scene manager (when it packs, what it leaves
// apart), the primitive packages (merged buffers, baked transforms, rebased indices) and the
// linkers (moves in place, hiding, unpacking and restoring, the lifetime of members).

#include "Support/TestBackend.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GBatchHelper.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GLodBatchNode.h>
#include <Brannick/GLodNode.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbPacker.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// The registry is one object for the whole test program. What a test leaves in it would reach the
// next one, which is why the fixture clears it when it is destroyed.
CRenderCmbGlobalManage& Combining()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance();
}

/// The three-float element of the data for every vertex of its range, or for its first count.
std::vector<CVec3<float>> ReadElement(const CVertexBufferData& data, EnVertexElementSemantic semantic,
                                      std::uint32_t count = ~0u)
{
    // The default count is the largest unsigned value, which the minimum turns into the whole
    // range. A smaller count serves data where only the first entries of an element have a
    // meaning.
    count = std::min(count, data.GetVertexCount());
    std::vector<CVec3<float>> values;
    // The layout must contain the semantic, since the element is used without a test for null. Its
    // source then tells which of the bound buffers holds it.
    const CVertexElement* element = data.GetVertexDeclaration()->FindElementBySemantic(semantic, 0);
    const CRefPtr<CVertexBuffer> buffer = data.GetVertexBufferBinding()->GetBuffer(element->GetSource());
    // The whole buffer is read once and the values are picked out of the copy, so the vertex start
    // is applied by hand below and not by the read.
    std::vector<unsigned char> bytes(buffer->GetBufferSize());
    buffer->ReadData(0, bytes.size(), bytes.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        CVec3<float> value;
        // The byte offset is (start + i) times the vertex size plus the element's place in the
        // vertex: with a start of 2, i = 1 reads vertex 3. Copying the bytes avoids reading floats
        // through a pointer of another type.
        std::memcpy(&value.x,
                    bytes.data() + (data.GetVertexStartIndex() + i) * buffer->GetElementSize() + element->GetOffset(),
                    sizeof(value));
        values.push_back(value);
    }
    return values;
}

std::vector<std::uint32_t> ReadIndices(const CIndexBufferData& data)
{
    // Reads only the indices the data views, from its start on. Both the offset and the length
    // assume 4 bytes for an index, so the buffer must hold 32-bit indices.
    std::vector<std::uint32_t> indices(data.GetIndexCount());
    data.GetIndexBuffer()->ReadData(std::uint64_t(data.GetStartIndex()) * 4, indices.size() * 4, indices.data());
    return indices;
}

// Gives each test a scene of its own with a manager and one state set that its renderables share
// by default. A test fills the scene with AddRenderable, runs Combine, and then looks at the
// result through PackageOf, Packages or the manager's tree. The tree is built by
// UpdateRenderCmbProcess and not by Combine, so tests that look at the tree run that step first.
class RenderCombine : public ::testing::Test
{
protected:
    RenderCombine() : m_scene(new CScene), m_states(new CStateSet)
    {
        // Enabled first, because Clear in the destructor of the test before leaves combining
        // switched off for the whole program.
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_manager = m_scene->GetOrCreateRenderCmbManage();
    }
    // The body of the destructor runs before the members are released, so the registry lets go of
    // its managers while the scene still exists.
    ~RenderCombine() override { Combining().Clear(); }

    /// A visual node in the scene with a renderable of `vertices` positions along x (normals
    /// +z) and, when indexCount is not 0, that many indices cycling over them.
    CPrimitiveRenderable* AddRenderable(unsigned vertices, unsigned indexCount, CVec3<float> position = {},
                                        CStateSet* states = nullptr)
    {
        std::vector<CVec3<float>> positions, normals;
        // Three vertices lie at (0, 1, 0), (1, 1, 0) and (2, 1, 0). The x value is the vertex
        // number, so a test can tell from a merged position which vertex it came from.
        for (unsigned i = 0; i < vertices; ++i) {
            positions.emplace_back(float(i), 1.0f, 0.0f);
            normals.emplace_back(0.0f, 0.0f, 1.0f);
        }
        std::vector<unsigned> indices;
        // With 4 vertices and 6 indices this gives 0, 1, 2, 3, 0, 1. There must be at least one
        // vertex when indices are asked for, as the vertex count is the divisor.
        for (unsigned i = 0; i < indexCount; ++i)
            indices.push_back(i % vertices);
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
        renderable->SetData(indices, positions, normals, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        // Renderables made without states share m_states, which lets them end up in one package.
        // Tests that need one apart pass another set or change it afterwards.
        renderable->SetStateSet(states ? states : m_states.get());
        // The node is attached last, once it has its renderable and its place. The scene graph
        // then keeps both alive; the pointer returned owns nothing and is dangling once the node
        // is removed.
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetPosition(position);
        m_scene->AttachObject(node);
        return renderable;
    }

    // Walks the scene from its root. The last argument asks for compressed meshes to be expanded
    // into merged buffers, the choice that CompressedCombine varies. The tree is left for the next
    // frame step to build.
    void Combine() { m_scene->RenderableCombine(m_scene->GetRootNode(), false, false, true); }

    std::vector<CRenderCmbPackage*> Packages() const
    {
        std::vector<CRenderCmbPackage*> packages;
        m_manager->GetAllRenderCmbPackages(packages);
        return packages;
    }

    // Null stands for two cases, a renderable without a linker and one whose linker has no
    // package. Tests that need to know that no linker was made ask for the linker itself.
    static CRenderCmbPackage* PackageOf(const CRenderable* renderable)
    {
        const CRenderCmbLinker* linker = renderable->GetRenderCmbLinker();
        return linker ? linker->GetPapentPackage() : nullptr;
    }

    // Declared first and so destroyed last: the scene and the state set are released while the
    // backend is still there.
    CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRefPtr<CStateSet> m_states;
    // A plain pointer to the manager of the scene made in the constructor. A test that replaces
    // m_scene has to fetch it again.
    CRenderCmbManage* m_manager = nullptr;
};

// ---- Registry and manager ----------------------------------------------------------------------

TEST_F(RenderCombine, TheRegistryKeepsTheFirstManagerAndForgetsTheCurrentOneItDrops)
{
    // Registering a second manager for the same scene must change nothing: the lookup still gives
    // the first, and the newcomer's only reference is this local one.
    const CRefPtr<CRenderCmbManage> second = new CRenderCmbManage;
    Combining().AddRenderCmbManage(m_scene.get(), second.get());
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), m_manager);
    EXPECT_EQ(second->GetRefCount(), 1) << "the refused manager is not held";

    m_manager->Pack(0);
    EXPECT_EQ(Combining().GetCurrentViewRenderCmbManage(), m_manager);
    // Removing the scene's entry must also reset the current manager, which is this same one since
    // the pack above. Otherwise the registry would still hand out a manager it has dropped.
    Combining().RemoveRenderCmbManage(m_scene.get());
    EXPECT_EQ(Combining().GetCurrentViewRenderCmbManage(), nullptr);
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr);

    m_scene->GetOrCreateRenderCmbManage();
    Combining().Clear();
    EXPECT_FALSE(Combining().IsGlobalRenderCmbEnable()) << "clearing switches combining off";
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr);
    AddRenderable(3, 0);
    // Combining is off after Clear, so this call must do nothing at all, not even make a manager
    // for the scene that now has none.
    Combine();
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr) << "global combining off creates none";
}

TEST_F(RenderCombine, TheFrameStepPacksOnlyWhenMoreThanTheThresholdWait)
{
    // The frame step is tested in combine mode, and an empty pack is enough to enter it.
    m_manager->Pack(0);
    ASSERT_TRUE(m_manager->IsOnRenderableCombineMode()) << "even a pack with nothing to do";
    // These renderables have no node and no scene, so the vector is what owns them. Should one die
    // while it waits, it would leave the pending set and spoil the count.
    std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
    for (std::uint64_t i = 0; i < CRenderCmbManage::c_threshold; ++i) {
        renderables.push_back(new CPrimitiveRenderable);
        m_manager->RequestRenderable(renderables.back().get());
    }
    // With exactly c_threshold waiting the step must take none, and the idle-time query must agree
    // with it. Both turn only when one more is waiting.
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), CRenderCmbManage::c_threshold);
    EXPECT_FALSE(m_manager->IsNeedFreeTimeAutoBatchRenderCombine());

    renderables.push_back(new CPrimitiveRenderable);
    m_manager->RequestRenderable(renderables.back().get());
    EXPECT_TRUE(m_manager->IsNeedFreeTimeAutoBatchRenderCombine());
    // The limit is for a single frame step: 1001 are waiting, 600 are taken, and 401 stay for
    // later steps.
    m_manager->SetAutoBatchRenderableNumLimitOnPaint(600);
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 401u) << "one frame takes at most the limit";
}

TEST_F(RenderCombine, BoxesAddedAfterTheFirstCombineAreCombinedOnceMoreThanTheThresholdArrive)
{
    // The first combine has to be over before the boxes arrive. What is tested is how the frame
    // step picks up nodes that were attached after it.
    AddRenderable(3, 3);
    Combine();
    ASSERT_EQ(Packages().size(), 1u);
    std::vector<CPrimitiveRenderable*> added;
    for (std::uint64_t i = 0; i < CRenderCmbManage::c_threshold; ++i)
        added.push_back(AddRenderable(3, 3));
    m_manager->UpdateRenderCmbProcess(false);
    // At the threshold the step does not go looking for the new boxes, so the first of them has no
    // package yet.
    EXPECT_EQ(PackageOf(added.front()), nullptr) << "1000 additions are not walked for";
    // One more box than the threshold makes the next frame step find all of them and pack them at
    // once, which leaves nothing pending.
    added.push_back(AddRenderable(3, 3));
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 0u);
    for (CPrimitiveRenderable* renderable : added)
        ASSERT_NE(PackageOf(renderable), nullptr);
    // The tree draws the new package; the new nodes are not drawn from its root.
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetPackageNode()->NumChildren(), Packages().size());
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), 1u) << "only the package node";
}

TEST_F(RenderCombine, APackTakesTheLowestAddressesUpToItsLimit)
{
    std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
    for (int i = 0; i < 5; ++i) {
        // Without geometry or a node, these serve only to show which entries a pack takes out of
        // the pending set.
        renderables.push_back(new CPrimitiveRenderable);
        m_manager->RequestRenderable(renderables.back().get());
    }
    m_manager->Pack(3);
    // The comparison works on the raw pointers, the order in which the pack went through them.
    // Entries 3 and 4 are then the two that a limit of 3 left behind.
    std::sort(renderables.begin(), renderables.end(), [](const auto& a, const auto& b) { return a.get() < b.get(); });
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
    // The two left are the highest: requesting them again adds nothing.
    m_manager->RequestRenderable(renderables[3].get());
    m_manager->RequestRenderable(renderables[4].get());
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
}

TEST_F(RenderCombine, WithoutAPackerAPackOnlyEntersCombineMode)
{
    // Set before Combine, so that the requests find no packer. They are gathered all the same and
    // would be there for a later pack.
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

TEST_F(RenderCombine, OwnTransparentStateSetsAndStripsAreLeftApart)
{
    const CRefPtr<CStateSet> glass = new CStateSet;
    // Transparency follows from the blend factors, and the assert makes sure of it. If this set
    // counted as opaque, the test would not reach the rule it is about.
    glass->SetSceneBlending(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA);
    ASSERT_TRUE(glass->IsTransparent());
    CPrimitiveRenderable* transparent = AddRenderable(3, 0, {}, glass.get());
    CPrimitiveRenderable* strip = AddRenderable(4, 0);
    strip->SetPrimitiveType(OT_TRIANGLE_STRIP);
    CPrimitiveRenderable* plain = AddRenderable(3, 0);
    Combine();
    EXPECT_EQ(PackageOf(transparent), nullptr);
    EXPECT_EQ(PackageOf(strip), nullptr);
    ASSERT_NE(PackageOf(plain), nullptr);
    // One package, that of the plain renderable alone. Neither the transparent one nor the strip
    // got a package of its own.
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
    // A kind of renderable for which the packer has no package. Combine must pass it on to the
    // tree instead of dropping it, or its node would vanish from the picture.
    auto* stream = new CStreamRenderable(false);
    auto* node = new CVisualNode;
    node->AddRenderable(stream);
    m_scene->AttachObject(node);
    Combine();
    EXPECT_EQ(PackageOf(stream), nullptr);
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), 1u) << "its node, drawn unchanged";
}

TEST_F(RenderCombine, LayoutsThatDifferInElementTypesDoNotShareAPackage)
{
    std::vector<CPrimitiveRenderable*> coloured;
    for (int i = 0; i < 3; ++i) {
        CPrimitiveRenderable* renderable = AddRenderable(3, 3);
        // The colour is added to the layout first and its values are set after it, one for each of
        // the three vertices. At this point all three layouts are equal.
        renderable->ModifyVertexDeclaration(
            CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL | CPrimitiveRenderable::PRA_COLOR, 0);
        renderable->SetColorArray(std::vector<CColor>(3, CColor(255, 0, 0)));
        coloured.push_back(renderable);
    }
    // The same semantics at the same offsets, the colour in the other packed order.
    CVertexBufferData* data = coloured[2]->GetVertexBufferData();
    // The first two renderables keep their layout, and only the third gets the altered clone.
    // Positions, normals and offsets agree, so a comparison by semantic and offset alone would
    // wrongly put all three together.
    CVertexDeclaration* bytes = data->GetVertexDeclaration()->Clone();
    for (std::uint16_t i = 0; i < bytes->GetElementCount(); ++i) {
        const CVertexElement element = bytes->GetElement(i);
        const EnVertexElementType other = element.GetType() == VET_COLOUR_ARGB ? VET_COLOUR_ABGR : VET_COLOUR_ARGB;
        if (element.GetSemantic() == VES_DIFFUSE)
            bytes->ModifyElement(i, element.GetSource(), element.GetOffset(), other, VES_DIFFUSE);
    }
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
    // Two meshes of different sizes, so that a mix-up of their vertex and index counts would show:
    // 4 and 6 against 6 and 12.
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
    const std::vector<std::uint32_t> merged = ReadIndices(*package->GetIndexBufferData());
    const std::uint32_t lowVertices = low->GetRenderCmbLinker()->GetRenderVertexNum();
    const std::uint32_t lowIndices = low->GetRenderCmbLinker()->GetRenderIndexNum();
    // The original index was i modulo the vertex count, so adding the lower member's vertices
    // gives the value expected. With the mesh of 6 vertices first, the other's i = 5 was 5 % 4 = 1
    // and must now be 7.
    for (std::uint32_t i = 0; i < high->GetRenderCmbLinker()->GetRenderIndexNum(); ++i)
        EXPECT_EQ(merged[lowIndices + i], i % high->GetRenderCmbLinker()->GetRenderVertexNum() + lowVertices);
    // The linker keeps both offsets of its slice, the first index to draw and the first vertex.
    // The higher member's are the lower one's counts.
    EXPECT_EQ(high->GetRenderCmbLinker()->GetIndexData()->GetStartIndex(), lowIndices);
    EXPECT_EQ(high->GetRenderCmbLinker()->GetVertexStartInPackage(), lowVertices);
}

TEST_F(RenderCombine, TransformsAreBakedIntoPositionsWhileNormalsStayUnitLength)
{
    CPrimitiveRenderable* moved = AddRenderable(3, 0, {10, 0, 0});
    CPrimitiveRenderable* scaled = AddRenderable(3, 0);
    CSceneNode* node = scaled->GetSceneNode();
    // Turns x into z and z into -x and doubles lengths, then moves by 5 along z. Vertex x = 2
    // lands on (0, 2, 4 + 5) = (0, 2, 9). A pure scale or a pure move could not tell a wrong
    // matrix order from a right one.
    node->SetTransform(CMatrix4<float>(0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 5, 1));
    Combine();
    ASSERT_EQ(PackageOf(moved), PackageOf(scaled));
    const bool movedFirst = moved < scaled;
    const std::vector<CVec3<float>> positions = ReadElement(*PackageOf(moved)->GetVertexBufferData(), VES_POSITION);
    const std::vector<CVec3<float>> normals = ReadElement(*PackageOf(moved)->GetVertexBufferData(), VES_NORMAL);
    const std::size_t m = movedFirst ? 0 : 3, s = movedFirst ? 3 : 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(positions[m + i], CVec3<float>(float(i) + 10, 1, 0));
        EXPECT_EQ(normals[m + i], CVec3<float>(0, 0, 1)) << "a translation leaves normals alone";
        // (x, 1, 0) by the rotation-and-scale: (-0, 2, 2x) + (0, 0, 5).
        EXPECT_EQ(positions[s + i], CVec3<float>(0, 2, 2 * float(i) + 5));
        EXPECT_NEAR(normals[s + i].Length(), 1.0f, 1e-6f);
        // The turned normal is (-2, 0, 0) before it is brought back to length 1. Normals also
        // leave out the translation, or the 5 would appear in z.
        EXPECT_EQ(normals[s + i], CVec3<float>(-1, 0, 0));
    }
    EXPECT_EQ(PackageOf(moved)->ComputeBoundingBoxImpl(), CBox3<float>({0, 1, 0}, {12, 2, 9}));
}

TEST_F(RenderCombine, SixteenBitIndicesAfterAHundredVerticesAreWidenedAndRebased)
{
    CPrimitiveRenderable* a = AddRenderable(3, 3);
    CPrimitiveRenderable* b = AddRenderable(3, 3);
    // Members pack in address order: the lower takes the first 100 vertices.
    CPrimitiveRenderable* wide = std::min(a, b);
    CPrimitiveRenderable* narrow = std::max(a, b);
    // The 100 positions are all zero and only fill space. What counts is that the next member
    // starts at vertex 100.
    wide->SetData(std::vector<unsigned>{0, 1, 2}, std::vector<CVec3<float>>(100),
                  std::vector<CVec3<float>>(100, {0, 0, 1}), {}, {}, {});
    // The later member's own data start at vertex 2, with 16-bit indices 0, 1, 2 from there.
    std::vector<CVec3<float>> positions;
    for (int i = 0; i < 5; ++i)
        positions.emplace_back(float(i), 7, 0);
    narrow->SetData(std::vector<unsigned>{0, 1, 2}, positions, std::vector<CVec3<float>>(5, {0, 0, 1}), {}, {}, {});
    CVertexBufferData* vertices = narrow->GetVertexBufferData();
    // Makes the data a view of vertices 2, 3 and 4. The package must apply this start when it
    // copies the vertices and must not add it to the indices a second time.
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
    // The wide member's three indices are skipped. The others were stored in 16 bits and are read
    // here as 32-bit values, so the package has widened them as well as raised them by 100.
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
    // A package whose members have no indices gets no index buffer, and its members are drawn by
    // vertex range alone.
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexBuffer(), nullptr);
    CPrimitiveRenderable* high = std::max(a, b);
    CRenderOperation operation;
    high->GetRenderOperation(operation);
    EXPECT_FALSE(operation.useIndexes);
    // The member's own view starts at its slice in the merged buffer. With 3 and 6 vertices the
    // later slice starts at 3 or 6, so the last check cannot pass with a start that was left at 0.
    EXPECT_EQ(high->GetRenderCmbLinker()->GetVertexData()->GetVertexStartIndex(),
              high->GetRenderCmbLinker()->GetVertexStartInPackage());
    EXPECT_NE(high->GetRenderCmbLinker()->GetVertexStartInPackage(), 0u);
}

TEST_F(RenderCombine, APackageByPriorityFillsInAscendingPriorityAndTakesTheLargest)
{
    // Made without the packer so that PackByPriority can be called directly. The empty box is
    // checked first, while there are no members yet.
    const CRefPtr<CRenderCmbPackage> package = new CPrimRenderCmbPackage;
    EXPECT_FALSE(package->ComputeBoundingBoxImpl().IsValid()) << "an empty package has an empty box";
    std::vector<CPrimitiveRenderable*> members;
    for (const int priority : {3, -1, 7}) {
        CPrimitiveRenderable* member = AddRenderable(3, 3, {float(priority), 0, 0});
        member->SetPriority(priority);
        auto* linker = new CPrimRenderCmbLinker(member, package.get());
        linker->Ref();
        // The linker has to say what its member brings, 3 vertices and 3 indices, before the
        // package can lay out the slices. The values match the mesh made above.
        linker->SetRenderCmbState(CRenderCmbLinker::RCS_LINKED);
        linker->SetRenderVertexNum(3);
        linker->SetRenderIndexNum(3);
        member->SetRenderCmbLinker(linker);
        package->AddRenderable(member);
        members.push_back(member);
    }
    package->PackByPriority();
    // The package takes the largest of its members' priorities, 7 from {3, -1, 7}, while the
    // slices run upwards from the smallest.
    EXPECT_EQ(package->Priority(), 7);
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
    // The slice is looked up and not assumed to be at 0, since the sibling may have been allocated
    // at a lower address.
    const std::uint64_t start = linker->GetVertexStartInPackage();
    CSceneNode* node = member->GetSceneNode();
    // Two moves in a row show that each one starts from the member's own geometry. If the second
    // were applied on top of the first, vertex 0 would be at x = 3 instead of 2.
    node->SetPosition({1, 0, 0});
    node->SetPosition({2, 0, 0});
    EXPECT_EQ(PackageOf(member), package) << "a move keeps the member packed";
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(positions[start + i], CVec3<float>(float(i) + 2, 1, 0));
    // The linker remembers the transform its slice was baked with. It has to match the node's
    // after each move, because reading the geometry back in local space depends on it.
    EXPECT_EQ(linker->GetBakedMatrix(), *node->GetAbsoluteTransform(nullptr));

    // The member's own geometry still reads in its local space, and its node's box follows it.
    EXPECT_EQ(member->ComputeBoundingBoxImpl(), CBox3<float>({0, 1, 0}, {2, 1, 0}));
    // The node's world box comes from the local box moved by the node's 2. Were the merged
    // positions taken for local ones, the move would count twice and x would run from 4 to 6.
    EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({2, 1, 0}, {4, 1, 0}));
    CRenderOperation operation;
    member->GetRenderOperation(operation);
    // The render operation of a packed member also gives local positions: vertex 1 is x = 1 here,
    // while the merged buffer holds 3 for it.
    EXPECT_EQ(ReadElement(*operation.vertexData, VES_POSITION)[1], CVec3<float>(1, 1, 0));
}

TEST_F(RenderCombine, HidingAMemberDrawsThePackageApartUntilItShowsAgain)
{
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3);
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(package->IsUnPackRendering());
    // Merged geometry cannot leave out one member in a single draw. The package therefore switches
    // to drawing its members apart, and the member stays packed, so showing it again only has to
    // switch back.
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
    // A package has one state set for all its members, so a member with another set can no longer
    // belong to it. Unlike a move, this cannot be mended in the slice.
    member->SetStateSet(new CStateSet);
    EXPECT_EQ(PackageOf(member), nullptr);
    EXPECT_EQ(PackageOf(sibling), nullptr) << "the whole package unpacks";
    EXPECT_TRUE(Packages().empty()) << "the emptied package leaves its collection";
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u) << "both wait to be packed again";

    std::vector<CVec3<float>> positions;
    member->GetVertexArray(positions);
    // With the node at x = 4 the merged slice held 4, 5 and 6. Unpacking maps the points back
    // through the baked transform to 0, 1 and 2.
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}})) << "back in local space";
    std::vector<unsigned> indices;
    member->GetIndexArray(indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2}));
    // The restored indices are put in a new buffer in main memory with 32 bits for each index,
    // counting from the member's own first vertex again.
    EXPECT_EQ(member->GetIndexBuffer()->GetType(), BT_MAIN_MEMORY);
    EXPECT_EQ(member->GetIndexBuffer()->GetIndexBit(), IB_32BIT);
}

TEST_F(RenderCombine, WithoutRestoringAnUnpackedMemberKeepsViewingTheMergedBuffers)
{
    // Has to be set before Combine. The member then gets no data of its own back when its package
    // unpacks.
    m_scene->SetRestoreData(false);
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3);
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    // Holding a reference keeps the merged buffer alive after the package lets go of it, so the
    // comparison below cannot match another buffer that happens to get the same address.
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
    // The parent held the node, and the node its renderable, so this destroys both. The member
    // pointer must not be used after this line.
    m_scene->GetRootNode()->RemoveChild(member->GetSceneNode());
    Combining().SetIsEnableGlobalRenderCmb(true);
    // The merged buffers still contain the destroyed member's slice, so the package is given up
    // and the sibling waits on its own.
    EXPECT_EQ(PackageOf(sibling), nullptr) << "the package no longer matches its members";
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 1u);

    // A renderable destroyed while waiting leaves the pending set.
    CRefPtr<CPrimitiveRenderable> waiting = new CPrimitiveRenderable;
    m_manager->RequestRenderable(waiting.get());
    // Drops the only reference. The pending set goes from 2 back to 1, which shows that it neither
    // owns the waiting renderable nor keeps its pointer.
    waiting.reset();
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 1u);
    m_scene->RenderableReCombine();
    EXPECT_NE(PackageOf(sibling), nullptr);
    // Builds the tree with both renderables gone. The step has no check after it; it only has to
    // run through.
    m_manager->UpdateRenderCmbProcess(false);
}

// ---- Collections and packer ---------------------------------------------------------------------

TEST_F(RenderCombine, APackageClosesOnceItsTrianglesExceedTheLimit)
{
    std::vector<CPrimitiveRenderable*> renderables;
    // 6000 indices over 3 vertices are 2000 triangles each, which reaches the limit with few
    // objects. The package closes after the member that passes the limit, so it may end up above
    // it.
    for (int i = 0; i < 7; ++i)
        renderables.push_back(AddRenderable(3, 6000));
    Combine();
    std::sort(renderables.begin(), renderables.end());
    ASSERT_EQ(Packages().size(), 2u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(PackageOf(renderables[i]), PackageOf(renderables[0])) << "sums 2000 .. 12000, closed past 10240";
    // The sixth member brought the first package to 12000 triangles, so the seventh found it
    // closed and went to a new one.
    EXPECT_NE(PackageOf(renderables[6]), PackageOf(renderables[0]));
}

TEST_F(RenderCombine, ADifferentRenderCombineIdKeepsEqualGeometryApart)
{
    CPrimitiveRenderable* first = AddRenderable(3, 3);
    CPrimitiveRenderable* second = AddRenderable(3, 3);
    CPrimitiveRenderable* marked = AddRenderable(3, 3);
    // The id belongs to the node, not to the renderable, and must be set before Combine groups
    // them. The other two keep the default id and share a package.
    static_cast<CVisualNode*>(marked->GetSceneNode())->SetRenderCmbId(5);
    Combine();
    EXPECT_EQ(PackageOf(first), PackageOf(second));
    ASSERT_NE(PackageOf(marked), nullptr);
    EXPECT_NE(PackageOf(marked), PackageOf(first));
}

TEST_F(RenderCombine, ARenderableWithoutStatesTakesTheScenesOnlyInThePlainPack)
{
    // The strategies disagree on what a missing state set means: the plain pack lends the scene's,
    // while both priority packs leave the package without one.
    const struct
    {
        EnPrimRenderCmbStrategy strategy;
        bool sceneStates;
    } cases[] = {{PRCS_PACK, true}, {PRCS_PRIORITY_RUN, false}, {PRCS_PRIORITY_STEP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.strategy));
        // Each round needs a manager without packages from the round before. The order matters:
        // clear, enable again because Clear turned combining off, then the new scene and its
        // manager.
        Combining().Clear();
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_scene = new CScene;
        m_manager = m_scene->GetOrCreateRenderCmbManage();
        m_manager->SetPrimitiveRenderCombineStrategy(c.strategy);
        CPrimitiveRenderable* renderable = AddRenderable(3, 3);
        renderable->SetStateSet(nullptr);
        Combine();
        ASSERT_NE(PackageOf(renderable), nullptr);
        EXPECT_EQ(PackageOf(renderable)->GetStateSet(), c.sceneStates ? m_scene->GetStateSet() : nullptr);
    }
}

TEST_F(RenderCombine, ThePriorityPackSharesAPackageOnlyBetweenEqualPriorities)
{
    // Both priority strategies must group the same way, although each runs on a scene and a
    // manager of its own.
    for (const EnPrimRenderCmbStrategy strategy : {PRCS_PRIORITY_RUN, PRCS_PRIORITY_STEP}) {
        SCOPED_TRACE(int(strategy));
        Combining().Clear();
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_scene = new CScene;
        m_manager = m_scene->GetOrCreateRenderCmbManage();
        m_manager->SetPrimitiveRenderCombineStrategy(strategy);
        std::vector<CPrimitiveRenderable*> renderables;
        for (const int priority : {2, 1, 2}) {
            renderables.push_back(AddRenderable(3, 3, {float(priority), 0, 0}));
            renderables.back()->SetPriority(priority);
        }
        Combine();
        // The priorities 2, 1, 2 make two packages and not three: the second 2 joins the first
        // across the 1 created between them.
        EXPECT_EQ(Packages().size(), 2u);
        EXPECT_EQ(PackageOf(renderables[0]), PackageOf(renderables[2]));
        EXPECT_NE(PackageOf(renderables[0]), PackageOf(renderables[1]));
        EXPECT_EQ(PackageOf(renderables[0])->Priority(), 2);
        EXPECT_EQ(PackageOf(renderables[1])->Priority(), 1);
    }
}

TEST_F(RenderCombine, ThePriorityPackOpensANewPackageOnceTheLastOneIsFull)
{
    // The same seven meshes as in the test of the plain pack, now for the strategy that checks
    // whether the last package has room before it adds another member.
    m_manager->SetPrimitiveRenderCombineStrategy(PRCS_PRIORITY_RUN);
    std::vector<CPrimitiveRenderable*> renderables;
    for (int i = 0; i < 7; ++i)
        renderables.push_back(AddRenderable(3, 6000));
    Combine();
    EXPECT_EQ(Packages().size(), 2u) << "the room test stops at 12000 / 3 = 4000, i.e. after six";
}

/// The lines of a wide text.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::wistringstream in(text);
    // getline splits at each newline and leaves it out, so the lines are compared without their
    // ends.
    for (std::wstring line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(RenderCombineReport, AnEmptyReportHasItsFrameAndZeroTotals)
{
    // A packer made on its own, without a manager or collections, so each value in the report must
    // be zero.
    CRenderCmbNormalPacker packer;
    std::wostringstream out;
    EXPECT_EQ(packer.DumpMemoryInfo(out), 0u);
    const std::vector<std::wstring> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], std::wstring(31, L'-') + L"Renderable Combine Module Memory Dump" + std::wstring(32, L'-'));
    // 13 + 23 + 14 characters make a name column of 50, and 9 + 2 + 9 a value column of 20. The
    // rows of totals keep the same widths, so their bars stand below these.
    EXPECT_EQ(lines[1],
              std::wstring(13, L' ') + L"RenderCmbCollectionName" + std::wstring(14, L' ') + L"|" +
                  std::wstring(9, L' ') + L"KB" + std::wstring(9, L' ') + L"|");
    EXPECT_EQ(lines[2], std::wstring(100, L'-'));
    EXPECT_EQ(lines[3], std::wstring(75, L'-'));
    EXPECT_EQ(lines[4],
              std::wstring(30, L' ') + L"Total Package Number|" + std::wstring(9, L' ') + L"0" +
                  std::wstring(10, L' ') + L"|");
    // The zero total is padded to the same 20 characters, 8 + 4 + 8, as the package count above it
    // with 9 + 1 + 10.
    EXPECT_EQ(lines[5],
              std::wstring(33, L' ') + L"Total Memory Size|" + std::wstring(8, L' ') + L"0.00" + std::wstring(8, L' ') +
                  L"|");
    EXPECT_EQ(lines[6], std::wstring(100, L'-'));
    EXPECT_EQ(lines[7], L"") << "closed by an empty line";
}

TEST(RenderCombineReport, KilobytesKeepTwoDecimalsWithoutRounding)
{
    EXPECT_EQ(MemoryReportFixedKilobytes(1536), L"1.50");
    EXPECT_EQ(MemoryReportFixedKilobytes(1023), L"0.99");
    EXPECT_EQ(MemoryReportFixedKilobytes(0), L"0.00");
    // Ten bytes over 5 MB are 5120.0097... KB, and the digits after the second decimal are cut
    // off.
    EXPECT_EQ(MemoryReportFixedKilobytes(1024 * 1024 * 5 + 10), L"5120.00");
}

TEST_F(RenderCombine, TheReportListsEachKindWithItsPackageCount)
{
    AddRenderable(3, 3);
    Combine();
    // Nothing of this kind was combined before. Withdrawing from it still makes its collection, so
    // the report has a second row with a count of 0.
    m_manager->UnrequestRenderCmbPack(RT_MULTI_INDEX, nullptr);
    std::wostringstream out;
    const std::uint64_t total = m_manager->DumpMemoryInfo(out);
    const std::vector<std::wstring> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 10u);
    // The brackets hold the kind and then its number of packages without a space between them,
    // followed by blanks up to the column width of 50.
    EXPECT_EQ(lines[3].substr(0, 50), L"[11]" + std::wstring(46, L' ')) << "kind 1, one package";
    EXPECT_EQ(lines[4].substr(0, 50), L"[40]" + std::wstring(46, L' ')) << "an unseen kind withdrawn from";
    EXPECT_NE(lines[6].find(L" 1 "), std::wstring::npos);
    // The total also counts the collections' own memory, so it must be greater than what the one
    // package reports for itself.
    EXPECT_GT(total, Packages()[0]->GetManageredMemBytes()) << "the package and its collections";
    EXPECT_NE(lines[7].find(MemoryReportFixedKilobytes(total)), std::wstring::npos);
}

/// The children of the tree's root, in its order.
std::vector<CSceneNode*> RootChildren(const CRenderCmbTree& tree)
{
    // The traversal calls Visit for the children of the root. This visitor only records them and
    // goes no deeper, so what lies below the package node is not listed.
    struct CCollect : CNodeVisitor
    {
        std::vector<CSceneNode*> nodes;
        void Visit(CSceneNode* node) override { nodes.push_back(node); }
    } collect;
    tree.GetRootNode()->Traverse(&collect);
    return collect.nodes;
}

TEST_F(RenderCombine, AMeshWhoseIndicesNameMissingVerticesIsDrawnApart)
{
    CPrimitiveRenderable* good = AddRenderable(3, 3);
    CPrimitiveRenderable* broken = AddRenderable(3, 3);
    // Three vertices allow the indices 0 to 2, so the 5 names one that does not exist. In merged
    // buffers it would point into another member's slice.
    broken->SetIndexArray({0, 1, 5}, true);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_NE(PackageOf(good), nullptr);
    EXPECT_EQ(PackageOf(broken), nullptr);
    // Left out of the packages, the broken mesh still has to be drawn, so its node must be among
    // the root's children.
    const std::vector<CSceneNode*> children = RootChildren(*m_manager->GetRenderCmbTree());
    EXPECT_NE(std::find(children.begin(), children.end(), broken->GetSceneNode()), children.end());
    std::vector<unsigned> indices;
    broken->GetIndexArray(indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 5})) << "its data untouched";
}

// ---- Visitor ------------------------------------------------------------------------------------

class TestLodBatchNode : public CLodBatchNode
{ };

// Adds nothing to its base. The visitor must treat it as an auto-transform node although its exact
// type is another one.
class TestAutoTransformNode : public CAutoTransformNode
{ };

TEST_F(RenderCombine, TheVisitorSkipsHiddenGroupsAndLeavesUncombinableNodesToTheTree)
{
    // A hidden group between the root and a visible node: the visitor must stop at the group, so
    // the node below it is not even noted for plain drawing.
    auto* hidden = new CGroupNode;
    hidden->SetVisible(false);
    m_scene->GetRootNode()->AddChild(hidden);
    auto* inHidden = new CVisualNode;
    hidden->AddChild(inHidden);

    auto* autoTransform = new TestAutoTransformNode;
    m_scene->GetRootNode()->AddChild(autoTransform);
    auto* belowAuto = new CVisualNode;
    // Hidden itself, this node is still expected among the root's children. Below an
    // auto-transform node the visitor hands nodes to the tree whether they are visible or not.
    belowAuto->SetVisible(false);
    autoTransform->AddChild(belowAuto);

    CPrimitiveRenderable* temporary = AddRenderable(3, 3);
    static_cast<CVisualNode*>(temporary->GetSceneNode())->SetTempNodeType(CVisualNode::TNT_TEMPORARY);
    // Two marks that keep a mesh out of packages although its geometry would fit: the temporary
    // node type above and the flag set here.
    CPrimitiveRenderable* flagged = AddRenderable(3, 3);
    flagged->GetSceneNode()->AddFlag(SNF_NOT_RENDER_COMBINED);
    CPrimitiveRenderable* plain = AddRenderable(3, 3);
    const CRefPtr<CVisualNode> lodBatch = new TestLodBatchNode;
    m_scene->GetRootNode()->AddChild(lodBatch.get());
    CPrimitiveRenderable* inLodGroup = AddRenderable(3, 3);
    // The reference keeps the node alive between leaving the scene and entering the LOD group.
    // Without it, detaching would destroy the node together with its renderable.
    const CRefPtr<CVisualNode> inLodGroupNode = static_cast<CVisualNode*>(inLodGroup->GetSceneNode());
    m_scene->DetachObject(inLodGroupNode.get());
    auto* lodGroup = new CLodNode;
    lodGroup->AddChild(inLodGroupNode.get(), 0, 10);
    m_scene->GetRootNode()->AddChild(lodGroup);

    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(PackageOf(temporary), nullptr);
    EXPECT_EQ(PackageOf(flagged), nullptr);
    EXPECT_NE(PackageOf(plain), nullptr);
    // Checks the linker and not just the package: the renderable must not have been requested at
    // all.
    EXPECT_EQ(inLodGroup->GetRenderCmbLinker(), nullptr) << "nothing below a LOD group is combined";
    // The root: the two marked nodes, the node below the auto-transform node, the LOD batch
    // node, the LOD group and the package holder; nothing of the hidden group.
    const std::vector<CSceneNode*> children = RootChildren(*m_manager->GetRenderCmbTree());
    const auto has = [&](const CSceneNode* node) {
        return std::find(children.begin(), children.end(), node) != children.end();
    };
    // The exact count shows what the single checks below do not: the auto-transform node itself
    // and the plain mesh's node are not in the root.
    EXPECT_EQ(children.size(), 6u);
    EXPECT_TRUE(has(temporary->GetSceneNode()));
    EXPECT_TRUE(has(flagged->GetSceneNode()));
    EXPECT_TRUE(has(belowAuto));
    EXPECT_TRUE(has(lodBatch.get())) << "a LOD batch node is drawn plainly";
    EXPECT_TRUE(has(lodGroup)) << "and so is a LOD group, which picks its children as it is culled";
    EXPECT_TRUE(has(m_manager->GetRenderCmbTree()->GetPackageNode()));
    EXPECT_FALSE(has(inHidden));
}

TEST_F(RenderCombine, ANodeWhoseRenderablesAreAllLinkedIsNeitherRequestedNorUnsupported)
{
    CPrimitiveRenderable* renderable = AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    const std::uint32_t children = m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren();
    // A second combine over a scene where nothing changed. A node whose renderables are all linked
    // must not be packed twice, nor be taken for one that cannot be combined and be drawn beside
    // its package.
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), children);
    EXPECT_EQ(children, 1u) << "only the package holder";
    EXPECT_EQ(Packages().size(), 1u);
    EXPECT_NE(PackageOf(renderable), nullptr);
}

// ---- Tree ---------------------------------------------------------------------------------------

TEST_F(RenderCombine, TheTreeRootRefersToNodesWithoutAdoptingThem)
{
    // The tree is used directly, without a combine, so its root holds only what this test adds.
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    CPrimitiveRenderable* renderable = AddRenderable(3, 3, {4, 5, 6});
    CSceneNode* node = renderable->GetSceneNode();
    // The parent is noted before the node goes into the tree, because the tree must only refer to
    // it. A change of parent would take the node out of the scene and lose its place.
    CGroupNodeBase* parent = node->GetParent();
    const CBox3<float> box = node->GetBoundingBox();
    EXPECT_TRUE(tree.AddChild(node));
    // Adding the node again counts as success but changes nothing. Removing is different: the
    // second call below fails because the node is gone.
    EXPECT_TRUE(tree.AddChild(node));
    EXPECT_EQ(tree.GetRootNode()->NumChildren(), 1u) << "a double add keeps one child";
    EXPECT_EQ(node->GetParent(), parent);
    EXPECT_EQ(node->Scene(), m_scene.get());
    ASSERT_NE(node->GetAbsoluteTransform(nullptr), nullptr);
    EXPECT_EQ(node->GetAbsoluteTransform(nullptr)->GetTranslation(), CVec3<float>(4, 5, 6));
    EXPECT_EQ(node->GetBoundingBox().Min, box.Min);
    EXPECT_FALSE(tree.AddChild(nullptr));
    EXPECT_TRUE(tree.RemoveChild(node));
    EXPECT_FALSE(tree.RemoveChild(node));

    EXPECT_TRUE(tree.AddChild(node));
    // The hidden node is still a child of the root, but it was the only one, so the root's box
    // becomes empty.
    node->SetVisible(false);
    EXPECT_FALSE(tree.GetRootNode()->GetBoundingBox().IsValid()) << "hidden children do not count";
}

TEST_F(RenderCombine, ThePackageHolderComesWithTheFirstPlacementAndGoesWithClear)
{
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    EXPECT_EQ(tree.GetPackageNode(), nullptr);
    // Null is refused, yet this first attempt already makes the package node. Code that tests for
    // the node cannot conclude from it that there is a package.
    EXPECT_FALSE(tree.AddRenderCmbPackage(nullptr));
    ASSERT_NE(tree.GetPackageNode(), nullptr);
    tree.Clear();
    EXPECT_EQ(tree.GetPackageNode(), nullptr);
    EXPECT_EQ(tree.GetRootNode()->NumChildren(), 0u);

    // After Clear the tree can still be used: the next combine and frame step make a new package
    // node with the one package below it.
    AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    ASSERT_NE(tree.GetPackageNode(), nullptr);
    EXPECT_EQ(tree.GetPackageNode()->NumChildren(), 1u);
}

TEST_F(RenderCombine, APackageRequestedAgainKeepsItsOneNode)
{
    CPrimitiveRenderable* renderable = AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    // The node on which the first frame step placed the package. The request must find and keep
    // it, since a second node would draw the package twice.
    CSceneNode* placed = PackageOf(renderable)->GetSceneNode();
    tree.RequestRenderCmbPackage(PackageOf(renderable));
    // Marks the tree for rebuilding, so that the next frame step works through the repeated
    // request.
    m_manager->DirtyRenderCmbTree();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(tree.GetPackageNode()->NumChildren(), 1u);
    EXPECT_EQ(PackageOf(renderable)->GetSceneNode(), placed);
    EXPECT_EQ(placed->GetParent(), tree.GetPackageNode());
}

TEST_F(RenderCombine, AnUnpackRenderingPackagePutsItsMembersNodesIntoTheRoot)
{
    CPrimitiveRenderable* first = AddRenderable(3, 3);
    CPrimitiveRenderable* second = AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    CRenderCmbPackage* package = PackageOf(first);
    ASSERT_EQ(package, PackageOf(second));
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    package->SetIsUnpackRendering(true);
    // The request and the build are called directly, without the manager's frame step, after the
    // package was switched to drawing its members apart.
    tree.RequestRenderCmbPackage(package);
    tree.BuildRenderCmbTree();
    const std::vector<CSceneNode*> children = RootChildren(tree);
    // The package node and the nodes of both members, which now draw for themselves.
    EXPECT_EQ(children.size(), 3u);
    EXPECT_NE(std::find(children.begin(), children.end(), first->GetSceneNode()), children.end());
    EXPECT_NE(std::find(children.begin(), children.end(), second->GetSceneNode()), children.end());
    package->SetIsUnpackRendering(false);
}

// ---- Compressed multi-index packages -----------------------------------------------------------

constexpr std::uint32_t Corner(std::uint32_t position, std::uint32_t normal)
{
    // A corner names its normal in the upper 16 bits and its position in the lower 16, so both
    // must stay below 65536. Corner(2, 1) is 65536 + 2 = 65538, and a plain number such as 2 means
    // position 2 with normal 0.
    return (normal << 16) | position;
}

// Extends the fixture with meshes whose corners name positions and normals separately. They are
// combined in one of two forms: spread, where each corner becomes a vertex of its own in merged
// buffers, and compact, where the members keep their data and no merged buffers are made.
class CompressedCombine : public RenderCombine
{
protected:
    /// A node at the position with a compressed mesh of the positions (x = i, y = 1), the
    /// normals (unit axes in turn) and the corners.
    CMultiIndexRenderable* AddCompressed(unsigned positions, unsigned normals, const std::vector<unsigned>& corners,
                                         CVec3<float> at = {})
    {
        return Place(MakeCompressed(positions, normals, corners), at);
    }

    // Works for any kind of renderable and gives back the same type, so references to a mesh can
    // be placed like the meshes themselves.
    template <class TRenderable>
    TRenderable* Place(TRenderable* renderable, CVec3<float> at)
    {
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetPosition(at);
        m_scene->AttachObject(node);
        return renderable;
    }

    // The mesh returned is in no scene and has no owner yet. The caller either places it on a node
    // or holds it in a CRefPtr.
    CMultiIndexRenderable* MakeCompressed(unsigned positions, unsigned normals, const std::vector<unsigned>& corners)
    {
        std::vector<CVec3<float>> p, n;
        for (unsigned i = 0; i < positions; ++i)
            p.emplace_back(float(i), 1.0f, 0.0f);
        // The normals run x, y, z and start again at the fourth, so a merged normal tells which
        // entry a corner named: normal 1 is (0, 1, 0).
        for (unsigned i = 0; i < normals; ++i)
            n.push_back(i % 3 == 0       ? CVec3<float>(1, 0, 0)
                            : i % 3 == 1 ? CVec3<float>(0, 1, 0)
                                         : CVec3<float>(0, 0, 1));
        // The two lists may have different lengths. Their entries are tied together by the corners
        // only, not by standing at the same index.
        auto* mesh = new CMultiIndexRenderable(false);
        mesh->SetGeometryDataType(GDT_MULTI_INDEX);
        mesh->SetPrimitiveType(OT_TRIANGLE_LIST);
        mesh->SetVertexArray(p, true);
        mesh->SetNormalArray(n);
        mesh->SetIndexArray(corners, true);
        mesh->SetStateSet(m_states.get());
        return mesh;
    }

    // Hides the base's Combine, so tests of this class must say which form they want. It also runs
    // the frame step, which means the tree is built when it returns.
    void Combine(bool spread)
    {
        m_scene->RenderableCombine(m_scene->GetRootNode(), false, false, spread);
        m_manager->UpdateRenderCmbProcess(false);
    }
};

TEST_F(CompressedCombine, EachCornerExpandsToItsPositionAndNormalAndUnpackingRestoresTheLists)
{
    // Position 2 appears with two normals, so it has to become two vertices. Position 1 is not
    // named by any corner.
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, {Corner(2, 1), Corner(2, 0), Corner(0, 1)});
    Combine(true);
    // The cast also checks the kind of package: it gives null when the mesh went into any other.
    auto* package = dynamic_cast<CCpsMultiIndexRenderCmbPackage*>(PackageOf(mesh));
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->IsSpreadCompressedMultIndexRend());
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexCount(), 0u) << "drawn unindexed";
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    const std::vector<CVec3<float>> normals = ReadElement(*package->GetVertexBufferData(), VES_NORMAL);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0], CVec3<float>(2, 1, 0));
    EXPECT_EQ(normals[0], CVec3<float>(0, 1, 0));
    EXPECT_EQ(positions[1], CVec3<float>(2, 1, 0));
    EXPECT_EQ(normals[1], CVec3<float>(1, 0, 0));
    EXPECT_EQ(positions[2], CVec3<float>(0, 1, 0));
    EXPECT_EQ(normals[2], CVec3<float>(0, 1, 0));
    const auto* linker = static_cast<const CCpsMultiIndexRenderCmbLinker*>(mesh->GetRenderCmbLinker());
    EXPECT_EQ(linker->GetPackedIndices(), (std::vector<std::uint32_t>{Corner(2, 1), Corner(2, 0), Corner(0, 1)}));
    // The highest position and normal named give the lengths of the lists rebuilt on unpacking: 2
    // + 1 = 3 positions and 1 + 1 = 2 normals.
    EXPECT_EQ(linker->GetMaxPositionIndex(), 2u);
    EXPECT_EQ(linker->GetMaxNormalIndex(), 1u);

    package->Unpack();
    EXPECT_EQ(PackageOf(mesh), nullptr);
    // The lists are rebuilt from the expanded vertices, so only what a corner named can come back.
    // Entry 1 stays zero but keeps its place, or corner value 2 would no longer fit.
    std::vector<CVec3<float>> restored;
    mesh->GetVertexArray(restored);
    EXPECT_EQ(restored, (std::vector<CVec3<float>>{{0, 1, 0}, {0, 0, 0}, {2, 1, 0}}))
        << "position 1 is named by no corner, never drawn, and comes back as zero";
    mesh->GetNormalArray(restored);
    EXPECT_EQ(restored, (std::vector<CVec3<float>>{{1, 0, 0}, {0, 1, 0}}));
    std::vector<unsigned> corners;
    mesh->GetIndexArray(corners);
    EXPECT_EQ(corners, (std::vector<unsigned>{Corner(2, 1), Corner(2, 0), Corner(0, 1)}));
}

TEST_F(CompressedCombine, MembersOfSixAndNineCornersFillFifteenVerticesAtTheirPlaces)
{
    // Six corners here and nine in the other mesh expand to 15 vertices. The number of positions,
    // four in both, has no part in that.
    CMultiIndexRenderable* first = AddCompressed(4, 3, {0, 1, 2, Corner(1, 2), Corner(3, 1), 0});
    CMultiIndexRenderable* second =
        AddCompressed(4, 3, {0, 1, 2, 3, 2, 1, Corner(0, 2), Corner(3, 2), Corner(3, 1)}, {10, 0, 0});
    Combine(true);
    CRenderCmbPackage* package = PackageOf(first);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package, PackageOf(second));
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 15u);
    const bool firstIsFirst = first < second;
    const auto* later = (firstIsFirst ? second : first)->GetRenderCmbLinker();
    // The later slice starts behind the corners of the earlier one, at 6 if the mesh of six
    // corners was packed first and otherwise at 9.
    EXPECT_EQ(later->GetVertexStartInPackage(), firstIsFirst ? 6u : 9u);
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    const std::uint64_t secondStart = second->GetRenderCmbLinker()->GetVertexStartInPackage();
    // Corner 7 of the second mesh names position 3, which is x = 3, and its node adds 10.
    EXPECT_EQ(positions[secondStart + 7], CVec3<float>(13, 1, 0)) << "baked at its node's place";
    EXPECT_EQ(package->ComputeBoundingBoxImpl().Max.x, 13.0f);

    // Packing again records each corner once.
    package->Unpack();
    // The corner record must start afresh with each pack. If it only grew, the second round would
    // leave 12 and 18 entries instead of 6 and 9.
    Combine(true);
    for (const CMultiIndexRenderable* mesh : {first, second}) {
        const auto* linker = static_cast<const CCpsMultiIndexRenderCmbLinker*>(mesh->GetRenderCmbLinker());
        ASSERT_NE(linker, nullptr);
        EXPECT_EQ(linker->GetPackedIndices().size(), linker->GetRenderVertexNum());
    }
    std::vector<CVec3<float>> restored;
    PackageOf(second)->Unpack();
    second->GetVertexArray(restored);
    // The corners name all four positions, so none comes back as zero here, and the node's 10 is
    // taken off again.
    EXPECT_EQ(restored, (std::vector<CVec3<float>>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}))
        << "mapped back to its own space";
}

TEST_F(CompressedCombine, AMeshThatUsesOnlyItsFirstPositionKeepsItsGeometry)
{
    // The highest index used is 0, which must still count as one position and not as an empty list
    // when the lists are rebuilt.
    CMultiIndexRenderable* mesh = AddCompressed(1, 1, {0, 0, 0});
    Combine(true);
    ASSERT_NE(PackageOf(mesh), nullptr);
    PackageOf(mesh)->Unpack();
    std::vector<CVec3<float>> restored;
    mesh->GetVertexArray(restored);
    EXPECT_EQ(restored, (std::vector<CVec3<float>>{{0, 1, 0}}));
    std::vector<unsigned> corners;
    mesh->GetIndexArray(corners);
    EXPECT_EQ(corners.size(), 3u);
}

// A corner list viewing part of a larger buffer: its start and count, not the buffer's size.
TEST_F(CompressedCombine, OnlyTheCornersTheIndexDataViewsAreExpanded)
{
    CMultiIndexRenderable* mesh = AddCompressed(3, 1, {0, 1, 2, 2, 1, 0, 1, 1, 1});
    // From here the mesh draws only the entries 3 to 5 of its nine, which are the corners 2, 1, 0.
    CIndexBufferData* corners = mesh->GetCompactIndexData();
    corners->SetStartIndex(3);
    corners->SetIndexCount(3);
    // The compact form goes first because it leaves the mesh's data as it is, so the spread form
    // below still finds the same view.
    Combine(false);
    auto* compact = dynamic_cast<CCpsMultiIndexRenderCmbPackage*>(PackageOf(mesh));
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(compact->GetExpandedVertexNum(), 3u);
    compact->Unpack();
    ASSERT_EQ(mesh->GetCompactIndexData()->GetStartIndex(), 3u) << "a compact member keeps its own data";

    Combine(true);
    CRenderCmbPackage* package = PackageOf(mesh);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 3u);
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    // The x values 2, 1, 0 are those of the viewed entries. Reading from the start of the buffer
    // would have given 0, 1, 2.
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{2, 1, 0}, {1, 1, 0}, {0, 1, 0}}));
}

TEST_F(CompressedCombine, CornersBeyondTheListsLeaveTheMeshApart)
{
    CMultiIndexRenderable* good = AddCompressed(3, 1, {0, 1, 2});
    CMultiIndexRenderable* beyondPositions = AddCompressed(3, 1, {0, 1, 7});
    // The two halves of a corner are checked against different lists: position 7 of three above,
    // and normal 4 of one here.
    CMultiIndexRenderable* beyondNormals = AddCompressed(3, 1, {0, 1, Corner(2, 4)});
    Combine(true);
    EXPECT_NE(PackageOf(good), nullptr);
    EXPECT_EQ(PackageOf(beyondPositions), nullptr);
    EXPECT_EQ(PackageOf(beyondNormals), nullptr);
    const std::vector<CSceneNode*> children = RootChildren(*m_manager->GetRenderCmbTree());
    for (const CMultiIndexRenderable* apart : {beyondPositions, beyondNormals})
        EXPECT_NE(std::find(children.begin(), children.end(), apart->GetSceneNode()), children.end())
            << "drawn plainly from the tree";
    std::vector<unsigned> corners;
    beyondPositions->GetIndexArray(corners);
    EXPECT_EQ(corners, (std::vector<unsigned>{0, 1, 7})) << "its data untouched";
}

TEST_F(CompressedCombine, TheCompactFormCountsAndExpandsEveryDrawAtTheNodesPlacement)
{
    CMultiIndexRenderable* first = AddCompressed(3, 1, {0, 1, 2}, {0, 0, 5});
    CMultiIndexRenderable* second = AddCompressed(3, 1, {0, 1, 2, 2, 1, 0});
    Combine(false);
    auto* package = dynamic_cast<CCpsMultiIndexRenderCmbPackage*>(PackageOf(first));
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(package->IsSpreadCompressedMultIndexRend());
    // 3 + 6 corners. The expanded number is counted, although no merged vertices exist in this
    // form.
    EXPECT_EQ(package->GetExpandedVertexNum(), 9u);
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 0u) << "no merged buffers";
    std::vector<unsigned> corners;
    second->GetIndexArray(corners);
    EXPECT_EQ(corners.size(), 6u) << "the members keep their data";
    // There is no merged data to measure, so the box comes from the members' corners at their
    // nodes' places: z = 5 for the first and 0 for the second.
    const CBox3<float> box = package->ComputeBoundingBoxImpl();
    EXPECT_EQ(box.Max.z, 5.0f) << "the first member expanded at its node's place";
    first->GetSceneNode()->SetPosition({0, 0, 8});
    // No slice has to be transformed again for this: the box asked for after the move is computed
    // from the node's new place.
    EXPECT_EQ(package->ComputeBoundingBoxImpl().Max.z, 8.0f) << "and followed when it moves";
    package->Unpack();
    EXPECT_EQ(PackageOf(first), nullptr);
    first->GetIndexArray(corners);
    EXPECT_EQ(corners, (std::vector<unsigned>{0, 1, 2}));

    const CRefPtr<CCpsMultiIndexRenderCmbPackage> empty = new CCpsMultiIndexRenderCmbPackage;
    empty->SetIsSpreadCompressedMultIndexRender(false);
    EXPECT_FALSE(empty->ComputeBoundingBoxImpl().IsValid());
}

// A member's data is handed to the merged buffers (and back) while its node is filed in the
// scene's octree: its node's world box must stay that of its own geometry at its place.
TEST_F(CompressedCombine, PackUnpackAndRepackKeepEveryMembersWorldBox)
{
    // Four ways for a member to hold its data: merged with indices, merged without them, expanded
    // from corners, and compact with its data left in place.
    enum class EnMember
    {
        INDEXED,
        UNINDEXED,
        SPREAD,
        COMPACT
    };
    for (const EnMember kind : {EnMember::INDEXED, EnMember::UNINDEXED, EnMember::SPREAD, EnMember::COMPACT}) {
        SCOPED_TRACE(int(kind));
        COcttreeSceneNode* octree = m_scene->GetRootOcttreeNode();
        std::vector<CRenderable*> members;
        for (int i = 0; i < 3; ++i) {
            const bool compressed = kind == EnMember::SPREAD || kind == EnMember::COMPACT;
            members.push_back(compressed ? static_cast<CRenderable*>(AddCompressed(4, 2, {0, 1, 2, Corner(3, 1), 2, 1}))
                                         : AddRenderable(4, kind == EnMember::INDEXED ? 6 : 0));
            // Keeps the node alive while it changes from the scene's list to the octree, since
            // detaching gives up the scene's reference.
            const CRefPtr<CVisualNode> node = static_cast<CVisualNode*>(members.back()->GetSceneNode());
            m_scene->DetachObject(node.get());
            // Scaled first, then turned, then moved: the turns are 0, 0.3 and 0.6 and the x places
            // -50, -10 and 30. A different turn for each member makes a box computed with a
            // neighbour's transform show up.
            node->SetTransform(CMatrix4<float>::MakeScale({0.8f, 0.8f, 2.5f}) *
                               CMatrix4<float>::MakeRotation({0, 0, 1}, 0.3f * float(i)) *
                               CMatrix4<float>::MakeTranslation({40.0f * float(i) - 50, 7, 3}));
            octree->AddChild(node.get());
        }
        // Taken before anything is packed; each later state is measured against these boxes.
        std::vector<CBox3<float>> boxes;
        for (const CRenderable* member : members)
            boxes.push_back(member->GetSceneNode()->GetBoundingBox());
        // The message names the state and the member, because one loop checks the same six values
        // for each member in every cycle.
        const auto expectBoxes = [&](const char* when, float tolerance) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                const CBox3<float>& box = members[i]->GetSceneNode()->GetBoundingBox();
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_NEAR(box.Min[axis], boxes[i].Min[axis], tolerance) << when << ", member " << i;
                    EXPECT_NEAR(box.Max[axis], boxes[i].Max[axis], tolerance) << when << ", member " << i;
                }
            }
        };
        // Repeating the cycle shows that errors do not pile up. Each later pack starts from data
        // that has already been through a transform and its inverse, which is why it gets a
        // tolerance.
        for (int cycle = 0; cycle < 3; ++cycle) {
            Combine(kind != EnMember::COMPACT);
            ASSERT_NE(PackageOf(members.front()), nullptr);
            // Exact from the data it had when packed; that data is the restored one after the
            // first cycle.
            expectBoxes("packed", cycle == 0 ? 0.0f : 1e-4f);
            PackageOf(members.front())->Unpack();
            ASSERT_EQ(PackageOf(members.front()), nullptr);
            // Restored through the inverse of the baked transform.
            expectBoxes("unpacked", 1e-4f);
        }
        // Empties the octree again, so that the members of this kind are not combined together
        // with those of the next.
        for (CRenderable* member : members)
            octree->RemoveChild(member->GetSceneNode());
    }
}

// The three corners below at a node: their positions and normals in the package's slice.
void ExpectSliceAt(const CRenderable& member, float z)
{
    // The asserts here end this function only, and the calling test goes on. Its own expectations
    // after the call are still checked.
    const CRenderCmbLinker* linker = member.GetRenderCmbLinker();
    ASSERT_NE(linker, nullptr);
    EXPECT_EQ(linker->GetRenderCmbState(), CRenderCmbLinker::RCS_PACKED);
    ASSERT_EQ(linker->GetRenderVertexNum(), 3u);
    const std::uint64_t start = linker->GetVertexStartInPackage();
    const CVertexBufferData& merged = *linker->GetPapentPackage()->GetVertexBufferData();
    const std::vector<CVec3<float>> positions = ReadElement(merged, VES_POSITION);
    const std::vector<CVec3<float>> normals = ReadElement(merged, VES_NORMAL);
    // Makes sure that the whole slice exists before it is indexed below.
    ASSERT_GE(positions.size(), start + 3);
    // The corners name the positions 2, 2, 0 and the normals 1, 0, 1. The nodes used with this
    // check only move along z, so x, y and the normals stay as they are in the mesh.
    EXPECT_EQ(positions[start], CVec3<float>(2, 1, z));
    EXPECT_EQ(positions[start + 1], CVec3<float>(2, 1, z));
    EXPECT_EQ(positions[start + 2], CVec3<float>(0, 1, z));
    EXPECT_EQ(normals[start], CVec3<float>(0, 1, 0));
    EXPECT_EQ(normals[start + 1], CVec3<float>(1, 0, 0));
    EXPECT_EQ(normals[start + 2], CVec3<float>(0, 1, 0));
}

// Small, but with both awkward cases: position 2 is used with two different normals, and position
// 1 is not used at all.
const std::vector<unsigned> c_threeCorners{Corner(2, 1), Corner(2, 0), Corner(0, 1)};

TEST_F(CompressedCombine, AReferenceOfACombinedMeshPacksTheMeshsListsRebuiltInItsOwnSpace)
{
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, c_threeCorners, {0, 0, 5});
    Combine(true);
    CRenderCmbPackage* package = PackageOf(mesh);
    ASSERT_NE(package, nullptr);
    const auto* linker = static_cast<const CCpsMultiIndexRenderCmbLinker*>(mesh->GetRenderCmbLinker());
    // The mesh's own lists are gone while it is packed, so a reference has to get them rebuilt.
    // Each call makes new data that the caller owns, as the unique_ptr says.
    const std::unique_ptr<CVertexBufferData> lists = linker->GetPackedStateSourceVertexBufferData();
    const std::unique_ptr<CIndexBufferData> corners = linker->GetPackedStateSourceIndexBufferData();
    ASSERT_NE(lists, nullptr);
    ASSERT_NE(corners, nullptr);
    const std::vector<CVec3<float>> positions = ReadElement(*lists, VES_POSITION);
    ASSERT_EQ(positions.size(), 3u);
    // Position 1 is named by no corner and never drawn.
    EXPECT_EQ(positions[0], CVec3<float>(0, 1, 0)) << "mapped back from the node's place";
    EXPECT_EQ(positions[2], CVec3<float>(2, 1, 0));
    // Only the first two normals are read. The data counts three vertices for the sake of the
    // positions, but the corners name just two normals.
    EXPECT_EQ(ReadElement(*lists, VES_NORMAL, 2), (std::vector<CVec3<float>>{{1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(ReadIndices(*corners), (std::vector<std::uint32_t>(c_threeCorners.begin(), c_threeCorners.end())));

    // Each read is a copy of its own: two references packed at once do not share one.
    CRefRenderable* near = Place(new CRefRenderable(mesh), {0, 0, 7});
    CRefRenderable* far = Place(new CRefRenderable(mesh), {0, 0, -3});
    // The mesh is already linked, so this pass requests only the two references. They get a
    // package of their own, and the mesh's is not opened again.
    Combine(true);
    ASSERT_NE(PackageOf(near), nullptr);
    EXPECT_NE(PackageOf(near), package);
    EXPECT_EQ(PackageOf(near), PackageOf(far));
    ExpectSliceAt(*near, 7);
    ExpectSliceAt(*far, -3);
    EXPECT_EQ(PackageOf(mesh), package) << "the mesh stays combined";

    // Unpacking the references must not reach through to the mesh they stand for, whose package
    // stays as it was.
    PackageOf(near)->Unpack();
    EXPECT_EQ(PackageOf(near), nullptr);
    EXPECT_EQ(PackageOf(mesh), package);
    package->Unpack();
    std::vector<unsigned> restored;
    mesh->GetIndexArray(restored);
    EXPECT_EQ(restored, c_threeCorners);
}

TEST_F(CompressedCombine, AReferenceOfAMeshDrawnApartPacksTheMeshsOwnListsAndLeavesThemAlone)
{
    const CRefPtr<CMultiIndexRenderable> mesh = MakeCompressed(3, 2, c_threeCorners);
    CRefRenderable* reference = Place(new CRefRenderable(mesh.get()), {0, 0, 7});
    Combine(true);
    ExpectSliceAt(*reference, 7);
    EXPECT_EQ(PackageOf(mesh.get()), nullptr);
    std::vector<unsigned> corners;
    mesh->GetIndexArray(corners);
    EXPECT_EQ(corners, c_threeCorners);
    std::vector<CVec3<float>> positions;
    mesh->GetVertexArray(positions);
    // Position 1 is still (1, 1, 0). Rebuilt lists would have zero there, since no corner names
    // it, so this shows that the mesh kept its original data.
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}));

    PackageOf(reference)->Unpack();
    EXPECT_EQ(PackageOf(reference), nullptr);
    mesh->GetIndexArray(corners);
    EXPECT_EQ(corners, c_threeCorners) << "a reference renderable's unpack rebuilds nothing";
}

// The references expand the mesh's own lists, which the mesh's redirection to the same package
// then deletes.
TEST_F(CompressedCombine, AMeshAndItsReferencesShareOnePackage)
{
    // Nothing is packed yet when the two references are added, so all three are requested in the
    // same pass and can meet in one package.
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, c_threeCorners, {0, 0, 5});
    CRefRenderable* near = Place(new CRefRenderable(mesh), {0, 0, 7});
    CRefRenderable* far = Place(new CRefRenderable(mesh), {0, 0, -3});
    Combine(true);
    CRenderCmbPackage* package = PackageOf(mesh);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(PackageOf(near), package);
    EXPECT_EQ(PackageOf(far), package);
    // Three members with three corners each. The mesh's corners are expanded once for every node,
    // because each slice is baked at its own place.
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 9u);
    ExpectSliceAt(*mesh, 5);
    ExpectSliceAt(*near, 7);
    ExpectSliceAt(*far, -3);
    package->Unpack();
    std::vector<unsigned> corners;
    mesh->GetIndexArray(corners);
    EXPECT_EQ(corners, c_threeCorners);
}

TEST_F(CompressedCombine, TheCompactFormLeavesAReferenceApart)
{
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, c_threeCorners);
    CRefRenderable* reference = Place(new CRefRenderable(mesh), {0, 0, 7});
    Combine(false);
    EXPECT_NE(PackageOf(mesh), nullptr);
    // The compact form is drawn from the members' own data, and the reference gets no package in
    // it. In the spread form the same pair would share one.
    EXPECT_EQ(PackageOf(reference), nullptr);
    const std::vector<CSceneNode*> children = RootChildren(*m_manager->GetRenderCmbTree());
    EXPECT_NE(std::find(children.begin(), children.end(), reference->GetSceneNode()), children.end())
        << "drawn plainly from the tree";
}

} // namespace
} // namespace kbe
