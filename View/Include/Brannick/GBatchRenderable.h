#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GBatchImplement.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <memory>
#include <string>

namespace kbe {

class CColor;
class CIndexBufferData;
class CRenderSource;
class CScene;
class CStaticBatch;
class CVertexBufferData;

/// The renderable a batch node owns. It never draws itself: it holds a shared, use-counted
/// render source and hands drawing, bounds and hit tests to its batch implementation, which
/// the scene's batch processor chooses once per frame after the renderable asked for it (a
/// static batch for a source only it uses, an instance batch for a shared one). Without an
/// implementation it draws nothing.
///
/// Every batch renderable holding a source counts as one use of it; the last user to let it
/// go removes it from the render source manager. Frame thread.
class BRANNICK_API CBatchRenderable : public CRenderable
{
public:
    CBatchRenderable(const CBatchRenderable&) = delete;
    CBatchRenderable& operator=(const CBatchRenderable&) = delete;

    // ---- Geometry ----
    /// Drops the implementation, gives up the old source (unless it is this one), takes the
    /// new one with its state sets and asks for processing.
    void SetRenderSource(const CRefPtr<CRenderSource>& source);
    /// A new mesh source of the manager made from the data records (the caller keeps them).
    void SetPrimitiveData(CVertexBufferData* vertexData, CIndexBufferData* indexData);
    /// A new mesh source from arrays; null arrays are left out.
    void SetPrimitiveData(const CVec3<float>* positions, unsigned int count, const CVec3<float>* normals,
                          const CVec2<float>* textureCoordinates, const CColor* colours, const CVec3<float>* tangents,
                          const unsigned int* indices, unsigned int indexCount);
    CRefPtr<CRenderSource> GetRenderSource() const { return m_source; }
    /// Gives up the use of the source (removing it from the manager when it was the last use).
    void ClearRenderSource();
    /// The render operation of the buffers that hold the renderable's geometry, its first
    /// vertex counted from the operation's vertex start (where its index values count from
    /// too) and its vertex count: the implementation's buffers, or the source's while there
    /// is none.
    void GetSerializationData(CRenderOperation& operation, unsigned int* start, unsigned int* count);

    // ---- Implementation ----
    /// The same type in place keeps the implementation; otherwise a new one of the type,
    /// shown or hidden as the node is. A type outside the three kinds, or no source, leaves
    /// none.
    void SetBatchType(EnBatchType type);
    /// Null while unprocessed.
    CBatchImplement* GetBatchImplement() const { return m_implement.get(); }
    /// Drops the implementation and asks for processing again (the node's group changed).
    void Rebuild();
    const CRefPtr<CStateSet>& GetInstanceStateSet() const { return m_instanceStateSet; }
    void SetInstanceStateSet(CStateSet* stateSet);

    // ---- Requests to the scene (false without a node in a scene) ----
    bool RequestProcess();
    void UnrequestProcess();
    bool RequstPack(CStaticBatch* batch);
    void UnrequestPack(CStaticBatch* batch);
    /// Where the scene's batch processor keeps the renderable among those waiting, so that
    /// it finds and withdraws it without a search: the processor's own record.
    std::uint32_t GetProcessSlot() const { return m_processSlot; }
    void SetProcessSlot(std::uint32_t slot) { m_processSlot = slot; }

    // ---- Node notifications ----
    void OnAttach();
    void OnDetach();
    void OnDetachNoUnpack();
    void OnDestroy();
    void OnTransform();

    // ---- State handed to the implementation ----
    void SetSelectEnable(bool select);
    void SetVisible(bool visible);
    void SetTempStateSetEnable(bool enable, CStateSet* stateSet);
    bool IsTempStateSetEnable() const;
    CStateSet* GetTempStateSet() const;

    // ---- CRenderable ----
    /// A new state set keeps the kind of implementation but makes it anew, then asks for
    /// processing; null or the current set changes nothing.
    void SetStateSet(CStateSet* stateSet) override;
    void SetPrimitiveType(EnPrimitiveType type) override;
    bool IsBatchRenderable() const override { return true; }
    CStateSet* GetRenderingStateSet(unsigned short lodLevel) const override;
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                              float tolerancePerDistance) override;
    bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole) override;
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) override;
    /// The implementation's box, else the source's, else the empty box.
    CBox3<float> ComputeBoundingBoxImpl() override;
    /// Throws "Error State": a batch renderable is drawn only through what its implementation
    /// queues.
    void Render(CGraphicsDevice* device) override;
    using CRenderable::Render;
    void GetRenderOperation(CRenderOperation& operation) const override;
    const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device) override;
    /// The matrix the batch's vertices were brought into; the identity without an
    /// implementation.
    virtual const CMatrix4<float>* GetRefTransform() const;
    void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int flags,
                   CShaderUniformAutoLinker* linker) override;
    std::uint64_t GetManageredMemBytes() const override;
    void AddToRender(CVisibleObjectCollection* collection) override;

protected:
    friend class CBatchNode;
    friend class CLodBatchNode;
    /// Only batch nodes make them.
    CBatchRenderable();
    /// Gives up the source's use, withdraws the request and deletes the implementation.
    ~CBatchRenderable() override;

private:
    /// Deletes the implementation and clears the pointer.
    void DropImplement();
    /// Gives up this renderable's use of the source and the reference to it.
    void ReleaseSource();
    /// The scene of the node, or null.
    CScene* OwnScene() const;

    CRefPtr<CRenderSource> m_source;
    std::unique_ptr<CBatchImplement> m_implement;
    CRefPtr<CStateSet> m_instanceStateSet;
    std::uint32_t m_processSlot = 0;
};

} // namespace kbe
