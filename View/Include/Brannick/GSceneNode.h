#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimable.h>
#include <Brannick/GFrustum.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>
#include <Orvell/GObjTag.h>
#include <Orvell/GSubject.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kbe {

class CEffect;
class CGraphicsDevice;
class CGroupNodeBase;
class CNodeVisitor;
class CRenderableFilter;
class CScene;
class CSpatialIndex;
class CStateSet;
struct RaySceneQueryResult;

/// Bits of a scene node's flag word. A new node has SNF_DEFAULT.
enum EnSceneNodeFlag : std::int32_t
{
    /// Drawn in the overlay render group.
    SNF_OVERLAY = 0x1,
    /// Drawn in viewport pixels; also an overlay node. Its box is never recomputed.
    SNF_CANVAS = 0x2,
    /// Left out of the first-frame render queue (set by other subsystems); render groups
    /// hand the node's renderables out after their other entries.
    SNF_NOT_FIRST_FRAME = 0x4,
    // What a visual node too small on screen is not reduced to; see CVisualNode's LOD levels.
    SNF_LOD_NOT_BOX = 0x8,
    SNF_LOD_NOT_POINT_LINE = 0x10,
    SNF_LOD_NOT_HIDDEN = 0x20,
    /// Excluded from render combining.
    SNF_NO_RENDER_COMBINE = 0x40,
    /// Filed in the opaque render group whatever group was chosen for it.
    SNF_RENDER_OPAQUE = 0x80,
    /// A visual node left apart by render combining: never combined, nor asked for again
    /// when its package unpacks.
    SNF_NOT_RENDER_COMBINED = 0x100,
    /// Queued by the first-frame index in this frame.
    SNF_FIRST_FRAME_QUEUED = 0x200,
    /// Box changes of the node are not propagated (see SetNeedAndDirtyBoundingBox).
    SNF_NO_BOUNDING_BOX_PROPAGATION = 0x400,
    SNF_DEFAULT = SNF_LOD_NOT_BOX | SNF_LOD_NOT_POINT_LINE
};

/// What a scene node tells its observers (GSubject::Notify codes), shared by every node class.
enum EnSceneNodeEvent : unsigned int
{
    /// Data: the child or renderable.
    SNE_ADDED = 0,
    /// Data: the child or renderable.
    SNE_REMOVED = 1,
    /// Data: null.
    SNE_ALL_REMOVED = 2,
    /// Data: the node.
    SNE_BOUNDING_BOX_DIRTY = 3,
    /// Data: the node.
    SNE_VISIBILITY_CHANGED = 4,
    /// Data: the node.
    SNE_TRANSFORM_CHANGED = 5,
    /// Data: pointer to the new priority (int).
    SNE_PRIORITY_SET = 6,
    /// A renderable of the node changed its render-combine state. Data: null.
    SNE_RENDER_CMB_CHANGED = 7,
    SNE_RENDER_CMB_REFRESH = 8,
    /// New vertex data undid the node's large-coordinate re-basing. Data: pointer to the
    /// undone offset as CVec3<float>.
    SNE_LARGE_COORDS_UNDONE = 9
};

/// What changed about a node that render combining must hear of. A visual node passes it to
/// its renderables as an EnRenderCmbEditType.
enum EnRenderCmbNodeEditType : std::int32_t
{
    RCNE_NONE = 0,
    RCNE_TRANSFORM = 1,
    RCNE_VISIBILITY = 2,
    RCNE_SCENE = 3,
    RCNE_REMOVE = 4,
    RCNE_UNPACK = 5,
    RCNE_STATE_SET = 6,
    RCNE_COMBINE_EXCLUSION = 7
};

