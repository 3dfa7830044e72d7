// Render combining of compressed multi-index meshes: corners expanded into the merged
// buffers, unpacking that restores the lists, and references of combined meshes.

#include "Combining/RenderCombineFixture.h"

namespace kbe::test {
namespace {

// ---- Compressed multi-index packages -----------------------------------------------------------

constexpr std::uint32_t Corner(std::uint32_t position, std::uint32_t normal)
{
    // The low half holds the position and the high half the normal, so Corner(2, 1) is 0x00010002.
    // A plain number below 65536 is also a corner, one that uses normal 0: the list {0, 1, 2}
    // names three positions that share the first normal. A position of 65536 or more would spill
    // into the normal's half.
    return (normal << 16) | position;
}

// The tests place meshes, combine the scene, then look at the package and at each mesh's linker.
// Most go on to unpack and read the mesh's own lists again.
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

    // Gives the renderable a node of its own, so that each can be moved and looked up apart. The
    // type is a template parameter so that a mesh and a reference renderable both come back as
    // what they were.
    template <class TRenderable>
    TRenderable* Place(TRenderable* renderable, CVec3<float> at)
    {
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetPosition(at);
        m_scene->AttachObject(node);
        return renderable;
    }

    // Builds the mesh without a node, for a test that wants it outside the scene. The corners are
    // not checked against the lists here, which lets a test name entries that do not exist.
    CMultiIndexRenderable* MakeCompressed(unsigned positions, unsigned normals, const std::vector<unsigned>& corners)
    {
        std::vector<CVec3<float>> p, n;
        for (unsigned i = 0; i < positions; ++i)
            p.emplace_back(float(i), 1.0f, 0.0f);
        // Normal 0 is the x axis, 1 the y axis and 2 the z axis, then they repeat. The expected
        // normals in the tests are read off this order.
        for (unsigned i = 0; i < normals; ++i)
            n.push_back(i % 3 == 0       ? CVec3<float>(1, 0, 0)
                            : i % 3 == 1 ? CVec3<float>(0, 1, 0)
                                         : CVec3<float>(0, 0, 1));
        auto* mesh = new CMultiIndexRenderable(false);
        mesh->SetGeometryDataType(GDT_MULTI_INDEX);
        mesh->SetPrimitiveType(OT_TRIANGLE_LIST);
        mesh->SetVertexArray(p, true);
        mesh->SetNormalArray(n);
        mesh->SetIndexArray(corners, true);
        // The meshes share one state set, so a difference of states cannot be what keeps two of
        // them out of one package.
        mesh->SetStateSet(m_states.get());
        return mesh;
    }

