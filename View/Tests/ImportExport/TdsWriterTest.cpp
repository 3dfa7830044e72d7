// The 3DS writer's meshes: each renderable of a visible visual node becomes one mesh in world
// coordinates with a node of its own, read back through the engine's 3DS adapter and through
// Assimp's 3DS importer; the limits of the format, what is skipped, progress, and a file that
// appears only once it is whole.

#include "ImportExport/ExportSupport.h"

#include "Support/LogCapture.h"
#include "Support/ProgressRecorder.h"
#include "Support/TempDir.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GScene.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <functional>

namespace kbe::test {
namespace {

// The tests append the vertex count, the triangle count and the closing bracket to this prefix, so
// a match shows which counts were refused and not only that some limit was hit.
const std::wstring c_limitMessage = L"Vertex or face number exceeds limitation: [vertex: ";

// GoogleTest builds a new fixture for each test, so no test sees a file of another. Within one
// test the default file name is shared: a second export meets the file of the first.
class TdsWriter : public ::testing::Test
{
protected:
    // The state is reached through static calls and so outlives the fixture; without the reset an
    // export could start from what an earlier test left behind.
    void SetUp() override { CImportExportState::Reset(); }

    std::filesystem::path File(const std::string& name = "model.3ds") const { return m_folder.Path() / name; }
    // Writes to the default path of File() and takes a plain pointer, so the caller has to hold a
    // reference to the node for the length of the call.
    bool Export(CSceneNode* node, double factor = 1.0, IObserver* observer = nullptr) const
    {
        return CModelExporter::Export(node, System::Utf8ToWide(File().string()), L"", factor, observer, nullptr);
    }
    /// The file's triangles through the adapter and through Assimp, each against the expected.
    static void ExpectTriangles(const std::filesystem::path& file, const std::vector<Corners>& expected)
    {
        EXPECT_TRUE(SameTriangles(TdsTriangles(ReadTds(file)), expected, 1e-6f)) << "through the adapter";
        std::string error;
        const std::optional<std::vector<Corners>> assimp = AssimpTriangles(file, error);
        // An assertion here, since the optional is dereferenced next. It leaves only this helper:
        // the calling test runs on, marked as failed.
        ASSERT_TRUE(assimp) << error;
        EXPECT_TRUE(SameTriangles(*assimp, expected, 1e-6f)) << "through Assimp";
    }

