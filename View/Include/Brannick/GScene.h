#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GBatchProcessor.h>
#include <Brannick/GFirstFrameIndex.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GLight.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GUnitsConverter.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>
#include <Orvell/GSubject.h>

#include <Quillon/CBox3.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kbe {

class CBatchPackage;
class CBatchRenderable;
class CGraphicsDevice;
class CStaticBatch;
class CGroupNode;
class COcttreeSceneNode;
class CRaySceneQuery;
class CRenderCmbManage;
enum EnPrimRenderCmbStrategy : std::int32_t;
enum EnStreamRenderCmbStrategy : std::int32_t;
class CRenderableFilter;
class CSceneNode;
class CVisualNode;
class CVisualNodeFilter;
struct SceneStatus;

/// The tone-mapping operator; the tone-mapping technique gives the values meaning.
enum EnToneMappingType : std::int32_t
{
    TMT_NONE = 0, ///< colour unchanged
    TMT_LINEAR = 1,
    TMT_REINHARD = 2,
    TMT_UNCHARTED2 = 3, ///< filmic, white point 5.0
    TMT_OPTIMIZED_CINEON = 4
};

/// What a scene tells its observers (GSubject::Notify codes).
enum EnSceneEvent : unsigned int
{
    /// The graph or the scene changed: redraw. Data: the scene.
    SE_DIRTY = 0,
    /// Clear emptied the graph. Data: the scene.
    SE_CLEARED = 2,
    /// A light's shadow type changed, or a light with a shadow was destroyed. Data: the light.
    SE_SHADOW_SWITCHED = 3,
    /// A temporary change. Data: the scene.
    SE_TEMP_DIRTY = 4,
    /// The cursor changed. Data: the scene.
    SE_CURSOR_DIRTY = 5
};

/// Clip volumes by index; a volume is the list of its planes (a, b, c, d).
using ClipVolumeMap = std::map<std::uint32_t, std::vector<CVec4<double>>>;

/// The container a host fills with nodes and hands to a pass chain for drawing. It owns the
/// root group of the scene graph and, under it, the root octree node that indexes visual nodes
/// in space; the scene-wide drawing environment (lights, ambient colour, fog, tone mapping,
/// clip planes and clip volumes, units, work area); the first-frame voxel index; and the
/// reusable ray query. It is the subject whose events tell the pass chain to redraw.
///
/// Reference counted: it dies through its last Unref. Threads: the structural operations
/// (attach, detach, clear, bounds, the ray and light picks, the creation of the root node,
/// the root octree node and the first-frame index) take the process-wide scene lock
/// (CGlobalLocker); everything else runs unlocked on the frame thread, and a host thread that
/// edits the graph meanwhile takes Lock()/CLocker around its edits. A frame holds the lock
/// from its preparation until it is finished (CRenderPassChain::DrawPasses), so such an edit
/// waits for the frame's end and never meets a cull, a draw or a walk of the first-frame
/// index. On the frame thread itself, between the budgeted draws of a split frame, the lock
/// does not wait for the frame (that thread holds it) but for the end of a prepare worker's
/// step, which then files the rest of the frame at once (CRenderScenePass::Draw); attach,
/// detach, clear and the picks wait so too, the bounds and the creations do not. Observers
/// hear of a change on the thread that made it, inside the lock where the change is locked.
class BRANNICK_API CScene : public GSubject, public CReferenced
{
public:
    /// Holds the scene lock for a scope; the scene pointer plays no part in the locking.
    class BRANNICK_API CLocker
    {
    public:
        explicit CLocker(CScene* scene);
        ~CLocker();
        CLocker(const CLocker&) = delete;
        CLocker& operator=(const CLocker&) = delete;

    private:
        [[maybe_unused]] CScene* m_scene;
    };

    /// Builds the scene state set (depth test on, vertex colour tracking 3), the two selection
    /// state sets (yellow, lit and unlit) under the scene lock, and the ray query (zero ray,
    /// mask 0xFFFFFFFF).
    CScene();
    /// A scene owns its lights, its index and its rebuild thread: it is not copied.
    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    /// Does nothing.
    void Prepare() { }

