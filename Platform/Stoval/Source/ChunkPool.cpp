#include <Stoval/ChunkPool.h>

#include "SpillFile.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <optional>
#include <vector>

namespace kbe::Stoval {

IMemoryChunk::~IMemoryChunk() = default;
IChunkPool::~IChunkPool() = default;

namespace {

std::atomic<std::size_t> g_poolCount{0};
constexpr std::uint64_t c_megabyte = 1024 * 1024;
constexpr int c_readOnly = 2;

class CChunk;

// Chunks in main memory that may be paged out, least recently used first. Intrusive, so
// that locking and unlocking a chunk allocate nothing.
class CChunkList
{
public:
    void PushBack(CChunk* chunk);
    void Remove(CChunk* chunk);
    CChunk* Front() const { return m_head; }
    template <class TVisit>
    void ForEach(TVisit visit) const;

private:
    CChunk* m_head = nullptr;
    CChunk* m_tail = nullptr;
};

// What a pool and its chunks share; it lives until the last of them is gone. Every field
// is guarded by the mutex.
struct CPoolState
{
    explicit CPoolState(std::uint64_t cache) : cacheSize(cache) { }

    CChunkList& ListFor(int priority) { return priority < threshold ? below : atOrAbove; }
    // Pages chunks out until the bytes staying in memory fit the budget, or nothing more
    // can leave. May release the lock while it writes, and leaves it released when it has a
    // spill failure to report.
    void EnforceBudget(std::unique_lock<std::mutex>& lock);
    // The spill file refused an extent or a write, with this errno (0: none given).
    void SpillFailed(int error);

    std::mutex mutex;
    std::condition_variable transferDone; // a chunk finished reading in or writing out
    std::uint64_t cacheSize;
    int threshold = 0;
    std::uint64_t cachedBytes = 0; // chunk data held in main memory
    std::uint64_t leavingBytes = 0; // the part of it being written out right now
    CChunkList below; // unlocked resident chunks below the threshold
    CChunkList atOrAbove; // the other unlocked resident chunks
    CSpillFile spill;
    // Chunks that cannot leave stay in memory past the budget; the host hears of it once.
    std::optional<int> spillError;
    bool spillErrorReported = false;
};

class CChunk final : public IMemoryChunk
{
public:
    CChunk(std::shared_ptr<CPoolState> pool, std::unique_ptr<unsigned char[]> data, std::uint64_t size, int priority)
        : m_pool(std::move(pool)), m_size(size), m_data(std::move(data)), m_priority(priority)
    { }
    ~CChunk() override;
    CChunk(const CChunk&) = delete;
    CChunk& operator=(const CChunk&) = delete;

    void* Lock(std::uint64_t offset, std::uint64_t length, int options, bool readContents) override;
    void Unlock() override;
    void SetPriority(int priority) override;
    int GetPriority() const override;
    std::uint64_t GetSize() const override { return m_size; }

    // The pool's side; the pool's lock is held.
    void Admit();
    bool PageOut(std::unique_lock<std::mutex>& lock);
    void Enlist() { m_pool->ListFor(m_priority).PushBack(this); }
    void Delist() { m_list->Remove(this); }

private:
    friend class CChunkList;
    enum class EnState
    {
        Resident,
        PagedOut,
        Reading,
        Writing
    };

    bool InTransfer() const { return m_state == EnState::Reading || m_state == EnState::Writing; }
    bool ReadIn(std::unique_lock<std::mutex>& lock, bool needContents);

