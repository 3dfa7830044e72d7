#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CVariant.h>
#include <Orvell/GSubject.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct aiLight;
struct aiMaterial;
struct aiMesh;
struct aiNode;
struct aiScene;

namespace kbe {

class CAnimationManager;
class CLight;
class CModelProgress;
class CPrimitiveRenderable;
class CSceneNode;
class CStateSet;
class CTexture;

/// Reads the model formats the engine has no reader of its own for (FBX, DAE, STL, PLY)
/// through the Assimp import library and turns the imported scene into scene nodes: groups
/// and visual nodes with one primitive renderable per mesh, state sets from the materials,
/// textures from files or embedded in the model, lights, metadata and node animations. The
/// engine is Z up in millimetres: FBX scenes are turned and scaled by their "UpAxis" and
/// "UnitScaleFactor", DAE scenes (which Assimp turns Y up) are turned back Z up.
///
/// Made for one load on the loading thread, and attaches progress observers (event code
/// CImportExportState::importLibraryProgressEvent, the percentage as data, ending at 100).
/// The node-track handle counter it draws on is process-wide and unguarded.
class BRANNICK_API CAssimpLoader : public GSubject
{
public:
    /// What the model loader collects of a load: the lights, which the caller then owns;
    /// a name per scene node made; the file's metadata.
    using LightList = std::vector<CLight*>;
    using NodeNameMap = std::unordered_map<const CSceneNode*, std::wstring>;
    using SettingMap = std::unordered_map<std::wstring, CVariant>;

    CAssimpLoader();
    ~CAssimpLoader() override;
    CAssimpLoader(const CAssimpLoader&) = delete;
    CAssimpLoader& operator=(const CAssimpLoader&) = delete;

    /// Reads the file (a regular file; see System::CRegularFile) with Assimp's
    /// triangulation, normal generation and sorting by primitive type, and converts it as
    /// LoadScene does. Null, with a level-0 log entry naming the file and Assimp's reason,
    /// when it cannot be read or imported.
    CSceneNode* Load(const std::wstring& fileName, CAnimationManager* animationManager, bool collapsePivotNodes,
                     LightList* lights, NodeNameMap* names, SettingMap* settings);
    /// Converts a scene imported already or built in memory; `fileName` gives only the
    /// folder in which texture files are looked for. The scene is the loader's: it is
    /// changed (root transform, collapsed pivot nodes) and freed before the call returns.
    /// Animations go to the manager when there is one, lights, names and metadata to the
    /// containers given. The new root has reference count 0 (the animators made for the
    /// model may hold references on its nodes); null when the scene has no root or its root
    /// has neither meshes nor children.
    CSceneNode* LoadScene(std::unique_ptr<aiScene> scene, const std::wstring& fileName,
                          CAnimationManager* animationManager, bool collapsePivotNodes, LightList* lights,
                          NodeNameMap* names, SettingMap* settings);

private:
    /// The root's transformation turned Z up and scaled to millimetres by the metadata.
    void FixAxesAndUnits(aiScene& scene) const;
    /// Collapses the pivot chains breadth-first and answers the number of nodes that will
    /// become scene nodes.
    std::uint64_t WalkNodes(aiScene& scene, bool collapsePivotNodes) const;
    /// Replaces the node, the child `place` of its parent (null for the root), by the last
    /// node of the chain of pivot nodes it begins, and answers the node in its place.
    aiNode* CollapsePivotChain(aiScene& scene, aiNode* node, aiNode* parent, unsigned int place) const;
    CSceneNode* BuildNode(const aiScene& scene, const aiNode& node, NodeNameMap* names);
    CPrimitiveRenderable* BuildMesh(const aiMesh& mesh) const;

    void BuildMaterials(const aiScene& scene);
    CStateSet* BuildMaterial(const aiScene& scene, const aiMaterial& material);
    /// The index of the embedded texture a material's texture name selects ("*N", or the
    /// exact file name of one); none otherwise, logged for a "*N" that selects none.
    std::optional<std::uint32_t> FindEmbeddedTexture(const aiScene& scene, const std::string& name) const;
    /// The texture of an embedded texture, decoded once per load; null when it cannot be.
    CTexture* GetEmbeddedTexture(const aiScene& scene, std::uint32_t index);

    void ReadMetadata(const aiScene& scene, SettingMap& settings) const;
    void ReadLights(const aiScene& scene, LightList& lights);
    CLight* BuildLight(const aiScene& scene, const aiLight& light) const;
    void ImportAnimations(const aiScene& scene, const aiNode& node, CSceneNode& sceneNode) const;

    /// One per material of the scene, by material number; emptied after the load.
    std::vector<CRefPtr<CStateSet>> m_stateSets;
    /// Textures decoded from the scene's embedded textures during the load, by index, so
    /// that materials sharing one share its texture.
    std::map<std::uint32_t, CRefPtr<CTexture>> m_embeddedTextures;
    /// The folder of the model file, with its separator: texture names are relative to it.
    std::wstring m_modelFolder;
    /// Not owned; null when animations are not wanted.
    CAnimationManager* m_animationManager = nullptr;
    std::unique_ptr<CModelProgress> m_progress;
};

} // namespace kbe
