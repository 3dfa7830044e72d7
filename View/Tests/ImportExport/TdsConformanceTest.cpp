// The 3DS files of Debian's conformance models: each loads, or is refused with a message; what
// loads has the triangles and the bounds that Assimp's 3DS importer finds in it.

#include "Support/LogCapture.h"
#include "Support/TestModels.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kbe {
namespace {

using test::CLogCapture;
using test::TestModelFile;
using test::TestModelFiles;

/// The package's 3DS files: those named so, and the one without an extension.
std::vector<std::filesystem::path> Files3ds()
{
    std::vector<std::filesystem::path> files = TestModelFiles(".3ds");
    const std::filesystem::path plain = TestModelFile("3DS/testFormatDetection");
    if (!plain.empty())
        files.push_back(plain);
    return files;
}

struct Summary
{
    std::vector<CVisualNode*> visuals;
    std::uint64_t triangles = 0;
    CBox3<float> bounds;
};

Summary Summarise(CSceneNode* root)
{
    Summary summary;
    summary.visuals = test::VisualNodesBelow(root);
    for (CVisualNode* node : summary.visuals) {
        const CMatrix4<float>* world = node->GetAbsoluteTransform(nullptr);
        for (std::uint32_t r = 0; r < node->GetRenderableCount(); ++r) {
            const auto* renderable = dynamic_cast<const CPrimitiveRenderable*>(node->GetRenderable(r));
            std::vector<unsigned> indices;
            std::vector<CVec3<float>> positions;
            renderable->GetIndexArray(indices);
            renderable->GetVertexArray(positions);
            summary.triangles += indices.size() / 3;
            for (const unsigned index : indices)
                summary.bounds.Merge(world ? world->TransformPoint(positions[index]) : positions[index]);
        }
    }
    return summary;
}

/// Assimp's triangles and bounds, without the turn to Y up that its importer puts into the
/// root node.
void Walk(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, std::uint64_t& triangles,
          CBox3<float>& bounds)
{
    const aiMatrix4x4 world = &node == scene.mRootNode ? aiMatrix4x4() : parent * node.mTransformation;
    for (unsigned m = 0; m < node.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
        triangles += mesh.mNumFaces;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k) {
                const aiVector3D p = world * mesh.mVertices[mesh.mFaces[f].mIndices[k]];
                bounds.Merge(CVec3<float>(p.x, p.y, p.z));
            }
        }
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        Walk(scene, *node.mChildren[c], world, triangles, bounds);
}

TEST(TdsConformance, EveryFileLoadsOrIsRefusedWithAMessageAndAgreesWithAssimp)
{
    const std::vector<std::filesystem::path> files = Files3ds();
    if (files.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    for (const std::filesystem::path& file : files) {
        CLogCapture log;
        C3DSLoader loader(false, false, false, 1);
        const CRefPtr<CSceneNode> root = loader.Load(System::Utf8ToWide(file.string()));
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file.string(), 0);
        if (!root) {
            // The read time, then the reason.
            EXPECT_GE(log.Entries().size(), 2u) << file << " refused silently";
            EXPECT_FALSE(scene) << file << " is read by Assimp";
            continue;
        }
        ASSERT_TRUE(scene) << file << " is refused by Assimp: " << importer.GetErrorString();
        const Summary ours = Summarise(root.get());
        std::uint64_t triangles = 0;
        CBox3<float> bounds;
        Walk(*scene, *scene->mRootNode, aiMatrix4x4(), triangles, bounds);
        EXPECT_EQ(ours.triangles, triangles) << file;
        const float extent = bounds.GetSize().Length();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(ours.bounds.Min[axis], bounds.Min[axis], 0.01f * extent) << file << " axis " << axis;
            EXPECT_NEAR(ours.bounds.Max[axis], bounds.Max[axis], 0.01f * extent) << file << " axis " << axis;
        }
    }
}

/// Loads a package file; skips the test without the package.
#define LOAD_TEST_MODEL(root, relative)                                                                                \
    const std::filesystem::path path = TestModelFile(relative);                                                        \
    if (path.empty())                                                                                                  \
        GTEST_SKIP() << "assimp-testmodels is not installed";                                                          \
    CLogCapture log;                                                                                                   \
    C3DSLoader loader(false, false, false, 1);                                                                         \
    const CRefPtr<CSceneNode> root = loader.Load(System::Utf8ToWide(path.string()));                                   \
    ASSERT_TRUE(root)

