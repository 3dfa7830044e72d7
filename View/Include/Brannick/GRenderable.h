#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GRenderOperation.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>

namespace kbe {

class CBufferLineIterator;
class CBufferPointIterator;
class CBufferTriangleIterator;
class CEffect;
class CFrustum;
class CGraphicsDevice;
class CRay3f;
class CRenderCmbLinker;
class CSceneNode;
class CShaderUniformAutoLinker;
class CStateSet;
class CVertexBufferData;
class CVisibleObjectCollection;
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

/// The base of everything that can be drawn. It holds how it is drawn (primitive type, state
/// set, effect, priority), not where: it belongs to at most one scene node, which gives it its
/// world transform, its scene and takes its box. Each kind supplies its geometry through
/// GetRenderOperation; drawing, counts, bounds and the hit tests are built on it here.
///
/// The hit tests work in the space of the renderable's vertices (the node's local space):
/// callers move rays and frustums into it. They read the geometry in place through the buffer
/// iterators, which lock the buffers while they walk.
///
/// Reference counted; the visual node that holds it keeps a reference. Frame thread, or a
/// host thread that edits the scene or picks; cull workers only queue it.
class BRANNICK_API CRenderable : public CReferenced
{
public:
    static constexpr int DEFAULT_PRIORITY = 0;

    /// While a frame holds the scene (from its preparation until it is finished), the last
    /// reference keeps the object alive until the frame is finished: the frame's queues may
    /// still point to it.
    int Unref() const noexcept override;

    /// Point list, no state set, no effect, no node, priority 0.
    CRenderable();
    /// Takes how the other is drawn: primitive type, state set and effect (counted), user flag
    /// and priority. Not its node nor its combine linker, which know nothing of the copy.
    CRenderable(const CRenderable& other);
    CRenderable& operator=(const CRenderable& other);
    /// Leaves the large-coordinate registry and render combining (its package and every set of
    /// the managers), which know renderables by address.
    ~CRenderable() override;

    /// Counted. A renderable with an effect then draws through the effect named "effect" and
    /// the state set's address, whose one technique holds the set: renderables given the same
    /// set share it. The scene's first-frame index hears of the change (dirty bit 1), and a
    /// different set makes the renderable leave its combine package first (edit 1).
    virtual void SetStateSet(CStateSet* stateSet);
    virtual CStateSet* GetStateSet() const;
    /// Counted; nothing else happens.
    virtual void SetEffect(CEffect* effect);
    virtual CEffect* GetEffect() const;
    /// The own state set, a new default one when there is none (no effect update, no
    /// combine edit).
    virtual CStateSet* GetOrCreateStateSet();
    /// Those of its render operation's vertex and index data; 0 without them.
    virtual std::uint32_t GetVertexCount() const;
    virtual std::uint32_t GetIndexCount() const;
    virtual EnPrimitiveType PrimitiveType() const { return m_primitiveType; }
    /// A different type makes the renderable leave its combine package first (edit 9).
    virtual void SetPrimitiveType(EnPrimitiveType type);
    /// Stores the draw priority (the draw order within a render group).
    virtual void SetPriority(int priority);
    virtual bool IsRefRenderable() const { return false; }
    virtual bool IsBatchRenderable() const { return false; }
    /// The state set to draw with at a level of detail (0, or one of the reduced levels of
    /// CVisualNode), the first of: the best technique's set of the own effect (touched first; null
    /// when that technique has none), the own set, the set of the node's scene, the default
    /// set of the primitive kind.
    virtual CStateSet* GetRenderingStateSet(unsigned short lodLevel) const;

    // ---- Hit tests ---------------------------------------------------------------------
    // Ray tests: a point or segment is hit within tolerance + tolerancePerDistance × its
    // distance along the ray, a triangle exactly (with the face mode of the rendering state
    // set at LOD_LEVEL_0, both faces without one), strictly before the ray's end for points and
    // segments. Frustum tests: `whole` asks that every primitive lies inside.

