/*
 * Holds the vertex and index data that renderables draw from, given as arrays or buffers or
 * faceted from a geometry, and registers each created source under a number. A mesh source may
 * instead hold a slice of shared buffers baked into another space; the first call that needs data
 * of its own copies the slice out and maps it back. Its setters settle that slice first, then make
 * sure vertex data exists, then bind one buffer per vertex element. A geometry source keeps its
 * geometry, so its buffers can be dropped and exported again.
 */
#include <Brannick/GRenderSource.h>

#include "Renderables/GGeometryBake.h"
#include "Resources/GVertexColourLayout.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStringAlign.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Cosgrain/CMeshParameter.h>

#include <Talvane/CGeometry.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kbe {

namespace {

// The faceting tolerances a geometry source starts from, before they are fitted to it: a
// chord height of 50 and 20 degrees.
constexpr double c_exportDistanceTolerance = 50.0;
// In radians: 20 * pi / 180 = 0.349.
constexpr double c_exportAngleTolerance = 0.3490658503988;

/// A vertex buffer of count elements of elementSize bytes: the first given ones from data,
/// zeroes after them.
CRefPtr<CVertexBuffer> MakeVertexBuffer(std::uint64_t elementSize, unsigned int count, const void* data,
                                        unsigned int given)
{
    CRefPtr<CVertexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateVertexBuffer(
        elementSize, count, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
    if (!buffer)
        return buffer;
    // With count 4, given 3 and elements of 12 bytes, 36 bytes are copied and the last 12 stay
    // zero.
    const std::uint64_t bytes = elementSize * std::min(count, given);
    // The write is given no length, so data must cover the whole buffer; a shorter array goes
    // through a zeroed copy of full size.
    if (given >= count) {
        buffer->WriteData(data);
    } else {
        std::vector<unsigned char> padded(elementSize * count, 0);
        // Without data there is nothing to copy, and memcpy must not be handed a null pointer even
        // for zero bytes.
        if (bytes)
            std::memcpy(padded.data(), data, bytes);
        buffer->WriteData(padded.data());
    }
    return buffer;
}

// The result is never null: when no buffer could be made, it holds a null buffer beside the count
// asked for. data must hold count indices of the width that indexBit names.
std::unique_ptr<CIndexBufferData> MakeIndexData(EnIndexBit indexBit, const void* data, unsigned int count)
{
    auto indexData = std::make_unique<CIndexBufferData>();
    CRefPtr<CIndexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateIndexBuffer(
        indexBit, count, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
    if (buffer)
        buffer->WriteData(data);
    indexData->SetIndexBuffer(buffer);
    indexData->SetStartIndex(0);
    indexData->SetIndexCount(count);
    return indexData;
}

} // namespace

// ---- CRenderSource --------------------------------------------------------------------------

CRenderSource::CRenderSource(unsigned int identity) : m_identity(identity)
{ }

// Releases the instance state set first, whatever order the members are declared in.
CRenderSource::~CRenderSource()
{
    m_instanceStateSet.reset();
    m_stateSet.reset();
}

void CRenderSource::SetReconstructor(CReconstructor*)
{ }

void CRenderSource::SetStateSet(CStateSet* stateSet)
{
    m_stateSet = stateSet;
}

void CRenderSource::SetInstanceStateSet(CStateSet* stateSet)
{
    m_instanceStateSet = stateSet;
}

// The count stops at zero, so a release without a matching use changes nothing. Reaching zero
// frees nothing here.
void CRenderSource::UnrefUseCount()
{
    if (m_useCount > 0)
        --m_useCount;
}

namespace {

/// The slice in buffers of its own, in the space it was baked from.
bake::CSliceCopy BroughtBack(const CVertexBufferData& vertexData, const CIndexBufferData* indexData,
                             std::uint64_t first, std::uint64_t count, const CMatrix4<float>& baked)
{
    bake::CSliceCopy copy = bake::CopySlice(vertexData, indexData, first, count);
    // The copy starts at vertex 0 whatever first was: a slice with first 100 and count 24 is
    // mapped as vertices 0 to 23. The inverse undoes the baking, so baked must be invertible, and
    // the shared buffers keep their baked positions because only the copy is mapped.
    bake::MapVertices(copy.vertices->GetVertexDeclaration(), copy.vertices->GetVertexBufferBinding(), 0, count,
                      baked.GetInverse());
    return copy;
}

} // namespace

// Makes the copy at once; CMeshSource has a version of its own that puts the copying off until the
// data is asked for.
void CRenderSource::HoldBakedData(const CVertexBufferData& vertexData, const CIndexBufferData* indexData,
                                  std::uint64_t first, std::uint64_t count, const CMatrix4<float>& baked)
{
    const bake::CSliceCopy copy = BroughtBack(vertexData, indexData, first, count, baked);
    // The copy ends with this function, so ReconstructFromBuffer must not keep these two pointers.
    ReconstructFromBuffer(copy.vertices.get(), copy.indices.get());
}

// ---- CMeshSource ----------------------------------------------------------------------------

struct CMeshSource::CBakedData
{
    // A plain pointer: the held slice does not keep the declaration alive as it does the buffers.
    CVertexDeclaration* declaration;
    /// The shared buffers, by stream.
    std::vector<CRefPtr<CVertexBuffer>> buffers;
    // Empty when the slice came without index data.
    std::optional<CIndexBufferData> indices;
    std::uint64_t first;
    std::uint64_t count;
    // The matrix the slice was baked with; TakeBakedData applies its inverse.
    CMatrix4<float> baked;
};

CMeshSource::CMeshSource(unsigned int identity) : CRenderSource(identity)
{ }

// Has to be defined in this file, after CBakedData, because destroying m_baked needs the complete
// type.
CMeshSource::~CMeshSource()
{
    m_vertexData.reset();
    m_indexData.reset();
}

// Drops the cached box and a held slice, but does not touch m_vertexData or m_indexData.
void CMeshSource::ForgetData()
{
    m_box.Forget();
    m_baked.reset();
}

// Turns a held slice into data of the source's own. Without one it returns at once, so it can be
// called ahead of every access.
void CMeshSource::TakeBakedData()
{
    if (!m_baked)
        return;
    // Emptying m_baked first makes a later call return early, while the local pointer keeps the
    // shared buffers alive until the copy is done.
    const std::unique_ptr<CBakedData> baked = std::move(m_baked);
    CVertexBufferData shared;
    shared.SetVertexDeclaration(baked->declaration);
    // A buffer's place in the list is its stream number, so the declaration's stream numbers still
    // fit.
    for (std::uint16_t stream = 0; stream < baked->buffers.size(); ++stream)
        shared.GetVertexBufferBinding()->SetBinding(stream, baked->buffers[stream]);
    bake::CSliceCopy copy =
        BroughtBack(shared, baked->indices ? &*baked->indices : nullptr, baked->first, baked->count, baked->baked);
    m_vertexData = std::move(copy.vertices);
    m_indexData = std::move(copy.indices);
    m_box.Forget();
}

// Takes references to the shared buffers and copies no vertices, so many sources can hold slices
// of the same buffers cheaply. The buffers stay alive through the references even if vertexData
// goes. What they contain when TakeBakedData runs is what the source gets, so they must not be
// rewritten before then.
void CMeshSource::HoldBakedData(const CVertexBufferData& vertexData, const CIndexBufferData* indexData,
                                std::uint64_t first, std::uint64_t count, const CMatrix4<float>& baked)
{
    ForgetData();
    m_vertexData.reset();
    m_indexData.reset();
    m_baked.reset(new CBakedData{vertexData.GetVertexDeclaration(), {}, std::nullopt, first, count, baked});
    // Every stream is pushed, in order, even one with no buffer; leaving one out would shift the
    // streams after it when TakeBakedData binds them again.
    if (const CVertexBufferBinding* binding = vertexData.GetVertexBufferBinding())
        for (std::uint16_t stream = 0; stream < binding->GetBufferCount(); ++stream)
            m_baked->buffers.push_back(binding->GetBuffer(stream));
    if (indexData)
        m_baked->indices = *indexData;
}

// vertexCount matters only while there is no vertex data: the first setter fixes the number and
// AddVertexBuffer fits later arrays to it. After a first array of 8, one of 10 gives its first 8
// elements and one of 5 is filled up with three zero elements.
void CMeshSource::EnsureVertexData(unsigned int vertexCount)
{
    // A setter changes the data the source has, the slice it holds included.
    TakeBakedData();
    m_box.Forget();
    if (m_vertexData)
        return;
    m_vertexData = std::make_unique<CVertexBufferData>();
    m_vertexData->SetVertexCount(vertexCount);
}

// Puts one array into a buffer of its own. An element the declaration already has keeps its
// stream, and the new buffer replaces the old one there; a new element is added on the next
// stream. m_vertexData is used untested, so EnsureVertexData has to come first.
void CMeshSource::AddVertexBuffer(EnVertexElementSemantic semantic, EnVertexElementType type, const void* data,
                                  unsigned int count)
{
    CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance();
    CVertexBufferBinding* binding = m_vertexData->GetVertexBufferBinding();
    if (!declarations || !binding)
        return;
    CVertexDeclaration* declaration = m_vertexData->GetVertexDeclaration();
    const CVertexElement* element = nullptr;
    // Only index 0 matches, so a further element of the same semantic is left alone.
    if (declaration)
        for (const CVertexElement& candidate : declaration->GetElements())
            if (candidate.GetSemantic() == semantic && candidate.GetIndex() == 0) {
                element = &candidate;
                break;
            }
    std::uint16_t stream = 0;
    if (element) {
        stream = element->GetSource();
    } else {
        VertexElementList elements;
        if (declaration && declaration->GetElementCount() > 0) {
            elements = declaration->GetElements();
            // One past the highest stream in use: with positions on 0 and normals on 1, texture
            // coordinates go to 2. Without any elements yet, the stream stays 0.
            stream = std::uint16_t(declaration->GetMaxSource() + 1);
        }
        elements.emplace_back(stream, 0, type, semantic, 0);
        // The list is extended in a copy and the manager supplies a declaration for it; the
        // present declaration is not edited, as other vertex data may use it too.
        m_vertexData->SetVertexDeclaration(declarations->GetOrCreateDeclarationStream(elements));
    }
    const unsigned int vertexCount = m_vertexData->GetVertexCount();
    // A short array is logged and still accepted: the buffer gets the full vertex count, so that
    // drawing does not read past its end.
    if (count < vertexCount)
        CSingleton<CLogManager>::GetInstance().Log(L"Render source: " + std::to_wstring(count) + L" elements for " +
                                                       std::to_wstring(vertexCount) + L" vertices; the rest are zero.",
                                                   LL_INVALID_ARGUMENT);
    // A null array counts as no elements, which gives a buffer of zeroes.
    const CRefPtr<CVertexBuffer> buffer =
        MakeVertexBuffer(CVertexElement::GetTypeSize(type), vertexCount, data, data ? count : 0);
    binding->SetBinding(stream, buffer);
}

void CMeshSource::CreateIndexData(EnIndexBit indexBit, const void* data, unsigned int count)
{
    // A slice still held would replace these indices with its own when it was taken later.
    TakeBakedData();
    // The source lets go of its old indices before the new buffer is made, so it does not hold
    // both at once.
    m_indexData.reset();
    m_indexData = MakeIndexData(indexBit, data, count);
}

void CMeshSource::Initialise(const CVec3<float>* positions, unsigned int vertexCount, const CVec3<float>* normals,
                             const CVec2<float>* textureCoordinates, const CColor* colours,
                             const CVec3<float>* tangents, const unsigned int* indices, unsigned int indexCount)
{
    ForgetData();
    m_vertexData.reset();
    EnsureVertexData(vertexCount);
    // Positions come first and get stream 0; each optional array that is given takes the next
    // stream. With normals and colours but no texture coordinates, the colours are on stream 2.
    AddVertexBuffer(VES_POSITION, VET_FLOAT3, positions, vertexCount);
    if (normals)
        AddVertexBuffer(VES_NORMAL, VET_FLOAT3, normals, vertexCount);
    if (textureCoordinates)
        AddVertexBuffer(VES_TEXTURE_COORDINATES, VET_FLOAT2, textureCoordinates, vertexCount);
    if (colours) {
        // The render system decides the layout. For byte colours the CColor array is written
        // unconverted, which relies on a CColor being four bytes; otherwise each colour is packed
        // into one ARGB integer.
        if (IsByteColourRenderSystem()) {
            AddVertexBuffer(VES_DIFFUSE, VET_UBYTE4, colours, vertexCount);
        } else {
            std::vector<std::uint32_t> packed(vertexCount);
            for (unsigned int i = 0; i < vertexCount; ++i)
                packed[i] = colours[i].ToIntegerARGB();
            AddVertexBuffer(VES_DIFFUSE, VET_COLOUR_ARGB, packed.data(), vertexCount);
        }
    }
    if (tangents)
        AddVertexBuffer(VES_TANGENT, VET_FLOAT3, tangents, vertexCount);
    if (indices)
        CreateIndexData(IB_32BIT, indices, indexCount);
}

// Even a null vertexData leaves the source with a vertex data object, so ReconstructFromBuffer
// then takes it as filled.
void CMeshSource::Initialise(const CVertexBufferData* vertexData, const CIndexBufferData* indexData)
{
    ForgetData();
    m_vertexData = std::make_unique<CVertexBufferData>();
    if (vertexData)
        m_vertexData->Copy(*vertexData);
    if (indexData) {
        m_indexData = std::make_unique<CIndexBufferData>();
        m_indexData->Copy(*indexData);
    }
}

void CMeshSource::SetPositionBuffer(const CVec3<float>* positions, unsigned int count)
{
    EnsureVertexData(count);
    AddVertexBuffer(VES_POSITION, VET_FLOAT3, positions, count);
}

void CMeshSource::SetNormalBuffer(const CVec3<float>* normals, unsigned int count)
{
    EnsureVertexData(count);
    AddVertexBuffer(VES_NORMAL, VET_FLOAT3, normals, count);
}

void CMeshSource::SetTangentBuffer(const CVec3<float>* tangents, unsigned int count)
{
    EnsureVertexData(count);
    AddVertexBuffer(VES_TANGENT, VET_FLOAT3, tangents, count);
}

void CMeshSource::SetTexcoordBuffer(const CVec2<float>* coordinates, unsigned int count)
{
    EnsureVertexData(count);
    AddVertexBuffer(VES_TEXTURE_COORDINATES, VET_FLOAT2, coordinates, count);
}

void CMeshSource::SetColorBuffer(const CColor* colours, unsigned int count)
{
    EnsureVertexData(count);
    AddVertexBuffer(VES_DIFFUSE, VET_UBYTE4, colours, count);
}

void CMeshSource::SetIndexBuffer(const unsigned short* indices, unsigned int count)
{
    CreateIndexData(IB_16BIT, indices, count);
}

void CMeshSource::SetIndexBuffer(const unsigned int* indices, unsigned int count)
{
    CreateIndexData(IB_32BIT, indices, count);
}

// The caller may change vertices through the pointer, so the box is forgotten on each call. Code
// that keeps the pointer must call this again before changing vertices once a box has been
// computed.
CVertexBufferData* CMeshSource::GetVertexData()
{
    TakeBakedData();
    m_box.Forget();
    return m_vertexData.get();
}

// The box is computed from vertices alone, so handing out the indices does not forget it.
CIndexBufferData* CMeshSource::GetIndexData()
{
    TakeBakedData();
    return m_indexData.get();
}

// A held slice goes too, or the next getter would bring data back from it.
void CMeshSource::ClearBuffer()
{
    ForgetData();
    m_vertexData.reset();
    m_indexData.reset();
}

// Fills only a source with neither data nor a held slice; otherwise the call is ignored and the
// present data stands.
void CMeshSource::ReconstructFromBuffer(CVertexBufferData* vertexData, CIndexBufferData* indexData)
{
    if (!m_vertexData && !m_baked)
        Initialise(vertexData, indexData);
}

// Refilling is left to the reconstructor; without one, a cleared source stays empty.
void CMeshSource::Reconstruct()
{
    if (m_reconstructor)
        m_reconstructor->OnReconstruct(this);
}

CBox3<float> CMeshSource::ComputeBoundingBox()
{
    // Has to come before the box is asked for: taking the slice forgets the cached box, and the
    // new one must be measured in the source's own space, not the baked one.
    TakeBakedData();
    // The lambda works the box out when none is cached, and through keep it says whether the
    // result may be stored.
    return m_box.Get([this](bool& keep) {
        CBox3<float> box;
        if (!m_vertexData || !m_vertexData->GetVertexDeclaration())
            return box;
        const CVertexElement* position = nullptr;
        for (const CVertexElement& element : m_vertexData->GetVertexDeclaration()->GetElements())
            if (element.GetSemantic() == VES_POSITION && element.GetIndex() == 0) {
                position = &element;
                break;
            }
        const CVertexBufferBinding* binding = m_vertexData->GetVertexBufferBinding();
        const CRefPtr<CVertexBuffer> buffer = position && binding ? binding->GetBuffer(position->GetSource()) : nullptr;
        if (!buffer)
            return box;
        const std::uint64_t stride = buffer->GetElementSize();
        // Counted in vertices, as is the end: with start 10, count 20 and a buffer of 25 elements,
        // the loop covers 10 to 24. A start at or past the end leaves the box as it was
        // constructed.
        const std::uint64_t first = m_vertexData->GetVertexStartIndex();
        // Only the vertices the buffer holds: vertex data copied from elsewhere may claim more.
        const std::uint64_t end =
            std::min<std::uint64_t>(first + m_vertexData->GetVertexCount(), buffer->GetElementNum());
        const bake::CLockedRange range(buffer.get(), 0, buffer->GetBufferSize(), LO_READ_ONLY);
        // A buffer locked elsewhere gives no box to keep.
        keep = range.Bytes() != nullptr;
        for (std::uint64_t i = first; keep && i < end; ++i) {
            CVec3<float> p;
            // Positions may share a vertex with other elements: with a stride of 32 and an offset
            // of 12, vertex 2 is read at byte 76. Copying the bytes out avoids any demand on their
            // alignment.
            std::memcpy(&p, range.Bytes() + i * stride + position->GetOffset(), sizeof p);
            box.Merge(p);
        }
        return box;
    });
}

// ---- CGeometrySource ------------------------------------------------------------------------

CGeometrySource::CGeometrySource(unsigned int identity) : CRenderSource(identity)
{ }

CGeometrySource::~CGeometrySource()
{
    m_geometry.reset();
    m_vertexData.reset();
    m_indexData.reset();
}

// Exports at once, replacing earlier buffers. The geometry is kept, which lets ReconstructBySelf
// export again after ClearBuffer.
void CGeometrySource::Intiliase(const CRefPtr<CGeometry>& geometry)
{
    m_geometry = geometry;
    ExportData();
}

void CGeometrySource::ClearBuffer()
{
    m_vertexData.reset();
    m_indexData.reset();
}

void CGeometrySource::ReconstructBySelf()
{
    // Testing the vertex data is enough, since ExportData sets both members together and
    // ClearBuffer drops both.
    if (!m_vertexData)
        ExportData();
}

void CGeometrySource::ExportData()
{
    CMeshParameter parameter(c_exportDistanceTolerance, c_exportAngleTolerance, DET_CHORD_HEIGHT);
    // Fits the tolerances to this geometry, so it has to run before GetMesh facets with them.
    parameter.GetCommonPrecision(m_geometry.get(), parameter.DistanceTolerance(), parameter.AngleTolerance());
    std::vector<CVec3<float>> positions, normals;
    std::vector<int> indices;
    parameter.GetMesh(m_geometry.get(), positions, normals, indices, 0.0);
    // A faceting that breaks its promise of one normal per position must not make the
    // buffers read past the list.
    normals.resize(positions.size());

    const auto count = static_cast<unsigned int>(positions.size());
    auto vertexData = std::make_unique<CVertexBufferData>(true, true, false, false, 0, false);
    vertexData->SetVertexCount(count);
    CVertexBufferBinding* binding = vertexData->GetVertexBufferBinding();
    if (!binding)
        return;
    // No declaration is set here, so the streams must agree with the one the vertex data was built
    // with: positions on 0, normals on 1.
    binding->SetBinding(0, MakeVertexBuffer(sizeof(CVec3<float>), count, positions.data(), count));
    binding->SetBinding(1, MakeVertexBuffer(sizeof(CVec3<float>), count, normals.data(), count));
    // The members change only now, so the early return above leaves the former buffers in place.
    m_vertexData = std::move(vertexData);
    m_indexData = MakeIndexData(IB_32BIT, indices.data(), static_cast<unsigned int>(indices.size()));
}

// Measured on the geometry itself, in double precision, and not on the facets, so it also works
// after ClearBuffer. Without a geometry the default box is returned.
CBox3<float> CGeometrySource::ComputeBoundingBox()
{
    CBox3<double> box;
    if (m_geometry)
        m_geometry->BoundingBox(box, false);
    return CBox3<float>(box);
}

// ---- CRenderSourceManager -------------------------------------------------------------------

CRenderSourceManager* CRenderSourceManager::GetInstancePtr()
{
    // The manager belongs to the selected render system's factory. With none selected the result
    // is null, which callers have to test.
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetRenderSourceManager() : nullptr;
}

// The registry keeps a reference of its own, so a source that nobody else uses still lives until
// RemoveRenderSource drops it. The number of a removed source is not handed back for reuse.
template <class TSource>
CRefPtr<TSource> CRenderSourceManager::Register()
{
    CRefPtr<TSource> source = new TSource(m_nextIdentity++);
    m_registry[source->GetIdentity()] = source;
    return source;
}

CRefPtr<CMeshSource> CRenderSourceManager::CreateMeshSource()
{
    return Register<CMeshSource>();
}

CRefPtr<CGeometrySource> CRenderSourceManager::CreateGeometrySource()
{
    return Register<CGeometrySource>();
}

CRefPtr<CRenderSource> CRenderSourceManager::GetRenderSource(unsigned int identity) const
{
    const auto found = m_registry.find(identity);
    return found == m_registry.end() ? nullptr : found->second;
}

void CRenderSourceManager::RemoveRenderSource(const CRefPtr<CRenderSource>& source)
{
    if (!source)
        return;
    const auto found = m_registry.find(source->GetIdentity());
    // The pointer is compared as well as the number, so a source that merely has the same number
    // cannot remove the registered one.
    if (found == m_registry.end() || found->second != source)
        return;
    m_registry.erase(found);
    // The buckets of a million sources gone are not kept for nothing.
    if (m_registry.empty())
        m_registry = Registry();
}

// An estimate: the map's entries are counted by their size, without its buckets or the overhead of
// its nodes.
std::uint64_t CRenderSourceManager::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(CRenderSourceManager) + m_registry.size() * sizeof(Registry::value_type);
    for (const auto& [identity, source] : m_registry)
        bytes += source->GetManageredMemBytes();
    return bytes;
}

std::uint64_t CRenderSourceManager::DumpMemoryInfo(std::wostream& out) const
{
    std::uint64_t meshCount = 0, meshBytes = 0, geometryCount = 0, geometryBytes = 0;
    for (const auto& [identity, source] : m_registry) {
        // Whatever is not a mesh source is counted as geometry, which fits the two kinds that the
        // create functions register.
        const bool mesh = dynamic_cast<const CMeshSource*>(source.get()) != nullptr;
        (mesh ? meshCount : geometryCount) += 1;
        (mesh ? meshBytes : geometryBytes) += source->GetManageredMemBytes();
    }
    // In bytes, though the table shows kilobytes. It adds the size of the map object but not of
    // its entries, so it is a little more than the two rows together and differs from
    // GetManageredMemBytes.
    const std::uint64_t total = sizeof(m_registry) + meshBytes + geometryBytes;
    // 1536 bytes, for example, come to 1.5.
    const auto kilobytes = [](std::uint64_t bytes) { return DoubleToWString(double(bytes) * (1.0 / 1024.0), 2); };
    out << CenterAlignString(L"RenderSource Memory Info", 100, L'-') << L'\n' << std::flush;
    out << CenterAlignString(L"Type[number]", 50) << L'|' << CenterAlignString(L"Mem in KB", 20) << L'|' << L'\n'
        << std::flush;
    out << LeftAlignString(L"MeshSource[" + ToWString(meshCount) + L"]", 50) << L'|'
        << CenterAlignString(kilobytes(meshBytes), 20) << L'|' << L'\n' << std::flush;
    out << LeftAlignString(L"GeometrySource[" + ToWString(geometryCount) + L"]", 50) << L'|'
        << CenterAlignString(kilobytes(geometryBytes), 20) << L'|' << L'\n' << std::flush;
    out << std::wstring(75, L'-') << L'\n' << std::flush;
    out << RightAlignString(L"Total", 50) << L'|' << CenterAlignString(kilobytes(total), 20) << L'|' << L'\n'
        << std::flush;
    out << std::wstring(100, L'-') << L'\n' << std::flush;
    out << L'\n' << std::flush;
    return total;
}

} // namespace kbe