    CTempDir m_folder;
};

TEST_F(TdsWriter, TwoRenderablesOfOneStateSetAreTwoMeshesOfOneMaterial)
{
    const CRefPtr<CStateSet> states = new CStateSet;
    // No indices: the three vertices are taken in order as one triangle. The second renderable
    // shares its four vertices between two triangles, so both ways of forming a list are covered.
    CPrimitiveRenderable* first = MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, OT_TRIANGLE_LIST, states.get());
    CPrimitiveRenderable* second = MakeRenderable({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {0, 1, 2, 2, 1, 3},
                                                  OT_TRIANGLE_LIST, states.get());
    const CRefPtr<CVisualNode> node = MakeVisual({first, second});
    ASSERT_TRUE(Export(node.get()));

    const tds::File file = ReadTds(File());
    // The sizes are asserted before the loop indexes the vectors; with an expectation a missing
    // mesh would turn into a read past the end.
    ASSERT_EQ(file.meshes.size(), 2u);
    ASSERT_EQ(file.nodes.size(), 2u);
    ASSERT_EQ(file.materials.size(), 1u);
    EXPECT_EQ(file.materials[0].name, "m0");
    // Numbers in names start at one, indices at zero: for m = 0 the mesh is "M1", its node "NM1",
    // its mesh index 0 and its smoothing value 1. Material 0 in both meshes shows that the shared
    // state set was not written twice.
    for (std::size_t m = 0; m < 2; ++m) {
        const std::string name = "M" + std::to_string(m + 1);
        EXPECT_EQ(file.meshes[m].name, name);
        EXPECT_EQ(file.nodes[m].instanceName, "N" + name);
        EXPECT_EQ(file.nodes[m].mesh, std::int32_t(m));
        EXPECT_EQ(file.nodes[m].parent, -1);
        for (const tds::Face& face : file.meshes[m].faces) {
            EXPECT_EQ(face.smoothing, m + 1) << name;
            EXPECT_EQ(face.material, 0) << name;
        }
    }
    // The expected triangles are gathered in the order of the renderables, the order in which the
    // meshes were checked above.
    std::vector<Corners> expected = ExpectedTriangles(*first, nullptr);
    for (const Corners& triangle : ExpectedTriangles(*second, nullptr))
        expected.push_back(triangle);
    ExpectTriangles(File(), expected);
}

// One row of the table below. The points are compared separately from the face numbers, so a row
// gives only the numbers, and the positions are worked out from the renderable itself.
struct GeometryCase
{
    const char* what;
    // A function rather than a pointer: the renderable is made inside the loop, after the reset,
    // and given to the node of that round.
    std::function<CPrimitiveRenderable*()> make;
    // Empty where the node gets no transform of its own.
    std::optional<CMatrix4<float>> transform;
    double factor;
    /// The faces as point numbers of the mesh.
    std::vector<std::array<std::uint16_t, 3>> faces;
};

TEST_F(TdsWriter, FacesAndPositionsOfListsStripsFansAndTransforms)
{
    const std::vector<CVec3<float>> five = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}};
    // In a strip every second triangle swaps its last two corners to keep the winding: vertices 1,
    // 2, 3 become the face 1, 3, 2. A fan keeps vertex 0 in each face. The last row has five
    // vertices in a list: three make one face and the two left over make none.
    const GeometryCase cases[] = {
        {"a strip of five vertices",
         [&] { return MakeRenderable(five, {}, OT_TRIANGLE_STRIP); },
         std::nullopt,
         1,
         {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},
        {"an indexed strip, from the indices",
         [&] {
             // Faces carry the vertex numbers found in the indices, not positions within the index
             // list. The first three indices give 4, 3, 2; the next window 3, 2, 1 is an odd one
             // and is swapped to 3, 1, 2.
             return MakeRenderable(five, {4, 3, 2, 1}, OT_TRIANGLE_STRIP);
         },
         std::nullopt,
         1,
         {{4, 3, 2}, {3, 1, 2}}},
        {"a fan around its first vertex",
         [&] { return MakeRenderable(five, {}, OT_TRIANGLE_FAN); },
         std::nullopt,
         1,
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {"a mirroring node turns the faces round",
         [&] {
             // A scale of -1 along x has a negative determinant and flips the winding of the
             // transformed points. Each face is therefore expected in reverse: 0, 1, 2 becomes 2,
             // 1, 0, and 2, 1, 3 becomes 3, 1, 2.
             return MakeRenderable(five, {0, 1, 2, 2, 1, 3});
         },
         CMatrix4<float>::MakeScale(CVec3<float>(-1, 1, 1)),
         1,
         {{2, 1, 0}, {3, 1, 2}}},
        {"a remainder of a list makes no face", [&] { return MakeRenderable(five); }, std::nullopt, 1, {{0, 1, 2}}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so each row needs its own reset.
        CImportExportState::Reset();
        CPrimitiveRenderable* renderable = c.make();
        const CRefPtr<CVisualNode> node = MakeVisual({renderable}, c.transform);
        ASSERT_TRUE(Export(node.get(), c.factor));
        const tds::File file = ReadTds(File());
        ASSERT_EQ(file.meshes.size(), 1u);
        std::vector<std::array<std::uint16_t, 3>> faces;
        for (const tds::Face& face : file.meshes[0].faces)
            faces.push_back(face.points);
        // The exact numbers pin the order of the corners as well as the choice of vertices.
        EXPECT_EQ(faces, c.faces);
        // Points are stored in world coordinates, so the expected ones go through the node's
        // absolute transform and the factor too.
        ExpectTriangles(File(), ExpectedTriangles(*renderable, node->GetAbsoluteTransform(nullptr), c.factor));
    }
}

TEST_F(TdsWriter, TheFactorAndTheWorldTranslationPlaceAPoint)
{
    const CRefPtr<CVisualNode> node =
        MakeVisual({MakeRenderable({{0.001f, 0, 0}, {0.002f, 0, 0}, {0.001f, 0.001f, 0}})},
                   CMatrix4<float>::MakeTranslation(CVec3<float>(1, 2, 3)));
    ASSERT_TRUE(Export(node.get(), 1000));
    const tds::File file = ReadTds(File());
    ASSERT_EQ(file.meshes.size(), 1u);
    const CVec3<float> point = file.meshes[0].points[0];
    EXPECT_NEAR(point.x, 1001, 1e-3);
    EXPECT_NEAR(point.y, 2000, 1e-3);
    EXPECT_NEAR(point.z, 3000, 1e-3);
}

// One row of the limit table: the size of the renderable, and whether the export is expected to
// succeed with it.
struct LimitCase
{
    const char* what;
    unsigned vertices;
    unsigned triangles;
    bool written;
};

/// A zigzag of vertices along x, its triangles running over them again and again.
CPrimitiveRenderable* MakeCounted(unsigned vertices, unsigned triangles)
{
    std::vector<CVec3<float>> positions;
    // The alternating y keeps three neighbouring vertices off one line, so no triangle collapses.
    for (unsigned i = 0; i < vertices; ++i)
        positions.emplace_back(float(i), float(i % 2), 0.0f);
    std::vector<unsigned> indices;
    for (unsigned t = 0; t < triangles; ++t) {
        // The remainder keeps the indices in range however many triangles are asked for: the
        // largest start is vertices - 3, whose last corner is vertices - 1. With 30000 vertices
        // the starts repeat after 29998 triangles. At least three vertices are needed, or the
        // divisor is zero or wraps around.
        const unsigned first = t % (vertices - 2);
        indices.insert(indices.end(), {first, first + 1, first + 2});
    }
    return MakeRenderable(positions, indices);
}

// A renderable the format cannot hold fails the export with the limit message and leaves the
// file that was there as it was; exactly the limit is written.
TEST_F(TdsWriter, ARenderableBeyondTheLimitsFailsTheExportAndLeavesTheOldFile)
{
    // Each limit is tried at 65000 and one above, with the other count well below its own, so a
    // refusal can be put down to one of them.
    const LimitCase cases[] = {
        {"30000 vertices and 65000 triangles", 30000, 65000, true},
        {"30000 vertices and 65001 triangles", 30000, 65001, false},
        {"65000 vertices", 65000, 10, true},
        {"65001 vertices", 65001, 10, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = "the file of an earlier export";
        // Written anew for each row, since a successful export replaces it and the next row needs
        // the old content to compare with.
        m_folder.WriteFile("model.3ds", before);
        const CRefPtr<CVisualNode> node = MakeVisual({MakeCounted(c.vertices, c.triangles)});
        CLogCapture log;
        EXPECT_EQ(Export(node.get()), c.written);
        const std::wstring message =
            c_limitMessage + std::to_wstring(c.vertices) + L"], [triangle: " + std::to_wstring(c.triangles) + L"]";
        // Checked both ways: a refused renderable logs the message with its own counts, and one
        // exactly at the limit does not.
        EXPECT_EQ(log.Contains(message, LL_FAILED_OPERATION), !c.written);
        if (c.written) {
            const tds::File file = ReadTds(File());
            ASSERT_EQ(file.meshes.size(), 1u);
            EXPECT_EQ(file.meshes[0].points.size(), c.vertices);
            EXPECT_EQ(file.meshes[0].faces.size(), c.triangles);
        } else {
            // The content is compared and not just the existence, so a file cut short or partly
            // overwritten would be noticed.
            const std::vector<std::uint8_t> bytes = ReadFileBytes(File());
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), before);
        }
        // Holds after success and failure alike: no temporary file may stay in the folder.
        EXPECT_EQ(FileNames(m_folder.Path()), std::vector<std::string>{"model.3ds"}) << "nothing left beside it";
    }
}

// The limits count per renderable and not per node. A grid of 249 by 99 cells has 250 * 100 =
// 25000 vertices and 249 * 99 * 2 = 49302 triangles, each below 65000, while the node's totals are
// far above.
TEST_F(TdsWriter, ANodeOfManyVerticesInSeveralRenderablesArrivesWhole)
{
    // Four renderables of 25,000 vertices: 100,000 in the node.
    std::vector<CRenderable*> grids;
    std::vector<Corners> expected;
    for (int i = 0; i < 4; ++i) {
        grids.push_back(MakeGrid(249, 99));
        for (const Corners& triangle : ExpectedTriangles(*static_cast<CPrimitiveRenderable*>(grids.back()), nullptr))
            expected.push_back(triangle);
    }
    const CRefPtr<CVisualNode> node = MakeVisual(grids);
    ASSERT_TRUE(Export(node.get()));
    const tds::File file = ReadTds(File());
    ASSERT_EQ(file.meshes.size(), 4u);
    std::size_t points = 0;
    for (const tds::Mesh& mesh : file.meshes)
        points += mesh.points.size();
    EXPECT_EQ(points, 100000u);
    ExpectTriangles(File(), expected);
}

TEST_F(TdsWriter, ALodNodeWritesItsFinestLevelWithinTheLimits)
{
    const CRefPtr<CLodVisualNode> node = new CLodVisualNode;
    // The two levels differ in size, 8 triangles against 2, so writing the coarse one, or both,
    // would fail the comparison.
    CPrimitiveRenderable* fine = MakeGrid(2, 2);
    node->AddLodRenderable(CLodVisualNode::LEVEL_0, fine);
    node->AddLodRenderable(CLodVisualNode::LEVEL_1, MakeGrid(1, 1));
    ASSERT_TRUE(Export(node.get()));
    EXPECT_EQ(ReadTds(File()).meshes.size(), 1u);
    ExpectTriangles(File(), ExpectedTriangles(*fine, nullptr));

    // Too many vertices at the finest level are no longer passed over without a word.
    node->AddLodRenderable(CLodVisualNode::LEVEL_0, MakeGrid(65000, 1));
    CLogCapture log;
    EXPECT_FALSE(Export(node.get()));
    // 65000 cells by 1 make 65001 * 2 = 130002 vertices and 65000 * 2 = 130000 triangles. The
    // counts in the message show that the finest level was judged, not a coarser one that would
    // have fitted.
    EXPECT_TRUE(log.Contains(c_limitMessage + L"130002], [triangle: 130000]", LL_FAILED_OPERATION));
}

TEST_F(TdsWriter, LinesPointsAndHiddenNodes)
{
    const CRefPtr<CStateSet> lines = new CStateSet;
    const CRefPtr<CStateSet> faces = new CStateSet;
    // The red tells the two state sets apart in the file, where materials are found by index.
    faces->SetDiffuse(CColor(255, 0, 0));
    const CRefPtr<CGroupNode> group = new CGroupNode;
    // The returned counted pointer ends with the statement, so the group's own reference has to
    // keep the visual node.
    group->AddChild(MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}}, {}, OT_LINE_LIST, lines.get()),
                                MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, OT_TRIANGLE_LIST, faces.get())})
                        .get());
    const CRefPtr<CVisualNode> hidden = MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    hidden->SetVisible(false);
    group->AddChild(hidden.get());
    CLogCapture log;
    ASSERT_TRUE(Export(group.get()));
    // A renderable without triangles is logged and skipped; it does not fail the export, which
    // returned true above.
    EXPECT_TRUE(log.Contains(L"no triangle in renderable.", LL_INVALID_ARGUMENT));
    const tds::File file = ReadTds(File());
    // Just the triangle list is left: the hidden node's triangle would have made a second mesh.
    ASSERT_EQ(file.meshes.size(), 1u);
    // The line list counted: the mesh's number skips one.
    EXPECT_EQ(file.meshes[0].name, "M2");
    // The line list's state set was met first: its material is written, unused.
    ASSERT_EQ(file.materials.size(), 2u);
    EXPECT_EQ(file.meshes[0].faces[0].material, 1);
    // The byte 255 comes back as 1 in the file's range from 0 to 1.
    EXPECT_EQ(file.materials[1].diffuse, (std::array<float, 3>{1, 0, 0}));
}

