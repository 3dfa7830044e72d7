/*
 * Draws a scene through a camera into a render target, spread over several calls when the renderer
 * stops early. Draw with a new frame fits the camera, fills a pool by culling, sorts it and
 * renders it; further calls with newFrame false go on with that same pool until the renderer
 * reports the end. m_poolKinds keeps a pool and renderer per kind, while m_frame holds the pair in
 * use for the current frame, so a replaced pair stays alive until the frame is over. OnFrameEnd
 * resets the flags that the cull visitor and the multi-thread renderer share with the pass.
 */
#include <Brannick/GRenderScenePass.h>

#include <Brannick/GBatchPackage.h>
#include <Brannick/GBelowlayImposter.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GCullVisitorMT.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupedRenderPool.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GLightingScheme.h>
#include <Brannick/GMultiThreadRenderQueue.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GSky.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>

#include <algorithm>

namespace kbe {

namespace {

constexpr int c_queueCapacity = 500000;
constexpr int c_deviceLights = 8;
const std::wstring c_tempNodePassName = L"kbe_temp_node_pass";
const std::wstring c_belowlayTargetName = L"kbe_belowlay_target";

/// Valid with the slack of a box whose sides are single points.
bool IsUsableWorkArea(const CBox3<float>& box)
{
    // Written as a negated comparison so that a NaN on either side also makes the box unusable.
    // With Min 2 and Max 2 the axis passes, with Min 0 and Max -1 it fails; the sum is done in
    // double, since 1e-12 would vanish next to such floats.
    for (int axis = 0; axis < 3; ++axis)
        if (!(double(box.Max[axis]) + 1e-12 >= double(box.Min[axis])))
            return false;
    return true;
}

} // namespace

// Starts with the chain's default scene and the queue pool, which makes the pass usable except for
// the camera: until SetCamera is called, an active pass throws in Draw. The visitor is built over
// m_keepGoing, the flag PrepareScene raises and OnFrameEnd lowers.
CRenderScenePass::CRenderScenePass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group)
    : CRenderPass(owner, name, group), m_scene(owner->GetDefaultScene()),
      m_viewport(std::make_unique<CViewport>(this, 0.0f, 0.0f, 1.0f, 1.0f)),
      m_cullVisitor(std::make_unique<CCullVisitor>(m_keepGoing))
{
    SetClearBuffers(7);
    m_poolKinds[RENDER_POOL_QUEUE] = {new CRenderQueue(c_queueCapacity), new CRenderQueueRenderer()};
    // A copy of the record, so m_frame holds its own references and a later change of the record
    // does not take the pool away from a running frame.
    m_frame = m_poolKinds[RENDER_POOL_QUEUE];
    owner->GetSceneObserver()->Watch(m_scene.get());
}

// Ends the watches that the constructor, SetScene and SetCamera began, so that the chain's
// observers do not keep watching for a pass that is gone.
CRenderScenePass::~CRenderScenePass()
{
    Owner()->GetSceneObserver()->Unwatch(m_scene.get());
    Owner()->GetCameraObserver()->Unwatch(m_camera.get());
}

// ---- Scene objects ------------------------------------------------------------------------

void CRenderScenePass::SetScene(CScene* scene)
{
    // Checked before anything changes, so a rejected call leaves the pass with its former scene
    // and watches.
    if (!scene)
        KBE_THROW(L"A scene pass needs a scene.");
    if (scene == m_scene.get())
        return;
    // Keeps the former scene alive until Unwatch below, even if m_scene held its last reference.
    const CRefPtr<CScene> old = m_scene;
    m_scene = scene;
    CRenderPassChain::CSceneObserver* observer = Owner()->GetSceneObserver();
    observer->Watch(scene);
    observer->Unwatch(old.get());
    // The lighting scheme and the grouped pool are told separately, because they are handed the
    // scene once and do not ask the pass for it.
    if (CLightingScheme* scheme = Owner()->GetLightingScheme())
        scheme->Setup(scene);
    if (CGroupedRenderPool* grouped = GroupedPool())
        grouped->SetScene(scene);
}

