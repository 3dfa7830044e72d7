// The model loader's format table and its dispatch to the readers.

#include "Support/LogCapture.h"
#include "Support/TdsModels.h"
#include "Support/TempDir.h"
#include "Support/TestModels.h"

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

namespace kbe::test {
namespace {

// OBJ indices start at 1, so the face uses all three vertices. Tests append further groups that
// reuse them.
const std::string c_triangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

// The node comes back as a bare pointer that the loader also references. Callers hold it in a
// CRefPtr, and the reference counts checked below are those holders plus the loader.
CSceneNode* Load(CModelLoader& loader, const std::wstring& file,
                 CModelLoader::EnModelFileFormat format = CModelLoader::MFF_BY_EXTENSION, bool buildGroup = false)
{
    return loader.LoadModel(format, file, false, buildGroup, true, 1.0, nullptr, nullptr, false, true);
}

/// Counts the progress notifications a reader sends.
class CProgressCount : public IObserver
{
public:
    // Adds 1 for a load progress event and 0 for any other, so events of other kinds don't disturb
    // the count.
    void Update(unsigned int event, void*) override { events += event == CModelLoader::c_loadProgress; }
    int events = 0;
};

TEST(ModelLoader, FormatsComeFromTheLastExtensionInAnyCaseBeforeAnyLoaderIsMade)
{
    // Empties the shared format table, so the answers cannot lean on what a loader of an earlier
    // test left there.
    CImportExportState::Reset();
    // Only the text after the last dot of the file's own name counts: "x.obj.gz" is no OBJ file,
    // and the dot in "data.old" belongs to the folder. MFF_BY_EXTENSION is the answer when no
    // format fits.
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
    // -1 is the value after a reset. Without this check, a code left by an earlier loader could
    // pass for the work of the constructor.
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
    // No reader has this code.
    constexpr auto c_unknownFormat = static_cast<CModelLoader::EnModelFileFormat>(7);
    // Two ways to have no reader: a format code that none has, given with a readable file, and a
    // name without an extension to choose by.
    for (const auto& [format, name] :
         {std::pair{c_unknownFormat, obj}, {CModelLoader::MFF_BY_EXTENSION, std::wstring(L"house")}}) {
        const CLogCapture log;
        EXPECT_EQ(Load(loader, name, format), nullptr);
        EXPECT_TRUE(log.Contains(L"file format not supported for ModelLoader: " + name, LL_FAILED_OPERATION));
        // The two references are the test's and the loader's. The format is refused before the
        // loader lets go of its node, unlike a read that fails, which leaves it with none.
        EXPECT_EQ(first->GetRefCount(), 2) << "the loader still holds the first node";
    }
}

TEST(ModelLoader, ObjFilesBecomeOneVisualNodeOrAGroupAndAFailureHoldsNothing)
{
    const CTempDir dir;
    // The first face comes before any "g" line and still forms a group of its own, so the file has
    // two.
    const std::wstring obj = Wide(dir.WriteFile("m.obj", c_triangleObj + "g second\nf 3 2 1\n"));
    CModelLoader loader;
    const CRefPtr<CSceneNode> visual = Load(loader, obj);
    ASSERT_NE(dynamic_cast<CVisualNode*>(visual.get()), nullptr);
    // Without buildGroup both groups end up as renderables of a single node.
    EXPECT_EQ(static_cast<CVisualNode*>(visual.get())->GetRenderableCount(), 2u);
    const CRefPtr<CSceneNode> group = Load(loader, obj, CModelLoader::MFF_BY_EXTENSION, true);
    ASSERT_NE(dynamic_cast<CGroupNode*>(group.get()), nullptr);
    EXPECT_EQ(static_cast<CGroupNode*>(group.get())->NumChildren(), 2u) << "a visual node per group";
    // Only the test's reference is left, as the loader now holds the group node.
    EXPECT_EQ(visual->GetRefCount(), 1) << "the second load released the first node";

    // The format is known here, so the loader gives up its earlier node before the read fails.
    EXPECT_EQ(Load(loader, Wide(dir.Path() / "missing.obj")), nullptr);
    EXPECT_EQ(group->GetRefCount(), 1) << "a failed load holds no node";
}

TEST(ModelLoader, TdsFilesGoToTheTdsReaderWithItsOptionsAndObserver)
{
    // The smallest useful scene: the mesh node refers to mesh 0 by index, so the cube must be the
    // first mesh.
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
    // This load names the format instead of taking it from the extension, and passes no observer.
    const CRefPtr<CSceneNode> scaled =
        loader.LoadModel(CModelLoader::MFF_3DS, path, false, false, true, 10.0, nullptr, nullptr, false, true);
    ASSERT_NE(scaled, nullptr);
    // The plain load is the measure, so the test needs no knowledge of the cube's size: a scale of
    // 10 must give ten times its width.
    EXPECT_NEAR(scaled->GetBoundingBox().GetSize().x, 10 * plain->GetBoundingBox().GetSize().x, 1e-3);
}

TEST(ModelLoader, OnlyFbxFilesFillTheLightsNamesAndSettings)
{
    const std::filesystem::path fbx = TestModelFile("FBX/global_settings.fbx");
    const std::filesystem::path dae = TestModelFile("Collada/lights.dae");
    // TestModelFile gives an empty path for a model that is not installed.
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
    // The names are keyed by node address, and the returned root must be among them.
    EXPECT_EQ(loader.GetSceneNodeName().count(model.get()), 1u);
    CVariant upAxis;
    // Must hold before the value is read: after a failed lookup the variant would have no integer
    // to dereference.
    ASSERT_TRUE(loader.GetGlobalSettingVariant(L"UpAxis", upAxis));
    EXPECT_EQ(*upAxis.Get<std::int32_t>(), 1);

    // The DAE file holds lights too, but they stay with the import library.
    const CRefPtr<CSceneNode> lights = Load(loader, Wide(dae));
    ASSERT_NE(lights, nullptr);
    // The lights and names of the FBX file must be gone, or the host would take them for those of
    // the DAE file.
    EXPECT_TRUE(loader.GetLights().empty());
    EXPECT_TRUE(loader.GetSceneNodeName().empty());
    CVariant untouched;
    // A value set beforehand shows that a failed lookup leaves the caller's variant alone.
    untouched.SetValue(std::int32_t(42));
    EXPECT_FALSE(loader.GetGlobalSettingVariant(L"UpAxis", untouched));
    EXPECT_EQ(*untouched.Get<std::int32_t>(), 42);
    EXPECT_EQ(model->GetRefCount(), 1) << "the second load released the first node";
}

TEST(ModelLoader, TheImportLibraryReadsEveryItsFormatsWithoutPlugins)
{
    // One file for each format. It relies on an empty plug-in list, which the plug-in tests leave
    // behind, since a recorded plug-in would be asked first.
    for (const char* file : {"FBX/box.fbx", "Collada/duck.dae", "STL/triangle.stl", "PLY/cube.ply"}) {
        const std::filesystem::path path = TestModelFile(file);
        if (path.empty())
            GTEST_SKIP() << "assimp-testmodels is not installed";
        // A new loader for each file, so no result can come from the load before.
        CModelLoader loader;
        EXPECT_NE(Load(loader, Wide(path)), nullptr) << file;
    }
}

TEST(ModelLoader, TheTexturesPathIsKeptForTheHost)
{
    CModelLoader loader;
    EXPECT_EQ(loader.GetTexturesFilePath(), L"");
    loader.SetTexturesFilePath(L"/textures/");
    // Sets the path to what the getter returns, which must keep the text even if that is a
    // reference to the loader's own string.
    loader.SetTexturesFilePath(loader.GetTexturesFilePath());
    EXPECT_EQ(loader.GetTexturesFilePath(), L"/textures/");
}

} // namespace
} // namespace kbe::test
