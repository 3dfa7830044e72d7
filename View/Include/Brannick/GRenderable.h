#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>

#include <cstdint>

namespace kbe {

class CEffect;
class CFrustum;
class CGraphicsDevice;
class CRay3f;
class CRenderCmbLinker;
class CSceneNode;
class CStateSet;
struct CRenderOperation;
struct RaySceneQueryResult;

/// Why a renderable may have to leave its render-combine package: what changed about it or
/// about its node. Scene nodes send 2 to 5, 7, 11 and 12 (see EnRenderCmbNodeEditType).
enum EnRenderCmbEditType : std::int32_t
{
    RCE_NONE = 0,
    RCE_STATE_SET = 1,
    RCE_TRANSFORM = 2,
    RCE_VISIBILITY = 3,
    RCE_SCENE = 4,
    RCE_REMOVED = 5,
    RCE_UNPACK = 7,
    RCE_DATA_CLEARED = 8,
    RCE_GEOMETRY = 9,
    RCE_DATA_HANDED_OUT = 10,
    RCE_COMBINE_EXCLUSION = 11,
    RCE_ADDED = 12
};

/// The base of everything that can be drawn. It holds how it is drawn (state set, effect,
/// priority), not where: it belongs to at most one scene node, which gives it its place in
/// the world and takes its box. Each kind supplies its geometry, its box in the node's
/// local space and its exact hit tests.
///
/// Reference counted; the visual node that holds it keeps a reference. Frame thread, or a
/// host thread that edits the scene; cull workers only read it.
class BRANNICK_API CRenderable : public CReferenced
{
public:
    static constexpr int DEFAULT_PRIORITY = 0;

    CRenderable();
    CRenderable(const CRenderable&) = delete;
    CRenderable& operator=(const CRenderable&) = delete;
    /// Leaves the large-coordinate registry, which knows renderables by address.
    ~CRenderable() override;

    /// The renderable's own state set, counted; may be null.
    virtual void SetStateSet(CStateSet* stateSet);
    virtual CStateSet* GetStateSet() const;
    /// The renderable's own effect, counted; may be null.
    virtual void SetEffect(CEffect* effect);
    virtual CEffect* GetEffect() const;
    /// The vertices the renderable draws: those of its render operation's vertex data, 0
    /// without vertex data.
    virtual std::uint32_t GetVertexCount() const;
    /// Stores the draw priority.
    virtual void SetPriority(int priority);
    virtual bool IsRefRenderable() const { return false; }
    /// The state set to draw with at a level of detail (0, or one of the reduced levels of
    /// CVisualNode): so far the renderable's own state set.
    virtual CStateSet* GetRenderingStateSet(unsigned short lodLevel) const;

    // Exact hit tests, asked by the node once its box test passed. The ray test works in
    // world space and shortens `distance` to the nearest hit; the others work in the node's
    // local space and write their hit into the record when it is nearer than what it holds.
    // `whole` asks that every primitive lies inside the frustum.
    virtual bool CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance,
                                    float tolerancePerDistance) = 0;
    virtual bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                      float tolerancePerDistance) = 0;
    virtual bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole) = 0;
    virtual bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) = 0;
    /// The box of the geometry in the node's local space; empty without vertices.
    virtual CBox3<float> ComputeBoundingBoxImpl() = 0;
    /// Fills the caller's operation with the renderable's geometry.
    virtual void GetRenderOperation(CRenderOperation& operation) const = 0;
    /// The renderable's world matrix: its node's absolute transform for the device; null
    /// without a node or when no transform is above it (the identity). The pointer stays
    /// valid while the renderable and its node are unchanged.
    virtual const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device);
    /// Whether the vertex data carries tangents.
    virtual bool HasTangent() const { return false; }
    /// Whether the renderable is drawn as an instance batch.
    virtual bool IsInstancedRenderable() const { return false; }

    /// Whether a renderable of a combine package is drawn on its own: true without a
    /// package, else as its package says.
    virtual bool IsUnPackRendering() const;
    virtual bool IsRenderCmbPackage() const { return false; }
    /// Told by its node (or by itself) that something changed which a combine package holding
    /// it must react to; the render-combine subsystem gives it its reactions.
    virtual void RenderCmbUnpack(EnRenderCmbEditType type) const;

    int Priority() const { return m_priority; }

    /// The node that holds the renderable, or null; not counted.
    CSceneNode* GetSceneNode() const { return m_sceneNode; }
    void SetSceneNode(CSceneNode* node) { m_sceneNode = node; }

    /// The link into a combine package, or null; not counted (the package owns it).
    CRenderCmbLinker* GetRenderCmbLinker() const { return m_renderCmbLinker; }
    void SetRenderCmbLinker(CRenderCmbLinker* linker) { m_renderCmbLinker = linker; }
    /// Whether the renderable is drawn from a combine package: global combining is on and
    /// its linker says it is packed.
    bool IsOnRenderCmbState() const;

    /// With the large-coordinate fix on and the renderable's node (the renderable itself
    /// without a node) re-based in the registry: writes the world matrix (the identity for
    /// null) moved to the registry camera's reference origin into out and sets applies; the
    /// matrix is kept in the object's record and recomputed only when force is set or the
    /// origin moved. Otherwise applies is false and out is left alone.
    void GetLargeCoordsWorldMatrix(bool force, bool& applies, CMatrix4<float>& out, const CMatrix4<float>* world);

protected:
    /// Every change of the geometry, clearing it included, ends here: the node's box is
    /// recomputed on its next read (re-filing the node in its spatial index) and observers
    /// of the node hear event 3. Nothing without a node.
    void DirtyNodeBoundingBox();

private:
    CRefPtr<CStateSet> m_stateSet;
    CRefPtr<CEffect> m_effect;
    CSceneNode* m_sceneNode = nullptr;
    CRenderCmbLinker* m_renderCmbLinker = nullptr;
    int m_priority = DEFAULT_PRIORITY;
};

/// Draws another renderable's (its source's) geometry under its own node, optionally with a
/// state set and an effect of its own: every geometric question goes to the source. Holds a
/// reference on the source for its lifetime.
class BRANNICK_API CRefRenderable : public CRenderable
{
public:
    /// Takes the source's priority. Throws CErrorException for a null source.
    explicit CRefRenderable(CRenderable* source);

    /// The direct source; with final, the first renderable down the chain of sources that is
    /// not itself a reference renderable (found once, then kept).
    CRenderable* GetSource(bool final) const;
    /// The state set and effect set on this renderable itself, not its source's.
    CStateSet* GetLocalStateSet() const { return CRenderable::GetStateSet(); }
    CEffect* GetLocalEffect() const { return CRenderable::GetEffect(); }

    /// The local one when set, else the source's.
    CStateSet* GetStateSet() const override;
    CEffect* GetEffect() const override;
    bool IsRefRenderable() const override { return true; }

    std::uint32_t GetVertexCount() const override;
    bool CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance,
                            float tolerancePerDistance) override;
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                              float tolerancePerDistance) override;
    bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole) override;
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) override;
    CBox3<float> ComputeBoundingBoxImpl() override;
    void GetRenderOperation(CRenderOperation& operation) const override;

private:
    CRefPtr<CRenderable> m_source;
    mutable CRenderable* m_finalSource = nullptr;
};

} // namespace kbe
