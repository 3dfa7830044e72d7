/*
 * Holds one renderable's geometry and lets a package merge it with that of others. Events run
 * through a table of four states, from empty over loaded and requested to packed, and the steps
 * move records between source and package. While packed, the vertices lie in the package's buffer
 * in world space, and m_bakedMatrix is the transform they carry; otherwise they are in the node's
 * space. Drawing, picking and bounds choose their matrices by that difference. A move marks a
 * packed batch dirty, and UpdatePackedTransform later rewrites its slice. Records dropped on
 * leaving a package are loaded again by EnsureRecords.
 */
#include <Brannick/GStaticBatch.h>

#include "Renderables/GGeometryBake.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GBatchHitTest.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexBufferBinding.h>

#include <Orvell/CErrorException.h>

#include <cstring>
#include <vector>

namespace kbe {

namespace {

const CMatrix4<float>& Identity()
{
    static const CMatrix4<float> identity;
    return identity;
}

/// A record of the vertex range of the data, with a binding of its own over the same buffers.
std::unique_ptr<CVertexBufferData> CopyVertexRecord(const CVertexBufferData& data)
{
    auto copy = std::make_unique<CVertexBufferData>(data.GetVertexDeclaration(), data.GetVertexBufferBinding(), false);
    copy->SetVertexStartIndex(data.GetVertexStartIndex());
    copy->SetVertexCount(data.GetVertexCount());
    return copy;
}

} // namespace

// ---- The transition table -------------------------------------------------------------------

struct CStaticBatch::CTransition
{
    // A forbidden event throws, an ignored one returns quietly and the third kind runs the step.
    // The table holds no next state: the steps set m_state themselves, so a new step has to do the
    // same.
    enum EnKind
    {
        FORBIDDEN,
        IGNORED,
        ACT
    };
    EnKind kind;
    void (CStaticBatch::*step)();
};

// Rows: the state; columns: events 1 create, 2 attach, 3 detach, 4 packed, 5 package unpacked,
// 6 destroy, 7 detach without unpack.
#define KBE_NO                                                                                                         \
    {                                                                                                                  \
        CTransition::FORBIDDEN, nullptr                                                                                \
    }
#define KBE_IGNORE                                                                                                     \
    {                                                                                                                  \
        CTransition::IGNORED, nullptr                                                                                  \
    }
#define KBE_DO(step)                                                                                                   \
    {                                                                                                                  \
        CTransition::ACT, &CStaticBatch::step                                                                          \
    }
// Attach, event 2, in the loaded state reads row 1, column 2 - 1 = 1: AttachLoaded. No entry in
// the destroy column is forbidden, so the destructor can raise that event in every state.
const CStaticBatch::CTransition CStaticBatch::c_transitions[4][7] = {
    {KBE_DO(Create), KBE_NO, KBE_NO, KBE_NO, KBE_NO, KBE_IGNORE, KBE_IGNORE},
    {KBE_NO, KBE_DO(AttachLoaded), KBE_IGNORE, KBE_NO, KBE_NO, KBE_DO(ReleaseData), KBE_IGNORE},
    {KBE_NO, KBE_IGNORE, KBE_DO(WithdrawToLoaded), KBE_DO(Bake), KBE_NO, KBE_DO(WithdrawAndRelease),
     KBE_DO(WithdrawToLoaded)},
    {KBE_NO, KBE_NO, KBE_DO(UnpackAndWithdraw), KBE_NO, KBE_DO(Restore), KBE_DO(UnpackWithdrawAndRelease),
     KBE_DO(LeavePackage)},
};
#undef KBE_NO
#undef KBE_IGNORE
#undef KBE_DO

void CStaticBatch::RaiseEvent(EnStaticBatchEvent event)
{
    // Both values index the table below, so they are checked before the lookup could read outside
    // it.
    if (event < SBE_CREATE || event > SBE_DETACH_NO_UNPACK || m_state < SBS_EMPTY || m_state > SBS_PACKED)
        KBE_THROW(L"Invalid State");
    const CTransition& transition = c_transitions[m_state][event - SBE_CREATE];
    if (transition.kind == CTransition::FORBIDDEN)
        KBE_THROW(L"Invalid State");
    if (transition.kind == CTransition::ACT)
        (this->*transition.step)();
}

// ---- Construction ---------------------------------------------------------------------------

CStaticBatch::CStaticBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source)
    : CBatchImplement(owner, source)
{
    CRenderable::SetStateSet(owner->GetStateSet());
    CRenderable::SetPrimitiveType(owner->PrimitiveType());
    CRenderable::SetPriority(owner->Priority());
    if (m_source)
        m_source->SetReconstructor(this);
    m_bakedMatrix = NodeWorld();
    // Last, because it can pass this batch to the owner, by which time its state set, priority and
    // matrix must be in place.
    RaiseEvent(SBE_CREATE);
}

