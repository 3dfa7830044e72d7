/*
 * Merges several renderables into shared vertex and index buffers that are drawn with one call.
 * Packing counts the members' vertices and indices, builds the merged buffers, then copies each
 * member's slice in with its absolute transform applied, and points the member's render data at
 * that slice. Each member's linker carries its state: it must be linked before packing and is
 * marked packed afterwards. Unpacking runs the other way: linkers are cleared and released,
 * members may be requested again, and only then are the buffers dropped and the package taken out
 * of the tree and its collection.
 */
#include <Brannick/GRenderCmbPackage.h>

#include "GRenderCmbBake.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GVertexBufferBinding.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace kbe {

std::uint32_t CRenderCmbPackage::ms_frameNumber = 1;

namespace {

CRenderCmbManage* CurrentManager()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance().GetCurrentViewRenderCmbManage();
}

// Null without a current manager, so callers test the result before each use.
CRenderCmbTree* CurrentTree()
{
    const CRenderCmbManage* manager = CurrentManager();
    return manager ? manager->GetRenderCmbTree() : nullptr;
}

/// The member's own geometry, read before its data are redirected.
CRenderOperation OperationOf(const CRenderable& renderable)
{
    CRenderOperation operation;
    // These defaults go in before the call, so they hold for whatever the renderable leaves unset.
    operation.primitiveType = OT_TRIANGLE_LIST;
    operation.useIndexes = true;
    renderable.GetRenderOperation(operation);
    return operation;
}

/// The member's absolute transform; null for none or the identity.
const CMatrix4<float>* BakedTransformOf(const CRenderable& renderable)
{
    CSceneNode* node = renderable.GetSceneNode();
    const CMatrix4<float>* matrix = node ? node->GetAbsoluteTransform(nullptr) : nullptr;
    return matrix && !matrix->IsIdentity() ? matrix : nullptr;
}

} // namespace

CRenderCmbPackage::CRenderCmbPackage(CGeometryDeclCollection* collection) : m_collection(collection)
{
    // A new package has no declaration and no bindings, so its bounding box stays the default one
    // until BuildVertexBuffer has run.
    if (CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding())
        binding->RemoveAllBindings();
    m_vertexData.SetVertexDeclaration(nullptr);
}

CRenderCmbPackage::~CRenderCmbPackage()
{
    // Passing false releases the linkers without asking the manager or the tree to take the
    // members again.
    ReleaseMembers(false);
}

bool CRenderCmbPackage::IsNeedTransform(EnVertexElementSemantic semantic)
{
    // Positions, normals and tangents all follow the transform; the last two must also be brought
    // back to unit length, so IsNeedNormalize implies IsNeedTransform.
    return semantic == VES_POSITION || IsNeedNormalize(semantic);
}

bool CRenderCmbPackage::IsNeedNormalize(EnVertexElementSemantic semantic)
{
    return semantic == VES_NORMAL || semantic == VES_TANGENT;
}

std::uint64_t CRenderCmbPackage::GetManageredMemBytes() const
{
    // Estimates one set node as four pointer-sized words plus the stored pointer, 40 bytes with
    // 8-byte pointers. The 2 added below allows one extra node per set: three members and no
    // unpacked ones count as 5 * 40 = 200 bytes.
    constexpr std::uint64_t c_setNode = 4 * sizeof(void*) + sizeof(CRenderable*);
    std::uint64_t bytes = CRenderable::GetManageredMemBytes() + (sizeof(CRenderCmbPackage) - sizeof(CRenderable)) +
        (m_members.size() + m_unpackRenderables.size() + 2) * c_setNode;
    for (const CRenderable* member : m_members)
        bytes += member->GetManageredMemBytes();
    for (const CRenderable* member : m_unpackRenderables)
        bytes += member->GetManageredMemBytes();
    return bytes;
}

