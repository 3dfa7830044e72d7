#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCullVisitor.h>

namespace kbe {

class CRenderable;

/// The cull visitor of a layer element's scene and canvas: culling off, no level of detail.
/// Every renderable of a visible visual node goes into the visitor's render queue, the
/// transparent group for a transparent rendering state set and the opaque group otherwise, so
/// that a layer element always draws its contents whole.
///
/// Owned by its layer element, which sets it up before each walk. Frame thread only.
class BRANNICK_API CCullLayerElementNodeVisitor : public CCullVisitor
{
public:
    CCullLayerElementNodeVisitor();

    using CCullVisitor::Visit;
    /// An invisible node queues nothing.
    void Visit(CVisualNode* node) override;
    bool MayFileCellRuns() const override { return false; }

protected:
    /// Queues one renderable as Visit queues each of a node; the distance is not used.
    void AddRenderableToRenderQueue(CRenderable* renderable, float distance);
};

} // namespace kbe
