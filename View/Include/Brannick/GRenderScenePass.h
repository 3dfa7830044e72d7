#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderPass.h>
#include <Brannick/GRenderPool.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kbe {

class CCamera;
class CCullVisitor;
class CGroupedRenderPool;
class CInstancePackageSet;
class CLightingScheme;
class COcclusionCullVisitor;
class CRenderPassChain;
class CRenderPoolRenderer;
class CRenderQueue;
class CScene;
class CViewport;
struct OccluItem;
class CVisualNode;
class CVoxelIndexIterator;

/// The pass that draws a scene seen by a camera into its target; the host names its main
/// one "kbe_main_pass". Every new frame it fits the camera's near and far planes to the
/// scene, hands view and projection to the device, prepares the scene (batch packing, render
/// combining, culling into its render pool, sorting, sky and background) and draws the pool
/// through the pool's renderer within the chain's frame budget. A draw that runs out of time
/// answers false and goes on at the next Draw(false) without preparing again.
///
/// The pass keeps the chain's observers on its camera and scene while it holds them: a
/// camera or scene it lets go is no longer watched for it. Made and deleted by its chain;
/// owns its viewport and its cull visitor, holds its camera, scene, pools, renderers and
/// listeners by reference. Frame thread only.
class BRANNICK_API CRenderScenePass : public CRenderPass
{
public:
    /// Hooks of the host and of techniques into every draw of the pass. Reference counted;
    /// the pass holds the listeners it is given.
    class BRANNICK_API CRenderPassListener : public CReferenced
    {
    public:
        /// Before the pass clears or draws anything.
        virtual void PreRender(CRenderScenePass* pass) = 0;
        /// After the pass has drawn (also when it does not render actively).
        virtual void PostRender(CRenderScenePass* pass) = 0;
    };

