/*
 * Draws geometry from a shared, use-counted render source through an implementation that is made
 * later. Setting geometry only stores the source and asks the scene for processing. The batch
 * processor then calls SetBatchType, with the instance type if the source has two or more uses and
 * the static type otherwise, and that creates the implementation. From then on drawing, queries
 * and node notifications are forwarded to it. Before that, queries answer from the source or the
 * base class, and nothing is added to the render collection.
 */
#include <Brannick/GBatchRenderable.h>

#include "Scene/GCellInstanceRun.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>

#include <limits>

namespace kbe {

namespace {

// One shared matrix with static lifetime, because GetRefTransform hands out its address.
const CMatrix4<float>& Identity()
{
    static const CMatrix4<float> identity;
    return identity;
}

} // namespace

CBatchRenderable::CBatchRenderable() = default;

CBatchRenderable::~CBatchRenderable()
{
    ReleaseSource();
    UnrequestProcess();
    DropImplement();
    m_instanceStateSet.reset();
}

// Every path that discards the implementation goes through here, so that cached instance runs are
// invalidated with it. The invalidation happens even when there is no implementation.
void CBatchRenderable::DropImplement()
{
    CCellInstanceRun::Invalidate();
    // Instance data written for this batch must not be taken for a later batch at its address.
    if (m_implement)
        CCellInstanceRun::MoveNodes();
    m_implement.reset();
}

// The use count is separate from the reference count, so dropping the pointer alone would not
// lower it. With two renderables on one source, the first release takes the count from 2 to 1 and
// the source stays; the second takes it to 0 and the manager removes it.
void CBatchRenderable::ReleaseSource()
{
    if (!m_source)
        return;
    m_source->UnrefUseCount();
    // The manager may not exist, in which case the source is simply let go. The pointer is reset
    // only afterwards, so the source is still alive during the removal.
    if (m_source->GetUseCount() == 0)
        if (CRenderSourceManager* manager = CRenderSourceManager::GetInstancePtr())
            manager->RemoveRenderSource(m_source);
    m_source.reset();
}

// Null without a node or while the node is in no scene. Requests made then are dropped, and
// OnAttach makes the processing request again.
CScene* CBatchRenderable::OwnScene() const
{
    CSceneNode* node = GetSceneNode();
    return node ? node->Scene() : nullptr;
}

// ---- Geometry -------------------------------------------------------------------------------

void CBatchRenderable::SetRenderSource(const CRefPtr<CRenderSource>& source)
{
    // The implementation was made from the old source and cannot go on with a new one.
    if (m_implement) {
        DropImplement();
        if (CSceneNode* node = GetSceneNode())
            node->DirtyBoundingBox();
    }
    // The source in place keeps its use: giving it up first could take the last use and
    // remove a source this renderable goes on drawing from the manager.
    if (source != m_source) {
        // The argument is a reference and could live in something that goes away with the old
        // source, so it is copied before the release.
        const CRefPtr<CRenderSource> taken = source;
        ReleaseSource();
        m_source = taken;
        if (m_source)
            m_source->RefUseCount();
    }
    // Set after attaching, the geometry changes the node's box as well.
    if (CSceneNode* node = GetSceneNode())
        node->DirtyBoundingBox();
    // With a null source the state sets stay as they were and no processing is requested.
    if (!m_source)
        return;
    // The order matters: SetStateSet also overwrites the instance state set with the same value,
    // so the source's own instance state set has to follow it.
    SetStateSet(m_source->GetStateSet().get());
    SetInstanceStateSet(m_source->GetInstanceStateSet().get());
    // SetStateSet returns early for a null or unchanged state set, so the request is made here in
    // any case. The processor ignores a renderable that is already queued.
    RequestProcess();
}

void CBatchRenderable::SetPrimitiveData(CVertexBufferData* vertexData, CIndexBufferData* indexData)
{
    CRenderSourceManager* manager = CRenderSourceManager::GetInstancePtr();
    // Thrown before anything changes, so the renderable keeps its former geometry.
    if (!manager)
        KBE_THROW(L"Batch geometry needs a render system with a render source manager.");
    const CRefPtr<CMeshSource> mesh = manager->CreateMeshSource();
    mesh->Initialise(vertexData, indexData);
    SetRenderSource(CRefPtr<CRenderSource>(mesh.get()));
}

void CBatchRenderable::SetPrimitiveData(const CVec3<float>* positions, unsigned int count, const CVec3<float>* normals,
                                        const CVec2<float>* textureCoordinates, const CColor* colours,
                                        const CVec3<float>* tangents, const unsigned int* indices,
                                        unsigned int indexCount)
{
    CRenderSourceManager* manager = CRenderSourceManager::GetInstancePtr();
    if (!manager)
        KBE_THROW(L"Batch geometry needs a render system with a render source manager.");
    const CRefPtr<CMeshSource> mesh = manager->CreateMeshSource();
    mesh->Initialise(positions, count, normals, textureCoordinates, colours, tangents, indices, indexCount);
    SetRenderSource(CRefPtr<CRenderSource>(mesh.get()));
}

void CBatchRenderable::ClearRenderSource()
{
    ReleaseSource();
}

// Once processed, the implementation reports which vertices belong to this renderable. Both start
// and count may be null if the caller does not need them.
void CBatchRenderable::GetSerializationData(CRenderOperation& operation, unsigned int* start, unsigned int* count)
{
    if (m_implement) {
        m_implement->GetSerializationData(operation, start, count);
        return;
    }
    // Not processed yet: the source's buffers hold the geometry, all of it this renderable's.
    GetRenderOperation(operation);
    if (start)
        *start = 0;
    // An unprocessed mesh of 24 vertices gives start 0 and count 24. Without vertex data the count
    // is 0.
    if (count)
        *count = operation.vertexData ? operation.vertexData->GetVertexCount() : 0;
}

// ---- Implementation -------------------------------------------------------------------------

void CBatchRenderable::SetBatchType(EnBatchType type)
{
    // Processing again with an unchanged type keeps the implementation, so a repeated request
    // costs no rebuild.
    if (m_implement && m_implement->GetBatchType() == type)
        return;
    DropImplement();
    // An implementation draws its source: without one there is nothing to make.
    if (!m_source)
        return;
    m_implement = CreateBatchImplement(type, this, m_source);
    if (m_implement) {
        // A new implementation has not heard of earlier SetVisible calls, so the node's state is
        // passed on. Without a node it is made visible.
        const CSceneNode* node = GetSceneNode();
        m_implement->SetVisible(node ? node->IsVisible() : true);
    }
}

// Takes the state sets from the source again and leaves a new implementation to the next
// processing. Until then the renderable is not drawn.
void CBatchRenderable::Rebuild()
{
    DropImplement();
    if (!m_source)
        return;
    SetStateSet(m_source->GetStateSet().get());
    SetInstanceStateSet(m_source->GetInstanceStateSet().get());
    RequestProcess();
}

void CBatchRenderable::SetInstanceStateSet(CStateSet* stateSet)
{
    // Cached runs may have been formed with the old state set. Unlike SetStateSet, this accepts
    // null.
    CCellInstanceRun::Invalidate();
    if (m_implement)
        m_implement->SetInstanceStateSet(stateSet);
    m_instanceStateSet = stateSet;
}

void CBatchRenderable::SetStateSet(CStateSet* stateSet)
{
    if (!stateSet || stateSet == GetStateSet())
        return;
    CRenderable::SetStateSet(stateSet);
    SetInstanceStateSet(stateSet);
    if (m_implement) {
        // The type has to be read before the implementation is dropped. The new one is made at
        // once with the same type, so the renderable does not drop out of view until the next
        // processing.
        const EnBatchType type = m_implement->GetBatchType();
        DropImplement();
        m_implement = CreateBatchImplement(type, this, m_source);
        // A hidden or selected member stays so under its new state set.
        if (m_implement) {
            const CSceneNode* node = GetSceneNode();
            m_implement->SetVisible(node ? node->IsVisible() : true);
            if (const auto* batchNode = dynamic_cast<const CBatchNode*>(node))
                if (batchNode->IsSelectEnable())
                    m_implement->SetSelectEnable(true);
        }
    }
    // The processor chooses the type afresh from the source's use count, which may differ from the
    // type kept above.
    RequestProcess();
}

void CBatchRenderable::SetPrimitiveType(EnPrimitiveType type)
{
    CRenderable::SetPrimitiveType(type);
    // The implementation is not remade here but by the next processing, which also picks its type.
    if (m_implement) {
        DropImplement();
        RequestProcess();
    }
}

// ---- Requests -------------------------------------------------------------------------------

bool CBatchRenderable::RequestProcess()
{
    CScene* scene = OwnScene();
    if (!scene)
        return false;
    // The queue holds this reference and so keeps the renderable alive until it has been
    // processed.
    CRefPtr<CBatchRenderable> self(this);
    scene->RequestBatchProcess(self);
    return true;
}

void CBatchRenderable::UnrequestProcess()
{
    CScene* scene = OwnScene();
    if (!scene)
        return;
    // Also reached from the destructor, when no reference may be taken any more.
    scene->UnrequestBatchProcess(this);
}

// Only a CBatchNode has a group name to pack under. For another kind of node, or outside a scene,
// the result is false and nothing is requested.
bool CBatchRenderable::RequstPack(CStaticBatch* batch)
{
    const auto* node = dynamic_cast<const CBatchNode*>(GetSceneNode());
    CScene* scene = node ? node->Scene() : nullptr;
    if (!scene)
        return false;
    scene->RequestPack(node->GetGroupName(), batch);
    return true;
}

// Uses the node's present group name. The normal packer searches that group alone, so a request
// has to be withdrawn before the name changes.
void CBatchRenderable::UnrequestPack(CStaticBatch* batch)
{
    const auto* node = dynamic_cast<const CBatchNode*>(GetSceneNode());
    if (CScene* scene = node ? node->Scene() : nullptr)
        scene->UnrequestPack(node->GetGroupName(), batch);
}

// ---- Node notifications ---------------------------------------------------------------------

void CBatchRenderable::OnAttach()
{
    // An existing implementation is kept when the node is attached again, but processing is still
    // requested, as the source's use count may call for another type.
    RequestProcess();
    if (m_implement)
        m_implement->OnAttach();
}

void CBatchRenderable::OnDetach()
{
    UnrequestProcess();
    if (m_implement)
        m_implement->OnDetach();
}

void CBatchRenderable::OnDetachNoUnpack()
{
    UnrequestProcess();
    if (m_implement)
        m_implement->OnDetachNoUnpack();
}

// The implementation hears of the destruction before it is dropped. The source keeps its use until
// the destructor or a later change of source.
void CBatchRenderable::OnDestroy()
{
    UnrequestProcess();
    if (m_implement)
        m_implement->OnDestroy();
    DropImplement();
}

void CBatchRenderable::OnTransform()
{
    if (m_implement)
        m_implement->OnTransform();
}

// ---- State ----------------------------------------------------------------------------------

void CBatchRenderable::SetSelectEnable(bool select)
{
    if (m_implement)
        m_implement->SetSelectEnable(select);
}

void CBatchRenderable::SetVisible(bool visible)
{
    // Nothing is stored here when there is no implementation. SetBatchType asks the node for its
    // visibility instead.
    if (m_implement)
        m_implement->SetVisible(visible);
}

void CBatchRenderable::SetTempStateSetEnable(bool enable, CStateSet* stateSet)
{
    if (m_implement)
        m_implement->SetTempStateSetEnable(enable, stateSet);
}

bool CBatchRenderable::IsTempStateSetEnable() const
{
    return m_implement && m_implement->IsTempStateSetEnable();
}

CStateSet* CBatchRenderable::GetTempStateSet() const
{
    return m_implement ? m_implement->GetTempStateSet() : nullptr;
}

// ---- CRenderable ----------------------------------------------------------------------------

CStateSet* CBatchRenderable::GetRenderingStateSet(unsigned short lodLevel) const
{
    // The implementation is asked for level 0 whatever level was passed. Only the base class uses
    // lodLevel.
    return m_implement ? m_implement->GetRenderingStateSet(0) : CRenderable::GetRenderingStateSet(lodLevel);
}

bool CBatchRenderable::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                            float tolerancePerDistance)
{
    if (m_implement)
        return m_implement->CheckIntersectImplEX(ray, result, tolerance, tolerancePerDistance);
    return CRenderable::CheckIntersectImplEX(ray, result, tolerance, tolerancePerDistance);
}

