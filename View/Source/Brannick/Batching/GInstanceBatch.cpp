/*
 * Routes a batch either into an instanced draw or through the ordinary CSourceBatch path, and
 * supplies the matrix that an instanced draw needs. AddToRender asks IsInstanced: a yes hands the
 * batch to the visible collection, a no leaves it to the base class. Selection, a temporary state
 * set and transparency each force the ordinary path, where GetRenderingStateSet can swap in the
 * scene's selection state.
 */
#include <Brannick/GInstanceBatch.h>

#include "Scene/GCellInstanceRun.h"

#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexIndexData.h>

#include <algorithm>

namespace kbe {

CInstanceBatch::CInstanceBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source)
    : CSourceBatch(owner, source)
{
    // Only geometry that was released is rebuilt: rebuilding a source that has its data
    // would facet it again for every instance and leave the instanced copies stale.
    if (m_source && !m_source->GetVertexData())
        m_source->Reconstruct();
}

CStateSet* CInstanceBatch::GetInstanceStateSet() const
{
    return m_owner->GetInstanceStateSet().get();
}

bool CInstanceBatch::IsInstanced(const CVisibleObjectCollection& collection) const
{
    if (m_selected || IsTempStateSetEnable())
        return false;
    const CStateSet* own = m_owner->GetStateSet();
    if (own && own->IsTransparent())
        return false;
    // The matrices travel as extra texture coordinates, so a shader program is needed to apply
    // them.
    const CStateSet* instances = GetInstanceStateSet();
    // A scene pass's cull files into the pass's own set, which its manager made.
    return instances && instances->GetShaderProgram() &&
        (collection.instancePackages || CInstancePackageManager::GetInstance());
}

void CInstanceBatch::SetSelectEnable(bool select)
{
    // Selection decides the answer of IsInstanced, so a real change invalidates the runs; setting
    // the same value again does not.
    if (select != m_selected)
        CCellInstanceRun::Invalidate();
    m_selected = select;
}

void CInstanceBatch::AddToRender(CVisibleObjectCollection* collection)
{
    if (collection && IsInstanced(*collection)) {
        collection->AddInstanceBatch(this);
        return;
    }
    CSourceBatch::AddToRender(collection);
}

CStateSet* CInstanceBatch::GetRenderingStateSet(unsigned short) const
{
    if (m_selected)
        if (CSceneNode* node = OwnerNode())
            if (CScene* scene = node->Scene())
                return scene->GetSelectStateSet(false);
    return CSourceBatch::GetRenderingStateSet(0);
}

void CInstanceBatch::RefRender(CGraphicsDevice* device, const CMatrix4<float>*)
{
    CSourceBatch::RefRender(device, nullptr);
}

// Returns the number of floats written, by which UpdateInstanceData advances its output; out needs
// room for c_instanceFloats. A batch without a node transform gets the identity.
std::uint32_t CInstanceBatch::GetInstanceMatrix(float* out) const
{
    static const CMatrix4<float> identity;
    const CMatrix4<float>* world = NodeTransform();
    const CMatrix4<float>& matrix = world ? *world : identity;
    std::copy_n(matrix.m, CInstanceRenderable::c_instanceFloats, out);
    return CInstanceRenderable::c_instanceFloats;
}

} // namespace kbe
