#include <Stoval/ChunkPool.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace kbe::Stoval {

IMemoryChunk::~IMemoryChunk() = default;
IChunkPool::~IChunkPool() = default;

namespace {
std::atomic<std::size_t> g_poolCount{0};

class CMemoryChunk final : public IMemoryChunk
{
public:
    CMemoryChunk(const void* data, std::uint32_t size, int priority)
        : m_data(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size), m_priority(priority) {}

    void* Lock(std::uint64_t offset, std::uint64_t length, int, bool) override
    {
        if (offset > m_data.size() || length > m_data.size() - offset)
            return nullptr;
        return m_data.data() + offset;
    }
    void Unlock() override {}
    void SetPriority(int priority) override { m_priority = priority; }
    int GetPriority() const override { return m_priority; }
    std::uint64_t GetSize() const override { return m_data.size(); }

private:
    std::vector<unsigned char> m_data;
    int m_priority;
};

class CChunkPool final : public IChunkPool
{
public:
    CChunkPool() { ++g_poolCount; }
    ~CChunkPool() override { --g_poolCount; }

    std::shared_ptr<IMemoryChunk> StoreChunk(const void* data, std::uint32_t size, int priority) override
    {
        if (!data && size)
            return nullptr;
        return std::make_shared<CMemoryChunk>(data, size, priority);
    }
    std::size_t GetChunkHandleSize() const override { return sizeof(std::shared_ptr<IMemoryChunk>); }
    void SetCacheSize(std::uint32_t bytes) override { m_cacheSize = bytes; }
    void SetPriorityThreshold(int threshold) override { m_threshold = threshold; }

private:
    std::uint32_t m_cacheSize = 0;
    int m_threshold = 0;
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
