/*
 * Draws a scene through a camera into a viewport, over one or more calls to Draw. A new frame fits
 * the camera, clears the pool, culls the scene into it and sorts it; later calls go on rendering
 * the same pool until the renderer reports the end or OnFrameEnd cuts the frame short. This
 * preparation runs either on the calling thread or on a worker that fills the pool while the frame
 * thread draws. The two threads share m_keepGoing, which cancels a step, and the request, busy and
 * stop flags under one mutex. The worker has to be idle before the frame thread changes what it
 * reads.
 */
#include <Brannick/GRenderScenePass.h>

#include "Core/GSceneFrameHold.h"

#include <Brannick/GBelowlayImposter.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GCullVisitorMT.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GFirstFrameIndex.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupedRenderPool.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GLightingScheme.h>
#include <Brannick/GMultiThreadRenderQueue.h>
#include <Brannick/GOcclusionCullVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GRenderTree.h>
#include <Brannick/GRenderTreeRender.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GSky.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVoxelIndex.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>

#include <algorithm>
#include <chrono>
#include <span>

namespace kbe {

namespace {

constexpr int c_queueCapacity = 500000;
constexpr int c_deviceLights = 8;
// Limits the polling for one query's answer in SetVisibleState, so that a query that does not
// finish cannot hold up the frame for good.
constexpr int c_queryPolls = 1000;
// How often a wait for the prepare worker looks again.
constexpr std::chrono::milliseconds c_prepareLook{10};
const std::wstring c_tempNodePassName = L"kbe_temp_node_pass";
const std::wstring c_belowlayTargetName = L"kbe_belowlay_target";

} // namespace

CRenderScenePass::CRenderScenePass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group)
    : CRenderPass(owner, name, group), m_scene(owner->GetDefaultScene()),
      m_viewport(std::make_unique<CViewport>(this, 0.0f, 0.0f, 1.0f, 1.0f)),
      m_cullVisitor(std::make_unique<COcclusionCullVisitor>(m_keepGoing))
{
    SetClearBuffers(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL);
    // The queue pool exists from the start, while SetupRenderPool builds the other kinds at first
    // use. Draw relies on this when it falls back to the queue in multi-thread mode.
    m_poolKinds[RENDER_POOL_QUEUE] = {new CRenderQueue(c_queueCapacity), new CRenderQueueRenderer()};
    m_frame = m_poolKinds[RENDER_POOL_QUEUE];
    m_staticSceneIterator = new CVoxelIndexIterator;
    owner->GetSceneObserver()->Watch(m_scene.get());
}

CRenderScenePass::~CRenderScenePass()
{
    // The worker uses the pool, the visitor and the scene, so it is joined before anything else is
    // let go. CloseFrame then withdraws the preparation registered with a pointer to this pass.
    ClosePrepareRenderablesThread();
    CloseFrame();
    if (CInstancePackageManager* instances = CInstancePackageManager::GetInstance())
        instances->ReleasePass(this);
    Owner()->GetSceneObserver()->Unwatch(m_scene.get());
    Owner()->GetCameraObserver()->Unwatch(m_camera.get());
}

// ---- Scene objects ------------------------------------------------------------------------

void CRenderScenePass::SetScene(CScene* scene)
{
    if (!scene)
        KBE_THROW(L"A scene pass needs a scene.");
    if (scene == m_scene.get())
        return;
    // Keeps the old scene alive until it is unwatched: the assignment below may drop the last
    // other reference to it.
    const CRefPtr<CScene> old = m_scene;
    m_scene = scene;
    CRenderPassChain::CSceneObserver* observer = Owner()->GetSceneObserver();
    observer->Watch(scene);
    observer->Unwatch(old.get());
    if (CLightingScheme* scheme = Owner()->GetLightingScheme())
        scheme->Setup(scene);
    if (CGroupedRenderPool* grouped = GroupedPool())
        grouped->SetScene(scene);
    if (m_multiThreadRender) {
        // The worker culls the scene: it must not go on with the old one.
        ClosePrepareRenderablesThread();
        // Binding reads the new scene's index. The closed worker is not restarted here; the next
        // PrepareScene_MT finds the thread not joinable and starts one.
        BindStaticSceneIterator();
    }
}

CScene* CRenderScenePass::GetScene() const
{
    // With the flag on, the chain is asked at each call, so a new default scene there shows up
    // here without a call to SetScene.
    return m_useDefaultScene ? Owner()->GetDefaultScene() : m_scene.get();
}

void CRenderScenePass::SetUseDefaultScene(bool use)
{
    m_useDefaultScene = use;
    if (use)
        SetScene(Owner()->GetDefaultScene());
}

void CRenderScenePass::SetCamera(CCamera* camera, bool updatedOutsidePass)
{
    if (!camera)
        KBE_THROW(L"A scene pass needs a camera.");
    // Stored before the early return, so that a call with the same camera can still change whether
    // the pass fits its near and far distances.
    m_cameraUpdatedOutside = updatedOutsidePass;
    if (camera == m_camera.get())
        return;
    const CRefPtr<CCamera> old = m_camera;
    m_camera = camera;
    CRenderPassChain::CCameraObserver* observer = Owner()->GetCameraObserver();
    observer->Watch(camera);
    observer->Unwatch(old.get());
    if (CGroupedRenderPool* grouped = GroupedPool())
        grouped->SetCamera(camera);
}