// While the default scene is in use the chain is asked on each call, so the result can differ from
// m_scene once the chain's default changes. Frame code must therefore use this method and not the
// member.
CScene* CRenderScenePass::GetScene() const
{
    return m_useDefaultScene ? Owner()->GetDefaultScene() : m_scene.get();
}

// Switching the flag off does not bring an earlier scene back: m_scene stays the default scene
// until SetScene is called.
void CRenderScenePass::SetUseDefaultScene(bool use)
{
    m_useDefaultScene = use;
    if (use)
        SetScene(Owner()->GetDefaultScene());
}

// The pass draws with this camera from the next call of Draw on. With updatedOutsidePass set,
// PrepareCameraAndDevice leaves the aspect ratio and the near and far distances of the camera to
// the caller.
void CRenderScenePass::SetCamera(CCamera* camera, bool updatedOutsidePass)
{
    if (!camera)
        KBE_THROW(L"A scene pass needs a camera.");
    // Stored before the early return, so a call with the same camera can still change who updates
    // it.
    m_cameraUpdatedOutside = updatedOutsidePass;
    if (camera == m_camera.get())
        return;
    // Holds the former camera until it is unwatched, as SetScene does for the scene.
    const CRefPtr<CCamera> old = m_camera;
    m_camera = camera;
    CRenderPassChain::CCameraObserver* observer = Owner()->GetCameraObserver();
    observer->Watch(camera);
    observer->Unwatch(old.get());
    if (CGroupedRenderPool* grouped = GroupedPool())
        grouped->SetCamera(camera);
}

// Takes over ownership of the given visitor. It must not be null, since PrepareScene and
// PrepareCullVisitor use it unchecked.
void CRenderScenePass::SetCullVisitor(CCullVisitor* visitor)
{
    // The previous visitor is the caller's from now on.
    static_cast<void>(m_cullVisitor.release());
    // The pointer is empty after the release, so this reset deletes nothing.
    m_cullVisitor.reset(visitor);
}

// Replaces the visitor, deleting the present one, so settings made on the old visitor are not
// carried over. The mode is judged by type: a custom visitor not derived from CCullVisitorMT
// counts as single-threaded and is kept when on is false.
void CRenderScenePass::SetMultiThreadCulling(bool on)
{
    if (on == IsMultiThreadCulling())
        return;
    // Over the keep-going flag, so that ending a frame stops the workers' walks as well.
    if (on)
        m_cullVisitor = std::make_unique<CCullVisitorMT>(m_keepGoing);
    else
        m_cullVisitor = std::make_unique<CCullVisitor>(m_keepGoing);
}

bool CRenderScenePass::IsMultiThreadCulling() const
{
    return dynamic_cast<const CCullVisitorMT*>(m_cullVisitor.get()) != nullptr;
}

// The viewport is given the target too, as Draw takes the size of the drawn area from the
// viewport.
void CRenderScenePass::SetRenderTarget(CRenderTarget* target)
{
    CRenderPass::SetRenderTarget(target);
    m_viewport->SetRenderTarget(target);
}

// Sets the scheme up for this pass's scene without keeping it; ApplyLightingScheme asks the chain
// for the scheme to apply.
void CRenderScenePass::SetLightingScheme(CLightingScheme* scheme)
{
    if (scheme)
        scheme->Setup(GetScene());
}

// Draw calls this after DrawScene, when the changes of pass, camera and scene have gone into the
// picture. The camera may be missing if the call comes from elsewhere.
void CRenderScenePass::ClearDirty()
{
    CRenderPass::ClearDirty();
    if (m_camera)
        m_camera->ClearDirty();
    GetScene()->ClearDirty();
}

// ---- Pools and renderers ------------------------------------------------------------------

CRenderPool* CRenderScenePass::GetRenderPool() const
{
    // The pool of the selected kind, which is not necessarily the one being drawn: that one is
    // m_frame.pool.
    return m_poolKinds[std::size_t(m_poolId)].pool.get();
}

CRenderPoolRenderer* CRenderScenePass::GetRenderPoolRenderer() const
{
    return m_poolKinds[std::size_t(m_poolId)].renderer.get();
}

