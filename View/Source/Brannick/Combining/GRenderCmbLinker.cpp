/*
 * Ties one renderable to its range of vertices and indices in a merged package and remembers the
 * world matrix baked into that range. From these it moves the range when the node moves, copies it
 * to scratch buffers in local space for readers, or gives it back to the renderable on unpacking.
 * The update, clone and rebuild methods rely on the stored matrix matching the merged vertices.
 * The primitive, compressed multi-index and stream linkers differ in how their source data is laid
 * out and who owns it.
 */
#include <Brannick/GRenderCmbLinker.h>

#include "Combining/GRenderCmbBake.h"
#include "Renderables/GGeometryBake.h"

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kbe {

namespace {

/// The scratch data of one clone slot, with the capacity each was made for.
struct ScratchData
{
    std::unique_ptr<CVertexBufferData> vertices;
    std::uint64_t vertexCapacity = 0;
    std::unique_ptr<CIndexBufferData> indices;
    std::uint64_t indexCapacity = 0;
};

/// Slot 0, shared by the clones of the single-slice linkers.
ScratchData& Scratch()
{
    static ScratchData scratch;
    return scratch;
}

// Whether this thread's stream slots were made, and whether they are gone already (at the
// thread's exit); both plain flags, so that they can be read at any point of the exit.
thread_local bool t_streamSlotsMade = false;
thread_local bool t_streamSlotsGone = false;

// The constructor raises one flag and the destructor the other. Copying is deleted because the end
// of a copy would mark the slots gone while the original still stood.
struct CStreamSlots
{
    std::vector<ScratchData> slots;
    CStreamSlots() { t_streamSlotsMade = true; }
    ~CStreamSlots() { t_streamSlotsGone = true; }
    CStreamSlots(const CStreamSlots&) = delete;
    CStreamSlots& operator=(const CStreamSlots&) = delete;
};

/// The slots of the stream pieces, one per piece number. Per thread, so that two threads
/// reading combined streams (hit tests, bounds) never write into one another's copies.
std::vector<ScratchData>& StreamScratch()
{
    thread_local CStreamSlots holder;
    return holder.slots;
}

// An exact request wants a buffer of precisely count elements; otherwise a larger one will do.
// With capacity 100 and count 60, the slot is reused when exact is false and remade when it is
// true.
bool Fits(std::uint64_t capacity, std::uint64_t count, bool exact)
{
    return exact ? capacity == count : capacity >= count;
}

/// A new main-memory vertex buffer like the given one, of count vertices.
CRefPtr<CVertexBuffer> MainMemoryLike(const CVertexBuffer& like, std::uint64_t count)
{
    return CHardwareBufferManager::GetInstance().CreateVertexBuffer(like.GetElementSize(), count, like.GetUsage(),
                                                                    BT_MAIN_MEMORY, like.HasShadowBuffer());
}

/// Copies count vertices from vertex start of every buffer of the data into a new vertex data
/// of the same declaration in main memory, or into the given one (same buffer layout).
void CopyVertices(const CVertexBufferData& from, std::uint64_t start, std::uint64_t count, CVertexBufferData& to)
{
    const CVertexBufferBinding* source = from.GetVertexBufferBinding();
    CVertexBufferBinding* target = to.GetVertexBufferBinding();
    if (!source || !target)
        return;
    for (std::uint16_t i = 0; i < source->GetBufferCount(); ++i) {
        const CRefPtr<CVertexBuffer> buffer = source->GetBuffer(i);
        const CRefPtr<CVertexBuffer> copy = target->GetBuffer(i);
        // Offsets are in bytes: with 12-byte elements, start 10 and count 4, 48 bytes are read
        // from byte 120 and written at 0.
        if (buffer && copy)
            copy->CopyData(*buffer, buffer->GetElementSize() * start, 0, buffer->GetElementSize() * count, true);
    }
    to.SetVertexDeclaration(from.GetVertexDeclaration());
    to.SetVertexStartIndex(0);
    to.SetVertexCount(std::uint32_t(count));
}

/// A new vertex data over new main-memory buffers like those of the data, of count vertices.
std::unique_ptr<CVertexBufferData> NewVerticesLike(const CVertexBufferData& like, std::uint64_t count)
{
    auto data = std::make_unique<CVertexBufferData>();
    CVertexBufferBinding* binding = data->GetVertexBufferBinding();
    if (const CVertexBufferBinding* source = like.GetVertexBufferBinding(); source && binding) {
        binding->RemoveAllBindings();
        // Stream numbers are kept, so a stream with no buffer in the source stays unbound here too
        // and the declaration still refers to the right ones.
        for (std::uint16_t i = 0; i < source->GetBufferCount(); ++i)
            if (const CRefPtr<CVertexBuffer> buffer = source->GetBuffer(i))
                binding->SetBinding(i, MainMemoryLike(*buffer, count));
    }
    data->SetVertexDeclaration(like.GetVertexDeclaration());
    return data;
}

/// Count vertices of the data from start, copied into the slot's vertex data (made anew unless
/// it fits and has buffers of the same sizes at the same streams).
CVertexBufferData* CloneVertices(ScratchData& slot, const CVertexBufferData& from, std::uint64_t start,
                                 std::uint64_t count, bool exact)
{
    const CVertexBufferBinding* source = from.GetVertexBufferBinding();
    bool reuse = slot.vertices && source && Fits(slot.vertexCapacity, count, exact);
    // The streams must agree in number, in which of them are empty and in element size, since
    // CopyVertices fills the held buffers one by one. The declaration need not match, because the
    // copy sets it.
    if (reuse) {
        const CVertexBufferBinding* held = slot.vertices->GetVertexBufferBinding();
        reuse = held && held->GetBufferCount() == source->GetBufferCount();
        for (std::uint16_t i = 0; reuse && i < source->GetBufferCount(); ++i) {
            const CRefPtr<CVertexBuffer> a = source->GetBuffer(i);
            const CRefPtr<CVertexBuffer> b = held->GetBuffer(i);
            reuse = (!a && !b) || (a && b && a->GetElementSize() == b->GetElementSize());
        }
    }
    if (!reuse) {
        slot.vertices = NewVerticesLike(from, count);
        slot.vertexCapacity = count;
    }
    CopyVertices(from, start, count, *slot.vertices);
    return slot.vertices.get();
}

/// Count indices of the data from its start, less vertexStart, copied into the slot's 32-bit
/// index data (made anew unless it fits).
CIndexBufferData* CloneIndices(ScratchData& slot, const CIndexBufferData& from, std::uint64_t count,
                               std::uint32_t vertexStart, bool exact)
{
    // The source must have an index buffer, because its usage and shadow setting are read when a
    // new one is made; both callers test for it first.
    if (!slot.indices || !Fits(slot.indexCapacity, count, exact)) {
        const CRefPtr<CIndexBuffer>& like = from.GetIndexBuffer();
        slot.indices = std::make_unique<CIndexBufferData>();
        slot.indices->SetIndexBuffer(CHardwareBufferManager::GetInstance().CreateIndexBuffer(
            IB_32BIT, count, like->GetUsage(), BT_MAIN_MEMORY, like->HasShadowBuffer()));
        slot.indexCapacity = count;
    }
    CIndexBufferData* clone = slot.indices.get();
    // The offset is the negative of vertexStart in wrapping unsigned arithmetic: for vertexStart
    // 100, index 105 plus 4294967196 comes out as 5, which fits vertices copied to begin at 0.
    if (const CRefPtr<CIndexBuffer>& buffer = clone->GetIndexBuffer())
        bake::CopyIndices(from, count, *buffer, 0, 0u - vertexStart);
    clone->SetStartIndex(0);
    clone->SetIndexCount(std::uint32_t(count));
    return clone;
}

} // namespace

CRenderCmbLinker::CRenderCmbLinker(CRenderable* renderable, CRenderCmbPackage* package)
    : m_renderable(renderable), m_package(package)
{ }

CRenderCmbLinker::~CRenderCmbLinker()
{
    Clear();
}

const CMatrix4<float>* CRenderCmbLinker::GetAbsoluteMatrix() const
{
    CSceneNode* node = m_renderable ? m_renderable->GetSceneNode() : nullptr;
    return node ? node->GetAbsoluteTransform(nullptr) : nullptr;
}

// Vectors are rows here, so the nine values fill the upper left and the translation the fourth
// row. SetAbsoluteMatrix drops the fourth column, which comes back as 0, 0, 0, 1.
CMatrix4<float> CRenderCmbLinker::GetBakedMatrix() const
{
    const float* r = m_bakedRotation;
    const float* t = m_bakedTranslation;
    return {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, t[0], t[1], t[2], 1};
}

void CRenderCmbLinker::SetAbsoluteMatrix(const CMatrix4<float>& matrix)
{
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m_bakedRotation[row * 3 + column] = matrix(row, column);
    for (int column = 0; column < 3; ++column)
        m_bakedTranslation[column] = matrix(3, column);
}

bool CRenderCmbLinker::HasBakedTransform() const
{
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (std::fabs(double(m_bakedRotation[row * 3 + column]) - (row == column ? 1.0 : 0.0)) > 1e-12)
                return true;
    const float* t = m_bakedTranslation;
    // The squared length puts the limit near 1.2e-7 units: (0.001, 0, 0) gives 1e-6 and counts as
    // moved, (1e-8, 0, 0) gives 1e-16 and does not. A false result lets MapBack and the rebuilds
    // skip the inverse.
    return double(t[0]) * t[0] + double(t[1]) * t[1] + double(t[2]) * t[2] > 1.4210855e-14;
}

void CRenderCmbLinker::Clear()
{
    // Another linker may have taken the renderable over by now, and its link must stay in place.
    if (m_renderable && m_renderable->GetRenderCmbLinker() == this)
        m_renderable->SetRenderCmbLinker(nullptr);
    m_renderable = nullptr;
    m_package = nullptr;
    m_vertexData = nullptr;
    m_indexData = nullptr;
    m_vertexStart = 0;
    m_indexCount = 0;
    m_vertexCount = 0;
    SetAbsoluteMatrix(CMatrix4<float>());
    m_localBox = CBox3<float>();
    m_state = RCS_EMPTY;
}

void CRenderCmbLinker::OnUnPack()
{
    // Set before the early returns, so the linker counts as unpacked even when no data is written
    // back.
    m_state = RCS_UNPACKED;
    if (!m_renderable || m_renderable->IsRefRenderable())
        return;
    const CSceneNode* node = m_renderable->GetSceneNode();
    const CRenderCmbManage* manager =
        node ? CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(node->Scene()) : nullptr;
    // A manager that was found can turn the restoring off; with no node, or no manager for its
    // scene, the buffers are rebuilt.
    if (manager && !manager->IsRestoreData())
        return;
    RebuildBuffer();
}

void CRenderCmbLinker::RebuildPositionBuffer(const CMatrix4<float>& matrix, CVertexBufferData* data,
                                             std::uint64_t count, std::uint64_t start)
{
    bake::MapElement(data, VES_POSITION, 0, matrix, count, start);
}

void CRenderCmbLinker::RebuildNormalBuffer(const CMatrix4<float>& matrix, CVertexBufferData* data, std::uint64_t count,
                                           std::uint64_t start)
{
    // Tangents were baked and moved with the normals, so they come back with them.
    bake::MapElement(data, VES_NORMAL, 0, matrix, count, start);
    bake::MapElement(data, VES_TANGENT, 0, matrix, count, start);
}

// Merged vertices already carry the old matrix, so they are moved by its inverse times the new
// one. With a baked x of 10 and a node now at 15, a vertex at 12 moves by 5 to 17. The new matrix
// is stored only after the move, which needs the old one. A missing node stands for the default
// matrix.
void CRenderCmbLinker::UpdateTransform()
{
    const CMatrix4<float>* current = GetAbsoluteMatrix();
    const CMatrix4<float> now = current ? *current : CMatrix4<float>();
    Transform(GetBakedMatrix().GetInverse() * now);
    SetAbsoluteMatrix(now);
}

void CRenderCmbLinker::Transform(const CMatrix4<float>& matrix)
{
    if (!m_package)
        return;
    TransformMergedRange(matrix, m_package->GetVertexBufferData(), m_vertexCount, m_vertexStart);
    if (CSceneNode* node = m_package->GetSceneNode())
        node->DirtyBoundingBox();
}

// Rewrites a run of merged vertices in place, guided by the declaration. Elements with a nonzero
// index, or a semantic value of 8 or more, stay untouched. The merged data must not be null. The
// base linker calls this for its one range, the stream linker for each piece.
void CRenderCmbLinker::TransformMergedRange(const CMatrix4<float>& matrix, CVertexBufferData* merged,
                                            std::uint64_t count, std::uint64_t start)
{
    if (const CVertexDeclaration* declaration = merged->GetVertexDeclaration())
        for (const CVertexElement& element : declaration->GetElements()) {
            const EnVertexElementSemantic semantic = element.GetSemantic();
            if (element.GetSemanticValue() >= 8 || element.GetIndex() != 0)
                continue;
            if (semantic == VES_POSITION)
                TransformPosition(matrix, merged, count, start);
            else if (semantic == VES_NORMAL || semantic == VES_TANGENT)
                TransformVector(matrix, merged, semantic, count, start);
        }
}

void CRenderCmbLinker::TransformPosition(const CMatrix4<float>& matrix, CVertexBufferData* data, std::uint64_t count,
                                         std::uint64_t start)
{
    bake::MapElement(data, VES_POSITION, 0, matrix, count, start);
}

void CRenderCmbLinker::TransformVector(const CMatrix4<float>& matrix, CVertexBufferData* data,
                                       EnVertexElementSemantic semantic, std::uint64_t count, std::uint64_t start)
{
    bake::MapElement(data, semantic, 0, matrix, count, start);
}

void CRenderCmbLinker::UnpackInform(EnRenderCmbEditType type)
{
    switch (type) {
    case RCE_TRANSFORM:
        UpdateTransform();
        break;
    case RCE_VISIBILITY:
        // A stream package unpacks on any visibility change. Other packages get a request for this
        // one renderable when its node is hidden and a removal of it when the node is visible;
        // without a node nothing happens.
        if (m_package && m_package->IsStreamRenderCmbPackage()) {
            Unpack();
        } else if (const CSceneNode* node = m_renderable ? m_renderable->GetSceneNode() : nullptr; node && m_package) {
            if (node->IsVisible())
                m_package->RemoveUnpackRenderable(m_renderable);
            else
                m_package->RequestUnpackRenderable(m_renderable);
        }
        break;
    case RCE_STATE_SET:
    case RCE_SCENE:
    case RCE_REMOVED:
    case RCE_UNPACK:
    case RCE_DATA_CLEARED:
    case RCE_GEOMETRY:
    case RCE_DATA_HANDED_OUT:
    case RCE_COMBINE_EXCLUSION:
        Unpack();
        break;
    case RCE_NONE:
    case RCE_ADDED:
        break;
    }
}

// The result belongs to the shared slot: the caller must not delete it, and must read it before
// the next single-slice clone or FreeScratchData. Null means there was no vertex data or binding
// to copy.
CVertexBufferData* CRenderCmbLinker::CloneSingletonVertexBufferData(bool exact)
{
    if (!m_vertexData || !m_vertexData->GetVertexBufferBinding())
        return nullptr;
    CVertexBufferData* clone = CloneVertices(Scratch(), *m_vertexData, m_vertexStart, m_vertexCount, exact);
    MapBack(clone, m_vertexCount);
    return clone;
}

CIndexBufferData* CRenderCmbLinker::CloneSingletonIndexBuffferData(bool exact)
{
    if (!m_indexData || !m_indexData->GetIndexBuffer())
        return nullptr;
    return CloneIndices(Scratch(), *m_indexData, m_indexCount, m_vertexStart, exact);
}

// Undoes the baked matrix on copied vertices that begin at 0, leaving the merged ones alone. With
// a baked x of 10, a copied vertex at 12 returns to its local 2.
void CRenderCmbLinker::MapBack(CVertexBufferData* data, std::uint64_t count)
{
    if (!HasBakedTransform() || count == 0)
        return;
    const CMatrix4<float> back = GetBakedMatrix().GetInverse();
    RebuildPositionBuffer(back, data, count, 0);
    RebuildNormalBuffer(back, data, count, 0);
}

void CRenderCmbLinker::FreeScratchData()
{
    ScratchData& scratch = Scratch();
    scratch.vertices.reset();
    scratch.indices.reset();
    scratch.vertexCapacity = 0;
    scratch.indexCapacity = 0;
}

// ---- Primitive linker ---------------------------------------------------------------------------

void CPrimRenderCmbLinker::Unpack()
{
    if (CRenderCmbPackage* package = GetPapentPackage())
        package->Unpack();
}

// Gives the renderable buffers of its own again: the vertex range is copied out and mapped to
// local space, then the indices are rebased to count from 0. A renderable of another type, or a
// linker with no package, is left alone.
void CPrimRenderCmbLinker::RebuildBuffer()
{
    auto* source = dynamic_cast<CPrimitiveRenderable*>(GetRenderable());
    const CRenderCmbPackage* package = GetPapentPackage();
    if (!source || !package)
        return;
    const CVertexBufferData& merged = *package->GetVertexBufferData();
    std::unique_ptr<CVertexBufferData> vertices = NewVerticesLike(merged, GetRenderVertexNum());
    CopyVertices(merged, GetVertexStartInPackage(), GetRenderVertexNum(), *vertices);
    if (HasBakedTransform()) {
        const CMatrix4<float> back = GetBakedMatrix().GetInverse();
        RebuildPositionBuffer(back, vertices.get(), GetRenderVertexNum(), 0);
        RebuildNormalBuffer(back, vertices.get(), GetRenderVertexNum(), 0);
    }
    CVertexBufferData* restored = vertices.release();
    // Without indices in the package or in this linker, the renderable gets vertices alone and the
    // linker's index pointer is emptied to match.
    if (package->GetIndexBufferData()->GetIndexCount() == 0 || !GetIndexData()) {
        source->SetVertexIndexBufferData(restored, nullptr);
        SetVertexData(restored);
        SetIndexData(nullptr);
        return;
    }
    // The slice can be the view that ResetSrcRenderIndexData gave the renderable, so it is copied
    // out before SetVertexIndexBufferData replaces it.
    const CIndexBufferData& slice = *GetIndexData();
    const CRefPtr<CIndexBuffer>& like = slice.GetIndexBuffer();
    auto* indices = new CIndexBufferData;
    indices->SetIndexBuffer(CHardwareBufferManager::GetInstance().CreateIndexBuffer(
        IB_32BIT, slice.GetIndexCount(), like ? like->GetUsage() : BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY,
        like && like->HasShadowBuffer()));
    if (indices->GetIndexBuffer())
        bake::CopyIndices(slice, slice.GetIndexCount(), *indices->GetIndexBuffer(), 0,
                          0u - std::uint32_t(GetVertexStartInPackage()));
    indices->SetIndexCount(slice.GetIndexCount());
    source->SetVertexIndexBufferData(restored, indices);
    SetVertexData(restored);
    SetIndexData(indices);
}

// Points the renderable at its range in the given binding instead of copying it. The index data is
// passed along unchanged, because SetVertexIndexBufferData takes both halves at once;
// ResetSrcRenderIndexData does the reverse with the vertex data. Reference renderables are
// skipped.
void CPrimRenderCmbLinker::ResetSrcRenderVertexData(CVertexDeclaration* declaration, CVertexBufferBinding* binding,
                                                    std::uint64_t start, std::uint64_t count)
{
    auto* source = dynamic_cast<CPrimitiveRenderable*>(GetRenderable());
    if (!source || source->IsRefRenderable())
        return;
    auto* view = new CVertexBufferData(declaration, binding, false);
    view->SetVertexStartIndex(std::uint32_t(start));
    view->SetVertexCount(std::uint32_t(count));
    source->SetVertexIndexBufferData(view, GetIndexData());
    SetVertexData(view);
}

void CPrimRenderCmbLinker::ResetSrcRenderIndexData(const CRefPtr<CIndexBuffer>& buffer, std::uint64_t start,
                                                   std::uint64_t count)
{
    auto* source = dynamic_cast<CPrimitiveRenderable*>(GetRenderable());
    if (!source || source->IsRefRenderable())
        return;
    source->RenderCmbUnpack(RCE_DATA_HANDED_OUT);
    auto* view = new CIndexBufferData;
    view->SetIndexBuffer(buffer);
    view->SetStartIndex(std::uint32_t(start));
    view->SetIndexCount(std::uint32_t(count));
    source->SetVertexIndexBufferData(GetVertexData(), view);
    SetIndexData(view);
}

// ---- Compressed multi-index linker --------------------------------------------------------------

void CCpsMultiIndexRenderCmbLinker::RecordCpsMultiIndexInfor(std::uint32_t packed, std::uint16_t position,
                                                             std::uint16_t normal)
{
    // Positions and normals are numbered separately, so their highest entries are kept apart; plus
    // one, each gives the count to map back on unpacking. Corners with positions 0 to 3 and normal
    // 0 ask for four positions and one normal.
    m_packedIndices.push_back(packed);
    m_maxPosition = std::max(m_maxPosition, position);
    m_maxNormal = std::max(m_maxNormal, normal);
}

// Must come before the corners are recorded: it throws away the earlier list and both maxima, then
// reserves room for count entries.
void CCpsMultiIndexRenderCmbLinker::SetRenderIndexNum(std::uint64_t count)
{
    CPrimRenderCmbLinker::SetRenderIndexNum(count);
    m_packedIndices.clear();
    m_packedIndices.reserve(count);
    m_maxPosition = 0;
    m_maxNormal = 0;
}

// Only a spread package leads to a rebuild. In the compact kind the member keeps its own data, so
// there is nothing to restore and the state alone changes, as it does with no package.
void CCpsMultiIndexRenderCmbLinker::OnUnPack()
{
    const CRenderCmbPackage* package = GetPapentPackage();
    if (package && package->IsSpreadCompressedMultIndexRend())
        CPrimRenderCmbLinker::OnUnPack();
    else
        SetRenderCmbState(RCS_UNPACKED);
}

std::unique_ptr<CVertexBufferData> CCpsMultiIndexRenderCmbLinker::GetPackedStateSourceVertexBufferData() const
{
    const CRenderCmbPackage* package = GetPapentPackage();
    if (!package)
        return nullptr;
    std::unique_ptr<CVertexBufferData> vertices =
        renderCmb::GatherCorners(*package->GetVertexBufferData(), GetVertexStartInPackage(), m_packedIndices);
    // The empty list must be ruled out here: its maxima are 0, and plus one they would still ask
    // for one entry of each.
    if (HasBakedTransform() && !m_packedIndices.empty()) {
        const CMatrix4<float> back = GetBakedMatrix().GetInverse();
        // Normals are listed by their own entries, everything else by the positions'.
        bake::MapElement(vertices.get(), VES_POSITION, 0, back, m_maxPosition + 1u, 0);
        bake::MapElement(vertices.get(), VES_NORMAL, 0, back, m_maxNormal + 1u, 0);
        bake::MapElement(vertices.get(), VES_TANGENT, 0, back, m_maxPosition + 1u, 0);
    }
    return vertices;
}

// The packed words go back unchanged, with no vertex start taken off, since they refer to entries
// of the gathered vertices and not to places in the package. Null when no corner was recorded.
std::unique_ptr<CIndexBufferData> CCpsMultiIndexRenderCmbLinker::GetPackedStateSourceIndexBufferData() const
{
    if (m_packedIndices.empty())
        return nullptr;
    auto indices = std::make_unique<CIndexBufferData>();
    indices->SetIndexBuffer(CHardwareBufferManager::GetInstance().CreateIndexBuffer(
        IB_32BIT, m_packedIndices.size(), m_indexUsage, BT_MAIN_MEMORY, m_indexShadow));
    if (const CRefPtr<CIndexBuffer>& buffer = indices->GetIndexBuffer())
        buffer->WriteData(0, m_packedIndices.size() * sizeof(std::uint32_t), m_packedIndices.data(), true);
    indices->SetStartIndex(0);
    indices->SetIndexCount(std::uint32_t(m_packedIndices.size()));
    return indices;
}

// Keeps the data in the linker itself, with the base class pointing at it. The bare pointers are
// taken first, because the moves below empty the arguments and destroy what was held before.
void CCpsMultiIndexRenderCmbLinker::HoldVertexIndexData(std::unique_ptr<CVertexBufferData> vertices,
                                                        std::unique_ptr<CIndexBufferData> indices)
{
    SetVertexData(vertices.get());
    SetIndexData(indices.get());
    m_heldVertices = std::move(vertices);
    m_heldIndices = std::move(indices);
}

void CCpsMultiIndexRenderCmbLinker::RebuildBuffer()
{
    auto* source = dynamic_cast<CMultiIndexRenderable*>(GetRenderable());
    if (!source || !GetPapentPackage())
        return;
    CVertexBufferData* vertices = GetPackedStateSourceVertexBufferData().release();
    CIndexBufferData* indices = GetPackedStateSourceIndexBufferData().release();
    source->SetVertexIndexBufferData(vertices, indices);
    SetVertexData(vertices);
    SetIndexData(indices);
}

// The view is made first and its owner chosen afterwards: a multi-index renderable is handed it
// without indices, a reference renderable leaves it held by the linker, and in other cases it is
// destroyed on return.
void CCpsMultiIndexRenderCmbLinker::ResetSrcRenderVertexData(CVertexDeclaration* declaration,
                                                             CVertexBufferBinding* binding, std::uint64_t start,
                                                             std::uint64_t count)
{
    auto view = std::make_unique<CVertexBufferData>(declaration, binding, false);
    view->SetVertexStartIndex(std::uint32_t(start));
    view->SetVertexCount(std::uint32_t(count));
    if (auto* source = dynamic_cast<CMultiIndexRenderable*>(GetRenderable())) {
        source->SetVertexIndexBufferData(view.get(), nullptr);
        SetVertexData(view.release());
        SetIndexData(nullptr);
    } else if (GetRenderable() && GetRenderable()->IsRefRenderable()) {
        HoldVertexIndexData(std::move(view), nullptr);
    }
}

CVertexBufferData* CCpsMultiIndexRenderCmbLinker::CloneSingletonVertexBufferData(bool exact)
{
    // A member of a compact package keeps its own data.
    const CRenderCmbPackage* package = GetPapentPackage();
    // What is returned here is the renderable's own data and not a scratch copy, so exact has no
    // effect and writing to it would change the renderable.
    if (package && !package->IsSpreadCompressedMultIndexRend())
        if (const auto* source = dynamic_cast<const CMultiIndexRenderable*>(GetRenderable()))
            return source->GetCompactVertexData();
    return CPrimRenderCmbLinker::CloneSingletonVertexBufferData(exact);
}

CIndexBufferData* CCpsMultiIndexRenderCmbLinker::CloneSingletonIndexBuffferData(bool exact)
{
    const CRenderCmbPackage* package = GetPapentPackage();
    // Has to make the same choice as the vertex version, or packed indices would be paired with
    // spread vertices.
    if (package && !package->IsSpreadCompressedMultIndexRend())
        if (const auto* source = dynamic_cast<const CMultiIndexRenderable*>(GetRenderable()))
            return source->GetCompactIndexData();
    return CPrimRenderCmbLinker::CloneSingletonIndexBuffferData(exact);
}

// ---- Stream linker ------------------------------------------------------------------------------

namespace {

// Masks off the top bit of a piece value, which is no part of the slot number: 0x8003 selects slot
// 3. RebuildBuffer clears that bit once the piece has buffers of its own.
constexpr std::uint16_t c_pieceNumber = 0x7fff;

// Growing the vector moves the slots but not the data they point to, so clones returned earlier
// stay usable; a reference to a slot does not outlast the next growth.
ScratchData& StreamSlot(std::uint16_t piece)
{
    std::vector<ScratchData>& slots = StreamScratch();
    const std::size_t slot = piece & c_pieceNumber;
    if (slots.size() <= slot)
        slots.resize(slot + 1);
    return slots[slot];
}

} // namespace

// The linker owns the record from here on. The package in it is a bare pointer, tested for null
// before each use.
void CStreamRenderCmbLinker::AddRenderCmbPackageDataInfo(CStreamRenderCmbPackage* package,
                                                         std::unique_ptr<StreamRenderDataInfo> info)
{
    if (!info)
        return;
    info->package = package;
    m_pieces.push_back(std::move(info));
}

void CStreamRenderCmbLinker::Unpack()
{
    if (!m_pieces.empty() && m_pieces.front()->package)
        m_pieces.front()->package->Unpack();
}

// Restores piece by piece, refilling the binding and index data that the records already point to,
// where the primitive linker makes new ones. Pieces without a binding are passed over.
void CStreamRenderCmbLinker::RebuildBuffer()
{
    const bool baked = HasBakedTransform();
    const CMatrix4<float> back = baked ? GetBakedMatrix().GetInverse() : CMatrix4<float>();
    for (const auto& info : m_pieces) {
        if (!info->binding)
            continue;
        // The old buffers are held here because RemoveAllBindings drops the binding's references,
        // and the copy still has to read from them.
        std::vector<CRefPtr<CVertexBuffer>> merged;
        for (std::uint16_t i = 0; i < info->binding->GetBufferCount(); ++i)
            merged.push_back(info->binding->GetBuffer(i));
        info->binding->RemoveAllBindings();
        for (std::uint16_t i = 0; i < merged.size(); ++i) {
            if (!merged[i])
                continue;
            const CRefPtr<CVertexBuffer> own = MainMemoryLike(*merged[i], info->vertexCount);
            const std::uint64_t size = merged[i]->GetElementSize();
            own->CopyData(*merged[i], size * info->vertexStart, 0, size * info->vertexCount, true);
            info->binding->SetBinding(i, own);
        }
        if (baked) {
            CVertexBufferData own(info->declaration, info->binding, true);
            own.SetVertexCount(info->vertexCount);
            RebuildPositionBuffer(back, &own, info->vertexCount, 0);
            RebuildNormalBuffer(back, &own, info->vertexCount, 0);
        }
        if (CIndexBufferData* indices = info->indexData; indices && indices->GetIndexBuffer()) {
            const CRefPtr<CIndexBuffer>& current = indices->GetIndexBuffer();
            const CRefPtr<CIndexBuffer> own = CHardwareBufferManager::GetInstance().CreateIndexBuffer(
                IB_32BIT, info->indexCount, current->GetUsage(), BT_MAIN_MEMORY, current->HasShadowBuffer());
            // Reads through indices, whose buffer and start index must therefore still be the
            // merged ones; they are replaced after the copy.
            bake::CopyIndices(*indices, info->indexCount, *own, 0, 0u - info->vertexStart);
            indices->SetIndexBuffer(own);
            indices->SetStartIndex(0);
            indices->SetIndexCount(info->indexCount);
        }
        info->piece &= c_pieceNumber;
    }
}

// Several pieces can lie in one package: each range is moved, but touched names the package once,
// so its node's bounds are marked once for it, after all the moves.
void CStreamRenderCmbLinker::Transform(const CMatrix4<float>& matrix)
{
    std::vector<CStreamRenderCmbPackage*> touched;
    for (const auto& info : m_pieces) {
        if (!info->package)
            continue;
        TransformMergedRange(matrix, info->package->GetVertexBufferData(), info->vertexCount, info->vertexStart);
        if (std::find(touched.begin(), touched.end(), info->package) == touched.end())
            touched.push_back(info->package);
    }
    for (CStreamRenderCmbPackage* package : touched)
        if (CSceneNode* node = package->GetSceneNode())
            node->DirtyBoundingBox();
}

// Finds the first piece whose vertexCommandOffset matches, and returns null when there is none or
// it has no binding. The piece number picks the slot, so clones of pieces 0 and 1 can be held
// together, each until its slot is filled again on this thread.
CVertexBufferData* CStreamRenderCmbLinker::CloneSingletonStreamRenderableVertexBufferData(std::size_t offset,
                                                                                          bool exact)
{
    const auto found =
        std::find_if(m_pieces.begin(), m_pieces.end(), [offset](const std::unique_ptr<StreamRenderDataInfo>& info) {
            return info->vertexCommandOffset == offset;
        });
    if (found == m_pieces.end() || !(*found)->binding)
        return nullptr;
    const StreamRenderDataInfo& info = **found;
    const CVertexBufferData piece(info.declaration, info.binding, true);
    CVertexBufferData* clone = CloneVertices(StreamSlot(info.piece), piece, info.vertexStart, info.vertexCount, exact);
    MapBack(clone, info.vertexCount);
    return clone;
}

// Uses the same slot as the vertex clone of the piece, so the two form a pair, both counted from
// 0. The search skips pieces without index data, which is what allows the dereference after it.
CIndexBufferData* CStreamRenderCmbLinker::CloneSingletonStreamRenderableIndexBufferData(std::size_t offset, bool exact)
{
    const auto found =
        std::find_if(m_pieces.begin(), m_pieces.end(), [offset](const std::unique_ptr<StreamRenderDataInfo>& info) {
            return info->indexData && info->indexCommandOffset == offset;
        });
    if (found == m_pieces.end() || !(*found)->indexData->GetIndexBuffer())
        return nullptr;
    const StreamRenderDataInfo& info = **found;
    return CloneIndices(StreamSlot(info.piece), *info.indexData, info.indexCount, info.vertexStart, exact);
}

// Pointers are counted by capacity and records by size: with room for 4 and 3 pieces held, that is
// 4 pointers and 3 records. The buffers behind them are left out.
std::uint64_t CStreamRenderCmbLinker::GetManageredMemBytes() const
{
    return sizeof(CStreamRenderCmbLinker) + m_pieces.capacity() * sizeof(std::unique_ptr<StreamRenderDataInfo>) +
        m_pieces.size() * sizeof(StreamRenderDataInfo);
}

// Reaches the slots of the calling thread only; those of other threads stay until they call this
// or exit. Swapping with an empty vector gives the slot array back as well, where clear would keep
// its capacity.
void CStreamRenderCmbLinker::FreeStreamScratchData()
{
    // Never made here, or destroyed with the thread: nothing to free, and nothing to make.
    if (t_streamSlotsMade && !t_streamSlotsGone)
        std::vector<ScratchData>().swap(StreamScratch());
}

CStreamRenderCmbLinker::~CStreamRenderCmbLinker() = default;

} // namespace kbe
