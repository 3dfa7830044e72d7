/*
 * Owns one scene: its node tree, lights, clip planes, fog, units and selection colours, and the
 * helpers that batch and combine what is drawn. The root group, the octree node and the
 * first-frame index are made on first request under the engine lock and then read without it
 * through atomic pointers. Edits to the tree take the global lock, change the root's children,
 * then notify observers and mark the scene dirty. Render combining lives outside the scene, in a
 * global registry keyed by the scene's address, so the scene must remove its entry before it dies.
 */
#include <Brannick/GScene.h>

#include "Core/GSceneFrameHold.h"

#include <Brannick/GBatchRenderable.h>
#include <Brannick/GGlobalLocker.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbVisitor.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GSpacePriorityOptimizer.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVoxelIndex.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <typeinfo>

namespace kbe {

namespace {

constexpr CColor c_selectionColour{255, 255, 0, 255};

CRenderCmbGlobalManage& RenderCombining()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance();
}

void LogRefusedLight(const wchar_t* message)
{
    CSingleton<CLogManager>::GetInstance().Log(std::wstring(message), LL_INVALID_ARGUMENT);
}

} // namespace

// ---- Lock --------------------------------------------------------------------------------------

CScene::CLocker::CLocker(CScene* scene) : m_scene(scene)
{
    // The held frame is settled before the lock is taken, in the same order as in Lock().
    CSceneFrameHold::SettleForEdit();
    CGlobalLocker::GetInstance().Lock();
}

CScene::CLocker::~CLocker()
{
    CGlobalLocker::GetInstance().Unlock();
}

void CScene::Lock()
{
    CSceneFrameHold::SettleForEdit();
    CGlobalLocker::GetInstance().Lock();
}

void CScene::Unlock()
{
    CGlobalLocker::GetInstance().Unlock();
}

// ---- Construction ------------------------------------------------------------------------------

CScene::CScene() : m_batchProcessor(std::make_unique<CBatchProcessor>())
{
    InitGlobalState();
    m_rayQuery = new CRaySceneQuery(this);
    m_rayQuery->SetRay(CRay3f());
    // All mask bits are set, so a query made with the scene's own ray query excludes nothing by
    // mask.
    m_rayQuery->SetQueryMask(0xFFFFFFFF);
}

CScene::~CScene()
{
    // Clear comes first because it still needs the root, the batch processor and the first-frame
    // index, which are released further down or with the members.
    Clear();
    DestroyAllLights();
    // Gives back the reference taken in GetFirstFrameOptimazer. The exchange empties the atomic
    // pointer before the object can go.
    if (CFirstFrameIndex* index = m_firstFrameIndex.exchange(nullptr))
        index->Unref();
    RenderCombining().RemoveRenderCmbManage(this);
    m_preComputeTransformNodes.clear();
    m_clipVolumes.clear();
    m_clipPlanes.clear();
    m_selectStateSetUnlit.reset();
    m_selectStateSet.reset();
    m_rayQuery.reset();
    // Matches the Ref in GetRootNode; a scene whose root was never asked for has nothing to
    // release.
    if (CGroupNode* root = m_rootNode.exchange(nullptr))
        root->Unref();
    m_stateSet.reset();
}

// Builds the scene's default state and two selection states of the same colour. The unlit one also
// switches lighting off, so that the colour shows without depending on lights; GetSelectStateSet
// picks between them.
void CScene::InitGlobalState()
{
    const CEngineSceneLock lock;
    m_stateSet = new CStateSet;
    m_stateSet->SetDepthTestEnabled(true);
    m_stateSet->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
    m_selectStateSet = new CStateSet;
    m_selectStateSet->SetAmbient(c_selectionColour);
    m_selectStateSet->SetDiffuse(c_selectionColour);
    m_selectStateSetUnlit = new CStateSet;
    m_selectStateSetUnlit->SetAmbient(c_selectionColour);
    m_selectStateSetUnlit->SetDiffuse(c_selectionColour);
    m_selectStateSetUnlit->SetLightingEnabled(false);
}

