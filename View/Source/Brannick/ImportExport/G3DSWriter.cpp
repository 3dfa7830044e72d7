#include <Brannick/G3DSWriter.h>

#include "ImportExport/GExportGeometry.h"
#include "ImportExport/GOutputFile.h"
#include "Resources/GBufferAccess.h"

#include <Brannick/GBatchRenderable.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GModelProgress.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <System/SystemPaths.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace kbe {

namespace {

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

/// A buffer's bytes for reading while it lives; null when they cannot be reached.
class CReadAccess
{
public:
    explicit CReadAccess(CHardwareBuffer& buffer) : m_buffer(buffer)
    {
        m_bytes = AccessBuffer(buffer, LO_READ_ONLY, m_locked);
    }
    ~CReadAccess() { ReleaseBuffer(m_buffer, m_locked); }
    CReadAccess(const CReadAccess&) = delete;
    CReadAccess& operator=(const CReadAccess&) = delete;

    const unsigned char* Bytes() const { return m_bytes; }

private:
    CHardwareBuffer& m_buffer;
    const unsigned char* m_bytes = nullptr;
    bool m_locked = false;
};

template <class T>
float ComponentAt(const unsigned char* at, int component)
{
    T value;
    std::memcpy(&value, at + component * int(sizeof(T)), sizeof value);
    return float(value);
}

/// The components of one vertex element as the device reads them: floats as they are, shorts
/// and bytes as whole numbers, packed colours as fractions of 255 in red, green, blue, alpha
/// order; components the type lacks are 0.
std::array<float, 4> ReadElement(const unsigned char* at, EnVertexElementType type)
{
    std::array<float, 4> value{};
    switch (type) {
    case VET_FLOAT1:
    case VET_FLOAT2:
    case VET_FLOAT3:
    case VET_FLOAT4:
        for (int i = 0; i < int(type - VET_FLOAT1) + 1; ++i)
            value[std::size_t(i)] = ComponentAt<float>(at, i);
        break;
    case VET_SHORT1:
    case VET_SHORT2:
    case VET_SHORT3:
    case VET_SHORT4:
        for (int i = 0; i < int(type - VET_SHORT1) + 1; ++i)
            value[std::size_t(i)] = ComponentAt<std::int16_t>(at, i);
        break;
    case VET_UBYTE4:
        for (int i = 0; i < 4; ++i)
            value[std::size_t(i)] = ComponentAt<std::uint8_t>(at, i);
        break;
    case VET_COLOUR:
    case VET_COLOUR_ABGR:
        for (int i = 0; i < 4; ++i)
            value[std::size_t(i)] = ComponentAt<std::uint8_t>(at, i) / 255.0f;
        break;
    case VET_COLOUR_ARGB:
        // Blue, green, red, alpha in memory.
        for (int i = 0; i < 4; ++i)
            value[std::size_t(i)] = ComponentAt<std::uint8_t>(at, i < 3 ? 2 - i : 3) / 255.0f;
        break;
    }
    return value;
}

/// Where a renderable's vertices lie in the buffers of its render operation: from first, count
/// of them; index values name them from offset on.
struct CVertexRange
{
    std::uint64_t first = 0;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};

/// The renderable's corners as numbers of its own vertices (0 to count - 1): its index values
/// less the offset, or its vertices in order. Nothing, with the reason, for an index outside
/// its vertices or index data that cannot be read.
std::optional<std::vector<std::uint32_t>> ReadCorners(const CRenderOperation& operation, const CVertexRange& range,
                                                      std::wstring& error)
{
    std::vector<std::uint32_t> corners;
    if (!operation.useIndexes || !operation.indexData) {
        corners.resize(range.count);
        for (std::uint32_t i = 0; i < range.count; ++i)
            corners[i] = i;
        return corners;
    }
    const CIndexBufferData& data = *operation.indexData;
    CIndexBuffer* buffer = data.GetIndexBuffer().get();
    const std::uint64_t width = buffer ? buffer->GetElementSize() : 0;
    if (data.GetIndexCount() == 0)
        return corners;
    if ((width != sizeof(std::uint16_t) && width != sizeof(std::uint32_t)) ||
        std::uint64_t(data.GetStartIndex()) + data.GetIndexCount() > buffer->GetElementNum()) {
        error = L"The indices of a renderable cannot be read.";
        return std::nullopt;
    }
    const CReadAccess access(*buffer);
    if (!access.Bytes()) {
        error = L"The indices of a renderable cannot be read.";
        return std::nullopt;
    }
    corners.resize(data.GetIndexCount());
    const unsigned char* at = access.Bytes() + std::uint64_t(data.GetStartIndex()) * width;
    for (std::size_t k = 0; k < corners.size(); ++k, at += width) {
        std::uint32_t index = 0;
        if (width == sizeof(std::uint16_t)) {
            std::uint16_t narrow;
            std::memcpy(&narrow, at, sizeof narrow);
            index = narrow;
        } else {
            std::memcpy(&index, at, sizeof index);
        }
        // Checked here, before the corner becomes a 16-bit point number of the mesh.
        if (index < range.offset || index - range.offset >= range.count) {
            error = IndexRangeMessage(index, range.count);
            return std::nullopt;
        }
        corners[k] = index - range.offset;
    }
    return corners;
}

/// Reads the positions (times the factor) and the texture coordinates of the range into the
/// mesh; the coordinates of a later set replace those of an earlier one. False when the
/// vertices lack positions or their buffers do not hold the range.
bool ReadVertices(const CVertexBufferData& data, const CVertexRange& range, double factor, tds::Mesh& mesh)
{
    const CVertexDeclaration* declaration = data.GetVertexDeclaration();
    const CVertexBufferBinding* binding = data.GetVertexBufferBinding();
    if (!declaration || !binding)
        return false;
    bool positions = false;
    for (const CVertexElement& element : declaration->GetElements()) {
        const EnVertexElementSemantic semantic = element.GetSemantic();
        if (semantic != VES_POSITION && semantic != VES_TEXTURE_COORDINATES)
            continue;
        const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(element.GetSource());
        const std::uint64_t stride = buffer ? buffer->GetElementSize() : 0;
        if (!buffer || element.GetSize() == 0 || element.GetOffset() + element.GetSize() > stride ||
            range.first + range.count > buffer->GetElementNum())
            return false;
        const CReadAccess access(*buffer);
        if (!access.Bytes())
            return false;
        const unsigned char* at = access.Bytes() + range.first * stride + element.GetOffset();
        if (semantic == VES_POSITION) {
            positions = true;
            mesh.points.resize(range.count);
            for (CVec3<float>& point : mesh.points) {
                const std::array<float, 4> value = ReadElement(at, element.GetType());
                point = CVec3<float>(float(value[0] * factor), float(value[1] * factor), float(value[2] * factor));
                at += stride;
            }
        } else {
            mesh.texels.resize(range.count);
            for (CVec2<float>& texel : mesh.texels) {
                const std::array<float, 4> value = ReadElement(at, element.GetType());
                texel = CVec2<float>(value[0], value[1]);
                at += stride;
            }
        }
    }
    return positions;
}

} // namespace

