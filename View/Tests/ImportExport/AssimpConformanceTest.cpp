// The FBX, DAE, STL and PLY files of Debian's conformance models through the import-library
// reader: each loads, or is refused with a message.

#include "Support/AssimpScenes.h"
#include "Support/LogCapture.h"
#include "Support/ProgressRecorder.h"
#include "Support/TestModels.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationManager.h>
#include <Brannick/GAnimator.h>
#include <Brannick/GAssimpLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <set>

namespace kbe::test {
namespace {

// The path's native narrow bytes are read as UTF-8, giving the wide form that the loader takes and
// that its messages are compared with.
std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

/// What one load of a package file gave.
struct CLoaded : CAssimpOutputs
{
    // The members are complete before this body runs, so the log already captures and the progress
    // recorder exists when the loader reports to it. The loader itself ends with the constructor;
    // the outputs in the base and the root stay for the test to inspect.
    explicit CLoaded(const std::filesystem::path& path)
    {
        CAssimpLoader loader;
        loader.Attach(&progress);
        root = Load(loader, Wide(path));
    }
    /// Every renderable, depth first.
    std::vector<CPrimitiveRenderable*> Renderables() const
    {
        // A refused file has a null root and gives an empty list. The callers use the entries
        // without a check, so they rely on each renderable being a CPrimitiveRenderable: the cast
        // would leave a null pointer for another kind.
        std::vector<CPrimitiveRenderable*> found;
        for (CVisualNode* visual : root ? VisualNodesBelow(root.get()) : std::vector<CVisualNode*>()) {
            for (std::uint32_t i = 0; i < visual->GetRenderableCount(); ++i)
                found.push_back(dynamic_cast<CPrimitiveRenderable*>(visual->GetRenderable(i)));
        }
        return found;
    }
    /// Elements of the kind over all renderables: triangles, line segments or points.
    std::size_t Count(EnPrimitiveType kind) const
    {
        // Corners are divided by the corners of one element: a cube with 36 indices as a triangle
        // list counts 36 / 3 = 12, and a cloud of 4 points without indices counts 4 / 1 = 4.
        // Renderables of another kind add nothing.
        std::size_t count = 0;
        for (CPrimitiveRenderable* renderable : Renderables()) {
            std::vector<unsigned int> indices;
            renderable->GetIndexArray(indices);
            // Point clouds come without faces, and draw every vertex.
            const std::size_t corners = indices.empty() ? renderable->GetVertexCount() : indices.size();
            if (renderable->PrimitiveType() == kind)
                count += corners / (kind == OT_TRIANGLE_LIST ? 3 : kind == OT_LINE_LIST ? 2 : 1);
        }
        return count;
    }
    std::set<std::wstring> Names() const
    {
        // A set drops repeats and order, so nodes of the same name appear once and the tests
        // compare which names exist, not how many nodes there are.
        std::set<std::wstring> found;
        for (const auto& [node, name] : names)
            found.insert(name);
        return found;
    }
    std::vector<CTexture*> Textures() const
    {
        // There is one entry for each texture state, and a texture used by several renderables is
        // listed again for each. A size of 1 therefore means a single texture use in the whole
        // model. Renderables need a state set here.
        std::vector<CTexture*> found;
        for (CPrimitiveRenderable* renderable : Renderables()) {
            for (const auto& state : renderable->GetStateSet()->GetTextureStates())
                found.push_back(state->GetTexture());
        }
        return found;
    }