/// The texture file of the state set's first texture state; empty without one.
std::wstring TextureOf(const CStateSet* stateSet)
{
    if (!stateSet || stateSet->GetTextureStates().empty() || !stateSet->GetTextureStates()[0]->GetTexture())
        return std::wstring();
    const std::wstring& name = stateSet->GetTextureStates()[0]->GetTexture()->GetName();
    return name.substr(name.rfind(L'/') + 1);
}

TEST(TdsConformance, AnUpperCaseTextureNameFindsItsLowerCaseFile)
{
    LOAD_TEST_MODEL(root, "3DS/cube_with_diffuse_texture.3DS");
    const Summary model = Summarise(root.get());
    ASSERT_EQ(model.visuals.size(), 1u);
    // A renderable for each side, each side a smoothing group of its own.
    ASSERT_EQ(model.visuals[0]->GetRenderableCount(), 6u);
    for (std::uint32_t r = 0; r < 6; ++r)
        EXPECT_EQ(TextureOf(model.visuals[0]->GetRenderable(r)->GetStateSet()), L"test.png");
    EXPECT_FALSE(
        log.Contains(L"Create Texture Failed: " + System::Utf8ToWide(path.parent_path().string()) + L"/TEST.PNG"));
}

TEST(TdsConformance, FiveCubesOneOfThemTranslucent)
{
    LOAD_TEST_MODEL(root, "3DS/cubes_with_alpha.3DS");
    const Summary model = Summarise(root.get());
    ASSERT_EQ(model.visuals.size(), 5u);
    int translucent = 0;
    for (CVisualNode* node : model.visuals) {
        ASSERT_GE(node->GetRenderableCount(), 1u);
        const CStateSet* stateSet = node->GetRenderable(0)->GetStateSet();
        for (std::uint32_t r = 1; r < node->GetRenderableCount(); ++r)
            EXPECT_EQ(node->GetRenderable(r)->GetStateSet(), stateSet) << "one material a cube";
        ASSERT_TRUE(stateSet);
        if (stateSet->GetDiffuse().a != 255) {
            ++translucent;
            // Transparency 0.17.
            EXPECT_EQ(stateSet->GetDiffuse().a, 211);
            EXPECT_EQ(stateSet->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
        }
    }
    EXPECT_EQ(translucent, 1);
}

TEST(TdsConformance, NineTexturedBoxesOfThreeMaterials)
{
    LOAD_TEST_MODEL(root, "3DS/test1.3ds");
    const Summary model = Summarise(root.get());
    ASSERT_EQ(model.visuals.size(), 9u);
    std::set<std::wstring> textures;
    std::set<const CStateSet*> stateSets;
    for (CVisualNode* node : model.visuals) {
        for (std::uint32_t r = 0; r < node->GetRenderableCount(); ++r) {
            const CStateSet* stateSet = node->GetRenderable(r)->GetStateSet();
            stateSets.insert(stateSet);
            textures.insert(TextureOf(stateSet));
        }
    }
    EXPECT_EQ(stateSets.size(), 3u);
    EXPECT_EQ(textures, (std::set<std::wstring>{L"CWALL02.jpg", L"IMAGE1.jpg", L"IMAGE2.jpg"}));
}

TEST(TdsConformance, AModelWithoutNodesOrTextureCoordinates)
{
    LOAD_TEST_MODEL(root, "3DS/fels.3ds");
    const Summary model = Summarise(root.get());
    ASSERT_EQ(model.visuals.size(), 1u);
    EXPECT_EQ(model.visuals[0]->GetTransform(), nullptr);
    for (std::uint32_t r = 0; r < model.visuals[0]->GetRenderableCount(); ++r)
        EXPECT_EQ(dynamic_cast<CPrimitiveRenderable*>(model.visuals[0]->GetRenderable(r))->GetTextureCoordinateCount(),
                  0u);
}

TEST(TdsConformance, AMeshUnderACameraNode)
{
    LOAD_TEST_MODEL(root, "3DS/CameraRollAnimWithChildObject.3ds");
    const Summary model = Summarise(root.get());
    ASSERT_EQ(model.visuals.size(), 2u);
    // The second box hangs from the camera's group; the first stands at the top.
    auto* top = dynamic_cast<CGroupNode*>(root.get());
    ASSERT_TRUE(top);
    int groups = 0;
    for (std::uint32_t i = 0; i < top->NumChildren(); ++i)
        groups += dynamic_cast<CGroupNode*>(top->GetChild(i)) != nullptr;
    EXPECT_GE(groups, 1);
    EXPECT_NE(model.visuals[1]->GetParent(), top);
}

} // namespace
} // namespace kbe
