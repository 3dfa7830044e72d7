// The model loader's format table and its dispatch to the readers.

#include "Support/LogCapture.h"
#include "Support/TdsModels.h"
#include "Support/TempDir.h"
#include "Support/TestModels.h"

#include <Brannick/GBoundCalculation.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GLight.h>
#include <Brannick/GModelLoader.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GSubject.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <set>

namespace kbe::test {
namespace {

const std::string c_triangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

CSceneNode* Load(CModelLoader& loader, const std::wstring& file,
                 CModelLoader::EnModelFileFormat format = CModelLoader::MFF_BY_EXTENSION, bool buildGroup = false)
{
    return loader.LoadModel(format, file, false, buildGroup, true, 1.0, nullptr, nullptr, false, true);
}

/// Counts the progress notifications a reader sends.
class CProgressCount : public IObserver
{
public:
    void Update(unsigned int event, void*) override { events += event == CModelLoader::c_loadProgress; }
    int events = 0;
};

TEST(ModelLoader, FormatsComeFromTheLastExtensionInAnyCaseBeforeAnyLoaderIsMade)
{
    CImportExportState::Reset();
    const struct
    {
        const wchar_t* name;
        CModelLoader::EnModelFileFormat format;
    } cases[] = {
        {L"model.OBJ", CModelLoader::MFF_OBJ},
        {L"a.b.3ds", CModelLoader::MFF_3DS},
        {L"C:\\data.old\\model", CModelLoader::MFF_BY_EXTENSION},
        {L"house", CModelLoader::MFF_BY_EXTENSION},
        {L"/m/x.Fbx", CModelLoader::MFF_FBX},
        {L"x.dae", CModelLoader::MFF_DAE},
        {L"x.STL", CModelLoader::MFF_STL},
        {L"x.ply", CModelLoader::MFF_PLY},
        {L"x.", CModelLoader::MFF_BY_EXTENSION},
        {L"x.obj.gz", CModelLoader::MFF_BY_EXTENSION},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CModelLoader::GetModelFormat(c.name), c.format) << System::WideToUtf8(c.name);
}

TEST(ModelLoader, ConstructionSetsTheReadersProgressEventCodes)
{
    CImportExportState::Reset();
    ASSERT_EQ(CImportExportState::GetInstance().load3dsProgressEvent, -1);
    const CModelLoader loader;
    EXPECT_EQ(CImportExportState::GetInstance().load3dsProgressEvent, CModelLoader::c_loadProgress);
    EXPECT_EQ(CImportExportState::GetInstance().importLibraryProgressEvent, CModelLoader::c_loadProgress);
}

TEST(ModelLoader, AnUnsupportedFormatIsLoggedAndKeepsTheEarlierNode)
{
    const CTempDir dir;
    const std::wstring obj = Wide(dir.WriteFile("m.obj", c_triangleObj));
    CModelLoader loader;
    const CRefPtr<CSceneNode> first = Load(loader, obj);
    ASSERT_NE(first, nullptr);
    for (const auto& [format, name] : {std::pair{CModelLoader::EnModelFileFormat(7), obj},
                                       {CModelLoader::MFF_BY_EXTENSION, std::wstring(L"house")}}) {
        const CLogCapture log;
        EXPECT_EQ(Load(loader, name, format), nullptr);
        EXPECT_TRUE(log.Contains(L"file format not supported for ModelLoader: " + name, LL_FAILED_OPERATION));
        EXPECT_EQ(first->GetRefCount(), 2) << "the loader still holds the first node";
    }
}

TEST(ModelLoader, ObjFilesBecomeOneVisualNodeOrAGroupAndAFailureHoldsNothing)
{
    const CTempDir dir;
    const std::wstring obj = Wide(dir.WriteFile("m.obj", c_triangleObj + "g second\nf 3 2 1\n"));
    CModelLoader loader;
    const CRefPtr<CSceneNode> visual = Load(loader, obj);
    ASSERT_NE(dynamic_cast<CVisualNode*>(visual.get()), nullptr);
    EXPECT_EQ(static_cast<CVisualNode*>(visual.get())->GetRenderableCount(), 2u);
    const CRefPtr<CSceneNode> group = Load(loader, obj, CModelLoader::MFF_BY_EXTENSION, true);
    ASSERT_NE(dynamic_cast<CGroupNode*>(group.get()), nullptr);
    EXPECT_EQ(static_cast<CGroupNode*>(group.get())->NumChildren(), 2u) << "a visual node per group";
    EXPECT_EQ(visual->GetRefCount(), 1) << "the second load released the first node";

    EXPECT_EQ(Load(loader, Wide(dir.Path() / "missing.obj")), nullptr);
    EXPECT_EQ(group->GetRefCount(), 1) << "a failed load holds no node";
}

TEST(ModelLoader, TdsFilesGoToTheTdsReaderWithItsOptionsAndObserver)
{
    tds::File file;
    file.materials.push_back(TdsMaterial("grey"));
    file.meshes.push_back(TdsCube("cube", 1, 0));
    file.nodes.push_back(TdsMeshNode(0));
    const CTempDir dir;
    const std::wstring path = Wide(dir.WriteFile("house.3DS", WriteTds(file)));
    CModelLoader loader;
    CProgressCount progress;
    const CRefPtr<CSceneNode> plain = loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, path, false, false, false, 1.0,
                                                       &progress, nullptr, false, true);
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(progress.events, 0);
    const CRefPtr<CSceneNode> scaled =
        loader.LoadModel(CModelLoader::MFF_3DS, path, false, false, true, 10.0, nullptr, nullptr, false, true);
    ASSERT_NE(scaled, nullptr);
    EXPECT_NEAR(scaled->GetBoundingBox().GetSize().x, 10 * plain->GetBoundingBox().GetSize().x, 1e-3);
}

TEST(ModelLoader, OnlyFbxFilesFillTheLightsNamesAndSettings)
{
    const std::filesystem::path fbx = TestModelFile("FBX/global_settings.fbx");
    const std::filesystem::path dae = TestModelFile("Collada/lights.dae");
    if (fbx.empty() || dae.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    CModelLoader loader;
    CProgressCount progress;
    const CRefPtr<CSceneNode> model = loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, Wide(fbx), false, false, false,
                                                       1.0, &progress, nullptr, false, true);
    ASSERT_NE(model, nullptr);
    EXPECT_GT(progress.events, 0);
    EXPECT_EQ(loader.GetLights().size(), 2u);
    EXPECT_FALSE(loader.GetSceneNodeName().empty());
    EXPECT_EQ(loader.GetSceneNodeName().count(model.get()), 1u);
    CVariant upAxis;
    ASSERT_TRUE(loader.GetGlobalSettingVariant(L"UpAxis", upAxis));
    EXPECT_EQ(*upAxis.Get<std::int32_t>(), 1);

    // The DAE file holds lights too, but they stay with the import library.
    const CRefPtr<CSceneNode> lights = Load(loader, Wide(dae));
    ASSERT_NE(lights, nullptr);
    EXPECT_TRUE(loader.GetLights().empty());
    EXPECT_TRUE(loader.GetSceneNodeName().empty());
    CVariant untouched;
    untouched.SetValue(std::int32_t(42));
    EXPECT_FALSE(loader.GetGlobalSettingVariant(L"UpAxis", untouched));
    EXPECT_EQ(*untouched.Get<std::int32_t>(), 42);
    EXPECT_EQ(model->GetRefCount(), 1) << "the second load released the first node";
}

TEST(ModelLoader, TheImportLibraryReadsEveryItsFormatsWithoutPlugins)
{
    for (const char* file : {"FBX/box.fbx", "Collada/duck.dae", "STL/triangle.stl", "PLY/cube.ply"}) {
        const std::filesystem::path path = TestModelFile(file);
        if (path.empty())
            GTEST_SKIP() << "assimp-testmodels is not installed";
        CModelLoader loader;
        EXPECT_NE(Load(loader, Wide(path)), nullptr) << file;
    }
}

// The bound calculation reads its model through the loader, finds the boundary nodes of the
// model's box and hands them to the writer.
TEST(ModelLoader, TheBoundCalculationReadsAnObjModelAndWritesItsBoundary)
{
    const CTempDir dir;
    // Two unit cubes side by side, a group each.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                            "v 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\nv 2 0 1\nv 3 0 1\nv 3 1 1\nv 2 1 1\n"
                            "g left\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n"
                            "g right\nf 9 12 11 10\nf 13 14 15 16\nf 9 10 14 13\nf 10 11 15 14\nf 11 12 16 15\n"
                            "f 12 9 13 16\n";
    const std::wstring input = Wide(dir.WriteFile("model.obj", obj));
    CModelLoader loader;
    const CRefPtr<CSceneNode> model = Load(loader, input);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetBoundingBox().Min, CVec3<float>(0, 0, 0));
    EXPECT_EQ(model->GetBoundingBox().Max, CVec3<float>(3, 1, 1));
    std::set<CVisualNode*> nodes;
    CBoundCalculation::CalculateBoundNode(model.get(), nodes, 8, false);
    EXPECT_EQ(nodes.size(), 1u) << "the one visual node of the model";

    const std::wstring output = Wide(dir.Path() / "bound.3ds");
    const CLogCapture log;
    const bool written = CBoundCalculation::CalculateBoundModel(input, output, 8, false);
    // The writer of the export issue decides the result; the model was read when it was asked.
    EXPECT_TRUE(written || log.Contains(L"No model writer can write \"" + output + L"\"")) << "the writer was reached";
    if (written) {
        const CRefPtr<CSceneNode> bound = Load(loader, output);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->GetBoundingBox().Min, model->GetBoundingBox().Min);
        EXPECT_EQ(bound->GetBoundingBox().Max, model->GetBoundingBox().Max);
    }
}

TEST(ModelLoader, TheTexturesPathIsKeptForTheHost)
{
    CModelLoader loader;
    EXPECT_EQ(loader.GetTexturesFilePath(), L"");
    loader.SetTexturesFilePath(L"/textures/");
    loader.SetTexturesFilePath(loader.GetTexturesFilePath());
    EXPECT_EQ(loader.GetTexturesFilePath(), L"/textures/");
}

} // namespace
} // namespace kbe::test
