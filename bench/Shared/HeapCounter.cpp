/*
 * Replaces the global operator new and delete with versions that book each block in one of two
 * counter sets. A thread-local flag, raised and lowered by CSetAsideHeap, picks the set at the
 * moment of the call. The size is asked of the allocator both when a block is made and when it is
 * freed, so the same number of bytes is added and taken off.
 */
#include "HeapCounter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace kbe::bench {
namespace {

struct CCounters
{
    std::atomic<std::uint64_t> allocations{0};
    // Signed, because a block booked in one set and freed under the other takes this one below
    // zero.
    std::atomic<std::int64_t> liveBytes{0};
};
CCounters g_engine;
CCounters g_setAside;
thread_local bool t_setAside = false;

CCounters& Current()
{
    return t_setAside ? g_setAside : g_engine;
}

void* Counted(void* p)
{
    // A failed allocation throws before anything is counted.
    if (!p)
        throw std::bad_alloc();
    CCounters& counters = Current();
    // Relaxed order is enough: the counters are plain totals and publish no other data between
    // threads.
    counters.allocations.fetch_add(1, std::memory_order_relaxed);
    counters.liveBytes.fetch_add(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void* Allocate(std::size_t size)
{
    // malloc(0) may answer null, which Counted would take for a failure, so an empty request
    // becomes one byte.
    return Counted(std::malloc(size ? size : 1));
}

void* Allocate(std::size_t size, std::align_val_t alignment)
{
    // Size 20 at alignment 16 is rounded up to (20 + 15) / 16 * 16 = 32.
    const std::size_t align = std::size_t(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return Counted(std::aligned_alloc(align, (size + align - 1) / align * align));
}

void Free(void* p) noexcept
{
    if (!p)
        return;
    // The size has to be read while the block is still allocated, so this comes before free.
    Current().liveBytes.fetch_sub(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

CHeapCount Read(const CCounters& counters)
{
    // The two loads are separate, so while other threads allocate the pair may not belong to one
    // moment.
    return {counters.allocations.load(std::memory_order_relaxed), counters.liveBytes.load(std::memory_order_relaxed)};
}

} // namespace

CHeapCount EngineHeap()
{
    return Read(g_engine);
}
CHeapCount SetAsideHeap()
{
    return Read(g_setAside);
}

CSetAsideHeap::CSetAsideHeap()
{
    t_setAside = true;
}
CSetAsideHeap::~CSetAsideHeap()
{
    t_setAside = false;
}

} // namespace kbe::bench

using kbe::bench::Allocate;
using kbe::bench::Free;

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Free(p);
}
// Memory from aligned_alloc is released with free like malloc's, so the aligned forms share the
// same path.
void operator delete(void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