    // ---- Lock and update bracket ----
    void Lock();
    void Unlock();
    /// The scene pass does not draw while the depth is above 0; unbalanced calls may drive it
    /// negative, which counts as not in an update.
    void BeginUpdate() { ++m_updateDepth; }
    void EndUpdate() { --m_updateDepth; }
    bool IsInUpdate() const { return m_updateDepth > 0; }

    // ---- Graph ----
    /// The root group, created (with this scene) on first use.
    CGroupNode* GetRootNode();
    /// The root octree node, created on first use as a child of the root group.
    COcttreeSceneNode* GetRootOcttreeNode();
    /// Adds the node to the root group under the scene lock, then SE_DIRTY and dirty; nothing
    /// for null.
    void AttachObject(CVisualNode* node);
    /// Adds every non-null node to the root group under the scene lock, then SE_DIRTY and
    /// dirty, also when nothing was added.
    void AttachObjects(const std::vector<CVisualNode*>& nodes);
    /// Removes the node from the root group under the scene lock, then SE_DIRTY and dirty.
    /// Answers −1 in every case.
    int DetachObject(CVisualNode* node);
    /// Removes the nodes from the root group under the scene lock; SE_DIRTY and dirty once when
    /// any was removed.
    void DetachObjects(const std::vector<CVisualNode*>& nodes);
    /// Whether the node belongs to this scene (not null).
    bool IsInScene(CVisualNode* node) const;
    /// Under the scene lock: drops the scene's render-combine manager, stops the first-frame
    /// rebuild and empties the index, forgets the pre-computed-transform nodes, empties the
    /// root group (the root octree node included, made again on the next request), then
    /// SE_CLEARED. The settings (lights, clip planes, fog ...) stay.
    void Clear();
    /// The first node below the root, depth first, with the id or the tag pointer; not locked.
    CSceneNode* GetSceneNodeByID(std::int64_t id);
    CSceneNode* GetSceneNodeByTagPointer(void* tag);
    /// The root group's box, read under the scene lock; a copy, since the box may change as
    /// soon as the lock is released.
    CBox3<float> GetBoundingBox();
    /// The root group's box when it is valid and finite, else the safe box centred at the
    /// origin (half sizes not above 0 become 1).
    CBox3<float> GetSafeBoundingBox();
    /// The box of the part of the safe bounding box that the clip planes keep (clip volumes
    /// play no part); the safe box itself without clip planes, or when they keep none of it.
    CBox3<float> GetClippedSafeBoundingBox();
    /// Components not above 0 become 2.
    void SetSafeBoxSize(const CVec3<float>& size);
    /// The union of the safe bounding box and the box; false, changing nothing, for a box
    /// that is not valid or not finite.
    bool SetWorkArea(const CBox3<float>& box);
    /// Empty again.
    void ResetWorkArea() { m_workArea = CBox3<float>(); }
    const CBox3<float>& GetWorkArea() const { return m_workArea; }

    // ---- Dirty flags and events ----
    /// Event 0, then dirty.
    void SetDirty();
    bool IsDirty() const { return m_dirty.load(); }
    void ClearDirty() { m_dirty = false; }
    /// Event 4 after the flag, also for false.
    void SetTempDirty(bool dirty);
    bool GetTempDirty() const { return m_tempDirty; }
    void CleanTempDirty() { m_tempDirty = false; }
    /// Event 5 after the flag.
    void SetCursorDirty(bool dirty);
    bool GetCursorDirty() const { return m_cursorDirty; }
    void CleanCursorDirty() { m_cursorDirty = false; }
    /// Also every light's that casts a shadow.
    void SetShadowDirty(bool dirty);
    bool GetShadowDirty() const { return m_shadowDirty; }
    void SetSSAODirty(bool dirty) { m_ssaoDirty = dirty; }
    bool GetSSAODirty() const { return m_ssaoDirty; }