// Scans the merged vertices rather than joining the members' boxes. Transforms are already baked
// into the positions, so the result needs no further matrix. Without a position element, a buffer
// or vertices, the default box is returned.
CBox3<float> CRenderCmbPackage::ComputeBoundingBoxImpl()
{
    CBox3<float> box;
    const CVertexDeclaration* declaration = m_vertexData.GetVertexDeclaration();
    const CVertexElement* position = declaration ? declaration->FindElementBySemantic(VES_POSITION, 0) : nullptr;
    const CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding();
    const std::uint64_t count = m_vertexData.GetVertexCount();
    // The loop below reads three floats per vertex, so another position type can't be scanned.
    if (!position || !binding || count == 0 || position->GetType() != VET_FLOAT3)
        return box;
    const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(position->GetSource());
    // A buffer with fewer elements than the vertex count would be read past its end.
    if (!buffer || buffer->GetElementNum() < count)
        return box;
    const std::uint64_t stride = buffer->GetElementSize();
    const renderCmb::CLockedRange range(*buffer, 0, count * stride, LO_READ_ONLY);
    if (const unsigned char* bytes = range.Bytes())
        for (std::uint64_t i = 0; i < count; ++i) {
            CVec3<float> p;
            // Vertex i has its position at i * stride + offset: with stride 32 and offset 12,
            // vertex 2 starts at byte 76. Copying the bytes avoids relying on the alignment of
            // that address.
            std::memcpy(&p.x, bytes + i * stride + position->GetOffset(), 3 * sizeof(float));
            box.Merge(p);
        }
    return box;
}

