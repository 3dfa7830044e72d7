/*
 * Builds Assimp scenes by hand from new-allocated nodes, meshes and textures, laid out so that
 * Assimp's own destructors can free them. The parts are made singly, the root is wrapped in a
 * scene, and the rest is appended through one template that regrows an array of pointers. Nodes
 * name meshes by index, so the order of appending decides which mesh a node shows. Indices are
 * stored as given, without a range check.
 */
#include "Support/AssimpScenes.h"

#include <algorithm>

namespace kbe::test {

namespace {

/// The array with the items appended; the old array is freed, its items move over. Without
/// items nothing changes: Assimp frees no array of no items.
template <class T>
void Append(T**& array, unsigned int& count, const std::vector<T*>& items)
{
    if (items.empty())
        return;
    // Old entries keep their places, so indices used earlier stay valid: with 2 entries and 3
    // items the new array holds 5, the items at 2 to 4. Only pointers are copied, so a part
    // appended twice would be freed twice.
    T** grown = new T*[count + items.size()];
    std::copy(array, array + count, grown);
    std::copy(items.begin(), items.end(), grown + count);
    delete[] array;
    array = grown;
    count += unsigned(items.size());
}

} // namespace

std::unique_ptr<aiScene> MakeScene(aiNode* root)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = root;
    return scene;
}

aiNode* MakeNode(const std::string& name, const aiMatrix4x4& transform, const std::vector<unsigned int>& meshes,
                 const std::vector<aiNode*>& children)
{
    auto* node = new aiNode(name);
    node->mTransformation = transform;
    if (!meshes.empty()) {
        node->mNumMeshes = unsigned(meshes.size());
        node->mMeshes = new unsigned int[meshes.size()];
        std::copy(meshes.begin(), meshes.end(), node->mMeshes);
    }
    // addChildren sets each child's parent and copies the pointers into the node's own array; the
    // const_cast only lets it read the caller's vector.
    if (!children.empty())
        node->addChildren(unsigned(children.size()), const_cast<aiNode**>(children.data()));
    return node;
}

aiMesh* MakeMesh(const std::vector<aiVector3D>& positions, const std::vector<std::vector<unsigned int>>& faces,
                 unsigned int materialIndex)
{
    auto* mesh = new aiMesh;
    mesh->mMaterialIndex = materialIndex;
    mesh->mNumVertices = unsigned(positions.size());
    // At least one element is allocated, so a mesh without positions still has a non-null array
    // beside its count of 0; faces and their indices do the same.
    mesh->mVertices = new aiVector3D[std::max<std::size_t>(positions.size(), 1)];
    std::copy(positions.begin(), positions.end(), mesh->mVertices);
    mesh->mNumFaces = unsigned(faces.size());
    mesh->mFaces = new aiFace[std::max<std::size_t>(faces.size(), 1)];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        aiFace& face = mesh->mFaces[f];
        face.mNumIndices = unsigned(faces[f].size());
        face.mIndices = new unsigned int[std::max<std::size_t>(faces[f].size(), 1)];
        std::copy(faces[f].begin(), faces[f].end(), face.mIndices);
        // The flags gather over all faces: one of 3 indices and one of 4 give TRIANGLE and POLYGON
        // together. An empty face also counts as POLYGON.
        mesh->mPrimitiveTypes |= faces[f].size() == 1 ? aiPrimitiveType_POINT
            : faces[f].size() == 2                    ? aiPrimitiveType_LINE
            : faces[f].size() == 3                    ? aiPrimitiveType_TRIANGLE
                                                      : aiPrimitiveType_POLYGON;
    }
    return mesh;
}

aiTexture* MakeCompressedTexture(const std::vector<std::uint8_t>& bytes, const std::string& fileName)
{
    auto* texture = new aiTexture;
    // A height of 0 is how Assimp marks a compressed texture, whose width then counts bytes: 5
    // bytes give width 5 and, at 4 bytes a texel, an array of (5 + 3) / 4 + 1 = 3 texels.
    texture->mWidth = unsigned(bytes.size());
    texture->mHeight = 0;
    // Assimp keeps the bytes in an array of texels, the last one partly used.
    texture->pcData = new aiTexel[(bytes.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel) + 1];
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(texture->pcData));
    texture->mFilename.Set(fileName);
    return texture;
}

aiTexture* MakeTexelTexture(unsigned int width, unsigned int height, const std::vector<aiTexel>& texels)
{
    auto* texture = new aiTexture;
    texture->mWidth = width;
    texture->mHeight = height;
    texture->pcData = new aiTexel[std::max<std::size_t>(texels.size(), 1)];
    std::copy(texels.begin(), texels.end(), texture->pcData);
    return texture;
}

void AddMeshes(aiScene& scene, const std::vector<aiMesh*>& meshes)
{
    Append(scene.mMeshes, scene.mNumMeshes, meshes);
}

void AddMaterials(aiScene& scene, const std::vector<aiMaterial*>& materials)
{
    Append(scene.mMaterials, scene.mNumMaterials, materials);
}

void AddTextures(aiScene& scene, const std::vector<aiTexture*>& textures)
{
    Append(scene.mTextures, scene.mNumTextures, textures);
}

void AddLights(aiScene& scene, const std::vector<aiLight*>& lights)
{
    Append(scene.mLights, scene.mNumLights, lights);
}

void AddAnimations(aiScene& scene, const std::vector<aiAnimation*>& animations)
{
    Append(scene.mAnimations, scene.mNumAnimations, animations);
}

void AddChannels(aiAnimation& animation, const std::vector<aiNodeAnim*>& channels)
{
    Append(animation.mChannels, animation.mNumChannels, channels);
}

aiMatrix4x4 MakeTransform(const aiVector3D& translation, const aiVector3D& axis, float angle, float scale)
{
    aiMatrix4x4 rotation, scaling, moving;
    aiMatrix4x4::Rotation(angle, axis, rotation);
    aiMatrix4x4::Scaling(aiVector3D(scale), scaling);
    aiMatrix4x4::Translation(translation, moving);
    // Column vectors meet the rightmost matrix first: scale, then turn, then move. With scale 2,
    // angle 0 and translation (1, 0, 0), the point (1, 0, 0) goes to (3, 0, 0).
    return moving * rotation * scaling;
}

} // namespace kbe::test