    /// Shortens `distance` to the nearest hit along the ray; whether it did.
    virtual bool CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance);
    /// The same with a tolerance that also grows with the drawn point size or line width (by
    /// the ray's size tolerance factor); the record takes the hit (distance, point and, for
    /// triangles, the unnormalised normal) when it is nearer than what it holds. True for any
    /// hit.
    virtual bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                      float tolerancePerDistance);
    /// Whether the renderable is seen in (any) or lies inside (whole) the frustum; false
    /// without vertices.
    virtual bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole);
    /// The frustum test over a render operation of the caller's, read as the given type: an
    /// operation without primitives lies inside (whole) and is not seen (any).
    virtual bool CheckIntersected(const CRay3f& ray, const CFrustum& frustum, bool whole, CRenderOperation& operation,
                                  EnPrimitiveType type);
    /// The frustum test that also reports the primitive nearest to the frustum's pick ray:
    /// the record takes its distance, its distance along the ray and the hit point when it is
    /// nearer than what the record holds. True for any hit; false without vertices.
    virtual bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole);

    /// The box of the vertex positions; empty without vertices.
    virtual CBox3<float> ComputeBoundingBoxImpl();

    // ---- Drawing --------------------------------------------------------------------------
    /// The draw of a render pool: with the large-coordinate fix on, the linker's camera becomes
    /// the registry's current one; then Render(device).
    virtual void Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker);
    /// Draws the render operation under the world transform. With the large-coordinate fix on:
    /// exempt renderables draw with the current camera's own view and projection, canvas nodes
    /// with their plain transform, everything else relative to the camera's reference origin.
    virtual void Render(CGraphicsDevice* device);
    /// Fills the caller's operation, which starts at the operation's defaults.
    virtual void GetRenderOperation(CRenderOperation& operation) const = 0;
    /// The node's absolute transform for the device; null without a node or when no transform
    /// is above it (the identity).
    virtual const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device);
    /// The squared distance from the centre of the node's box to the eye; the largest double
    /// without a node or with an empty box.
    virtual double GetViewSqrDistance(const CVec3<float>& eye);
    /// Draws the render operation under the matrix (none when null); what a reference
    /// renderable asks of its final source. Flags and linker are for kinds that need them.
    virtual void RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int flags,
                           CShaderUniformAutoLinker* linker);
    /// Whether the vertex data carries tangents.
    virtual bool HasTangent() const { return false; }

    // ---- Large coordinates ----------------------------------------------------------------
    /// Moves the vertex positions by minus offset. With fixed false the renderable chooses the
    /// offset first, its first vertex (zero when that lies within the registry's update
    /// length of the origin, with the fix on), and sets fixed. Buffers that others share and
    /// buffers over the caller's memory are replaced by copies of this renderable's own before
    /// they move, so that neither is moved twice nor the caller's arrays changed.
    virtual void FixVertexLargeCoords(CVec3<double>& offset, bool& fixed);
    /// With the fix on, re-bases a renderable that is not in the registry yet under a record
    /// of its own.
    virtual void FixLargeCoords();

    /// The bytes of the object itself.
    virtual std::uint64_t GetManageredMemBytes() const;

    // ---- Text form (GRenderableText.cpp) ------------------------------------------------------
    /// The renderable as one line of text ("Type=1" primitive, "Type=2" multi-index, "Type=3"
    /// stream renderables), numbers formatted the same in every locale: a new NUL-terminated
    /// array that the caller releases with delete[]. Null for kinds without a text form, and
    /// when no memory can be had for the whole text.
    virtual char* DataString() const { return nullptr; }
    /// Writes the text with its terminating NUL into the file at the (UTF-8) path, emptied
    /// first; nothing for kinds without a text form or a path that cannot be opened.
    void DataStringToFile(const char* path) const;
    /// A new renderable (not yet referenced) from a text of one of the three kinds; null for
    /// anything else and for a text that its kind's reader refuses (logged with the place).
    static CRenderable* LoadDataStr(const char* text);

    /// Kinds that queue themselves (batches) do so here; nothing in the base.
    virtual void AddToRender(CVisibleObjectCollection*) { }
    /// Whether the renderable is drawn as an instance batch.
    virtual bool IsInstancedRenderable() const { return false; }
    /// Whether a renderable of a combine package is drawn on its own: true without a
    /// package, else as its package says.
    virtual bool IsUnPackRendering() const;
    virtual bool IsRenderCmbPackage() const { return false; }
    /// Tells render combining that something about the renderable changes (before the
    /// change), so that a package drawing it lets it go first. Nothing unless global combining
    /// is on, the renderable has a node, is no package itself and is not being packed.
    virtual void RenderCmbUnpack(EnRenderCmbEditType type) const;

    int Priority() const { return m_priority; }
    std::uint32_t UserFlag() const { return m_userFlag; }
    void SetUserFlag(std::uint32_t flag) { m_userFlag = flag; }

    /// The node that holds the renderable, or null; not counted.
    CSceneNode* GetSceneNode() const { return m_sceneNode; }
    void SetSceneNode(CSceneNode* node) { m_sceneNode = node; }

    /// The link into a combine package, or null; not counted (the package owns it).
    CRenderCmbLinker* GetRenderCmbLinker() const { return m_renderCmbLinker; }
    void SetRenderCmbLinker(CRenderCmbLinker* linker) { m_renderCmbLinker = linker; }
    /// Whether it is being packed or unpacked: global combining is on and its linker is in
    /// RCS_LINKED or RCS_UNPACKED.
    bool InOnRenderCmbProcessing() const;
    /// Whether the renderable is drawn from a combine package: global combining is on and
    /// its linker says it is packed (RCS_PACKED).
    bool IsOnRenderCmbState() const;

    /// With the large-coordinate fix on and the renderable's node (the renderable itself
    /// without a node) in the registry: out = the translation to the current camera's
    /// reference origin, and applies is set. Otherwise applies is false and out is left alone.
    void CalLargeCoordsMultMat(bool& applies, CMatrix4<float>& out) const;
    /// The same condition: out = world (the identity for null) followed by the translation to
    /// the current camera's reference origin, and applies is set. The matrix is kept in the
    /// record and recomputed only when force is set or the origin moved.
    void GetLargeCoordsWorldMatrix(bool force, bool& applies, CMatrix4<float>& out, const CMatrix4<float>* world);

