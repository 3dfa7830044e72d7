/*
 * Files queued renderables into numbered groups and brings the groups into drawing order. The
 * queue's constructor picks a group type for each id, and AddRenderable hands an entry to its
 * group, which puts it in a main or a deferred list by a flag on its scene node. Sorting orders
 * the two lists apart and copies the deferred one behind the main one, so that one index range
 * runs over both; adding, appending and sorting again first take that tail back. The transparent
 * group leaves its entries in place and sorts a table of indices instead. An iterator then walks a
 * range of groups entry by entry.
 */
#include <Brannick/GRenderQueue.h>

#include "Render/GDrawOrder.h"

#include <Brannick/GCamera.h>
#include <Brannick/GFirstFrameIndex.h>
#include <Brannick/GLODRenderableGroup.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace kbe {

namespace {

// A renderable without a scene node counts as having no flag, so AddQueuedRenderable puts it in
// the main list and AddRenderable leaves it in the group asked for.
bool NodeHasFlag(const CRenderable* renderable, int flag)
{
    const CSceneNode* node = renderable->GetSceneNode();
    return node && node->HasFlag(flag);
}

bool IsSortedGroup(EnRenderableGroupID id)
{
    return id == RENDER_QUEUE_OPAQUE || id == RENDER_QUEUE_DELAYDRAW || id == RENDER_QUEUE_OVERLAY;
}

} // namespace

void KeyByPriority(const std::vector<QueuedRenderable>& entries, std::vector<KeyedQueuedRenderable>& keyed)
{
    keyed.clear();
    for (const QueuedRenderable& entry : entries)
        keyed.push_back({entry.renderable->Priority(), entry});
}

// The keyed list must hold at least as many entries as the list written to. That is so when it was
// just built from the same list by KeyByPriority.
void TakeKeyedOrder(const std::vector<KeyedQueuedRenderable>& keyed, std::vector<QueuedRenderable>& entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = keyed[i].entry;
}

// ---- CRenderableGroup -----------------------------------------------------------------------

CRenderableGroup::CRenderableGroup(CRenderPool* pool, EnRenderableGroupID id, std::size_t capacity)
    : CRenderableGroupBase(pool, id)
{
    m_main.reserve(capacity);
}

void CRenderableGroup::AddQueuedRenderable(const QueuedRenderable& entry)
{
    // A merged tail has to go before anything is pushed. With 3 main and 2 merged entries, a push
    // would make 6, and the last 2 would then be one deferred entry and the new one.
    TakeBackDeferred();
    if (NodeHasFlag(entry.renderable, SNF_NOT_FIRST_FRAME))
        m_deferred.push_back(entry);
    else
        m_main.push_back(entry);
}

void CRenderableGroup::TakeBackDeferred()
{
    if (m_merged == 0)
        return;
    // The merged entries are the deferred ones as they stand now (a pool pass may have given
    // them other state sets since), so they replace the list they came from.
    const auto tail = m_main.end() - std::ptrdiff_t(m_merged);
    // The deferred list still has exactly m_merged entries here, because the methods that change
    // it take the tail back first or set the count to 0. The copy therefore fits without a resize.
    std::copy(tail, m_main.end(), m_deferred.begin());
    m_main.erase(tail, m_main.end());
    m_merged = 0;
}

// Expects no merged tail in the main list: a second merge without TakeBackDeferred would append
// the entries twice while m_merged counted them once. The deferred list keeps its own entries.
void CRenderableGroup::MergeDeferred()
{
    m_main.insert(m_main.end(), m_deferred.begin(), m_deferred.end());
    m_merged = m_deferred.size();
}

void CRenderableGroup::Sort(const CCamera*)
{
    // Groups of other ids keep their order of arrival, and their deferred entries stay in the
    // separate list.
    if (!IsSortedGroup(GetGroupID()))
        return;
    TakeBackDeferred();
    SortByDrawOrder(m_main);
    SortByDrawOrder(m_deferred);
    MergeDeferred();
}

void CRenderableGroup::SortByDrawOrder(std::vector<QueuedRenderable>& entries)
{
    // The keys are read once, and the sort meets the answers it would meet asking the
    // renderables, so it leaves the entries in the order it leaves them in without keys.
    KeyByPriority(entries, m_keyed);
    std::sort(m_keyed.begin(), m_keyed.end(),
              [](const KeyedQueuedRenderable& a, const KeyedQueuedRenderable& b) { return DrawsBefore(a, b); });
    TakeKeyedOrder(m_keyed, entries);
}

std::uint64_t CRenderableGroup::GetManageredMemBytes() const
{
    return sizeof(*this) + m_main.capacity() * sizeof(QueuedRenderable) +
        m_keyed.capacity() * sizeof(KeyedQueuedRenderable);
}