// The pass takes ownership of the new visitor. The old one is let go without being deleted, unlike
// in SetMultiThreadCulling, where it is destroyed.
void CRenderScenePass::SetCullVisitor(CCullVisitor* visitor)
{
    // The previous visitor is the caller's from now on.
    static_cast<void>(m_cullVisitor.release());
    m_cullVisitor.reset(visitor);
}

void CRenderScenePass::SetMultiThreadCulling(bool on)
{
    if (on == IsMultiThreadCulling())
        return;
    // Over the keep-going flag, so that ending a frame stops the workers' walks as well.
    if (on)
        m_cullVisitor = std::make_unique<CCullVisitorMT>(m_keepGoing);
    else
        m_cullVisitor = std::make_unique<COcclusionCullVisitor>(m_keepGoing);
}

bool CRenderScenePass::IsMultiThreadCulling() const
{
    return dynamic_cast<const CCullVisitorMT*>(m_cullVisitor.get()) != nullptr;
}

void CRenderScenePass::SetRenderTarget(CRenderTarget* target)
{
    CRenderPass::SetRenderTarget(target);
    m_viewport->SetRenderTarget(target);
}

void CRenderScenePass::SetLightingScheme(CLightingScheme* scheme)
{
    if (scheme)
        scheme->Setup(GetScene());
}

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
    return m_poolKinds[std::size_t(m_poolId)].pool.get();
}

CRenderPoolRenderer* CRenderScenePass::GetRenderPoolRenderer() const
{
    return m_poolKinds[std::size_t(m_poolId)].renderer.get();
}

void CRenderScenePass::SetRenderPool(CRenderPool* pool)
{
    // This replaces the record of the current kind only. m_frame goes on holding the old pool
    // until the next new frame in Draw copies the record again.
    m_poolKinds[std::size_t(m_poolId)].pool = pool;
}

void CRenderScenePass::SetRenderPoolRenderer(CRenderPoolRenderer* renderer)
{
    m_poolKinds[std::size_t(m_poolId)].renderer = renderer;
}

// Pools of a kind once built are kept when another kind is chosen, so switching back finds them
// again. An id that is current or out of range changes nothing.
void CRenderScenePass::SetupRenderPool(EnRenderPoolID id)
{
    if (id == m_poolId || id < 0 || std::size_t(id) >= c_poolKinds)
        return;
    m_poolId = id;
    PoolRecord& record = m_poolKinds[std::size_t(id)];
    if (!record.pool) {
        if (id == RENDER_POOL_MULTI_THREAD)
            record = {new CMultiThreadRenderQueue(0xFFFFFFFFu),
                      new CMultiThreadRenderQueueRenderer(&m_prepareDone, &m_staticDrawn)};
        else if (id == RENDER_POOL_GROUPED)
            record = {new CGroupedRenderPool(std::uint32_t(m_firstDrawNum)), new CGroupedRenderPoolRenderer()};
        else
            record = {new CRenderTreePool(), new CRenderTreeRender()};
    }
    m_frame = record;
}

void CRenderScenePass::ConfigureRenderer(CRenderPoolRenderer* renderer)
{
    CRenderPassChain* chain = Owner();
    renderer->SetCurrentScene(GetScene());
    renderer->SetCurrentPassChain(chain);
    renderer->SetCurrentCamera(m_camera.get());
    renderer->SetCurrentLightCamera();
    renderer->SetGraphicsDevice(GetGraphicsDevice());
    renderer->SetMinRenderFPS(GetFlag() == RPF_NO_FRAME_BUDGET ? 0 : int(chain->GetMinFramePerSecond()));
    renderer->SetMinRenderVertexCount(int(chain->GetMinRenderVertexCount()));
}

// Clears against the pool in m_frame, so that must be chosen beforehand. A grouped renderer wraps
// an inner one that needs the same scene, camera and device; for other kinds the cast gives null
// and the outer one alone is set up.
void CRenderScenePass::SetupRenderPoolRenderer(CRenderPoolRenderer* renderer)
{
    renderer->Clear(m_frame.pool.get());
    ConfigureRenderer(renderer);
    if (m_groupedRendering)
        if (auto* grouped = dynamic_cast<CGroupedRenderPoolRenderer*>(renderer))
            ConfigureRenderer(grouped->GetInnerRenderer());
}

CGroupedRenderPool* CRenderScenePass::GroupedPool() const
{
    return m_groupedRendering ? static_cast<CGroupedRenderPool*>(m_poolKinds[RENDER_POOL_GROUPED].pool.get()) : nullptr;
}

// Works only with grouping on and the grouped record filled, because the pool pointer is used
// untested. Both callers see to that first.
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
    // Set before SetupGroupedPool is called, since GroupedPool answers null while the flag is off.
    m_groupedRendering = grouped;
    if (!grouped) {
        SetupRenderPool(RENDER_POOL_QUEUE);
        return;
    }
    SetupRenderPool(RENDER_POOL_GROUPED);
    SetupGroupedPool();
}