    // ---- Lights (at most eight; the scene owns and deletes them; not locked) ----
    static constexpr std::size_t MAX_LIGHTS = 8;
    /// The scene takes the light and answers true. Refused with false, the light staying the
    /// caller's, for a ninth light, a null light, an empty name or a name the scene already
    /// holds (each logged at LL_INVALID_ARGUMENT).
    bool AddLight(const CLight* light);
    /// The light of that name, created when the scene has none. Throws CErrorException when
    /// the scene already holds eight lights, whatever the name.
    CLight* CreateLight(const std::wstring& name);
    /// A new light named "light_" and a number that no light of the scene has. Throws as
    /// the named form.
    CLight* CreateLight();
    /// Null when the scene has no light of that name.
    CLight* GetLight(const std::wstring& name) const;
    const LightMap& GetLights() const { return m_lights; }
    /// Deletes the light of that name, when there is one.
    void DestroyLight(const std::wstring& name);
    /// Deletes every light and sets the ambient colour back to (100, 100, 100, 255).
    void DestroyAllLights();
    /// The ambient colour, then each light by its place in the map.
    void SetLightingToDevice(CGraphicsDevice* device) const;

    // ---- Environment ----
    void SetAmbient(const CColor& colour) { m_ambient = colour; }
    const CColor& GetAmbient() const { return m_ambient; }
    void SetFog(EnFogMode mode, const CColor& colour, float density, float start, float end);
    EnFogMode GetFogMode() const { return m_fogMode; }
    const CColor& GetFogColor() const { return m_fogColour; }
    float GetFogStart() const { return m_fogStart; }
    float GetFogEnd() const { return m_fogEnd; }
    float GetFogDensity() const { return m_fogDensity; }
    void SetGlobalFogParamsToDevice(CGraphicsDevice* device) const;
    void SetToneMappingExposure(float exposure) { m_toneMappingExposure = exposure; }
    float GetToneMappingExposure() const { return m_toneMappingExposure; }
    void SetToneMappingType(EnToneMappingType type) { m_toneMappingType = type; }
    EnToneMappingType GetToneMappingType() const { return m_toneMappingType; }

    // ---- Clip planes and clip volumes (no limit on their number; not locked). A point is
    // kept on the side a plane's normal points to: a·x + b·y + c·z + d ≥ 0 ----
    /// Stores the plane under the index, replacing one held there.
    void AddClipPlane(std::uint32_t index, const CVec4<double>& plane) { m_clipPlanes[index] = plane; }
    /// The plane through the point with the unit normal (a normal shorter than 1.1920929e-07
    /// becomes zero).
    void AddClipPlane(std::uint32_t index, const CVec3<float>& point, const CVec3<float>& normal);
    /// The held plane, to change in place; for an index that is not held, a zero plane that is
    /// zero again on every such call, so that writing to it changes no later answer.
    CVec4<double>& GetClipPlane(std::uint32_t index);
    /// The held plane, or a zero plane.
    const CVec4<double>& GetClipPlane(std::uint32_t index) const;
    void RemoveClipPlane(std::uint32_t index) { m_clipPlanes.erase(index); }
    const ClipPlaneMap& GetClipPlanes() const { return m_clipPlanes; }
    /// Stores a copy of the planes under the index, replacing a volume held there.
    void AddClipVolume(std::uint32_t index, const std::vector<CVec4<double>>& planes) { m_clipVolumes[index] = planes; }
    /// The held planes, or an empty list.
    const std::vector<CVec4<double>>& GetClipVolume(unsigned short index) const;
    void RemoveClipVolume(unsigned short index) { m_clipVolumes.erase(index); }
    void RemoveAllClipVolumes() { m_clipVolumes.clear(); }
    const ClipVolumeMap& GetClipVolumes() const { return m_clipVolumes; }
    void SetClipPlaneToDevice(CGraphicsDevice* device) const;
    void EnableClipAlongNormalPositiveDirection(bool enable) { m_clipAlongNormalPositiveDirection = enable; }
    bool IsClipAlongNormalPositiveDirectionEnabled() const { return m_clipAlongNormalPositiveDirection; }