// ---- Graph -------------------------------------------------------------------------------------

CGroupNode* CScene::GetRootNode()
{
    // The quick path takes no lock. When it finds nothing, the pointer is read again under the
    // lock, since another thread may have made the root in between.
    if (CGroupNode* root = m_rootNode.load())
        return root;
    const CEngineSceneLock lock;
    if (!m_rootNode.load()) {
        auto* root = new CGroupNode;
        // The atomic member is a raw pointer and counts no reference, so one is taken by hand and
        // released in the destructor.
        root->Ref();
        root->SetScene(this);
        // Stored last: a thread on the quick path must not see a root whose scene is not yet set.
        m_rootNode = root;
    }
    return m_rootNode.load();
}

COcttreeSceneNode* CScene::GetRootOcttreeNode()
{
    return GetOrNewRootOcttreeNode();
}

// Makes the octree node on first use, with the same double check as GetRootNode. That method may
// take the engine lock again from inside this one, so the lock has to allow re-entry by the same
// thread.
COcttreeSceneNode* CScene::GetOrNewRootOcttreeNode()
{
    if (COcttreeSceneNode* node = m_rootOcttreeNode.load())
        return node;
    const CEngineSceneLock lock;
    if (!m_rootOcttreeNode.load()) {
        auto* node = new COcttreeSceneNode;
        GetRootNode()->AddChild(node);
        // A borrowed pointer: the root's child list keeps the node alive, which is why
        // FreeSceneNodes must null it after clearing the root.
        m_rootOcttreeNode = node;
    }
    return m_rootOcttreeNode.load();
}

void CScene::AttachObject(CVisualNode* node)
{
    if (!node)
        return;
    // Held to the end of the method, so observers of SE_DIRTY run with the global lock taken.
    const CLocker lock(this);
    GetRootNode()->AddChild(node);
    node->SetScene(this);
    Notify(SE_DIRTY, this);
    m_dirty = true;
}

// Adds many nodes under one lock and with one notification, where repeated AttachObject calls
// would lock and notify per node. Null entries are skipped, and the scene is marked dirty even for
// an empty list.
void CScene::AttachObjects(const std::vector<CVisualNode*>& nodes)
{
    const CLocker lock(this);
    CGroupNode* root = GetRootNode();
    for (CVisualNode* node : nodes)
        if (node)
            root->AddChild(node);
    Notify(SE_DIRTY, this);
    m_dirty = true;
}

int CScene::DetachObject(CVisualNode* node)
{
    if (!node)
        return -1;
    const CLocker lock(this);
    GetRootNode()->RemoveChild(node);
    Notify(SE_DIRTY, this);
    m_dirty = true;
    return -1;
}

// Like AttachObjects, locks and notifies once. If none of the nodes was a direct child of the
// root, observers hear nothing and the dirty flag keeps its value.
void CScene::DetachObjects(const std::vector<CVisualNode*>& nodes)
{
    const CLocker lock(this);
    CGroupNode* root = GetRootNode();
    bool removed = false;
    for (CVisualNode* node : nodes)
        if (node && root->RemoveChild(node))
            removed = true;
    if (!removed)
        return;
    Notify(SE_DIRTY, this);
    m_dirty = true;
}

// Compares the scene pointer kept in the node and does not search the tree. The node must not be
// null.
bool CScene::IsInScene(CVisualNode* node) const
{
    return node->Scene() == this;
}