// ---- Writer ---------------------------------------------------------------------------------

C3DSWriter::~C3DSWriter() = default;

bool C3DSWriter::Write(CSceneNode* node, const std::wstring& fileName, const std::wstring& textureFolder, double factor,
                       CCustomMaterialCallback* materialCallback)
{
    if (!node) {
        Log(L"No node to write into the 3DS file #" + fileName + L"#", LL_INVALID_ARGUMENT);
        return false;
    }
    COutputFile output(System::ToNativePath(fileName));
    if (!output.IsOpen()) {
        Log(L"The 3DS file #" + fileName + L"# cannot be created", LL_FAILED_OPERATION);
        return false;
    }
    tds::File file;
    CLib3dsFiller filler(file, factor, materialCallback);
    CCollectVisualNodeVisitor collector;
    node->AcceptVisitor(&collector);
    const std::vector<CVisualNode*>& nodes = collector.GetVisualNodeArray();
    CModelProgress progress(*this, unsigned(CImportExportState::GetInstance().export3dsProgressEvent), nodes.size());
    for (CVisualNode* visual : nodes) {
        if (!filler.IsOk())
            break;
        visual->AcceptVisitor(&filler);
        progress.Step();
    }
    if (!filler.IsOk() || !filler.WriteMaterials(textureFolder))
        return false;
    std::wstring error;
    const std::optional<std::string> bytes = tds::Write(file, error);
    if (!bytes || !output.Write(*bytes) || !output.Place(COutputFile::OP_REPLACE)) {
        Log(L"The 3DS file #" + fileName + L"# cannot be written" + (error.empty() ? L"" : L": " + error),
            LL_FAILED_OPERATION);
        return false;
    }
    progress.Finish();
    return true;
}

