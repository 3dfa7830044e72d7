// The import-library reader's scene conversion on scenes built in memory: axes and units, pivot
// chains, the node tree, meshes and progress; and on files that it must refuse.

#include "Support/AssimpScenes.h"
#include "Support/LogCapture.h"
#include "Support/ProgressRecorder.h"
#include "Support/TempDir.h"

#include <Brannick/GAssimpLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <assimp/commonMetaData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kbe::test {
namespace {

// The loader takes wide strings, so the path's narrow bytes are decoded as UTF-8. The tests that
// load files also use this result to find the path inside logged messages.
std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

// Applies the node's own transform and none of its ancestors', so a result is relative to the
// node's parent. The node must have a transform, because the pointer is dereferenced unchecked.
CVec3<float> Apply(const CSceneNode& node, const CVec3<float>& point)
{
    return node.GetTransform()->TransformPoint(point);
}

void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, const std::string& what)
{
    // The tolerance is absolute up to a magnitude of 1 and relative above it: an expected 0 allows
    // an error of 0.0001, while an expected 1000 allows 0.1, since float rounding grows with the
    // value.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4f * std::max(1.0f, std::abs(expected[i])))
            << what << ": component " << i << " of (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

/// A root node holding one triangle.
std::unique_ptr<aiScene> TriangleScene()
{
    // The node refers to its mesh by number, so the 0 here means whichever mesh AddMeshes puts
    // first in the scene.
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0}));
    AddMeshes(*scene, {MakeMesh({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}})});
    return scene;
}

// Hands the scene over to the loader, which is gone again on return. The result is a raw pointer
// that callers put in a CRefPtr to keep it alive; they must do so before using the keys of the
// name map, which are pointers to the converted nodes.
CSceneNode* Convert(std::unique_ptr<aiScene> scene, bool collapsePivotNodes = true,
                    CAssimpLoader::NodeNameMap* names = nullptr)
{
    CAssimpLoader loader;
    return loader.LoadScene(std::move(scene), L"/models/model.fbx", nullptr, collapsePivotNodes, nullptr, names,
                            nullptr);
}

// The node must itself be a visual node, as a leaf with meshes becomes; a group with the meshes in
// a child does not qualify. The index follows the order of the node's own mesh list.
CPrimitiveRenderable& Renderable(CSceneNode& node, std::uint32_t index)
{
    auto* visual = dynamic_cast<CVisualNode*>(&node);
    EXPECT_NE(visual, nullptr);
    return *dynamic_cast<CPrimitiveRenderable*>(visual->GetRenderable(index));
}