// Empties the scene but leaves it usable: the root object and the first-frame index survive
// without contents, while lights, clip planes and clip volumes are kept. What refers to nodes from
// outside the tree, namely the combine manager, the index and the precompute list, is dropped
// before the nodes are freed.
void CScene::Clear()
{
    const CLocker lock(this);
    RenderCombining().RemoveRenderCmbManage(this);
    if (CFirstFrameIndex* index = m_firstFrameIndex.load())
        index->DestroyAndClear();
    m_preComputeTransformNodes.clear();
    FreeSceneNodes();
    m_batchProcessor->Clear();
    // The instanced draws knew batches and sources of the nodes just freed.
    if (CInstancePackageManager* instances = CInstancePackageManager::GetInstance())
        instances->FreeAll();
    Notify(SE_CLEARED, this);
}

// ---- Batching -------------------------------------------------------------------------------

void CScene::PackBatchPackage()
{
    m_batchProcessor->PackBatchPackage();
}

void CScene::SetPackStrategy(EnPackStrategy strategy)
{
    m_batchProcessor->SetPackStrategy(strategy);
}

void CScene::RequestBatchProcess(CRefPtr<CBatchRenderable>& renderable)
{
    m_batchProcessor->RequestBatchProcess(renderable);
}

void CScene::UnrequestBatchProcess(CBatchRenderable* renderable)
{
    m_batchProcessor->UnrequestBatchProcess(renderable);
}

void CScene::RequestPack(const std::wstring& group, CStaticBatch* batch)
{
    m_batchProcessor->RequestPack(group, batch);
}

void CScene::UnrequestPack(const std::wstring& group, CStaticBatch* batch)
{
    m_batchProcessor->UnrequestPack(group, batch);
}

void CScene::GetAllBatchPackages(std::vector<CBatchPackage*>& packages) const
{
    m_batchProcessor->GetAllBatchPackages(packages);
}

void CScene::OptimizeSpacePriority()
{
    CSpacePriorityOptimizer().Optimize(this);
}

std::uint64_t CScene::DumpBatchMemory(std::wostream& out) const
{
    return m_batchProcessor->DumpMemory(out);
}

void CScene::FreeSceneNodes()
{
    // Reads the pointer directly instead of calling GetRootNode, which would create a root just to
    // clear it.
    if (CGroupNode* root = m_rootNode.load())
        root->Clear();
    // The octree node was a child of the root and may be gone now. The next
    // GetOrNewRootOcttreeNode makes a fresh one.
    m_rootOcttreeNode = nullptr;
}

CSceneNode* CScene::GetSceneNodeByID(std::int64_t id)
{
    return GetRootNode()->GetChildRecursivelyById(id);
}

CSceneNode* CScene::GetSceneNodeByTagPointer(void* tag)
{
    return GetRootNode()->GetChildRecursivelyByTagPointer(tag);
}

// Returns a copy taken under the lock, because the root's own box can be recomputed later.
CBox3<float> CScene::GetBoundingBox()
{
    const CEngineSceneLock lock;
    return GetRootNode()->GetBoundingBox();
}

// Gives a finite box even for a scene without one, by falling back to a box around the origin with
// the edge lengths of m_safeBoxSize. Sizes (10, 0, 4) give halves (5, 1, 2), hence the box from
// (-5, -1, -2) to (5, 1, 2).
CBox3<float> CScene::GetSafeBoundingBox()
{
    const CEngineSceneLock lock;
    const CBox3<float>& box = GetRootNode()->GetBoundingBox();
    if (box.IsFinite())
        return box;
    CVec3<float> half = m_safeBoxSize / 2.0f;
    for (int axis = 0; axis < 3; ++axis)
        if (!(half[axis] > 0.0f))
            half[axis] = 1.0f;
    return {-half, half};
}

void CScene::SetSafeBoxSize(const CVec3<float>& size)
{
    const CLocker lock(this);
    // The substitute 2 becomes a half size of 1, the same value GetSafeBoundingBox puts in for an
    // unusable axis.
    for (int axis = 0; axis < 3; ++axis)
        m_safeBoxSize[axis] = size[axis] > 0.0f ? size[axis] : 2.0f;
}

