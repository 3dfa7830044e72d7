#include <Brannick/GMultiThreadRenderQueue.h>

#include "Render/GDrawOrder.h"
#include "Render/GFrameBudget.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLODRenderableGroup.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>

#include <string>
#include <thread>
#include <utility>

namespace kbe {

namespace {

bool NodeHasFlag(const CRenderable* renderable, int flag)
{
    const CSceneNode* node = renderable->GetSceneNode();
    return node && node->HasFlag(flag);
}

} // namespace

// ---- CSwappableRenderGroup ------------------------------------------------------------------

CSwappableRenderGroup::CSwappableRenderGroup(CRenderPool* pool, EnRenderableGroupID id, std::uint32_t capacity)
    : CRenderableGroupBase(pool, id), m_capacity(capacity)
{
    if (capacity == 0)
        KBE_THROW(L"A swappable render group needs room for at least one entry.");
    m_lists[0].reserve(capacity);
    m_lists[1].reserve(capacity);
    m_keyed.reserve(capacity);
    m_sortScratch.reserve(capacity);
}

void CSwappableRenderGroup::AddQueuedRenderable(const QueuedRenderable& entry)
{
    if (NodeHasFlag(entry.renderable, SNF_NOT_FIRST_FRAME)) {
        m_lists[c_deferredList].push_back(entry);
        return;
    }
    if (entry.stateSet &&
        (!entry.stateSet->GetDepthTestEnabled() || entry.stateSet->GetDepthTestFunction() == FTF_ALWAYS_PASS)) {
        m_lists[c_depthOffList].push_back(entry);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_swapDone.wait(lock, [this] { return !m_swapping; });
    m_notFull.wait(lock, [this] { return m_unbounded || m_lists[m_writeIndex].size() < m_capacity; });
    m_lists[m_writeIndex].push_back(entry);
}

std::uint64_t CSwappableRenderGroup::GetManageredMemBytes() const
{
    const std::lock_guard lock(m_mutex);
    std::uint64_t bytes = sizeof(*this);
    for (const std::vector<QueuedRenderable>& list : m_lists)
        bytes += list.capacity() * sizeof(QueuedRenderable);
    return bytes + (m_keyed.capacity() + m_sortScratch.capacity()) * sizeof(KeyedQueuedRenderable);
}

void CSwappableRenderGroup::RemoveAll()
{
    for (std::vector<QueuedRenderable>& list : m_lists)
        list.clear();
}

std::size_t CSwappableRenderGroup::GetWriteCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_lists[m_writeIndex].size();
}

bool CSwappableRenderGroup::IsEmpty()
{
    // The worker appends to the write list meanwhile: its size is read under the lock.
    const std::lock_guard lock(m_mutex);
    return m_lists[m_readIndex].empty() && m_lists[m_writeIndex].empty();
}

void CSwappableRenderGroup::Swap(bool merge)
{
    if (merge) {
        // Copied, not exchanged: the read list keeps the room it reserved for the worker, who
        // would otherwise grow it under the lock in the frames to come.
        std::vector<QueuedRenderable>& read = m_lists[m_readIndex];
        std::vector<QueuedRenderable>& depthOff = m_lists[c_depthOffList];
        std::vector<QueuedRenderable>& deferred = m_lists[c_deferredList];
        read.assign(depthOff.begin(), depthOff.end());
        read.insert(read.end(), deferred.begin(), deferred.end());
        depthOff.clear();
        deferred.clear();
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_swapping = true;
        std::swap(m_readIndex, m_writeIndex);
        m_lists[m_writeIndex].clear();
        m_swapping = false;
    }
    m_swapDone.notify_all();
    m_notFull.notify_all();
    // The entries arrive in the order the walk meets them, which changes state sets at almost
    // every entry; each buffer is drawn in the plain queue's order instead, entries of one
    // state set in the order they came. The worker fills only the other list, so the read
    // list is sorted without the lock, each priority read once.
    std::vector<QueuedRenderable>& read = m_lists[m_readIndex];
    KeyByPriority(read, m_keyed);
    MergeSort(m_keyed, m_sortScratch,
              [](const KeyedQueuedRenderable& a, const KeyedQueuedRenderable& b) { return DrawsBefore(a, b); });
    TakeKeyedOrder(m_keyed, read);
}

void CSwappableRenderGroup::EndFrame()
{
    {
        // The indices go back under the lock too: a woken worker reads the write index at once.
        const std::lock_guard lock(m_mutex);
        m_swapping = false;
        RemoveAll();
        m_writeIndex = 0;
        m_readIndex = 1;
    }
    m_swapDone.notify_all();
    m_notFull.notify_all();
}

void CSwappableRenderGroup::ReleaseFiler()
{
    {
        const std::lock_guard lock(m_mutex);
        m_swapping = false;
        m_lists[m_writeIndex].clear();
    }
    m_swapDone.notify_all();
    m_notFull.notify_all();
}

void CSwappableRenderGroup::SetFilingUnbounded(bool on)
{
    {
        const std::lock_guard lock(m_mutex);
        m_unbounded = on;
    }
    m_notFull.notify_all();
}

// ---- CMultiThreadRenderQueue ----------------------------------------------------------------

CMultiThreadRenderQueue::CMultiThreadRenderQueue(unsigned int)
{
    for (unsigned int id = 0; id < c_groupCount; ++id) {
        const auto group = EnRenderableGroupID(id);
        if (group == RENDER_QUEUE_STATIC)
            m_groups[id] = std::make_unique<CStaticRenderableGroup>(this, group);
        else if (group == RENDER_QUEUE_OPAQUE)
            m_groups[id] = std::make_unique<CSwappableRenderGroup>(this, group, c_swappableCapacity);
        else if (group == RENDER_QUEUE_TRANSPARENT)
            m_groups[id] = std::make_unique<CTransparentRenderableGroup>(this, group);
        else if (auto proxies = ILODRenderableGroup::Create(this, group))
            m_groups[id] = std::move(proxies);
        else
            m_groups[id] = std::make_unique<CRenderableGroup>(this, group);
    }
}

CMultiThreadRenderQueue::~CMultiThreadRenderQueue() = default;

CSwappableRenderGroup* CMultiThreadRenderQueue::GetSwappableGroup() const
{
    return static_cast<CSwappableRenderGroup*>(m_groups[RENDER_QUEUE_OPAQUE].get());
}

CStaticRenderableGroup* CMultiThreadRenderQueue::GetStaticGroup() const
{
    return static_cast<CStaticRenderableGroup*>(m_groups[RENDER_QUEUE_STATIC].get());
}

void CMultiThreadRenderQueue::AddRenderable(unsigned int group, QueuedRenderable& entry)
{
    CRenderableGroupBase* target = GetRenderableGroup(int(group));
    if (NodeHasFlag(entry.renderable, SNF_RENDER_OPAQUE))
        target = m_groups[RENDER_QUEUE_OPAQUE].get();
    target->AddQueuedRenderable(entry);
}

std::uint64_t CMultiThreadRenderQueue::GetManageredMemBytes() const
{
    return sizeof(*this) + GetGroupsMemBytes();
}

void CMultiThreadRenderQueue::ReleaseFiler()
{
    for (const auto& group : m_groups)
        if (group->IsSwappable())
            static_cast<CSwappableRenderGroup*>(group.get())->ReleaseFiler();
}

void CMultiThreadRenderQueue::SetFilingUnbounded(bool on)
{
    GetSwappableGroup()->SetFilingUnbounded(on);
}

void CMultiThreadRenderQueue::OnFrameEnd(bool)
{
    for (const auto& group : m_groups)
        if (group->IsSwappable())
            static_cast<CSwappableRenderGroup*>(group.get())->EndFrame();
}

// ---- CMultiThreadRenderQueueRenderer --------------------------------------------------------

CMultiThreadRenderQueueRenderer::CMultiThreadRenderQueueRenderer(const std::atomic<bool>* prepareDone,
                                                                 std::atomic<bool>* staticDrawn)
    : m_prepareDone(prepareDone), m_staticDrawn(staticDrawn)
{
    if (!prepareDone || !staticDrawn)
        KBE_THROW(L"A multi-thread render queue renderer needs the prepare-done and static-drawn flags.");
}

std::uint64_t CMultiThreadRenderQueueRenderer::GetManageredMemBytes() const
{
    return sizeof(*this) + sizeof(CShaderUniformAutoLinker);
}

bool CMultiThreadRenderQueueRenderer::Advance()
{
    const bool more = NextGroup();
    if (m_currentGroup > RENDER_QUEUE_STATIC)
        m_staticDrawn->store(true, std::memory_order_release);
    return more;
}

QueuedRenderable* CMultiThreadRenderQueueRenderer::RetrieveRenderable(CMultiThreadRenderQueue* queue)
{
    if (IsFinished())
        return nullptr;
    CRenderableGroupBase* group = queue->GetRenderableGroup(m_currentGroup);
    for (;;) {
        while (m_currentIndex >= std::uint32_t(group->GetQueuedRenderableCount())) {
            if (group->IsSwappable()) {
                auto* swappable = static_cast<CSwappableRenderGroup*>(group);
                // The worker may still be filing: what it filed meanwhile becomes readable
                // and is drawn from the next call on. Each buffer costs a state change for
                // each state set it holds, so while the worker files, far quicker than the
                // device draws, it is given the time to fill a buffer worth drawing.
                const bool filing = !m_prepareDone->load(std::memory_order_acquire);
                if (filing && swappable->GetWriteCount() < c_leastSwap)
                    return nullptr;
                if (filing || !swappable->IsEmpty()) {
                    swappable->Swap(false);
                    m_currentIndex = 0;
                    return nullptr;
                }
                if (swappable->HasSideEntries()) {
                    swappable->Swap(true);
                    m_currentIndex = 0;
                    continue;
                }
            }
            if (!Advance())
                return nullptr;
            group = queue->GetRenderableGroup(m_currentGroup);
        }
        QueuedRenderable& entry = group->GetQueuedRenderable(int(m_currentIndex));
        if (entry.renderable) {
            ++m_currentIndex;
            return &entry;
        }
        // The first-frame group's end.
        if (!Advance())
            return nullptr;
        group = queue->GetRenderableGroup(m_currentGroup);
    }
}

bool CMultiThreadRenderQueueRenderer::Render(CRenderPool* pool)
{
    auto* queue = dynamic_cast<CMultiThreadRenderQueue*>(pool);
    if (!queue)
        KBE_THROW(L"A multi-thread render queue renderer draws multi-thread render queues only.");

    m_device->BeginCurrentFrame();
    CFrameBudget budget(*this, CFrameBudget::MicrosecondsFrameLimit(m_minRenderFPS));
    for (;;) {
        if (QueuedRenderable* entry = RetrieveRenderable(queue)) {
            if (entry->stateSet)
                entry->stateSet->Touch();
            DrawRenderable(entry->stateSet, entry->renderable);
            if (budget.EntryDrawnAndOutOfTime())
                return false;
        } else if (m_prepareDone->load(std::memory_order_acquire) && IsFinished()) {
            break;
        } else if (!budget.IsTimed()) {
            // Waiting for the worker without a budget: it needs the processor more than we do.
            std::this_thread::yield();
        } else if (m_device->IsCurrentFrameTimeout_Ex(budget.Limit())) {
            return false;
        }
    }
    m_currentGroup = m_beginGroup;
    m_currentIndex = 0;
    return true;
}

} // namespace kbe
