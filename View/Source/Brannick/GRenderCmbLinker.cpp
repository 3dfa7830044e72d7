/*
 * Ties a renderable to its slice of a combined package's buffers. The linker remembers where the
 * slice lies and which absolute matrix is already applied to its vertices. Edits arrive in
 * UnpackInform, which either moves the slice in place or asks for an unpack; OnUnPack gives the
 * renderable buffers of its own again, with the baked matrix and the vertex offset taken back out.
 * The clone methods do the same into shared scratch data without unpacking. Derived linkers change
 * how the indices are restored and how a package is taken apart.
 */
#include <Brannick/GRenderCmbLinker.h>

#include "GRenderCmbBake.h"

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

/// The clones' scratch data of slot 0, with the capacity each was made for.
struct ScratchData
{
    std::unique_ptr<CVertexBufferData> vertices;
    std::uint64_t vertexCapacity = 0;
    std::unique_ptr<CIndexBufferData> indices;
    std::uint64_t indexCapacity = 0;
};

// One static set serves the linkers' clone calls and there is no lock around it. A vertex or index
// clone therefore holds its contents only until the next clone of that kind or FreeScratchData.
ScratchData& Scratch()
{
    static ScratchData scratch;
    return scratch;
}

// With capacity 100 and count 80, the scratch is reused when exact is false and made anew when it
// is true.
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
        // Only the wanted slice is read, and it lands at the front of the copy. This is why the
        // start index is set to 0 below, whatever the start in the source was.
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
        // A slot that is empty in the source stays empty here. Buffer numbers must match, because
        // the declaration taken over below refers to buffers by those numbers and CopyVertices
        // pairs them by index.
        for (std::uint16_t i = 0; i < source->GetBufferCount(); ++i)
            if (const CRefPtr<CVertexBuffer> buffer = source->GetBuffer(i))
                binding->SetBinding(i, MainMemoryLike(*buffer, count));
    }
    data->SetVertexDeclaration(like.GetVertexDeclaration());
    return data;
}

} // namespace

CRenderCmbLinker::CRenderCmbLinker(CRenderable* renderable, CRenderCmbPackage* package)
    : m_renderable(renderable), m_package(package)
{ }

CRenderCmbLinker::~CRenderCmbLinker()
{
    Clear();
}

// Null when there is no renderable or it is not attached to a node; UpdateTransform then falls
// back to a default matrix.
const CMatrix4<float>* CRenderCmbLinker::GetAbsoluteMatrix() const
{
    CSceneNode* node = m_renderable ? m_renderable->GetSceneNode() : nullptr;
    return node ? node->GetAbsoluteTransform(nullptr) : nullptr;
}

// Rebuilds the full matrix for row vectors: rotation and scale in the upper 3x3, translation in
// the last row, and 0, 0, 0, 1 as the last column.
CMatrix4<float> CRenderCmbLinker::GetBakedMatrix() const
{
    const float* r = m_bakedRotation;
    const float* t = m_bakedTranslation;
    return {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, t[0], t[1], t[2], 1};
}

// Keeps twelve of the sixteen values. The last column is dropped, so the matrix must be affine for
// GetBakedMatrix to give it back unchanged.
void CRenderCmbLinker::SetAbsoluteMatrix(const CMatrix4<float>& matrix)
{
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m_bakedRotation[row * 3 + column] = matrix(row, column);
    for (int column = 0; column < 3; ++column)
        m_bakedTranslation[column] = matrix(3, column);
}

// Lets callers skip the inverse and the vertex pass when the baked matrix is practically the
// identity. The translation is compared by squared length, so the limit corresponds to a distance
// of about 1.2e-7.
bool CRenderCmbLinker::HasBakedTransform() const
{
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (std::fabs(double(m_bakedRotation[row * 3 + column]) - (row == column ? 1.0 : 0.0)) > 1e-12)
                return true;
    const float* t = m_bakedTranslation;
    return double(t[0]) * t[0] + double(t[1]) * t[1] + double(t[2]) * t[2] > 1.4210855e-14;
}

