#include <Brannick/GCullVisitorMT.h>

#include <Brannick/GOcttree.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GVisualNode.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kbe {

namespace {

constexpr int c_workerCount = 8;
constexpr std::uint32_t c_allFinished = (1u << c_workerCount) - 1;
// Cells of a visit are split until there are this many for the workers, at most this many
// levels down.
constexpr std::size_t c_enoughItems = 64;
constexpr int c_splitLevels = 3;
// The walking thread looks at the workers again after this long even when no wake-up came:
// a bound on the wait, not the way it learns of a finished worker.
constexpr std::chrono::milliseconds c_collectWait{1};

/// A flag set by one thread and consumed by another, with a stop that ends every wait.
class CThreadSignal
{
public:
    void Post()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_flag = true;
        }
        m_condition.notify_one();
    }

    /// Consumes the flag; false, without waiting, once Stop was called.
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_flag || m_stop; });
        if (m_stop)
            return false;
        m_flag = false;
        return true;
    }

    bool Poll()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_flag)
            return false;
        m_flag = false;
        return true;
    }

    void Stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_condition.notify_all();
    }

private:
    std::condition_variable m_condition;
    std::mutex m_mutex;
    bool m_flag = false;
    bool m_stop = false;
};

} // namespace

/// The eight workers of a CCullVisitorMT and the walking thread's side of a cell visit.
class CCullVisitorMTImpl
{
public:
    CCullVisitorMTImpl(CCullVisitorMT& owner, const std::atomic<bool>& runFlag) : m_owner(owner)
    {
        m_mergeOrder.reserve(c_workerCount);
        for (CFrustumCullThread& worker : m_workers) {
            worker.cullVisitor = std::make_unique<CFrustumCullVisitor>(runFlag);
            worker.cullVisitor->SetRenderQueue(&worker.queue);
            worker.cullVisitor->GetVisibleObjectCollection().SetKeepInstanceBatches(true);
        }
        try {
            for (CFrustumCullThread& worker : m_workers)
                worker.thread = std::thread([this, &worker] { worker.Run(*this); });
        } catch (...) {
            Stop();
            throw;
        }
    }

    CCullVisitorMTImpl(const CCullVisitorMTImpl&) = delete;
    CCullVisitorMTImpl& operator=(const CCullVisitorMTImpl&) = delete;

    ~CCullVisitorMTImpl() { Stop(); }

    void CullChildren(COcttreeNode* cell, CRenderQueue& target)
    {
        m_mergeTarget = &target;
        m_owner.VisitCellNodes(cell, false);
        SplitWork(cell);

        std::uint64_t seen = DoneCount();
        m_finished = 0;
        m_nextItem.store(0, std::memory_order_relaxed);
        for (CFrustumCullThread& worker : m_workers) {
            worker.queue.Clear();
            worker.handBack.clear();
            worker.cullVisitor->TakeOverCullState(m_owner);
            worker.cullVisitor->SetRenderQueue(&worker.queue);
            worker.cullVisitor->BeginStatisticsOnce();
            worker.cullVisitor->GetVisibleObjectCollection().SetHandBackList(&worker.handBack);
            worker.start.Post();
        }
        Collect(seen);
        // Handed-back nodes may re-base and so move within the octree: only now that no worker
        // walks it.
        for (std::uint32_t i : m_mergeOrder)
            for (CVisualNode* node : m_workers[i].handBack)
                m_owner.QueueHandedBack(node);
        m_mergeTarget = nullptr;
    }

private:
    /// A cell for a worker, with what the walk carries into it.
    struct CWorkItem
    {
        COcttreeNode* cell;
        CCullVisitorMT::CellContext context;
    };

    /// A plain cull visitor that a worker moves from one work item to the next.
    class CFrustumCullVisitor : public CCullVisitor
    {
    public:
        using CCullVisitor::CCullVisitor;
        using CCullVisitor::SetCellContext;
    };

    struct CFrustumCullThread
    {
        /// Used by the worker between the posting of start and the posting of done, and by
        /// the walking thread only outside that time.
        CRenderQueue queue{-1};
        std::unique_ptr<CFrustumCullVisitor> cullVisitor;
        std::vector<CVisualNode*> handBack;
        CThreadSignal start;
        CThreadSignal done;
        std::thread thread;

        void Run(CCullVisitorMTImpl& workers)
        {
            while (WaitForWork()) {
                while (const CWorkItem* item = workers.TakeItem()) {
                    cullVisitor->SetCellContext(item->context);
                    item->cell->AcceptVisitor(cullVisitor.get());
                }
                done.Post();
                workers.WakeCollector();
            }
        }

        bool WaitForWork() { return start.Wait(); }
    };

    const CWorkItem* TakeItem()
    {
        const std::size_t i = m_nextItem.fetch_add(1, std::memory_order_relaxed);
        return i < m_items.size() ? &m_items[i] : nullptr;
    }