CStaticBatch::~CStaticBatch()
{
    // A requested or packed batch calls its owner from here, so the owner must still be alive.
    RaiseEvent(SBE_DESTROY);
    m_tempStateSet.reset();
}

CSceneNode* CStaticBatch::OwnerNode() const
{
    return m_owner->GetSceneNode();
}

CMatrix4<float> CStaticBatch::NodeWorld() const
{
    CSceneNode* node = OwnerNode();
    const CMatrix4<float>* world = node ? node->GetAbsoluteTransform(nullptr) : nullptr;
    return world ? *world : Identity();
}

// ---- The steps ------------------------------------------------------------------------------

void CStaticBatch::Create()
{
    LoadSourceData();
    RequestPack();
}

void CStaticBatch::AttachLoaded()
{
    if (!m_owner->RequstPack(this))
        KBE_THROW(L"Invalid State");
    // LeavePackage may have dropped the records, and they must be there again before the batch is
    // packed.
    EnsureRecords();
    m_state = SBS_REQUESTED;
}

void CStaticBatch::Withdraw()
{
    m_owner->UnrequestPack(this);
}

void CStaticBatch::WithdrawToLoaded()
{
    Withdraw();
    m_state = SBS_LOADED;
}

void CStaticBatch::Bake()
{
    // The node's matrix is read again here, so it must still equal the transform the package wrote
    // the vertices with. Clearing m_bakeFlag makes GetBakeTransform answer identity from now on,
    // which keeps the same vertices from being transformed twice.
    m_bakedMatrix = NodeWorld();
    m_bakeFlag = false;
    m_flags &= ~std::uint32_t(F_TRANSFORM_DIRTY);
    m_state = SBS_PACKED;
    // A special state switched on before packing could not be passed to the package then, so the
    // request is made now.
    if (m_flags & F_UNPACK_RENDERING)
        m_package->RequestUnpackRendering(this);
    // The source's copy is not needed while the package holds the data, unless other
    // renderables draw the source too.
    if (m_source && m_source->GetUseCount() <= 1)
        m_source->ClearBuffer();
}

// m_state stays SBS_PACKED during Unpack, because the event raised there is allowed in that state
// alone. Restore then clears m_package and may leave the batch requested again, and Withdraw takes
// that request back.
void CStaticBatch::UnpackAndWithdraw()
{
    // The package's unpack restores this batch as well (SBE_PACKAGE_UNPACKED), which asks to be packed again.
    m_package->Unpack();
    Withdraw();
    m_state = SBS_LOADED;
}

void CStaticBatch::Restore()
{
    // Comes before the fields are reset: the slice is handed back only while m_package is set, and
    // m_bakedMatrix goes with it. RequestPack ends the step because it sets the new state.
    RestoreFromPackage();
    m_bakedMatrix = Identity();
    m_bakeFlag = true;
    m_flags &= ~std::uint32_t(F_TRANSFORM_DIRTY);
    m_package = nullptr;
    RequestPack();
}