// Changes the record and not m_frame, so the new pool is used once Draw starts a new frame or the
// kind is switched.
void CRenderScenePass::SetRenderPool(CRenderPool* pool)
{
    m_poolKinds[std::size_t(m_poolId)].pool = pool;
}

void CRenderScenePass::SetRenderPoolRenderer(CRenderPoolRenderer* renderer)
{
    m_poolKinds[std::size_t(m_poolId)].renderer = renderer;
}

// Selects a pool kind and makes its pair on first use; later switches find the same pair again.
// The present kind and ids outside the table are ignored.
void CRenderScenePass::SetupRenderPool(EnRenderPoolID id)
{
    if (id == m_poolId || id < 0 || std::size_t(id) >= c_poolKinds)
        return;
    m_poolId = id;
    PoolRecord& record = m_poolKinds[std::size_t(id)];
    if (!record.pool) {
        // The constructor has already filled the queue's record, so the second branch serves the
        // grouped kind. The multi-thread renderer gets the addresses of two flags of this pass and
        // must not use them after the pass is gone.
        if (id == RENDER_POOL_MULTI_THREAD)
            record = {new CMultiThreadRenderQueue(0xFFFFFFFFu),
                      new CMultiThreadRenderQueueRenderer(&m_prepareDone, &m_staticDrawn)};
        else
            record = {new CGroupedRenderPool(std::uint32_t(m_firstDrawNum)), new CGroupedRenderPoolRenderer()};
    }
    // Taken over at once, so that a switch made inside PrepareScene already applies to the frame
    // being prepared.
    m_frame = record;
}

// Hands the renderer what it needs from the pass. It is repeated for each new frame, since scene,
// camera and chain limits may have changed in between.
void CRenderScenePass::ConfigureRenderer(CRenderPoolRenderer* renderer)
{
    CRenderPassChain* chain = Owner();
    renderer->SetCurrentScene(GetScene());
    renderer->SetCurrentPassChain(chain);
    renderer->SetCurrentCamera(m_camera.get());
    renderer->SetCurrentLightCamera();
    renderer->SetGraphicsDevice(GetGraphicsDevice());
    // A pass flagged RPF_NO_FRAME_BUDGET gives 0 in place of the chain's minimum frame rate.
    renderer->SetMinRenderFPS(GetFlag() == RPF_NO_FRAME_BUDGET ? 0 : int(chain->GetMinFramePerSecond()));
    renderer->SetMinRenderVertexCount(int(chain->GetMinRenderVertexCount()));
}

// Clears the renderer's state for the pool of this frame before the settings are made. m_frame
// must already be chosen.
void CRenderScenePass::SetupRenderPoolRenderer(CRenderPoolRenderer* renderer)
{
    renderer->Clear(m_frame.pool.get());
    ConfigureRenderer(renderer);
    // The grouped renderer works through an inner renderer that needs the same settings. The cast
    // skips a renderer of another type, which SetRenderPoolRenderer may have put in its place.
    if (m_groupedRendering)
        if (auto* grouped = dynamic_cast<CGroupedRenderPoolRenderer*>(renderer))
            ConfigureRenderer(grouped->GetInnerRenderer());
}

// Null while grouped rendering is off, even if a grouped pool was made earlier. The static_cast
// relies on the grouped slot holding a CGroupedRenderPool, so SetRenderPool must keep to that type
// while this kind is selected.
CGroupedRenderPool* CRenderScenePass::GroupedPool() const
{
    return m_groupedRendering ? static_cast<CGroupedRenderPool*>(m_poolKinds[RENDER_POOL_GROUPED].pool.get()) : nullptr;
}

// Gives the grouped pool the scene, camera and target, which SetScene and SetCamera do not pass on
// while grouping is off. Call it with m_groupedRendering set, as the pointer is not checked.
void CRenderScenePass::SetupGroupedPool()
{
    CGroupedRenderPool* grouped = GroupedPool();
    grouped->SetScene(GetScene());
    grouped->SetCamera(m_camera.get());
    grouped->SetRenderTarget(GetRenderTarget());
}

