#include <Brannick/GAssimpLoader.h>

#include "ImportExport/GAssimpFile.h"
#include "ImportExport/GAssimpTypes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GModelProgress.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <assimp/commonMetaData.h>
#include <assimp/scene.h>

#include <algorithm>
#include <deque>
#include <tuple>

namespace kbe {

namespace {

/// What Assimp puts into the names of the nodes it adds for the pivots of FBX nodes.
constexpr std::string_view c_pivotMarker = "_$AssimpFbx$";
/// The name under which Assimp's Collada importer records itself as a scene's source.
constexpr std::string_view c_colladaImporter = "Collada Importer";
/// FBX axis number of Y in "UpAxis".
constexpr std::int32_t c_yAxis = 1;
/// "UnitScaleFactor" counts centimetres; the engine's unit is the millimetre, which a file
/// without the entry is taken to use.
constexpr double c_millimetreFactor = 0.1;

/// A node's name up to the pivot marker.
std::string_view CleanName(const aiString& name)
{
    const std::string_view full = assimp::View(name);
    return full.substr(0, full.find(c_pivotMarker));
}

/// Whether Assimp made the scene Y up: an FBX file that says so, or any Collada file, which
/// Assimp's importer turns Y up itself without recording it.
bool IsYUp(const aiMetadata& metadata)
{
    std::int32_t upAxis = 0;
    aiString source;
    return (metadata.Get("UpAxis", upAxis) && upAxis == c_yAxis) ||
        (metadata.Get(AI_METADATA_SOURCE_FORMAT, source) && assimp::View(source) == c_colladaImporter);
}

/// Centimetres per unit of the file: FBX files record it, Assimp 5 as a float, earlier
/// builds as a double.
double UnitFactor(const aiMetadata& metadata)
{
    double factor = c_millimetreFactor;
    float single = 0;
    if (!metadata.Get("UnitScaleFactor", factor) && metadata.Get("UnitScaleFactor", single))
        factor = single;
    return factor;
}

} // namespace

CAssimpLoader::CAssimpLoader() = default;

CAssimpLoader::~CAssimpLoader() = default;

CSceneNode* CAssimpLoader::Load(const std::wstring& fileName, CAnimationManager* animationManager,
                                bool collapsePivotNodes, LightList* lights, NodeNameMap* names, SettingMap* settings)
{
    std::unique_ptr<aiScene> scene = assimp::ReadSceneFile(fileName);
    if (!scene)
        return nullptr;
    return LoadScene(std::move(scene), fileName, animationManager, collapsePivotNodes, lights, names, settings);
}

CSceneNode* CAssimpLoader::LoadScene(std::unique_ptr<aiScene> scene, const std::wstring& fileName,
                                     CAnimationManager* animationManager, bool collapsePivotNodes, LightList* lights,
                                     NodeNameMap* names, SettingMap* settings)
{
    if (!scene || !scene->mRootNode)
        return nullptr;
    m_animationManager = animationManager;
    FixAxesAndUnits(*scene);
    const std::uint64_t nodes = WalkNodes(*scene, collapsePivotNodes);
    // Every light is counted only when lights are wanted, and each one counted is a step
    // whether it becomes a light or not, so that every load ends at 100.
    const std::uint64_t total = std::uint64_t(scene->mNumMaterials) + nodes + (lights ? scene->mNumLights : 0);
    m_progress = std::make_unique<CModelProgress>(
        *this, static_cast<unsigned int>(CImportExportState::GetInstance().importLibraryProgressEvent), total);
    if (settings)
        ReadMetadata(*scene, *settings);
    if (lights)
        ReadLights(*scene, *lights);
    m_modelFolder = CModelPath::GetFolder(fileName);
    BuildMaterials(*scene);
    CRefPtr<CSceneNode> root = BuildNode(*scene, *scene->mRootNode, names);
    m_stateSets.clear();
    m_embeddedTextures.clear();
    scene.reset();
    m_progress->Finish();
    m_progress.reset();
    m_animationManager = nullptr;
    return root.release();
}

void CAssimpLoader::FixAxesAndUnits(aiScene& scene) const
{
    aiMatrix4x4 axes;
    float scale = 1;
    if (scene.mMetaData) {
        // (x, y, z) becomes (x, -z, y): the file's Y up is the engine's Z up.
        if (IsYUp(*scene.mMetaData))
            axes = aiMatrix4x4(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
        scale = float(UnitFactor(*scene.mMetaData) / c_millimetreFactor);
    }
    aiMatrix4x4 scaling;
    aiMatrix4x4::Scaling(aiVector3D(scale), scaling);
    // Column vectors: a point is scaled, then turned, then placed by the root's own transform.
    scene.mRootNode->mTransformation = scene.mRootNode->mTransformation * axes * scaling;
}

void CAssimpLoader::ReadMetadata(const aiScene& scene, SettingMap& settings) const
{
    const aiMetadata* metadata = scene.mMetaData;
    for (unsigned int i = 0; metadata && i < metadata->mNumProperties; ++i) {
        const aiMetadataEntry& entry = metadata->mValues[i];
        CVariant value;
        if (entry.mData) {
            switch (entry.mType) {
            case AI_BOOL:
                value.SetValue(*static_cast<const bool*>(entry.mData));
                break;
            case AI_INT32:
                value.SetValue(*static_cast<const std::int32_t*>(entry.mData));
                break;
            case AI_UINT64:
                value.SetValue(*static_cast<const std::uint64_t*>(entry.mData));
                break;
            case AI_FLOAT:
                value.SetValue(*static_cast<const float*>(entry.mData));
                break;
            case AI_DOUBLE:
                value.SetValue(*static_cast<const double*>(entry.mData));
                break;
            case AI_AISTRING:
                value.SetValue(assimp::ToWide(*static_cast<const aiString*>(entry.mData)));
                break;
            case AI_AIVECTOR3D: {
                const CVec3<float> vector = assimp::ToEngineVector(*static_cast<const aiVector3D*>(entry.mData));
                value.SetValue2(CVariant::GetDataTypeFromClassName("CVec3<float>"), &vector);
                break;
            }
            default:
                // Nested metadata and what later versions add have no variant.
                break;
            }
        }
        settings.emplace(assimp::ToWide(metadata->mKeys[i]), std::move(value));
    }
}

std::uint64_t CAssimpLoader::WalkNodes(aiScene& scene, bool collapsePivotNodes) const
{
    // Each node with its parent and its place there, as the walk found them.
    std::deque<std::tuple<aiNode*, aiNode*, unsigned int>> queue{{scene.mRootNode, nullptr, 0}};
    std::uint64_t count = 0;
    while (!queue.empty()) {
        auto [node, parent, place] = queue.front();
        queue.pop_front();
        if (collapsePivotNodes)
            node = CollapsePivotChain(scene, node, parent, place);
        if (node->mNumMeshes > 0 || node->mNumChildren > 0)
            ++count;
        for (unsigned int i = 0; i < node->mNumChildren; ++i)
            queue.emplace_back(node->mChildren[i], node, i);
    }
    return count;
}

aiNode* CAssimpLoader::CollapsePivotChain(aiScene& scene, aiNode* node, aiNode* parent, unsigned int place) const
{
    // The chain runs down single children of the same clean name. A node that holds meshes
    // ends it, since the nodes above the last are deleted (Assimp's pivot nodes hold none).
    const std::string_view name = CleanName(node->mName);
    aiMatrix4x4 transform = node->mTransformation;
    aiNode* last = node;
    aiNode* lastParent = nullptr;
    while (last->mNumMeshes == 0 && last->mNumChildren == 1 && CleanName(last->mChildren[0]->mName) == name) {
        lastParent = last;
        last = last->mChildren[0];
        transform = transform * last->mTransformation;
    }
    if (last == node)
        return node;
    last->mTransformation = transform;
    last->mName.Set(std::string(name));
    // The root may begin a chain too: its last node becomes the root.
    if (parent)
        parent->mChildren[place] = last;
    else
        scene.mRootNode = last;
    last->mParent = parent;
    lastParent->mChildren[0] = nullptr;
    lastParent->mNumChildren = 0;
    delete node;
    return last;
}

CSceneNode* CAssimpLoader::BuildNode(const aiScene& scene, const aiNode& node, NodeNameMap* names)
{
    if (node.mNumMeshes == 0 && node.mNumChildren == 0)
        return nullptr;
    CRefPtr<CVisualNode> visual;
    if (node.mNumMeshes > 0) {
        visual = new CVisualNode;
        for (unsigned int i = 0; i < node.mNumMeshes; ++i) {
            const unsigned int index = node.mMeshes[i];
            if (index >= scene.mNumMeshes) {
                CSingleton<CLogManager>::GetInstance().Log(L"Node #" + assimp::ToWide(node.mName) +
                                                               L"# names the mesh " + std::to_wstring(index) +
                                                               L", which the model does not have",
                                                           LL_REPORT);
                continue;
            }
            const aiMesh& mesh = *scene.mMeshes[index];
            const CRefPtr<CPrimitiveRenderable> renderable = BuildMesh(mesh);
            if (mesh.mMaterialIndex < m_stateSets.size())
                renderable->SetStateSet(m_stateSets[mesh.mMaterialIndex].get());
            visual->AddRenderable(renderable.get());
        }
    }
    CRefPtr<CSceneNode> result;
    if (node.mNumChildren > 0) {
        const CRefPtr<CGroupNode> group = new CGroupNode;
        for (unsigned int i = 0; i < node.mNumChildren; ++i) {
            const CRefPtr<CSceneNode> child = BuildNode(scene, *node.mChildren[i], names);
            if (child)
                group->AddChild(child.get());
        }
        if (visual)
            group->AddChild(visual.get());
        result = group;
    } else {
        result = visual;
    }
    // The result's reference is to be the last one handed over.
    visual.reset();
    result->SetTransform(assimp::ToEngineMatrix(node.mTransformation));
    if (m_animationManager)
        ImportAnimations(scene, node, *result);
    if (names)
        names->emplace(result.get(), assimp::ToWide(node.mName));
    m_progress->Step();
    return result.release();
}

CPrimitiveRenderable* CAssimpLoader::BuildMesh(const aiMesh& mesh) const
{
    CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable(false);
    // Since 5.2 a flag marks triangles that encode polygons; it says nothing about the kind.
    const unsigned int kinds = mesh.mPrimitiveTypes & ~unsigned(aiPrimitiveType_NGONEncodingFlag);
    renderable->SetPrimitiveType(kinds == aiPrimitiveType_POINT      ? OT_POINT_LIST
                                     : kinds == aiPrimitiveType_LINE ? OT_LINE_LIST
                                                                     : OT_TRIANGLE_LIST);
    const unsigned int vertices = mesh.mNumVertices;
    // The renderable copies the bytes of its arrays, and Assimp's vectors are laid out as the
    // engine's: their arrays go over as they are, without a copy between.
    if (mesh.HasPositions())
        renderable->SetVertexArray(assimp::AsEngineVectors(mesh.mVertices), vertices, true);
    if (mesh.HasNormals())
        renderable->SetNormalArray(assimp::AsEngineVectors(mesh.mNormals), vertices);
    if (mesh.HasTextureCoords(0)) {
        std::vector<CVec2<float>> coordinates;
        coordinates.reserve(vertices);
        for (unsigned int i = 0; i < vertices; ++i)
            coordinates.emplace_back(mesh.mTextureCoords[0][i].x, mesh.mTextureCoords[0][i].y);
        renderable->SetTextureArray(0, coordinates);
    }
    std::size_t corners = 0;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f)
        corners += mesh.mFaces[f].mNumIndices;
    std::vector<unsigned int> indices;
    indices.reserve(corners);
    std::size_t dropped = 0;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        const unsigned int* begin = face.mIndices;
        const unsigned int* end = begin + face.mNumIndices;
        if (std::any_of(begin, end, [vertices](unsigned int index) { return index >= vertices; })) {
            ++dropped;
            continue;
        }
        indices.insert(indices.end(), begin, end);
    }
    if (dropped > 0)
        CSingleton<CLogManager>::GetInstance().Log(
            L"Mesh #" + assimp::ToWide(mesh.mName) + L"# drops " + std::to_wstring(dropped) +
                L" faces whose indices lie outside its " + std::to_wstring(vertices) + L" vertices",
            LL_REPORT);
    renderable->SetIndexArray(indices, true);
    return renderable.release();
}

} // namespace kbe