    const std::shared_ptr<CPoolState> m_pool;
    const std::uint64_t m_size;
    // Guarded by the pool's mutex; the bytes themselves belong to the lock holder, or to
    // the pool's writer while the state is Writing.
    std::unique_ptr<unsigned char[]> m_data; // null while paged out
    EnState m_state = EnState::Resident;
    int m_priority;
    int m_locks = 0;
    bool m_changed = true; // the bytes in memory differ from the spill file's
    std::optional<std::uint64_t> m_extent;
    CChunkList* m_list = nullptr;
    CChunk* m_previous = nullptr;
    CChunk* m_next = nullptr;
};

void CChunkList::PushBack(CChunk* chunk)
{
    chunk->m_list = this;
    chunk->m_previous = m_tail;
    chunk->m_next = nullptr;
    (m_tail ? m_tail->m_next : m_head) = chunk;
    m_tail = chunk;
}

void CChunkList::Remove(CChunk* chunk)
{
    (chunk->m_previous ? chunk->m_previous->m_next : m_head) = chunk->m_next;
    (chunk->m_next ? chunk->m_next->m_previous : m_tail) = chunk->m_previous;
    chunk->m_list = nullptr;
    chunk->m_previous = chunk->m_next = nullptr;
}

template <class TVisit>
void CChunkList::ForEach(TVisit visit) const
{
    for (CChunk* chunk = m_head; chunk; chunk = chunk->m_next)
        visit(chunk);
}

void CPoolState::EnforceBudget(std::unique_lock<std::mutex>& lock)
{
    while (cachedBytes - leavingBytes > cacheSize) {
        CChunk* victim = below.Front() ? below.Front() : atOrAbove.Front();
        if (!victim || !victim->PageOut(lock))
            break;
    }
    if (!spillError || spillErrorReported)
        return;
    spillErrorReported = true;
    const int error = *spillError;
    // A sink may do anything, so the pool's lock is not held while it runs.
    lock.unlock();
    CSingleton<CLogManager>::GetInstance().Log("The memory pager cannot write its spill file (" +
                                                   std::string(error ? std::strerror(error) : "no space") +
                                                   "): buffers stay in main memory beyond the cache budget.",
                                               LL_INVALID_ARGUMENT);
}

void CPoolState::SpillFailed(int error)
{
    if (!spillError)
        spillError = error;
}

CChunk::~CChunk()
{
    CPoolState& pool = *m_pool;
    std::unique_lock lock(pool.mutex);
    pool.transferDone.wait(lock, [this] { return !InTransfer(); });
    if (m_list)
        Delist();
    if (m_state == EnState::Resident)
        pool.cachedBytes -= m_size;
    if (m_extent)
        pool.spill.Free(*m_extent, m_size);
}

void CChunk::Admit()
{
    m_pool->cachedBytes += m_size;
    Enlist();
}

bool CChunk::PageOut(std::unique_lock<std::mutex>& lock)
{
    CPoolState& pool = *m_pool;
    if (m_changed || !m_extent) {
        if (!m_extent)
            m_extent = pool.spill.Allocate(m_size);
        if (!m_extent) {
            pool.SpillFailed(errno);
            return false;
        }
        Delist();
        m_state = EnState::Writing;
        pool.leavingBytes += m_size;
        lock.unlock();
        const bool written = pool.spill.Write(*m_extent, m_data.get(), m_size);
        const int error = written ? 0 : errno;
        lock.lock();
        pool.leavingBytes -= m_size;
        m_state = EnState::Resident;
        pool.transferDone.notify_all();
        if (!written) {
            // Kept in memory, behind the others, so that they are tried first next time.
            pool.SpillFailed(error);
            Enlist();
            return false;
        }
        m_changed = false;
    } else {
        Delist();
    }
    m_data.reset();
    m_state = EnState::PagedOut;
    pool.cachedBytes -= m_size;
    return true;
}

bool CChunk::ReadIn(std::unique_lock<std::mutex>& lock, bool needContents)
{
    CPoolState& pool = *m_pool;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[m_size]);
    if (!data)
        return false;
    m_state = EnState::Reading;
    pool.cachedBytes += m_size;
    bool read = true;
    if (needContents) {
        lock.unlock();
        read = pool.spill.Read(*m_extent, data.get(), m_size);
        lock.lock();
    }
    pool.transferDone.notify_all();
    if (!read) {
        m_state = EnState::PagedOut;
        pool.cachedBytes -= m_size;
        return false;
    }
    m_data = std::move(data);
    m_state = EnState::Resident;
    m_changed = !needContents;
    return true;
}

void* CChunk::Lock(std::uint64_t offset, std::uint64_t length, int options, bool readContents)
{
    if (offset > m_size || length > m_size - offset)
        return nullptr;
    CPoolState& pool = *m_pool;
    std::unique_lock lock(pool.mutex);
    pool.transferDone.wait(lock, [this] { return !InTransfer(); });
    // A rewrite of the whole chunk needs nothing from the spill file.
    const bool needContents = readContents || offset != 0 || length != m_size;
    if (m_state == EnState::PagedOut && !ReadIn(lock, needContents))
        return nullptr;
    if (m_locks++ == 0 && m_list)
        Delist();
    if (options != c_readOnly)
        m_changed = true;
    unsigned char* bytes = m_data.get() + offset;
    pool.EnforceBudget(lock);
    return bytes;
}

void CChunk::Unlock()
{
    CPoolState& pool = *m_pool;
    std::unique_lock lock(pool.mutex);
    if (m_locks == 0 || --m_locks > 0)
        return;
    Enlist();
    pool.EnforceBudget(lock);
}

void CChunk::SetPriority(int priority)
{
    std::lock_guard lock(m_pool->mutex);
    const bool move = m_list && m_list != &m_pool->ListFor(priority);
    if (move)
        Delist();
    m_priority = priority;
    if (move)
        Enlist();
}

int CChunk::GetPriority() const
{
    std::lock_guard lock(m_pool->mutex);
    return m_priority;
}

class CChunkPool final : public IChunkPool
{
public:
    CChunkPool() : m_state(std::make_shared<CPoolState>(std::uint64_t(GetCacheMemoryMaximumConfig()) * c_megabyte))
    {
        ++g_poolCount;
    }
    ~CChunkPool() override { --g_poolCount; }
    CChunkPool(const CChunkPool&) = delete;
    CChunkPool& operator=(const CChunkPool&) = delete;

