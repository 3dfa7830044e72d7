#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#define STOVAL_API __attribute__((visibility("default")))

namespace kbe::Stoval {

/// One block of data handed to the pager. Lock gives access to a range of it; every Lock
/// needs its Unlock before the chunk may be paged out again.
class STOVAL_API IMemoryChunk
{
public:
    virtual ~IMemoryChunk();

    /// Access to [offset, offset + length). With readContents the range holds the stored
    /// bytes; without, the caller rewrites it. Options: 0 read-write, 1 discard, 2 read-only.
    /// Null when the range lies outside the chunk.
    virtual void* Lock(std::uint64_t offset, std::uint64_t length, int options, bool readContents) = 0;
    virtual void Unlock() = 0;
    virtual void SetPriority(int priority) = 0;
    virtual int GetPriority() const = 0;
    virtual std::uint64_t GetSize() const = 0;
};

/// A pool of chunks sharing one cache budget. Chunks whose priority is below the pool's
/// threshold are the first to leave the cache.
class STOVAL_API IChunkPool
{
public:
    virtual ~IChunkPool();

    /// Copies size bytes into a new chunk. Null when the data cannot be stored.
    virtual std::shared_ptr<IMemoryChunk> StoreChunk(const void* data, std::uint32_t size, int priority) = 0;
    /// Bytes a chunk handle costs its holder.
    virtual std::size_t GetChunkHandleSize() const = 0;
    virtual void SetCacheSize(std::uint32_t bytes) = 0;
    virtual void SetPriorityThreshold(int threshold) = 0;
};

STOVAL_API std::shared_ptr<IChunkPool> CreateChunkPool();

/// The configured cache maximum, in megabytes.
STOVAL_API std::uint32_t GetCacheMemoryMaximumConfig();

/// Pools alive in this process.
STOVAL_API std::size_t GetChunkPoolCount();

} // namespace kbe::Stoval
