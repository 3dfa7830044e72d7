/*
 * Merges the geometry of many renderables into packages, each drawn with one operation under an
 * identity world matrix. A pack run sizes the merged buffers, copies the members' vertices with
 * their node transforms baked in, and then points the members at their slices and marks their
 * linkers packed. Plain meshes are copied with shifted indices, multi-index meshes are expanded
 * corner by corner into kept buffers or into scratch data at draw time, and streams may spread
 * their pieces over several packages. Taking a member out of a packed package unpacks the whole
 * package, and the others are asked for again.
 */
#include <Brannick/GRenderCmbPackage.h>

#include "Combining/GRenderCmbBake.h"
#include "Renderables/GGeometryBake.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVertexBufferBinding.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kbe {

namespace {

CRenderCmbManage* CurrentManager()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance().GetCurrentViewRenderCmbManage();
}

CRenderCmbTree* CurrentTree()
{
    // Null when no manager is current, so callers have to test the result before telling the tree
    // anything.
    const CRenderCmbManage* manager = CurrentManager();
    return manager ? manager->GetRenderCmbTree() : nullptr;
}

/// The member's own geometry, read before its data are redirected.
CRenderOperation OperationOf(const CRenderable& renderable)
{
    CRenderOperation operation;
    // These defaults stand for renderables that fill in only part of the operation.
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

/// The vertices of the compact draws, shared by every compressed multi-index package, and the
/// corners read for them; both only grow.
struct CCornerScratch
{
    std::unique_ptr<CVertexBufferData> vertices;
    // The declaration the buffers were made for, compared by address; another declaration forces
    // new buffers.
    const CVertexDeclaration* layout = nullptr;
    // Vertices the buffers have room for. The number to draw is set on the vertex data at each
    // expansion and may be smaller.
    std::uint64_t capacity = 0;
    std::vector<std::uint32_t> corners;
};

CCornerScratch& CornerScratch()
{
    static CCornerScratch scratch;
    return scratch;
}

std::vector<CRenderable*> ByPriority(const std::set<CRenderable*>& members)
{
    // The set is ordered by address, and the stable sort keeps that order among equals: priorities
    // 2, 0, 2 become 0, 2, 2 with the two 2s still in set order.
    std::vector<CRenderable*> sorted(members.begin(), members.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CRenderable* a, const CRenderable* b) { return a->Priority() < b->Priority(); });
    return sorted;
}

int LargestPriority(const std::vector<CRenderable*>& members)
{
    // An empty list yields the smallest int, so callers check that there are members before using
    // the result as a priority.
    int priority = std::numeric_limits<int>::min();
    for (const CRenderable* member : members)
        priority = std::max(priority, member->Priority());
    return priority;
}

/// A vertex data whose bound buffers can be read.
bool HasBoundBuffers(const CVertexBufferData* data)
{
    // Null data or a missing binding counts as unbound, and one filled slot is enough to count as
    // bound.
    const CVertexBufferBinding* binding = data ? data->GetVertexBufferBinding() : nullptr;
    for (std::uint16_t i = 0; binding && i < binding->GetBufferCount(); ++i)
        if (binding->GetBuffer(i))
            return true;
    return false;
}

} // namespace

// The buffer locks that all element and index copies of one pack run share.
struct CRenderCmbPackage::CPackLocks
{
    bake::CBufferLocks locks;
};

CRenderCmbPackage::CPackScope::CPackScope(CRenderCmbPackage& package) : m_package(package)
{
    // From here until the scope ends PackLocks hands out this one set, so the copies of many
    // members work through the same locks.
    m_package.m_packLocks = std::make_unique<CPackLocks>();
}

CRenderCmbPackage::CPackScope::~CPackScope()
{
    m_package.m_packLocks.reset();
}

bake::CBufferLocks* CRenderCmbPackage::PackLocks() const
{
    // Null outside a pack scope; the copy helpers are then called without a shared set.
    return m_packLocks ? &m_packLocks->locks : nullptr;
}

CRenderCmbPackage::CRenderCmbPackage(CGeometryDeclCollection* collection) : m_collection(collection)
{
    // A new package has neither bindings nor a declaration; BuildVertexBuffer supplies both when
    // it packs.
    if (CVertexBufferBinding* binding = m_vertexData.GetVertexBufferBinding())
        binding->RemoveAllBindings();
    m_vertexData.SetVertexDeclaration(nullptr);
}

CRenderCmbPackage::~CRenderCmbPackage()
{
    // With false the members are let go without being queued again and without a word to the tree.
    ReleaseMembers(false);
}

bool CRenderCmbPackage::IsNeedTransform(EnVertexElementSemantic semantic)
{
    return bake::MovesWithTransform(semantic);
}

bool CRenderCmbPackage::IsNeedNormalize(EnVertexElementSemantic semantic)
{
    return bake::IsRenormalised(semantic);
}

std::uint64_t CRenderCmbPackage::GetManageredMemBytes() const
{
    // Estimates a set node as four pointers and the stored pointer, 40 bytes with 8-byte pointers.
    // Three members and one unpacked renderable give (3 + 1 + 2) * 40 = 240 bytes for the two
    // sets.
    constexpr std::uint64_t c_setNode = 4 * sizeof(void*) + sizeof(CRenderable*);
    std::uint64_t bytes = CRenderable::GetManageredMemBytes() + (sizeof(CRenderCmbPackage) - sizeof(CRenderable)) +
        (m_members.size() + m_unpackRenderables.size() + 2) * c_setNode;
    for (const CRenderable* member : m_members)
        bytes += member->GetManageredMemBytes();
    for (const CRenderable* member : m_unpackRenderables)
        bytes += member->GetManageredMemBytes();
    return bytes;
}