    CLogCapture log;
    CProgressRecorder progress;
    // Declared last, so the nodes are released before the recorder, the log and the outputs held
    // by the base.
    CRefPtr<CSceneNode> root;
};

/// Loads a package file; skips the test without the package.
#define LOAD_TEST_MODEL(loaded, relative)                                                                              \
    const std::filesystem::path path = TestModelFile(relative);                                                        \
    if (path.empty())                                                                                                  \
        GTEST_SKIP() << "assimp-testmodels is not installed";                                                          \
    const CLoaded loaded(path);                                                                                        \
    ASSERT_NE(loaded.root, nullptr) << path

TEST(AssimpConformance, EveryFileLoadsOrIsRefusedWithAMessage)
{
    std::vector<std::filesystem::path> files;
    for (const char* extension : {".fbx", ".dae", ".stl", ".ply"}) {
        // Files of all four extensions go into one list, so the test is skipped when none of them
        // is found, not when a single format is absent.
        const std::vector<std::filesystem::path> found = TestModelFiles(extension);
        files.insert(files.end(), found.begin(), found.end());
    }
    if (files.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    std::size_t loads = 0;
    for (const std::filesystem::path& file : files) {
        // A new object for each file gives each its own log and progress, so messages from one
        // file cannot satisfy the checks on another.
        const CLoaded loaded(file);
        if (!loaded.root) {
            // This has to be an assertion that stops the test, because back() on an empty list is
            // undefined. Earlier entries may be mere reports; the last one has to be the failure
            // and to name the file.
            ASSERT_FALSE(loaded.log.Entries().empty()) << file << " was refused without a message";
            EXPECT_EQ(loaded.log.Entries().back().level, LL_FAILED_OPERATION) << file;
            EXPECT_NE(loaded.log.Entries().back().message.find(Wide(file)), std::wstring::npos) << file;
            continue;
        }
        ++loads;
        // A load that succeeds has to end its progress at 100, whatever steps it reported before.
        EXPECT_EQ(loaded.progress.percents.back(), 100) << file;
        for (CPrimitiveRenderable* renderable : loaded.Renderables()) {
            std::vector<unsigned int> indices;
            renderable->GetIndexArray(indices);
            // An index equal to the vertex count is already out of range: with 4 vertices the
            // highest valid index is 3. The first bad one stops the test, which spares a message
            // for each index of a broken model.
            for (const unsigned int index : indices)
                ASSERT_LT(index, renderable->GetVertexCount()) << file;
        }
        // Assimp puts this marker into the names of the helper nodes it makes for FBX pivots. A
        // name that still holds it shows that a helper node survived the conversion.
        for (const std::wstring& name : loaded.Names())
            EXPECT_EQ(name.find(L"_$AssimpFbx$"), std::wstring::npos) << file << ": pivot chains are collapsed";
    }
    // Up to eight refusals are accepted: 100 files would need at least 92 loads. Without this
    // bound a reader that refused everything with a message would pass.
    EXPECT_GE(loads, files.size() - 8) << "most files load";
}

TEST(AssimpConformance, FilesAssimpCannotReadAreRefusedWithItsReason)
{
    for (const char* relative :
         {"Collada/library_animation_clips.dae", "STL/triangle_with_empty_solid.stl", "Collada/cube_UTF16LE.dae"}) {
        const std::filesystem::path path = TestModelFile(relative);
        if (path.empty())
            GTEST_SKIP() << "assimp-testmodels is not installed";
        const CLoaded loaded(path);
        // These files have to fail inside Assimp, before the conversion starts. That is why a
        // single message is expected and no progress at all, unlike a model refused halfway.
        EXPECT_EQ(loaded.root, nullptr) << relative;
        ASSERT_EQ(loaded.log.Entries().size(), 1u) << relative;
        // rfind with start 0 can match at the beginning only, so this is a test for a prefix. The
        // text behind the prefix is Assimp's own reason and is left open.
        EXPECT_EQ(loaded.log.Entries()[0].message.rfind(L"Cannot import the model #" + Wide(path) + L"#: ", 0), 0u)
            << relative;
        EXPECT_TRUE(loaded.progress.percents.empty()) << "nothing was converted";
    }
}

TEST(AssimpConformance, ElementCountsOfTheSimpleFormats)
{
    const struct
    {
        const char* file;
        EnPrimitiveType kind;
        // The number is summed over all renderables, so it does not depend on how Assimp splits a
        // file into meshes. The text and binary forms of one model have to give the same sum.
        std::size_t count;
    } cases[] = {
        {"STL/triangle.stl", OT_TRIANGLE_LIST, 1},
        {"STL/Spider_ascii.stl", OT_TRIANGLE_LIST, 1368},
        {"STL/Spider_binary.stl", OT_TRIANGLE_LIST, 1368},
        {"STL/3DSMaxExport.STL", OT_TRIANGLE_LIST, 2000},
        {"STL/triangle_with_two_solids.stl", OT_TRIANGLE_LIST, 2},
        {"PLY/cube.ply", OT_TRIANGLE_LIST, 12},
        {"PLY/cube_binary.ply", OT_TRIANGLE_LIST, 12},
        {"PLY/cube_uv.ply", OT_TRIANGLE_LIST, 12},
        {"PLY/float-color.ply", OT_TRIANGLE_LIST, 1},
        {"PLY/points.ply", OT_POINT_LIST, 4},
        {"Collada/cube_tristrips.dae", OT_TRIANGLE_LIST, 12},
        {"Collada/cube_UTF8BOM.dae", OT_TRIANGLE_LIST, 12},
    };
    for (const auto& c : cases) {
        // The macro declares path and loaded in the loop's own scope, so each case starts anew.
        // Its skip and its assertion both return from the test, so one absent file also ends the
        // cases after it.
        LOAD_TEST_MODEL(loaded, c.file);
        EXPECT_EQ(loaded.Count(c.kind), c.count) << c.file;
    }
}

TEST(AssimpConformance, PlyCoordinatesReachTheRenderable)
{
    LOAD_TEST_MODEL(loaded, "PLY/cube_uv.ply");
    std::vector<CVec2<float>> coordinates;
    // at(0) throws when there are no renderables, which fails the test where plain indexing would
    // be undefined. Texture coordinate set 0 is the one read.
    loaded.Renderables().at(0)->GetTextureArray(0, coordinates);
    EXPECT_FALSE(coordinates.empty());
}

TEST(AssimpConformance, TheDuckFindsItsTextureBesideItAndStandsZUp)
{
    LOAD_TEST_MODEL(loaded, "Collada/duck.dae");
    const std::vector<CTexture*> textures = loaded.Textures();
    ASSERT_EQ(textures.size(), 1u) << "\"./duckCM.tga\" in the model's folder";
    ASSERT_NE(textures[0], nullptr);
    // The name is the model's folder, a slash and the file's own text, with its "./" left in. Here
    // path is the variable that the macro declared.
    EXPECT_EQ(textures[0]->GetName(), Wide(path.parent_path()) + L"/./duckCM.tga");
    EXPECT_EQ(loaded.log.Count(L"Cannot find the file"), 0);
    ASSERT_EQ(loaded.lights.size(), 1u);
    EXPECT_EQ(loaded.lights[0]->GetType(), CLight::LT_DIRECTIONAL);
    // The duck's height (the file's Y) lies along Z; its length (the file's X) along X.
    const CBox3<float> box = loaded.root->GetBoundingBox();
    const CVec3<float> size = box.GetSize();
    // The comparison is by proportion, so it holds for any unit of the file and tests nothing but
    // which axis the height lies along.
    EXPECT_GT(size.z, 0.8f * size.y) << "up is Z, not Y";
    // The box may reach a little below the ground, but its top has to be more than five times as
    // far above it: a lowest point of -10 needs a highest above 50. A duck turned upside down
    // would fail.
    EXPECT_GT(box.Max.z, 5 * -box.Min.z) << "the duck stands on the ground, not below it";
}

TEST(AssimpConformance, LightsOfTheEngineKindsAreMadeAndTheOthersSkipped)
{
    LOAD_TEST_MODEL(loaded, "Collada/lights.dae");
    // Names are gathered in a set because the order of the lights does not matter here. Types are
    // not compared: a light named Area counts for whatever type it was read as.
    std::set<std::wstring> names;
    for (const CLight* light : loaded.lights)
        names.insert(light->GetName());
    EXPECT_EQ(names, (std::set<std::wstring>{L"Lamp", L"Sun", L"Spot", L"Area"})) << "the hemisphere light is none";
}

TEST(AssimpConformance, FbxPivotChainsCollapseIntoTheirNodes)
{
    LOAD_TEST_MODEL(loaded, "FBX/box.fbx");
    // The exact set of names is compared, so a helper node left over from a pivot would show up as
    // an extra name.
    EXPECT_EQ(loaded.Names(), (std::set<std::wstring>{L"RootNode", L"root"}));
    EXPECT_EQ(loaded.Count(OT_TRIANGLE_LIST), 12u);
    // Loaded without the macro, which would declare path a second time in this scope. The first
    // model has already shown that the package is installed.
    const CLoaded cubes(TestModelFile("FBX/cubes_with_mirroring_and_pivot.fbx"));
    EXPECT_EQ(cubes.Names(), (std::set<std::wstring>{L"RootNode", L"Cube1", L"Cube2", L"Cube3"}));
}

TEST(AssimpConformance, FbxGlobalSettingsScaleAndTurnTheModel)
{
    LOAD_TEST_MODEL(loaded, "FBX/global_settings.fbx");
    // The file's global settings arrive as typed values. Get gives null when the stored type is
    // another one, so the pointer is checked before it is read; at() throws when the key is
    // absent.
    const CVariant& unit = loaded.settings.at(L"UnitScaleFactor");
    ASSERT_NE(unit.Get<float>(), nullptr) << "Assimp 5 stores the factor as a float";
    EXPECT_EQ(*unit.Get<float>(), 500);
    EXPECT_EQ(*loaded.settings.at(L"UpAxis").Get<std::int32_t>(), 1);
    // 500 centimetres a unit, in millimetres; Y up made Z up.
    const CVec3<float> up = loaded.root->GetTransform()->TransformVector(CVec3<float>(0, 1, 0));
    // The root's transform carries both the unit and the turn: a length of 1 becomes 1 x 500 x 10
    // = 5000 millimetres, and what lay along Y now lies along Z, leaving X and Y at 0 within the
    // tolerance.
    EXPECT_NEAR(up.x, 0, 1e-3);
    EXPECT_NEAR(up.y, 0, 1e-3);
    EXPECT_NEAR(up.z, 5000, 1e-3);
    EXPECT_EQ(loaded.lights.size(), 2u);
}

TEST(AssimpConformance, FbxShininessIsTheExponentTimes100)
{
    LOAD_TEST_MODEL(loaded, "FBX/phong_cube.fbx");
    // The reader multiplies Assimp's shininess by 100, so 1000 here corresponds to a value of 10.
    EXPECT_FLOAT_EQ(loaded.Renderables().at(0)->GetStateSet()->GetShininess(), 1000);
}

TEST(AssimpConformance, FbxEmbeddedTexturesAreDecodedFromTheModel)
{
    for (const char* file : {"FBX/embedded_ascii/box.FBX", "FBX/box_orphant_embedded_texture.fbx"}) {
        LOAD_TEST_MODEL(loaded, file);
        const std::vector<CTexture*> textures = loaded.Textures();
        // One texture use in the whole model is expected. The null check comes next because a
        // texture state may exist without a texture.
        ASSERT_EQ(textures.size(), 1u) << file;
        ASSERT_NE(textures[0], nullptr) << file;
        // The flag and the size together show that the picture came out of the model's own data,
        // and the absent message shows that the reader did not look for it on disk.
        EXPECT_TRUE(textures[0]->GetIsDataFromImage()) << file;
        EXPECT_GT(textures[0]->GetWidth(), 1u) << file;
        EXPECT_EQ(loaded.log.Count(L"Cannot find the file"), 0) << file;
    }
}

TEST(AssimpConformance, FbxSkeletonAnimationsPlayInSecondsOnLoopingAnimators)
{
    LOAD_TEST_MODEL(loaded, "FBX/animation_with_skeleton.fbx");
    // The key is the animation's name "Armature|ArmatureAction" with the node's name "Bone" put
    // straight behind it.
    CAnimation* animation = loaded.manager.GetAnimation(L"Armature|ArmatureActionBone");
    ASSERT_NE(animation, nullptr);
    EXPECT_NEAR(animation->GetLength(), 20.0 / 24, 1e-6) << "20 frames at 24 a second";
    CAnimator* animator = loaded.manager.GetAnimator(L"Armature|ArmatureActionBone");
    ASSERT_NE(animator, nullptr);
    EXPECT_TRUE(animator->GetEnabled());
    EXPECT_TRUE(animator->GetLoop());
    EXPECT_NE(animator->GetSceneNode(), nullptr);
    // The animator's target is looked up by its pointer in the map of node names, so this proves
    // that it drives a node of the loaded tree and that the node is the bone.
    EXPECT_EQ(loaded.names.at(animator->GetSceneNode()), L"Bone");
}

TEST(AssimpConformance, InstancedNodesEachGetTheirRenderables)
{
    LOAD_TEST_MODEL(loaded, "Collada/teapot_instancenodes.DAE");
    // A mesh used by several nodes has to be reachable from each of them. A reader that placed it
    // once would give a single renderable.
    EXPECT_GE(loaded.Renderables().size(), 2u);
}

} // namespace
} // namespace kbe::test