// The work area is the given box merged with the scene's safe box, so it covers the scene as it is
// at the time of the call and does not follow later changes. A box that is not finite is refused
// and the old area stays.
bool CScene::SetWorkArea(const CBox3<float>& box)
{
    if (!box.IsFinite())
        return false;
    CBox3<float> area = GetSafeBoundingBox();
    area.Merge(box);
    m_workArea = area;
    return true;
}

// ---- Dirty flags -------------------------------------------------------------------------------

void CScene::SetDirty()
{
    // Observers are told before the flag is set, so one that reads the flag during SE_DIRTY sees
    // its earlier value. The two setters below store first and then notify.
    Notify(SE_DIRTY, this);
    m_dirty = true;
}

void CScene::SetTempDirty(bool dirty)
{
    m_tempDirty = dirty;
    Notify(SE_TEMP_DIRTY, this);
}

void CScene::SetCursorDirty(bool dirty)
{
    m_cursorDirty = dirty;
    Notify(SE_CURSOR_DIRTY, this);
}

void CScene::SetShadowDirty(bool dirty)
{
    // Lights with shadow type 0 are passed over, but the scene's own flag is stored whether or not
    // a light casts shadows.
    for (const auto& [name, light] : m_lights)
        if (light->GetShadowType() != 0)
            light->SetShadowDirty(dirty);
    m_shadowDirty = dirty;
}

// ---- Lights ------------------------------------------------------------------------------------

bool CScene::AddLight(const CLight* light)
{
    // The limit is tested first, so a full scene reports its count even for a null or unnamed
    // light. Once added, a light belongs to the scene, and DestroyLight or DestroyAllLights
    // deletes it.
    if (m_lights.size() >= MAX_LIGHTS) {
        LogRefusedLight(L"The lights count is already reach the max count!");
        return false;
    }
    if (!light) {
        LogRefusedLight(L"Fail to add light: pLight is null");
        return false;
    }
    if (light->GetName().empty()) {
        LogRefusedLight(L"Fail to add light: name of pLight is empty");
        return false;
    }
    // A light the scene could not hold would be neither kept nor freed: it stays the caller's.
    if (!m_lights.try_emplace(light->GetName(), const_cast<CLight*>(light)).second) {
        LogRefusedLight(L"Fail to add light: the scene already has a light of that name");
        return false;
    }
    return true;
}

// Returns the light already held under that name, or makes one. The limit is tested before the
// lookup, so a full scene throws even for a name it holds; GetLight is the way to read one then.
CLight* CScene::CreateLight(const std::wstring& name)
{
    if (m_lights.size() >= MAX_LIGHTS)
        KBE_THROW(L"The lights count is already reach the max count!");
    // The name is entered with a null light first, so that a CLight is constructed just when the
    // name was free.
    const auto [it, inserted] = m_lights.try_emplace(name, nullptr);
    if (inserted)
        it->second = new CLight(this, name);
    return it->second;
}

CLight* CScene::CreateLight()
{
    if (m_lights.size() >= MAX_LIGHTS)
        KBE_THROW(L"The lights count is already reach the max count!");
    // A name the host has taken is passed over, so that the new light is always the scene's.
    std::wstring name;
    do
        name = L"light_" + std::to_wstring(m_lightNameCounter++);
    while (m_lights.contains(name));
    return CreateLight(name);
}

CLight* CScene::GetLight(const std::wstring& name) const
{
    const auto it = m_lights.find(name);
    return it == m_lights.end() ? nullptr : it->second;
}

void CScene::DestroyLight(const std::wstring& name)
{
    const auto it = m_lights.find(name);
    if (it == m_lights.end())
        return;
    CLight* light = it->second;
    // Taken out of the map before the delete, for the same reason as in DestroyAllLights: a lookup
    // made while the light is dying must not find it.
    m_lights.erase(it);
    delete light;
}

