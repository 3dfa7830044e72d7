#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kbe {

class CCamera;

/// The opaque group the prepare worker and the frame thread share: a double buffer of which
/// the worker fills the write list while the frame thread draws the read list, swapping the
/// two whenever it has drawn what it holds; each list is drawn sorted by priority and state
/// set, as the plain queue draws its opaque group. The worker blocks only while the write list is
/// full, until the next swap. Entries drawn without depth testing and entries of nodes
/// flagged SNF_NOT_FIRST_FRAME wait in two side lists and are drawn last, once the worker
/// has filed everything (Swap(true)).
///
/// Owned by its pool. Threads: AddQueuedRenderable on the worker; everything else on the
/// frame thread. One mutex guards the buffer indices, the swapping flag and the write list;
/// the read list is the frame thread's alone, and the side lists pass from the worker to
/// the frame thread through the scene pass's prepare-done flag.
class BRANNICK_API CSwappableRenderGroup : public CRenderableGroupBase
{
public:
    /// Each buffer, and the room for sorting one, holds at most capacity entries and reserves
    /// them now. Throws
    /// CErrorException for a capacity of 0, with which the worker could never file.
    CSwappableRenderGroup(CRenderPool* pool, EnRenderableGroupID id, std::uint32_t capacity);

    /// Worker thread. May block until the frame thread swaps or ends the frame.
    void AddQueuedRenderable(const QueuedRenderable& entry) override;
    /// Entry i of the read list.
    QueuedRenderable& GetQueuedRenderable(int index) override { return m_lists[m_readIndex][std::size_t(index)]; }
    void Sort(const CCamera*) override { }
    /// The read list's size.
    int GetQueuedRenderableCount() override { return int(m_lists[m_readIndex].size()); }
    std::uint64_t GetManageredMemBytes() const override;
    /// Empties all four lists. Only while the worker is not filing.
    void RemoveAll() override;
    /// Neither buffer holds an entry; the side lists do not count.
    bool IsEmpty() override;
    /// The entries the worker has filed since the last swap.
    std::size_t GetWriteCount() const;
    bool IsSwappable() override { return true; }

    /// Without merge: the worker's entries become the read list, sorted as the plain queue
    /// sorts its opaque group, and the drawn ones are dropped, waking a worker that waits for
    /// room. With merge, only once the worker has
    /// filed everything: the read list becomes the depth-test-off entries followed by the
    /// deferred ones.
    void Swap(bool merge);
    /// Whether either side list holds an entry. Only once the worker has filed everything.
    bool HasSideEntries() const { return !m_lists[c_depthOffList].empty() || !m_lists[c_deferredList].empty(); }
    /// Empties the group for the next frame, back to writing list 0 and reading list 1, and
    /// wakes a worker blocked in AddQueuedRenderable.
    void EndFrame();
    /// Drops the write list's entries and wakes a worker blocked in AddQueuedRenderable, so
    /// that a cancelled worker can end its step; the side lists are left to EndFrame.
    void ReleaseFiler();
    /// On: the worker files without waiting for room, the write list growing as it must, for
    /// a frame thread that waits for the worker's step to end before it draws again. Off
    /// (the default): the capacity holds again from the next entry on.
    void SetFilingUnbounded(bool on);

private:
    static constexpr std::size_t c_depthOffList = 2;
    static constexpr std::size_t c_deferredList = 3;

    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_swapDone;
    std::array<std::vector<QueuedRenderable>, 4> m_lists;
    std::uint32_t m_writeIndex = 0;
    std::uint32_t m_readIndex = 1;
    bool m_swapping = false;
    bool m_unbounded = false;
    std::uint32_t m_capacity;
    /// The frame thread's room for sorting a read list: its entries with their priorities,
    /// and the merge sort's scratch.
    std::vector<KeyedQueuedRenderable> m_keyed;
    std::vector<KeyedQueuedRenderable> m_sortScratch;
};

/// The pool of multi-thread rendering: the prepare worker files the entries it culls while
/// the frame thread draws them through CMultiThreadRenderQueueRenderer. The opaque group is
/// a CSwappableRenderGroup of 100000 entries a buffer, RENDER_QUEUE_STATIC a CStaticRenderableGroup; the
/// others are the groups of CRenderQueue, filled by the worker and read by the frame thread
/// only once the worker has reported that it is done.
///
/// Reference counted. AddRenderable on the worker; everything else on the frame thread.
class BRANNICK_API CMultiThreadRenderQueue : public CRenderGroupPool<CRenderableGroupBase>
{
public:
    static constexpr std::uint32_t c_swappableCapacity = 100000;

    /// The number is not used (the scene pass passes 0xFFFFFFFF).
    explicit CMultiThreadRenderQueue(unsigned int);
    ~CMultiThreadRenderQueue() override;

    CSwappableRenderGroup* GetSwappableGroup() const;
    CStaticRenderableGroup* GetStaticGroup() const;

    /// Files the entry, in the opaque group when its node carries SNF_RENDER_OPAQUE. The state
    /// set is touched when the entry is drawn, on the frame thread.
    void AddRenderable(unsigned int group, QueuedRenderable& entry) override;
    std::uint64_t GetManageredMemBytes() const override;
    /// Empties the swappable group for the next frame and wakes a worker waiting in it.
    void OnFrameEnd(bool) override;
    /// Wakes a cancelled worker that waits for room in the swappable group.
    void ReleaseFiler();
    /// CSwappableRenderGroup::SetFilingUnbounded of the swappable group.
    void SetFilingUnbounded(bool on);
};

/// Draws a CMultiThreadRenderQueue while the prepare worker fills it: the entries the worker
/// has filed so far are drawn buffer by buffer, and the groups after the opaque one once the
/// worker has set the prepare-done flag. Moving past the first-frame group (2) sets the
/// static-drawn flag, the worker's signal to start culling. With a minimum frame rate of 0
/// a call waits for the worker, without sleeping, and draws everything; otherwise the frame
/// budget of the queue renderer applies, counted from the start of each call.
///
/// Reference counted. Frame thread only; the two flags belong to the scene pass, which
/// outlives the renderer.
class BRANNICK_API CMultiThreadRenderQueueRenderer : public CRenderQueueRenderer
{
public:
    /// While the worker files, the opaque group is swapped only once it holds this many
    /// entries for the frame thread to draw.
    static constexpr std::size_t c_leastSwap = 1024;

    /// Throws CErrorException for a null flag.
    CMultiThreadRenderQueueRenderer(const std::atomic<bool>* prepareDone, std::atomic<bool>* staticDrawn);

    /// Throws CErrorException for a pool that is not a multi-thread render queue.
    bool Render(CRenderPool* pool) override;
    std::uint64_t GetManageredMemBytes() const override;

    using CRenderQueueRenderer::RetrieveRenderable;
    /// The next entry to draw, or null when nothing can be drawn now (the worker has not
    /// filed more yet, or the queue is drawn to its end group).
    QueuedRenderable* RetrieveRenderable(CMultiThreadRenderQueue* queue);

private:
    /// The cursor moves to the next group; false once past the end group.
    bool Advance();

    const std::atomic<bool>* m_prepareDone;
    std::atomic<bool>* m_staticDrawn;
};

} // namespace kbe
