/*
 * Draws a scene in batches taken from two octrees, one for opaque and one for transparent
 * renderables. Prepare rebuilds the octrees if the scene has changed or been replaced, then
 * restarts the traversal for the camera's current view. The renderer's Render has FillRenderQueue
 * move a batch of actors into an inner queue, sorts that queue and lets an inner renderer draw it.
 * Render returns false while entries or batches remain, and the next call carries on from there. A
 * camera and a render target must be set before Prepare.
 */
#include <Brannick/GGroupedRenderPool.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <string>

namespace kbe {

namespace {

constexpr std::uint32_t c_temporaryBatchSize = 600000;
const CVec3<float> c_minNodeSize(1000.0f, 1000.0f, 1000.0f);

void Trace(const std::string& line)
{
    CSingleton<CLogManager>::GetInstance().Log(line, LL_FAILED_OPERATION);
}

/// Whether the entry draws see-through: its own state set, or for a renderable without one
/// the state set of its node's scene.
bool IsTransparentEntry(const QueuedRenderable& entry, const CSceneNode* node)
{
    if (entry.stateSet)
        return entry.stateSet->IsTransparent();
    const CScene* scene = node ? node->Scene() : nullptr;
    return scene && scene->GetStateSet() && scene->GetStateSet()->IsTransparent();
}

/// Files every renderable of the visual nodes it meets as an actor with its node's box.
class BuildOctreesVisitor : public CNodeVisitor
{
public:
    BuildOctreesVisitor(ActorOctree* opaque, ActorOctree* transparent)
        : CNodeVisitor(TM_CHILDREN), m_opaque(opaque), m_transparent(transparent)
    { }

