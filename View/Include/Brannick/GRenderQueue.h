#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GRenderPool.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CCamera;
class CFirstFrameIterator;
class CRenderQueueRenderer;

/// One render group of a pool: its entries for the frame, in the order the group hands them
/// out once sorted. Owned by its pool, which deletes it; frame thread.
class BRANNICK_API CRenderableGroupBase
{
public:
    CRenderableGroupBase(CRenderPool* pool, EnRenderableGroupID id) : m_pool(pool), m_groupId(id) { }
    CRenderableGroupBase(const CRenderableGroupBase&) = delete;
    CRenderableGroupBase& operator=(const CRenderableGroupBase&) = delete;
    virtual ~CRenderableGroupBase() = default;

    virtual void AddQueuedRenderable(const QueuedRenderable& entry) = 0;
    /// Prepares the entries for the camera; the plain groups have nothing to prepare.
    virtual void InitRenderables(const CCamera*) { }
    /// Entry i of the handing-out order, 0 <= i < GetQueuedRenderableCount().
    virtual QueuedRenderable& GetQueuedRenderable(int index) = 0;
    virtual void Sort(const CCamera* camera) = 0;
    virtual int GetQueuedRenderableCount() = 0;
    virtual std::uint64_t GetManageredMemBytes() const = 0;
    virtual void RemoveAll() = 0;
    virtual bool IsEmpty() = 0;
    /// Whether a producer thread and the frame thread share the group.
    virtual bool IsSwappable() { return false; }

    CRenderPool* GetRenderPool() const { return m_pool; }
    EnRenderableGroupID GetGroupID() const { return m_groupId; }

private:
    CRenderPool* m_pool;
    EnRenderableGroupID m_groupId;
};

/// A group with a main list and a deferred list: entries of nodes flagged
/// SNF_NOT_FIRST_FRAME wait in the deferred list and join the end of the main list when
/// the group sorts. Only the opaque, delay-draw and overlay groups sort (by priority, higher
/// first, then by state-set address so that equal state sets meet); the others keep the
/// order of arrival and never hand their deferred entries out. Sorting again (as a pool pass
/// does) orders both parts anew, the deferred entries still last and still once.
class BRANNICK_API CRenderableGroup : public CRenderableGroupBase
{
public:
    /// Reserves room for that many main entries.
    CRenderableGroup(CRenderPool* pool, EnRenderableGroupID id, std::size_t capacity = 0);

    void AddQueuedRenderable(const QueuedRenderable& entry) override;
    QueuedRenderable& GetQueuedRenderable(int index) override { return m_main[std::size_t(index)]; }
    void Sort(const CCamera* camera) override;
    int GetQueuedRenderableCount() override { return int(m_main.size()); }
    std::uint64_t GetManageredMemBytes() const override;
    /// Empties both lists; their storage stays for the next frame.
    void RemoveAll() override;
    bool IsEmpty() override { return m_main.empty(); }
    /// Appends the other group's main entries (not its deferred ones) to the main list.
    virtual void AppendRenderables(CRenderableGroup* other);
    /// Appends the other group's deferred entries to the deferred list.
    void AppendDeferredRenderables(CRenderableGroup* other);

    const std::vector<QueuedRenderable>& GetMainList() const { return m_main; }
    const std::vector<QueuedRenderable>& GetDeferredList() const { return m_deferred; }

protected:
    /// Moves the deferred entries a sort merged into the main list back to their own list.
    void TakeBackDeferred();
    /// Appends the deferred entries to the main list.
    void MergeDeferred();

    std::vector<QueuedRenderable> m_main;
    std::vector<QueuedRenderable> m_deferred;
    /// How many entries at the end of the main list the last sort merged from the deferred
    /// list.
    std::size_t m_merged = 0;

private:
    /// Sorts the list into draw order through the keyed copies.
    void SortByDrawOrder(std::vector<QueuedRenderable>& entries);

    /// The sort's working space, kept so that sorting allocates once the lists have grown.
    std::vector<KeyedQueuedRenderable> m_keyed;
};

/// The see-through group: sorting orders it back to front from the camera position, the
/// main entries first, then the deferred ones. Distances closer than 1.1920928955078125e-7
/// count as equal and the higher priority goes first.
class BRANNICK_API CTransparentRenderableGroup : public CRenderableGroup
{
public:
    CTransparentRenderableGroup(CRenderPool* pool, EnRenderableGroupID id) : CRenderableGroup(pool, id) { }

    /// The entry at sort position i; before the first sort of a frame, main entry i.
    QueuedRenderable& GetQueuedRenderable(int index) override;
    void Sort(const CCamera* camera) override;
    std::uint64_t GetManageredMemBytes() const override;
    void RemoveAll() override;

private:
    struct SortEntry
    {
        double sqrDistance;
        std::uint64_t index;
        std::int32_t priority;
    };

    /// Appends the sort entries of the entries, numbered from first, and sorts them.
    void AddSorted(std::vector<SortEntry>& entries, const std::vector<QueuedRenderable>& from, std::uint64_t first,
                   const CCamera* camera);

    std::vector<SortEntry> m_mainOrder;
    std::vector<SortEntry> m_deferredOrder;
    /// The sort's working space, kept so that sorting allocates once the lists have grown.
    std::vector<SortEntry> m_scratch;
};