void CRenderScenePass::SwitchShowMod(bool grouped)
{
    if (grouped == m_groupedRendering)
        return;
    // Set before SetupGroupedPool, which would otherwise get null from GroupedPool.
    m_groupedRendering = grouped;
    if (!grouped) {
        // Leaving grouped rendering leads to the queue, whatever kind was selected before it. A
        // selected multi-thread pool stays only when grouping was off already, through the early
        // return above.
        SetupRenderPool(RENDER_POOL_QUEUE);
        return;
    }
    SetupRenderPool(RENDER_POOL_GROUPED);
    SetupGroupedPool();
}

// Without grouping the count is just remembered for the pool that SetupRenderPool may make later.
// With grouping a changed count needs a new pool and renderer, because the count goes in through
// the constructor.
void CRenderScenePass::SetFirstDrawNum(int count)
{
    if (!m_groupedRendering) {
        m_firstDrawNum = count;
        return;
    }
    if (count == m_firstDrawNum)
        return;
    m_firstDrawNum = count;
    m_poolKinds[RENDER_POOL_GROUPED] = {new CGroupedRenderPool(std::uint32_t(count)), new CGroupedRenderPoolRenderer()};
    // Returns at once when the grouped kind is selected already, so m_frame is not touched here.
    SetupRenderPool(RENDER_POOL_GROUPED);
    SetupGroupedPool();
}

// ---- Listeners ----------------------------------------------------------------------------

void CRenderScenePass::RemoveListener(CRenderPassListener* listener)
{
    // Finds the first match, so a listener held twice stays in the list once. m_listener is
    // separate and not affected.
    const auto found =
        std::find_if(m_listeners.begin(), m_listeners.end(),
                     [listener](const CRefPtr<CRenderPassListener>& held) { return held.get() == listener; });
    if (found != m_listeners.end())
        m_listeners.erase(found);
}

void CRenderScenePass::FirePreRender()
{
    if (m_listener)
        m_listener->PreRender(this);
    // Runs by index and reads the size again each time, so a listener may change the list during
    // its call without leaving a stale iterator. If an entry at or before i is erased, the next
    // one moves down and misses this round.
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        if (CRenderPassListener* listener = m_listeners[i].get())
            listener->PreRender(this);
}

void CRenderScenePass::FirePostRender()
{
    if (m_listener)
        m_listener->PostRender(this);
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        if (CRenderPassListener* listener = m_listeners[i].get())
            listener->PostRender(this);
}

void CRenderScenePass::ApplyLightingScheme()
{
    if (CLightingScheme* scheme = Owner()->GetLightingScheme())
        scheme->Apply(GetScene(), m_camera.get());
}

// ---- Frame --------------------------------------------------------------------------------

void CRenderScenePass::BeginTarget()
{
    if (CRenderTarget* target = GetRenderTarget())
        target->BeginDrawToTarget(GetGraphicsDevice(), -1);
}

void CRenderScenePass::EndTarget()
{
    if (CRenderTarget* target = GetRenderTarget())
        target->EndDrawToTarget(GetGraphicsDevice());
}

void CRenderScenePass::ClearTarget()
{
    GetGraphicsDevice()->ClearFrameBuffer(GetClearBuffers(), &GetClearColor(), GetClearDepth(), 0);
}