bool CBatchRenderable::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole)
{
    if (m_implement)
        return m_implement->CheckInFrustumImpl(ray, frustum, whole);
    return CRenderable::CheckInFrustumImpl(ray, frustum, whole);
}

bool CBatchRenderable::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole)
{
    if (m_implement)
        return m_implement->CheckInFrustumImplEx(frustum, result, whole);
    return CRenderable::CheckInFrustumImplEx(frustum, result, whole);
}

// Before processing, the source supplies the bounds, so a node has a usable box from the moment
// geometry is set. With neither, the box is the default one.
CBox3<float> CBatchRenderable::ComputeBoundingBoxImpl()
{
    CBox3<float> box;
    if (m_implement)
        m_implement->ComputeBoundingBoxImpl(box);
    else if (m_source)
        box = m_source->ComputeBoundingBox();
    return box;
}

// Drawing goes through the implementation that AddToRender passes on, so a direct call is treated
// as an error.
void CBatchRenderable::Render(CGraphicsDevice*)
{
    KBE_THROW(L"Error State");
}

void CBatchRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    if (m_implement) {
        m_implement->GetRenderOperation(operation);
        return;
    }
    // The operation is left as the caller passed it when there is no source.
    if (!m_source)
        return;
    operation.vertexData = m_source->GetVertexData();
    operation.indexData = m_source->GetIndexData();
    operation.useIndexes = operation.indexData != nullptr;
    // The operation stores a non-const pointer, though this method changes nothing in the
    // renderable.
    operation.srcRenderable = const_cast<CBatchRenderable*>(this);
    operation.primitiveType = PrimitiveType();
}