CBox3<float> CRenderCmbPackage::ComputeBoundingBoxImpl()
{
    // The merged positions already carry the members' transforms, so this box needs no further
    // placement.
    return renderCmb::PositionBox(m_vertexData);
}

void CRenderCmbPackage::Render(CGraphicsDevice* device)
{
    device->PushWorldMatrix();
    // The member transforms are already baked into the vertices, and any other world matrix would
    // move them a second time. The push and pop around the draw give the device its former matrix
    // back.
    device->SetWorldMatrix(CMatrix4f());
    CRenderOperation operation;
    operation.vertexData = &m_vertexData;
    // Without indices the merged vertices are drawn in buffer order, and the operation must not
    // name the empty index data.
    operation.useIndexes = m_indexData.GetIndexCount() > 0;
    operation.indexData = operation.useIndexes ? &m_indexData : nullptr;
    operation.primitiveType = PrimitiveType();
    operation.srcRenderable = this;
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

// Makes empty merged buffers in the image of one sample member. Each filled slot of its binding
// gets a new buffer of the same element size with room for all vertices, under the same slot
// number, so the sources named in the declaration still match. Both counts must fit in 32 bits.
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
        // Buffers of an earlier pack must go first, or a slot the new sample leaves empty would
        // keep its old buffer.
        merged->RemoveAllBindings();
        for (std::uint16_t i = 0; binding && i < binding->GetBufferCount(); ++i)
            if (const CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(i))
                merged->SetBinding(i,
                                   buffers.CreateVertexBuffer(buffer->GetElementSize(), vertexCount,
                                                              BU_STATIC_WRITE_ONLY, type, false));
    }
    m_indexData.SetStartIndex(0);
    m_indexData.SetIndexCount(std::uint32_t(indexCount));
    // The index width is chosen from the merged vertex count, not from a member's own: two members
    // of 40000 vertices give indices up to 79999, which 16 bits cannot hold.
    m_indexData.SetIndexBuffer(indexCount == 0 ? CRefPtr<CIndexBuffer>()
                                               : buffers.CreateIndexBuffer(bake::IndexBitFor(vertexCount), indexCount,
                                                                           BU_STATIC_WRITE_ONLY, type, false));
}

// Copies one vertex element of one member into its slice of the merged buffers. The target element
// is found by semantic and index, so the member's layout may order its elements differently from
// the merged one. An element without a counterpart there is skipped silently, while a missing
// source buffer is logged.
void CRenderCmbPackage::PackVectorBuffer(CRenderable* renderable, std::uint64_t count, const CVertexBufferData& source,
                                         std::uint64_t vertexStart, const CVertexElement& element)
{
    const CVertexBufferBinding* sourceBinding = source.GetVertexBufferBinding();
    const CRefPtr<CVertexBuffer> from = sourceBinding ? sourceBinding->GetBuffer(element.GetSource()) : nullptr;
    if (!from) {
        CSingleton<CLogManager>::GetInstance().Log(L"NUll Rendeable Vertex Buffer", LL_INVALID_ARGUMENT);
        return;
    }
    const CVertexDeclaration* mergedDeclaration = m_vertexData.GetVertexDeclaration();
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
    // An element must lie wholly inside one vertex on both sides: offset 24 with size 12 ends at
    // 36 and is turned away for a stride of 32.
    if (element.GetOffset() + element.GetSize() > fromStride || target->GetOffset() + target->GetSize() > toStride)
        return;
    // The member may begin inside a larger buffer, so reading starts at its own first vertex while
    // writing starts at its slice.
    const std::uint64_t first = source.GetVertexStartIndex();
    // A member that already views the merged buffer has nothing to copy; its source and target are
    // the same memory.
    if (from.get() == to.get())
        return;
    const bake::CElementRange read(from.get(), first, count, LO_READ_ONLY, PackLocks());
    // Locked for reading as well as writing because the elements of a vertex are interleaved: this
    // call writes one of them, and those written by earlier calls have to survive.
    const bake::CElementRange write(to.get(), vertexStart, count, LO_READ_WRITE, PackLocks());
    if (!read.Bytes() || !write.Bytes())
        return;
    const CMatrix4<float>* matrix = BakedTransformOf(*renderable);
    // Stays empty when the node is missing, has no transform or has the identity.
    const std::optional<bake::CBakeTransform> transform =
        matrix ? std::optional<bake::CBakeTransform>(*matrix) : std::nullopt;
    bake::CopyElement(read.Bytes(), fromStride, element.GetOffset(), write.Bytes(), toStride, target->GetOffset(),
                      element, count, transform ? &*transform : nullptr);
}

void CRenderCmbPackage::ReleaseMembers(bool ask)
{
    // The set is emptied before any member is released, so calls that come back to this package
    // meanwhile find no members. A member whose linker now belongs to another package is dropped
    // without touching that linker.
    const std::set<CRenderable*> members = std::exchange(m_members, {});
    m_unpackRenderables.clear();
    for (CRenderable* member : members)
        if (CRenderCmbLinker* linker = member->GetRenderCmbLinker(); linker && linker->GetPapentPackage() == this)
            ReleaseMember(member, linker, ask);
}