// Each case converts the same triangle and sends the point (0, 1, 0) through the root's transform.
// A Y-up source must turn it to (0, 0, 1), and a unit factor, given in centimetres, must scale it
// by ten times that factor, so 2.54 gives 25.4 millimetres. Entries of an unexpected type must
// change nothing.
TEST(AssimpScene, TurnsYUpScenesZUpAndScalesCentimetresToMillimetres)
{
    const struct
    {
        const char* what;
        // A null pointer leaves the scene without a metadata object, which is a different input
        // from an object lacking the wanted keys. The lambdas below capture nothing, so they
        // convert to this plain function pointer.
        void (*metadata)(aiMetadata&);
        CVec3<float> expected;
    } cases[] = {
        {"no metadata", nullptr, {0, 1, 0}},
        {"FBX Y up", [](aiMetadata& m) { m.Add("UpAxis", std::int32_t(1)); }, {0, 0, 1}},
        {"FBX Z up", [](aiMetadata& m) { m.Add("UpAxis", std::int32_t(2)); }, {0, 1, 0}},
        {"an up axis of another type", [](aiMetadata& m) { m.Add("UpAxis", 1.0f); }, {0, 1, 0}},
        {"Collada, made Y up by Assimp",
         [](aiMetadata& m) { m.Add(AI_METADATA_SOURCE_FORMAT, aiString(std::string("Collada Importer"))); },
         {0, 0, 1}},
        {"another source",
         [](aiMetadata& m) { m.Add(AI_METADATA_SOURCE_FORMAT, aiString(std::string("STL"))); },
         {0, 1, 0}},
        {"inches as a double", [](aiMetadata& m) { m.Add("UnitScaleFactor", 2.54); }, {0, 25.4f, 0}},
        {"inches as a float, as Assimp 5 stores them",
         [](aiMetadata& m) { m.Add("UnitScaleFactor", 2.54f); },
         {0, 25.4f, 0}},
        {"a unit of another type", [](aiMetadata& m) { m.Add("UnitScaleFactor", std::int32_t(2)); }, {0, 1, 0}},
        {"metres, Y up",
         [](aiMetadata& m) {
             // Both fixes at once: 100 centimetres to the unit gives a factor of 1000, and the
             // turn moves the length from Y to Z.
             m.Add("UpAxis", std::int32_t(1));
             m.Add("UnitScaleFactor", 100.0f);
         },
         {0, 0, 1000}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<aiScene> scene = TriangleScene();
        if (c.metadata) {
            // The scene owns its metadata and deletes it in its destructor, so this must come from
            // new.
            scene->mMetaData = new aiMetadata;
            c.metadata(*scene->mMetaData);
        }
        const CRefPtr<CSceneNode> root = Convert(std::move(scene));
        ASSERT_NE(root, nullptr) << c.what;
        ExpectNear(Apply(*root, CVec3<float>(0, 1, 0)), c.expected, c.what);
    }
}

// The numbers tell the orders apart. The factor 0.2 scales by 2, so (0, 1, 0) becomes (0, 2, 0),
// turns to (0, 0, 2) and moves to (5, 0, 2). Had the move come first, the scale would have doubled
// it too and x would be 10.
TEST(AssimpScene, FixesComeBeforeTheRootsOwnTransform)
{
    std::unique_ptr<aiScene> scene = TriangleScene();
    scene->mRootNode->mTransformation = MakeTransform(aiVector3D(5, 0, 0));
    scene->mMetaData = new aiMetadata;
    scene->mMetaData->Add("UpAxis", std::int32_t(1));
    scene->mMetaData->Add("UnitScaleFactor", 0.2);
    const CRefPtr<CSceneNode> root = Convert(std::move(scene));
    ExpectNear(Apply(*root, CVec3<float>(0, 1, 0)), CVec3<float>(5, 0, 2), "scaled, turned, then moved");
}

/// Box as Assimp imports an FBX node with pivots: two pivot nodes above the node itself.
aiNode* PivotChain(const std::string& name, const std::vector<aiNode*>& children = {})
{
    // Built from the bottom up, because a node takes its children when it is made. The mesh and
    // any extra children hang on the last node; the two above it carry transforms only, which is
    // what lets them be folded away.
    aiNode* node = MakeNode(name, MakeTransform(aiVector3D(0, 0, 3), aiVector3D(1, 0, 0), 0.5f), {0}, children);
    aiNode* rotation =
        MakeNode(name + "_$AssimpFbx$_Rotation", MakeTransform(aiVector3D(), aiVector3D(0, 0, 1), 1.0f), {}, {node});
    return MakeNode(name + "_$AssimpFbx$_Translation", MakeTransform(aiVector3D(1, 2, 0)), {}, {rotation});
}

/// Top first, in Assimp's form.
aiMatrix4x4 PivotProduct()
{
    // Assimp multiplies column vectors, so the rightmost matrix acts first: a point passes through
    // the node's own transform, then the pivot rotation, then the translation. Turns about
    // different axes do not commute, so a product taken in the wrong order gives other points.
    return MakeTransform(aiVector3D(1, 2, 0)) * MakeTransform(aiVector3D(), aiVector3D(0, 0, 1), 1.0f) *
        MakeTransform(aiVector3D(0, 0, 3), aiVector3D(1, 0, 0), 0.5f);
}

// Compares moved points instead of matrix elements, so it does not matter how the two libraries
// lay out their matrices. The origin shows the translation alone; the other points bring in the
// rotation.
void ExpectTransform(const CSceneNode& node, const aiMatrix4x4& expected, const std::string& what)
{
    for (const CVec3<float> point : {CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, 1, 2)}) {
        const aiVector3D moved = expected * aiVector3D(point.x, point.y, point.z);
        ExpectNear(Apply(node, point), CVec3<float>(moved.x, moved.y, moved.z), what);
    }
}

