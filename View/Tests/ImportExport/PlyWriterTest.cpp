// The ASCII PLY writer: one file per primitive renderable of each visible visual node, named
// by its shared state set's number, in world coordinates; read back as text and through
// Assimp's PLY importer.

#include "ImportExport/ExportSupport.h"

#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GRenderable.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

const std::vector<CVec3<float>> c_triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// GoogleTest makes a new fixture for each test, so a test begins with its own empty folder. The
// process-wide export state does not go away with the fixture and has to be reset separately.
class PlyWriter : public ::testing::Test
{
protected:
    // The file counter lives in a singleton. Left over from an earlier test, it would change the
    // numbered suffixes expected here.
    void SetUp() override { CImportExportState::Reset(); }

    // The exporter takes only folder and stem from the path: "scene.ply" leads to names such as
    // scene_Material0.ply.
    bool Export(CSceneNode* node, const std::string& name = "scene.ply") const
    {
        return CModelExporter::Export(node, System::Utf8ToWide((m_folder.Path() / name).string()), L"", 1, nullptr,
                                      nullptr);
    }
    std::filesystem::path File(const std::string& name) const { return m_folder.Path() / name; }
    std::vector<std::string> Files() const { return FileNames(m_folder.Path()); }

    CTempDir m_folder;
};

TEST_F(PlyWriter, EachRenderableAFileNamedByItsStateSetInTheOrderFirstMet)
{
    const CRefPtr<CStateSet> red = new CStateSet;
    red->SetDiffuse(CColor(255, 0, 0));
    const CRefPtr<CStateSet> blue = new CStateSet;
    blue->SetDiffuse(CColor(0, 0, 255));
    // Another object of equal state: the same shared state set, the same name.
    const CRefPtr<CStateSet> alsoRed = new CStateSet;
    alsoRed->SetDiffuse(CColor(255, 0, 0));
    const CRefPtr<CGroupNode> group = new CGroupNode;
    group->AddChild(MakeVisual({MakeRenderable(c_triangle, {}, OT_TRIANGLE_LIST, red.get()),
                                MakeRenderable(c_triangle, {}, OT_TRIANGLE_LIST, blue.get())})
                        .get());
    // Red's number is 0 and its file name is already taken by the first renderable, so this one
    // gets the suffix _0. Blue, met second, is number 1.
    group->AddChild(MakeVisual({MakeRenderable(c_triangle, {}, OT_TRIANGLE_LIST, alsoRed.get())}).get());
    const CRefPtr<CVisualNode> hidden = MakeVisual({MakeRenderable(c_triangle)});
    hidden->SetVisible(false);
    group->AddChild(hidden.get());
    ASSERT_TRUE(Export(group.get()));
    // The file named for the export itself is never written.
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"scene_Material0.ply", "scene_Material0_0.ply", "scene_Material1.ply"}));
    // The counter holds the next suffix to try: _0 was used once, so it stands at 1.
    EXPECT_EQ(CImportExportState::GetInstance().plyFileCounter, 1u);
}

TEST_F(PlyWriter, TheCounterAdvancesUntilTheNameIsFreeAndExistingFilesStay)
{
    // The plain name and the first two suffixes are occupied, so the writer has to try four names
    // before it finds a free one.
    m_folder.WriteFile("scene_Material0.ply", "first");
    m_folder.WriteFile("scene_Material0_0.ply", "second");
    m_folder.WriteFile("scene_Material0_1.ply", "third");
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable(c_triangle)});
    ASSERT_TRUE(Export(node.get()));
    EXPECT_EQ(ReadLines(File("scene_Material0.ply")), std::vector<std::string>{"first"});
    EXPECT_EQ(ReadLines(File("scene_Material0_0.ply")), std::vector<std::string>{"second"});
    EXPECT_EQ(ReadLines(File("scene_Material0_1.ply")), std::vector<std::string>{"third"});
    EXPECT_EQ(ReadLines(File("scene_Material0_2.ply"))[0], "ply");
    // Suffixes 0 and 1 were skipped and 2 was used, which leaves the counter at 3.
    EXPECT_EQ(CImportExportState::GetInstance().plyFileCounter, 3u);
}