// Undoes one member's link in a fixed order: OnUnPack runs while the linker is still filled, Clear
// then empties it, and Unref gives up the reference last, after which the linker must not be used
// here.
void CRenderCmbPackage::ReleaseMember(CRenderable* member, CRenderCmbLinker* linker, bool ask)
{
    linker->OnUnPack();
    if (CSceneNode* node = member->GetSceneNode(); ask && node) {
        // A hidden member, or one whose node is flagged as not to be combined, is not queued
        // again. The tree is told of the release in either case.
        if (node->IsVisible() && !node->HasFlag(SNF_NOT_RENDER_COMBINED))
            if (CRenderCmbManage* manager = CurrentManager())
                manager->RequestRenderable(member);
        if (CRenderCmbTree* tree = CurrentTree())
            tree->RequestUnpackRenderable(member);
    }
    linker->Clear();
    linker->Unref();
}

// Drops a member that failed its check before anything of it was copied or redirected, which is
// why OnUnPack is not called. Its node is reported as unsupported instead of being queued again,
// as another try would meet the same indices.
void CRenderCmbPackage::Refuse(CRenderable* member)
{
    CSingleton<CLogManager>::GetInstance().Log(
        L"Render combining left a mesh apart: an index names a vertex, position or normal the mesh does not have",
        LL_REPORT);
    m_members.erase(member);
    m_unpackRenderables.erase(member);
    if (CRenderCmbLinker* linker = member->GetRenderCmbLinker(); linker && linker->GetPapentPackage() == this) {
        linker->Clear();
        linker->Unref();
    }
    if (CRenderCmbTree* tree = CurrentTree())
        if (CSceneNode* node = member->GetSceneNode())
            tree->RequestUnsupportNode(node);
}

void CRenderCmbPackage::ForgetMember(CRenderable* member)
{
    if (m_members.erase(member) == 0)
        return;
    m_unpackRenderables.erase(member);
    CRenderCmbLinker* linker = member->GetRenderCmbLinker();
    // The state has to be read before the linker is cleared below.
    const bool packed = linker && linker->GetRenderCmbState() == CRenderCmbLinker::RCS_PACKED;
    if (linker) {
        linker->Clear();
        linker->Unref();
    }
    // The merged buffers still hold the member's slice: the others leave and are packed anew.
    const CRefPtr<CRenderCmbPackage> keep = this;
    // A package that was only gathering members has no merged data yet and simply goes on without
    // this one.
    if (packed)
        Unpack();
}

// Resets the package to its empty state and signs it off. It does not touch any linker, so members
// have to be released beforehand.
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
    // Comes last because the collection may give up its reference to this package; Unpack holds
    // one of its own across the call.
    if (CGeometryDeclCollection* collection = m_collection)
        collection->RemoveRenderCmbPackage(this);
}

// ---- Primitive package ---------------------------------------------------------------------------

void CPrimRenderCmbPackage::Pack()
{
    // Packs from a copy of the set, since Refuse erases from m_members while the list is being
    // walked.
    PackInOrder(std::vector<CRenderable*>(m_members.begin(), m_members.end()));
}

void CPrimRenderCmbPackage::PackByPriority()
{
    const std::vector<CRenderable*> members = ByPriority(m_members);
    // Merged order is draw order, so lower priorities are drawn first. Members of priority 1, 5
    // and 3 are laid out as 1, 3, 5, and the package takes priority 5.
    PackInOrder(members);
    if (!members.empty())
        SetPriority(LargestPriority(members));
}

