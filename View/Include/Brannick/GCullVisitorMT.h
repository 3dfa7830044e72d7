#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCullVisitor.h>

#include <atomic>
#include <memory>

namespace kbe {

class CCullVisitorMTImpl;

/// A cull visitor that walks the eight octants of each octree cell it meets on eight worker
/// threads at once. The walk above the octree and the cell's own stored nodes stay on the
/// walking thread; the cell itself is not tested, and its stored nodes are handed on as the
/// plain visitor hands on the nodes of a visited group (tested for visibility only). Each
/// worker culls its octant into a render queue of its own, which the walking thread appends
/// group by group to the visitor's render queue as soon as the worker is done.
///
/// Nodes whose queuing needs the walking thread (re-basing of large coordinates, resources
/// still to be generated, loaded or compiled) are handed back by the workers and queued by
/// the walking thread after the merge, so that the workers only read shared state.
///
/// The workers start with the visitor and are stopped and joined when it goes; they read the
/// visitor's run flag, so clearing it ends a cell visit early on all nine threads. Only a
/// CRenderQueue can be merged into: with another render pool the visitor culls the cell on
/// the walking thread as the plain visitor does. Not copyable. Belongs to the walking thread.
class BRANNICK_API CCullVisitorMT : public CCullVisitor
{
public:
    /// The workers read the process-wide flag that is always true.
    CCullVisitorMT();
    /// The walk and the workers stop as soon as the flag reads false; it must outlive the
    /// visitor.
    explicit CCullVisitorMT(const std::atomic<bool>& runFlag);
    CCullVisitorMT(const CCullVisitorMT&) = delete;
    CCullVisitorMT& operator=(const CCullVisitorMT&) = delete;
    /// Stops the workers and joins them; they are waiting between cell visits.
    ~CCullVisitorMT() override;

    using CCullVisitor::Visit;
    void Visit(COcttreeNode* cell) override;

private:
    friend class CCullVisitorMTImpl;

    /// The walking thread's part of a hand-back: the node as a plain walk would queue it.
    void QueueHandedBack(CVisualNode* node) { VisitVisualNodeImpl(node); }

    std::unique_ptr<CCullVisitorMTImpl> m_workers;
};

} // namespace kbe