void CRenderableGroup::RemoveAll()
{
    m_main.clear();
    m_deferred.clear();
    m_merged = 0;
}

void CRenderableGroup::AppendRenderables(CRenderableGroup* other)
{
    TakeBackDeferred();
    // The other group's merged tail is left out, since those entries belong to its deferred list,
    // which AppendDeferredRenderables copies. From 5 main entries with 2 merged, 3 are taken.
    m_main.insert(m_main.end(), other->m_main.begin(), other->m_main.end() - std::ptrdiff_t(other->m_merged));
}

void CRenderableGroup::AppendDeferredRenderables(CRenderableGroup* other)
{
    TakeBackDeferred();
    m_deferred.insert(m_deferred.end(), other->m_deferred.begin(), other->m_deferred.end());
}

// ---- CTransparentRenderableGroup ------------------------------------------------------------

QueuedRenderable& CTransparentRenderableGroup::GetQueuedRenderable(int index)
{
    const std::size_t i = std::size_t(index);
    // Before the first sort the table is empty and entries come in order of arrival. After sorting
    // 3 main and 2 deferred entries, index 3 reads the table's fourth row, which points to place 3
    // or 4 of the main list.
    return m_main[i < m_mainOrder.size() ? std::size_t(m_mainOrder[i].index) : i];
}

// Orders the farthest entry first, so that nearer ones blend over it. The value of first shifts
// the stored indices to where the entries will stand after the merge: with 3 main entries,
// deferred entry 0 gets index 3.
void CTransparentRenderableGroup::AddSorted(std::vector<SortEntry>& entries, const std::vector<QueuedRenderable>& from,
                                            std::uint64_t first, const CCamera* camera)
{
    const CVec3<float> eye = camera->Position();
    entries.reserve(entries.size() + from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        CRenderable* renderable = from[i].renderable;
        entries.push_back({renderable->GetViewSqrDistance(eye), first + i, renderable->Priority()});
    }
    // Distances within the tolerance count as equal, and that equality is not transitive.
    MergeSort(entries, m_scratch, [](const SortEntry& a, const SortEntry& b) {
        // Squared distances 0, 1e-7 and 2e-7 show the problem: neighbours count as equal, the
        // outer two do not. std::sort demands a strict weak ordering and would be undefined with
        // this comparison, hence the merge sort.
        if (std::fabs(a.sqrDistance - b.sqrDistance) > 1.1920928955078125e-7)
            return a.sqrDistance > b.sqrDistance;
        return a.priority > b.priority;
    });
}

void CTransparentRenderableGroup::Sort(const CCamera* camera)
{
    TakeBackDeferred();
    const std::size_t n = m_main.size();
    if (n != 0) {
        m_mainOrder.clear();
        AddSorted(m_mainOrder, m_main, 0, camera);
    }
    if (m_deferred.empty())
        return;
    // The block above was skipped, so rows of an earlier sort may still be in the table, and the
    // deferred rows would land behind them.
    if (n == 0)
        m_mainOrder.clear();
    m_deferredOrder.clear();
    AddSorted(m_deferredOrder, m_deferred, n, camera);
    // The merge appends the deferred entries from place n on, unsorted, which is what their rows
    // were numbered for. Their rows go behind the main rows, so the two lists do not mix whatever
    // the distances.
    MergeDeferred();
    m_mainOrder.insert(m_mainOrder.end(), m_deferredOrder.begin(), m_deferredOrder.end());
}

std::uint64_t CTransparentRenderableGroup::GetManageredMemBytes() const
{
    return sizeof(*this) + m_main.capacity() * sizeof(QueuedRenderable) + m_mainOrder.capacity() * sizeof(SortEntry);
}

void CTransparentRenderableGroup::RemoveAll()
{
    CRenderableGroup::RemoveAll();
    m_mainOrder.clear();
    m_deferredOrder.clear();
}

// ---- CRenderQueue ---------------------------------------------------------------------------

CRenderQueue::CRenderQueue(int capacity)
{
    // Each id gets a group object, because AddRenderable uses its target without a null test. If
    // the LOD factory gives nothing for an id, a plain group takes its place. A capacity of 0 or
    // less reserves nothing.
    for (unsigned int id = 0; id < c_groupCount; ++id) {
        const auto group = EnRenderableGroupID(id);
        if (group == RENDER_QUEUE_TRANSPARENT)
            m_groups[id] = std::make_unique<CTransparentRenderableGroup>(this, group);
        else if (auto proxies = ILODRenderableGroup::Create(this, group))
            m_groups[id] = std::move(proxies);
        else
            m_groups[id] = std::make_unique<CRenderableGroup>(
                this, group, group == RENDER_QUEUE_OPAQUE && capacity > 0 ? std::size_t(capacity) : 0);
    }
}