void CScene::DestroyAllLights()
{
    // The map is emptied first: a light that casts a shadow notifies the scene while it is
    // deleted, and observers must not find it in the map any more.
    LightMap lights;
    lights.swap(m_lights);
    for (const auto& [name, light] : lights)
        delete light;
    // Removing the lights also puts the ambient colour back to its default, so a colour set by the
    // host has to be set again.
    m_ambient = c_defaultAmbient;
}

// Fills device slots from 0 upwards in the map's order. A light's slot is therefore not fixed:
// adding or destroying another one can shift it. Slots past the last light are not touched here.
void CScene::SetLightingToDevice(CGraphicsDevice* device) const
{
    device->SetAmbientLight(m_ambient);
    std::uint32_t index = 0;
    for (const auto& [name, light] : m_lights)
        device->SetLight(index++, light);
}

// ---- Environment -------------------------------------------------------------------------------

void CScene::SetFog(EnFogMode mode, const CColor& colour, float density, float start, float end)
{
    m_fogMode = mode;
    m_fogColour = colour;
    m_fogDensity = density;
    m_fogStart = start;
    m_fogEnd = end;
}

void CScene::SetGlobalFogParamsToDevice(CGraphicsDevice* device) const
{
    device->SetGlobalFogParams(m_fogMode, m_fogColour, m_fogDensity, m_fogStart, m_fogEnd);
}

// ---- Clip planes and volumes -------------------------------------------------------------------

void CScene::AddClipPlane(std::uint32_t index, const CVec3<float>& point, const CVec3<float>& normal)
{
    AddClipPlane(index, MakeClipPlane(point, normal));
}

// A missing index gives a reference to a shared zero plane and adds nothing to the map, so writing
// through it does not create a clip plane; AddClipPlane does.
CVec4<double>& CScene::GetClipPlane(std::uint32_t index)
{
    const auto it = m_clipPlanes.find(index);
    if (it != m_clipPlanes.end())
        return it->second;
    static CVec4<double> zero;
    // Zeroed again on each miss, since an earlier caller may have written through the reference it
    // got.
    zero = CVec4<double>();
    return zero;
}

const CVec4<double>& CScene::GetClipPlane(std::uint32_t index) const
{
    static const CVec4<double> zero;
    const auto it = m_clipPlanes.find(index);
    return it == m_clipPlanes.end() ? zero : it->second;
}

const std::vector<CVec4<double>>& CScene::GetClipVolume(unsigned short index) const
{
    // A static empty list lets the method return a reference for an unknown index without
    // inserting one, which a const map could not do.
    static const std::vector<CVec4<double>> none;
    const auto it = m_clipVolumes.find(index);
    return it == m_clipVolumes.end() ? none : it->second;
}

void CScene::SetClipPlaneToDevice(CGraphicsDevice* device) const
{
    device->SetGlobalClipPlane(m_clipPlanes);
}

// ---- Units -------------------------------------------------------------------------------------

double CScene::GetMeterScale() const
{
    return UnitsConverter::MeterScale(m_units);
}

double CScene::GetUnitsScale(EnUnits units) const
{
    return UnitsConverter::Convert(m_units, units);
}

void CScene::SetupUnits(EnUnits units)
{
    // The factor depends on the units in force so far, so m_units may be replaced only after it
    // has been worked out.
    RescaleWorldUnits(UnitsConverter::Convert(m_units, units));
    m_units = units;
}

