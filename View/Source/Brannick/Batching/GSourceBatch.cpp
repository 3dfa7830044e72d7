/*
 * Draws and picks a renderable straight from the vertex and index data of its render source, with
 * no packing step. GetRenderOperation borrows the source's pointers, and both the draws and most
 * picks build on it. The data lies in the space of the owner's scene node, so drawing applies the
 * node's matrix, while picks move the ray or frustum into that space and carry the hit back to
 * world space. A temporary state set, while there is one, replaces the normal one and so also
 * decides the render queue.
 */
#include <Brannick/GSourceBatch.h>

#include "Renderables/GGeometryBake.h"
#include "Scene/GCellInstanceRun.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GBatchHitTest.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexIndexData.h>

#include <limits>

namespace kbe {

namespace {

const CMatrix4<float>& Identity()
{
    static const CMatrix4<float> identity;
    return identity;
}

} // namespace

CSourceBatch::CSourceBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source)
    : CBatchImplement(owner, source)
{
    CRenderable::SetStateSet(owner->GetStateSet());
    CRenderable::SetPrimitiveType(owner->PrimitiveType());
}

CSourceBatch::~CSourceBatch()
{
    m_tempStateSet.reset();
}

CSceneNode* CSourceBatch::OwnerNode() const
{
    return m_owner->GetSceneNode();
}

// Null means that there is no matrix to apply: picks and Render then take the source's vertices as
// they are.
const CMatrix4<float>* CSourceBatch::NodeTransform() const
{
    CSceneNode* node = OwnerNode();
    return node ? node->GetAbsoluteTransform(nullptr) : nullptr;
}

// ---- Picks ----------------------------------------------------------------------------------

bool CSourceBatch::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                        float tolerancePerDistance)
{
    CRenderOperation operation;
    GetRenderOperation(operation);
    const CMatrix4<float>* world = NodeTransform();
    if (!world)
        return IntersectRayWithRenderOperation(ray, result, tolerance, tolerancePerDistance, operation);
    // Distances along the ray scale by one factor between the two spaces: the record keeps
    // world distances, so that hits of differently scaled nodes compare.
    const CRay3f local = MovedBatchRay(ray, InvertedBatchMatrix(*world));
    const float worldLength = (ray.end - ray.start).Length();
    const float localLength = (local.end - local.start).Length();
    const bool scales = worldLength > bake::c_directionEpsilon && localLength > bake::c_directionEpsilon;
    // A node scaled by 2 turns a world ray of length 100 into a local one of 50, so the factor is
    // 0.5: a record at 30 is tested as 15, and a local hit at 10 comes back as 20. A ray of nearly
    // no length keeps the factor 1, which avoids a division by zero here and below.
    const float toLocal = scales ? localLength / worldLength : 1.0f;
    const float nearest = result.distance;
    // A record still at the largest float sets no limit and stays as it is; a factor above 1 would
    // turn it into infinity.
    if (scales && nearest < std::numeric_limits<float>::max())
        result.distance = nearest * toLocal;
    if (!IntersectRayWithRenderOperation(local, result, tolerance, tolerancePerDistance, operation)) {
        // The saved value goes back, rather than a rescaled one, so a miss leaves the world
        // distance free of rounding.
        result.distance = nearest;
        return false;
    }
    result.distance /= toLocal;
    result.hitPoint = world->TransformPoint(result.hitPoint);
    result.hitNormal = bake::CBakeTransform(*world).Normal(result.hitNormal);
    return true;
}

bool CSourceBatch::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool all)
{
    CFrustum local = frustum;
    CRay3f localRay = ray;
    if (const CMatrix4<float>* world = NodeTransform()) {
        const CMatrix4<float> inverse = InvertedBatchMatrix(*world);
        localRay = MovedBatchRay(ray, inverse);
        local.TransformBy(inverse);
    }
    // Testing all vertices needs vertex data: without a source or its data the answer is false.
    if (all) {
        CVertexBufferData* data = m_source ? m_source->GetVertexData() : nullptr;
        return data && AreAllVerticesInFrustum(data, data->GetVertexStartIndex(), data->GetVertexCount(), local);
    }
    CRenderOperation operation;
    GetRenderOperation(operation);
    return IsAnyPrimitiveInFrustum(localRay, local, operation);
}

bool CSourceBatch::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool all)
{
    const CMatrix4<float>* world = NodeTransform();
    if (!world || world == &Identity())
        return CRenderable::CheckInFrustumImplEx(frustum, result, all);
    CFrustum local = frustum;
    local.TransformBy(InvertedBatchMatrix(*world));
    if (!CRenderable::CheckInFrustumImplEx(local, result, all))
        return false;
    result.hitPoint = world->TransformPoint(result.hitPoint);
    // A length in node space need not be a world length, so the distance is measured again between
    // world points.
    result.distance = (result.hitPoint - frustum.Ray().start).Length();
    return true;
}