void CStaticBatch::ReleaseData()
{
    m_vertexData.reset();
    m_indexData.reset();
    if (m_source) {
        // Others may hold the source longer than this batch, so its pointer back to the batch is
        // cleared before the reference goes.
        m_source->SetReconstructor(nullptr);
        m_source.reset();
    }
    m_packageVertexOffset = 0;
    m_packageVertexCount = 0;
    m_state = SBS_EMPTY;
}

void CStaticBatch::WithdrawAndRelease()
{
    Withdraw();
    ReleaseData();
}

void CStaticBatch::UnpackWithdrawAndRelease()
{
    m_package->Unpack();
    Withdraw();
    ReleaseData();
}

void CStaticBatch::LeavePackage()
{
    // The flag set on the package below makes AddToRender queue the remaining batches one by one
    // instead of the package as a whole.
    CBatchPackage* package = m_package;
    package->RemoveBatchRenderable(this);
    package->RemoveUnpackRendering(this);
    package->SetIsUnpackRendering(true);
    // The source takes the baked slice, with the package's buffers, and copies it back into
    // local space only once its data is asked for: a batch mostly leaves its package with its
    // scene, which lets go of it, and copying every slice back for nothing would take far
    // longer than letting them go. The records are loaded from the source when needed.
    if (m_source && !m_source->IsSelfReconstructEnable() && !m_source->GetVertexData())
        GiveSliceToSource();
    // The slice has been handed over by now: resetting any earlier would lose the records and the
    // matrix that describe it.
    m_vertexData.reset();
    m_indexData.reset();
    m_bakedMatrix = Identity();
    m_bakeFlag = true;
    m_flags &= ~std::uint32_t(F_TRANSFORM_DIRTY);
    m_package = nullptr;
    m_state = SBS_LOADED;
}

void CStaticBatch::EnsureRecords()
{
    if (m_vertexData || !m_source)
        return;
    if (m_source->IsSelfReconstructEnable())
        m_source->ReconstructBySelf();
    LoadSourceData();
}

void CStaticBatch::RequestPack()
{
    // The owner must not call OnPacked from inside RequstPack: m_state changes only after the call
    // returns, and the packed event is allowed only in the requested state. A refusal leaves the
    // batch loaded with its records, ready for a later attach.
    m_state = m_owner->RequstPack(this) ? SBS_REQUESTED : SBS_LOADED;
}

void CStaticBatch::LoadSourceData()
{
    m_packageVertexOffset = 0;
    m_packageVertexCount = 0;
    m_vertexData.reset();
    m_indexData.reset();
    if (!m_source)
        return;
    if (const CVertexBufferData* vertices = m_source->GetVertexData())
        m_vertexData = CopyVertexRecord(*vertices);
    if (const CIndexBufferData* indices = m_source->GetIndexData()) {
        m_indexData = std::make_unique<CIndexBufferData>();
        m_indexData->Copy(*indices);
    }
}

// ---- Packing --------------------------------------------------------------------------------

void CStaticBatch::OnPacked(CBatchPackage* package)
{
    // Set before the event, as Bake may call the package.
    m_package = package;
    RaiseEvent(SBE_PACKED);
}

void CStaticBatch::OnPackageUnpacked()
{
    RaiseEvent(SBE_PACKAGE_UNPACKED);
}

// Takes over both records. Offset and count are in vertices of the package's buffer, not bytes:
// with a stride of 32, offset 100 begins at byte 3200. The state stays as it is until OnPacked.
void CStaticBatch::SetPackedData(std::unique_ptr<CVertexBufferData> vertexData,
                                 std::unique_ptr<CIndexBufferData> indexData, std::uint64_t vertexOffset,
                                 std::uint64_t vertexCount)
{
    m_vertexData = std::move(vertexData);
    m_indexData = std::move(indexData);
    m_packageVertexOffset = vertexOffset;
    m_packageVertexCount = vertexCount;
}