    // With spread set, the corners are expanded into merged buffers; without it the members keep
    // their own lists and the package has no merged vertices. The update has to follow the request
    // before a test looks for packages.
    void Combine(bool spread)
    {
        m_scene->RenderableCombine(m_scene->GetRootNode(), false, false, spread);
        m_manager->UpdateRenderCmbProcess(false);
    }
};

TEST_F(CompressedCombine, EachCornerExpandsToItsPositionAndNormalAndUnpackingRestoresTheLists)
{
    // Position 2 is used with two different normals, so it needs two vertices, and position 1 is
    // left out. Both matter below: the first for the expansion, the second for what unpacking can
    // restore.
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, {Corner(2, 1), Corner(2, 0), Corner(0, 1)});
    Combine(true);
    auto* package = dynamic_cast<CCpsMultiIndexRenderCmbPackage*>(PackageOf(mesh));
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->IsSpreadCompressedMultIndexRend());
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexCount(), 0u) << "drawn unindexed";
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    const std::vector<CVec3<float>> normals = ReadElement(*package->GetVertexBufferData(), VES_NORMAL);
    // One vertex per corner, in the order of the list. Corner(2, 1) takes position 2, which is (2,
    // 1, 0), and normal 1, the y axis; Corner(2, 0) takes the same position with the x axis.
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0], CVec3<float>(2, 1, 0));
    EXPECT_EQ(normals[0], CVec3<float>(0, 1, 0));
    EXPECT_EQ(positions[1], CVec3<float>(2, 1, 0));
    EXPECT_EQ(normals[1], CVec3<float>(1, 0, 0));
    EXPECT_EQ(positions[2], CVec3<float>(0, 1, 0));
    EXPECT_EQ(normals[2], CVec3<float>(0, 1, 0));
    const auto* linker = static_cast<const CCpsMultiIndexRenderCmbLinker*>(mesh->GetRenderCmbLinker());
    // The merged buffers hold expanded vertices only, so the linker keeps the corner words to tell
    // which list entry each vertex came from.
    EXPECT_EQ(linker->GetPackedIndices(), (std::vector<std::uint32_t>{Corner(2, 1), Corner(2, 0), Corner(0, 1)}));
    // The largest indices give the lengths of the restored lists: 2 means three positions and, on
    // the next line, 1 means two normals.
    EXPECT_EQ(linker->GetMaxPositionIndex(), 2u);
    EXPECT_EQ(linker->GetMaxNormalIndex(), 1u);

    package->Unpack();
    EXPECT_EQ(PackageOf(mesh), nullptr);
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
    CMultiIndexRenderable* first = AddCompressed(4, 3, {0, 1, 2, Corner(1, 2), Corner(3, 1), 0});
    CMultiIndexRenderable* second =
        AddCompressed(4, 3, {0, 1, 2, 3, 2, 1, Corner(0, 2), Corner(3, 2), Corner(3, 1)}, {10, 0, 0});
    Combine(true);
    CRenderCmbPackage* package = PackageOf(first);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package, PackageOf(second));
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 15u);
    // The members are expected in the order of their addresses, which can differ from run to run.
    // If the mesh of six corners leads, the other starts at vertex 6; if the mesh of nine leads,
    // the other starts at 9.
    const bool firstIsFirst = first < second;
    const auto* later = (firstIsFirst ? second : first)->GetRenderCmbLinker();
    EXPECT_EQ(later->GetVertexStartInPackage(), firstIsFirst ? 6u : 9u);
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    // The start is read from the linker so that the check holds for either order.
    const std::uint64_t secondStart = second->GetRenderCmbLinker()->GetVertexStartInPackage();
    // Corner 7 of the second mesh is Corner(3, 2): position 3 is (3, 1, 0), and its node at x = 10
    // moves it to 13.
    EXPECT_EQ(positions[secondStart + 7], CVec3<float>(13, 1, 0)) << "baked at its node's place";
    EXPECT_EQ(package->ComputeBoundingBoxImpl().Max.x, 13.0f);

    // Packing again records each corner once.
    package->Unpack();
    Combine(true);
    for (const CMultiIndexRenderable* mesh : {first, second}) {
        const auto* linker = static_cast<const CCpsMultiIndexRenderCmbLinker*>(mesh->GetRenderCmbLinker());
        ASSERT_NE(linker, nullptr);
        EXPECT_EQ(linker->GetPackedIndices().size(), linker->GetRenderVertexNum());
    }
    std::vector<CVec3<float>> restored;
    PackageOf(second)->Unpack();
    second->GetVertexArray(restored);
    // The corners of this mesh name each of its four positions, so none comes back as zero, and
    // the node's shift is taken off again: 13 becomes 3.
    EXPECT_EQ(restored, (std::vector<CVec3<float>>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}))
        << "mapped back to its own space";
}