// Returns whether the frame is complete. False means the renderer stopped early, and the caller
// goes on with Draw(false) until it gets true; once finished, Draw(false) returns at once without
// calling the listeners.
bool CRenderScenePass::Draw(bool newFrame)
{
    if (!newFrame && m_drawFinished)
        return true;
    // A scene in the middle of an update is not drawn. True is returned so that the caller does
    // not wait for a rest, and m_drawFinished keeps its value.
    if (GetScene()->IsInUpdate())
        return true;
    // Thrown before listeners or device are involved. An inactive pass needs no camera: it still
    // calls its listeners and may clear the target.
    if (GetActiveRender() && !m_camera)
        KBE_THROW(L"A scene pass draws only once it has a camera.");
    // The active scheme belongs to the shared effect manager, so it is set here before this pass
    // draws.
    CEffectManager::GetInstance()->SetActiveScheme(GetEffectScheme());

    if (newFrame) {
        // Stands for an inactive pass, which has nothing to continue; DrawScene's result replaces
        // it otherwise.
        m_drawFinished = true;
        const int width = m_viewport->Width(nullptr);
        const int height = m_viewport->Height(nullptr);
        if (width == m_lastWidth && height == m_lastHeight) {
            m_viewport->ClearDirty();
        } else {
            m_viewport->SetDirty();
            m_lastWidth = width;
            m_lastHeight = height;
            // Computed again only when the size changes: 1600 by 900 gives about 1.78.
            // PrepareCameraAndDevice hands it to the camera.
            m_aspectRatio = float(width) / float(height);
        }
    }

    FirePreRender();

    // This clear has its own begin and end of the target, so it works for an inactive pass too.
    if (IsClearBufferPreRender()) {
        BeginTarget();
        SetViewportToDevice();
        ClearTarget();
        EndTarget();
    }

    if (GetActiveRender()) {
        // Repeated for continued draws as well, because others may have put their own matrices on
        // the device since the last call.
        PrepareCameraAndDevice(newFrame);
        BeginTarget();
        SetViewportToDevice();
        // Done once per frame: a continued draw must keep the sorted pool and what is already in
        // the target, so it neither culls nor clears again.
        if (newFrame) {
            // Picks up a pool or renderer replaced since the last frame. It comes before
            // PrepareScene, which may switch the kind and set m_frame once more.
            m_frame = m_poolKinds[std::size_t(m_poolId)];
            PrepareScene();
            ApplyLightingScheme();
            ClearTarget();
        }
        m_drawFinished = DrawScene();
        EndTarget();
        ClearDirty();
    }

    FirePostRender();
    return m_drawFinished;
}

// Lowers the two flags whose addresses the multi-thread renderer holds, and m_keepGoing, which
// stops a cull walk still running. PrepareScene raises m_keepGoing again for the next frame.
void CRenderScenePass::OnFrameEnd(bool flag)
{
    m_prepareDone = false;
    m_staticDrawn = false;
    m_keepGoing = false;
    if (m_poolId == RENDER_POOL_MULTI_THREAD)
        m_frame.pool->OnFrameEnd(flag);
}

// The position is read now, the size is the one stored at the last new frame, so all parts of a
// continued frame are drawn at one size.
void CRenderScenePass::SetViewportToDevice()
{
    GetGraphicsDevice()->SetViewport(std::uint32_t(m_viewport->X(nullptr)), std::uint32_t(m_viewport->Y(nullptr)),
                                     std::uint32_t(m_lastWidth), std::uint32_t(m_lastHeight));
}