CMatrix4<float> CStaticBatch::GetBakeTransform() const
{
    return m_bakeFlag ? NodeWorld() : Identity();
}

// The batch's own state set comes first, then the scene's, and null if neither exists. Selection
// and temporary state sets play no part, as UpdateUnpackRendering has such a batch drawn on its
// own.
CStateSet* CStaticBatch::GetPackStateSet() const
{
    if (CStateSet* own = CRenderable::GetStateSet())
        return own;
    CSceneNode* node = OwnerNode();
    CScene* scene = node ? node->Scene() : nullptr;
    return scene ? scene->GetStateSet() : nullptr;
}

std::uint64_t CStaticBatch::GetPrimitiveCount() const
{
    if (m_indexData)
        return m_indexData->GetIndexCount() / 3;
    return m_vertexData ? m_vertexData->GetVertexCount() / 3 : 0;
}

void CStaticBatch::GiveSliceToSource()
{
    // The matrix goes along because the slice is in world space and the source needs it to get
    // back to local space.
    if (m_vertexData)
        m_source->HoldBakedData(*m_vertexData, m_indexData.get(), m_packageVertexOffset, m_packageVertexCount,
                                m_bakedMatrix);
}

void CStaticBatch::RestoreFromPackage()
{
    if (!m_source)
        return;
    // Three cases, in order: the source rebuilds itself, it still has its data, or it gets the
    // slice back from the package.
    if (m_source->IsSelfReconstructEnable())
        m_source->ReconstructBySelf();
    else if (!m_source->GetVertexData() && m_package)
        GiveSliceToSource();
    LoadSourceData();
}

void CStaticBatch::OnReconstruct(CRenderSource* source)
{
    // Only the source is rebuilt: the batch stays a slice of its package, so moves, bounds
    // and a later unpack still find its data there.
    if (m_state != SBS_PACKED || source != m_source.get() || m_source->GetVertexData())
        return;
    if (m_source->IsSelfReconstructEnable())
        m_source->ReconstructBySelf();
    else
        GiveSliceToSource();
}

void CStaticBatch::OnTransform()
{
    // The dirty flag lets a batch enter the package's list once: three moves before the next
    // update cost one entry and one rewrite.
    if (!m_package || (m_flags & F_TRANSFORM_DIRTY))
        return;
    m_flags |= F_TRANSFORM_DIRTY;
    m_package->AddMovedBatch(this);
}

void CStaticBatch::UpdatePackedTransform()
{
    if (m_state != SBS_PACKED || !(m_flags & F_TRANSFORM_DIRTY))
        return;
    const CMatrix4<float> now = NodeWorld();
    const CVertexBufferData* packed = m_package->GetVertexBuffer();
    // The product first undoes the old transform and then applies the new one. Baked with a shift
    // of 10 and now at 15, a vertex stored at 12 goes back to 2 and comes out at 17. m_bakedMatrix
    // follows at once, since the next move starts from what the buffer now holds.
    bake::MapVertices(packed->GetVertexDeclaration(), packed->GetVertexBufferBinding(), m_packageVertexOffset,
                      m_packageVertexCount, InvertedBatchMatrix(m_bakedMatrix) * now);
    m_bakedMatrix = now;
    m_flags &= ~std::uint32_t(F_TRANSFORM_DIRTY);
}

// ---- Queuing and drawing --------------------------------------------------------------------

void CStaticBatch::AddToRender(CVisibleObjectCollection* collection)
{
    if (!m_vertexData || !collection)
        return;
    UpdatePackedTransform();
    CRenderable* queued = this;
    // A package that is not transparent is queued in place of its batch, and a batch queues
    // nothing when TakeFrame refuses the frame, so the package need not be drawn once per batch.
    // Batches of a transparent package queue themselves.
    if (m_state == SBS_PACKED && !m_package->IsUnpackRendering()) {
        const CStateSet* packageStates = m_package->GetStateSet();
        if (!packageStates || !packageStates->IsTransparent())
            queued = m_package->TakeFrame(collection->frameNumber) ? m_package : nullptr;
    }
    CStateSet* stateSet = GetRenderingStateSet(0);
    if (!queued || !stateSet)
        return;
    QueuedRenderable entry;
    entry.stateSet = stateSet;
    entry.renderable = queued;
    collection->AddRenderable(stateSet->IsTransparent() ? RENDER_QUEUE_TRANSPARENT : RENDER_QUEUE_OPAQUE, entry);
}

