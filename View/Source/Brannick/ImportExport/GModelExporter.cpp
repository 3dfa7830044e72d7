/*
 * Writes a scene node to a model file, with the writer chosen by the extension of the file name. A
 * 3DS file is left to its own writer object. For PLY a visitor first walks the scene and turns its
 * visible triangle geometry into mesh records in world space; after the walk the records are
 * written as text, one file per record. The file names carry a material number, which the visitor
 * gives out per shared state set, and a counter in the shared import/export state keeps them from
 * meeting existing files.
 */
#include <Brannick/GModelExporter.h>

#include "ImportExport/GExportGeometry.h"
#include "ImportExport/GOutputFile.h"
#include "Renderables/GGeometryBake.h"

#include <Brannick/G3DSWriter.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GCoreSystem.h>
#include <Orvell/GSubject.h>

#include <System/SystemPaths.h>

#include <algorithm>
#include <charconv>
#include <numeric>

namespace kbe {

namespace {

/// Text gathered before it goes to the file.
constexpr std::size_t c_flushBytes = std::size_t(1) << 20;

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

// Folds ASCII letters alone, so the answer does not depend on the locale. The four-iterator form
// of equal also compares the lengths: ".PLY" matches ".ply", ".plyx" does not.
bool IsExtension(const std::wstring& extension, const wchar_t* wanted)
{
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; };
    return std::equal(extension.begin(), extension.end(), wanted, wanted + std::wcslen(wanted),
                      [&](wchar_t a, wchar_t b) { return upper(a) == upper(b); });
}

/// Attributes come with one entry per position or not at all: one with fewer cannot be
/// written, one with more gives up its extra entries.
template <class T>
void FitToPositions(std::vector<T>& values, std::size_t positions)
{
    // After this an attribute is empty or can be indexed with the position's index, which the
    // writing loop relies on. With 4 positions, 3 normals are dropped and 5 are cut to 4.
    if (values.size() < positions)
        values.clear();
    else
        values.resize(positions);
}

/// Text in the C locale, as "%g" and "%u" write it in that locale: never with the host's
/// decimal comma.
class CPlyText
{
public:
    // The flush test runs after each vertex or face line, so the text passes the limit by less
    // than one line; the extra 256 bytes take that line without a reallocation.
    explicit CPlyText(COutputFile& output) : m_output(output) { m_text.reserve(c_flushBytes + 256); }