    // ---- Units ----
    EnUnits GetUnits() const { return m_units; }
    /// Metres per unit of the scene.
    double GetMeterScale() const;
    /// The factor that turns a length in the scene's units into the unit.
    double GetUnitsScale(EnUnits units) const;
    /// Rescales the geometry from the scene's units into the unit (also for the same unit,
    /// by 1), then takes the unit.
    void SetupUnits(EnUnits units);
    /// Multiplies the positions of every plain primitive renderable (not a derived kind) of
    /// every visual node that is not a temporary node (TNT_TEMPORARY) by the factor, in place;
    /// node transforms, boxes, lights, clip planes, the work area and the safe box stay. Then
    /// SE_DIRTY and dirty. Not locked.
    void RescaleWorldUnits(double factor);

    // ---- State sets, resources, first-frame index ----
    /// The scene-wide base state.
    CStateSet* GetStateSet() const { return m_stateSet.get(); }
    /// The yellow selection state set, unlit or lit.
    CStateSet* GetSelectStateSet(bool unlit) const;
    /// Releases the shared state sets and textures that only their managers hold.
    void ClearUnreferencedResources();
    /// The scene's voxel index (granularity 128, no thread running), created under the scene
    /// lock on first use. It observes nothing until the host gives it a root node.
    CFirstFrameIndex* GetFirstFrameOptimazer();

    // ---- Reports ----
    /// The counts of the whole graph (CSceneStatusVisitor), taken under the scene lock.
    void GetStatus(SceneStatus& status);
    /// Writes the memory table of the graph by node kind (CNodeMemVisitor) and answers its
    /// total bytes. Not locked: the caller keeps the graph still meanwhile.
    std::uint64_t DumpSceneMemory(std::wostream& out);

    // ---- Batching (forwarded to the scene's batch processor) ----
    /// The frame's batch processing and packing, run by the scene pass before it culls.
    void PackBatchPackage();
    void SetPackStrategy(EnPackStrategy strategy);
    void RequestBatchProcess(CRefPtr<CBatchRenderable>& renderable);
    void UnrequestBatchProcess(CBatchRenderable* renderable);
    void RequestPack(const std::wstring& group, CStaticBatch* batch);
    void UnrequestPack(const std::wstring& group, CStaticBatch* batch);
    void GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const;
    /// Hands out the spatial render priorities (CSpacePriorityOptimizer) to the objects of the
    /// root octree and to the batch packages, and logs the statistics. On demand, never per
    /// frame; the caller keeps the graph still meanwhile.
    void OptimizeSpacePriority();
    /// The batch memory table; 0 and nothing written before anything was packed.
    std::uint64_t DumpBatchMemory(std::wostream& out) const;
    CBatchProcessor& GetBatchProcessor() { return *m_batchProcessor; }

    // ---- Render combining (the manager is registered per scene, not held) ----
    /// The scene's manager, created switched on and registered when there is none.
    CRenderCmbManage* GetOrCreateRenderCmbManage();
    /// The manager's cull-scene optimisation; nothing while global combining is off or
    /// without a manager.
    void EnableCullSceneOptimization();
    void DisableCullSceneOptimization();
    /// Drops the scene's manager (also while global combining is off).
    void RenderableCombineDestory();
    /// The first combine: the renderables of the plain visual nodes below the group are
    /// merged into packages. Nothing while global combining is off, the manager is switched
    /// off or the group is null.
    void RenderableCombine(CGroupNode* group, bool combineTransparent, bool useVBO, bool spreadCompressedMultiIndex);
    /// Packs everything waiting; nothing while global combining is off.
    void RenderableReCombine();
    // The manager's settings; nothing (false or 0) while global combining is off.
    void EnableAutoBatchRenderCombine();
    void DisableAutoBatchRenderCombine();
    void SetAutoBatchRenderableNumLimitOnPaint(std::uint64_t limit);
    std::uint64_t AutoBatchRenderableNumLimitOnPaint();
    void SetAutoBatchRenderableNumLimitFreeTime(std::uint64_t limit);
    std::uint64_t AutoBatchRenderableNumLimitFreeTime();
    void SetPrimitiveRenderCombineStrategy(EnPrimRenderCmbStrategy strategy);
    void SetStreamRenderCombineStrategy(EnStreamRenderCmbStrategy strategy);
    void SetRestoreData(bool restore);
    bool IsRestoreData();

