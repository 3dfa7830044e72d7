#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GBatchImplement.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <memory>

namespace kbe {

class CBatchPackage;
class CSceneNode;

/// Where a static batch stands.
enum EnStaticBatchState : std::int32_t
{
    SBS_EMPTY = 0, ///< no data (before creation finishes, after destruction)
    SBS_LOADED = 1, ///< data records of its own, not waiting in a packer
    SBS_REQUESTED = 2, ///< waiting in the scene's packer
    SBS_PACKED = 3 ///< a slice of a package's buffers
};

/// What moves a static batch from one state to another.
enum EnStaticBatchEvent : std::int32_t
{
    SBE_CREATE = 1,
    SBE_ATTACH = 2,
    SBE_DETACH = 3,
    SBE_PACKED = 4,
    SBE_PACKAGE_UNPACKED = 5,
    SBE_DESTROY = 6,
    SBE_DETACH_NO_UNPACK = 7
};

/// Batch type BT_STATIC, given to a batch renderable whose render source only it uses. It takes over
/// the source's vertex and index data and asks to be packed; while packed it lives as a slice
/// of a batch package's shared buffers, its vertices baked into world space by its node's
/// transform, and the source's own data is released. When the package is unpacked it copies
/// its slice back into the source, in local space, and asks to be packed again; when it leaves
/// the package without unpacking (its node leaves the scene, the package goes) the source takes
/// the slice and copies it back only once its data is asked for. Its life is the transition table of GStaticBatch.cpp;
/// a transition the table forbids throws "Invalid State" and changes nothing.
///
/// Owned by its batch renderable; the package it is packed into does not own it. Frame thread.
class BRANNICK_API CStaticBatch : public CBatchImplement, public CRenderable, public CRenderSource::CReconstructor
{
public:
    /// Takes the owner's state set, primitive type and priority, then loads the source's
    /// data and asks to be packed.
    CStaticBatch(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source);
    ~CStaticBatch() override;

    /// Runs the event through the transition table.
    void RaiseEvent(EnStaticBatchEvent event);
    EnStaticBatchState GetState() const { return m_state; }

    // ---- What its package and packer ask ----
    /// The package stores itself first; the batch bakes its transform.
    void OnPacked(CBatchPackage* package);
    void OnPackageUnpacked();
    CBatchPackage* GetPackage() const { return m_package; }
    CVertexBufferData* GetVertexData() const { return m_vertexData.get(); }
    CIndexBufferData* GetIndexData() const { return m_indexData.get(); }
    /// Points the batch at its slice of a package's buffers.
    void SetPackedData(std::unique_ptr<CVertexBufferData> vertexData, std::unique_ptr<CIndexBufferData> indexData,
                       std::uint64_t vertexOffset, std::uint64_t vertexCount);
    std::uint64_t GetPackageVertexOffset() const { return m_packageVertexOffset; }
    std::uint64_t GetPackageVertexCount() const { return m_packageVertexCount; }
    /// What packing bakes into the vertices: the node's world transform while the data is in
    /// local space, else the identity.
    CMatrix4<float> GetBakeTransform() const;
    const CMatrix4<float>& GetBakedMatrix() const { return m_bakedMatrix; }
    /// The batch's own state set, else its scene's.
    CStateSet* GetPackStateSet() const;
    /// Index count / 3 when indexed, else vertex count / 3.
    std::uint64_t GetPrimitiveCount() const;
    /// Re-bakes its slice when the node moved while packed: the package asks on the frame
    /// thread before culling, and queuing, bounds and reference drawing ask first.
    void UpdatePackedTransform();