TEST_F(CompressedCombine, AMeshThatUsesOnlyItsFirstPositionKeepsItsGeometry)
{
    // The largest position index and the largest normal index are both 0 here. That has to be read
    // as a list of one entry, not as an empty list.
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
    // The view set below starts at 3 and covers three corners, which are {2, 1, 0}. Ignoring the
    // start would give x = 0, 1, 2, and ignoring the count would give more than three vertices, so
    // either slip shows.
    CMultiIndexRenderable* mesh = AddCompressed(3, 1, {0, 1, 2, 2, 1, 0, 1, 1, 1});
    CIndexBufferData* corners = mesh->GetCompactIndexData();
    corners->SetStartIndex(3);
    corners->SetIndexCount(3);
    // The compact form goes first because it leaves the index data as it is: the same view, still
    // starting at 3, is then there for the spread form.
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
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{2, 1, 0}, {1, 1, 0}, {0, 1, 0}}));
}

TEST_F(CompressedCombine, CornersBeyondTheListsLeaveTheMeshApart)
{
    // A sound mesh is combined in the same pass, to show that the two bad ones are left out singly
    // and do not stop the rest.
    CMultiIndexRenderable* good = AddCompressed(3, 1, {0, 1, 2});
    CMultiIndexRenderable* beyondPositions = AddCompressed(3, 1, {0, 1, 7});
    // Position 2 exists, but normal 4 does not in a list of one. The low half alone would pass, so
    // the high half has to be checked as well.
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
    // Three corners of the first mesh and six of the second.
    EXPECT_EQ(package->GetExpandedVertexNum(), 9u);
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 0u) << "no merged buffers";
    std::vector<unsigned> corners;
    second->GetIndexArray(corners);
    EXPECT_EQ(corners.size(), 6u) << "the members keep their data";
    const CBox3<float> box = package->ComputeBoundingBoxImpl();
    // The second mesh lies at z = 0, so the 5 can only come from the first mesh's node.
    EXPECT_EQ(box.Max.z, 5.0f) << "the first member expanded at its node's place";
    // Nothing is combined again between the move and the next check: the box has to be worked out
    // from where the node is now, not from a place kept at packing.
    first->GetSceneNode()->SetPosition({0, 0, 8});
    EXPECT_EQ(package->ComputeBoundingBoxImpl().Max.z, 8.0f) << "and followed when it moves";
    package->Unpack();
    EXPECT_EQ(PackageOf(first), nullptr);
    first->GetIndexArray(corners);
    EXPECT_EQ(corners, (std::vector<unsigned>{0, 1, 2}));

    // A package without members must give an invalid box rather than a point at the origin, which
    // would stretch any box it was merged into.
    const CRefPtr<CCpsMultiIndexRenderCmbPackage> empty = new CCpsMultiIndexRenderCmbPackage;
    empty->SetIsSpreadCompressedMultIndexRender(false);
    EXPECT_FALSE(empty->ComputeBoundingBoxImpl().IsValid());
}