    // ---- Nodes whose absolute transform the scene pass computes before it culls (not
    // counted) ----
    void InsertPreComputeTransformNode(CSceneNode* node) { m_preComputeTransformNodes.insert(node); }
    /// False when the node was not in the set.
    bool RemovePreComputeTransformNode(CSceneNode* node) { return m_preComputeTransformNodes.erase(node) > 0; }
    const std::set<CSceneNode*>& GetPreComputeTransformNodeSet() const { return m_preComputeTransformNodes; }

    // ---- Picking and queries ----
    /// The query the scene owns.
    CRaySceneQuery* GetRaySceneQueryInstance() const { return m_rayQuery.get(); }
    /// A new query for this scene with the ray and the mask; reference count 0.
    CRaySceneQuery* CreateRayQuery(const CRay3f& ray, unsigned int mask);
    /// Under the scene lock: the node of the nearest hit along the ray that survives the
    /// scene's clip planes and volumes (as the hit renderable's state set switches them), or
    /// null. The hit point is written when a node is answered and the pointer is given.
    CVisualNode* PickObject(const CRay3f& ray, CVec3<float>* hitPoint, float tolerance, float tolerancePerDistance,
                            CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter);
    /// Appends the nodes the frustum hits; answers the size of the list (entries it held
    /// before included). An invalid frustum finds nothing. Not locked.
    int PickObject(const CFrustum& frustum, std::vector<CSceneNode*>& nodes, bool whole, CVisualNodeFilter* nodeFilter,
                   CRenderableFilter* renderableFilter);
    /// The same for a lasso: one frustum per triangle of the near and far point lists (see
    /// CFrustum::BuildTriangleFrustums); lists that build none find nothing. Not locked.
    int PickObject(const std::vector<CVec3<float>>& front, const std::vector<CVec3<float>>& back,
                   std::vector<CSceneNode*>& nodes, CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter);
    /// Appends the ids of the nodes selected by the frustum (and the ray, for nodes it only
    /// crosses), each once; answers the size of the list. An invalid frustum selects nothing.
    /// Not locked.
    int SelectObjects(const CRay3f& ray, const CFrustum& frustum, std::vector<std::int64_t>& ids, bool whole,
                      CVisualNodeFilter* nodeFilter);
    /// Appends the ids of the nodes under the frustum; answers the size of the list. An
    /// invalid frustum finds nothing. Not locked.
    int HoverObjects(const CFrustum& frustum, std::vector<std::int64_t>& ids);
    /// Removes from the list, keeping the order of the rest, every node that one of the
    /// lasso's triangle frustums hits. Not locked.
    void CullObject(const std::vector<CVec3<float>>& front, const std::vector<CVec3<float>>& back,
                    std::vector<CSceneNode*>& nodes);
    /// Under the scene lock: the nearest light (not directional) within half a degree of the
    /// ray, nearer than `point` when it is given; `point` then receives the place along the ray
    /// at the light's distance.
    CLight* PickLight(const CRay3f& ray, CVec3<float>* point);
    /// Whether the point at the distance along the ray survives the clip volumes (when there
    /// are any and clipVolumeEnabled) or else the clip planes; always true when
    /// clipPlaneEnabled is false.
    bool CheckAgainstClipPlane(const CRay3f& ray, float distance, bool clipPlaneEnabled, bool clipVolumeEnabled) const;

protected:
    /// Clears the graph and deletes the lights before it releases the rest.
    ~CScene() override;