// Works in two passes, since the merged buffers are created once at their final size. The first
// pass checks the members and adds up their counts, the second copies. Members with 100 and 50
// vertices and 300 and 60 indices need buffers of 150 and 360, and the second member's slices
// begin at vertex 100 and index 300.
void CPrimRenderCmbPackage::PackInOrder(const std::vector<CRenderable*>& candidates)
{
    std::vector<CRenderable*> members;
    std::uint64_t vertexCount = 0;
    std::uint64_t indexCount = 0;
    {
        // Members mostly share the index buffer they are checked in.
        bake::CBufferLocks reads;
        // The read locks last only for this block, so they are gone before the copies below lock
        // the same buffers.
        for (CRenderable* member : candidates) {
            const CRenderCmbLinker* linker = member->GetRenderCmbLinker();
            // A member already baked views the merged buffers: packing it again would read baked
            // data as its own. Collections fill only packages whose members all wait.
            assert(linker && linker->GetRenderCmbState() == CRenderCmbLinker::RCS_LINKED);
            // One member in the wrong state ends the whole run before anything is built, whereas a
            // member with bad indices is only left out.
            if (!linker || linker->GetRenderCmbState() != CRenderCmbLinker::RCS_LINKED)
                return;
            // Its indices would name vertices of other members, or none, in the merged buffers.
            const CRenderOperation operation = OperationOf(*member);
            if (operation.useIndexes && operation.indexData && operation.vertexData &&
                !bake::IndicesWithin(*operation.indexData, operation.vertexData->GetVertexCount(), &reads)) {
                Refuse(member);
                continue;
            }
            members.push_back(member);
            vertexCount += linker->GetRenderVertexNum();
            indexCount += linker->GetRenderIndexNum();
        }
    }
    if (members.empty())
        return;
    // Read before the copies hold the buffers the boxes are read from.
    for (CRenderable* member : members)
        member->GetRenderCmbLinker()->SetLocalBoundingBox(member->ComputeBoundingBoxImpl());
    // The first accepted member supplies the layout of the merged buffers. The elements of the
    // others are matched to it one by one.
    const CRenderOperation first = OperationOf(*members.front());
    if (!first.vertexData)
        return;
    BuildVertexBuffer(vertexCount, indexCount, first.vertexData->GetVertexDeclaration(),
                      first.vertexData->GetVertexBufferBinding(), GetVBOFlag());

    {
        const CPackScope scope(*this);
        std::uint64_t vertexStart = 0;
        std::uint64_t indexStart = 0;
        for (CRenderable* member : members) {
            auto* linker = static_cast<CPrimRenderCmbLinker*>(member->GetRenderCmbLinker());
            const CRenderOperation operation = OperationOf(*member);
            // The linker has to receive the member's own data here, before PackVertexBuffer and
            // PackIndexBuffer redirect them to the merged buffers.
            linker->SetVertexData(operation.vertexData);
            linker->SetIndexData(operation.useIndexes ? operation.indexData : nullptr);
            if (operation.vertexData)
                PackVertexBuffer(member, linker->GetRenderVertexNum(), *operation.vertexData, vertexStart);
            if (indexCount > 0 && linker->GetIndexData()) {
                PackIndexBuffer(member, *linker->GetIndexData(), vertexStart, indexStart);
                indexStart += linker->GetRenderIndexNum();
            }
            linker->SetVertexStartInPackage(vertexStart);
            // Keeps the placement that went into the vertices, as the merged copy no longer shows
            // it.
            if (const CMatrix4<float>* matrix = BakedTransformOf(*member))
                linker->SetAbsoluteMatrix(*matrix);
            vertexStart += linker->GetRenderVertexNum();
            // Set once the member's data view the merged buffers; the test in the first pass then
            // keeps it from being packed a second time.
            linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
        }
    }
    SetIsUnpackRendering(false);
    // One draw has one effect, and it is the first accepted member's. Without one the package
    // keeps what it has.
    if (CEffect* effect = members.front()->GetEffect())
        SetEffect(effect);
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
    // Points the member's own vertex data at the merged buffers. An indexed member starts at
    // vertex 0 because its copied indices already include the slice start, and a further start
    // would shift them twice. An unindexed member with its slice at 100 starts at 100.
    linker->ResetSrcRenderVertexData(m_vertexData.GetVertexDeclaration(), m_vertexData.GetVertexBufferBinding(),
                                     linker->GetRenderIndexNum() > 0 ? 0 : vertexStart, count);
}

void CPrimRenderCmbPackage::PackIndexBuffer(CRenderable* renderable, const CIndexBufferData& source,
                                            std::uint64_t vertexStart, std::uint64_t indexStart)
{
    const CRefPtr<CIndexBuffer>& to = m_indexData.GetIndexBuffer();
    const std::uint64_t count = source.GetIndexCount();
    // Each index is shifted by the start of the member's slice: index 7 of a member whose vertices
    // begin at 100 has to become 107 in the merged buffer.
    if (to)
        bake::CopyIndices(source, count, *to, indexStart, std::uint32_t(vertexStart), PackLocks());
    auto* linker = static_cast<CPrimRenderCmbLinker*>(renderable->GetRenderCmbLinker());
    linker->ResetSrcRenderIndexData(to, indexStart, count);
}

void CPrimRenderCmbPackage::Unpack()
{
    // Clear signs the package off from its collection, which may hold the last other reference;
    // this one keeps the object alive until the function returns.
    const CRefPtr<CRenderCmbPackage> keep = this;
    ReleaseMembers(true);
    Clear();
}

// ---- Compressed multi-index package -------------------------------------------------------------

void CCpsMultiIndexRenderCmbPackage::Pack()
{
    PackInOrder(std::vector<CRenderable*>(m_members.begin(), m_members.end()));
}

void CCpsMultiIndexRenderCmbPackage::PackByPriority()
{
    const std::vector<CRenderable*> members = ByPriority(m_members);
    PackInOrder(members);
    // A compact package keeps the priority it has. Its members are sorted again whenever they are
    // expanded for drawing.
    if (m_spread && !m_members.empty())
        SetPriority(LargestPriority(members));
}

// Chooses the vertex and index lists the member is expanded from, looking through a reference to
// the mesh it shows. It returns false when that mesh is not a multi-index one, and the caller then
// refuses the member.
bool CCpsMultiIndexRenderCmbPackage::UpDateRenderCmbLinker(CCpsMultiIndexRenderCmbLinker* linker)
{
    CRenderable* member = linker->GetRenderable();
    CRenderable* shown =
        member && member->IsRefRenderable() ? static_cast<CRefRenderable*>(member)->GetSource(true) : member;
    const auto* source = dynamic_cast<const CMultiIndexRenderable*>(shown);
    if (!source)
        return false;
    const auto* combined = dynamic_cast<const CCpsMultiIndexRenderCmbLinker*>(source->GetRenderCmbLinker());
    const CRenderCmbPackage* package = combined ? combined->GetPapentPackage() : nullptr;
    // A mesh already packed into a spread package has lost its own lists, so a reference to it
    // reads the ones its linker has kept. The linker of the reference holds them for as long as it
    // needs them.
    if (source != member && source->IsOnRenderCmbState() && package && package->IsSpreadCompressedMultIndexRend()) {
        linker->HoldVertexIndexData(combined->GetPackedStateSourceVertexBufferData(),
                                    combined->GetPackedStateSourceIndexBufferData());
    } else {
        // Lists held from an earlier pack are let go before the mesh's own are set.
        linker->HoldVertexIndexData(nullptr, nullptr);
        linker->SetVertexData(source->GetCompactVertexData());
        linker->SetIndexData(source->GetCompactIndexData());
    }
    return true;
}