    /// The cell's octants are the work; while they are too few to keep the workers busy
    /// (models often fill only a few octants of the root), the walking thread enters them as
    /// the plain visitor would and their octants become the work instead.
    void SplitWork(COcttreeNode* cell)
    {
        const CCullVisitorMT::CellContext own = m_owner.GetCellContext();
        m_items.clear();
        AddOctants(cell);
        for (int level = 0; level < c_splitLevels && m_items.size() < c_enoughItems; ++level) {
            m_split.swap(m_items);
            m_items.clear();
            for (const CWorkItem& item : m_split) {
                m_owner.SetCellContext(item.context);
                bool insideOnEntry = false;
                if (m_owner.EnterCell(item.cell, insideOnEntry))
                    AddOctants(item.cell);
            }
        }
        m_owner.SetCellContext(own);
    }

    void AddOctants(COcttreeNode* cell)
    {
        const CCullVisitorMT::CellContext context = m_owner.GetCellContext();
        for (std::uint32_t i = 0; i < cell->NumChildren(); ++i)
            if (auto* octant = static_cast<COcttreeNode*>(cell->GetChild(i)))
                m_items.push_back({octant, context});
    }

    std::uint64_t DoneCount()
    {
        const std::lock_guard lock(m_collectMutex);
        return m_doneCount;
    }

    void WakeCollector()
    {
        {
            const std::lock_guard lock(m_collectMutex);
            ++m_doneCount;
        }
        m_collectCondition.notify_one();
    }

    /// Merges each worker as soon as it reports done, sleeping in between until a worker
    /// reports, never longer than the bound.
    void Collect(std::uint64_t seen)
    {
        m_mergeOrder.clear();
        for (;;) {
            for (std::uint32_t i = 0; i < c_workerCount; ++i) {
                const std::uint32_t bit = 1u << i;
                if (!(m_finished & bit) && m_workers[i].done.Poll()) {
                    Merge(m_workers[i]);
                    m_finished |= bit;
                    m_mergeOrder.push_back(i);
                }
            }
            if (m_finished == c_allFinished)
                return;
            std::unique_lock lock(m_collectMutex);
            m_collectCondition.wait_for(lock, c_collectWait, [&] { return m_doneCount != seen; });
            seen = m_doneCount;
        }
    }

    void Merge(CFrustumCullThread& worker)
    {
        for (int k = 0; k < int(CRenderQueue::c_groupCount); ++k) {
            CRenderableGroup* into = m_mergeTarget->GetRenderableGroup(k);
            CRenderableGroup* group = worker.queue.GetRenderableGroup(k);
            into->AppendRenderables(group);
            into->AppendDeferredRenderables(group);
        }
        std::vector<CInstanceBatch*>& instances =
            worker.cullVisitor->GetVisibleObjectCollection().KeptInstanceBatches();
        m_owner.GetVisibleObjectCollection().FileInstanceBatches(instances);
        instances.clear();
    }

    void Stop()
    {
        for (CFrustumCullThread& worker : m_workers)
            worker.start.Stop();
        for (CFrustumCullThread& worker : m_workers)
            if (worker.thread.joinable())
                worker.thread.join();
    }

    CCullVisitorMT& m_owner;
    CRenderQueue* m_mergeTarget = nullptr;
    std::array<CFrustumCullThread, c_workerCount> m_workers;
    std::uint32_t m_finished = 0;
    /// The workers in the order they were merged, for the hand-backs.
    std::vector<std::uint32_t> m_mergeOrder;
    /// The cells of this cell visit, handed out by the counter; unchanged while workers cull.
    std::vector<CWorkItem> m_items;
    std::vector<CWorkItem> m_split;
    std::atomic<std::size_t> m_nextItem{0};
    std::mutex m_collectMutex;
    std::condition_variable m_collectCondition;
    std::uint64_t m_doneCount = 0;
};

CCullVisitorMT::CCullVisitorMT() : m_workers(std::make_unique<CCullVisitorMTImpl>(*this, GetRunFlag()))
{ }

CCullVisitorMT::CCullVisitorMT(const std::atomic<bool>& runFlag)
    : CCullVisitor(runFlag), m_workers(std::make_unique<CCullVisitorMTImpl>(*this, runFlag))
{ }

CCullVisitorMT::~CCullVisitorMT() = default;

void CCullVisitorMT::Visit(COcttreeNode* cell)
{
    if (!IsRunning() || !cell)
        return;
    auto* target = dynamic_cast<CRenderQueue*>(GetRenderQueue());
    if (!target) {
        CCullVisitor::Visit(cell);
        return;
    }
    UpdateOctreeNodeLodLevel(static_cast<int>(cell->GetDepth()), cell->GetBoundingBox());
    m_workers->CullChildren(cell, *target);
    DecreaseOctreeNodeLodLevel();
}

} // namespace kbe