TEST(AssimpScene, CollapsesAPivotChainIntoOneNodeOfItsCleanName)
{
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {}, {PivotChain("Box")}));
    AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    CAssimpLoader::NodeNameMap names;
    const CRefPtr<CSceneNode> root = Convert(std::move(scene), true, &names);
    auto* group = dynamic_cast<CGroupNode*>(root.get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->NumChildren(), 1u);
    CSceneNode* box = group->GetChild(0);
    ASSERT_NE(dynamic_cast<CVisualNode*>(box), nullptr) << "the chain's last node, with the mesh";
    EXPECT_EQ(names.at(box), L"Box");
    // One name for the root and one for Box: the folded pivot nodes leave no entries behind.
    EXPECT_EQ(names.size(), 2u);
    ExpectTransform(*box, PivotProduct(), "the product of the chain");
}

TEST(AssimpScene, KeepsPivotNodesWhenNotAskedToCollapse)
{
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {}, {PivotChain("Box")}));
    AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    CAssimpLoader::NodeNameMap names;
    const CRefPtr<CSceneNode> root = Convert(std::move(scene), false, &names);
    ASSERT_NE(root, nullptr);
    CSceneNode* node = root.get();
    // Three steps down, from the root through the translation and rotation nodes to Box. Each node
    // on the way must have exactly one child, so a partly collapsed chain fails here.
    for (int depth = 0; depth < 3; ++depth) {
        auto* group = dynamic_cast<CGroupNode*>(node);
        ASSERT_NE(group, nullptr) << depth;
        ASSERT_EQ(group->NumChildren(), 1u);
        node = group->GetChild(0);
    }
    EXPECT_EQ(names.at(node), L"Box");
    // The root, two pivot nodes and Box each keep a name of their own.
    EXPECT_EQ(names.size(), 4u);
}

TEST(AssimpScene, ARootThatBeginsAPivotChainIsCollapsedToo)
{
    // The chain starts at the scene's root, so there is no parent to hang the collapsed node on
    // and the result itself must be that node. Box has both a mesh and the child Lid, which makes
    // it a group.
    std::unique_ptr<aiScene> scene = MakeScene(PivotChain("Box", {MakeNode("Lid", aiMatrix4x4(), {0})}));
    AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    CAssimpLoader::NodeNameMap names;
    const CRefPtr<CSceneNode> root = Convert(std::move(scene), true, &names);
    auto* group = dynamic_cast<CGroupNode*>(root.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(names.at(root.get()), L"Box");
    ExpectTransform(*root, PivotProduct(), "the root holds the product");
    ASSERT_EQ(group->NumChildren(), 2u) << "Lid, then Box's own mesh";
    EXPECT_EQ(names.at(group->GetChild(0)), L"Lid");
}

TEST(AssimpScene, APivotNodeWithMeshesEndsTheChainSoNothingIsLost)
{
    aiNode* last = MakeNode("Box", aiMatrix4x4(), {0});
    // A pivot node by its name, but with a mesh. Folding it into Box would leave that mesh without
    // a node, so it must survive even though collapsing is on.
    aiNode* pivot = MakeNode("Box_$AssimpFbx$_Rotation", aiMatrix4x4(), {0}, {last});
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {}, {pivot}));
    AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    const CRefPtr<CSceneNode> root = Convert(std::move(scene));
    auto* top = dynamic_cast<CGroupNode*>(root.get());
    ASSERT_NE(top, nullptr);
    auto* kept = dynamic_cast<CGroupNode*>(top->GetChild(0));
    ASSERT_NE(kept, nullptr) << "the pivot node with a mesh stays, with its child";
    // Box, and a node for the pivot's own mesh.
    EXPECT_EQ(kept->NumChildren(), 2u);
}