CRenderQueue::~CRenderQueue() = default;

// The count is exclusive: with 5 groups, ids 0 to 4 pass and 5 throws, as does a negative id.
void CheckRenderGroupId(int id, unsigned int count)
{
    if (id < 0 || unsigned(id) >= count)
        KBE_THROW(L"Render group " + std::to_wstring(id) + L" does not exist.");
}

void CheckRenderGroupEntry(unsigned int group, unsigned int index, int count)
{
    if (index >= unsigned(count))
        KBE_THROW(L"Render group " + std::to_wstring(group) + L" has no entry " + std::to_wstring(index) + L".");
}

void CRenderQueue::AddRenderable(unsigned int group, QueuedRenderable& entry)
{
    CRenderableGroup* target = GetRenderableGroup(int(group));
    if (entry.stateSet)
        entry.stateSet->Touch();
    // The node's flag overrides the group asked for: such an entry lands in the opaque group even
    // if the caller named another.
    if (NodeHasFlag(entry.renderable, SNF_RENDER_OPAQUE))
        target = m_groups[RENDER_QUEUE_OPAQUE].get();
    target->AddQueuedRenderable(entry);
}

std::uint64_t CRenderQueue::GetManageredMemBytes() const
{
    return sizeof(*this) + GetGroupsMemBytes();
}

QueuedRenderable* CRenderQueue::RetrieveRenderable(CRenderQueueRenderer* renderer)
{
    return renderer->RetrieveRenderable(this);
}

void CRenderQueue::DumpRenderGroupInfo() const
{
    CLogManager& log = CSingleton<CLogManager>::GetInstance();
    const std::string title = "Render Groups";
    // The title has 13 characters, which leaves 37 dashes: 18 go to the left and 19 to the right,
    // so the line is as wide as the closing one of 50.
    const std::size_t dashes = 50 - title.size();
    log.Log(std::string(dashes / 2, '-') + title + std::string(dashes - dashes / 2, '-'), LL_REPORT);
    const auto count = [this](EnRenderableGroupID id) { return std::to_string(GetRenderableCount(unsigned(id))); };
    log.Log("RENDER_QUEUE_OPAQUE: " + count(RENDER_QUEUE_OPAQUE), LL_REPORT);
    log.Log("RENDER_QUEUE_DELAYDRAW: " + count(RENDER_QUEUE_DELAYDRAW), LL_REPORT);
    log.Log("RENDER_QUEUE_BOX_LOD: " + count(RENDER_QUEUE_BOX_LOD), LL_REPORT);
    log.Log("RENDER_QUEUE_TRANSPARENT: " + count(RENDER_QUEUE_TRANSPARENT), LL_REPORT);
    log.Log(std::string(50, '-'), LL_REPORT);
}

// ---- CQueuedRenderableIterator --------------------------------------------------------------

CQueuedRenderableIterator::CQueuedRenderableIterator(CRenderQueue* queue, int beginGroup, int endGroup)
    : m_queue(queue), m_group(beginGroup), m_endGroup(endGroup)
{ }

// The end group is included in the walk. The group's count is asked again at each call, and the
// index goes back to 0 with each step to the next group, so empty groups are passed over. After
// the last group, further calls keep returning null.
QueuedRenderable* CQueuedRenderableIterator::GetNext()
{
    for (; m_group <= m_endGroup; ++m_group, m_index = 0) {
        CRenderableGroup* group = m_queue->GetRenderableGroup(m_group);
        if (m_index < group->GetQueuedRenderableCount())
            return &group->GetQueuedRenderable(m_index++);
    }
    return nullptr;
}

void CStaticRenderableGroup::InitRenderables(const CCamera* camera)
{
    if (m_iterator)
        m_iterator->Init(camera);
}

// The index is ignored: each call moves the iterator on, so asking twice gives two different
// entries. At the end, or without an iterator, the caller gets m_end, emptied again each time so
// that nothing written to it earlier remains.
QueuedRenderable& CStaticRenderableGroup::GetQueuedRenderable(int)
{
    if (m_iterator) {
        if (QueuedRenderable* next = m_iterator->NextRenderable()) {
            ++m_retrieved;
            return *next;
        }
    }
    m_retrieved = 0;
    m_end = {};
    return m_end;
}

int CStaticRenderableGroup::GetQueuedRenderableCount()
{
    return m_iterator ? m_iterator->GetRenderableCount() : 0;
}

} // namespace kbe