TEST_F(PlyWriter, TheTextOfARecordWithEveryAttribute)
{
    // The last vertex shows the number format: six significant digits, with an exponent where
    // needed, so 123456789 becomes 1.23457e+08. The indices 2 1 0 are reversed to prove that the
    // face line follows them and not the vertex order.
    CPrimitiveRenderable* renderable = MakeRenderable({{0, 0, 0}, {1.5f, 0, 0}, {0, 1e-7f, 123456789.0f}}, {2, 1, 0},
                                                      OT_TRIANGLE_LIST, nullptr, {{0, 0}, {0.25f, 1}, {1, 0.5f}});
    renderable->SetNormalArray({{0, 0, 1}, {0, 0, 1}, {0, 0, -1}});
    renderable->SetColorArray({CColor(1, 2, 3, 4), CColor(255, 0, 0, 255), CColor(0, 0, 0, 0)});
    const CRefPtr<CVisualNode> node = MakeVisual({renderable});
    ASSERT_TRUE(Export(node.get()));
    // The values of a vertex line must follow the order of the property lines: position, normal,
    // colour, texture coordinates. With coordinates present the vertex line has no trailing space,
    // whereas the face line keeps one.
    const std::vector<std::string> expected = {
        "ply",
        "format ascii 1.0",
        "comment KBE generated",
        "element vertex 3",
        "property float x",
        "property float y",
        "property float z",
        "property float nx",
        "property float ny",
        "property float nz",
        "property uchar red",
        "property uchar green",
        "property uchar blue",
        "property uchar alpha",
        "property float texture_u",
        "property float texture_v",
        "element face 1",
        "property list uchar int vertex_indices",
        "end_header",
        "0 0 0 0 0 1 1 2 3 4 0 0",
        "1.5 0 0 0 0 1 255 0 0 255 0.25 1",
        "0 1e-07 1.23457e+08 0 0 -1 0 0 0 0 1 0.5",
        "3 2 1 0 ",
    };
    EXPECT_EQ(ReadLines(File("scene_Material0.ply")), expected);
}

TEST_F(PlyWriter, WithoutIndicesTheVerticesByThreeAreTheFaces)
{
    // Five vertices hold one whole triangle; the two left over make no face but are still written
    // as vertices.
    const CRefPtr<CVisualNode> node =
        MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}})});
    ASSERT_TRUE(Export(node.get()));
    const std::vector<std::string> lines = ReadLines(File("scene_Material0.ply"));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[3], "element vertex 5");
    EXPECT_EQ(lines[7], "element face 1");
    // Without coordinates a vertex line ends in a space.
    EXPECT_EQ(lines[10], "0 0 0 ");
    EXPECT_EQ(lines[14], "2 2 0 ");
    EXPECT_EQ(lines[15], "3 0 1 2 ");
}

TEST_F(PlyWriter, NodesArrivePlacedAndMirroredFacesTurnRound)
{
    // A quarter turn about z, exact in floats, then 10 along x.
    const CMatrix4<float> turned(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1);
    // The negative y scale mirrors the node, which would turn its triangles inside out, so the
    // writer must reverse their corners. The scale stands on the left and is applied before the
    // translation.
    const CMatrix4<float> mirrored =
        CMatrix4<float>::MakeScale(CVec3<float>(1, -2, 1)) * CMatrix4<float>::MakeTranslation(CVec3<float>(0, 0, 5));
    // A state differing from the default gives the second renderable a number of its own, so the
    // two results land in files with predictable names.
    const CRefPtr<CStateSet> second = new CStateSet;
    second->SetShininess(3);
    CPrimitiveRenderable* first = MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    first->SetNormalArray({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    CPrimitiveRenderable* other = MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3},
                                                 OT_TRIANGLE_LIST, second.get());
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CVisualNode> a = MakeVisual({first}, turned);
    const CRefPtr<CVisualNode> b = MakeVisual({other}, mirrored);
    group->AddChild(a.get());
    group->AddChild(b.get());
    ASSERT_TRUE(Export(group.get()));
    const struct
    {
        const char* file;
        const CPrimitiveRenderable* renderable;
        const CMatrix4<float>* world;
    } cases[] = {{"scene_Material0.ply", first, &turned}, {"scene_Material1.ply", other, &mirrored}};
    for (const auto& c : cases) {
        std::string error;
        // Reading through Assimp checks the file as another program sees it, independently of the
        // text layout.
        const std::optional<std::vector<Corners>> read = AssimpTriangles(File(c.file), error);
        ASSERT_TRUE(read) << c.file << ": " << error;
        // The expected triangles are computed from the untouched renderable and the node's matrix.
        // The tolerance covers the digits lost in the text.
        EXPECT_TRUE(SameTriangles(*read, ExpectedTriangles(*c.renderable, c.world), 1e-5f)) << c.file;
    }
    // Normals turn with the node: (1, 0, 0) becomes (0, 1, 0).
    const std::vector<std::string> lines = ReadLines(File("scene_Material0.ply"));
    EXPECT_EQ(lines[14], "10 1 0 0 1 0 ");
}