/// The base of every object in the scene graph: a place in the hierarchy (parent, scene), an
/// optional local transform with a cached absolute transform, a world-space bounding box
/// recomputed lazily, a flag word, visibility and culling switches, an object tag, the
/// bookkeeping of the spatial index and of occlusion queries, and the two-stage hit tests
/// (box first, then the exact test a node class supplies).
///
/// Matrices are row vectors, p × M: a node's absolute matrix is its local matrix times the
/// absolute matrix of its nearest ancestor that has a transform.
///
/// Reference counted: the parent group holds a reference, and so does the spatial index that
/// stores the node. Observers hear the changes listed in EnSceneNodeEvent, synchronously. No
/// lock of its own: the scene's owner thread (under the scene lock for structural changes)
/// changes it; cull walks only clear the first-frame flag and the frame stamp and read.
class BRANNICK_API CSceneNode : public CReferenced, public GSubject, public IObserver
{
public:
    /// Holds a node's local transform and caches its absolute one. Created by the node on
    /// first use and owned by it (node animation tracks hold further references). Node kinds
    /// of other subsystems derive their own animables from it.
    class BRANNICK_API CNodeAnimable : public CAnimable
    {
    public:
        /// Identity local and absolute matrices, dirty. The owner is not counted.
        explicit CNodeAnimable(CSceneNode* owner);
        /// A copy of the other's matrices and dirty switch, for another owner.
        CNodeAnimable(const CNodeAnimable& other, CSceneNode* owner);
        ~CNodeAnimable() override;
        CNodeAnimable(const CNodeAnimable&) = delete;
        CNodeAnimable& operator=(const CNodeAnimable&) = delete;

        /// Copies the local matrix and sets the dirty switch; the owner hears nothing.
        void SetTransform(const CMatrix4<float>& transform) override;
        /// The owner's DirtyTransform(true).
        void NotifyChanged() override;
        /// Copies the other animable's local matrix; the dirty switch stays.
        void Sync(CAnimable* other) override;
        const CMatrix4<float>* GetTransform() const override { return &m_local; }
        /// The local matrix times the absolute matrix of the owner's nearest ancestor with a
        /// transform, cached. Only a read with a device clears the dirty switch; a read
        /// without one (box computations) recomputes every time.
        const CMatrix4<float>* GetAbsoluteTransform(CGraphicsDevice* device) override;

        CSceneNode* GetOwner() const { return m_owner; }
        bool IsDirty() const { return m_dirty; }
        void SetDirty() { m_dirty = true; }

    protected:
        friend class CSceneNode;

        CSceneNode* m_owner;
        CMatrix4<float> m_local;

    private:
        /// The heap bytes beyond the animable itself: the composed matrix once made.
        std::size_t GetHeapBytes() const;

        /// The absolute matrix last answered: the local matrix itself while no ancestor has
        /// a transform (most nodes of a large scene), else the composed one, kept from the
        /// first time an ancestor has one. Made at most once; atomic because cull workers may
        /// read a shared ancestor's matrix at the same time.
        const CMatrix4<float>* LastAbsolute() const;
        CMatrix4<float>& Composed();

        std::atomic<CMatrix4<float>*> m_composed{nullptr};

    protected:
        bool m_dirty = true;
    };

    /// A node animable whose absolute matrix is computed from the view (screen-placed,
    /// screen-sized or camera-facing nodes) rather than from the parent chain alone: it keeps
    /// that matrix itself.
    class BRANNICK_API CViewPlacedAnimable : public CNodeAnimable
    {
    public:
        explicit CViewPlacedAnimable(CSceneNode* owner) : CNodeAnimable(owner) { }
        CViewPlacedAnimable(const CViewPlacedAnimable& other, CSceneNode* owner)
            : CNodeAnimable(other, owner), m_absolute(other.m_absolute)
        { }

    protected:
        friend class CNodeAnimable;

        CMatrix4<float> m_absolute;
    };

