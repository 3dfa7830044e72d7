#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GTdsFile.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/GSubject.h>

#include <cstdint>
#include <map>
#include <string>

namespace kbe {

class CRenderable;
class CStateSet;
class CTexture;
class CTextureState;

/// Writes the visible geometry under a scene node into one 3DS file: every renderable of a
/// visible visual node as one mesh in world coordinates with a mesh-instance node of its own,
/// every distinct state set as one material, whose textures are saved as image files into a
/// texture folder. Nothing else of the scene is written: no hierarchy, cameras, lights,
/// normals, vertex colours or animation.
///
/// A subject that notifies the process-wide 3DS export progress event
/// (CImportExportState::export3dsProgressEvent) after each visual node it collected, ending
/// with 100. Serves one export on the exporting thread; exports do not run concurrently (the
/// progress event and the texture-name set are process-wide and unguarded).
class BRANNICK_API C3DSWriter : public GSubject
{
public:
    C3DSWriter() = default;
    ~C3DSWriter() override;

    /// True when the file was written. Positions are multiplied by the factor, translations of
    /// the world transforms too. The file appears only once it is whole: on failure a file of
    /// that name stays as it was, and every failure is logged. Texture files are saved before
    /// the 3DS file and stay when it fails.
    bool Write(CSceneNode* node, const std::wstring& fileName, const std::wstring& textureFolder, double factor,
               CCustomMaterialCallback* materialCallback);
};

/// Fills the records of a 3DS file with the renderables of the visual nodes that accept it,
/// then with the materials of their state sets. A renderable the format cannot hold (more
/// than 65000 vertices or triangles, indices outside its vertices, vertices that cannot be
/// read) fails the fill: it is logged, IsOk answers false and nothing more is added.
///
/// Holds a reference on the callback; state sets, texture states and textures are the scene's
/// and must outlive the filler. One export, on its thread.
class BRANNICK_API CLib3dsFiller : public CNodeVisitor
{
public:
    /// Above these a renderable is refused.
    static constexpr std::uint32_t c_maxVertices = 65000;
    static constexpr std::uint32_t c_maxTriangles = 65000;

    /// What a state set becomes: the material at index in the file.
    struct MaterialRecord
    {
        std::uint32_t index = 0;
        CColor diffuse;
        CColor ambient;
        CColor specular;
        /// The state set's shininess / 128.
        float shininess = 0;
        /// 1 - diffuse alpha / 255.
        float transparency = 0;
        bool twoSided = false;
        /// "m" and the index.
        std::string name;
        /// The textures are also written as the opacity map.
        bool alphaSource = false;
        /// The diffuse or bump map is marked as not tiled.
        bool noTiling = true;
        /// By role: "diffuse_texture" (the first texture map), "normal_texture" (the bump map),
        /// others carried, saved, but not named in the material.
        std::map<std::string, CTextureState*> textures;
    };
    CLib3dsFiller(tds::File& file, double factor, CCustomMaterialCallback* materialCallback);
    ~CLib3dsFiller() override;
    CLib3dsFiller(const CLib3dsFiller&) = delete;
    CLib3dsFiller& operator=(const CLib3dsFiller&) = delete;

    bool IsOk() const { return m_ok; }

    using CNodeVisitor::Visit;
    /// The renderables of level 0, each as a mesh; nothing for a hidden node.
    void Visit(CLodVisualNode* node) override;
    /// Every renderable, each as a mesh; nothing for a hidden node.
    void Visit(CVisualNode* node) override;

    /// One renderable as the mesh "M" + the mesh count (counting this one) with its node "NM"
    /// + the count; the count is the smoothing group of its faces. A renderable without
    /// vertex data, or (logged) without triangles, adds no mesh.
    void AddRenderable(CRenderable* renderable);

    /// The material index of the state set, made in the order of first use; -1 for null.
    std::int32_t GetMaterialIndex(CStateSet* stateSet);
    /// The materials into the file, in index order, their textures saved into the folder under
    /// short names that neither this process's earlier exports nor a file of the folder hold.
    /// False, logged, when a texture cannot be saved; IsOk then answers false.
    bool WriteMaterials(const std::wstring& textureFolder);

    /// ".JPG", ".BMP" or ".PNG" for a file that starts as one; empty for another or a file
    /// that cannot be read.
    static std::wstring GetImageExtension(const std::wstring& path);
    /// The file name cut to at most ten characters with its extension, its base made unique
    /// (MakeUniqueName) against the texture folder; an extension of ten or more leaves an
    /// empty base. A name without '.' stays as it is.
    static std::wstring ShortenFileName(const std::wstring& fileName, const std::wstring& textureFolder);
    /// The base with its last characters replaced by 0, 1, 2, ... until neither the
    /// process's texture-name set holds it nor the folder a file of it with the extension;
    /// then entered into the set.
    static std::wstring MakeUniqueName(std::wstring base, const std::wstring& extension,
                                       const std::wstring& textureFolder);

private:
    MaterialRecord MakeMaterialRecord(CStateSet* stateSet, std::uint32_t index);
    /// Fails the fill with a level-0 message.
    void Fail(const std::wstring& message);

    bool m_ok = true;
    tds::File& m_file;
    std::map<CStateSet*, MaterialRecord> m_materials;
    std::uint32_t m_materialCount = 0;
    std::uint32_t m_meshCount = 0;
    /// The narrow name each texture was saved under by this export.
    std::map<CTexture*, std::string> m_savedTextures;
    double m_factor;
    CRefPtr<CCustomMaterialCallback> m_materialCallback;
};

} // namespace kbe
