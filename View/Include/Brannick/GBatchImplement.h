#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <memory>

namespace kbe {

class CBatchRenderable;
class CFrustum;
class CGraphicsDevice;
class CRay3f;
class CVisibleObjectCollection;
struct CRenderOperation;
struct RaySceneQueryResult;

/// The kind of implementation behind a batch renderable.
enum EnBatchType : std::int32_t
{
    BT_STATIC = 0,
    BT_INSTANCE = 1,
    BT_INDEPENDENT = 2
};

/// How a batch renderable is really drawn, bounded and hit: a static batch packed with
/// others into shared buffers, an instance among the users of its render source, or an
/// independent draw of the source's geometry. Owned by its batch renderable, which deletes it
/// through the virtual destructor whenever it replaces or drops it. Frame thread.
class BRANNICK_API CBatchImplement
{
public:
    /// Takes a reference to the source; the owner is not counted.
    CBatchImplement(CBatchRenderable* owner, const CRefPtr<CRenderSource>& source);
    CBatchImplement(const CBatchImplement&) = delete;
    CBatchImplement& operator=(const CBatchImplement&) = delete;
    /// Releases the source.
    virtual ~CBatchImplement();

    virtual EnBatchType GetBatchType() const = 0;
    virtual bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                      float tolerancePerDistance) = 0;
    virtual bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool all) = 0;
    virtual bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool all) = 0;
    virtual void GetRenderOperation(CRenderOperation& operation) = 0;
    virtual const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device) = 0;
    virtual const CMatrix4<float>* GetRefTransform() const = 0;
    virtual void AddToRender(CVisibleObjectCollection* collection) = 0;
    virtual void OnAttach() = 0;
    virtual void OnDetach() = 0;
    virtual void OnDestroy() = 0;
    virtual void OnTransform() = 0;
    /// The owner's node moves to another scene: shared packages are left as they are.
    virtual void OnDetachNoUnpack() = 0;
    virtual void ComputeBoundingBoxImpl(CBox3<float>& box) = 0;
    virtual void SetSelectEnable(bool select) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetInstanceStateSet(CStateSet* stateSet) = 0;
    virtual void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix) = 0;
    virtual void GetSerializationData(CRenderOperation& operation, unsigned int* start, unsigned int* count) = 0;
    virtual CStateSet* GetRenderingStateSet(unsigned short lodLevel) = 0;
    virtual void SetTempStateSetEnable(bool enable, CStateSet* stateSet) = 0;
    virtual bool IsTempStateSetEnable() const = 0;
    virtual CStateSet* GetTempStateSet() const = 0;
    virtual std::uint64_t GetManageredMemBytes() const = 0;

    CBatchRenderable* GetOwner() const { return m_owner; }
    const CRefPtr<CRenderSource>& GetSource() const { return m_source; }

protected:
    CRefPtr<CRenderSource> m_source;
    CBatchRenderable* m_owner;
};

/// The implementation of the type for the owner and its source; null for a type outside
/// the three kinds.
BRANNICK_API std::unique_ptr<CBatchImplement> CreateBatchImplement(EnBatchType type, CBatchRenderable* owner,
                                                                   const CRefPtr<CRenderSource>& source);

} // namespace kbe