TEST(AssimpScene, ANodeWithMeshesAndChildrenPutsItsMeshesLast)
{
    aiNode* child = MakeNode("child", MakeTransform(aiVector3D(0, 0, 7)), {0});
    // The root moves by 1 in x and the child by 7 in z, so a transform that ends up on the wrong
    // node shows in the checks below.
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", MakeTransform(aiVector3D(1, 0, 0)), {0, 1}, {child}));
    AddMeshes(*scene,
              {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}), MakeMesh({{0, 0, 0}, {2, 0, 0}}, {{0, 1}})});
    CAssimpLoader::NodeNameMap names;
    const CRefPtr<CSceneNode> root = Convert(std::move(scene), true, &names);
    auto* group = dynamic_cast<CGroupNode*>(root.get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->NumChildren(), 2u);
    EXPECT_EQ(names.at(group->GetChild(0)), L"child");
    // The expected value has no x part: the parent's move must not be baked into the child.
    ExpectNear(Apply(*group->GetChild(0), CVec3<float>()), CVec3<float>(0, 0, 7), "the child's own transform");
    auto* meshes = dynamic_cast<CVisualNode*>(group->GetChild(1));
    ASSERT_NE(meshes, nullptr);
    EXPECT_EQ(meshes->GetRenderableCount(), 2u);
    // The group already applies the node's transform. A copy on the mesh node would apply it twice
    // and put the meshes at x = 2.
    EXPECT_TRUE(meshes->GetTransform() == nullptr || meshes->GetTransform()->IsIdentity(0));
    EXPECT_EQ(names.count(meshes), 0u) << "the group carries the node's name";
    ExpectNear(Apply(*root, CVec3<float>()), CVec3<float>(1, 0, 0), "the group carries the node's transform");
}

// An empty root leaves nothing to return, so the result is null, as it is for a scene without a
// root and for no scene at all. Below a root with content, the empty node just goes missing from
// the children.
TEST(AssimpScene, NodesWithoutMeshesOrChildrenAreDropped)
{
    EXPECT_EQ(Convert(MakeScene(MakeNode("empty"))), nullptr);
    EXPECT_EQ(Convert(MakeScene(nullptr)), nullptr);
    EXPECT_EQ(Convert(nullptr), nullptr);

    std::unique_ptr<aiScene> scene =
        MakeScene(MakeNode("root", aiMatrix4x4(), {}, {MakeNode("camera"), MakeNode("mesh", aiMatrix4x4(), {0})}));
    AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    const CRefPtr<CSceneNode> root = Convert(std::move(scene));
    EXPECT_EQ(dynamic_cast<CGroupNode&>(*root).NumChildren(), 1u);
}