/// The first-frame group: it keeps nothing of its own and relays the renderables a
/// first-frame iterator reads from the scene's first-frame index, so that a first picture is
/// drawn before the prepare worker has culled anything. Owned by its pool; frame thread.
class BRANNICK_API CStaticRenderableGroup : public CRenderableGroupBase
{
public:
    CStaticRenderableGroup(CRenderPool* pool, EnRenderableGroupID id) : CRenderableGroupBase(pool, id) { }

    /// Not owned; the scene pass keeps it. Null empties the group.
    void SetStaticSceneIterator(CFirstFrameIterator* iterator) { m_iterator = iterator; }
    CFirstFrameIterator* GetStaticSceneIterator() const { return m_iterator; }

    /// Entries come from the iterator only.
    void AddQueuedRenderable(const QueuedRenderable&) override { }
    void InitRenderables(const CCamera* camera) override;
    /// The iterator's next entry whatever the index; once it has none, an entry whose
    /// renderable is null, which ends the group for the renderer.
    QueuedRenderable& GetQueuedRenderable(int index) override;
    void Sort(const CCamera*) override { }
    int GetQueuedRenderableCount() override;
    std::uint64_t GetManageredMemBytes() const override { return 0; }
    void RemoveAll() override { }
    bool IsEmpty() override { return GetQueuedRenderableCount() == 0; }

private:
    std::uint32_t m_retrieved = 0;
    CFirstFrameIterator* m_iterator = nullptr;
    QueuedRenderable m_end;
};

/// Throws CErrorException unless 0 <= id < count.
BRANNICK_API void CheckRenderGroupId(int id, unsigned int count);
/// Throws CErrorException unless index < count, the entries of that group.
BRANNICK_API void CheckRenderGroupEntry(unsigned int group, unsigned int index, int count);

/// The ten render groups of a pool, ids 0 to 9, and the pool operations that only walk them;
/// the pools differ in which group kind stands at which id and in how they file entries.
template <class TGroup>
class BRANNICK_API CRenderGroupPool : public CRenderPool
{
public:
    static constexpr unsigned int c_groupCount = 10;

    /// The group of that id. Throws CErrorException beyond 9, as do every operation below
    /// that takes a group.
    TGroup* GetRenderableGroup(int id) const
    {
        CheckRenderGroupId(id, c_groupCount);
        return m_groups[std::size_t(id)].get();
    }

    bool IsEmpty(unsigned int group) const override { return GetRenderableGroup(int(group))->IsEmpty(); }
    bool IsEmpty() const override
    {
        for (const auto& group : m_groups)
            if (!group->IsEmpty())
                return false;
        return true;
    }
    void InitRenderables(unsigned int group, const CCamera* camera) override
    {
        GetRenderableGroup(int(group))->InitRenderables(camera);
    }
    int GetRenderableCount(unsigned int group) const override
    {
        return GetRenderableGroup(int(group))->GetQueuedRenderableCount();
    }
    int GetRenderableCount() const override
    {
        int count = 0;
        for (const auto& group : m_groups)
            count += group->GetQueuedRenderableCount();
        return count;
    }
    /// Throws CErrorException for an index beyond the group's entries.
    const QueuedRenderable& GetRenderable(unsigned int group, unsigned int index) const override
    {
        TGroup* from = GetRenderableGroup(int(group));
        CheckRenderGroupEntry(group, index, from->GetQueuedRenderableCount());
        return from->GetQueuedRenderable(int(index));
    }
    void Clear() override
    {
        for (const auto& group : m_groups)
            group->RemoveAll();
    }
    void Sort(const CCamera* camera) override
    {
        for (const auto& group : m_groups)
            group->Sort(camera);
    }

protected:
    /// What the groups keep; the pools add their own size.
    std::uint64_t GetGroupsMemBytes() const
    {
        std::uint64_t bytes = 0;
        for (const auto& group : m_groups)
            bytes += group->GetManageredMemBytes();
        return bytes;
    }

    std::array<std::unique_ptr<TGroup>, c_groupCount> m_groups;
};

/// The ordinary render pool: ten groups of the ids 0 to 9 (a transparent group at 8, the LOD
/// proxy groups at 5 to 7, see ILODRenderableGroup, plain groups elsewhere). Reference counted; frame thread (cull
/// workers fill queues of their own, merged with AppendRenderables of the groups).
class BRANNICK_API CRenderQueue : public CRenderGroupPool<CRenderableGroup>
{
public:
    /// A positive capacity is reserved in the opaque group.
    explicit CRenderQueue(int capacity);
    ~CRenderQueue() override;

    /// Touches the entry's state set (so that its textures and program are resident) and
    /// files the entry, in the opaque group when its node carries SNF_RENDER_OPAQUE.
    void AddRenderable(unsigned int group, QueuedRenderable& entry) override;
    std::uint64_t GetManageredMemBytes() const override;

    /// The renderer's next entry of this queue (CRenderQueueRenderer::RetrieveRenderable).
    QueuedRenderable* RetrieveRenderable(CRenderQueueRenderer* renderer);
    /// Logs the counts of the opaque, delay-draw, box-LOD and transparent groups at LL_REPORT.
    void DumpRenderGroupInfo() const;
};

/// Walks the entries of the groups begin to end of a queue, in handing-out order. The queue
/// must outlive it and stay unchanged while it walks.
class BRANNICK_API CQueuedRenderableIterator
{
public:
    CQueuedRenderableIterator(CRenderQueue* queue, int beginGroup, int endGroup);

    /// The next entry, or null once the end group is exhausted.
    QueuedRenderable* GetNext();

private:
    CRenderQueue* m_queue;
    int m_group;
    int m_endGroup;
    int m_index = 0;
};

} // namespace kbe