// Null if there is neither an implementation nor a node, so callers have to check.
const CMatrix4<float>* CBatchRenderable::GetWorldTransform(CGraphicsDevice* device)
{
    if (m_implement)
        return m_implement->GetWorldTransform(device);
    CSceneNode* node = GetSceneNode();
    return node ? node->GetAbsoluteTransform(device) : nullptr;
}

const CMatrix4<float>* CBatchRenderable::GetRefTransform() const
{
    return m_implement ? m_implement->GetRefTransform() : &Identity();
}

void CBatchRenderable::RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int, CShaderUniformAutoLinker*)
{
    if (!m_implement)
        return;
    // A null matrix stands for identity. The implementation receives a local copy, valid only
    // during the call.
    const CMatrix4<float> copy = matrix ? *matrix : Identity();
    m_implement->RefRender(device, &copy);
}

std::uint64_t CBatchRenderable::GetManageredMemBytes() const
{
    // The base total already covers the CRenderable part of the object, so only the difference is
    // added: with sizes of 300 and 200 bytes that is 100. The shared source is not counted here.
    std::uint64_t bytes = CRenderable::GetManageredMemBytes() + sizeof(CBatchRenderable) - sizeof(CRenderable);
    if (m_implement)
        bytes += m_implement->GetManageredMemBytes();
    return bytes;
}

void CBatchRenderable::AddToRender(CVisibleObjectCollection* collection)
{
    if (m_implement)
        m_implement->AddToRender(collection);
}

} // namespace kbe