// Being const, it cannot load missing records, so the draws and picks here call EnsureRecords
// first.
void CStaticBatch::GetRenderOperation(CRenderOperation& operation) const
{
    operation.vertexData = m_vertexData.get();
    operation.indexData = m_indexData.get();
    operation.useIndexes = m_indexData != nullptr;
    operation.srcRenderable = const_cast<CStaticBatch*>(this);
    operation.primitiveType = PrimitiveType();
}

void CStaticBatch::GetRenderOperation(CRenderOperation& operation)
{
    static_cast<const CStaticBatch*>(this)->GetRenderOperation(operation);
}

// Null once the vertices are baked: they already carry the matrix, and a local 2 baked to 12 by a
// shift of 10 would land at 22 if it were applied again.
const CMatrix4<float>* CStaticBatch::GetWorldTransform(CGraphicsDevice* device)
{
    if (!m_bakeFlag)
        return nullptr;
    CSceneNode* node = OwnerNode();
    return node ? node->GetAbsoluteTransform(device) : nullptr;
}

// Gives the transform contained in the vertices: the node's while packed, identity while they are
// in node space.
const CMatrix4<float>* CStaticBatch::GetRefTransform() const
{
    if (m_state != SBS_PACKED)
        return &Identity();
    CSceneNode* node = OwnerNode();
    const CMatrix4<float>* world = node ? node->GetAbsoluteTransform(nullptr) : nullptr;
    return world ? world : &Identity();
}

