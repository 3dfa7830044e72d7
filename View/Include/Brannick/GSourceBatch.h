#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GBatchImplement.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CRefPtr.h>

namespace kbe {

class CSceneNode;

/// What the batch implementations that draw their render source's geometry themselves share:
/// the source's vertex and index data drawn under the owner's node transform, bounds from
/// the source, picks moved into the node's space. Its renderable part is what it queues; it
/// belongs to no node, the owner's node stands in for it. Frame thread.
class BRANNICK_API CSourceBatch : public CBatchImplement, public CRenderable
{
public:
    /// Takes the owner's state set and primitive type.
    CSourceBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source);
    ~CSourceBatch() override;

    // ---- CBatchImplement ----
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                              float tolerancePerDistance) override;
    bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool all) override;
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool all) override;
    void GetRenderOperation(CRenderOperation& operation) override;
    /// The node's absolute transform; the identity without one.
    const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device) override;
    const CMatrix4<float>* GetRefTransform() const override;
    /// Queues the renderable part with its rendering state set: RENDER_QUEUE_TRANSPARENT when
    /// that is transparent, else RENDER_QUEUE_OPAQUE.
    void AddToRender(CVisibleObjectCollection* collection) override;
    void OnAttach() override { }
    void OnDetach() override { }
    void OnDestroy() override { }
    void OnTransform() override { }
    void OnDetachNoUnpack() override { }
    void ComputeBoundingBoxImpl(CBox3<float>& box) override;
    using CRenderable::ComputeBoundingBoxImpl;
    void SetSelectEnable(bool) override { }
    void SetVisible(bool) override { }
    void SetInstanceStateSet(CStateSet*) override { }
    /// Draws the geometry with the matrix as world matrix.
    void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix) override;
    void GetSerializationData(CRenderOperation& operation, unsigned int* start, unsigned int* count) override;
    CStateSet* GetRenderingStateSet(unsigned short lodLevel) override;
    /// On with a null state set stays off.
    void SetTempStateSetEnable(bool enable, CStateSet* stateSet) override;
    bool IsTempStateSetEnable() const override { return m_tempStateSet != nullptr; }
    CStateSet* GetTempStateSet() const override { return m_tempStateSet.get(); }
    std::uint64_t GetManageredMemBytes() const override;

    // ---- CRenderable ----
    /// The temporary state set when one is held, else the renderable's own choice.
    CStateSet* GetRenderingStateSet(unsigned short lodLevel) const override;
    void GetRenderOperation(CRenderOperation& operation) const override;
    /// Under the owner's node transform.
    void Render(CGraphicsDevice* device) override;
    using CRenderable::Render;
    /// From the centre of the owner's node box; the largest double for an empty box.
    double GetViewSqrDistance(const CVec3<float>& eye) override;
    using CRenderable::RefRender;

protected:
    CSceneNode* OwnerNode() const;
    /// The owner node's transform, or null when it has none.
    const CMatrix4<float>* NodeTransform() const;

private:
    CRefPtr<CStateSet> m_tempStateSet;
};

} // namespace kbe