void CRenderCmbLinker::Clear()
{
    // The renderable is detached only if it still refers to this linker, so one that has since
    // been given another linker keeps it.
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

// The state changes even when no data is rebuilt. Reference renderables stop here, and so do
// members of a scene whose manager has restoring turned off; without a node or a manager the
// rebuild goes ahead.
void CRenderCmbLinker::OnUnPack()
{
    m_state = RCS_UNPACKED;
    if (!m_renderable || m_renderable->IsRefRenderable())
        return;
    const CSceneNode* node = m_renderable->GetSceneNode();
    const CRenderCmbManage* manager =
        node ? CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(node->Scene()) : nullptr;
    if (manager && !manager->IsRestoreData())
        return;
    RebuildBuffer();
}

void CRenderCmbLinker::RebuildPositionBuffer(const CMatrix4<float>& matrix, CVertexBufferData* data,
                                             std::uint64_t count, std::uint64_t start)
{
    renderCmb::MapElement(data, VES_POSITION, 0, matrix, count, start);
}

void CRenderCmbLinker::RebuildNormalBuffer(const CMatrix4<float>& matrix, CVertexBufferData* data, std::uint64_t count,
                                           std::uint64_t start)
{
    // Tangents were baked and moved with the normals, so they come back with them.
    renderCmb::MapElement(data, VES_NORMAL, 0, matrix, count, start);
    renderCmb::MapElement(data, VES_TANGENT, 0, matrix, count, start);
}

// The slice already holds vertices moved by the baked matrix, so only the difference is applied:
// undo the old matrix, then apply the new one. Baked at x = 5 and now at x = 7, a local vertex at
// 1 is stored as 6 and moves by 2 to 8.
void CRenderCmbLinker::UpdateTransform()
{
    const CMatrix4<float>* current = GetAbsoluteMatrix();
    const CMatrix4<float> now = current ? *current : CMatrix4<float>();
    Transform(GetBakedMatrix().GetInverse() * now);
    // Recorded last, since the difference above needs the old value. It must follow each move, or
    // the next update would start from a stale matrix.
    SetAbsoluteMatrix(now);
}

void CRenderCmbLinker::Transform(const CMatrix4<float>& matrix)
{
    if (!m_package)
        return;
    CVertexBufferData* merged = m_package->GetVertexBufferData();
    if (const CVertexDeclaration* declaration = merged->GetVertexDeclaration())
        for (const CVertexElement& element : declaration->GetElements()) {
            const EnVertexElementSemantic semantic = element.GetSemantic();
            // Only set 0 of an element is moved, which matches the index 0 passed on by the two
            // transform methods.
            if (element.GetSemanticValue() >= 8 || element.GetIndex() != 0)
                continue;
            if (semantic == VES_POSITION)
                TransformPosition(matrix, merged, m_vertexCount, m_vertexStart);
            else if (semantic == VES_NORMAL || semantic == VES_TANGENT)
                TransformVector(matrix, merged, semantic, m_vertexCount, m_vertexStart);
        }
    // The vertices have moved inside the package, so the bounds held by its node no longer fit.
    if (CSceneNode* node = m_package->GetSceneNode())
        node->DirtyBoundingBox();
}

void CRenderCmbLinker::TransformPosition(const CMatrix4<float>& matrix, CVertexBufferData* data, std::uint64_t count,
                                         std::uint64_t start)
{
    renderCmb::MapElement(data, VES_POSITION, 0, matrix, count, start);
}

void CRenderCmbLinker::TransformVector(const CMatrix4<float>& matrix, CVertexBufferData* data,
                                       EnVertexElementSemantic semantic, std::uint64_t count, std::uint64_t start)
{
    renderCmb::MapElement(data, semantic, 0, matrix, count, start);
}

// Decides how an edit of the renderable reaches the package. A move is patched into the merged
// vertices and keeps the package together; changes to state, scene, membership or geometry make it
// unpack; being added needs nothing.
void CRenderCmbLinker::UnpackInform(EnRenderCmbEditType type)
{
    switch (type) {
    case RCE_TRANSFORM:
        UpdateTransform();
        break;
    case RCE_VISIBILITY:
        // A stream package is unpacked at once on a visibility change. For other packages a hidden
        // member is only put on the unpack request list, and showing it again takes it off, so
        // hiding and showing before the request is served leaves the package whole.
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

// Copies the slice into the scratch data and turns it back into local space, leaving the package
// untouched. The caller gets a borrowed pointer and must not delete it; null means there is no
// vertex data to copy.
CVertexBufferData* CRenderCmbLinker::CloneSingletonVertexBufferData(bool exact)
{
    if (!m_vertexData || !m_vertexData->GetVertexBufferBinding())
        return nullptr;
    ScratchData& scratch = Scratch();
    const CVertexBufferBinding* source = m_vertexData->GetVertexBufferBinding();
    bool reuse = scratch.vertices && Fits(scratch.vertexCapacity, m_vertexCount, exact);
    if (reuse) {
        const CVertexBufferBinding* held = scratch.vertices->GetVertexBufferBinding();
        // Enough capacity alone does not allow reuse. The buffers must agree in number, in which
        // slots are filled and in vertex size, because the copy works slot by slot with the
        // source's byte sizes.
        reuse = held && held->GetBufferCount() == source->GetBufferCount();
        for (std::uint16_t i = 0; reuse && i < source->GetBufferCount(); ++i) {
            const CRefPtr<CVertexBuffer> a = source->GetBuffer(i);
            const CRefPtr<CVertexBuffer> b = held->GetBuffer(i);
            reuse = (!a && !b) || (a && b && a->GetElementSize() == b->GetElementSize());
        }
    }
    if (!reuse) {
        scratch.vertices = NewVerticesLike(*m_vertexData, m_vertexCount);
        // Records what the buffers were made for, not what they hold; a later, smaller clone
        // reuses them and leaves this value alone.
        scratch.vertexCapacity = m_vertexCount;
    }
    CVertexBufferData* clone = scratch.vertices.get();
    CopyVertices(*m_vertexData, m_vertexStart, m_vertexCount, *clone);
    // The copy starts at vertex 0, so the inverse is applied from 0 and not from the start in the
    // package.
    if (HasBakedTransform() && m_vertexCount != 0) {
        const CMatrix4<float> back = GetBakedMatrix().GetInverse();
        RebuildPositionBuffer(back, clone, m_vertexCount, 0);
        RebuildNormalBuffer(back, clone, m_vertexCount, 0);
    }
    return clone;
}

CIndexBufferData* CRenderCmbLinker::CloneSingletonIndexBuffferData(bool exact)
{
    if (!m_indexData || !m_indexData->GetIndexBuffer())
        return nullptr;
    ScratchData& scratch = Scratch();
    if (!scratch.indices || !Fits(scratch.indexCapacity, m_indexCount, exact)) {
        const CRefPtr<CIndexBuffer>& like = m_indexData->GetIndexBuffer();
        scratch.indices = std::make_unique<CIndexBufferData>();
        // The scratch is 32-bit whatever width the source has, because CopyIndices writes four
        // bytes per index.
        scratch.indices->SetIndexBuffer(CHardwareBufferManager::GetInstance().CreateIndexBuffer(
            IB_32BIT, m_indexCount, like->GetUsage(), BT_MAIN_MEMORY, like->HasShadowBuffer()));
        scratch.indexCapacity = m_indexCount;
    }
    CIndexBufferData* clone = scratch.indices.get();
    const CIndexBufferData slice = *m_indexData;
    // Indices in the package count from the start of the merged vertices, while the cloned
    // vertices start at 0. The wrapped delta takes the slice start off: with a start of 100, index
    // 103 becomes 3.
    if (const CRefPtr<CIndexBuffer>& buffer = clone->GetIndexBuffer())
        renderCmb::CopyIndices(slice, m_indexCount, *buffer, 0, 0u - m_vertexStart);
    clone->SetStartIndex(0);
    clone->SetIndexCount(m_indexCount);
    return clone;
}

// Pointers returned earlier from the scratch data dangle after this call. The capacities go back
// to 0 together with the buffers, and the next clone allocates again.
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
    // The request goes to the package as a whole, not to this member's slice alone; without a
    // package nothing happens.
    if (CRenderCmbPackage* package = GetPapentPackage())
        package->Unpack();
}

// Gives the renderable its own main-memory copy of its slice. Vertices are copied out, brought
// back to local space and handed over, with indices shifted to the new vertex start. A renderable
// of another type or a missing package leaves the data as it is.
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
        // The inverse has to run on the fresh copy; applied to the merged buffer it would move
        // vertices the package still holds.
        RebuildPositionBuffer(back, vertices.get(), GetRenderVertexNum(), 0);
        RebuildNormalBuffer(back, vertices.get(), GetRenderVertexNum(), 0);
    }
    // From here the unique_ptr no longer deletes the vertices. The raw pointer goes to the
    // renderable, and the linker records the same one.
    CVertexBufferData* restored = vertices.release();
    // A package without indices, or a member without an index slice, is restored as plain
    // vertices, and the recorded index data is cleared to match.
    if (package->GetIndexBufferData()->GetIndexCount() == 0 || !GetIndexData()) {
        source->SetVertexIndexBufferData(restored, nullptr);
        SetVertexData(restored);
        SetIndexData(nullptr);
        return;
    }
    const CIndexBufferData& slice = *GetIndexData();
    const CRefPtr<CIndexBuffer>& like = slice.GetIndexBuffer();
    auto* indices = new CIndexBufferData;
    // The usage and shadow setting follow the slice's buffer; if it has none, static write-only
    // without a shadow is used.
    indices->SetIndexBuffer(CHardwareBufferManager::GetInstance().CreateIndexBuffer(
        IB_32BIT, slice.GetIndexCount(), like ? like->GetUsage() : BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY,
        like && like->HasShadowBuffer()));
    // The slice must be read before the renderable gets its new data below, because SetIndexData
    // then replaces the record it came from.
    if (indices->GetIndexBuffer())
        renderCmb::CopyIndices(slice, slice.GetIndexCount(), *indices->GetIndexBuffer(), 0,
                               0u - std::uint32_t(GetVertexStartInPackage()));
    indices->SetIndexCount(slice.GetIndexCount());
    source->SetVertexIndexBufferData(restored, indices);
    SetVertexData(restored);
    SetIndexData(indices);
}