void CStaticBatch::Render(CGraphicsDevice* device)
{
    EnsureRecords();
    CRenderOperation operation;
    GetRenderOperation(operation);
    const CMatrix4<float>* world = GetWorldTransform(device);
    device->PushWorldMatrix();
    device->SetWorldMatrix(world ? *world : Identity());
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

void CStaticBatch::RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix)
{
    EnsureRecords();
    CMatrix4<float> used = matrix ? *matrix : Identity();
    if (m_state == SBS_PACKED) {
        // The slice must match the node's present matrix, because the inverse of that matrix takes
        // it back to node space before the caller's applies. With the node at 10 and a caller's
        // shift of 100, a vertex stored at 12 is drawn at 102.
        UpdatePackedTransform();
        used = InvertedBatchMatrix(NodeWorld()) * used;
    }
    CRenderOperation operation;
    GetRenderOperation(operation);
    device->PushWorldMatrix();
    device->SetWorldMatrix(used);
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

// ---- Bounds and picks -----------------------------------------------------------------------

void CStaticBatch::ComputeBoundingBoxImpl(CBox3<float>& box)
{
    // The box is in node space in all states and stays at its default when there is no data to
    // measure.
    box = CBox3<float>();
    if (m_state == SBS_EMPTY)
        return;
    if (m_state != SBS_PACKED) {
        if (m_source)
            box = m_source->ComputeBoundingBox();
        return;
    }
    // Bake may have cleared the source's buffers, so a packed batch measures its slice instead.
    UpdatePackedTransform();
    const CVertexBufferData* packed = m_package->GetVertexBuffer();
    const CVertexDeclaration* declaration = packed->GetVertexDeclaration();
    const CVertexElement* position = declaration ? declaration->FindElementBySemantic(VES_POSITION, 0) : nullptr;
    const CVertexBufferBinding* binding = packed->GetVertexBufferBinding();
    const CRefPtr<CVertexBuffer> buffer = position && binding ? binding->GetBuffer(position->GetSource()) : nullptr;
    if (!buffer)
        return;
    const std::uint64_t stride = buffer->GetElementSize();
    // Locks just the slice: offset 100 and count 50 at a stride of 32 make 1600 bytes from byte
    // 3200. Bytes() then points to the first vertex of the slice, so the loop counts from 0.
    const bake::CLockedRange lock(buffer.get(), stride * m_packageVertexOffset, stride * m_packageVertexCount,
                                  LO_READ_ONLY);
    if (!lock.Bytes())
        return;
    const CMatrix4<float> toLocal = InvertedBatchMatrix(m_bakedMatrix);
    for (std::uint64_t i = 0; i < m_packageVertexCount; ++i) {
        CVec3<float> p;
        // Copied because the element may lie at an address not aligned for floats; it must hold at
        // least three of them.
        std::memcpy(&p, lock.Bytes() + i * stride + position->GetOffset(), sizeof p);
        box.Merge(toLocal.TransformPoint(p));
    }
}

bool CStaticBatch::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                        float tolerancePerDistance)
{
    EnsureRecords();
    CRenderOperation operation;
    GetRenderOperation(operation);
    CSceneNode* node = OwnerNode();
    const CMatrix4<float>* world = node ? node->GetAbsoluteTransform(nullptr) : nullptr;
    if (m_state == SBS_PACKED || !world)
        return IntersectRayWithRenderOperation(ray, result, tolerance, tolerancePerDistance, operation);
    // The test runs in the node's space against a record of its own, so that the nearer-hit
    // rule compares world distances only: a scaled node's local lengths are not world lengths.
    RaySceneQueryResult local;
    if (!IntersectRayWithRenderOperation(MovedBatchRay(ray, InvertedBatchMatrix(*world)), local, tolerance,
                                         tolerancePerDistance, operation))
        return false;
    const CVec3<float> hit = world->TransformPoint(local.hitPoint);
    const float distance = (hit - ray.start).Length();
    // A hit farther away than the record leaves it unchanged, though the method still returns
    // true: with 20 in the record, a hit at 25 changes nothing.
    if (distance < result.distance) {
        result.distance = distance;
        result.hitPoint = hit;
        result.hitNormal = world->TransformVector(local.hitNormal);
    }
    return true;
}

bool CStaticBatch::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool all)
{
    EnsureRecords();
    CFrustum used = frustum;
    CRay3f usedRay = ray;
    CSceneNode* node = OwnerNode();
    const CMatrix4<float>* world = node ? node->GetAbsoluteTransform(nullptr) : nullptr;
    if (m_state != SBS_PACKED && world) {
        const CMatrix4<float> inverse = InvertedBatchMatrix(*world);
        usedRay = MovedBatchRay(ray, inverse);
        used.TransformBy(inverse);
    }
    if (all) {
        // A packed record may start at the package's first vertex rather than at the slice, so the
        // range comes from the stored offset and count.
        const bool packed = m_state == SBS_PACKED;
        const auto start = unsigned(packed             ? m_packageVertexOffset
                                        : m_vertexData ? m_vertexData->GetVertexStartIndex()
                                                       : 0);
        const auto count = unsigned(packed ? m_packageVertexCount : m_vertexData ? m_vertexData->GetVertexCount() : 0);
        return AreAllVerticesInFrustum(m_vertexData.get(), start, count, used);
    }
    CRenderOperation operation;
    GetRenderOperation(operation);
    return IsAnyPrimitiveInFrustum(usedRay, used, operation);
}