// Runs in three passes: read and check every corner list, expand the members, then redirect them.
// A mesh vertex is repeated for each corner that uses it, so lists of 36 and 12 corners need 48
// vertices, with the second member starting at 36. A compact package writes no vertices here and
// only notes the total for drawing.
void CCpsMultiIndexRenderCmbPackage::PackInOrder(const std::vector<CRenderable*>& members)
{
    // Zeroed first so that a run that returns early leaves a compact package with nothing to draw
    // instead of an outdated count.
    m_expandedVertexCount = 0;
    // Every member's corners, checked against its lists before anything is written.
    struct CMemberCorners
    {
        CRenderable* member;
        CCpsMultiIndexRenderCmbLinker* linker;
        std::vector<std::uint32_t> corners;
    };
    std::vector<CMemberCorners> packed;
    std::uint64_t total = 0;
    for (CRenderable* member : members) {
        auto* linker = dynamic_cast<CCpsMultiIndexRenderCmbLinker*>(member->GetRenderCmbLinker());
        assert(linker && linker->GetRenderCmbState() == CRenderCmbLinker::RCS_LINKED);
        if (!linker || linker->GetRenderCmbState() != CRenderCmbLinker::RCS_LINKED)
            return;
        std::vector<std::uint32_t> list;
        // The order of the tests matters: the linker must be given its lists before the corners
        // can be read from them, and the corners must be read before they can be compared with the
        // vertex lists.
        if (!UpDateRenderCmbLinker(linker) || !renderCmb::ReadCorners(linker->GetIndexData(), list) ||
            (HasBoundBuffers(linker->GetVertexData()) && !renderCmb::CornersFit(*linker->GetVertexData(), list))) {
            Refuse(member);
            continue;
        }
        // Without lists a member expands to nothing.
        if (!HasBoundBuffers(linker->GetVertexData()))
            list.clear();
        total += list.size();
        packed.push_back({member, linker, std::move(list)});
    }
    if (packed.empty())
        return;
    const CVertexBufferData* like = packed.front().linker->GetVertexData();
    // Looks for a member with real buffers, since the first one may have none and would give the
    // merged data no slots at all.
    for (const CMemberCorners& entry : packed)
        if (HasBoundBuffers(entry.linker->GetVertexData())) {
            like = entry.linker->GetVertexData();
            break;
        }
    if (m_spread)
        BuildVertexBuffer(total, 0, like ? like->GetVertexDeclaration() : nullptr,
                          like ? like->GetVertexBufferBinding() : nullptr, GetVBOFlag());
    std::uint64_t offset = 0;
    for (auto& [member, linker, list] : packed) {
        const std::uint64_t count = list.size();
        const CMatrix4<float>* matrix = BakedTransformOf(*member);
        if (matrix)
            linker->SetAbsoluteMatrix(*matrix);
        linker->SetRenderVertexNum(count);
        // A compact member keeps its own lists, so the steps that record and expand them are
        // needed for spread packages only.
        if (m_spread) {
            // The box has to be taken while the member still has its own lists.
            linker->SetLocalBoundingBox(member->ComputeBoundingBoxImpl());
            linker->SetRenderIndexNum(count);
            // A corner packs two 16-bit indices into one value: 0x00030007 is recorded as 7 from
            // the low half and 3 from the high half. They are noted now because the redirection
            // deletes the lists they came from.
            for (const std::uint32_t corner : list)
                linker->RecordCpsMultiIndexInfor(corner, std::uint16_t(corner & 0xFFFFu), std::uint16_t(corner >> 16));
            if (const CIndexBufferData* indices = linker->GetIndexData(); indices && indices->GetIndexBuffer()) {
                linker->SetIndexBufferUsage(indices->GetIndexBuffer()->GetUsage());
                linker->SetIndexBufferHasShadow(indices->GetIndexBuffer()->HasShadowBuffer());
            }
            if (const CVertexBufferData* vertices = linker->GetVertexData(); vertices && count > 0)
                renderCmb::ExpandCorners(*vertices, list, m_vertexData, offset, matrix);
            linker->SetVertexStartInPackage(offset);
        }
        offset += count;
    }
    // Only once every member is expanded: a reference renderable may pack from the lists of a
    // member of this very package, which its redirection deletes.
    for (const CMemberCorners& entry : packed) {
        if (m_spread)
            entry.linker->ResetSrcRenderVertexData(m_vertexData.GetVertexDeclaration(),
                                                   m_vertexData.GetVertexBufferBinding(),
                                                   entry.linker->GetVertexStartInPackage(), entry.corners.size());
        // Compact members are drawn by the package from the first frame on, as spread ones.
        entry.linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    }
    // Nonzero only for a compact package, where it serves ExpandMembers both as a sign that there
    // is something to draw and as the room to reserve.
    m_expandedVertexCount = m_spread ? 0 : total;
    SetIsUnpackRendering(false);
    if (CEffect* effect = members.front()->GetEffect())
        SetEffect(effect);
    if (CSceneNode* node = GetSceneNode())
        node->DirtyBoundingBox();
}