// A mesh of mixed kinds falls back to a triangle list. The polygon flag shares the bit mask with
// the primitive kinds, so it has to be ignored when the kind is chosen; comparing the whole mask
// would send flagged points to the fallback.
TEST(AssimpScene, MeshesBecomeListsOfTheirKindOfPrimitive)
{
    const struct
    {
        const char* what;
        std::vector<std::vector<unsigned int>> faces;
        unsigned int extraFlags;
        EnPrimitiveType expected;
    } cases[] = {
        {"points", {{0}, {1}}, 0, OT_POINT_LIST},
        {"lines", {{0, 1}, {1, 2}}, 0, OT_LINE_LIST},
        {"triangles", {{0, 1, 2}}, 0, OT_TRIANGLE_LIST},
        {"points and lines", {{0}, {1, 2}}, 0, OT_TRIANGLE_LIST},
        {"triangles encoding polygons", {{0, 1, 2}}, aiPrimitiveType_NGONEncodingFlag, OT_TRIANGLE_LIST},
        {"points under the polygon flag", {{0}}, aiPrimitiveType_NGONEncodingFlag, OT_POINT_LIST},
    };
    for (const auto& c : cases) {
        std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0}));
        aiMesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, c.faces);
        // Added to the mask after the mesh is made, so the bits for the faces' own kinds stay set.
        mesh->mPrimitiveTypes |= c.extraFlags;
        AddMeshes(*scene, {mesh});
        const CRefPtr<CSceneNode> root = Convert(std::move(scene));
        EXPECT_EQ(Renderable(*root, 0).PrimitiveType(), c.expected) << c.what;
    }
}

TEST(AssimpScene, MeshesKeepPositionsNormalsFirstCoordinatesAndIndices)
{
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0, 1}));
    aiMesh* full = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    // The mesh frees these arrays with delete[], and readers take their length from the vertex
    // count, so each needs new[] and exactly four entries.
    full->mNormals = new aiVector3D[4]{{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    // The third component is 9 throughout, so a conversion that mixes it into the two-component
    // coordinates is caught.
    full->mTextureCoords[0] = new aiVector3D[4]{{0, 0, 9}, {1, 0, 9}, {0, 1, 9}, {1, 1, 9}};
    full->mNumUVComponents[0] = 2;
    // A second set of zeros, there to be left out: the count further down must stay at 1.
    full->mTextureCoords[1] = new aiVector3D[4]{};
    AddMeshes(*scene, {full, MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    const CRefPtr<CSceneNode> root = Convert(std::move(scene));
    CPrimitiveRenderable& renderable = Renderable(*root, 0);
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> coordinates;
    std::vector<unsigned int> indices;
    renderable.GetVertexArray(positions);
    renderable.GetNormalArray(normals);
    renderable.GetTextureArray(0, coordinates);
    renderable.GetIndexArray(indices);
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    EXPECT_EQ(normals, (std::vector<CVec3<float>>{{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
    EXPECT_EQ(coordinates, (std::vector<CVec2<float>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(indices, (std::vector<unsigned int>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(renderable.GetTextureCoordinateCount(), 1u) << "only the first set";

    CPrimitiveRenderable& bare = Renderable(*root, 1);
    // The vectors still hold the first mesh's four values, so finding them empty also shows that
    // the getters clear what they are given when the mesh has no such data.
    bare.GetNormalArray(normals);
    bare.GetTextureArray(0, coordinates);
    EXPECT_TRUE(normals.empty());
    EXPECT_TRUE(coordinates.empty());
}

TEST(AssimpScene, FacesReachingPastTheVerticesAreDroppedAndReported)
{
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0}));
    // Valid indices are 0 to 3. The 4 lies just past the end, and 0xFFFFFFFF would slip through a
    // check made on signed numbers, where it reads as -1. A bad face goes as a whole, and the
    // others keep their order.
    aiMesh* mesh =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 1, 4}, {2, 1, 3}, {0xFFFFFFFF, 0, 1}});
    mesh->mName.Set("plate");
    AddMeshes(*scene, {mesh});
    CLogCapture log;
    const CRefPtr<CSceneNode> root = Convert(std::move(scene));
    std::vector<unsigned int> indices;
    Renderable(*root, 0).GetIndexArray(indices);
    EXPECT_EQ(indices, (std::vector<unsigned int>{0, 1, 2, 2, 1, 3}));
    // One message for the mesh with a total, not one for each face.
    EXPECT_EQ(log.Count(L"Mesh #plate# drops 2 faces whose indices lie outside its 4 vertices", LL_REPORT), 1);
}

TEST(AssimpScene, MeshAndMaterialNumbersOutsideTheSceneAreSkipped)
{
    // Mesh 0 exists and mesh 5 does not. The mesh also names material 3 in a scene that has no
    // materials, so it must arrive without a state set.
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0, 5}));
    AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 3)});
    CLogCapture log;
    const CRefPtr<CSceneNode> root = Convert(std::move(scene));
    auto& visual = dynamic_cast<CVisualNode&>(*root);
    ASSERT_EQ(visual.GetRenderableCount(), 1u);
    EXPECT_EQ(visual.GetRenderable(0)->GetStateSet(), nullptr);
    EXPECT_EQ(log.Count(L"Node #root# names the mesh 5, which the model does not have", LL_REPORT), 1);
}

