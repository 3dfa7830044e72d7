#include <Brannick/GCullLayerElementNodeVisitor.h>

#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

CCullLayerElementNodeVisitor::CCullLayerElementNodeVisitor()
{
    SetIsEnableCulling(false);
}

void CCullLayerElementNodeVisitor::Visit(CVisualNode* node)
{
    if (!node->IsVisible())
        return;
    // The count is read again after each renderable: queueing may not change it, but a node
    // kind that builds its renderables lazily may.
    for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
        AddRenderableToRenderQueue(node->GetRenderable(i), 0.0f);
}

void CCullLayerElementNodeVisitor::AddRenderableToRenderQueue(CRenderable* renderable, float)
{
    CRenderPool* queue = GetRenderQueue();
    if (!renderable || !queue)
        return;
    CStateSet* states = renderable->GetRenderingStateSet(0);
    const unsigned int group = states && states->IsTransparent() ? RENDER_QUEUE_TRANSPARENT : RENDER_QUEUE_OPAQUE;
    QueuedRenderable entry{states, renderable};
    queue->AddRenderable(group, entry);
}

} // namespace kbe
