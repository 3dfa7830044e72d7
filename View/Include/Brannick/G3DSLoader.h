#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GModelProgress.h>
#include <Brannick/GTdsFile.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GSubject.h>

#include <Quillon/CVec3.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kbe {

class CBatchNode;
class CGroupNode;
class CModelStream;
class CRenderable;
class CSceneNode;
class CStateSet;
class CVisualNode;

/// Turns one 3DS file into a new subtree of scene nodes: the materials become state sets,
/// the node hierarchy becomes group nodes with local transforms (evaluated at time 0), and
/// each mesh one visual node (or batch node) of triangle lists, one per material and
/// smoothing group, whose vertices are welded where their faces allow. Cameras, lights,
/// animation and the file's names are not taken over.
///
/// A reader serves one load, on the loading thread; it notifies its observers of the load's
/// progress (the process-wide 3DS progress event code, see CImportExportState).
class BRANNICK_API C3DSLoader : public GSubject
{
public:
    /// A material of the file as its renderables use it: the state set they all share, and
    /// the material it was made from (both null for the faces without material).
    using MaterialEntry = std::pair<CRefPtr<CStateSet>, const tds::Material*>;

    /// What the steps of one build share.
    struct BRANNICK_API BuildContext
    {
        /// Progress over total mesh nodes, notified on the reader.
        BuildContext(C3DSLoader& reader, std::uint64_t total);

        std::wstring folder;
        bool buildBatch;
        bool mergeRenderables;
        CModelProgress progress;
        double scale;
        bool applyScale;
        /// One entry per material of the file, in file order.
        std::vector<MaterialEntry> materials;
        /// Which meshes had their translation scaled in this build.
        std::vector<bool> scaledMeshes;
        /// How many nodes are still to show each mesh: its points and faces go when none is.
        std::vector<std::uint32_t> meshUses;
        /// The welding's map from a mesh's points to their first output vertex, -1 for none:
        /// all -1 between renderables, so that a renderable of few faces costs no pass over a
        /// large mesh's points.
        std::vector<std::int32_t> vertexMap;
    };

    /// The files must outlive the reader.
    C3DSLoader(bool buildBatch, bool mergeRenderables, bool applyScale, double scale,
               const CModelFiles& files = CModelFiles::Disk());
    ~C3DSLoader() override;
    C3DSLoader(const C3DSLoader&) = delete;
    C3DSLoader& operator=(const C3DSLoader&) = delete;

    /// The root of the imported model, a new group node with reference count 0; null when
    /// the file cannot be opened (without a message) or read (logged).
    CSceneNode* Load(const std::wstring& fileName);
    /// Reads the stream from its start: logs "read file time: " and the milliseconds the
    /// parse took (LL_INVALID_ARGUMENT), then builds the scene; null, with the reason logged at
    /// LL_FAILED_OPERATION, when the stream is not a 3DS file that passes the checks of
    /// tds::Read.
    CSceneNode* ReadFile(CModelStream& stream);
    /// The model of a parsed file, a new group node with reference count 0 (perhaps without
    /// children). With applyScale, the file's node and mesh translations are scaled in place;
    /// each mesh's points, texture coordinates and faces are released once built for the last
    /// node that shows it.
    CGroupNode* BuildScene(tds::File& file);

    /// The state set of a material: colours clamped to 0 to 1, times 255 and truncated, with
    /// the alpha of 1 - transparency (clamped alike); specular times the shininess strength;
    /// shininess times 128; blended with alpha test 4 (reference 0) when translucent or when
    /// the opacity map's texture loaded; both faces drawn when two-sided. The first texture
    /// map, or else the opacity map, gives its texture (unit 0). Null material, null entry.
    MaterialEntry MakeStateSet(const BuildContext& context, const tds::Material* material);

private:
    struct FaceRecord
    {
        /// Null when the face is skipped.
        const tds::Face* face = nullptr;
        CVec3<float> normal;
        std::array<std::uint32_t, 3> corners = {0, 0, 0};
    };
    struct Welding;

    CRefPtr<CSceneNode> BuildNode(BuildContext& context, tds::File& file, std::uint32_t node,
                                  const std::vector<std::vector<std::uint32_t>>& children);
    CRefPtr<CVisualNode> BuildMesh(BuildContext& context, const tds::Mesh& mesh, CGroupNode* parent);
    void BuildMaterialRenderables(BuildContext& context, CVisualNode* node, const tds::Mesh& mesh,
                                  const std::vector<std::uint32_t>& faces, const MaterialEntry& material);
    /// Null when no face of the list can be drawn.
    CRefPtr<CRenderable> BuildRenderable(BuildContext& context, const tds::Mesh& mesh,
                                         const std::vector<std::uint32_t>& faces, const MaterialEntry& material,
                                         bool smooth, CBatchNode* batch);
    static void AddCorner(Welding& welding, FaceRecord& face, int corner);
    /// The renderables of the node from start on become one.
    static void MergeRenderables(CVisualNode* node, std::uint32_t start);
    static std::uint32_t CountMeshNodes(const tds::File& file);
    /// True when the map names a file for which the texture manager gave a texture; the first
    /// such texture of the state set becomes its texture.
    bool LoadTextureMap(const BuildContext& context, const tds::TextureMap& map, CStateSet* stateSet);

    const CModelFiles& m_files;
    std::wstring m_fileName;
    std::wstring m_folder;
    bool m_buildBatch;
    bool m_mergeRenderables;
    bool m_applyScale;
    double m_scale;
};

} // namespace kbe