    CSceneNode();
    /// Copies the other's value: transform (into an animable of its own), flags, switches,
    /// tag, weight, old state set, occlusion state, frame stamp, parent and scene. Not
    /// copied: observers, and the spatial index, which does not hold the copy.
    CSceneNode(const CSceneNode& other);
    /// Copies the value as the copy constructor does; the target keeps its own parent,
    /// scene, spatial index, observers, reference count and animable (which takes the local
    /// matrix), and files itself again where its new box places it.
    CSceneNode& operator=(const CSceneNode& other);

    // ---- Node state set and effect (they live in the renderables of a visual node) ----
    /// Keeps the state set now in force as the old state set; a plain node has none.
    virtual void SetNodeStateSet(CStateSet* stateSet);
    virtual CStateSet* GetNodeStateSet() const;
    virtual CStateSet* GetOldStateSet() const;
    virtual CStateSet* GetOrCreateNodeStateSet();
    virtual void SetNodeEffect(CEffect* effect);
    virtual CEffect* GetNodeEffect() const;

    // ---- Transform: each replaces the whole local matrix (creating the animable) and
    // announces the change (SNE_TRANSFORM_CHANGED), dirtying the boxes up the hierarchy ----
    virtual void SetPosition(const CVec3<float>& position);
    /// Rotation by angle (radians) about the axis through centre.
    virtual void SetRotate(const CVec3<float>& centre, const CVec3<float>& axis, const float& angle);
    /// Scaling about centre.
    virtual void SetScale(const CVec3<float>& centre, const CVec3<float>& scale);
    virtual void SetTransform(const CMatrix4<float>& transform);
    /// Marks the absolute matrix for recomputation, tells observers when notify is set, and
    /// dirties the box.
    virtual void DirtyTransform(bool notify);

    // ---- Walks ----
    /// The parent's AcceptVisitor.
    virtual void Ascend(CNodeVisitor* visitor);
    /// Lets the node's children accept the visitor; a leaf has none.
    virtual void Traverse(CNodeVisitor* visitor);
    /// Calls the visitor's Visit overload of the node's own class.
    virtual void AcceptVisitor(CNodeVisitor* visitor);

    // ---- Place in the hierarchy ----
    /// Makes the scene's render-combine manager current (that of the present scene for null)
    /// and stores the scene; not counted.
    virtual void SetScene(CScene* scene);
    virtual CScene* Scene() const { return m_scene; }
    /// Not counted: the parent owns the child.
    virtual void SetParent(CGroupNodeBase* parent);
    virtual CGroupNodeBase* GetParent() const { return m_parent; }
    virtual bool IsOverlayNode() const { return false; }
    virtual bool IsGroupNode() const { return false; }

    // ---- Bounding box, world space ----
    /// Recomputes the box first when it is dirty.
    virtual const CBox3<float>& GetBoundingBox();
    /// Stores the box as computed and files the node in its spatial index under it.
    virtual void SetBoundingBox(const CBox3<float>& box);
    /// Marks the box for recomputation: re-files the node in its spatial index, tells the
    /// observers (SNE_BOUNDING_BOX_DIRTY) and dirties the parent's box. Nothing at all with
    /// SNF_NO_BOUNDING_BOX_PROPAGATION.
    virtual void DirtyBoundingBox();
    /// The box including hidden parts (a group's hidden children); the box for a leaf.
    virtual CBox3<float> GetAllBoundingBoxWithInvisible();
    virtual bool IsSpatialIndexable() const { return true; }

    virtual void SetVisible(bool visible);
    virtual int Flags() const { return m_flags; }
    virtual void SetTag(const GObjTag& tag) { m_tag = tag; }
    virtual void SetPriority(int priority) = 0;