// A renderable without a state set of its own draws with a default one, which it is written
// with: its faces name a material.
TEST_F(TdsWriter, ARenderableWithoutAStateSetIsWrittenWithTheOneItDrawsWith)
{
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    ASSERT_TRUE(Export(node.get()));
    const tds::File file = ReadTds(File());
    ASSERT_EQ(file.materials.size(), 1u);
    EXPECT_EQ(file.meshes[0].faces[0].material, 0);
}

// Steps are counted over the visual nodes, not the group: four of them give 25, 50, 75 and 100.
// Counting the group as well would give five steps.
TEST_F(TdsWriter, ProgressAfterEachCollectedNodeEndsAt100)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    for (int i = 0; i < 4; ++i)
        group->AddChild(MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}).get());
    CProgressRecorder progress;
    ASSERT_TRUE(Export(group.get(), 1, &progress));
    EXPECT_EQ(progress.percents, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(progress.events, std::vector<unsigned>(4, unsigned(CModelExporter::c_exportProgress)));

    CProgressRecorder empty;
    const CRefPtr<CGroupNode> nothing = new CGroupNode;
    ASSERT_TRUE(Export(nothing.get(), 1, &empty));
    // An empty group still reports its end once, so an observer waiting for 100 gets it.
    EXPECT_EQ(empty.percents, std::vector<int>{100});
    // This export went to the same path as the one before, so empty lists also show that the four
    // earlier meshes were replaced.
    const tds::File file = ReadTds(File());
    EXPECT_TRUE(file.meshes.empty());
    EXPECT_TRUE(file.materials.empty());
}