// Multiplies the vertices of plain primitive renderables by the factor, leaving node transforms
// alone. With a factor of 1000, a vertex at x = 1.5 moves to x = 1500.
void CScene::RescaleWorldUnits(double factor)
{
    // Temporary nodes are the host's helpers drawn in the scene's current units.
    CCollectVisualNodeVisitor collector;
    GetRootNode()->AcceptVisitor(&collector);
    // The nodes are collected into a list of their own before the first vertex changes, so the
    // edits do not happen in the middle of a tree walk.
    const std::vector<CVisualNode*> nodes = collector.GetVisualNodeArray();
    const auto scale = static_cast<float>(factor);
    std::vector<CVec3<float>> positions;
    for (CVisualNode* node : nodes) {
        if (node->GetTempNodeType() == CVisualNode::TNT_TEMPORARY)
            continue;
        for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i) {
            CRenderable* renderable = node->GetRenderable(i);
            // Stream, reference, batch and derived primitive renderables keep their data.
            if (!renderable || typeid(*renderable) != typeid(CPrimitiveRenderable))
                continue;
            auto* primitive = static_cast<CPrimitiveRenderable*>(renderable);
            primitive->GetVertexArray(positions);
            // Limited by both the vertex count and the buffer, which is reused from one primitive
            // to the next, so the loop cannot run past its end.
            const std::size_t count = std::min<std::size_t>(primitive->GetVertexCount(), positions.size());
            for (std::size_t v = 0; v < count; ++v)
                positions[v] = positions[v] * scale;
            primitive->SetVertexArray(positions, true);
        }
    }
    Notify(SE_DIRTY, this);
    m_dirty = true;
}

// ---- State sets, resources, first-frame index --------------------------------------------------

CStateSet* CScene::GetSelectStateSet(bool unlit) const
{
    return unlit ? m_selectStateSetUnlit.get() : m_selectStateSet.get();
}

void CScene::ClearUnreferencedResources()
{
    CSingleton<CStateSetManager>::GetInstance().ClearNotShared();
    // There may be no texture manager, in which case just the state sets are cleaned up.
    if (CTextureManager* textures = CTextureManager::GetInstance())
        textures->RemoveUnreferencedResources();
}

// Created on first use with the double check of GetRootNode. The reference taken here lasts until
// the scene's destructor; Clear empties the index but does not release it.
CFirstFrameIndex* CScene::GetFirstFrameOptimazer()
{
    if (CFirstFrameIndex* index = m_firstFrameIndex.load())
        return index;
    const CEngineSceneLock lock;
    if (!m_firstFrameIndex.load()) {
        auto* index = new CVoxelIndex;
        index->Ref();
        m_firstFrameIndex = index;
    }
    return m_firstFrameIndex.load();
}

// ---- Render combining --------------------------------------------------------------------------

CRenderCmbManage* CScene::GetOrCreateRenderCmbManage()
{
    // The registry is asked first, so repeated calls give the scene's existing manager with the
    // options already set on it.
    CRenderCmbGlobalManage& combining = RenderCombining();
    if (CRenderCmbManage* manager = combining.FindRenderCmbManage(this))
        return manager;
    const CRefPtr<CRenderCmbManage> manager = new CRenderCmbManage;
    manager->SetIsEnableRenderCmb(true);
    combining.AddRenderCmbManage(this, manager.get());
    // Looked up again so that the caller gets the pointer the registry holds; the local reference
    // ends with this call.
    return combining.FindRenderCmbManage(this);
}

namespace {

/// The scene's manager while global combining is on (created when missing), else null.
CRenderCmbManage* CombiningManager(CScene& scene)
{
    return RenderCombining().IsGlobalRenderCmbEnable() ? scene.GetOrCreateRenderCmbManage() : nullptr;
}

} // namespace

// Like the option methods below, it reaches the manager through CombiningManager. While global
// combining is off a setter is therefore dropped, not remembered, and a getter gives 0 or false;
// while it is on, even a getter creates a missing manager.
void CScene::EnableCullSceneOptimization()
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetIsEnableCullSceneOptimization(true);
}

void CScene::DisableCullSceneOptimization()
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetIsEnableCullSceneOptimization(false);
}