    CPlyText& operator<<(const char* text)
    {
        m_text += text;
        return *this;
    }
    CPlyText& operator<<(std::uint64_t value)
    {
        // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
        // error code is not looked at.
        char digits[24];
        m_text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    /// Six significant digits, the shorter of fixed and exponent form ("%g").
    CPlyText& operator<<(float value)
    {
        // 0.5 is written as "0.5" and 1234567 as "1.23457e+06"; six digits with sign, point and
        // exponent fit the buffer easily.
        char digits[32];
        m_text.append(digits,
                      std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::general, 6).ptr);
        return *this;
    }
    /// Hands the text over when much has gathered, or at the end.
    bool Flush(bool end)
    {
        // Below the limit nothing is written and the answer is true, which then says no more than
        // that there was no failure in this call.
        if (!end && m_text.size() < c_flushBytes)
            return true;
        const bool written = m_output.Write(m_text);
        // The text is dropped after a failed write too, so a caller has to stop at the first
        // false.
        m_text.clear();
        return written;
    }

private:
    COutputFile& m_output;
    std::string m_text;
};

/// The text of one record; false when not all of it reached the file.
bool WriteRecordText(const CPLYWriterHelper::MeshRecord& record, COutputFile& output)
{
    const std::size_t vertices = record.positions.size();
    const bool indexed = !record.indices.empty();
    // Without indices every three positions in a row make a face: 7 positions give 2 faces and the
    // last position belongs to none. The division drops an incomplete last triple of indices in
    // the same way.
    const std::size_t faces = indexed ? record.indices.size() / 3 : vertices / 3;
    CPlyText text(output);
    text << "ply\nformat ascii 1.0\ncomment KBE generated\n"
         << "element vertex " << std::uint64_t(vertices) << "\n"
         << "property float x\nproperty float y\nproperty float z\n";
    // The order of the property lines fixes the order of the columns in the vertex lines below,
    // and both places test the same arrays. Change one only together with the other.
    if (!record.normals.empty())
        text << "property float nx\nproperty float ny\nproperty float nz\n";
    if (!record.colours.empty())
        text << "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
    if (!record.coordinates.empty())
        text << "property float texture_u\nproperty float texture_v\n";
    // A reader takes as many face lines as are announced here, so the face loop must run over the
    // same count.
    text << "element face " << std::uint64_t(faces) << "\n"
         << "property list uchar int vertex_indices\nend_header\n";
    for (std::size_t i = 0; i < vertices; ++i) {
        const CVec3<float>& p = record.positions[i];
        text << p.x << " " << p.y << " " << p.z << " ";
        if (!record.normals.empty()) {
            const CVec3<float>& n = record.normals[i];
            text << n.x << " " << n.y << " " << n.z << " ";
        }
        if (!record.colours.empty()) {
            const CColor& c = record.colours[i];
            text << std::uint64_t(c.r) << " " << std::uint64_t(c.g) << " " << std::uint64_t(c.b) << " "
                 << std::uint64_t(c.a) << " ";
        }
        if (!record.coordinates.empty())
            text << record.coordinates[i].x << " " << record.coordinates[i].y;
        text << "\n";
        if (!text.Flush(false))
            return false;
    }
    for (std::size_t f = 0; f < faces; ++f) {
        // The leading 3 is the length of the list that the header declares as "list uchar int".
        text << "3";
        // Face 1 covers corners 3, 4 and 5: these are places in the index list, or the vertex
        // numbers themselves when there is none.
        for (std::size_t corner = 3 * f; corner < 3 * f + 3; ++corner)
            text << " " << std::uint64_t(indexed ? record.indices[corner] : corner);
        text << " \n";
        if (!text.Flush(false))
            return false;
    }
    return text.Flush(true);
}

/// The record's file: a new file of the first free name.
bool WriteRecord(const CPLYWriterHelper::MeshRecord& record, const std::wstring& baseName)
{
    // All indices are checked before a file is opened, so a record with a bad one leaves no
    // partial output. With 4 positions the indices 0 to 3 are good and 4 is already outside.
    const auto outside = std::find_if(record.indices.begin(), record.indices.end(),
                                      [&](unsigned index) { return index >= record.positions.size(); });
    if (outside != record.indices.end()) {
        Log(IndexRangeMessage(*outside, record.positions.size()), LL_FAILED_OPERATION);
        return false;
    }
    const std::wstring stem = baseName + L"_" + record.materialName;
    std::wstring fileName = stem + L".ply";
    // The reference makes the count go on across records and exports. If "a_Material0.ply" exists
    // and the counter stands at 5, "a_Material0_5.ply" is tried next and the counter is left at 6.
    // Two records of one material get separate files this way.
    std::uint32_t& counter = CImportExportState::GetInstance().plyFileCounter;
    while (CSystemHelper::FileExists(fileName))
        fileName = stem + L"_" + std::to_wstring(counter++) + L".ply";
    COutputFile output(System::ToNativePath(fileName));
    // The order of the tests matters: the text is written only to an open output, and the file is
    // placed only after the whole text has been handed over.
    if (!output.IsOpen() || !WriteRecordText(record, output) || !output.Place(COutputFile::OP_NEW_ONLY)) {
        Log(L"The PLY file #" + fileName + L"# cannot be written", LL_FAILED_OPERATION);
        return false;
    }
    return true;
}

bool WritePly(CSceneNode* node, const std::wstring& fileName)
{
    if (!node) {
        Log(L"No node to write into the PLY files of #" + fileName + L"#", LL_INVALID_ARGUMENT);
        return false;
    }
    // The traversal fills the helper's records through Visit, so it must be finished before they
    // are written.
    CPLYWriterHelper helper;
    node->AcceptVisitor(&helper);
    return helper.WriteRecords(fileName);
}

} // namespace

CCustomMaterialCallback::~CCustomMaterialCallback() = default;

const int CModelExporter::c_exportProgress = 1;

bool CModelExporter::Export(CSceneNode* node, const std::wstring& fileName, const std::wstring& textureFolder,
                            double scale, IObserver* observer, CCustomMaterialCallback* materialCallback)
{
    // The extension keeps its dot. The last dot of the whole path counts, so "a.b/c" gives ".b/c",
    // which matches no writer.
    const std::size_t dot = fileName.rfind(L'.');
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : fileName.substr(dot);
    const std::wstring modelFolder = CModelPath::GetFolder(fileName);
    std::wstring textures = CModelPath::Join(modelFolder, textureFolder);
    // When the texture folder cannot be made, the textures go beside the model instead of failing
    // the export.
    if (!textures.empty() && !CSystemHelper::MakeDirectory(textures))
        textures = modelFolder;

    if (IsExtension(extension, L".3ds")) {
        // The event number goes through the shared state, since none of the calls on the writer
        // here takes it; it has to be set before the writing starts.
        CImportExportState::GetInstance().export3dsProgressEvent = c_exportProgress;
        C3DSWriter writer;
        if (observer)
            writer.Attach(observer);
        return writer.Write(node, fileName, textures, scale, materialCallback);
    }
    if (IsExtension(extension, L".ply"))
        return WritePly(node, fileName);
    // The bound calculation relies on this answer: nothing written is no success.
    Log(L"No model writer can write \"" + fileName + L"\"", LL_INVALID_ARGUMENT);
    return false;
}