void CPrimRenderCmbLinker::ResetSrcRenderVertexData(CVertexDeclaration* declaration, CVertexBufferBinding* binding,
                                                    std::uint64_t start, std::uint64_t count)
{
    auto* source = dynamic_cast<CPrimitiveRenderable*>(GetRenderable());
    if (!source || source->IsRefRenderable())
        return;
    // Points the renderable at a range of buffers that already exist instead of copying vertices.
    // The recorded index data stays in use, so its indices have to suit the new start.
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
    // The unpack has to come first. A rebuild replaces the recorded vertex data, and GetVertexData
    // below must return the one valid after it.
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
    // Entries are kept in the order of the calls, because RebuildBuffer writes them out as the
    // restored index buffer. The highest position and normal seen tell it how many entries of each
    // kind to map back.
    m_packedIndices.push_back(packed);
    m_maxPosition = std::max(m_maxPosition, position);
    m_maxNormal = std::max(m_maxNormal, normal);
}

// Starts a new recording, so it has to be called before the entries are recorded; calling it later
// throws them away. The count only reserves space, and the vector grows if more arrive.
void CCpsMultiIndexRenderCmbLinker::SetRenderIndexNum(std::uint64_t count)
{
    CPrimRenderCmbLinker::SetRenderIndexNum(count);
    m_packedIndices.clear();
    m_packedIndices.reserve(count);
    m_maxPosition = 0;
    m_maxNormal = 0;
}