    std::shared_ptr<IMemoryChunk> StoreChunk(const void* data, std::uint64_t size, int priority) override
    {
        if (!data && size)
            return nullptr;
        std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[size]);
        if (!copy)
            return nullptr;
        if (size)
            std::memcpy(copy.get(), data, size);
        std::shared_ptr<CChunk> chunk;
        try {
            chunk = std::make_shared<CChunk>(m_state, std::move(copy), size, priority);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        std::unique_lock lock(m_state->mutex);
        chunk->Admit();
        m_state->EnforceBudget(lock);
        return chunk;
    }

    std::size_t GetChunkHandleSize() const override { return sizeof(std::shared_ptr<IMemoryChunk>); }

    void SetCacheSize(std::uint64_t bytes) override
    {
        std::unique_lock lock(m_state->mutex);
        m_state->cacheSize = bytes;
        m_state->EnforceBudget(lock);
    }

    void SetPriorityThreshold(int threshold) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->threshold = threshold;
        std::vector<CChunk*> listed;
        m_state->below.ForEach([&](CChunk* chunk) { listed.push_back(chunk); });
        m_state->atOrAbove.ForEach([&](CChunk* chunk) { listed.push_back(chunk); });
        for (CChunk* chunk : listed) {
            chunk->Delist();
            chunk->Enlist();
        }
    }

    std::uint64_t GetCachedBytes() const override
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->cachedBytes;
    }

private:
    const std::shared_ptr<CPoolState> m_state;
};

} // namespace

std::shared_ptr<IChunkPool> CreateChunkPool()
{
    return std::make_shared<CChunkPool>();
}

std::uint32_t GetCacheMemoryMaximumConfig()
{
    return 512;
}

std::size_t GetChunkPoolCount()
{
    return g_poolCount.load();
}

} // namespace kbe::Stoval