protected:
    /// Widens the box by the positions of the data's buffer: every element of the buffer, or
    /// only the data's vertex count when packed (a slice of a combined buffer). A buffer locked
    /// by somebody else adds nothing.
    static void MergeVertexPositions(CBox3<float>& box, CVertexBufferData* data, bool packed);
    /// Every change of the geometry, clearing it included, ends here: the node's box is
    /// recomputed on its next read (re-filing the node in its spatial index) and observers
    /// of the node hear SNE_BOUNDING_BOX_DIRTY. Nothing without a node.
    void DirtyNodeBoundingBox();

    /// The package lets the renderable go (its other members leave as on an unpack) and no
    /// manager keeps its address.
    void LeaveRenderCombining();
    // Render-combine reactions of RenderCmbUnpack, on the current-view manager.
    void UpdateRenderCmbPostRequestProcess(EnRenderCmbEditType type) const;
    void UpdateRenderCmbTreeDirtyFlag(EnRenderCmbEditType type, bool wasOn) const;
    /// RCE_STATE_SET: SNE_RENDER_CMB_REFRESH; RCE_UNPACK to RCE_DATA_HANDED_OUT:
    /// SNE_RENDER_CMB_CHANGED and SNE_RENDER_CMB_REFRESH.
    void UpdateRenderCmbRefRenderNotify(EnRenderCmbEditType type) const;

    // The frustum picks of CheckInFrustumImplEx, by primitive kind.
    bool CheckPointSetInFrustum(const CFrustum& frustum, bool whole, CBufferPointIterator& points,
                                RaySceneQueryResult& result);
    bool CheckLineSegmentsInFrustum(const CFrustum& frustum, bool whole, CBufferLineIterator& segments,
                                    RaySceneQueryResult& result);
    bool CheckTriangleMeshInFrustum(const CFrustum& frustum, bool whole, CBufferTriangleIterator& triangles,
                                    EnFaceMode faceMode, RaySceneQueryResult& result);

private:
    /// The face mode the ray tests and the frustum test read triangles with.
    EnFaceMode HitTestFaceMode() const;

    EnPrimitiveType m_primitiveType = OT_POINT_LIST;
    CRefPtr<CStateSet> m_stateSet;
    CRefPtr<CEffect> m_effect;
    CSceneNode* m_sceneNode = nullptr;
    CRenderCmbLinker* m_renderCmbLinker = nullptr;
    std::uint32_t m_userFlag = 0;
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

    // The source's answers.
    std::uint32_t GetVertexCount() const override;
    std::uint32_t GetIndexCount() const override;
    EnPrimitiveType PrimitiveType() const override;
    bool IsBatchRenderable() const override;
    bool CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance) override;
    bool CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                              float tolerancePerDistance) override;
    bool CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole) override;
    bool CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole) override;
    CBox3<float> ComputeBoundingBoxImpl() override;
    void GetRenderOperation(CRenderOperation& operation) const override;

    /// The final source draws itself under this renderable's node (relative to the camera's
    /// reference origin with the large-coordinate fix on); nothing without a node.
    void Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker) override;
    /// Nothing: a reference renderable draws only through its node.
    void Render(CGraphicsDevice*) override { }
    /// The node's absolute transform (the identity without one), preceded, for a batch as
    /// final source, by the inverse of the batch's reference transform. Kept in the object
    /// until the next call.
    const CMatrix4<float>* GetWorldTransform(CGraphicsDevice* device) override;
    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// The source's type is the one drawn: nothing.
    void SetPrimitiveType(EnPrimitiveType) override { }

private:
    CRefPtr<CRenderable> m_source;
    mutable CRenderable* m_finalSource = nullptr;
    CMatrix4<float> m_worldTransform;
};

} // namespace kbe