// Combines the renderables below a group afresh. Nothing happens if combining is off globally or
// in the manager, or if the group is null.
void CScene::RenderableCombine(CGroupNode* group, bool combineTransparent, bool useVBO, bool spreadCompressedMultiIndex)
{
    CRenderCmbManage* manager = CombiningManager(*this);
    if (!manager || !manager->IsRenderCmbEnable() || !group)
        return;
    // What was gathered earlier is emptied before the visitor walks the group; in the other order
    // the new walk's result would be thrown away.
    manager->EmptyContainer();
    CRenderCmbVisitor visitor;
    group->AcceptVisitor(&visitor);
    manager->DirtyRenderCmbTree();
    manager->SetScene(this);
    manager->SetIsCmbTransparentObj(combineTransparent);
    manager->SetIsVBOEnable(useVBO);
    manager->SetIsSpreadCompressedMultIndexRender(spreadCompressedMultiIndex);
    // Packing comes last so that it runs with the scene and the options set just above.
    manager->Pack(CRenderCmbManage::c_packAllLimit);
}

// Packs again with what the manager already holds and the options last set. It neither empties the
// manager nor walks a group, so nodes added since are not looked for here.
void CScene::RenderableReCombine()
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->Pack(CRenderCmbManage::c_packAllLimit);
}

void CScene::EnableAutoBatchRenderCombine()
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetIsEnableAutoBatchRenderCombine(true);
}

void CScene::DisableAutoBatchRenderCombine()
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetIsEnableAutoBatchRenderCombine(false);
}

void CScene::SetAutoBatchRenderableNumLimitOnPaint(std::uint64_t limit)
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetAutoBatchRenderableNumLimitOnPaint(limit);
}

std::uint64_t CScene::AutoBatchRenderableNumLimitOnPaint()
{
    const CRenderCmbManage* manager = CombiningManager(*this);
    return manager ? manager->AutoBatchRenderableNumLimitOnPaint() : 0;
}

void CScene::SetAutoBatchRenderableNumLimitFreeTime(std::uint64_t limit)
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetAutoBatchRenderableNumLimitFreeTime(limit);
}

std::uint64_t CScene::AutoBatchRenderableNumLimitFreeTime()
{
    const CRenderCmbManage* manager = CombiningManager(*this);
    return manager ? manager->AutoBatchRenderableNumLimitFreeTime() : 0;
}

void CScene::SetPrimitiveRenderCombineStrategy(EnPrimRenderCmbStrategy strategy)
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetPrimitiveRenderCombineStrategy(strategy);
}

void CScene::SetStreamRenderCombineStrategy(EnStreamRenderCmbStrategy strategy)
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetStreamRenderCombineStrategy(strategy);
}

void CScene::SetRestoreData(bool restore)
{
    if (CRenderCmbManage* manager = CombiningManager(*this))
        manager->SetRestoreData(restore);
}

bool CScene::IsRestoreData()
{
    const CRenderCmbManage* manager = CombiningManager(*this);
    return manager && manager->IsRestoreData();
}

void CScene::RenderableCombineDestory()
{
    // Does not ask whether global combining is on, so the manager can be removed even after it was
    // switched off. Options set on it are lost with it: the next request makes a new one.
    RenderCombining().RemoveRenderCmbManage(this);
}

// ---- Visitors ----------------------------------------------------------------------------------

void CToggleLODOptionVisitor::Visit(CVisualNode* node)
{
    // These flags exclude a node from level of detail, so enabling it clears them and disabling it
    // adds them. Another toggle value leaves the flags alone, but the node is still counted.
    constexpr int lodFlags = SNF_LOD_NOT_BOX | SNF_LOD_NOT_POINT_LINE | SNF_LOD_NOT_HIDDEN;
    if (m_toggle == TOGGLE_LOD_ENABLE)
        node->ClearFlag(lodFlags);
    else if (m_toggle == TOGGLE_LOD_DISABLE)
        node->AddFlag(lodFlags);
    ++m_visited;
}

} // namespace kbe