void CRenderScenePass::PrepareCameraAndDevice(bool newFrame)
{
    CGraphicsDevice* device = GetGraphicsDevice();
    CScene* scene = GetScene();
    CCamera* camera = m_camera.get();
    // The matrices are set anew for each node, so that its transform is computed with the camera's
    // view and projection on the device, whatever the node before it left there.
    for (CSceneNode* node : scene->GetPreComputeTransformNodeSet()) {
        device->SetViewMatrix(camera->GetViewMatrix());
        device->SetProjectionMatrix(camera->GetProjectionMatrix());
        node->GetAbsoluteTransform(device);
    }
    device->SetWorldMatrix(CMatrix4f());

    // The range is fitted at a new frame and then kept, so the parts of a continued frame share
    // one projection and their depths match. The temporary node pass is fitted on every call, even
    // if its camera is updated outside.
    if (GetPassName() == c_tempNodePassName || (newFrame && !m_cameraUpdatedOutside)) {
        const CBox3<float>& workArea = scene->GetWorkArea();
        // One axis with Max below Min is enough to discard the work area and use the scene's own
        // box.
        const CBox3<float> box = IsUsableWorkArea(workArea) ? workArea : scene->GetSafeBoundingBox();
        camera->SetAspectRatio(m_aspectRatio);
        if (camera->IsOrtho()) {
            CCameraHelper::ResetOrthoCameraPostionAndCulling(camera, box, 0.0, 1.0);
        } else {
            float nearDist = 0.0f;
            float farDist = 0.0f;
            CCameraHelper::CalcNearFarDist(camera, box, nearDist, farDist);
            // A fixed range can be widened but not narrowed here: with a fixed far of 1000, a
            // computed far of 1500 is passed to SetNearFarConst, while 800 leaves the 1000 as it
            // is. The computed near distance is not used in this branch.
            if (camera->GetNearFarFixed()) {
                const auto fixedNear = float(camera->GetFixedNear());
                if (double(farDist) > camera->GetFixedFar())
                    camera->SetNearFarConst(fixedNear, farDist);
                // The fixed far distance is read again here, after the possible call of
                // SetNearFarConst.
                camera->SetNearFarDist(fixedNear, float(camera->GetFixedFar()), true);
            } else {
                camera->SetNearFarDist(nearDist, farDist, true);
            }
        }
    }

    // Set after the fitting above, which changes the projection.
    device->SetViewMatrix(camera->GetViewMatrix());
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    CLargeCoordsGlobalManager& largeCoords = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    // With the large-coordinate correction on, the camera's reference matrices replace the two
    // just set. The camera is registered as well, because CRenderable::GetLargeCoordsWorldMatrix
    // takes its origin from the current camera.
    if (largeCoords.IsLargeCoordsFixEnable()) {
        largeCoords.SetCurrentCamera(camera);
        device->SetViewMatrix(camera->GetRefViewMatrix());
        device->SetProjectionMatrix(camera->GetRefProjectionMatrix());
    }
}

// Fills the frame's pool in a fixed order: choose the pool, pack the scene, empty the pool, cull
// into it, add instances, sort, then add background and sky. Draw calls it once per new frame,
// with the camera already fitted, since the frustum is taken from it.
void CRenderScenePass::PrepareScene()
{
    CRenderPassChain* chain = Owner();
    CScene* scene = GetScene();
    // The mode comes first, as SetFirstDrawNum acts differently with and without grouping.
    SwitchShowMod(chain->IsUseGroupedRendering());
    SetFirstDrawNum(chain->GetGroupedRenderingfirstDrawNum());

    ++CBatchPackage::ms_timeFrameNumber;
    scene->PackBatchPackage();
    CRenderCmbPackage::UpdateFrameNum();
    // May be null when no manager is found for the scene, so each later use checks it.
    CRenderCmbManage* combining = CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(scene);
    if (combining)
        combining->UpdateRenderCmbProcess(false);

    m_frame.pool->Clear();
    // Must be raised before the walk, as OnFrameEnd left it false and the visitor would stop.
    m_keepGoing = true;
    // The pool drawn this frame: after SetFirstDrawNum replaced the grouped pool, the new one
    // is taken at the next new frame.
    auto* grouped = m_groupedRendering ? dynamic_cast<CGroupedRenderPool*>(m_frame.pool.get()) : nullptr;
    if (grouped) {
        grouped->SetRenderTarget(GetRenderTarget());
        grouped->SetCullVisitType(m_cullVisitor->GetCullVisitorType());
        grouped->Prepare();
    }
    // The same number is given to the visitor in PrepareCullVisitor, which ties the pool's entries
    // to this traversal.
    m_frame.pool->SetCurrentFrameStamp(chain->GetTraversalNumber());
    // Emptied before the walk and handed to the pool after it, but still before the sort, so the
    // instances are sorted with the rest.
    CInstancePackageManager* instances = CInstancePackageManager::GetInstance();
    if (instances)
        instances->Clear();
    SetupRenderPoolRenderer(m_frame.renderer.get());
    PrepareCullVisitor();

    // The grouped pool was filled through Prepare above, so the walk is left out for it. Otherwise
    // the walk starts at the root of the combined tree if that optimisation is on and the tree has
    // a root, and at the scene's root in all other cases.
    if (!grouped) {
        CSceneNode* root = scene->GetRootNode();
        if (combining && combining->IsEnableCullSceneOptimization() && combining->GetRenderCmbTree())
            if (CGroupNode* combined = combining->GetRenderCmbTree()->GetRootNode())
                root = combined;
        root->AcceptVisitor(m_cullVisitor.get());
    }
    // Applied when the walk is over and before anything is drawn.
    CVisualNode::ApplyDeferredLargeCoordsEvents();

    if (instances)
        instances->AddToRender(m_frame.pool.get());
    // Sky and belowlay are added after the sort, so this sort does not move them.
    m_frame.pool->Sort(m_camera.get());
    PrepareBackgroundOrSkies();
}