    // ---- CBatchImplement ----
    EnBatchType GetBatchType() const override { return BT_STATIC; }
    /// Packed: in world space over its slice. Otherwise in the node's space, the hit brought
    /// back to world space; the distance is measured in world units either way.
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                              float tolerancePerDistance) override;
    bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool all) override;
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool all) override;
    void GetRenderOperation(CRenderOperation& operation) override;
    /// What its own draw uses: the node's world transform while its data is in local space,
    /// null (the identity) while baked.
    const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device) override;
    /// The node's world transform while packed (identity without one), else the identity.
    const CMatrix4<float>* GetRefTransform() const override;
    /// Packed: the package once per frame, unless its members draw one by one.
    void AddToRender(CVisibleObjectCollection* collection) override;
    void OnAttach() override { RaiseEvent(SBE_ATTACH); }
    void OnDetach() override { RaiseEvent(SBE_DETACH); }
    void OnDestroy() override { RaiseEvent(SBE_DESTROY); }
    /// Marks its slice for re-baking while packed.
    void OnTransform() override;
    void OnDetachNoUnpack() override { RaiseEvent(SBE_DETACH_NO_UNPACK); }
    /// In local space.
    void ComputeBoundingBoxImpl(CBox3<float>& box) override;
    using CRenderable::ComputeBoundingBoxImpl;
    void SetSelectEnable(bool select) override;
    void SetVisible(bool visible) override;
    void SetInstanceStateSet(CStateSet*) override { }
    void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix) override;
    void GetSerializationData(CRenderOperation& operation, unsigned int* start, unsigned int* count) override;
    CStateSet* GetRenderingStateSet(unsigned short lodLevel) override;
    void SetTempStateSetEnable(bool enable, CStateSet* stateSet) override;
    bool IsTempStateSetEnable() const override { return m_tempStateSet != nullptr; }
    CStateSet* GetTempStateSet() const override { return m_tempStateSet.get(); }
    std::uint64_t GetManageredMemBytes() const override;

    // ---- CRenderable ----
    /// Selected: the scene's selection state set; else the temporary one; else its own.
    CStateSet* GetRenderingStateSet(unsigned short lodLevel) const override;
    void GetRenderOperation(CRenderOperation& operation) const override;
    void Render(CGraphicsDevice* device) override;
    using CRenderable::RefRender;
    using CRenderable::Render;

    // ---- CRenderSource::CReconstructor ----
    /// Gives the source its data back in local space while packed; the batch stays packed.
    void OnReconstruct(CRenderSource* source) override;

private:
    enum EnFlag : std::uint32_t
    {
        F_TRANSFORM_DIRTY = 4,
        F_SELECTED = 8,
        F_UNPACK_RENDERING = 16
    };
    enum EnSpecialState : std::uint16_t
    {
        SS_HIDDEN = 1,
        SS_TEMP_STATE_SET = 2,
        SS_SELECTED = 4
    };
    struct CTransition;
    static const CTransition c_transitions[4][7];

    // The steps of the transition table.
    void Create();
    void AttachLoaded();
    void Withdraw();
    void WithdrawToLoaded();
    void Bake();
    void UnpackAndWithdraw();
    void Restore();
    void ReleaseData();
    void WithdrawAndRelease();
    void UnpackWithdrawAndRelease();
    void LeavePackage();

    /// Loads the data records from the source.
    void LoadSourceData();
    /// Asks to be packed: to SBS_REQUESTED when accepted, else SBS_LOADED.
    void RequestPack();
    /// Puts the source's data back in local space (from the package when the source has
    /// none) and loads the records from it again.
    void RestoreFromPackage();
    /// Hands the source the slice the records point at, which the source brings back into
    /// local space once its data is asked for.
    void GiveSliceToSource();
    /// Loads the records from the source when the batch has none (since it left its package).
    void EnsureRecords();
    /// Flag 16 from the special states and the package's list of members drawn on their own.
    void UpdateUnpackRendering(bool on, std::uint16_t changed);
    CSceneNode* OwnerNode() const;
    /// The node's world transform, the identity without one.
    CMatrix4<float> NodeWorld() const;

    // The small fields together, so that no padding sits between them: one batch a box.
    CBatchPackage* m_package = nullptr;
    CMatrix4<float> m_bakedMatrix;
    EnStaticBatchState m_state = SBS_EMPTY;
    std::uint32_t m_flags = 0;
    CRefPtr<CStateSet> m_tempStateSet;
    std::unique_ptr<CVertexBufferData> m_vertexData;
    std::unique_ptr<CIndexBufferData> m_indexData;
    std::uint64_t m_packageVertexOffset = 0;
    std::uint64_t m_packageVertexCount = 0;
    std::uint16_t m_specialStates = 0;
    bool m_bakeFlag = true;
};

} // namespace kbe
