/*
 * Draws geometry whose normals are indexed separately from its positions. Each 32-bit index packs
 * two 16-bit numbers, which a plain indexed draw cannot use, so positions and normals are written
 * out corner by corner into one vertex data that all multi-index renderables share.
 * GetRenderOperation fills it under a lock and hands out a raw pointer, and the content lasts only
 * until the next expansion. The drawing, picking and bounding-box methods therefore hold that lock
 * around the whole base-class call or read, not just around the expansion.
 */
#include <Brannick/GMultiIndexRenderable.h>

#include "Resources/GBufferAccess.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace kbe {

namespace {

// Vertices the shared buffers hold at first; SharedDataFor raises the figure only for a longer
// index list.
constexpr std::uint64_t c_initialCapacity = 512;
constexpr std::uint64_t c_vec3Bytes = 3 * sizeof(float);

/// The one expansion of the process. The data is never destroyed at exit: the buffer manager
/// may be gone by then, and the last renderable's destruction has freed it already.
struct CSharedExpansion
{
    // Recursive because a method that holds it, such as ComputeBoundingBoxImpl, calls
    // GetRenderOperation, which takes it again on the same thread.
    std::recursive_mutex mutex;
    // Outlives the data: after DeleteSharedData the next expansion allocates at this size again.
    std::uint64_t capacity = c_initialCapacity;
    std::unique_ptr<CVertexBufferData> data;
};

CSharedExpansion& Shared()
{
    static CSharedExpansion* const shared = new CSharedExpansion;
    return *shared;
}

std::unique_lock<std::recursive_mutex> LockExpansion()
{
    // Released when the caller's variable goes out of scope, so the result has to be kept in a
    // named variable.
    return std::unique_lock<std::recursive_mutex>(Shared().mutex);
}

void DeleteSharedData(CSharedExpansion& shared)
{
    shared.data.reset();
}

/// The shared data for n vertices: kept while it is large enough, rebuilt at twice the need
/// when it is not. Null when no buffers can be had. Caller holds the lock.
CVertexBufferData* SharedDataFor(std::uint64_t n)
{
    CSharedExpansion& shared = Shared();
    if (n <= shared.capacity && shared.data)
        return shared.data.get();
    // 600 corners against the initial 512 give a capacity of 1200, so later lists up to that
    // length fit without a rebuild. The old data goes first, so a failure below leaves none rather
    // than one that is too small.
    if (n > shared.capacity) {
        shared.capacity = 2 * n;
        DeleteSharedData(shared);
    }
    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstancePtr();
    if (!buffers)
        return nullptr;
    auto data = std::make_unique<CVertexBufferData>(true, true, false, false, 0, false);
    const CVertexDeclaration* declaration = data->GetVertexDeclaration();
    CVertexBufferBinding* binding = data->GetVertexBufferBinding();
    if (!declaration || !binding)
        return nullptr;
    // The data is published in shared.data only once both buffers are bound; on an early return
    // the half-built object dies with its unique_ptr.
    for (const EnVertexElementSemantic semantic : {VES_POSITION, VES_NORMAL}) {
        const CVertexElement* element = declaration->FindElementBySemantic(semantic, 0);
        const CRefPtr<CVertexBuffer> buffer = element
            ? buffers->CreateVertexBuffer(
                  CVertexElement::GetTypeSize(CPrimitiveRenderable::GetDefaultTypeBySemantic(semantic)),
                  shared.capacity, BU_DYNAMIC, BT_MAIN_MEMORY, false)
            : CRefPtr<CVertexBuffer>();
        if (!buffer)
            return nullptr;
        binding->SetBinding(element->GetSource(), buffer);
    }
    shared.data = std::move(data);
    return shared.data.get();
}

/// One attribute of a vertex data: its buffer, its offset within a vertex and its element
/// count, when it has three floats' room in every vertex.
struct CAttribute
{
    CRefPtr<CVertexBuffer> buffer;
    std::uint64_t offset = 0;
    std::uint64_t stride = 0;
    std::uint64_t count = 0;
};

bool FindAttribute(const CVertexBufferData& data, EnVertexElementSemantic semantic, CAttribute& out)
{
    const CVertexDeclaration* declaration = data.GetVertexDeclaration();
    const CVertexBufferBinding* binding = data.GetVertexBufferBinding();
    const CVertexElement* element = declaration ? declaration->FindElementBySemantic(semantic, 0) : nullptr;
    if (!element || !binding)
        return false;
    out.buffer = binding->GetBuffer(element->GetSource());
    // An element at offset 12 needs a vertex size of at least 24. With a size of 20 the attribute
    // is refused, so a three-float copy cannot run past its vertex.
    if (!out.buffer || element->GetOffset() + c_vec3Bytes > out.buffer->GetElementSize())
        return false;
    out.offset = element->GetOffset();
    out.stride = out.buffer->GetElementSize();
    out.count = out.buffer->GetElementNum();
    return true;
}

/// Holds the buffers locked for one expansion: a buffer that holds both source attributes
/// (the single-stream layout) is locked once.
class CExpansionLocks
{
public:
    ~CExpansionLocks()
    {
        // Unlocks in the reverse of the order in which Access took the buffers, on every way out
        // of Expand.
        for (std::size_t i = m_count; i-- > 0;)
            ReleaseBuffer(*m_locks[i].buffer, m_locks[i].locked);
    }

