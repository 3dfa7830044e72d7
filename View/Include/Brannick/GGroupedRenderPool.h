#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GActorOcttree.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GSubject.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CCamera;
class CGraphicsDevice;
class CRenderTarget;
class CScene;

/// The pool of grouped rendering: instead of culling the scene graph every frame it wraps
/// every renderable of the scene once into an actor of an opaque or a transparent actor
/// octree, rebuilt only when the scene reports a change (SE_DIRTY) or another scene is set.
/// Each frame it walks the octrees from the camera outward, the opaque one first and its
/// largest cells on screen first, and files the actors a batch at a time into an inner
/// render queue, which CGroupedRenderPoolRenderer draws: a large scene shows its biggest and
/// nearest parts first and fills in over the following draw calls of the frame.
///
/// Per frame: Clear, Prepare, then skies, backgrounds and instance packages through
/// AddRenderable (they stay in the inner queue and are drawn with the first batch), then the
/// renderer's Render calls until one answers true.
///
/// Reference counted; holds its scene, owns its octrees, inner
/// queue and traversal. Camera, target and device are not owned. Frame thread only.
class BRANNICK_API CGroupedRenderPool : public CRenderPool
{
public:
    /// Sets its pool's rebuild flag when the scene changes.
    class BRANNICK_API SceneObserver : public IObserver
    {
    public:
        explicit SceneObserver(CGroupedRenderPool* pool) : m_pool(pool) { }
        void Update(unsigned int event, void* data) override;

    private:
        CGroupedRenderPool* m_pool;
    };

    /// Actors handed out per batch (the chain's GetGroupedRenderingfirstDrawNum). Throws
    /// CErrorException for 0, with which a frame would never end.
    explicit CGroupedRenderPool(std::uint32_t batchSize);

    /// Observes the scene from now on; the octrees are rebuilt at the next Prepare.
    void SetScene(CScene* scene);
    CScene* GetScene() const { return m_scene.get(); }
    void SetCamera(CCamera* camera) { m_camera = camera; }
    CCamera* GetCamera() const { return m_camera; }
    /// Its size makes the screen matrix of the largest-on-screen order.
    void SetRenderTarget(CRenderTarget* target) { m_renderTarget = target; }
    void SetCullVisitType(CCullVisitor::EnCullVisitType type) { m_cullVisitType = type; }
    CCullVisitor::EnCullVisitType GetCullVisitType() const { return m_cullVisitType; }
    void SetGraphicsDevice(CGraphicsDevice* device) { m_device = device; }

    /// Starts a frame: rebuilds the octrees when asked to, fills the frustum from the camera
    /// and starts the walk from the camera's octant. Throws CErrorException without a camera
    /// or a render target.
    void Prepare();
    /// Files the next batch of actors into the inner queue: opaque ones in RENDER_QUEUE_OPAQUE,
    /// transparent ones in RENDER_QUEUE_TRANSPARENT, those of overlay nodes in
    /// RENDER_QUEUE_OVERLAY. CVT_ORDINARY leaves out the temporary nodes (TNT_TEMPORARY) and the
    /// overlay nodes, CVT_TEMPORARY draws only those.
    void FillRenderQueue();
    /// New octrees of every renderable below the scene's root node.
    void BuildOctrees();

    /// Skies, backgrounds and instance packages, drawn with the first batch.
    void AddRenderable(unsigned int group, QueuedRenderable& entry) override;
    bool IsEmpty() const override;
    /// Empties the inner queue and starts the walk again.
    void Clear() override;
    /// The pool keeps no groups of its own: always empty.
    bool IsEmpty(unsigned int) const override { return true; }
    int GetRenderableCount(unsigned int) const override { return 0; }
    int GetRenderableCount() const override { return 0; }
    /// An entry with null state set and renderable.
    const QueuedRenderable& GetRenderable(unsigned int, unsigned int) const override { return m_noEntry; }
    void InitRenderables(unsigned int, const CCamera*) override { }
    void Sort(const CCamera*) override { }
    std::uint64_t GetManageredMemBytes() const override { return 0; }

    CRenderQueue* GetInnerQueue() const { return m_innerQueue.get(); }
    /// Null until the first build.
    ActorOctreeTraversal* GetTraversal() const { return m_traversal.get(); }
    ActorOctree* GetOpaqueOctree() const { return m_opaque.get(); }
    ActorOctree* GetTransparentOctree() const { return m_transparent.get(); }
    std::uint32_t GetBatchSize() const { return m_batchSize; }
    /// Set by Prepare, cleared by the renderer's first Render of the frame.
    bool IsNewFrame() const { return m_newFrame; }
    void SetNewFrame(bool newFrame) { m_newFrame = newFrame; }
    bool IsRebuildNeeded() const { return m_rebuild; }

protected:
    ~CGroupedRenderPool() override;

private:
    /// The scene's box; empty without a scene.
    CBox3<float> SceneBounds() const;

    CRenderTarget* m_renderTarget = nullptr;
    CCamera* m_camera = nullptr;
    CRefPtr<CScene> m_scene;
    CFrustum m_frustum;
    bool m_newFrame = true;
    std::unique_ptr<ActorOctree> m_opaque;
    std::unique_ptr<ActorOctree> m_transparent;
    bool m_rebuild = true;
    SceneObserver m_sceneObserver;
    std::unique_ptr<CRenderQueue> m_innerQueue;
    std::unique_ptr<ActorOctreeTraversal> m_traversal;
    std::uint32_t m_batchSize;
    CCullVisitor::EnCullVisitType m_cullVisitType = CCullVisitor::CVT_ALL;
    CGraphicsDevice* m_device = nullptr;
    /// One batch, kept so that filling allocates once it has grown.
    std::vector<Actor*> m_batch;
    QueuedRenderable m_noEntry;
};

/// Draws a CGroupedRenderPool batch by batch through an inner queue renderer, which the
/// scene pass configures as its other renderers (scene, chain, camera, lights, device,
/// frame rate, vertex count). A call draws one batch, or the rest of one when the budget ran
/// out; it answers true once the walk is finished and its last batch drawn. The first batch
/// of a frame is drawn without a time limit.
///
/// Reference counted; owns its inner renderer. Frame thread only.
class BRANNICK_API CGroupedRenderPoolRenderer : public CRenderPoolRenderer
{
public:
    CGroupedRenderPoolRenderer();

    /// Throws CErrorException for a pool that is not a grouped render pool.
    bool Render(CRenderPool* pool) override;
    std::uint64_t GetManageredMemBytes() const override { return 0; }

    CRenderQueueRenderer* GetInnerRenderer() const { return m_inner.get(); }

private:
    CRefPtr<CRenderQueueRenderer> m_inner;
};

} // namespace kbe