    // ---- Hit tests: the box test, then the exact test ----
    virtual bool HitTest(const CFrustum& frustum, bool whole, CRenderableFilter* filter);
    virtual bool HitTest(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance);
    virtual bool HitTestEX(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool whole,
                           CRenderableFilter* filter);
    virtual bool HitTestEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                           float tolerancePerDistance, CRenderableFilter* filter);
    /// Exact frustum test that appends one result; false for a node without geometry.
    virtual bool CheckInFrustumEx(const CFrustum& frustum, std::vector<RaySceneQueryResult>& results, bool whole,
                                  CRenderableFilter* filter);
    virtual bool SelectTest(const CRay3f& ray, const CFrustum& frustum, bool whole);
    virtual bool HoverTest(const CFrustum& frustum);
    /// Exact tests; false for a node without geometry.
    virtual bool CheckIntersect(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance);
    virtual bool CheckIntersectEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                                  float tolerancePerDistance, CRenderableFilter* filter);
    virtual bool CheckInFrustum(const CRay3f& ray, const CFrustum& frustum, bool whole, CRenderableFilter* filter);
    /// The box against a ray widened by tolerance + tolerancePerDistance × the distance of
    /// the box along it. An empty box passes every box test.
    virtual bool CheckBoxIntersect(const CRay3f& ray, float tolerance, float tolerancePerDistance);
    /// position = the frustum's answer for the box (left as it is for an empty box); true
    /// unless outside.
    virtual bool CheckBoxInFrustum(const CFrustum& frustum, EnContainPos& position);
    virtual bool CheckBoxInFrustum(const CFrustum& frustum);
    virtual bool CheckBoxHover(const CFrustum& frustum);

    virtual void RenderCmbUnpack(EnRenderCmbNodeEditType type);
    /// The octree cell that stores the node; null for a node kind that is not stored.
    virtual CSceneNode* GetOctContainer() const { return nullptr; }
    virtual void SetOctContainer(CSceneNode*) { }
    /// Where that cell keeps the node in its list, so that it lets go of it without a search:
    /// the cell's own record, kept by every node kind that keeps its cell.
    virtual std::uint32_t GetOctSlot() const { return 0; }
    virtual void SetOctSlot(std::uint32_t) { }

    // ---- IObserver ----
    void Update(unsigned int event, void* data) override;

    /// The observer list, the node's own fields and its animable.
    virtual std::uint64_t GetManageredMemBytes() const;

    // ---- Transform access ----
    /// The animable, created (identity, owned by this node) on first use.
    CAnimable* GetAnimable();
    /// The local matrix; null without an animable.
    const CMatrix4<float>* GetTransform() const;
    /// The absolute matrix of the node's nearest holder of a transform, itself or an
    /// ancestor; null when none has one. See CNodeAnimable::GetAbsoluteTransform.
    const CMatrix4<float>* GetAbsoluteTransform(CGraphicsDevice* device);
    /// Whether no transform up the chain from the node is computed otherwise than from its
    /// local matrix (as those of screen-positioned or camera-facing nodes are), so that the
    /// absolute matrix changes only when some local matrix or parent does.
    bool HasPlainTransformChain() const;
    bool IsDirtyTransform() const;
    /// Ask the processor to bring into its cache what drawing the node reads, a few draws
    /// ahead of drawing it: the node's own fields, and (once those are in) its animable's
    /// matrices. They read and change nothing of the node's value.
    void PrefetchFields() const noexcept;
    void PrefetchTransform() const noexcept;

    /// Logs at LL_FAILED_OPERATION and answers true when GetAllBoundingBoxWithInvisible() is beyond the
    /// coordinate limit (see ExceedsCoordinateLimit).
    bool IsBoxExceedsLimitation();
    /// Whether the box's centre, or failing that its size, has a coordinate of magnitude 1e10
    /// or more, taken from the corners as they stand: an empty box counts (its size is
    /// infinite).
    static bool ExceedsCoordinateLimit(const CBox3<float>& box);
    /// Switches box propagation off (need false) or on again, dirtying the boxes that had it
    /// off, for the node and everything below it.
    void SetNeedAndDirtyBoundingBox(bool need);
    bool IsNeedDirtyBoundingBox() const { return !HasFlag(SNF_NO_BOUNDING_BOX_PROPAGATION); }
    bool IsBoundingBoxDirty() const { return m_boxDirty; }

    /// SNF_NO_RENDER_COMBINE makes the node leave its combine packages first: always when
    /// added, only when it was set when cleared.
    void AddFlag(int flag);
    void ClearFlag(int flag);
    bool HasFlag(int flag) const { return (m_flags & flag) == flag; }

    bool IsVisible() const { return m_visible; }
    bool GetIsFrustumCulling() const { return m_frustumCulling; }
    void SetIsFrustumCulling(bool culling) { m_frustumCulling = culling; }
    const GObjTag& Tag() const { return m_tag; }
    std::int64_t GetID() const { return m_tag.GetObjID(); }
    void SetID(std::int64_t id) { m_tag.SetObjID(id); }
    float Weight() const { return m_weight; }
    void SetWeight(float weight) { m_weight = weight; }
    /// Not counted.
    CSpatialIndex* GetSpatialIndex() const { return m_spatialIndex; }
    void SetSpatialIndex(CSpatialIndex* index) { m_spatialIndex = index; }

    // Occlusion state: the answers of the last two queries.
    bool IsPreVisible() const { return m_preVisible; }
    void SetPreVisible(bool visible) { m_preVisible = visible; }
    bool IsCurVisible() const { return m_curVisible; }
    void SetCurVisible(bool visible) { m_curVisible = visible; }
    std::uint32_t GetQueryID() const { return m_queryId; }
    void SetQueryID(std::uint32_t id) { m_queryId = id; }
    /// A non-zero stamp makes the cull visitor skip the node once and reset the stamp.
    std::uint32_t FrameStamp() const { return m_frameStamp; }
    void SetFrameStamp(std::uint32_t stamp);

    /// While a frame holds the scene (from its preparation until it is finished), the last
    /// reference keeps the object alive until the frame is finished: the frame's queues may
    /// still point to it.
    int Unref() const noexcept override;

