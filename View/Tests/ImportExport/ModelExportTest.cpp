// Model export as the host and the bound calculation call it: the writer chosen by the file's
// extension, the texture folder made first whatever the extension, and a model file's boundary
// nodes written out as a new model file.

#include "ImportExport/ExportSupport.h"

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <Brannick/GBoundCalculation.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GGroupNode.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <set>

namespace kbe::test {
namespace {

std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

class ModelExport : public ::testing::Test
{
protected:
    void SetUp() override { CImportExportState::Reset(); }

    /// A node of one textured triangle.
    CRefPtr<CVisualNode> TexturedTriangle() const
    {
        const std::filesystem::path picture = WritePicture(m_folder.Path() / "picture.png", FIF_PNG, 2, 2, 24, Pattern);
        const CRefPtr<CStateSet> states = new CStateSet;
        states->CreateTextureState(MakeTexture(Wide(m_folder.Path() / "source" / "brick.png"), picture), 0);
        return MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, OT_TRIANGLE_LIST, states.get())});
    }

    CTempDir m_folder;
};

TEST_F(ModelExport, TheExtensionChoosesTheWriterWithoutRegardToCase)
{
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    ASSERT_TRUE(CModelExporter::Export(node.get(), Wide(m_folder.Path() / "upper.3DS"), L"", 1, nullptr, nullptr));
    EXPECT_EQ(ReadTds(m_folder.Path() / "upper.3DS").meshes.size(), 1u);
    ASSERT_TRUE(CModelExporter::Export(node.get(), Wide(m_folder.Path() / "upper.PLY"), L"", 1, nullptr, nullptr));
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path() / "upper_Material0.ply"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "upper.PLY"));

    CLogCapture log;
    EXPECT_FALSE(CModelExporter::Export(nullptr, Wide(m_folder.Path() / "none.3ds"), L"", 1, nullptr, nullptr));
    EXPECT_FALSE(CModelExporter::Export(nullptr, Wide(m_folder.Path() / "none.ply"), L"", 1, nullptr, nullptr));
    EXPECT_EQ(log.Entries().size(), 2u);
}

// Nothing written is no success: the bound calculation relies on the answer.
TEST_F(ModelExport, AnExtensionNoWriterTakesAnswersFalseButMakesTheTextureFolder)
{
    const CRefPtr<CVisualNode> node = TexturedTriangle();
    CLogCapture log;
    const std::filesystem::path file = m_folder.Path() / "out" / "m.obj";
    EXPECT_FALSE(CModelExporter::Export(node.get(), Wide(file), L"tex", 1, nullptr, nullptr));
    EXPECT_TRUE(log.Contains(L"No model writer can write \"" + Wide(file) + L"\"", LL_INVALID_ARGUMENT));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() / "out" / "tex"));
    EXPECT_TRUE(FileNames(m_folder.Path() / "out").empty());
    EXPECT_TRUE(FileNames(m_folder.Path() / "out" / "tex").empty());
}

TEST_F(ModelExport, TheTextureFolderIsTheModelsOrAbsolute)
{
    const std::filesystem::path absolute = m_folder.Path() / "elsewhere" / "maps";
    const std::filesystem::path blocker = m_folder.WriteFile("out/blocked", "a file, not a folder");
    const struct
    {
        const char* what;
        std::wstring textureFolder;
        std::filesystem::path expected;
    } cases[] = {
        {"relative to the model's folder", L"tex", m_folder.Path() / "out" / "tex"},
        {"with a separator of either kind", L"a\\b", m_folder.Path() / "out" / "a" / "b"},
        {"a leading '/' is absolute", Wide(absolute), absolute},
        {"a Windows drive names its last part in the model's folder", L"C:\\textures",
         m_folder.Path() / "out" / "textures"},
        {"none: the model's folder", L"", m_folder.Path() / "out"},
        {"one that cannot be made: the model's folder", L"blocked", m_folder.Path() / "out"},
    };
    const CRefPtr<CVisualNode> node = TexturedTriangle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImportExportState::Reset();
        ASSERT_TRUE(CModelExporter::Export(node.get(), Wide(m_folder.Path() / "out" / "m.3ds"), c.textureFolder, 1,
                                           nullptr, nullptr));
        EXPECT_TRUE(std::filesystem::exists(c.expected / "brick.png"));
        std::filesystem::remove(c.expected / "brick.png");
    }
    EXPECT_EQ(ReadLines(blocker), std::vector<std::string>{"a file, not a folder"});
}