TEST(AssimpScene, ProgressCountsMaterialsNodesAndWantedLightsAndEndsAt100)
{
    // A function and not a value, because LoadScene consumes the scene and each case needs a fresh
    // one.
    const auto scene = [] {
        // Has neither meshes nor children, so it is dropped and takes no part in the progress.
        // That is why the count below has two nodes although the scene has three.
        aiNode* lamp = MakeNode("lamp");
        std::unique_ptr<aiScene> made =
            MakeScene(MakeNode("root", aiMatrix4x4(), {}, {MakeNode("a", aiMatrix4x4(), {0}), lamp}));
        AddMeshes(*made, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
        AddMaterials(*made, {new aiMaterial});
        auto* point = new aiLight;
        point->mType = aiLightSource_POINT;
        auto* ambient = new aiLight;
        ambient->mType = aiLightSource_AMBIENT;
        AddLights(*made, {point, ambient});
        return made;
    };
    const struct
    {
        bool lights;
        // Percentages are rounded down: with one material and two nodes the steps are 33, 66 and
        // 100, where 200 / 3 is 66.67.
        std::vector<int> expected;
    } cases[] = {
        // Two lights (one of a kind the engine has none of), one material, two nodes.
        {true, {20, 40, 60, 80, 100}},
        // Lights are not counted when they are not wanted.
        {false, {33, 66, 100}},
    };
    for (const auto& c : cases) {
        // Declared before the loader, so it is destroyed after it and the loader's pointer to it
        // stays valid throughout.
        CProgressRecorder progress;
        CAssimpLoader loader;
        loader.Attach(&progress);
        CAssimpLoader::LightList lights;
        const CRefPtr<CSceneNode> root =
            loader.LoadScene(scene(), L"m.fbx", nullptr, true, c.lights ? &lights : nullptr, nullptr, nullptr);
        EXPECT_EQ(progress.percents, c.expected);
        EXPECT_EQ(progress.events,
                  std::vector<unsigned int>(c.expected.size(),
                                            unsigned(CImportExportState::GetInstance().importLibraryProgressEvent)));
        // The ambient light advances the progress but yields no light, so only the point light
        // reaches the list.
        EXPECT_EQ(lights.size(), c.lights ? 1u : 0u);
        // The list holds plain pointers that belong to the caller.
        for (CLight* light : lights)
            delete light;
    }
}

TEST(AssimpScene, FilesThatCannotBeReadAreRefusedWithAMessageAndWithoutWaiting)
{
    CTempDir folder;
    std::vector<std::filesystem::path> files = folder.UnreadableFiles(".ply");
    // A hundred bytes with no FBX header, under a name that still leads to that format's reader.
    files.push_back(folder.WriteFile("garbage.fbx", std::string(100, '\x7f')));
    files.push_back(folder.WriteFile("empty.stl", ""));
    for (const std::filesystem::path& file : files) {
        CLogCapture log;
        CAssimpLoader loader;
        EXPECT_EQ(loader.Load(Wide(file), nullptr, true, nullptr, nullptr, nullptr), nullptr) << file;
        // Exactly one message per refused file. This is an assertion because the lines after it
        // index the first entry.
        ASSERT_EQ(log.Entries().size(), 1u) << file;
        EXPECT_EQ(log.Entries()[0].level, LL_FAILED_OPERATION);
        EXPECT_NE(log.Entries()[0].message.find(Wide(file)), std::wstring::npos) << file;
    }
}

TEST(AssimpScene, FilesAModelNamesAreOpenedOnlyWhenTheyAreRegularFiles)
{
    // Assimp opens the files a model names through the same checks as the model: a FIFO or
    // a device named there is passed over instead of waited on or read without end.
    CTempDir folder;
    std::string model;
    // Each unreadable file is named as a material library ahead of the geometry, so the reader
    // meets them all before the triangle. A reader that waited on one would hang the test instead
    // of failing it.
    for (const std::filesystem::path& file : folder.UnreadableFiles(".mtl"))
        model += "mtllib " + file.string() + "\n";
    // OBJ indices start at 1, so this face uses the three vertices just given.
    model += "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    CAssimpLoader loader;
    const CRefPtr<CSceneNode> root =
        loader.Load(Wide(folder.WriteFile("names.obj", model)), nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_NE(root, nullptr);
}

// The element counts in a PLY header are free text, so 200000000 vertices of three floats would
// ask for 2.4 GB on the strength of a tiny file. The claim is weighed against the file's size
// first.
TEST(AssimpScene, PlyFilesClaimingFarMoreElementsThanTheyHoldAreRefusedBeforeAssimpAllocatesThem)
{
    CTempDir folder;
    // A modest shortfall still loads: short.ply claims four vertices of 12 bytes and holds 36
    // bytes, enough for three. The refused cases cover text and binary data, CRLF line ends, an
    // element without properties, a count too large for 64 bits, and a header whose end lies
    // beyond the first 1048576 bytes.
    const struct
    {
        const char* name;
        // The binary bodies are joined on as std::string, which keeps their zero bytes; within a
        // literal they would end the text.
        std::string text;
        bool loads;
    } cases[] = {
        {"fits.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2",
         true},
        {"short.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n" +
             std::string(36, '\0'),
         true},
        {"text.ply",
         "ply\nformat ascii 1.0\nelement vertex 200000000\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n1 2 3\n",
         false},
        {"binary.ply",
         "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 200000000\r\nproperty float x\r\n"
         "property float y\r\nproperty float z\r\nend_header\r\n" +
             std::string(12, '\0'),
         false},
        {"bare.ply", "ply\nformat binary_little_endian 1.0\nelement nothing 4000000000\nend_header\n", false},
        {"overflow.ply",
         "ply\nformat ascii 1.0\nelement vertex 99999999999999999999999\nproperty float x\nend_header\n1\n", false},
        {"endless.ply", "ply\nformat ascii 1.0\ncomment " + std::string(1 << 20, 'c') + "\nend_header\n", false},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = folder.WriteFile(c.name, c.text);
        CLogCapture log;
        CAssimpLoader loader;
        const CRefPtr<CSceneNode> root = loader.Load(Wide(file), nullptr, true, nullptr, nullptr, nullptr);
        EXPECT_EQ(root != nullptr, c.loads) << c.name;
        if (!c.loads) {
            // The endless header is refused for its length, before any count matters, so its
            // message differs. The others quote the file's size in bytes, which is the length of
            // the text written.
            const std::wstring problem = std::string(c.name) == "endless.ply"
                ? L"has no end of its header in its first 1048576 bytes"
                : L"claims far more elements than its " + std::to_wstring(c.text.size()) + L" bytes hold";
            EXPECT_EQ(log.Count(L"The PLY model #" + Wide(file) + L"# " + problem, LL_FAILED_OPERATION), 1) << c.name;
        }
    }
}

} // namespace
} // namespace kbe::test