void CRenderCmbPackage::Render(CGraphicsDevice* device)
{
    device->PushWorldMatrix();
    // The members' transforms are in the vertices already, so a node's world matrix would be
    // applied twice. The push and pop keep the device's previous matrix for whatever is drawn
    // next.
    device->SetWorldMatrix(CMatrix4f());
    CRenderOperation operation;
    operation.vertexData = &m_vertexData;
    // A package built with no indices draws its vertices directly and passes a null index pointer.
    operation.useIndexes = m_indexData.GetIndexCount() > 0;
    operation.indexData = operation.useIndexes ? &m_indexData : nullptr;
    operation.primitiveType = PrimitiveType();
    operation.srcRenderable = this;
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

// Allocates the merged buffers but leaves them unfilled. Each bound slot of the given binding gets
// a buffer in the same slot with the same vertex size, but room for vertexCount vertices, so the
// slot numbers and offsets in the shared declaration stay valid.
void CRenderCmbPackage::BuildVertexBuffer(std::uint64_t vertexCount, std::uint64_t indexCount,
                                          CVertexDeclaration* declaration, CVertexBufferBinding* binding, bool useVBO)
{
    CHardwareBufferManager& buffers = CHardwareBufferManager::GetInstance();
    const EnBufferType type = useVBO ? BT_GPU_MEMORY : BT_MAIN_MEMORY;
    m_vertexData.SetVertexDeclaration(declaration);
    m_vertexData.SetVertexStartIndex(0);
    m_vertexData.SetVertexCount(std::uint32_t(vertexCount));
    CVertexBufferBinding* merged = m_vertexData.GetVertexBufferBinding();
    if (merged) {
        merged->RemoveAllBindings();
        // Slots with no buffer are skipped and stay unbound; a null binding ends the loop at once.
        for (std::uint16_t i = 0; binding && i < binding->GetBufferCount(); ++i)
            if (const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(i))
                merged->SetBinding(i,
                                   buffers.CreateVertexBuffer(buffer->GetElementSize(), vertexCount,
                                                              BU_STATIC_WRITE_ONLY, type, false));
    }
    m_indexData.SetStartIndex(0);
    m_indexData.SetIndexCount(std::uint32_t(indexCount));
    // Indices are 32 bits wide because they address the whole merged range: two members of 40000
    // vertices reach index 79999, beyond what 16 bits hold. With no indices the reference is left
    // empty.
    m_indexData.SetIndexBuffer(
        indexCount == 0 ? CRefPtr<CIndexBuffer>()
                        : buffers.CreateIndexBuffer(IB_32BIT, indexCount, BU_STATIC_WRITE_ONLY, type, false));
}

// Copies one vertex element of one member, for count vertices, into the merged vertices from
// vertexStart on. PackVertexBuffer calls it once per element of the member's declaration. When the
// two sides don't match, the merged bytes are left untouched.
void CRenderCmbPackage::PackVectorBuffer(CRenderable* renderable, std::uint64_t count, const CVertexBufferData& source,
                                         std::uint64_t vertexStart, const CVertexElement& element)
{
    const CVertexBufferBinding* sourceBinding = source.GetVertexBufferBinding();
    const CRefPtr<CVertexBuffer> from = sourceBinding ? sourceBinding->GetBuffer(element.GetSource()) : nullptr;
    if (!from) {
        CSingleton<CLogManager>::GetInstance().Log(L"NUll Rendeable Vertex Buffer", 3);
        return;
    }
    const CVertexDeclaration* mergedDeclaration = m_vertexData.GetVertexDeclaration();
    // The match is by semantic and index, not by slot, since the merged declaration comes from the
    // first member and may place the element elsewhere.
    const CVertexElement* target = mergedDeclaration
        ? mergedDeclaration->FindElementBySemantic(element.GetSemantic(), element.GetIndex())
        : nullptr;
    const CVertexBufferBinding* mergedBinding = m_vertexData.GetVertexBufferBinding();
    const CRefPtr<CVertexBuffer> to = target && mergedBinding ? mergedBinding->GetBuffer(target->GetSource()) : nullptr;
    // Each side keeps its own stride and offset; an element of another type is not copied.
    if (!to || target->GetType() != element.GetType())
        return;
    const std::uint64_t fromStride = from->GetElementSize();
    const std::uint64_t toStride = to->GetElementSize();
    // The element must lie inside one vertex on both sides; otherwise the copy would spill into
    // the next vertex or past the last one.
    if (element.GetOffset() + element.GetSize() > fromStride || target->GetOffset() + target->GetSize() > toStride)
        return;
    // The member's data may begin partway into its buffer, so reading starts at its own start
    // vertex.
    const std::uint64_t first = source.GetVertexStartIndex();
    // The same buffer must not be locked for reading and for writing at once.
    if (from.get() == to.get())
        return;
    const renderCmb::CLockedRange read(*from, first * fromStride, count * fromStride, LO_READ_ONLY);
    // Read-write, because only this element's bytes change in each vertex and those written by
    // earlier calls must survive. With vertexStart 100 and a stride of 24, the range begins at
    // byte 2400.
    const renderCmb::CLockedRange write(*to, vertexStart * toStride, count * toStride, LO_READ_WRITE);
    if (read.Bytes() && write.Bytes())
        renderCmb::CopyElement(read.Bytes(), fromStride, element.GetOffset(), write.Bytes(), toStride,
                               target->GetOffset(), element, count, BakedTransformOf(*renderable));
}

// Detaches every member from this package. With ask set, members that have a node are also offered
// for packing again. The merged buffers stay as they are; Clear drops them.
void CRenderCmbPackage::ReleaseMembers(bool ask)
{
    // The set is emptied before the loop, so a call that comes back into this package finds no
    // members, and ForgetMember returns at once instead of changing the set being walked.
    const std::set<CRenderable*> members = std::exchange(m_members, {});
    m_unpackRenderables.clear();
    for (CRenderable* member : members) {
        CRenderCmbLinker* linker = member->GetRenderCmbLinker();
        // A linker that now names another package isn't this one's to clear or release.
        if (!linker || linker->GetPapentPackage() != this)
            continue;
        linker->OnUnPack();
        if (CSceneNode* node = member->GetSceneNode(); ask && node) {
            // The manager is asked only for visible nodes that allow combining, while the tree
            // below hears of each member with a node, hidden ones included.
            if (node->IsVisible() && !node->HasFlag(SNF_NOT_RENDER_COMBINED))
                if (CRenderCmbManage* manager = CurrentManager())
                    manager->RequestRenderable(member);
            if (CRenderCmbTree* tree = CurrentTree())
                tree->RequestUnpackRenderable(member);
        }
        // Unref comes last because it may destroy the linker.
        linker->Clear();
        linker->Unref();
    }
}

// Drops one member without OnUnPack and without requesting it again. A renderable that isn't a
// member, or was already forgotten, changes nothing.
void CRenderCmbPackage::ForgetMember(CRenderable* member)
{
    if (m_members.erase(member) == 0)
        return;
    m_unpackRenderables.erase(member);
    CRenderCmbLinker* linker = member->GetRenderCmbLinker();
    // The state is read now because the linker is cleared and released before the answer is used.
    const bool packed = linker && linker->GetRenderCmbState() == CRenderCmbLinker::RCS_PACKED;
    if (linker) {
        linker->Clear();
        linker->Unref();
    }
    // The merged buffers still hold the member's slice: the others leave and are packed anew.
    const CRefPtr<CRenderCmbPackage> keep = this;
    // The forgotten member has left the set, so of three packed members the other two are
    // requested again. If it was only linked, the rest simply keep waiting in this package.
    if (packed)
        Unpack();
}

// Resets the package to empty and withdraws it from the tree and the collection. Linkers aren't
// touched here, so members still attached must go through ReleaseMembers first.
void CRenderCmbPackage::Clear()
{
    m_members.clear();
    m_unpackRenderables.clear();
    m_vertexData.SetVertexDeclaration(nullptr);
    if (CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding())
        binding->RemoveAllBindings();
    m_vertexData.SetVertexStartIndex(0);
    m_vertexData.SetVertexCount(0);
    m_indexData.SetIndexBuffer(CRefPtr<CIndexBuffer>());
    m_indexData.SetStartIndex(0);
    m_indexData.SetIndexCount(0);
    m_sumVertexCount = 0;
    m_sumIndexCount = 0;
    if (CRenderCmbTree* tree = CurrentTree()) {
        tree->RemoveRenderCmbPackage(this);
        tree->UnRequestRenderCmbPackage(this);
    }
    // Leaving the collection is the last step, and nothing of this package is used after it.
    if (CGeometryDeclCollection* collection = m_collection)
        collection->RemoveRenderCmbPackage(this);
}

// ---- Primitive package ---------------------------------------------------------------------------

void CPrimRenderCmbPackage::Pack()
{
    // The set is ordered by pointer, so the order of members within the buffers carries no meaning
    // here.
    PackInOrder(std::vector<CRenderable*>(m_members.begin(), m_members.end()));
}

// Lays members out from the lowest priority to the highest, so that the single draw call covers
// them in that order. Equal priorities keep the set's order.
void CPrimRenderCmbPackage::PackByPriority()
{
    std::vector<CRenderable*> members(m_members.begin(), m_members.end());
    std::stable_sort(members.begin(), members.end(),
                     [](const CRenderable* a, const CRenderable* b) { return a->Priority() < b->Priority(); });
    PackInOrder(members);
    if (members.empty())
        return;
    // Starting at the lowest int lets negative priorities count: -4 and -2 give -2. The package
    // takes the highest value, so 5, 1 and 3 are laid out as 1, 3, 5 and the package gets 5.
    int priority = std::numeric_limits<int>::min();
    for (const CRenderable* member : members)
        priority = std::max(priority, member->Priority());
    SetPriority(priority);
}

// Works in two passes. The first checks every member and adds up the sizes before any buffer is
// touched; the second copies, moving both start positions on by each member's counts.
void CPrimRenderCmbPackage::PackInOrder(const std::vector<CRenderable*>& members)
{
    if (members.empty())
        return;
    std::uint64_t vertexCount = 0;
    std::uint64_t indexCount = 0;
    for (CRenderable* member : members) {
        const CRenderCmbLinker* linker = member->GetRenderCmbLinker();
        // A member already baked views the merged buffers: packing it again would read baked
        // data as its own. Collections fill only packages whose members all wait.
        assert(linker && linker->GetRenderCmbState() == CRenderCmbLinker::RCS_LINKED);
        // Keeps the rule where assertions are compiled out, and leaves the package and its members
        // unchanged.
        if (!linker || linker->GetRenderCmbState() != CRenderCmbLinker::RCS_LINKED)
            return;
        vertexCount += linker->GetRenderVertexNum();
        indexCount += linker->GetRenderIndexNum();
    }
    // The first member decides the declaration, the vertex sizes and the effect for the whole
    // package.
    const CRenderOperation first = OperationOf(*members.front());
    if (!first.vertexData)
        return;
    BuildVertexBuffer(vertexCount, indexCount, first.vertexData->GetVertexDeclaration(),
                      first.vertexData->GetVertexBufferBinding(), GetVBOFlag());

    // Example: a member with 4 vertices and 6 indices is followed by one with 3 and 3. The second
    // starts at vertex 4 and index 6, and its index 0 becomes 4.
    std::uint64_t vertexStart = 0;
    std::uint64_t indexStart = 0;
    for (CRenderable* member : members) {
        auto* linker = static_cast<CPrimRenderCmbLinker*>(member->GetRenderCmbLinker());
        // The box is taken while the member still uses its own vertices, before PackVertexBuffer
        // redirects it.
        linker->SetLocalBoundingBox(member->ComputeBoundingBoxImpl());
        const CRenderOperation operation = OperationOf(*member);
        linker->SetVertexData(operation.vertexData);
        // An unindexed member stores null, which makes the index step below skip it.
        linker->SetIndexData(operation.useIndexes ? operation.indexData : nullptr);
        if (operation.vertexData)
            PackVertexBuffer(member, linker->GetRenderVertexNum(), *operation.vertexData, vertexStart);
        if (indexCount > 0 && linker->GetIndexData()) {
            PackIndexBuffer(member, *linker->GetIndexData(), vertexStart, indexStart);
            indexStart += linker->GetRenderIndexNum();
        }
        linker->SetVertexStartInPackage(vertexStart);
        // Records the matrix baked into the vertices; a member without one, or with the identity,
        // leaves the linker's matrix alone.
        if (const CMatrix4<float>* matrix = BakedTransformOf(*member))
            linker->SetAbsoluteMatrix(*matrix);
        // Moves on only after the indices are packed, since they are shifted by this member's own
        // start.
        vertexStart += linker->GetRenderVertexNum();
        linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    }
    SetIsUnpackRendering(false);
    if (CEffect* effect = members.front()->GetEffect())
        SetEffect(effect);
    // The node's box was built from the earlier geometry and must be computed again.
    if (CSceneNode* node = GetSceneNode())
        node->DirtyBoundingBox();
}

void CPrimRenderCmbPackage::PackVertexBuffer(CRenderable* renderable, std::uint64_t count,
                                             const CVertexBufferData& source, std::uint64_t vertexStart)
{
    if (const CVertexDeclaration* declaration = source.GetVertexDeclaration())
        for (const CVertexElement& element : declaration->GetElements())
            PackVectorBuffer(renderable, count, source, vertexStart, element);
    auto* linker = static_cast<CPrimRenderCmbLinker*>(renderable->GetRenderCmbLinker());
    // An indexed member views the merged vertices from 0, as its indices already include
    // vertexStart: with a start of 100, index 2 is stored as 102, and a view starting at 100 would
    // reach 202. An unindexed member needs the start itself.
    linker->ResetSrcRenderVertexData(m_vertexData.GetVertexDeclaration(), m_vertexData.GetVertexBufferBinding(),
                                     linker->GetRenderIndexNum() > 0 ? 0 : vertexStart, count);
}

// Writes the member's indices from indexStart on, shifted by vertexStart, then points the member
// at just that slice.
void CPrimRenderCmbPackage::PackIndexBuffer(CRenderable* renderable, const CIndexBufferData& source,
                                            std::uint64_t vertexStart, std::uint64_t indexStart)
{
    const CRefPtr<CIndexBuffer>& to = m_indexData.GetIndexBuffer();
    const std::uint64_t count = source.GetIndexCount();
    if (to)
        renderCmb::CopyIndices(source, count, *to, indexStart, std::uint32_t(vertexStart));
    auto* linker = static_cast<CPrimRenderCmbLinker*>(renderable->GetRenderCmbLinker());
    linker->ResetSrcRenderIndexData(to, indexStart, count);
}

void CPrimRenderCmbPackage::Unpack()
{
    // Leaving the tree and the collection may drop the last outside reference, so this one keeps
    // the package alive until the function returns.
    const CRefPtr<CRenderCmbPackage> keep = this;
    // Must come before Clear, which would empty the member set and leave the linkers attached.
    ReleaseMembers(true);
    Clear();
}

} // namespace kbe