TEST_F(PlyWriter, StripsAndReferencesToPrimitiveRenderables)
{
    // Five strip vertices stand for three triangles, 0 1 2, 2 1 3 and 2 3 4. The writer must swap
    // corners in the middle one to keep the winding.
    const CRefPtr<CPrimitiveRenderable> strip =
        MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}, {}, OT_TRIANGLE_STRIP);
    const CRefPtr<CStateSet> own = new CStateSet;
    own->SetShininess(5);
    auto* reference = new CRefRenderable(strip.get());
    // The state set belongs to the reference, not to the strip it shows, and so decides the file
    // name: scene_Material1.ply.
    reference->SetStateSet(own.get());
    const CMatrix4<float> placed = CMatrix4<float>::MakeTranslation(CVec3<float>(0, 0, 7));
    const CRefPtr<CGroupNode> group = new CGroupNode;
    group->AddChild(MakeVisual({strip.get()}).get());
    group->AddChild(MakeVisual({reference}, placed).get());
    ASSERT_TRUE(Export(group.get()));
    std::string error;
    const std::optional<std::vector<Corners>> plain = AssimpTriangles(File("scene_Material0.ply"), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_TRUE(SameTriangles(*plain, ExpectedTriangles(*strip, nullptr), 1e-6f));
    const std::optional<std::vector<Corners>> shown = AssimpTriangles(File("scene_Material1.ply"), error);
    ASSERT_TRUE(shown) << error;
    // The reference has no geometry of its own, so the expectation combines the strip's triangles
    // with the matrix of the node that holds the reference.
    EXPECT_TRUE(SameTriangles(*shown, ExpectedTriangles(*strip, &placed), 1e-6f));
}

TEST_F(PlyWriter, LinesAndPointsMakeNoFile)
{
    const CRefPtr<CVisualNode> node =
        MakeVisual({MakeRenderable(c_triangle, {}, OT_LINE_STRIP), MakeRenderable(c_triangle, {}, OT_POINT_LIST)});
    CLogCapture log;
    // Renderables without triangles are logged and skipped but do not fail the export, unlike the
    // bad index in a later test.
    ASSERT_TRUE(Export(node.get()));
    EXPECT_EQ(log.Count(L"no triangle in renderable.", LL_INVALID_ARGUMENT), 2);
    EXPECT_TRUE(Files().empty());
}

TEST_F(PlyWriter, AFolderInTheFileNameKeepsItsDots)
{
    // The dot in the folder name must survive when the extension is removed; cutting the path at
    // its first dot would lose the folder.
    std::filesystem::create_directories(File("a.b"));
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable(c_triangle)});
    ASSERT_TRUE(Export(node.get(), "a.b/scene.ply"));
    EXPECT_EQ(FileNames(File("a.b")), std::vector<std::string>{"scene_Material0.ply"});
}

TEST_F(PlyWriter, AFailedRecordStopsTheExportAndLeavesTheFilesBeforeIt)
{
    const CRefPtr<CStateSet> other = new CStateSet;
    other->SetShininess(9);
    // Three vertices allow the indices 0 to 2, so the index 3 fails the second record. The third
    // renderable is valid and shows that nothing is written after a failure: it would have become
    // scene_Material0_0.ply.
    const CRefPtr<CVisualNode> node =
        MakeVisual({MakeRenderable(c_triangle), MakeRenderable(c_triangle, {0, 1, 3}, OT_TRIANGLE_LIST, other.get()),
                    MakeRenderable(c_triangle)});
    CLogCapture log;
    EXPECT_FALSE(Export(node.get()));
    EXPECT_TRUE(
        log.Contains(L"Index exceeds the vertices of the renderable: [index: 3], [vertex: 3]", LL_FAILED_OPERATION));
    // The file written before the failure stays, and the failed record leaves none of its own.
    EXPECT_EQ(Files(), std::vector<std::string>{"scene_Material0.ply"});
}

TEST_F(PlyWriter, AFolderThatCannotTakeTheFilesFailsTheExport)
{
    // A plain file stands where the export path needs a folder, so no file can be created below
    // it.
    m_folder.WriteFile("blocked", "a file, not a folder");
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable(c_triangle)});
    CLogCapture log;
    // The log names the final file, material number included, and not the scene.ply that was asked
    // for.
    EXPECT_FALSE(Export(node.get(), "blocked/scene.ply"));
    EXPECT_TRUE(log.Contains(L"The PLY file #" + System::Utf8ToWide(File("blocked").string()) +
                                 L"/scene_Material0.ply# cannot be written",
                             LL_FAILED_OPERATION));
}

} // namespace
} // namespace kbe::test