    /// Builds the three state sets under the scene lock.
    void InitGlobalState();
    COcttreeSceneNode* GetOrNewRootOcttreeNode();
    /// Empties the root group and forgets the root octree node; no lock, no event.
    void FreeSceneNodes();

private:
    static constexpr CColor c_defaultAmbient{100, 100, 100, 255};

    CRefPtr<CStateSet> m_stateSet;
    /// Holds one reference; published once, read without the lock.
    std::atomic<CGroupNode*> m_rootNode{nullptr};
    /// Held by the root group as its child.
    std::atomic<COcttreeSceneNode*> m_rootOcttreeNode{nullptr};
    /// Holds one reference; published once, read without the lock.
    std::atomic<CFirstFrameIndex*> m_firstFrameIndex{nullptr};
    std::atomic<bool> m_dirty{false};
    bool m_tempDirty = false;
    bool m_cursorDirty = false;
    bool m_shadowDirty = true;
    bool m_ssaoDirty = true;
    bool m_clipAlongNormalPositiveDirection = true;
    CVec3<float> m_safeBoxSize{2000.0f, 2000.0f, 2000.0f};
    CBox3<float> m_workArea;
    CRefPtr<CRaySceneQuery> m_rayQuery;
    CRefPtr<CStateSet> m_selectStateSet;
    CRefPtr<CStateSet> m_selectStateSetUnlit;
    float m_toneMappingExposure = 1.0f;
    EnToneMappingType m_toneMappingType = TMT_NONE;
    CColor m_ambient = c_defaultAmbient;
    LightMap m_lights;
    std::uint32_t m_lightNameCounter = 0;
    ClipPlaneMap m_clipPlanes;
    ClipVolumeMap m_clipVolumes;
    EnFogMode m_fogMode = FOG_NONE;
    CColor m_fogColour = CColor::White;
    float m_fogStart = 0.0f;
    float m_fogEnd = 1.0f;
    float m_fogDensity = 0.001f;
    EnUnits m_units = UNITS_MILLIMETER;
    int m_updateDepth = 0;
    std::set<CSceneNode*> m_preComputeTransformNodes;
    /// Outlives the nodes, whose batch renderables withdraw their requests as they go.
    std::unique_ptr<CBatchProcessor> m_batchProcessor;
};

/// Collects every visual node of the graph it walks (pointers, no references).
class BRANNICK_API CCollectVisualNodeVisitor : public CNodeVisitor
{
public:
    CCollectVisualNodeVisitor() : CNodeVisitor(TM_CHILDREN) { }

    using CNodeVisitor::Visit;
    void Visit(CVisualNode* node) override { m_nodes.push_back(node); }

    const std::vector<CVisualNode*>& GetVisualNodeArray() const { return m_nodes; }
    void ClearVisualNodeArray() { m_nodes.clear(); }

private:
    std::vector<CVisualNode*> m_nodes;
};

/// Switches the level-of-detail replacements of every visual node it walks on or off: the
/// flags that keep a node small on screen from being drawn as its box, as points or lines, or
/// hidden (SNF_LOD_NOT_BOX, SNF_LOD_NOT_POINT_LINE, SNF_LOD_NOT_HIDDEN). The host lets the
/// root accept it.
class BRANNICK_API CToggleLODOptionVisitor : public CNodeVisitor
{
public:
    enum TOGGLE_LOD : std::int32_t
    {
        /// Clear the flags: the replacements work again.
        TOGGLE_LOD_ENABLE = 0,
        /// Set them: no replacement.
        TOGGLE_LOD_DISABLE = 1
    };

    explicit CToggleLODOptionVisitor(TOGGLE_LOD toggle) : CNodeVisitor(TM_CHILDREN), m_toggle(toggle) { }

    using CNodeVisitor::Visit;
    /// Any other toggle leaves the node alone; every node is counted.
    void Visit(CVisualNode* node) override;

    bool IsEnableLOD() const { return m_toggle == TOGGLE_LOD_ENABLE; }
    int GetVisualNodeNum() const { return m_visited; }

private:
    TOGGLE_LOD m_toggle;
    int m_visited = 0;
};

} // namespace kbe