// Only a package that spread the compressed corners has to give data back. In a compact one the
// member still has its own, so just the state changes.
void CCpsMultiIndexRenderCmbLinker::OnUnPack()
{
    const CRenderCmbPackage* package = GetPapentPackage();
    if (package && package->IsSpreadCompressedMultIndexRend())
        CPrimRenderCmbLinker::OnUnPack();
    else
        SetRenderCmbState(RCS_UNPACKED);
}

// Restores the compact form from the corners in the package, using the recorded entries to find
// which corner belongs to which position and normal. Unlike the plain linker, it does not read an
// index slice of the package.
void CCpsMultiIndexRenderCmbLinker::RebuildBuffer()
{
    auto* source = dynamic_cast<CMultiIndexRenderable*>(GetRenderable());
    const CRenderCmbPackage* package = GetPapentPackage();
    if (!source || !package)
        return;
    std::unique_ptr<CVertexBufferData> vertices =
        renderCmb::GatherCorners(*package->GetVertexBufferData(), GetVertexStartInPackage(), m_packedIndices);
    if (HasBakedTransform() && !m_packedIndices.empty()) {
        const CMatrix4<float> back = GetBakedMatrix().GetInverse();
        // Normals are listed by their own entries, everything else by the positions'.
        renderCmb::MapElement(vertices.get(), VES_POSITION, 0, back, m_maxPosition + 1u, 0);
        // The recorded maxima are inclusive, hence the plus one: a highest normal entry of 11
        // means 12 normals. Using the position count here would miss normals or run past them when
        // the two differ.
        renderCmb::MapElement(vertices.get(), VES_NORMAL, 0, back, m_maxNormal + 1u, 0);
        renderCmb::MapElement(vertices.get(), VES_TANGENT, 0, back, m_maxPosition + 1u, 0);
    }
    // Stays null when nothing was recorded, and the renderable then gets vertices only.
    CIndexBufferData* indices = nullptr;
    if (!m_packedIndices.empty()) {
        indices = new CIndexBufferData;
        indices->SetIndexBuffer(CHardwareBufferManager::GetInstance().CreateIndexBuffer(
            IB_32BIT, m_packedIndices.size(), m_indexUsage, BT_MAIN_MEMORY, m_indexShadow));
        // The entries are written exactly as recorded. They refer to the member's own compact
        // lists and never had the package's vertex start added, so there is no delta to take off.
        if (const CRefPtr<CIndexBuffer>& buffer = indices->GetIndexBuffer())
            buffer->WriteData(0, m_packedIndices.size() * sizeof(std::uint32_t), m_packedIndices.data(), true);
        indices->SetStartIndex(0);
        indices->SetIndexCount(std::uint32_t(m_packedIndices.size()));
    }
    CVertexBufferData* restored = vertices.release();
    source->SetVertexIndexBufferData(restored, indices);
    SetVertexData(restored);
    SetIndexData(indices);
}

