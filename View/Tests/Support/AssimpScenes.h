#pragma once

// Assimp scenes made in memory, as Assimp's importers leave them, for the tests and the fuzz
// target of the import-library reader (no GoogleTest here). Every part handed to a scene or
// node becomes the scene's, which frees it.

#include "Support/TestClock.h"

#include <Brannick/GAnimationManager.h>
#include <Brannick/GAssimpLoader.h>
#include <Brannick/GLight.h>

#include <assimp/scene.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe::test {

/// A scene of the root and nothing else.
std::unique_ptr<aiScene> MakeScene(aiNode* root);

/// A node with the meshes (indices into the scene's meshes) and the children, linked both
/// ways.
aiNode* MakeNode(const std::string& name, const aiMatrix4x4& transform = aiMatrix4x4(),
                 const std::vector<unsigned int>& meshes = {}, const std::vector<aiNode*>& children = {});

/// A mesh of the positions and faces (the indices as given, whatever they reach), its
/// primitive types taken from the faces' sizes.
aiMesh* MakeMesh(const std::vector<aiVector3D>& positions, const std::vector<std::vector<unsigned int>>& faces,
                 unsigned int materialIndex = 0);

/// A compressed embedded texture: the bytes of a picture file, under the file name.
aiTexture* MakeCompressedTexture(const std::vector<std::uint8_t>& bytes, const std::string& fileName);
/// An uncompressed embedded texture of width × height texels, bottom row first.
aiTexture* MakeTexelTexture(unsigned int width, unsigned int height, const std::vector<aiTexel>& texels);

/// The parts appended to the scene's arrays of them.
void AddMeshes(aiScene& scene, const std::vector<aiMesh*>& meshes);
void AddMaterials(aiScene& scene, const std::vector<aiMaterial*>& materials);
void AddTextures(aiScene& scene, const std::vector<aiTexture*>& textures);
void AddLights(aiScene& scene, const std::vector<aiLight*>& lights);
void AddAnimations(aiScene& scene, const std::vector<aiAnimation*>& animations);
void AddChannels(aiAnimation& animation, const std::vector<aiNodeAnim*>& channels);

/// A rotation of `angle` radians about the axis followed by the translation, in Assimp's
/// column-vector form.
aiMatrix4x4 MakeTransform(const aiVector3D& translation, const aiVector3D& axis = aiVector3D(0, 0, 1), float angle = 0,
                          float scale = 1);

/// The containers a load of the import-library reader fills (pivot nodes collapsed), and an
/// animation manager on a test clock for its animations. The lights go with it.
struct CAssimpOutputs
{
    CAssimpOutputs() = default;
    ~CAssimpOutputs()
    {
        for (CLight* light : lights)
            delete light;
    }
    CAssimpOutputs(const CAssimpOutputs&) = delete;
    CAssimpOutputs& operator=(const CAssimpOutputs&) = delete;

    CSceneNode* Load(CAssimpLoader& loader, const std::wstring& fileName)
    {
        return loader.Load(fileName, &manager, true, &lights, &names, &settings);
    }
    CSceneNode* LoadScene(CAssimpLoader& loader, std::unique_ptr<aiScene> scene, const std::wstring& fileName)
    {
        return loader.LoadScene(std::move(scene), fileName, &manager, true, &lights, &names, &settings);
    }

    CTestClock time;
    CAnimationManager manager{time.timer};
    CAssimpLoader::LightList lights;
    CAssimpLoader::NodeNameMap names;
    CAssimpLoader::SettingMap settings;
};

} // namespace kbe::test
