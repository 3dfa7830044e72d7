#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GNodeVisitor.h>

#include <Orvell/CColor.h>
#include <Orvell/CReferenced.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <map>
#include <string>
#include <vector>

namespace kbe {

class CSceneNode;
class CStateSet;
class IObserver;

/// The host's say in which texture of a state set plays which role in an exported material.
/// Reference counted; called on the exporting thread.
class BRANNICK_API CCustomMaterialCallback : public CReferenced
{
public:
    ~CCustomMaterialCallback() override;

    /// Role name ("diffuse_texture", "normal_texture") to texture name for the state set.
    virtual std::map<std::string, std::wstring> operator()(CStateSet* stateSet) = 0;
};

/// Writes a scene node and everything below it to a model file, by a writer chosen for the
/// file name's extension: ".3ds" (any case) the 3DS writer, ".ply" the ASCII PLY writer.
/// Exports run on one thread at a time.
class BRANNICK_API CModelExporter
{
public:
    /// The event code of the 3DS writer's progress notifications.
    static const int c_exportProgress;

    /// True when the chosen writer wrote the model; false, logged, when it failed, for a null
    /// node, and for an extension no writer takes (nothing is written then). The texture
    /// folder is created first, whatever the extension: textureFolder relative to the file's
    /// folder, or absolute when it starts with '/' (a Windows drive or network folder names
    /// its last part in the file's folder); the file's folder when it cannot be created. The
    /// scale multiplies the 3DS file's coordinates; the observer hears the 3DS writer's
    /// progress; the callback chooses its textures' roles. PLY export uses neither.
    static bool Export(CSceneNode* node, const std::wstring& fileName, const std::wstring& textureFolder, double scale,
                       IObserver* observer, CCustomMaterialCallback* materialCallback);
};

/// The ASCII PLY writer: one mesh record for each primitive renderable of every visible visual
/// node (and for each reference renderable that shows one), in world coordinates, and one PLY
/// file for each record. The file named for the export is never written itself: each record
/// goes to the base name (without the extension) + "_" + its material name + ".ply", as files
/// written before expect; a name already taken gets "_" and the process-wide PLY counter
/// before ".ply", the counter advancing until the name is free.
///
/// A visitor of one export, on its thread; records are kept by value and go with it.
class BRANNICK_API CPLYWriterHelper : public CNodeVisitor
{
public:
    /// One renderable's geometry. Normals, colours and coordinates have one entry per
    /// position or none.
    struct MeshRecord
    {
        std::vector<CVec3<float>> positions;
        std::vector<CVec3<float>> normals;
        std::vector<unsigned> indices;
        std::vector<CColor> colours;
        /// Texture coordinates of set 0.
        std::vector<CVec2<float>> coordinates;
        /// "Material" and the number of the renderable's shared state set, counted in the
        /// order the state sets are first met: equal state sets share a name.
        std::wstring materialName;
    };

    CPLYWriterHelper();
    ~CPLYWriterHelper() override;
    CPLYWriterHelper(const CPLYWriterHelper&) = delete;
    CPLYWriterHelper& operator=(const CPLYWriterHelper&) = delete;

    using CNodeVisitor::Visit;
    void Visit(CVisualNode* node) override;

    const std::vector<MeshRecord>& GetRecords() const { return m_records; }
    /// Writes each record to a file of its own, in order, each file appearing only once it is
    /// whole; stops at the first that fails (logged), which leaves the files written before.
    /// True when every record was written, also when there is none.
    bool WriteRecords(const std::wstring& fileName) const;

private:
    std::vector<MeshRecord> m_records;
    std::map<const CStateSet*, unsigned> m_stateSetNumbers;
    /// Held, so that no state set of the walk is freed and another made at its address.
    std::vector<CRefPtr<CStateSet>> m_stateSets;
};

} // namespace kbe