    /// The buffer's bytes; null when it cannot be reached.
    unsigned char* Access(CHardwareBuffer& buffer, EnLockOptions options)
    {
        // The second request for an interleaved buffer gets the pointer of the first, and its own
        // options are ignored.
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_locks[i].buffer == &buffer)
                return m_locks[i].bytes;
        CLock& lock = m_locks[m_count++];
        lock.buffer = &buffer;
        lock.bytes = AccessBuffer(buffer, options, lock.locked);
        return lock.bytes;
    }

private:
    struct CLock
    {
        CHardwareBuffer* buffer = nullptr;
        unsigned char* bytes = nullptr;
        bool locked = false;
    };
    // Five is the most Expand asks for: indices, two sources and two targets. Access does not
    // check the bound, so locking one more buffer there needs a larger array.
    CLock m_locks[5];
    std::size_t m_count = 0;
};

} // namespace

CMultiIndexRenderable::CMultiIndexRenderable(int attributeBits, std::uint16_t textureSets, bool useVBO)
    : CPrimitiveRenderable(attributeBits, textureSets, useVBO)
{ }

CMultiIndexRenderable::CMultiIndexRenderable(bool useVBO) : CPrimitiveRenderable(useVBO)
{ }

// Frees the shared expansion even while other renderables remain; the next SharedDataFor builds it
// afresh. The lock keeps this from happening while another thread draws from it.
CMultiIndexRenderable::~CMultiIndexRenderable()
{
    const auto lock = LockExpansion();
    DeleteSharedData(Shared());
}

void CMultiIndexRenderable::SetGeometryDataType(EnGeometryDataType type)
{
    if (type == m_geometryDataType)
        return;
    // Stored indices mean something else under the other type, so the data is dropped before the
    // type changes and has to be set again afterwards.
    ClearVertexAndIndexData();
    m_geometryDataType = type;
}

// Writes one vertex per index into the shared data. The caller holds the lock and has made sure
// that m_indexData is not null. The vertex count stays zero until the last corner is copied, so
// the early returns after that point hand back data that draws nothing. Null comes back only when
// the shared buffers cannot be had.
CVertexBufferData* CMultiIndexRenderable::Expand() const
{
    CIndexBuffer* indices = m_indexData->GetIndexBuffer().get();
    const std::uint64_t n = indices ? indices->GetElementNum() : 0;
    CVertexBufferData* shared = SharedDataFor(n);
    if (!shared)
        return nullptr;
    shared->SetVertexStartIndex(0);
    shared->SetVertexCount(0);
    CAttribute positions, normals, targetPositions, targetNormals;
    // Only 32-bit indices carry both halves.
    if (!indices || indices->GetElementSize() != sizeof(std::uint32_t) || !m_vertexData ||
        !FindAttribute(*m_vertexData, VES_POSITION, positions) || !FindAttribute(*m_vertexData, VES_NORMAL, normals) ||
        !FindAttribute(*shared, VES_POSITION, targetPositions) || !FindAttribute(*shared, VES_NORMAL, targetNormals))
        return shared;

    CExpansionLocks locks;
    const unsigned char* index = locks.Access(*indices, LO_READ_ONLY);
    const unsigned char* position = locks.Access(*positions.buffer, LO_READ_ONLY);
    const unsigned char* normal = locks.Access(*normals.buffer, LO_READ_ONLY);
    unsigned char* targetPosition = locks.Access(*targetPositions.buffer, LO_DISCARD);
    unsigned char* targetNormal = locks.Access(*targetNormals.buffer, LO_DISCARD);
    if (!index || !position || !normal || !targetPosition || !targetNormal)
        return shared;
    for (std::uint64_t k = 0; k < n; ++k) {
        std::uint32_t packed;
        std::memcpy(&packed, index + k * sizeof packed, sizeof packed);
        // The index 0x00020005 takes position 5 and normal 2. A single number out of range
        // abandons the whole expansion with a vertex count of zero.
        const std::uint32_t p = packed & 0xFFFFu;
        const std::uint32_t q = packed >> 16;
        if (p >= positions.count || q >= normals.count)
            return shared;
        std::memcpy(targetPosition + k * targetPositions.stride + targetPositions.offset,
                    position + p * positions.stride + positions.offset, c_vec3Bytes);
        std::memcpy(targetNormal + k * targetNormals.stride + targetNormals.offset,
                    normal + q * normals.stride + normals.offset, c_vec3Bytes);
    }
    shared->SetVertexCount(std::uint32_t(n));
    return shared;
}

void CMultiIndexRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    if (m_geometryDataType == GDT_PRIMITIVE) {
        CPrimitiveRenderable::GetRenderOperation(operation);
        return;
    }
    if (m_geometryDataType != GDT_MULTI_INDEX)
        return;
    operation.instanceCount = 1;
    const CRenderCmbLinker* linker = GetRenderCmbLinker();
    const CRenderCmbPackage* package = linker ? linker->GetPapentPackage() : nullptr;
    // In the spread form the linker's data is drawn as it stands; in any other combined state the
    // renderable falls through to its own data.
    if (IsOnRenderCmbState() && package && package->IsSpreadCompressedMultIndexRend()) {
        operation.vertexData = GetRenderCmbLinker()->CloneSingletonVertexBufferData(false);
    } else if (!m_indexData || m_indexData->GetIndexCount() == 0) {
        operation.vertexData = m_vertexData.get();
    } else {
        // The lock ends with this block while the pointer in the operation lives on. A caller that
        // reads the vertices has to hold the lock itself, as Render does.
        const auto lock = LockExpansion();
        operation.vertexData = Expand();
    }
    // The expansion has already resolved the indices; passing them on would use packed pairs as
    // plain vertex numbers.
    operation.indexData = nullptr;
    operation.useIndexes = false;
    operation.srcRenderable = const_cast<CMultiIndexRenderable*>(this);
    operation.primitiveType = PrimitiveType();
}

CBox3<float> CMultiIndexRenderable::ComputeBoundingBoxImpl()
{
    if (m_geometryDataType == GDT_PRIMITIVE)
        return CPrimitiveRenderable::ComputeBoundingBoxImpl();
    if (const CRenderCmbLinker* linker = GetRenderCmbLinker(); linker && linker->IsHandingDataOver())
        return linker->GetLocalBoundingBox();
    // Held until the positions are merged, since another thread's expansion would overwrite them.
    const auto lock = LockExpansion();
    CBox3<float> box;
    CRenderOperation operation;
    GetRenderOperation(operation);
    CVertexBufferData* data = operation.vertexData;
    if (!data || data->GetVertexCount() == 0)
        return box;
    if (m_geometryDataType != GDT_MULTI_INDEX)
        return box;
    // The expanded positions are the first vertex-count positions of the shared buffer; the
    // own list of a renderable without indices is no corner list.
    const bool indexed = m_indexData && m_indexData->GetIndexCount() > 0;
    if (indexed || IsOnRenderCmbState())
        MergeVertexPositions(box, data, true);
    return box;
}

void CMultiIndexRenderable::Render(CGraphicsDevice* device)
{
    // Taken before the base call, so that a GetRenderOperation made inside it and the reads that
    // follow see one and the same expansion.
    const auto lock = LockExpansion();
    CPrimitiveRenderable::Render(device);
}

void CMultiIndexRenderable::RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int flags,
                                      CShaderUniformAutoLinker* linker)
{
    const auto lock = LockExpansion();
    CPrimitiveRenderable::RefRender(device, matrix, flags, linker);
}

bool CMultiIndexRenderable::CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance,
                                               float tolerancePerDistance)
{
    const auto lock = LockExpansion();
    return CPrimitiveRenderable::CheckIntersectImpl(ray, distance, tolerance, tolerancePerDistance);
}

bool CMultiIndexRenderable::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                                 float tolerancePerDistance)
{
    const auto lock = LockExpansion();
    return CPrimitiveRenderable::CheckIntersectImplEX(ray, result, tolerance, tolerancePerDistance);
}

bool CMultiIndexRenderable::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole)
{
    const auto lock = LockExpansion();
    return CPrimitiveRenderable::CheckInFrustumImpl(ray, frustum, whole);
}

bool CMultiIndexRenderable::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole)
{
    const auto lock = LockExpansion();
    return CPrimitiveRenderable::CheckInFrustumImplEx(frustum, result, whole);
}

} // namespace kbe