// ---- PLY writer -----------------------------------------------------------------------------

CPLYWriterHelper::CPLYWriterHelper() : CNodeVisitor(VT_NORMAL, TM_CHILDREN)
{ }

CPLYWriterHelper::~CPLYWriterHelper() = default;

// Adds one record for each renderable that is made of triangle primitives. Invisible nodes and
// renderables without primitive geometry are passed over silently; primitives that make no
// triangles are passed over with a log entry.
void CPLYWriterHelper::Visit(CVisualNode* node)
{
    if (!node || !node->IsVisible())
        return;
    for (std::uint32_t r = 0; r < node->GetRenderableCount(); ++r) {
        CRenderable* renderable = node->GetRenderable(r);
        // A reference renderable shows its source's geometry under its own node and state.
        const auto* reference = dynamic_cast<const CRefRenderable*>(renderable);
        // The cast of a null pointer is null, so a reference without a source is skipped like a
        // renderable of another kind.
        const auto* geometry =
            dynamic_cast<const CPrimitiveRenderable*>(reference ? reference->GetSource(true) : renderable);
        if (!geometry)
            continue;
        MeshRecord record;
        geometry->GetVertexArray(record.positions);
        geometry->GetNormalArray(record.normals);
        geometry->GetColorArray(record.colours);
        geometry->GetTextureArray(0, record.coordinates);
        const std::size_t vertices = record.positions.size();
        FitToPositions(record.normals, vertices);
        FitToPositions(record.colours, vertices);
        FitToPositions(record.coordinates, vertices);

        std::vector<std::uint32_t> corners;
        geometry->GetIndexArray(corners);
        // Geometry without indices uses its vertices in order; numbering them 0, 1, 2 and so on
        // lets the triangle assembly treat both kinds alike.
        if (corners.empty()) {
            corners.resize(vertices);
            std::iota(corners.begin(), corners.end(), 0u);
        }
        if (!MakesTriangles(geometry->PrimitiveType())) {
            Log(L"no triangle in renderable.", LL_INVALID_ARGUMENT);
            continue;
        }
        const std::vector<ExportTriangle> triangles = AssembleTriangles(geometry->PrimitiveType(), corners);
        const CMatrix4<float>* world = renderable->GetWorldTransform(nullptr);
        // A mirroring transform turns the winding of a triangle round, so its corners are stored
        // backwards, (4, 5, 6) as (6, 5, 4), to keep the front face in front.
        const bool reversed = world && IsMirroring(*world);
        record.indices.reserve(triangles.size() * 3);
        for (const ExportTriangle& triangle : triangles)
            for (std::size_t corner = 0; corner < 3; ++corner)
                record.indices.push_back(triangle[reversed ? 2 - corner : corner]);
        // The PLY text has no place for a transform, so world space is baked into the vertices.
        // Normals go through their own function, because a translation must not move a direction.
        // Without a world matrix the values stay as they are.
        if (world) {
            const bake::CBakeTransform transform(*world);
            for (CVec3<float>& position : record.positions)
                position = transform.Point(position);
            for (CVec3<float>& normal : record.normals)
                normal = transform.Normal(normal);
        }

        CStateSet* own = renderable->GetStateSet();
        // A renderable without a state set asks with a new one, so that it gets a material number
        // as well; the reference pointer keeps that set alive over the call.
        const CRefPtr<CStateSet> empty = own ? nullptr : new CStateSet;
        const CRefPtr<CStateSet> shared =
            CSingleton<CStateSetManager>::GetInstance().GetSharedStateSet(own ? own : empty.get());
        // Nothing is inserted for a set that is already known, and a new one gets the next number.
        // The sets A, B, A therefore give Material0, Material1 and Material0, and m_stateSets
        // lists the sets by number.
        const auto [entry, added] = m_stateSetNumbers.emplace(shared.get(), unsigned(m_stateSetNumbers.size()));
        if (added)
            m_stateSets.push_back(shared);
        record.materialName = L"Material" + std::to_wstring(entry->second);
        m_records.push_back(std::move(record));
    }
}

bool CPLYWriterHelper::WriteRecords(const std::wstring& fileName) const
{
    const std::size_t dot = fileName.rfind(L'.');
    const std::wstring baseName = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    // The first record that fails ends the writing: the files before it stay, and the records
    // after it are not tried.
    return std::all_of(m_records.begin(), m_records.end(),
                       [&](const MeshRecord& record) { return WriteRecord(record, baseName); });
}

} // namespace kbe