void CCpsMultiIndexRenderCmbLinker::ResetSrcRenderVertexData(CVertexDeclaration* declaration,
                                                             CVertexBufferBinding* binding, std::uint64_t start,
                                                             std::uint64_t count)
{
    auto* source = dynamic_cast<CMultiIndexRenderable*>(GetRenderable());
    if (!source)
        return;
    // Builds a view of existing buffers, as the plain linker does, but drops the index data, both
    // in the renderable and in the record here.
    auto* view = new CVertexBufferData(declaration, binding, false);
    view->SetVertexStartIndex(std::uint32_t(start));
    view->SetVertexCount(std::uint32_t(count));
    source->SetVertexIndexBufferData(view, nullptr);
    SetVertexData(view);
    SetIndexData(nullptr);
}

CVertexBufferData* CCpsMultiIndexRenderCmbLinker::CloneSingletonVertexBufferData(bool exact)
{
    // A member of a compact package keeps its own data.
    const CRenderCmbPackage* package = GetPapentPackage();
    // The pointer returned here belongs to the renderable's own data, not to the scratch, so later
    // clones do not overwrite it and the exact flag has no influence. A spread package goes
    // through the scratch copy below.
    if (package && !package->IsSpreadCompressedMultIndexRend())
        if (const auto* source = dynamic_cast<const CMultiIndexRenderable*>(GetRenderable()))
            return source->GetCompactVertexData();
    return CPrimRenderCmbLinker::CloneSingletonVertexBufferData(exact);
}

CIndexBufferData* CCpsMultiIndexRenderCmbLinker::CloneSingletonIndexBuffferData(bool exact)
{
    const CRenderCmbPackage* package = GetPapentPackage();
    // Follows the same choice as the vertex clone, so that both halves come from the same source:
    // compact indices go with compact vertices, and shifted scratch indices with scratch vertices.
    if (package && !package->IsSpreadCompressedMultIndexRend())
        if (const auto* source = dynamic_cast<const CMultiIndexRenderable*>(GetRenderable()))
            return source->GetCompactIndexData();
    return CPrimRenderCmbLinker::CloneSingletonIndexBuffferData(exact);
}

// ---- Stream linker ------------------------------------------------------------------------------

void CStreamRenderCmbLinker::AddRenderCmbPackageDataInfo(CStreamRenderCmbPackage* package, StreamRenderDataInfo* info)
{
    if (!info)
        return;
    // Taking a piece also takes ownership, as the destructor deletes it. It must come from new, be
    // added once and not be deleted elsewhere; a null piece is ignored.
    info->package = package;
    m_pieces.push_back(info);
}

CStreamRenderCmbLinker::~CStreamRenderCmbLinker()
{
    // Frees the piece records only; the packages they point to are not touched.
    for (StreamRenderDataInfo* info : m_pieces)
        delete info;
}

} // namespace kbe