// Writes all members of a compact package into the shared scratch data and returns them, or null
// when there is nothing to draw. The result is good only until the next compact package is
// expanded, so it has to be drawn straight away.
CVertexBufferData* CCpsMultiIndexRenderCmbPackage::ExpandMembers()
{
    if (m_expandedVertexCount == 0)
        return nullptr;
    const std::vector<CRenderable*> members = ByPriority(m_members);
    const CVertexBufferData* like = nullptr;
    for (const CRenderable* member : members)
        if (const auto* source = dynamic_cast<const CMultiIndexRenderable*>(member);
            source && HasBoundBuffers(source->GetCompactVertexData())) {
            like = source->GetCompactVertexData();
            break;
        }
    if (!like)
        return nullptr;
    CCornerScratch& scratch = CornerScratch();
    // The buffers are kept while the layout matches and they are large enough: room for 600
    // vertices serves a package of 480, while one of 900 has them built anew at 900.
    if (!scratch.vertices || scratch.layout != like->GetVertexDeclaration() ||
        scratch.capacity < m_expandedVertexCount) {
        scratch.vertices = std::make_unique<CVertexBufferData>();
        CVertexBufferBinding* binding = scratch.vertices->GetVertexBufferBinding();
        const CVertexBufferBinding* source = like->GetVertexBufferBinding();
        binding->RemoveAllBindings();
        for (std::uint16_t i = 0; i < source->GetBufferCount(); ++i)
            if (const CRefPtr<CVertexBuffer> buffer = source->GetBuffer(i))
                binding->SetBinding(i,
                                    CHardwareBufferManager::GetInstance().CreateVertexBuffer(
                                        buffer->GetElementSize(), m_expandedVertexCount, BU_DYNAMIC,
                                        GetVBOFlag() ? BT_GPU_MEMORY : BT_MAIN_MEMORY, false));
        scratch.vertices->SetVertexDeclaration(like->GetVertexDeclaration());
        scratch.layout = like->GetVertexDeclaration();
        scratch.capacity = m_expandedVertexCount;
    }
    std::uint64_t offset = 0;
    for (CRenderable* member : members) {
        const auto* source = dynamic_cast<const CMultiIndexRenderable*>(member);
        const CVertexBufferData* vertices = source ? source->GetCompactVertexData() : nullptr;
        // The lists are read afresh at each draw and may have grown since the pack. With room for
        // 48 and 36 already written, a member of 24 corners would end at 60 and is skipped, while
        // a later one of 12 still fits.
        if (!vertices || !renderCmb::ReadCorners(source->GetCompactIndexData(), scratch.corners) ||
            offset + scratch.corners.size() > m_expandedVertexCount)
            continue;
        // Each member at its node's present placement: the scratch data are drawn unmoved.
        renderCmb::ExpandCorners(*vertices, scratch.corners, *scratch.vertices, offset, BakedTransformOf(*member));
        offset += scratch.corners.size();
    }
    scratch.vertices->SetVertexStartIndex(0);
    // Counts only what was written now, so vertices left in the buffers by an earlier package are
    // not drawn.
    scratch.vertices->SetVertexCount(std::uint32_t(offset));
    return offset > 0 ? scratch.vertices.get() : nullptr;
}