// A member's data is handed to the merged buffers (and back) while its node is filed in the
// scene's octree: its node's world box must stay that of its own geometry at its place.
TEST_F(CompressedCombine, PackUnpackAndRepackKeepEveryMembersWorldBox)
{
    enum class EnMember
    {
        INDEXED,
        UNINDEXED,
        SPREAD,
        COMPACT
    };
    // The first two kinds are ordinary renderables with and without indices; the last two are the
    // same compressed mesh in its two forms.
    for (const EnMember kind : {EnMember::INDEXED, EnMember::UNINDEXED, EnMember::SPREAD, EnMember::COMPACT}) {
        SCOPED_TRACE(int(kind));
        COcttreeSceneNode* octree = m_scene->GetRootOcttreeNode();
        std::vector<CRenderable*> members;
        for (int i = 0; i < 3; ++i) {
            const bool compressed = kind == EnMember::SPREAD || kind == EnMember::COMPACT;
            // The corners name all four positions. One left out would come back from unpacking as
            // (0, 0, 0), while the mesh lies at y = 1, and would stretch the restored box.
            members.push_back(compressed ? static_cast<CRenderable*>(AddCompressed(4, 2, {0, 1, 2, Corner(3, 1), 2, 1}))
                                         : AddRenderable(4, kind == EnMember::INDEXED ? 6 : 0));
            // This reference keeps the node alive between leaving the scene's list and being filed
            // in the octree.
            const CRefPtr<CVisualNode> node = static_cast<CVisualNode*>(members.back()->GetSceneNode());
            m_scene->DetachObject(node.get());
            // The scale is uneven and each member has its own turn (0, 0.3 and 0.6 radians) and
            // place (x = -50, -10 and 30), so a box made with another member's transform would not
            // match.
            node->SetTransform(CMatrix4<float>::MakeScale({0.8f, 0.8f, 2.5f}) *
                               CMatrix4<float>::MakeRotation({0, 0, 1}, 0.3f * float(i)) *
                               CMatrix4<float>::MakeTranslation({40.0f * float(i) - 50, 7, 3}));
            octree->AddChild(node.get());
        }
        // Copies taken before the first packing. Later cycles are compared with these and not with
        // the cycle before, so errors that build up through repeated baking and unbaking are
        // caught.
        std::vector<CBox3<float>> boxes;
        for (const CRenderable* member : members)
            boxes.push_back(member->GetSceneNode()->GetBoundingBox());
        const auto expectBoxes = [&](const char* when, float tolerance) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                const CBox3<float>& box = members[i]->GetSceneNode()->GetBoundingBox();
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_NEAR(box.Min[axis], boxes[i].Min[axis], tolerance) << when << ", member " << i;
                    EXPECT_NEAR(box.Max[axis], boxes[i].Max[axis], tolerance) << when << ", member " << i;
                }
            }
        };
        for (int cycle = 0; cycle < 3; ++cycle) {
            // Only the compact kind asks for the compact form.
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
        // The four kinds use the same octree, so the members are taken out before the next kind
        // files its own.
        for (CRenderable* member : members)
            octree->RemoveChild(member->GetSceneNode());
    }
}

// The three corners below at a node: their positions and normals in the package's slice.
void ExpectSliceAt(const CRenderable& member, float z)
{
    const CRenderCmbLinker* linker = member.GetRenderCmbLinker();
    ASSERT_NE(linker, nullptr);
    EXPECT_EQ(linker->GetRenderCmbState(), CRenderCmbLinker::RCS_PACKED);
    ASSERT_EQ(linker->GetRenderVertexNum(), 3u);
    // The slice is found through the linker, so the check works wherever the member lies in its
    // package.
    const std::uint64_t start = linker->GetVertexStartInPackage();
    const CVertexBufferData& merged = *linker->GetPapentPackage()->GetVertexBufferData();
    const std::vector<CVec3<float>> positions = ReadElement(merged, VES_POSITION);
    const std::vector<CVec3<float>> normals = ReadElement(merged, VES_NORMAL);
    ASSERT_GE(positions.size(), start + 3);
    // The nodes in these tests are moved along z alone, so x and y stay those of the mesh's own
    // positions and z is the node's.
    EXPECT_EQ(positions[start], CVec3<float>(2, 1, z));
    EXPECT_EQ(positions[start + 1], CVec3<float>(2, 1, z));
    EXPECT_EQ(positions[start + 2], CVec3<float>(0, 1, z));
    EXPECT_EQ(normals[start], CVec3<float>(0, 1, 0));
    EXPECT_EQ(normals[start + 1], CVec3<float>(1, 0, 0));
    EXPECT_EQ(normals[start + 2], CVec3<float>(0, 1, 0));
}

// Position 2 appears with both normals and position 1 not at all, as in the first test.
const std::vector<unsigned> c_threeCorners{Corner(2, 1), Corner(2, 0), Corner(0, 1)};

