#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string>

struct aiMaterial;
struct aiMesh;
struct aiNode;
struct aiScene;

namespace kbe {
class CGroupNode;
class CSceneNode;
class CStateSet;
class CVisualNode;
} // namespace kbe

/// Reads an FBX file for the host, through the import library's FBX importer, into scene
/// nodes: under a new root group, a node per FBX node that holds meshes or has such nodes
/// below it, with its local transform (a visual node for a mesh node without children, else a
/// group, a mesh node's renderables then in an extra visual node), one triangle-list
/// renderable per mesh and material with a vertex per polygon corner (positions, normals, one
/// texture-coordinate set, colours; indices 0, 1, 2, ...), and a state set per renderable
/// from the FBX material's Lambert or Phong colours and its diffuse texture. The file's axes
/// and units are kept as they are. Messages go to standard output; the import library's
/// reader logs its own failures.
///
/// A plain object on the host's loading thread; nothing it builds refers to the importer.
class BRANNICK_API CFBXLoader
{
public:
    /// The flag is kept for the host; loading does not consult it.
    explicit CFBXLoader(bool flag = false);

    /// The new root, with reference count 0, or null, with a message, when the file cannot
    /// be opened or imported.
    kbe::CSceneNode* Load(std::wstring path);

    bool GetFlag() const { return m_flag; }

private:
    kbe::CSceneNode* ReadContent(const aiScene& scene);
    /// The node of the FBX node and everything below it, added to the parent; false when
    /// nothing below holds a mesh (nothing is added then).
    bool ReadContent(const aiScene& scene, const aiNode& node, kbe::CGroupNode& parent);
    void ReadMesh(const aiScene& scene, const aiNode& node, kbe::CVisualNode& visual);
    void ReadSubMesh(const aiScene& scene, const aiMesh& mesh, kbe::CVisualNode& visual);
    void ReadMaterial(kbe::CStateSet& stateSet, const aiMaterial* material);
    void ReadFixedEffect(kbe::CStateSet& stateSet, const aiMaterial& material) const;
    void ReadDiffuseTexture(kbe::CStateSet& stateSet, const aiMaterial& material) const;
    /// The next of the loader's polygon offsets, 0 to 299: coplanar parts of one model are
    /// drawn apart, in the same way at every load of it.
    std::uint32_t NextPolygonOffset();

    bool m_flag;
    /// The folder of the file being loaded, with its separator.
    std::wstring m_modelFolder;
    std::uint32_t m_offsetState = 1;
};