    /// The scene is the chain's default scene; the viewport covers the whole target; pool 0
    /// (a render queue and its renderer) is current; the clear buffers are 7.
    CRenderScenePass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group);
    ~CRenderScenePass() override;

    // ---- Scene objects --------------------------------------------------------------------

    /// The scene to draw; the chain's lighting scheme, when it has one, is set up on it.
    /// Throws CErrorException for null.
    void SetScene(CScene* scene);
    /// The chain's default scene while the pass uses it, else its own.
    CScene* GetScene() const;
    /// On also takes the chain's default scene now; the pass follows the chain's later ones.
    void SetUseDefaultScene(bool use);
    bool GetUseDefaultScene() const { return m_useDefaultScene; }
    /// updatedOutsidePass keeps the pass from fitting its near and far. Throws
    /// CErrorException for null.
    void SetCamera(CCamera* camera, bool updatedOutsidePass = false);
    CCamera* GetCamera() const { return m_camera.get(); }
    bool IsCameraUpdatedOutsidePass() const { return m_cameraUpdatedOutside; }
    CViewport* GetViewport() const { return m_viewport.get(); }
    CCullVisitor* GetCullVisitor() const { return m_cullVisitor.get(); }
    /// The pass owns the new visitor from now on; the one it held becomes the caller's.
    void SetCullVisitor(CCullVisitor* visitor);
    /// Replaces the cull visitor by a new multi-thread one (or a new plain one), both stopped
    /// by the end of the frame; nothing when the kind already matches. The settings of the
    /// old visitor go with it.
    void SetMultiThreadCulling(bool on);
    bool IsMultiThreadCulling() const;

    /// Also the viewport's target.
    void SetRenderTarget(CRenderTarget* target) override;
    using CRenderPass::SetRenderTarget;
    /// Sets the scheme up on the pass's scene; the pass keeps no pointer to it. Null does
    /// nothing.
    void SetLightingScheme(CLightingScheme* scheme) override;
    /// The pass's, the camera's and the scene's dirty flags.
    void ClearDirty() override;

    // ---- Pools and renderers --------------------------------------------------------------

    /// The pool and renderer of the current pool id (the ones the next new frame draws with).
    CRenderPool* GetRenderPool() const;
    CRenderPoolRenderer* GetRenderPoolRenderer() const;
    /// Replace the pool or the renderer of the current pool id; a frame being drawn goes on
    /// with the ones it began with, and the next new frame takes the new one.
    void SetRenderPool(CRenderPool* pool);
    void SetRenderPoolRenderer(CRenderPoolRenderer* renderer);
    EnRenderPoolID GetRenderPoolID() const { return m_poolId; }
    /// On: while the camera is outside the scene's grown work area, a worker of the pass culls
    /// the scene into the multi-thread render queue while the frame thread draws what has
    /// arrived, the first-frame index's renderables first. Off stops the worker and goes back
    /// to the plain render queue.
    void SetMultiThreadRenderEnable(bool on);
    bool IsMultiThreadRenderEnable() const { return m_multiThreadRender; }

    // ---- Listeners (the single one first, then the list in order) --------------------------

    /// Replaces the single listener; null removes it.
    void SetListener(CRenderPassListener* listener) { m_listener = listener; }
    CRenderPassListener* GetListener() const { return m_listener.get(); }
    /// Appends to the list; the same listener may be added, and then fires, twice.
    void AddListener(CRenderPassListener* listener) { m_listeners.emplace_back(listener); }
    /// Removes the first occurrence; nothing when absent.
    void RemoveListener(CRenderPassListener* listener);

    // ---- Frame ----------------------------------------------------------------------------

    /// A new frame prepares and draws; a later call with false goes on drawing where the last
    /// one stopped. Answers true at once while the scene is between BeginUpdate and EndUpdate,
    /// and for false once the last draw finished or the frame was ended. Throws
    /// CErrorException when it would draw without a camera.
    ///
    /// From its preparation until it is finished (or ended) the frame holds the scene lock
    /// through its chain (CRenderPassChain::DrawPasses): host threads' edits wait for it. On
    /// the frame thread, edits between the draws of a split frame under CScene::CLocker (or
    /// CScene::Lock) are safe: what they let go of stays alive until the frame is finished,
    /// and with the prepare worker on, the lock first waits until the worker's step has
    /// ended (the worker then files the rest of the frame without waiting for draws, and the
    /// following draws, budgeted as before, draw all of it). Frames without such edits keep
    /// the worker beside their draws.
    bool Draw(bool newFrame) override;
    /// The host ends the frame after presenting it; an unfinished frame is dropped, and the
    /// frame's hold on the scene ends.
    void OnFrameEnd(bool flag);
    /// Whether the last draw finished.
    bool GetBatchFinished() const { return m_drawFinished; }
    /// The viewport's size at the last new frame (INT_MAX before the first).
    int GetLastViewportWidth() const { return m_lastWidth; }
    int GetLastViewportHeight() const { return m_lastHeight; }
    float GetAspectRatio() const { return m_aspectRatio; }
    bool IsGroupedRendering() const { return m_groupedRendering; }
    int GetFirstDrawNum() const { return m_firstDrawNum; }

    /// The pass, its pools and its renderers.
    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// Draws this pass's pool once more with this pass's camera, device and renderer set-up.
    friend class CRenderPoolPass;

    void FirePreRender();
    void FirePostRender();
    void ApplyLightingScheme();

    /// Pre-computed transforms, the world matrix, near and far, view and projection.
    void PrepareCameraAndDevice(bool newFrame);
    void SetViewportToDevice();
    /// Single-thread preparation: batching, combining, culling into the current pool,
    /// sorting, sky and background.
    void PrepareScene();
    /// What every preparation, on one thread or on the worker, does first on the frame thread
    /// with the worker idle: the scene's batch step and the combine step, the frame's pool
    /// emptied and stamped, this pass's instanced draws emptied, the renderer set up and the
    /// cull visitor set up for the camera with a new frame number.
    void BeginScenePreparation();
    /// The manager's combine step of the frame. Frame thread, with the prepare worker idle.
    void UpdateRenderCombining();
    /// Culls the scene into the current pool: the combine tree in place of the scene root
    /// while the cull-scene optimisation is in effect, else the scene root and the packages.
    void CullScene();
    /// Looks up this pass's instance package set, once per prepare on the frame thread.
    void FindInstancePackages();
    /// The frame's camera values, pool and instance packages, and a new frame number
    /// (CCullVisitor::NewFrameNumber), which the cull hands down to what it queues.
    void PrepareCullVisitor();
    void PrepareBackgroundOrSkies();
    /// Scene environment to the device, the pool through the renderer, device reset; true
    /// when everything has been drawn.
    bool DrawScene();
    /// Draws the occlusion cull visitor's query boxes without colour or depth writes.
    void RenderOccluedBoxes();
    /// Reads the answers of the last frame's queries into their nodes and frees the records;
    /// nothing in the visitor's first frame.
    void CheckOccluState();
    /// Reads one query's answer into its node, or into every member of a query of several
    /// nodes, and the octree cells above them; an answer not there after 1000 polls counts as
    /// visible. Whether the query was occluded; false for id 0, no item, or a node that may no
    /// longer be read.
    bool SetVisibleState(unsigned int queryId, OccluItem* item);

    /// The frame thread's half of a multi-thread frame: the pool cleared and the background
    /// filed, the first-frame renderables started, then the worker asked to cull.
    void PrepareScene_MT();
    /// One prepare step on the worker; it stops early, filing nothing more, once the
    /// keep-going flag is cleared.
    void PrepareRenderables();
    /// Stops the worker and joins it; a step under way is cancelled first.
    void ClosePrepareRenderablesThread();

    /// Makes the pool and renderer of the id current, making them on first use, and the frame
    /// draws with them from now on; an id with no pool kind changes nothing.
    void SetupRenderPool(EnRenderPoolID id);
    /// Hands the renderer the frame's context and budget (in grouped mode also the inner
    /// renderer of the grouped pool's renderer).
    void SetupRenderPoolRenderer(CRenderPoolRenderer* renderer);
    /// Grouped rendering on makes the grouped pool current and gives it the scene, the camera
    /// and the target; off makes pool 0 current.
    void SwitchShowMod(bool grouped);
    /// Without grouped or multi-thread rendering: on makes the render tree current, off the
    /// render queue.
    void SwitchRenderTree(bool on);
    /// In grouped mode a new count replaces the grouped pool and its renderer by ones of that
    /// batch size; the two are drawn from the next new frame on.
    void SetFirstDrawNum(int count);