bool CStaticBatch::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool all)
{
    EnsureRecords();
    CSceneNode* node = OwnerNode();
    const CMatrix4<float>* world = node ? node->GetAbsoluteTransform(nullptr) : nullptr;
    if (m_state == SBS_PACKED || !world || world == &Identity())
        return CRenderable::CheckInFrustumImplEx(frustum, result, all);
    CFrustum local = frustum;
    local.TransformBy(InvertedBatchMatrix(*world));
    if (!CRenderable::CheckInFrustumImplEx(local, result, all))
        return false;
    result.hitPoint = world->TransformPoint(result.hitPoint);
    // Under a scale a node-space distance is no world distance: 10 local units at a scale of 2 are
    // 20 in the world.
    result.distance = (result.hitPoint - frustum.Ray().start).Length();
    return true;
}

// ---- Special states -------------------------------------------------------------------------

void CStaticBatch::UpdateUnpackRendering(bool on, std::uint16_t changed)
{
    if (on)
        m_specialStates |= changed;
    else
        m_specialStates &= std::uint16_t(~changed);
    // Switching one state off while another remains keeps the batch drawn on its own.
    if (!on && m_specialStates != 0)
        return;
    if (on)
        m_flags |= F_UNPACK_RENDERING;
    else
        m_flags &= ~std::uint32_t(F_UNPACK_RENDERING);
    // Without a package the flag alone holds the wish, and Bake passes it on.
    if (!m_package)
        return;
    if (on && m_state == SBS_PACKED)
        m_package->RequestUnpackRendering(this);
    else if (!on)
        m_package->RemoveUnpackRendering(this);
}

void CStaticBatch::SetSelectEnable(bool select)
{
    if (select)
        m_flags |= F_SELECTED;
    else
        m_flags &= ~std::uint32_t(F_SELECTED);
    UpdateUnpackRendering(select, SS_SELECTED);
}

void CStaticBatch::SetVisible(bool visible)
{
    // Hidden counts as a special state because a package drawn as a whole cannot leave out one
    // batch.
    UpdateUnpackRendering(!visible, SS_HIDDEN);
}

void CStaticBatch::SetTempStateSetEnable(bool enable, CStateSet* stateSet)
{
    m_tempStateSet = enable ? stateSet : nullptr;
    UpdateUnpackRendering(enable, SS_TEMP_STATE_SET);
}

CStateSet* CStaticBatch::GetRenderingStateSet(unsigned short lodLevel) const
{
    // Selection wins over the temporary state set, and that over the normal one. A selected batch
    // without a scene falls through to the other two.
    if (m_flags & F_SELECTED) {
        CSceneNode* node = OwnerNode();
        if (CScene* scene = node ? node->Scene() : nullptr)
            return scene->GetSelectStateSet(false);
    }
    if (m_tempStateSet)
        return m_tempStateSet.get();
    return CRenderable::GetRenderingStateSet(lodLevel);
}

CStateSet* CStaticBatch::GetRenderingStateSet(unsigned short lodLevel)
{
    return static_cast<const CStaticBatch*>(this)->GetRenderingStateSet(lodLevel);
}

void CStaticBatch::GetSerializationData(CRenderOperation& operation, unsigned int* start, unsigned int* count)
{
    EnsureRecords();
    GetRenderOperation(operation);
    const bool packed = m_state == SBS_PACKED;
    // Packed, the slice of an indexed batch starts at the package's first vertex, where its
    // rebased indices count from; an unindexed slice starts at its own.
    const std::uint64_t sliceStart = m_vertexData ? m_vertexData->GetVertexStartIndex() : 0;
    // The start counts from the record's own first vertex. With offset 300, an indexed slice whose
    // record starts at 0 gives 300, and an unindexed one starting at 300 gives 0. The minimum
    // keeps the unsigned difference from wrapping below zero.
    if (start)
        *start = unsigned(packed ? m_packageVertexOffset - std::min(sliceStart, m_packageVertexOffset) : 0);
    if (count)
        *count = unsigned(packed ? m_packageVertexCount : m_vertexData ? m_vertexData->GetVertexCount() : 0);
}

std::uint64_t CStaticBatch::GetManageredMemBytes() const
{
    return sizeof(CStaticBatch) + CRenderable::GetManageredMemBytes();
}

} // namespace kbe
