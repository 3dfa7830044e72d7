/*
 * Gives drawable objects their common behaviour and lets one object reuse another's geometry. The
 * base holds a state set and an effect, takes its world matrix from its scene node, and can supply
 * a matrix relative to the camera's reference point for scenes with large coordinates. The
 * reference class sends geometry, bounds and hit tests to its source, while its own state set and
 * effect come before those of the source.
 */
#include <Brannick/GRenderable.h>

#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>

namespace kbe {

CRenderable::CRenderable() = default;

// An object without a node is registered under its own address, so the record must go with it, or
// a later object at the same address would find it.
CRenderable::~CRenderable()
{
    CSingleton<CLargeCoordsGlobalManager>::GetInstance().RemoveNodeOrRend(this);
}

void CRenderable::SetStateSet(CStateSet* stateSet)
{
    m_stateSet = stateSet;
}

CStateSet* CRenderable::GetStateSet() const
{
    return m_stateSet.get();
}

void CRenderable::SetEffect(CEffect* effect)
{
    m_effect = effect;
}

CEffect* CRenderable::GetEffect() const
{
    return m_effect.get();
}

// Builds a render operation on each call and returns 0 when it has no vertex data.
std::uint32_t CRenderable::GetVertexCount() const
{
    CRenderOperation operation;
    GetRenderOperation(operation);
    return operation.vertexData ? operation.vertexData->GetVertexCount() : 0;
}

void CRenderable::SetPriority(int priority)
{
    m_priority = priority;
}

CStateSet* CRenderable::GetRenderingStateSet(unsigned short) const
{
    return GetStateSet();
}

// Null without a scene node; GetLargeCoordsWorldMatrix accepts that as its world argument.
const CMatrix4<float>* CRenderable::GetWorldTransform(CGraphicsDevice* device)
{
    return m_sceneNode ? m_sceneNode->GetAbsoluteTransform(device) : nullptr;
}

// Writes out only when applies becomes true; callers must check applies first. The matrix is
// cached in the registry's record and rebuilt when the camera's reference point moves, so a
// changed world matrix needs force.
void CRenderable::GetLargeCoordsWorldMatrix(bool force, bool& applies, CMatrix4<float>& out,
                                            const CMatrix4<float>* world)
{
    applies = false;
    const CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    if (!registry.IsLargeCoordsFixEnable())
        return;
    // Renderables of one node share the node's record, while one without a node has a record of
    // its own.
    void* key = m_sceneNode ? static_cast<void*>(m_sceneNode) : static_cast<void*>(this);
    CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(key);
    const CCamera* camera = registry.GetCurrentCamera();
    // Without a current camera there is no reference origin to draw relative to.
    if (!record || !camera)
        return;

    const CVec3<double>& ref = camera->GetRefPos();
    constexpr double kSameOrigin = 4.930380657631324e-32; // the square of the double epsilon
    if (force || (ref - record->refPoint).SquaredLength() > kSameOrigin) {
        record->refPoint = ref;
        // Moves the reference point to the origin, where floats are finer: with a reference x of
        // 1000000, a point at 1000005 is drawn at 5. Without a world matrix the vertices count as
        // world coordinates and this shift is enough.
        const CMatrix4<float> toOrigin = CMatrix4<float>::MakeTranslation(CVec3<float>(-ref));
        record->matrix = world ? *world * toOrigin : toOrigin;
    }
    out = record->matrix;
    applies = true;
}

// An object without a linker or a package is drawn on its own.
bool CRenderable::IsUnPackRendering() const
{
    if (!m_renderCmbLinker)
        return true;
    const CRenderCmbPackage* package = m_renderCmbLinker->GetPapentPackage();
    return !package || package->IsUnPackRendering();
}

void CRenderable::RenderCmbUnpack(EnRenderCmbEditType) const {}

bool CRenderable::IsOnRenderCmbState() const
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance().IsGlobalRenderCmbEnable() && m_renderCmbLinker &&
           m_renderCmbLinker->GetRenderCmbState() == CRenderCmbLinker::RCS_PACKED;
}

void CRenderable::DirtyNodeBoundingBox()
{
    if (!m_sceneNode)
        return;
    // Marked dirty before the notice goes out, so an observer that asks for the box at once does
    // not get the old one.
    m_sceneNode->DirtyBoundingBox();
    m_sceneNode->Notify(SNE_BOUNDING_BOX_DIRTY);
}

CRefRenderable::CRefRenderable(CRenderable* source) : m_source(source)
{
    // Checked first, because the next statement and the forwarding methods use the source
    // unchecked.
    if (!source)
        KBE_THROW(L"A reference renderable needs a source renderable");
    // Copied once: a later change of the source's priority does not reach this object.
    CRenderable::SetPriority(source->Priority());
}

// With final set, follows references to the first object that is not one: if A refers to B and B
// to the mesh C, A returns C. The result is cached, so the chain is walked once.
CRenderable* CRefRenderable::GetSource(bool final) const
{
    if (!final)
        return m_source.get();
    if (!m_finalSource) {
        CRenderable* source = m_source.get();
        while (source->IsRefRenderable())
            source = static_cast<CRefRenderable*>(source)->m_source.get();
        m_finalSource = source;
    }
    return m_finalSource;
}

// The source is asked on each call, so its later changes show here as long as no local set is
// given.
CStateSet* CRefRenderable::GetStateSet() const
{
    CStateSet* local = GetLocalStateSet();
    return local ? local : m_source->GetStateSet();
}

CEffect* CRefRenderable::GetEffect() const
{
    CEffect* local = GetLocalEffect();
    return local ? local : m_source->GetEffect();
}

std::uint32_t CRefRenderable::GetVertexCount() const
{
    return m_source->GetVertexCount();
}

// Distance and tolerances are passed on unchanged, and so is the result.
bool CRefRenderable::CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance,
                                        float tolerancePerDistance)
{
    return m_source->CheckIntersectImpl(ray, distance, tolerance, tolerancePerDistance);
}

bool CRefRenderable::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                          float tolerancePerDistance)
{
    return m_source->CheckIntersectImplEX(ray, result, tolerance, tolerancePerDistance);
}

bool CRefRenderable::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole)
{
    return m_source->CheckInFrustumImpl(ray, frustum, whole);
}

bool CRefRenderable::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole)
{
    return m_source->CheckInFrustumImplEx(frustum, result, whole);
}

CBox3<float> CRefRenderable::ComputeBoundingBoxImpl()
{
    return m_source->ComputeBoundingBoxImpl();
}

void CRefRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    m_source->GetRenderOperation(operation);
}

} // namespace kbe