private:
    /// A pool and the renderer that draws it.
    struct PoolRecord
    {
        CRefPtr<CRenderPool> pool;
        CRefPtr<CRenderPoolRenderer> renderer;
    };
    static constexpr std::size_t c_poolKinds = RENDER_POOL_TREE + 1;

    /// The cull visitor when it does occlusion culling and the scene's octree has it on,
    /// else null.
    COcclusionCullVisitor* OcclusionVisitor() const;
    /// The grouped pool while grouped rendering is on, else null.
    CGroupedRenderPool* GroupedPool() const;
    /// Gives the grouped pool the pass's scene, camera and target.
    void SetupGroupedPool();
    /// The scene's frame context and budget for one renderer.
    void ConfigureRenderer(CRenderPoolRenderer* renderer);
    void BeginTarget();
    void EndTarget();
    void ClearTarget();
    /// Whether the camera stands within the scene's work area grown by 0.55 of its extent.
    bool IsCameraInsideScene() const;
    /// Binds the static scene iterator to the scene's first-frame index and sets its budgets.
    void BindStaticSceneIterator();
    /// The frame is no longer open: the chain's hold may end.
    void CloseFrame();
    /// The worker's loop: one prepare step per request until stopped.
    void RunPrepareWorker();
    /// Blocks until no prepare step runs; the caller has cancelled it or lets it end.
    void WaitForPrepareIdle();
    /// Frame thread, between the draws of a frame, before an edit under the host's scene
    /// lock: the step under way runs to its end without waiting for the frame thread (past
    /// the first-frame group, filing without waiting for room) and this returns once it has
    /// ended; the frame goes on drawing all it filed.
    static void SettlePreparation(void* pass);
    /// Lets go of the handed-back nodes, which the list holds from the step that left them.
    void ReleaseHandedBackNodes();
    /// Frame thread: brings in what the worker's nodes needed of the frame thread (re-basing,
    /// resources), so that the next cull can queue them.
    void ServeHandedBackNodes();

    CRefPtr<CScene> m_scene;
    std::unique_ptr<CViewport> m_viewport;
    CRefPtr<CCamera> m_camera;
    /// The cull visitor stops as soon as this turns false; OnFrameEnd clears it.
    std::atomic<bool> m_keepGoing{false};
    /// Shared with the multi-thread queue's renderer; OnFrameEnd clears them.
    std::atomic<bool> m_prepareDone{false};
    std::atomic<bool> m_staticDrawn{false};
    std::unique_ptr<CCullVisitor> m_cullVisitor;
    /// This pass's instanced draws; the manager holds them until the pass goes.
    CInstancePackageSet* m_instancePackages = nullptr;
    /// The prepare worker and its hand-over: a request is consumed by the worker, so none is
    /// lost between two frames; busy is set while a step runs.
    std::thread m_prepareThread;
    std::mutex m_prepareMutex;
    std::condition_variable m_prepareWake;
    bool m_prepareRequested = false;
    bool m_prepareBusy = false;
    bool m_prepareStop = false;
    /// Set while the frame thread waits in SettlePreparation for the step to end.
    std::atomic<bool> m_settling{false};
    /// The nodes the worker's cull left to the frame thread (held from the end of the step
    /// until they are served, so that an edit meanwhile cannot free them), and a queue to
    /// bring them in.
    std::vector<CVisualNode*> m_handedBack;
    CRefPtr<CRenderQueue> m_handBackScratch;
    CRefPtr<CVoxelIndexIterator> m_staticSceneIterator;
    /// One record per pool kind, by EnRenderPoolID; made on first use and kept.
    std::array<PoolRecord, c_poolKinds> m_poolKinds;
    EnRenderPoolID m_poolId = RENDER_POOL_QUEUE;
    /// What the frame being drawn uses: the record of the pool id, taken at every new frame
    /// and at every change of pool id, so that a pool or renderer replaced during a frame
    /// takes over, together, at the next one.
    PoolRecord m_frame;
    bool m_useDefaultScene = false;
    bool m_cameraUpdatedOutside = false;
    CRefPtr<CRenderPassListener> m_listener;
    std::vector<CRefPtr<CRenderPassListener>> m_listeners;
    int m_lastWidth = INT_MAX;
    int m_lastHeight = INT_MAX;
    float m_aspectRatio = 1.0f;
    bool m_drawFinished = false;
    /// From the preparation of a frame until it is finished or ended: the chain holds the
    /// scene for it.
    bool m_frameOpen = false;
    int m_firstDrawNum = 10000;
    bool m_groupedRendering = false;
    bool m_multiThreadRender = false;
};

} // namespace kbe