    using CNodeVisitor::Visit;
    void Visit(CVisualNode* node) override
    {
        const std::uint32_t count = node->GetRenderableCount();
        for (std::uint32_t i = 0; i < count; ++i) {
            CRenderable* renderable = node->GetRenderable(i);
            if (!renderable)
                continue;
            const QueuedRenderable entry{renderable->GetStateSet(), renderable};
            // Chosen for each renderable, so one node can have actors in both octrees.
            ActorOctree* octree = IsTransparentEntry(entry, node) ? m_transparent : m_opaque;
            octree->Insert(std::make_unique<Actor>(node->GetBoundingBox(), entry));
        }
    }

private:
    ActorOctree* m_opaque;
    ActorOctree* m_transparent;
};

} // namespace

// ---- CGroupedRenderPool ---------------------------------------------------------------------

void CGroupedRenderPool::SceneObserver::Update(unsigned int event, void*)
{
    // Just marks the octrees as stale; the next Prepare rebuilds them, so many changes between two
    // frames cost one build.
    if (event == SE_DIRTY)
        m_pool->m_rebuild = true;
}

CGroupedRenderPool::CGroupedRenderPool(std::uint32_t batchSize)
    : m_sceneObserver(this), m_innerQueue(std::make_unique<CRenderQueue>(int(batchSize))), m_batchSize(batchSize)
{
    if (batchSize == 0)
        KBE_THROW(L"A grouped render pool needs a batch size above 0.");
}

CGroupedRenderPool::~CGroupedRenderPool()
{
    // The observer is a member of this pool, so the scene must let go of it before the pool is
    // destroyed.
    if (m_scene)
        m_scene->Detach(&m_sceneObserver);
}

void CGroupedRenderPool::SetScene(CScene* scene)
{
    if (m_scene) {
        m_scene->Detach(&m_sceneObserver);
        // The traversal was set up for the old scene. Until the next Prepare builds another,
        // FillRenderQueue finds none and returns at once.
        m_traversal.reset();
    }
    m_scene = scene;
    if (m_scene)
        m_scene->Attach(&m_sceneObserver);
    m_rebuild = true;
}

CBox3<float> CGroupedRenderPool::SceneBounds() const
{
    return m_scene ? m_scene->GetBoundingBox() : CBox3<float>();
}

void CGroupedRenderPool::BuildOctrees()
{
    // The traversal was given plain pointers to both octrees, so it goes before they are replaced.
    m_traversal.reset();
    m_opaque = std::make_unique<ActorOctree>(c_minNodeSize, true);
    m_transparent = std::make_unique<ActorOctree>(c_minNodeSize, true);
    // A node without a finite box makes the scene's endless too: the actors then make the roots.
    const CBox3<float> bounds = SceneBounds();
    if (ActorOctree::IsStorable(bounds)) {
        m_opaque->CreateRoot(bounds);
        m_transparent->CreateRoot(bounds);
    }
    // Made even without a scene, over two empty octrees, because Prepare uses the traversal
    // without a check.
    m_traversal = std::make_unique<ActorOctreeTraversal>(m_scene.get(), m_opaque.get(), m_transparent.get());
    if (m_scene) {
        BuildOctreesVisitor visitor(m_opaque.get(), m_transparent.get());
        m_scene->GetRootNode()->AcceptVisitor(&visitor);
    }
}

void CGroupedRenderPool::Prepare()
{
    if (!m_camera || !m_renderTarget)
        KBE_THROW(L"A grouped render pool prepares a frame for a camera and a render target.");
    m_newFrame = true;
    // This has to come before the traversal is used below: SetScene may have dropped it, and sets
    // the flag that brings it back here.
    if (m_rebuild) {
        BuildOctrees();
        m_rebuild = false;
    }

    const CBox3<float> bounds = SceneBounds();
    const CVec3<float> centre = bounds.IsValid() ? bounds.GetCenter() : CVec3<float>();
    const CVec3<float> eye = m_camera->Position();
    // One bit for each axis, set where the eye is level with or beyond the scene's centre. With
    // the centre at the origin, an eye at (5, -1, 3) gives 4 + 0 + 1 = 5.
    const int octant = (centre.x <= eye.x ? 4 : 0) + (centre.y <= eye.y ? 2 : 0) + (centre.z <= eye.z ? 1 : 0);

    CCameraHelper::GetFullFrustum(m_camera, m_frustum);

    // Device coordinates to the target's pixels, after the camera's view-projection.
    const float halfWidth = float(m_renderTarget->GetWidth()) / 2.0f;
    const float halfHeight = float(m_renderTarget->GetHeight()) / 2.0f;
    // Scales by half the target's size and then shifts by the same amount. On a target 800 pixels
    // wide, x = -1 becomes -400 + 400 = 0 and x = 1 becomes 800. The y axis is not turned over, so
    // y = -1 lands at 0.
    CMatrix4<float> viewport = CMatrix4<float>::MakeScale(CVec3<float>(halfWidth, halfHeight, 1.0f));
    viewport.m[12] = halfWidth;
    viewport.m[13] = halfHeight;
    const CMatrix4<float> screen = m_camera->GetViewProjectionMatrix() * viewport;

    Trace("CGroupedRenderPool::Prepare, first child: " + std::to_string(octant));
    m_traversal->Reset(m_scene.get(), m_opaque.get(), m_transparent.get(), &m_frustum, octant);
    m_traversal->SetPriorityMode(true);
    m_traversal->SetScreenMatrix(screen);
    m_traversal->Restart();
}

void CGroupedRenderPool::FillRenderQueue()
{
    Trace("CGroupedRenderPool::FillRenderQueue");
    if (!m_traversal)
        return;
    const bool temporaryOnly = m_cullVisitType == CCullVisitor::CVT_TEMPORARY;
    m_traversal->Collect(temporaryOnly ? c_temporaryBatchSize : m_batchSize, m_batch, temporaryOnly);
    for (Actor* actor : m_batch) {
        QueuedRenderable entry = actor->GetEntry();
        const CSceneNode* node = entry.renderable->GetSceneNode();
        // Taken off its node since the build: not drawn.
        if (!node)
            continue;
        const auto* visual = dynamic_cast<const CVisualNode*>(node);
        const bool temporary = visual && visual->GetTempNodeType() == CVisualNode::TNT_TEMPORARY;
        const bool overlay = node->IsOverlayNode();
        // An ordinary visit leaves out temporary and overlay nodes, and a temporary visit takes
        // nothing but those two kinds. Under any other visit type both tests let the entry
        // through.
        if (m_cullVisitType == CCullVisitor::CVT_ORDINARY && (temporary || overlay))
            continue;
        if (temporaryOnly && !temporary && !overlay)
            continue;
        if (node->HasFlag(SNF_OVERLAY)) {
            // A 2D figure's place depends on the view: placed for this frame and culled in
            // its own space, as the cull walk does.
            auto* figure = dynamic_cast<CVectorGraphics2D*>(entry.renderable->GetSceneNode());
            // Without a device, or if the node is not a CVectorGraphics2D, the entry is queued
            // unplaced. Otherwise it is queued if PlaceForView returns true.
            if (!figure || !m_device || figure->PlaceForView(m_device, &m_frustum))
                m_innerQueue->AddRenderable(RENDER_QUEUE_OVERLAY, entry);
        } else
            m_innerQueue->AddRenderable(
                IsTransparentEntry(entry, node) ? RENDER_QUEUE_TRANSPARENT : RENDER_QUEUE_OPAQUE, entry);
    }
}

void CGroupedRenderPool::AddRenderable(unsigned int group, QueuedRenderable& entry)
{
    Trace("Add background");
    // Goes straight to the inner queue, past the octrees and the visit type filter.
    m_innerQueue->AddRenderable(group, entry);
}

bool CGroupedRenderPool::IsEmpty() const
{
    // Asks what the octrees hold, not how far the traversal has come, so drawing the last batch
    // does not make the pool empty. Before the first build there are no octrees, hence the null
    // check.
    for (const ActorOctree* octree : {m_opaque.get(), m_transparent.get()})
        if (octree && octree->GetRoot() && octree->GetRoot()->GetActorCount() > 0)
            return false;
    return m_innerQueue->IsEmpty();
}

void CGroupedRenderPool::Clear()
{
    Trace("CGroupedRenderPool::Clear()");
    Trace("CGroupedRenderPool::Clear: Clear Inner Rendequeue");
    m_innerQueue->Clear();
    // The octrees are kept; the traversal merely starts over, so the same actors can be collected
    // again.
    if (m_traversal)
        m_traversal->Restart();
}

// ---- CGroupedRenderPoolRenderer -------------------------------------------------------------

CGroupedRenderPoolRenderer::CGroupedRenderPoolRenderer() : m_inner(new CRenderQueueRenderer)
{ }

bool CGroupedRenderPoolRenderer::Render(CRenderPool* pool)
{
    // The cast also yields null for a null pool, which is therefore refused in the same way.
    auto* grouped = dynamic_cast<CGroupedRenderPool*>(pool);
    if (!grouped)
        KBE_THROW(L"A grouped render pool renderer draws grouped render pools only.");
    if (grouped->IsEmpty())
        return true;
    m_inner->SetGraphicsDevice(m_device);
    // Has to be set before FillRenderQueue runs, which needs the device to place 2D figures.
    grouped->SetGraphicsDevice(m_device);
    m_inner->SetMinRenderFPS(m_minRenderFPS);

    CRenderQueue* queue = grouped->GetInnerQueue();
    ActorOctreeTraversal* traversal = grouped->GetTraversal();
    const bool newFrame = grouped->IsNewFrame();
    // Entries left in the queue without a new frame mean that the inner renderer stopped early in
    // the last call. Filling is then skipped and the rest of that batch is drawn first.
    if (queue->IsEmpty() || newFrame) {
        // The first batch of a frame is drawn without a time limit.
        if (newFrame)
            m_inner->Clear(queue);
        if (traversal && !traversal->IsFinished()) {
            // On a new frame this clearing is skipped, because AddRenderable may already have put
            // entries into the queue; they are drawn along with the first batch.
            if (!newFrame)
                queue->Clear();
            // A batch whose actors the cull visit type left out all is followed by the next
            // one, so that the frame does not end before the walk does.
            do
                grouped->FillRenderQueue();
            while (queue->IsEmpty() && !traversal->IsFinished());
            // Sorted just after filling, so a batch that is resumed is not reordered halfway
            // through.
            queue->Sort(grouped->GetCamera());
        }
    }
    grouped->SetNewFrame(false);
    if (queue->IsEmpty())
        return true;
    // Returning here leaves the queue as it is for the next call to resume.
    if (!m_inner->Render(queue))
        return false;
    m_inner->Clear(queue);
    queue->Clear();
    // False here means that this batch is done but the traversal is not. The queue is now empty,
    // so the next call fills it with the next batch.
    return !traversal || traversal->IsFinished();
}

} // namespace kbe