void CCpsMultiIndexRenderCmbPackage::Render(CGraphicsDevice* device)
{
    // A spread package owns its expanded vertices and is drawn like any other. A compact one is
    // expanded anew at each draw, which is how it follows members whose nodes have moved.
    if (m_spread) {
        CRenderCmbPackage::Render(device);
        return;
    }
    CVertexBufferData* expanded = ExpandMembers();
    if (!expanded)
        return;
    device->PushWorldMatrix();
    device->SetWorldMatrix(CMatrix4f());
    CRenderOperation operation;
    operation.vertexData = expanded;
    // Expansion has already resolved the corners into plain vertices in drawing order.
    operation.useIndexes = false;
    operation.indexData = nullptr;
    operation.primitiveType = PrimitiveType();
    operation.srcRenderable = this;
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

CBox3<float> CCpsMultiIndexRenderCmbPackage::ComputeBoundingBoxImpl()
{
    if (m_spread)
        return CRenderCmbPackage::ComputeBoundingBoxImpl();
    // Read from the members alone: a cull worker may ask while the frame thread draws through
    // the shared scratch data.
    CBox3<float> box;
    std::vector<std::uint32_t> corners;
    for (const CRenderable* member : m_members)
        if (const auto* source = dynamic_cast<const CMultiIndexRenderable*>(member))
            if (const CVertexBufferData* vertices = source->GetCompactVertexData();
                vertices && renderCmb::ReadCorners(source->GetCompactIndexData(), corners))
                box.Merge(renderCmb::CornersBox(*vertices, corners, BakedTransformOf(*member)));
    return box;
}

std::uint64_t CCpsMultiIndexRenderCmbPackage::GetManageredMemBytes() const
{
    return CPrimRenderCmbPackage::GetManageredMemBytes() + sizeof(CCpsMultiIndexRenderCmbPackage) -
        sizeof(CPrimRenderCmbPackage);
}

void CCpsMultiIndexRenderCmbPackage::FreeScratchData()
{
    CCornerScratch& scratch = CornerScratch();
    // Without vertices the next ExpandMembers has to build the buffers again, whatever the layout
    // or size it needs.
    scratch.vertices.reset();
    scratch.layout = nullptr;
    scratch.capacity = 0;
    scratch.corners = {};
}

// ---- Stream package -----------------------------------------------------------------------------

namespace {

CStreamRenderCmbLinker* StreamLinkerOf(const CRenderable* member)
{
    // Null both for a member without a linker and for one with a linker of another kind.
    return dynamic_cast<CStreamRenderCmbLinker*>(member->GetRenderCmbLinker());
}

const CStreamRenderable* StreamSourceOf(const CRenderable* member)
{
    const CRenderable* source =
        member->IsRefRenderable() ? static_cast<const CRefRenderable*>(member)->GetSource(true) : member;
    return dynamic_cast<const CStreamRenderable*>(source);
}

// The top bit of a piece number marks it as packed, and the low 15 bits hold the number itself:
// 0x8003 is piece 3, already packed. Numbers therefore run up to 32767.
constexpr std::uint16_t c_piecePacked = 0x8000;
constexpr std::uint16_t c_pieceNumber = 0x7fff;

} // namespace

void CStreamRenderCmbPackage::Pack()
{
    PackInOrder(std::vector<CRenderable*>(m_members.begin(), m_members.end()));
}

void CStreamRenderCmbPackage::PackByPriority()
{
    const std::vector<CRenderable*> members = ByPriority(m_members);
    PackInOrder(members);
    if (!members.empty())
        SetPriority(LargestPriority(members));
}

// Walks the stream's pieces from the start and refreshes the records of those this package holds.
// The cursor carries the position from one call to the next, and the running count is matched with
// the record's number after its packed bit is masked off. Records of other packages are left
// alone.
void CStreamRenderCmbPackage::UpDateRenderCmbLinker(CStreamRenderCmbLinker* linker)
{
    const CStreamRenderable* source = StreamSourceOf(linker->GetRenderable());
    if (!source)
        return;
    CVertexBufferData local(nullptr, nullptr, true);
    CRenderOperation operation;
    operation.primitiveType = OT_TRIANGLE_LIST;
    const unsigned char* cursor = nullptr;
    for (std::uint16_t piece = 0;; ++piece) {
        // Set again for each piece, since the call may have put another vertex data in its place.
        operation.vertexData = &local;
        if (!source->GetStreamRenderOperation(operation, cursor) || !operation.vertexData)
            return;
        for (const auto& info : linker->GetStreamRenderDataInfoVector())
            if (info->package == this && (info->piece & c_pieceNumber) == piece) {
                info->binding = operation.vertexData->GetVertexBufferBinding();
                info->declaration = operation.vertexData->GetVertexDeclaration();
                info->indexData = operation.useIndexes ? operation.indexData : nullptr;
            }
    }
}

// Collects the other packages that hold pieces of the same member. The references keep them alive
// until Unpack has passed the release on to them.
void CStreamRenderCmbPackage::UpdateCatenaRenderCmbPackage(const CStreamRenderCmbLinker* linker)
{
    for (const auto& info : linker->GetStreamRenderDataInfoVector())
        if (info->package && info->package != this)
            m_chained.insert(CRefPtr<CStreamRenderCmbPackage>(info->package));
}

// Copies every piece this package holds, and only then redirects the stream's own objects. The
// merged size comes from the two sums, which must already cover all of those pieces when this
// runs. The layout is that of the first member's first piece in this package, and without one
// nothing is built.
void CStreamRenderCmbPackage::PackInOrder(const std::vector<CRenderable*>& members)
{
    if (members.empty())
        return;
    CStreamRenderCmbLinker* first = StreamLinkerOf(members.front());
    if (!first)
        return;
    UpDateRenderCmbLinker(first);
    const auto& firstRecords = first->GetStreamRenderDataInfoVector();
    const auto layout =
        std::find_if(firstRecords.begin(), firstRecords.end(),
                     [this](const std::unique_ptr<StreamRenderDataInfo>& info) { return info->package == this; });
    if (layout == firstRecords.end() || !(*layout)->binding)
        return;
    BuildVertexBuffer(m_sumVertexCount, m_sumIndexCount, (*layout)->declaration, (*layout)->binding, GetVBOFlag());

    // Held in an optional so that the locks can be ended partway through the function, before the
    // bindings are rewired.
    std::optional<CPackScope> scope(std::in_place, *this);
    std::uint64_t vertexStart = 0;
    std::uint64_t indexStart = 0;
    for (CRenderable* member : members) {
        CStreamRenderCmbLinker* linker = StreamLinkerOf(member);
        if (!linker)
            continue;
        UpDateRenderCmbLinker(linker);
        for (const auto& info : linker->GetStreamRenderDataInfoVector()) {
            if (info->package != this || !info->binding)
                continue;
            // Wraps the recorded binding and declaration in a vertex data of the piece's size, the
            // form the element copy reads from.
            CVertexBufferData piece(info->declaration, info->binding, true);
            piece.SetVertexCount(info->vertexCount);
            PackVertexBuffer(member, info->vertexCount, piece, vertexStart);
            if (m_sumIndexCount > 0 && info->indexData) {
                PackIndexBuffer(member, *info->indexData, vertexStart, indexStart);
                // Only remembered here; the second loop sets it as the start of the piece's index
                // data. With pieces of 30 and 12 indices the second one starts at 30.
                info->indexStart = std::uint32_t(indexStart);
                indexStart += info->indexCount;
            }
            linker->UpdatePackedPrimitiveNum();
            info->vertexStart = std::uint32_t(vertexStart);
            vertexStart += info->vertexCount;
        }
        if (const CMatrix4<float>* matrix = BakedTransformOf(*member))
            linker->SetAbsoluteMatrix(*matrix);
    }

    scope.reset();
    // Rewired only now: until every piece is copied, the stream's objects still name its own data.
    const CVertexBufferBinding* merged = m_vertexData.GetVertexBufferBinding();
    for (CRenderable* member : members) {
        CStreamRenderCmbLinker* linker = StreamLinkerOf(member);
        if (!linker)
            continue;
        for (const auto& info : linker->GetStreamRenderDataInfoVector()) {
            if (info->package != this || !info->binding)
                continue;
            // For a reference the recorded binding is that of the stream it refers to, so rewiring
            // it would redirect a renderable that may not be in this package.
            if (!member->IsRefRenderable() && merged) {
                info->binding->RemoveAllBindings();
                for (std::uint16_t i = 0; i < merged->GetBufferCount(); ++i)
                    if (const CRefPtr<CVertexBuffer> buffer = merged->GetBuffer(i))
                        info->binding->SetBinding(i, buffer);
            }
            if (m_sumIndexCount > 0 && info->indexData) {
                info->indexData->SetIndexBuffer(m_indexData.GetIndexBuffer());
                info->indexData->SetStartIndex(info->indexStart);
            }
            // Marks the piece as packed without changing its number, so UpDateRenderCmbLinker
            // still finds it.
            info->piece |= c_piecePacked;
        }
        // Pieces of one member can lie in several packages, so the member counts as packed only
        // when its linker reports the last of them done, not after the first package.
        if (linker->IsPackCompleted())
            linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    }
    SetIsUnpackRendering(false);
    if (CSceneNode* node = GetSceneNode())
        node->DirtyBoundingBox();
}

// Copies only. Unlike in the primitive package the member is not redirected here, because later
// pieces of the stream still have to be read from its own data.
void CStreamRenderCmbPackage::PackVertexBuffer(CRenderable* renderable, std::uint64_t count,
                                               const CVertexBufferData& source, std::uint64_t vertexStart)
{
    if (const CVertexDeclaration* declaration = source.GetVertexDeclaration())
        for (const CVertexElement& element : declaration->GetElements())
            PackVectorBuffer(renderable, count, source, vertexStart, element);
}

void CStreamRenderCmbPackage::PackIndexBuffer(CRenderable*, const CIndexBufferData& source, std::uint64_t vertexStart,
                                              std::uint64_t indexStart)
{
    if (const CRefPtr<CIndexBuffer>& to = m_indexData.GetIndexBuffer())
        bake::CopyIndices(source, source.GetIndexCount(), *to, indexStart, std::uint32_t(vertexStart), PackLocks());
}

// Releases the members and then every package that shares a stream with this one. Two packages can
// name each other, and the chain still ends: the members and the chained set are taken out before
// the calls, so coming back to this package finds both empty.
void CStreamRenderCmbPackage::Unpack()
{
    const CRefPtr<CRenderCmbPackage> keep = this;
    const std::set<CRenderable*> members = std::exchange(m_members, {});
    m_unpackRenderables.clear();
    for (CRenderable* member : members)
        if (CStreamRenderCmbLinker* linker = StreamLinkerOf(member)) {
            // Has to come before the release, which clears the linker and with it the records that
            // name the other packages.
            UpdateCatenaRenderCmbPackage(linker);
            // Its rebuild restores the pieces held by every package, which then only drop it.
            ReleaseMember(member, linker, true);
        }
    for (const CRefPtr<CStreamRenderCmbPackage>& chained : std::exchange(m_chained, {}))
        chained->Unpack();
    Clear();
}

// Removes a stream from every package that holds a piece of it, not only from this one. The
// holders are gathered while the linker still has its records, and as a set they are unique even
// when one package holds several pieces.
void CStreamRenderCmbPackage::ForgetMember(CRenderable* member)
{
    if (m_members.count(member) == 0)
        return;
    std::set<CRefPtr<CStreamRenderCmbPackage>> holders{CRefPtr<CStreamRenderCmbPackage>(this)};
    CStreamRenderCmbLinker* linker = StreamLinkerOf(member);
    if (linker)
        for (const auto& info : linker->GetStreamRenderDataInfoVector())
            if (info->package)
                holders.insert(CRefPtr<CStreamRenderCmbPackage>(info->package));
    for (const CRefPtr<CStreamRenderCmbPackage>& holder : holders) {
        holder->m_members.erase(member);
        holder->m_unpackRenderables.erase(member);
    }
    if (linker) {
        linker->Clear();
        linker->Unref();
    }
    // A holder without merged vertices was still gathering and keeps its other members. One
    // already unpacked through the chain has its count back at zero and is skipped, so it is not
    // unpacked twice.
    for (const CRefPtr<CStreamRenderCmbPackage>& holder : holders)
        if (holder->m_vertexData.GetVertexCount() > 0)
            holder->Unpack();
}

std::uint64_t CStreamRenderCmbPackage::GetManageredMemBytes() const
{
    // Adds the same node estimate as the base class, here for the set of chained packages; the
    // packages themselves are not counted.
    constexpr std::uint64_t c_setNode = 4 * sizeof(void*) + sizeof(CRefPtr<CStreamRenderCmbPackage>);
    return CRenderCmbPackage::GetManageredMemBytes() + (sizeof(*this) - sizeof(CRenderCmbPackage)) +
        c_setNode * m_chained.size();
}

} // namespace kbe