TEST_F(CompressedCombine, AReferenceOfACombinedMeshPacksTheMeshsListsRebuiltInItsOwnSpace)
{
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, c_threeCorners, {0, 0, 5});
    Combine(true);
    CRenderCmbPackage* package = PackageOf(mesh);
    ASSERT_NE(package, nullptr);
    const auto* linker = static_cast<const CCpsMultiIndexRenderCmbLinker*>(mesh->GetRenderCmbLinker());
    // The caller owns these rebuilt lists; reading them leaves the mesh packed.
    const std::unique_ptr<CVertexBufferData> lists = linker->GetPackedStateSourceVertexBufferData();
    const std::unique_ptr<CIndexBufferData> corners = linker->GetPackedStateSourceIndexBufferData();
    ASSERT_NE(lists, nullptr);
    ASSERT_NE(corners, nullptr);
    const std::vector<CVec3<float>> positions = ReadElement(*lists, VES_POSITION);
    ASSERT_EQ(positions.size(), 3u);
    // Position 1 is named by no corner and never drawn.
    EXPECT_EQ(positions[0], CVec3<float>(0, 1, 0)) << "mapped back from the node's place";
    EXPECT_EQ(positions[2], CVec3<float>(2, 1, 0));
    EXPECT_EQ(ReadElement(*lists, VES_NORMAL, 2), (std::vector<CVec3<float>>{{1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(ReadIndices(*corners), (std::vector<std::uint32_t>(c_threeCorners.begin(), c_threeCorners.end())));

    // Each read is a copy of its own: two references packed at once do not share one.
    CRefRenderable* near = Place(new CRefRenderable(mesh), {0, 0, 7});
    CRefRenderable* far = Place(new CRefRenderable(mesh), {0, 0, -3});
    Combine(true);
    ASSERT_NE(PackageOf(near), nullptr);
    EXPECT_NE(PackageOf(near), package);
    EXPECT_EQ(PackageOf(near), PackageOf(far));
    // Had the reference taken the baked vertices, the mesh's place would be added to its own: z
    // would be 5 + 7 = 12 here, and 5 - 3 = 2 for the other.
    ExpectSliceAt(*near, 7);
    ExpectSliceAt(*far, -3);
    EXPECT_EQ(PackageOf(mesh), package) << "the mesh stays combined";

    // The two packages are undone separately: taking the references apart must leave the mesh's
    // package whole, which is unpacked afterwards.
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
    // The mesh is given no node, so the combine meets it only through the reference, and this
    // pointer keeps it for the checks at the end.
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
    // Position 1 is still (1, 1, 0). Lists rebuilt from the corners would hold zero there, so this
    // shows that the mesh's own data was never replaced.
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
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, c_threeCorners, {0, 0, 5});
    CRefRenderable* near = Place(new CRefRenderable(mesh), {0, 0, 7});
    CRefRenderable* far = Place(new CRefRenderable(mesh), {0, 0, -3});
    Combine(true);
    CRenderCmbPackage* package = PackageOf(mesh);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(PackageOf(near), package);
    EXPECT_EQ(PackageOf(far), package);
    // Three corners for each of the three members.
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 9u);
    ExpectSliceAt(*mesh, 5);
    ExpectSliceAt(*near, 7);
    ExpectSliceAt(*far, -3);
    package->Unpack();
    std::vector<unsigned> corners;
    // The mesh gets its corners back although two other members were expanded from the same lists.
    mesh->GetIndexArray(corners);
    EXPECT_EQ(corners, c_threeCorners);
}

TEST_F(CompressedCombine, TheCompactFormLeavesAReferenceApart)
{
    CMultiIndexRenderable* mesh = AddCompressed(3, 2, c_threeCorners);
    CRefRenderable* reference = Place(new CRefRenderable(mesh), {0, 0, 7});
    // The compact form works from its members' own lists, and a reference only points to those of
    // the mesh, so it is not taken in.
    Combine(false);
    EXPECT_NE(PackageOf(mesh), nullptr);
    EXPECT_EQ(PackageOf(reference), nullptr);
    const std::vector<CSceneNode*> children = RootChildren(*m_manager->GetRenderCmbTree());
    EXPECT_NE(std::find(children.begin(), children.end(), reference->GetSceneNode()), children.end())
        << "drawn plainly from the tree";
}

} // namespace
} // namespace kbe::test