// ---- Filler: meshes ---------------------------------------------------------------------------

CLib3dsFiller::CLib3dsFiller(tds::File& file, double factor, CCustomMaterialCallback* materialCallback)
    : CNodeVisitor(VT_NORMAL, TM_CHILDREN), m_file(file), m_factor(factor), m_materialCallback(materialCallback)
{ }

CLib3dsFiller::~CLib3dsFiller() = default;

void CLib3dsFiller::Fail(const std::wstring& message)
{
    Log(message, LL_FAILED_OPERATION);
    m_ok = false;
}

void CLib3dsFiller::Visit(CLodVisualNode* node)
{
    if (!node || !node->IsVisible())
        return;
    std::vector<CRefPtr<CRenderable>> renderables;
    node->GetLodRenderables(CLodVisualNode::LEVEL_0, renderables);
    for (const CRefPtr<CRenderable>& renderable : renderables) {
        if (!m_ok)
            return;
        ++m_meshCount;
        AddRenderable(renderable.get());
    }
}

void CLib3dsFiller::Visit(CVisualNode* node)
{
    if (!node || !node->IsVisible())
        return;
    // Each renderable is a mesh of its own, so a node of many vertices in all is written whole
    // as long as each of its renderables fits.
    for (std::uint32_t i = 0; i < node->GetRenderableCount() && m_ok; ++i) {
        ++m_meshCount;
        AddRenderable(node->GetRenderable(i));
    }
}

void CLib3dsFiller::AddRenderable(CRenderable* renderable)
{
    if (!renderable)
        return;
    CRenderOperation operation;
    CVertexRange range;
    // Asked of the object, not of IsBatchRenderable: a reference renderable of a batch answers
    // that flag for its source.
    if (auto* batch = dynamic_cast<CBatchRenderable*>(renderable)) {
        unsigned int offset = 0, count = 0;
        batch->GetSerializationData(operation, &offset, &count);
        range.offset = offset;
        range.count = count;
    } else {
        renderable->GetRenderOperation(operation);
        range.count = operation.vertexData ? operation.vertexData->GetVertexCount() : 0;
    }
    if (!operation.vertexData)
        return;
    range.first = std::uint64_t(operation.vertexData->GetVertexStartIndex()) + range.offset;

    std::wstring error;
    const std::optional<std::vector<std::uint32_t>> corners = ReadCorners(operation, range, error);
    if (!corners)
        return Fail(error);
    const std::vector<ExportTriangle> triangles = AssembleTriangles(operation.primitiveType, *corners);
    if (range.count > c_maxVertices || triangles.size() > c_maxTriangles)
        return Fail(L"Vertex or face number exceeds limitation: [vertex: " + std::to_wstring(range.count) +
                    L"], [triangle: " + std::to_wstring(triangles.size()) + L"]");
    const std::int32_t material = GetMaterialIndex(renderable->GetRenderingStateSet(0));
    if (triangles.empty())
        return Log(L"no triangle in renderable.", LL_INVALID_ARGUMENT);

    tds::Mesh mesh;
    mesh.name = "M" + std::to_string(m_meshCount);
    if (!ReadVertices(*operation.vertexData, range, m_factor, mesh))
        return Fail(L"The vertices of a renderable cannot be read.");
    const CMatrix4<float>* world = renderable->GetWorldTransform(nullptr);
    if (world) {
        CMatrix4<float> placed = *world;
        placed.SetTranslation(world->GetTranslation() * float(m_factor));
        for (CVec3<float>& point : mesh.points)
            point = placed.TransformPoint(point);
    }
    // A mirroring transform turns the faces inside out: their corners go the other way round.
    const bool reversed = world && IsMirroring(*world);
    mesh.faces.reserve(triangles.size());
    for (const ExportTriangle& triangle : triangles) {
        tds::Face face;
        for (std::size_t corner = 0; corner < 3; ++corner)
            face.points[corner] = std::uint16_t(triangle[reversed ? 2 - corner : corner]);
        face.material = material;
        face.smoothing = m_meshCount;
        mesh.faces.push_back(face);
    }

    tds::Node instance;
    instance.type = tds::NT_MESH_INSTANCE;
    instance.name = mesh.name;
    instance.instanceName = "N" + mesh.name;
    instance.mesh = std::int32_t(m_file.meshes.size());
    m_file.meshes.push_back(std::move(mesh));
    m_file.nodes.push_back(std::move(instance));
}

} // namespace kbe