// ---- Drawing --------------------------------------------------------------------------------

void CSourceBatch::GetRenderOperation(CRenderOperation& operation) const
{
    operation.vertexData = m_source ? m_source->GetVertexData() : nullptr;
    operation.indexData = m_source ? m_source->GetIndexData() : nullptr;
    operation.useIndexes = operation.indexData != nullptr;
    // Read from the owner on each call, so a type changed there after construction takes effect in
    // the next draw.
    operation.primitiveType = m_owner->PrimitiveType();
    operation.srcRenderable = const_cast<CSourceBatch*>(this);
}

void CSourceBatch::GetRenderOperation(CRenderOperation& operation)
{
    static_cast<const CSourceBatch*>(this)->GetRenderOperation(operation);
}

// Unlike NodeTransform, this falls back to identity, so callers need no null check.
const CMatrix4<float>* CSourceBatch::GetWorldTransform(CGraphicsDevice* device)
{
    CSceneNode* node = OwnerNode();
    const CMatrix4<float>* world = node ? node->GetAbsoluteTransform(device) : nullptr;
    return world ? world : &Identity();
}

const CMatrix4<float>* CSourceBatch::GetRefTransform() const
{
    return &Identity();
}

void CSourceBatch::AddToRender(CVisibleObjectCollection* collection)
{
    CStateSet* stateSet = GetRenderingStateSet(0);
    if (!collection || !stateSet)
        return;
    QueuedRenderable entry;
    entry.stateSet = stateSet;
    entry.renderable = this;
    // The queue follows the state set really drawn with: a transparent temporary set moves an
    // opaque renderable to the transparent queue.
    collection->AddRenderable(stateSet->IsTransparent() ? RENDER_QUEUE_TRANSPARENT : RENDER_QUEUE_OPAQUE, entry);
}

void CSourceBatch::Render(CGraphicsDevice* device)
{
    CRenderOperation operation;
    GetRenderOperation(operation);
    const CMatrix4<float>* world = NodeTransform();
    // Without a node matrix the draw uses whatever world matrix the device holds, and push and pop
    // are skipped together to keep its stack balanced.
    if (world) {
        device->PushWorldMatrix();
        device->SetWorldMatrix(*world);
    }
    device->DrawRenderOperation(operation);
    if (world)
        device->PopWorldMatrix();
}

void CSourceBatch::RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix)
{
    CRenderOperation operation;
    GetRenderOperation(operation);
    device->PushWorldMatrix();
    // The caller's matrix takes the place of the node's; the two are not combined.
    device->SetWorldMatrix(matrix ? *matrix : Identity());
    device->DrawRenderOperation(operation);
    device->PopWorldMatrix();
}

// Squared, which spares the root and keeps the order: a centre 3 and 4 units away on two axes
// gives 25. Without a node or a valid box the batch counts as farthest.
double CSourceBatch::GetViewSqrDistance(const CVec3<float>& eye)
{
    CSceneNode* node = OwnerNode();
    if (!node)
        return std::numeric_limits<double>::max();
    const CBox3<float>& box = node->GetBoundingBox();
    if (!box.IsValid())
        return std::numeric_limits<double>::max();
    const CVec3<float> centre = box.GetCenter();
    const double dx = double(centre.x) - eye.x, dy = double(centre.y) - eye.y, dz = double(centre.z) - eye.z;
    return dx * dx + dy * dy + dz * dz;
}

// ---- State ----------------------------------------------------------------------------------

void CSourceBatch::ComputeBoundingBoxImpl(CBox3<float>& box)
{
    box = m_source ? m_source->ComputeBoundingBox() : CBox3<float>();
}

void CSourceBatch::GetSerializationData(CRenderOperation& operation, unsigned int* start, unsigned int* count)
{
    GetRenderOperation(operation);
    // The source's vertices are all the renderable's.
    if (start)
        *start = 0;
    if (count)
        *count = operation.vertexData ? operation.vertexData->GetVertexCount() : 0;
}

CStateSet* CSourceBatch::GetRenderingStateSet(unsigned short lodLevel) const
{
    return m_tempStateSet ? m_tempStateSet.get() : CRenderable::GetRenderingStateSet(lodLevel);
}

CStateSet* CSourceBatch::GetRenderingStateSet(unsigned short lodLevel)
{
    return static_cast<const CSourceBatch*>(this)->GetRenderingStateSet(lodLevel);
}

void CSourceBatch::SetTempStateSetEnable(bool enable, CStateSet* stateSet)
{
    // Every call invalidates the cell instance runs, also one that leaves the state set as it was.
    CCellInstanceRun::Invalidate();
    m_tempStateSet = enable ? stateSet : nullptr;
}

std::uint64_t CSourceBatch::GetManageredMemBytes() const
{
    return CRenderable::GetManageredMemBytes() + sizeof(CSourceBatch) - sizeof(CRenderable);
}

} // namespace kbe
