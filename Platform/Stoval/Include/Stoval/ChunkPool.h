#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#define STOVAL_API __attribute__((visibility("default")))

namespace kbe::Stoval {

/// One block of data handed to the pager. While it is locked it stays in main memory; once
/// every Lock has had its Unlock, the pool may page it out (write it to its spill file and
/// free the memory) and reads it back at the next Lock.
///
/// Ownership: the holder of the shared pointer StoreChunk answered; the chunk keeps its pool's
/// state alive, so it may outlive the pool object. Threads: any thread may use any chunk; a
/// chunk's bytes belong to whoever holds its lock.
class STOVAL_API IMemoryChunk
{
public:
    virtual ~IMemoryChunk();

    /// Access to [offset, offset + length). With readContents the range holds the stored
    /// bytes; without, the caller rewrites the range (the rest of the chunk keeps its bytes).
    /// Options: 0 read-write, 1 discard, 2 read-only; 0 and 1 mark the chunk changed, so its
    /// paged-out form is written again. Locks nest. Null when the range lies outside the
    /// chunk or the chunk cannot be read back.
    virtual void* Lock(std::uint64_t offset, std::uint64_t length, int options, bool readContents) = 0;
    /// Ends one Lock; does nothing when the chunk is not locked.
    virtual void Unlock() = 0;
    virtual void SetPriority(int priority) = 0;
    virtual int GetPriority() const = 0;
    virtual std::uint64_t GetSize() const = 0;
};

/// A pool of chunks sharing one cache budget: the bytes its chunks may hold in main memory.
/// Past the budget, unlocked chunks are paged out, least recently used first, and chunks
/// whose priority is below the pool's threshold before all others. Locked chunks stay,
/// even past the budget. All operations are thread-safe.
class STOVAL_API IChunkPool
{
public:
    virtual ~IChunkPool();

    /// Copies size bytes into a new chunk. Null, with nothing kept, when data is null while
    /// size is not 0 or when there is no memory for the copy; the caller still has its data.
    virtual std::shared_ptr<IMemoryChunk> StoreChunk(const void* data, std::uint64_t size, int priority) = 0;
    /// Bytes a chunk handle costs its holder.
    virtual std::size_t GetChunkHandleSize() const = 0;
    /// The cache budget in bytes; a smaller budget pages chunks out at once.
    virtual void SetCacheSize(std::uint64_t bytes) = 0;
    virtual void SetPriorityThreshold(int threshold) = 0;
    /// Bytes of chunk data held in main memory now. It exceeds the cache size only while
    /// locked chunks need the room or the spill file cannot take more.
    virtual std::uint64_t GetCachedBytes() const = 0;
};

/// A new pool whose cache budget is GetCacheMemoryMaximumConfig() megabytes. Its spill file
/// lives in a private folder below the system's temporary folder and is gone with the pool
/// and its last chunk, also when the process ends abnormally.
STOVAL_API std::shared_ptr<IChunkPool> CreateChunkPool();

/// The configured cache maximum, in megabytes.
STOVAL_API std::uint32_t GetCacheMemoryMaximumConfig();

/// Pools alive in this process.
STOVAL_API std::size_t GetChunkPoolCount();

} // namespace kbe::Stoval