/// Two unit cubes 5 apart along x, each a group of its own, as an OBJ file.
std::string TwoCubesObj()
{
    std::string obj;
    for (int box = 0; box < 2; ++box) {
        for (int corner = 0; corner < 8; ++corner)
            obj += "v " + std::to_string(5 * box + (corner & 1)) + " " + std::to_string(corner >> 1 & 1) + " " +
                std::to_string(corner >> 2 & 1) + "\n";
    }
    const int sides[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
    for (int box = 0; box < 2; ++box) {
        obj += box == 0 ? "g first\n" : "g second\n";
        for (const auto& side : sides)
            obj += "f " + std::to_string(side[0] + 8 * box) + " " + std::to_string(side[1] + 8 * box) + " " +
                std::to_string(side[2] + 8 * box) + " " + std::to_string(side[3] + 8 * box) + "\n";
    }
    return obj;
}

/// The box around every triangle of the 3DS file.
CBox3<float> TdsBounds(const std::filesystem::path& file)
{
    CBox3<float> box;
    for (const Corners& triangle : TdsTriangles(ReadTds(file)))
        for (const CVec3<float>& corner : triangle)
            box.Merge(corner);
    return box;
}

// The steps of the bound calculation on an OBJ model as the model loader builds it: its
// boundary nodes (both of its separate cubes are outside), gathered in their places and
// written as a 3DS file, have the model's bounds.
TEST_F(ModelExport, TheBoundaryNodesOfAnObjModelAreWrittenWithItsBounds)
{
    const std::filesystem::path input = m_folder.WriteFile("model.obj", TwoCubesObj());
    obj::CObjReader reader;
    ASSERT_TRUE(reader.Read(Wide(input)));
    const CRefPtr<CGroupNode> model = new CGroupNode;
    reader.BuildGroupNode(model.get());
    std::set<CVisualNode*> nodes;
    CBoundCalculation::CalculateBoundNode(model.get(), nodes, 4, false);
    ASSERT_EQ(nodes.size(), 2u);
    const CRefPtr<CGroupNode> group = CBoundCalculation::CreateBoundGroup(nodes);
    const std::filesystem::path output = m_folder.Path() / "bound.3ds";
    ASSERT_TRUE(CModelExporter::Export(group.get(), Wide(output), L"", 1, nullptr, nullptr));
    EXPECT_EQ(TdsBounds(output).Min, CVec3<float>(0, 0, 0));
    EXPECT_EQ(TdsBounds(output).Max, CVec3<float>(6, 1, 1));
}

// The same end to end: the file read by the model loader, its bound model written by the
// exporter.
TEST_F(ModelExport, TheBoundModelOfAnObjFileIsWrittenAs3dsWithTheModelsBounds)
{
    const std::filesystem::path input = m_folder.WriteFile("model.obj", TwoCubesObj());
    const std::filesystem::path output = m_folder.Path() / "bound.3ds";
    ASSERT_TRUE(CBoundCalculation::CalculateBoundModel(Wide(input), Wide(output), 4, false));
    EXPECT_EQ(TdsBounds(output).Min, CVec3<float>(0, 0, 0));
    EXPECT_EQ(TdsBounds(output).Max, CVec3<float>(6, 1, 1));
}

} // namespace
} // namespace kbe::test