TEST_F(TdsWriter, AnIndexOutsideTheRenderablesVerticesFailsTheExport)
{
    // Three vertices allow the indices 0 to 2. The bad index comes last, after two good ones, so
    // checking only the first would not find it.
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 7})});
    CLogCapture log;
    EXPECT_FALSE(Export(node.get()));
    EXPECT_TRUE(
        log.Contains(L"Index exceeds the vertices of the renderable: [index: 7], [vertex: 3]", LL_FAILED_OPERATION));
    // The folder was empty before, so a failed export must not leave even a started file under the
    // final name.
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(TdsWriter, AFolderThatCannotTakeTheFileFailsTheExport)
{
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    // A regular file stands where the path needs a folder, so creating the file below it fails
    // whatever the access rights are.
    const std::filesystem::path blocked = m_folder.WriteFile("blocked", "a file, not a folder");
    CLogCapture log;
    EXPECT_FALSE(CModelExporter::Export(node.get(), System::Utf8ToWide((blocked / "model.3ds").string()), L"", 1,
                                        nullptr, nullptr));
    // Only that something was logged is required; the wording is left open.
    EXPECT_FALSE(log.Entries().empty());
}

// Positions are read as the element's type stores them, not always as floats.
TEST_F(TdsWriter, ShortPositionsAreReadAsWholeNumbers)
{
    CVertexBufferData* vertices = new CVertexBufferData;
    // The only element is a position of three shorts, which makes a vertex 6 bytes long, matching
    // the size given to the buffer below. Read as floats, a position would take 12 bytes and run
    // into the next vertex.
    vertices->SetVertexDeclaration(
        CVertexDeclarationMananger::GetInstance()->GetOrCreateDeclarationStream({{0, 0, VET_SHORT3, VES_POSITION}}));
    // The values need all of a short: 300 does not fit a byte and -2 needs its sign. They are
    // expected back unscaled, 300 as 300.0.
    const std::int16_t shorts[] = {0, 0, 0, 300, 0, 0, 0, -2, 7};
    const CRefPtr<CVertexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateVertexBuffer(
        sizeof(std::int16_t) * 3, 3, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
    buffer->WriteData(shorts);
    vertices->GetVertexBufferBinding()->SetBinding(0, buffer);
    vertices->SetVertexCount(3);
    auto* renderable = new CPrimitiveRenderable(false);
    // Without index data the three vertices form the triangle in their stored order.
    renderable->SetVertexIndexBufferData(vertices, nullptr);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    const CRefPtr<CVisualNode> node = MakeVisual({renderable});
    ASSERT_TRUE(Export(node.get()));
    ExpectTriangles(File(), {{CVec3<float>(0, 0, 0), CVec3<float>(300, 0, 0), CVec3<float>(0, -2, 7)}});
}

// A batch renderable writes its own part of the buffers that hold it: its slice of a package,
// or its source while nothing has processed it.
TEST_F(TdsWriter, BatchRenderablesWriteTheirOwnVertices)
{
    const CRefPtr<CScene> scene = new CScene;
    const CRefPtr<CStateSet> states = new CStateSet;
    std::vector<CRefPtr<CBatchNode>> nodes;
    std::vector<Corners> expected;
    for (int i = 0; i < 4; ++i) {
        // Nodes 0 and 2 are indexed quads of four vertices, nodes 1 and 3 single triangles without
        // indices: six triangles in all, with both kinds mixed in one package.
        const bool indexed = i % 2 == 0;
        CRefPtr<CBatchNode> node = new CBatchNode;
        // The steps of 10 along x keep the nodes apart, so a slice taken from the wrong node gives
        // positions that match nothing expected.
        node->SetPosition(CVec3<float>(float(i) * 10, 0, 0));
        CBatchRenderable* batch = node->CreateBatchRenderable();
        const std::vector<CVec3<float>> positions = {{0, 0, float(i)}, {1, 0, 0}, {0, 1, 0}, {1, 1, float(i)}};
        const unsigned indices[] = {0, 1, 2, 2, 1, 3};
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
        batch->SetPrimitiveData(positions.data(), indexed ? 4 : 3, nullptr, nullptr, nullptr, nullptr,
                                indexed ? indices : nullptr, indexed ? 6 : 0);
        batch->SetStateSet(states.get());
        const CVec3<float> offset(float(i) * 10, 0, 0);
        const unsigned corners = indexed ? 6 : 3;
        // The expected corners are the local positions plus the node's offset, looked up through
        // the indices where there are any.
        for (unsigned t = 0; t < corners; t += 3)
            expected.push_back({positions[indexed ? indices[t] : t] + offset,
                                positions[indexed ? indices[t + 1] : t + 1] + offset,
                                positions[indexed ? indices[t + 2] : t + 2] + offset});
        nodes.push_back(node);
    }
    // Unprocessed, outside a scene.
    const CRefPtr<CGroupNode> loose = new CGroupNode;
    for (const CRefPtr<CBatchNode>& node : nodes)
        loose->AddChild(node.get());
    ASSERT_TRUE(Export(loose.get()));
    ExpectTriangles(File(), expected);

    // Packed into one package of the scene.
    for (const CRefPtr<CBatchNode>& node : nodes) {
        // The vector's own reference keeps the node alive between leaving the group and entering
        // the scene.
        loose->RemoveChild(node.get());
        scene->AttachObject(node.get());
    }
    // Packing comes after all the nodes are attached, so that each of them can be part of it.
    scene->PackBatchPackage();
    for (const CRefPtr<CBatchNode>& node : nodes) {
        unsigned offset = 0, count = 0;
        CRenderOperation operation;
        static_cast<CBatchRenderable*>(node->GetRenderable(0))->GetSerializationData(operation, &offset, &count);
        // Checks that each batch offers vertex data before the export relies on it.
        ASSERT_TRUE(operation.vertexData);
    }
    ASSERT_TRUE(Export(scene->GetRootNode()));
    std::vector<Corners> written = TdsTriangles(ReadTds(File()));
    // The octree may hand the nodes out in another order: compare as sets of triangles.
    const auto less = [](const Corners& a, const Corners& b) {
        return std::lexicographical_compare(&a[0].x, &a[0].x + 9, &b[0].x, &b[0].x + 9);
    };
    // Both lists get the same order, so only the set of triangles counts; the corners inside a
    // triangle are not sorted.
    std::sort(written.begin(), written.end(), less);
    std::sort(expected.begin(), expected.end(), less);
    EXPECT_TRUE(SameTriangles(written, expected, 1e-5f));
}

} // namespace
} // namespace kbe::test