protected:
    /// Releases the animable, the old state set and the tag, and leaves the large-coordinate
    /// registry.
    ~CSceneNode() override;

    /// Event 5 with the node.
    virtual void NotifyRelativeTransformChanged();
    /// Brings m_box up to date; nothing for a node without geometry.
    virtual void ComputeBoundingBox();

    /// Replaces the box by the box around its eight corners transformed by m (with the
    /// division by w); nothing for a null m or an empty box.
    void TransformBoundingBox(const CMatrix4<float>* m);
    /// The node's animable, created on first use, as the node's own type.
    CNodeAnimable& Animable();

    // Ordered by alignment, the flags last, so that no padding sits between the fields and a
    // derived node's small fields fill the tail: scenes hold millions of nodes.
    CGroupNodeBase* m_parent = nullptr;
    /// Node kinds with animables of their own install them here before first use.
    CRefPtr<CNodeAnimable> m_animable;
    CScene* m_scene = nullptr;
    CSpatialIndex* m_spatialIndex = nullptr;
    CRefPtr<CStateSet> m_oldStateSet;
    GObjTag m_tag;
    CBox3<float> m_box;
    int m_flags = SNF_DEFAULT;
    float m_weight = 0.0f;
    std::uint32_t m_queryId = 0;
    std::uint32_t m_frameStamp = 0;
    bool m_boxDirty = true;
    bool m_visible = true;
    bool m_frustumCulling = true;
    bool m_preVisible = true;
    bool m_curVisible = true;

private:
    /// The node's value without its links (see the copy operations).
    void CopyValue(const CSceneNode& other);
    /// The two halves of a box change: the index (if any) lets go of the node while its old
    /// box is in force, and afterwards files it under the new one, observers hear SNE_BOUNDING_BOX_DIRTY and
    /// the parent's box becomes dirty.
    CSpatialIndex* LeaveSpatialIndex();
    void ReturnToSpatialIndex(CSpatialIndex* index);
};

} // namespace kbe