// Sets all inputs for each frame, as SetCullVisitor or SetMultiThreadCulling may have put in a new
// visitor. The queue is m_frame.pool, so m_frame must be settled first.
void CRenderScenePass::PrepareCullVisitor()
{
    CFrustum frustum(4);
    CCameraHelper::GetFullFrustum(m_camera.get(), frustum);
    CCullVisitor* visitor = m_cullVisitor.get();
    visitor->SetEyePoint(m_camera->Position());
    visitor->SetFrustum(frustum);
    visitor->SetGraphicsDevice(GetGraphicsDevice());
    visitor->SetRenderQueue(m_frame.pool.get());
    visitor->SetTraversalNumber(Owner()->GetTraversalNumber());
    // The level-of-detail values depend on the viewport's size and are computed only when the
    // visitor uses them.
    if (visitor->IsLODEnable()) {
        const auto width = float(m_viewport->Width(nullptr));
        const auto height = float(m_viewport->Height(nullptr));
        visitor->SetViewportHeight(height);
        visitor->CalcCullParameters(m_camera.get(), CVec2<float>(width, height));
    }
    visitor->BeginStatisticsOnce();
}

void CRenderScenePass::PrepareBackgroundOrSkies()
{
    if (m_viewport->GetBackgroundType() != CViewport::BT_COLOR)
        if (CSky* sky = m_viewport->GetSky())
            sky->AddToRenderPool(m_frame.pool.get(), m_camera.get());
    if (m_viewport->GetBelowlayElementList().empty())
        return;
    CBelowlayImposter* imposter = m_viewport->GetBelowlayImposter();
    // Null when the chain has no target of this name or it is not a texture target; the imposter
    // is then left out.
    auto* target = dynamic_cast<CTextureTarget*>(Owner()->GetRenderTarget(c_belowlayTargetName));
    if (imposter && target) {
        imposter->SetTexture(target->GetTexture());
        imposter->AddToRenderPool(m_frame.pool.get(), m_camera.get());
    }
}

// Puts the scene's lights, clip planes and fog on the device, renders, and takes them off again,
// so the next pass does not inherit them. Returns the renderer's answer whether the pool is done.
bool CRenderScenePass::DrawScene()
{
    CGraphicsDevice* device = GetGraphicsDevice();
    const CScene* scene = GetScene();
    scene->SetLightingToDevice(device);
    scene->SetClipPlaneToDevice(device);
    scene->SetGlobalFogParamsToDevice(device);
    const bool finished = m_frame.renderer->Render(m_frame.pool.get());
    device->SetLightingEnabled(false);
    // Empties all eight slots, however many lights the scene has.
    for (int light = 0; light < c_deviceLights; ++light)
        device->SetLight(std::uint32_t(light), nullptr);
    device->DisableGlobalClipPlane();
    device->SetFog(FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f);
    // The reset changed states behind the last applied set: the next frame's first set must
    // be applied in full, or its lighting would stay off.
    device->SetLastStateSet(nullptr);
    return finished;
}

// Sums the records of all kinds, also those not selected. m_frame is not added, because its pair
// normally belongs to a record and would be counted twice.
std::uint64_t CRenderScenePass::GetManageredMemBytes() const
{
    std::uint64_t bytes = sizeof(*this);
    for (const PoolRecord& record : m_poolKinds) {
        if (record.pool)
            bytes += record.pool->GetManageredMemBytes();
        if (record.renderer)
            bytes += record.renderer->GetManageredMemBytes();
    }
    return bytes;
}

} // namespace kbe