// Moves only between the queue and the tree. A grouped or multi-thread pool stays as it is, so
// PrepareScene can call this at each preparation.
void CRenderScenePass::SwitchRenderTree(bool on)
{
    if (on && m_poolId == RENDER_POOL_QUEUE)
        SetupRenderPool(RENDER_POOL_TREE);
    else if (!on && m_poolId == RENDER_POOL_TREE)
        SetupRenderPool(RENDER_POOL_QUEUE);
}

// With grouping off the number is just stored, to be used when the grouped pool is first built.
// With grouping on, a changed number needs a new pool, as it is passed to the constructor.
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
    SetupRenderPool(RENDER_POOL_GROUPED);
    SetupGroupedPool();
}

// ---- Listeners ----------------------------------------------------------------------------

void CRenderScenePass::RemoveListener(CRenderPassListener* listener)
{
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
    // The walk goes by index and reads the size at each turn, because a callback may remove
    // listeners from this list, which would invalidate an iterator.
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

// True means there is nothing more to draw; false asks for another call with newFrame false. A
// frame in two parts runs as Draw(true), which prepares and draws a share and returns false, then
// Draw(false), which skips the preparation and goes straight to DrawScene.
bool CRenderScenePass::Draw(bool newFrame)
{
    // A frame that has ended unfinished (OnFrameEnd) draws no more: what its queues pointed
    // to may be gone, and its worker has stopped filing.
    if (!newFrame && (m_drawFinished || !m_frameOpen))
        return true;
    if (GetScene()->IsInUpdate())
        return true;
    if (GetActiveRender() && !m_camera)
        KBE_THROW(L"A scene pass draws only once it has a camera.");
    CEffectManager::GetInstance()->SetActiveScheme(GetEffectScheme());

    if (newFrame) {
        // An inactive pass does not reach DrawScene, and this value makes it report a finished
        // frame rather than the state of an earlier one.
        m_drawFinished = true;
        const int width = m_viewport->Width(nullptr);
        const int height = m_viewport->Height(nullptr);
        // The stored size also feeds SetViewportToDevice and the camera's aspect ratio, so it is
        // settled before either is used. For 1600 by 800 the ratio becomes 2.
        if (width == m_lastWidth && height == m_lastHeight) {
            m_viewport->ClearDirty();
        } else {
            m_viewport->SetDirty();
            m_lastWidth = width;
            m_lastHeight = height;
            m_aspectRatio = float(width) / float(height);
        }
    }

    FirePreRender();

    // Stands outside the test for active rendering, so a pass that draws no scene still clears its
    // target. It opens and closes the target by itself, apart from the drawing below.
    if (IsClearBufferPreRender()) {
        BeginTarget();
        SetViewportToDevice();
        ClearTarget();
        EndTarget();
    }

    if (GetActiveRender()) {
        // A new frame that starts while the last one is still open does not open the chain again,
        // so the single ClosePassFrame in CloseFrame stays in balance.
        if (newFrame && !m_frameOpen) {
            // The frame reads the graph from here until it is finished.
            m_frameOpen = true;
            Owner()->OpenPassFrame();
        }
        PrepareCameraAndDevice(newFrame);
        BeginTarget();
        SetViewportToDevice();
        if (newFrame) {
            // Takes up pools replaced since the last frame, and undoes a fallback to the queue
            // made for that frame.
            m_frame = m_poolKinds[std::size_t(m_poolId)];
            if (!m_multiThreadRender) {
                PrepareScene();
            } else if (IsCameraInsideScene()) {
                // With the camera inside the scene's enlarged box, the frame is prepared on this
                // thread into the queue pool. The worker is ended first, because PrepareScene uses
                // the same visitor and scene.
                ClosePrepareRenderablesThread();
                m_frame = m_poolKinds[RENDER_POOL_QUEUE];
                PrepareScene();
            } else {
                PrepareScene_MT();
            }
            ApplyLightingScheme();
            ClearTarget();
        }
        m_drawFinished = DrawScene();
        // DrawScene sets the need for this only when it has finished, so the walk runs after the
        // last share of a frame. The first-frame state is cleared after the walk, which is given
        // its old value.
        if (COcclusionCullVisitor* occlusion = OcclusionVisitor(); occlusion && occlusion->IsNeedOccluCull()) {
            COccluUpVisitor up(occlusion->IsFirstFrame());
            GetScene()->GetRootNode()->AcceptVisitor(&up);
            occlusion->SetFirstFrameState(false);
        }
        EndTarget();
        ClearDirty();
    }

    FirePostRender();
    if (m_drawFinished)
        CloseFrame();
    return m_drawFinished;
}

void CRenderScenePass::OnFrameEnd(bool flag)
{
    m_prepareDone = false;
    m_staticDrawn = false;
    // Has to be false before the wait below. The worker tests it between its stages, and
    // WaitForPrepareIdle frees a blocked worker only when it is off.
    m_keepGoing = false;
    if (m_poolId == RENDER_POOL_MULTI_THREAD) {
        // The lists are emptied only once the cancelled step has ended.
        WaitForPrepareIdle();
        m_poolKinds[RENDER_POOL_MULTI_THREAD].pool->OnFrameEnd(flag);
    }
    // Finished or not, the frame is over: host edits may go on.
    CloseFrame();
    Owner()->EndChainFrame();
}

// May be called again for the same frame: Draw, OnFrameEnd and the destructor all come here, and
// only the first call after an opening does anything.
void CRenderScenePass::CloseFrame()
{
    if (!m_frameOpen)
        return;
    m_frameOpen = false;
    CSceneFrameHold::RemovePreparation(this);
    Owner()->ClosePassFrame();
}

// ---- Multi-thread preparation -------------------------------------------------------------

void CRenderScenePass::SetMultiThreadRenderEnable(bool on)
{
    if (on == m_multiThreadRender)
        return;
    m_multiThreadRender = on;
    if (!on) {
        ClosePrepareRenderablesThread();
        SetupRenderPool(RENDER_POOL_QUEUE);
        return;
    }
    // Comes before the binding, which needs the multi-thread pool that this call builds at first
    // use.
    SetupRenderPool(RENDER_POOL_MULTI_THREAD);
    BindStaticSceneIterator();
}

void CRenderScenePass::BindStaticSceneIterator()
{
    auto* queue = dynamic_cast<CMultiThreadRenderQueue*>(m_poolKinds[RENDER_POOL_MULTI_THREAD].pool.get());
    if (!queue)
        return;
    queue->GetStaticGroup()->SetStaticSceneIterator(m_staticSceneIterator.get());
    CFirstFrameIndex* index = GetScene() ? GetScene()->GetFirstFrameOptimazer() : nullptr;
    // A scene without an index sets null here, so the iterator does not keep pointing into the
    // index of the scene before.
    m_staticSceneIterator->SetIndex(index);
    if (index) {
        const CHardwareBufferManager& buffers = CHardwareBufferManager::GetInstance();
        const std::uint64_t cache = buffers.IsPagerEnabled() ? buffers.GetPagerCacheSize() : 0;
        // A cache size of 3221225472 does not fit an int and would turn negative; it is capped at
        // 2147483647. With the pager off the budget is 0.
        index->SetCacheBudget(int(std::min<std::uint64_t>(cache, std::uint64_t(INT_MAX))));
        index->SetTrianglesBudget(0);
    }
}

bool CRenderScenePass::IsCameraInsideScene() const
{
    CScene* scene = GetScene();
    const CBox3<float>& workArea = scene->GetWorkArea();
    const CBox3<float> box = workArea.IsFinite() ? workArea : scene->GetSafeBoundingBox();
    const CVec3<float> position = m_camera->Position();
    constexpr float c_slack = 1.1920929e-7f;
    for (int axis = 0; axis < 3; ++axis) {
        // Widens the box by 55 percent of its extent on each side: an axis from 0 to 100 gets a
        // margin of 55, so positions from -55 to 155 count as inside. One axis outside is enough
        // for false.
        const float margin = (box.Max[axis] - box.Min[axis]) * 1.1f * 0.5f;
        // A coordinate that is not a number is outside.
        if (!(box.Min[axis] - margin - c_slack <= position[axis] && position[axis] <= box.Max[axis] + margin + c_slack))
            return false;
    }
    return true;
}

void CRenderScenePass::PrepareScene_MT()
{
    // The previous step was cancelled by the frame's end, or is now: nothing below may run
    // beside it.
    m_keepGoing = false;
    WaitForPrepareIdle();
    // The list filled by the last step is worked off before the visitor gets it again for this
    // one, and while the worker cannot append to it.
    ServeHandedBackNodes();
    m_frame = m_poolKinds[RENDER_POOL_MULTI_THREAD];
    m_prepareDone = false;
    m_staticDrawn = false;
    // On the frame thread, while the worker is idle: the worker culls what combining built.
    BeginScenePreparation();
    m_cullVisitor->GetVisibleObjectCollection().SetHandBackList(&m_handedBack);
    PrepareBackgroundOrSkies();
    // The background and the first-frame renderables are put in on this thread before the request
    // is made, so the worker is not yet filing into the pool.
    m_frame.pool->InitRenderables(RENDER_QUEUE_STATIC, m_camera.get());

    // Must be on before the worker can see the request: woken with it off, the worker would skip
    // culling and sorting, and the frame would never be reported as prepared.
    m_keepGoing = true;
    {
        // The worker tests these flags under the same mutex, so the wake below cannot slip in
        // between its test and its going to sleep. The stop flag is reset because an earlier close
        // may have left it on.
        const std::lock_guard lock(m_prepareMutex);
        m_prepareRequested = true;
        m_prepareStop = false;
    }
    m_prepareWake.notify_all();
    // A thread started here needs no wake: the request is already set, and its first wait returns
    // at once.
    if (!m_prepareThread.joinable())
        m_prepareThread = std::thread([this] { RunPrepareWorker(); });
    // From now until the frame closes, the frame thread's edits let the step end first.
    CSceneFrameHold::AddPreparation({&CRenderScenePass::SettlePreparation, this});
}

void CRenderScenePass::RunPrepareWorker()
{
    std::unique_lock lock(m_prepareMutex);
    for (;;) {
        m_prepareWake.wait(lock, [this] { return m_prepareRequested || m_prepareStop; });
        if (m_prepareStop)
            return;
        // The request is cleared and the busy flag set under one hold of the lock, so a waiter
        // cannot find both off while a step is still to come. The lock is then given up for the
        // step itself, so that others can wait or ask for a stop meanwhile.
        m_prepareRequested = false;
        m_prepareBusy = true;
        lock.unlock();
        PrepareRenderables();
        lock.lock();
        m_prepareBusy = false;
        m_prepareWake.notify_all();
    }
}

void CRenderScenePass::PrepareRenderables()
{
    // The first-frame renderables go first; the wait ends with the frame or the worker.
    CRenderPool* pool = m_frame.pool.get();
    // Besides drawing and cancelling, settling ends this wait too. The thread in SettlePreparation
    // waits for this worker and cannot draw meanwhile, so without that test the two would wait for
    // each other.
    while (pool->GetRenderableCount(RENDER_QUEUE_STATIC) > 0 && !m_staticDrawn.load() && m_keepGoing.load() &&
           !m_settling.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (m_keepGoing.load())
        CullScene();
    // Keeps the nodes alive until the frame thread deals with them. It runs for a cancelled step
    // as well, because ReleaseHandedBackNodes drops one reference for each listed node without
    // asking whether one was taken.
    for (CVisualNode* node : m_handedBack)
        node->Ref();
    if (m_keepGoing.load() && m_instancePackages)
        m_instancePackages->AddToRender(pool);
    if (m_keepGoing.load())
        pool->Sort(m_camera.get());
    // True means that culling, filing and sorting have run to the end; a cancelled step leaves it
    // false.
    if (m_keepGoing.load())
        m_prepareDone = true;
}

// Returns once no step runs and none is requested, so a request not yet picked up also counts as
// work. The caller must not hold the mutex. The timed wait lets a cancelled worker stuck on a full
// buffer be released again every 10 milliseconds.
void CRenderScenePass::WaitForPrepareIdle()
{
    auto* queue = static_cast<CMultiThreadRenderQueue*>(m_poolKinds[RENDER_POOL_MULTI_THREAD].pool.get());
    std::unique_lock lock(m_prepareMutex);
    // A step that is not cancelled runs to its end; a cancelled one may wait for room in the
    // queue's buffer, which is made again at every look.
    while (!m_prepareWake.wait_for(lock, c_prepareLook, [this] { return !m_prepareBusy && !m_prepareRequested; }))
        if (queue && !m_keepGoing.load())
            queue->ReleaseFiler();
}

// Lets a running step finish instead of cancelling it, so the frame stays complete. The waiting
// thread does not empty the buffer meanwhile, so filing is made unbounded first; both switches go
// back once the worker is idle.
void CRenderScenePass::SettlePreparation(void* pass)
{
    auto* self = static_cast<CRenderScenePass*>(pass);
    auto* queue = static_cast<CMultiThreadRenderQueue*>(self->m_poolKinds[RENDER_POOL_MULTI_THREAD].pool.get());
    if (!queue)
        return;
    self->m_settling = true;
    queue->SetFilingUnbounded(true);
    self->WaitForPrepareIdle();
    queue->SetFilingUnbounded(false);
    self->m_settling = false;
}

// Call this only with the worker idle, after PrepareRenderables has taken its references. Clearing
// the list keeps a second call from dropping them twice.
void CRenderScenePass::ReleaseHandedBackNodes()
{
    for (CVisualNode* node : m_handedBack)
        node->Unref();
    m_handedBack.clear();
}

void CRenderScenePass::ServeHandedBackNodes()
{
    if (m_handedBack.empty())
        return;
    if (!m_handBackScratch)
        m_handBackScratch = new CRenderQueue(-1);
    CVisibleObjectCollection& collection = m_cullVisitor->GetVisibleObjectCollection();
    // With no list set, the collection cannot add to m_handedBack while the loop below walks it.
    collection.SetHandBackList(nullptr);
    // The nodes are added for what AddToRender does to them on this thread. The entries it files
    // go to a scratch queue that is emptied without being drawn; its capacity of -1 reserves
    // nothing up front.
    collection.renderPool = m_handBackScratch.get();
    for (CVisualNode* node : m_handedBack)
        // A node that only the list still holds has left the scene: nothing to bring in.
        if (node->GetRefCount() > 1)
            node->AddToRender(&collection);
    CVisualNode::ApplyDeferredLargeCoordsEvents();
    m_handBackScratch->Clear();
    ReleaseHandedBackNodes();
}

void CRenderScenePass::ClosePrepareRenderablesThread()
{
    if (!m_prepareThread.joinable())
        return;
    m_keepGoing = false;
    {
        const std::lock_guard lock(m_prepareMutex);
        m_prepareStop = true;
        m_prepareRequested = false;
    }
    m_prepareWake.notify_all();
    // Joining alone could hang on a worker blocked by a full buffer; this wait releases it, since
    // m_keepGoing is already off.
    WaitForPrepareIdle();
    m_prepareThread.join();
    // A later cull on the frame thread would otherwise list nodes without the reference that
    // PrepareRenderables takes, and the release would then drop one too many.
    m_cullVisitor->GetVisibleObjectCollection().SetHandBackList(nullptr);
    ReleaseHandedBackNodes();
}

void CRenderScenePass::SetViewportToDevice()
{
    // Width and height are those stored by Draw at the last new frame, so all the calls that draw
    // one frame use the same size even if the viewport changes in between.
    GetGraphicsDevice()->SetViewport(std::uint32_t(m_viewport->X(nullptr)), std::uint32_t(m_viewport->Y(nullptr)),
                                     std::uint32_t(m_lastWidth), std::uint32_t(m_lastHeight));
}

void CRenderScenePass::PrepareCameraAndDevice(bool newFrame)
{
    CGraphicsDevice* device = GetGraphicsDevice();
    CScene* scene = GetScene();
    CCamera* camera = m_camera.get();
    // Pixel sizes are measured in this pass's viewport, and on this thread only: culling,
    // on worker threads too, reads what the updates left.
    if (!scene->GetPreComputeTransformNodeSet().empty())
        SetViewportToDevice();
    for (CSceneNode* node : scene->GetPreComputeTransformNodeSet()) {
        // Set again for each node, so that each one is measured with the camera's matrices
        // whatever the node before it did to the device.
        device->SetViewMatrix(camera->GetViewMatrix());
        device->SetProjectionMatrix(camera->GetProjectionMatrix());
        if (auto* autoTransform = dynamic_cast<CAutoTransformNode*>(node))
            autoTransform->UpdateAutoTransform(device);
        else
            node->GetAbsoluteTransform(device);
    }
    device->SetWorldMatrix(CMatrix4f());

    // The near and far distances are fitted once, at the start of a frame, and left alone when the
    // camera is updated outside. The pass with the temporary node name fits them at each call.
    if (GetPassName() == c_tempNodePassName || (newFrame && !m_cameraUpdatedOutside)) {
        const CBox3<float>& workArea = scene->GetWorkArea();
        const CBox3<float> box = workArea.IsFinite() ? workArea : scene->GetSafeBoundingBox();
        camera->SetAspectRatio(m_aspectRatio);
        if (camera->IsOrtho()) {
            CCameraHelper::ResetOrthoCameraPostionAndCulling(camera, box, 0.0, 1.0);
        } else {
            float nearDist = 0.0f;
            float farDist = 0.0f;
            CCameraHelper::CalcNearFarDist(camera, box, nearDist, farDist);
            if (camera->GetNearFarFixed()) {
                const auto fixedNear = float(camera->GetFixedNear());
                // With fixed distances the computed near is not used, and the fixed far gives way
                // only to a larger one: against a fixed 1000, a computed 1500 is handed over and
                // 800 is not. The fixed far is read anew afterwards.
                if (double(farDist) > camera->GetFixedFar())
                    camera->SetNearFarConst(fixedNear, farDist);
                camera->SetNearFarDist(fixedNear, float(camera->GetFixedFar()), true);
            } else {
                camera->SetNearFarDist(nearDist, farDist, true);
            }
        }
    }

    device->SetViewMatrix(camera->GetViewMatrix());
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    CLargeCoordsGlobalManager& largeCoords = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    // The reference matrices replace the two just set, so this step has to come last.
    if (largeCoords.IsLargeCoordsFixEnable()) {
        largeCoords.SetCurrentCamera(camera);
        device->SetViewMatrix(camera->GetRefViewMatrix());
        device->SetProjectionMatrix(camera->GetRefProjectionMatrix());
    }
}

void CRenderScenePass::PrepareScene()
{
    CRenderPassChain* chain = Owner();
    // The order decides which mode wins. With grouping and the render tree both on, the pool is
    // already grouped when SwitchRenderTree runs, and that acts only on a queue or tree pool.
    SwitchShowMod(chain->IsUseGroupedRendering());
    SetFirstDrawNum(chain->GetGroupedRenderingfirstDrawNum());
    SwitchRenderTree(chain->IsUseRenderTree());

    BeginScenePreparation();
    m_keepGoing = true;
    // The pool drawn this frame: after SetFirstDrawNum replaced the grouped pool, the new one
    // is taken at the next new frame.
    auto* grouped = m_groupedRendering ? dynamic_cast<CGroupedRenderPool*>(m_frame.pool.get()) : nullptr;
    // A grouped pool does its own preparation in place of CullScene, so it is given the target and
    // the kind of culling first.
    if (grouped) {
        grouped->SetRenderTarget(GetRenderTarget());
        grouped->SetCullVisitType(m_cullVisitor->GetCullVisitorType());
        grouped->Prepare();
    }
    // Puts the answers to earlier queries on the nodes before the culling walk starts.
    if (COcclusionCullVisitor* occlusion = OcclusionVisitor(); occlusion && occlusion->IsNeedOccluCull())
        CheckOccluState();

    if (!grouped)
        CullScene();
    CVisualNode::ApplyDeferredLargeCoordsEvents();

    // Comes after culling, when the visitor's collection has had the packages to fill, and before
    // the sort, which has to take their renderables in as well.
    if (m_instancePackages)
        m_instancePackages->AddToRender(m_frame.pool.get());
    m_frame.pool->Sort(m_camera.get());
    PrepareBackgroundOrSkies();
}

// Shared by both ways of preparing; in multi-thread mode the worker must be idle. Packing and
// combining come first because the later culling walks what they build. The packages are found
// before PrepareCullVisitor, which hands them to the visitor.
void CRenderScenePass::BeginScenePreparation()
{
    GetScene()->PackBatchPackage();
    UpdateRenderCombining();
    m_frame.pool->Clear();
    m_frame.pool->SetCurrentFrameStamp(Owner()->GetTraversalNumber());
    FindInstancePackages();
    if (m_instancePackages)
        m_instancePackages->Clear();
    SetupRenderPoolRenderer(m_frame.renderer.get());
    PrepareCullVisitor();
}

void CRenderScenePass::UpdateRenderCombining()
{
    if (CRenderCmbManage* combining = CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(GetScene()))
        combining->UpdateRenderCmbProcess(false);
}

void CRenderScenePass::CullScene()
{
    CScene* scene = GetScene();
    CCullVisitor* visitor = m_cullVisitor.get();
    const CRenderCmbManage* combining = CSingleton<CRenderCmbGlobalManage>::GetInstance().FindRenderCmbManage(scene);
    // There are three cases. Without a combining tree the scene alone is walked; with the tree and
    // its optimization, the tree replaces the scene; with the tree alone, the scene is walked and
    // then the package node.
    const CRenderCmbTree* tree = combining && combining->IsRenderCmbEnable() && combining->IsOnRenderableCombineMode()
        ? combining->GetRenderCmbTree()
        : nullptr;
    if (tree && combining->IsEnableCullSceneOptimization()) {
        tree->GetRootNode()->AcceptVisitor(visitor);
        return;
    }
    scene->GetRootNode()->AcceptVisitor(visitor);
    // Visual nodes leave what a package draws to the package: the packages are culled too.
    if (CGroupNode* packages = tree ? tree->GetPackageNode() : nullptr)
        packages->AcceptVisitor(visitor);
}

void CRenderScenePass::FindInstancePackages()
{
    CInstancePackageManager* instances = CInstancePackageManager::GetInstance();
    m_instancePackages = instances ? &instances->GetPassPackages(this) : nullptr;
}

void CRenderScenePass::PrepareCullVisitor()
{
    CFrustum frustum(4);
    CCameraHelper::GetFullFrustum(m_camera.get(), frustum);
    CCullVisitor* visitor = m_cullVisitor.get();
    visitor->SetEyePoint(m_camera->Position());
    visitor->SetFrustum(frustum);
    visitor->SetGraphicsDevice(GetGraphicsDevice());
    visitor->SetRenderQueue(m_frame.pool.get());
    visitor->GetVisibleObjectCollection().instancePackages = m_instancePackages;
    if (auto* occlusion = dynamic_cast<COcclusionCullVisitor*>(visitor)) {
        const bool enabled = GetScene()->GetRootOcttreeNode()->GetOctTree().IsOcculCullEnabled();
        // Answers kept from before the switch was last on belong to another view.
        if (enabled && !occlusion->IsOccluCullEnable())
            occlusion->ResetVisibility(GetScene()->GetRootNode());
        // Follows the reset above, which compares the new switch with the old state. Turned on,
        // box counting starts again at 0 for this frame; turned off, queries still open are
        // dropped.
        occlusion->SetOccluCullEnable(enabled);
        if (enabled)
            occlusion->SetCurBoxIndex(0);
        else
            occlusion->GetOccluMap().clear();
    }
    visitor->SetTraversalNumber(Owner()->GetTraversalNumber());
    visitor->SetFrameNumber(CCullVisitor::NewFrameNumber());
    // Also with LOD off: LOD group nodes measure their on-screen size with these values.
    const auto width = float(m_viewport->Width(nullptr));
    const auto height = float(m_viewport->Height(nullptr));
    visitor->SetViewportHeight(height);
    visitor->CalcCullParameters(m_camera.get(), CVec2<float>(width, height));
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
    // No target of that name, or one that is not a texture target, gives null, and the imposter is
    // then left out of the frame.
    auto* target = dynamic_cast<CTextureTarget*>(Owner()->GetRenderTarget(c_belowlayTargetName));
    if (imposter && target) {
        imposter->SetTexture(target->GetTexture());
        imposter->AddToRenderPool(m_frame.pool.get());
    }
}

bool CRenderScenePass::DrawScene()
{
    CGraphicsDevice* device = GetGraphicsDevice();
    const CScene* scene = GetScene();
    // Lights, clip planes and fog are set at each call, also when a frame goes on, because the end
    // of this method turns them off again.
    scene->SetLightingToDevice(device);
    scene->SetClipPlaneToDevice(device);
    scene->SetGlobalFogParamsToDevice(device);
    const bool finished = m_frame.renderer->Render(m_frame.pool.get());
    if (COcclusionCullVisitor* occlusion = OcclusionVisitor()) {
        // The query boxes are drawn only after the last share of the scene: tested against a
        // half-filled depth buffer, hidden objects would pass as visible.
        occlusion->SetNeedOccluCull(finished);
        if (occlusion->IsNeedOccluCull())
            RenderOccluedBoxes();
    }
    device->SetLightingEnabled(false);
    for (int light = 0; light < c_deviceLights; ++light)
        device->SetLight(std::uint32_t(light), nullptr);
    device->DisableGlobalClipPlane();
    device->SetFog(FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f);
    // The reset changed states behind the last applied set: the next frame's first set must
    // be applied in full, or its lighting would stay off.
    device->SetLastStateSet(nullptr);
    return finished;
}

// Null stands for two cases, a visitor of another kind and occlusion culling switched off at the
// octree, so callers need to test just one pointer.
COcclusionCullVisitor* CRenderScenePass::OcclusionVisitor() const
{
    auto* occlusion = dynamic_cast<COcclusionCullVisitor*>(m_cullVisitor.get());
    if (!occlusion || !GetScene()->GetRootOcttreeNode()->GetOctTree().IsOcculCullEnabled())
        return nullptr;
    return occlusion;
}

void CRenderScenePass::RenderOccluedBoxes()
{
    auto* occlusion = dynamic_cast<COcclusionCullVisitor*>(m_cullVisitor.get());
    CGraphicsDevice* device = GetGraphicsDevice();
    if (!occlusion || !device || occlusion->GetCurBoxIndex() == 0)
        return;
    CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    states->SetFog(false, FOG_NONE, CColor::White, 0.001f, 0.0f, 1.0f);
    states->SetClipPlaneEnabled(false);
    // With colour and depth writes off the boxes leave the picture and the depth buffer unchanged;
    // what remains of them is the result of their queries.
    states->SetColorWriteEnabled(false);
    states->SetDepthWriteEnabled(false);
    // A box around the camera is seen from inside: its back faces are what would show.
    states->SetFaceMode(FM_FRONT_AND_BACK);
    device->ApplyStateSet(states.get(), nullptr);
    device->DrawOccluedItem(occlusion->GetOccluedVertexArray(), occlusion->GetQueryIDArray(),
                            COcclusionCullVisitor::c_verticesPerBox, occlusion->GetCurBoxIndex());
    // The set goes now: the next set must not be compared with it.
    device->SetLastStateSet(nullptr);
}

void CRenderScenePass::CheckOccluState()
{
    auto* occlusion = dynamic_cast<COcclusionCullVisitor*>(m_cullVisitor.get());
    if (!occlusion || occlusion->IsFirstFrame())
        return;
    COccluMap& queries = occlusion->GetOccluMap();
    for (COccluMap::Entry& entry : queries.Ordered())
        SetVisibleState(entry.first, &entry.second);
    // Cleared after the loop, which works on the entries themselves, so that each answer is
    // applied once.
    queries.clear();
}

// Puts one query's answer on the item's node or, if the item has members, on each of them: a query
// over three members that comes back occluded hides three nodes. The result is true only for an
// answered query that found nothing visible; bad arguments give false.
bool CRenderScenePass::SetVisibleState(unsigned int queryId, OccluItem* item)
{
    auto* occlusion = dynamic_cast<COcclusionCullVisitor*>(m_cullVisitor.get());
    const std::span<OccluItem> members =
        item && occlusion ? occlusion->GetOccluMap().Members(*item) : std::span<OccluItem>();
    CGraphicsDevice* device = GetGraphicsDevice();
    if (queryId == 0 || !item || (!item->Node() && members.empty()) || !device)
        return false;
    bool done = false;
    for (int poll = 0; poll < c_queryPolls && !done; ++poll)
        done = device->isQueryDone(queryId);
    // A query still open after the last poll counts as visible, so a late answer costs drawing
    // time but does not make an object vanish. Its result is not asked for in that case.
    const bool occluded = done && device->isQueryOcclued(queryId);
    const auto answer = [occluded](OccluItem& record) {
        CSceneNode* node = record.Node();
        record.answered = true;
        if (!node)
            return;
        // The old state is saved before it is overwritten; the other way round both would hold the
        // new answer.
        node->SetPreVisible(node->IsCurVisible());
        node->SetCurVisible(!occluded);
        // A visible node marks the cells around it up to the outermost as visible too. A hidden
        // node leaves them alone, because other nodes in the same cells may be visible.
        if (!occluded)
            for (CSceneNode* cell = node->GetOctContainer(); cell; cell = cell->GetOctContainer()) {
                cell->SetPreVisible(cell->IsCurVisible());
                cell->SetCurVisible(true);
            }
    };
    if (members.empty())
        answer(*item);
    for (OccluItem& member : members)
        answer(member);
    item->answered = true;
    return occluded;
}

// Adds up the pools and renderers of all kinds built so far, not just the current one, since those
// switched away from keep their memory. Kinds not yet built are skipped.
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
