#pragma once

// A global operator new and delete that count the program's heap use, for benchmarks that
// report allocations or bytes. Compiled into every benchmark program (the replacement is
// program-wide); the counters are process-wide, the set-aside flag per thread.

#include <cstdint>

namespace kbe::bench {

/// Allocations and bytes (as the allocator hands them out, rounding included) counted so far.
struct CHeapCount
{
    std::uint64_t allocations = 0;
    /// Bytes of the allocations still alive.
    std::int64_t liveBytes = 0;
};

/// What the engine's code allocated: everything outside a CSetAsideHeap scope.
CHeapCount EngineHeap();
/// What was allocated inside CSetAsideHeap scopes. A free counts where it happens: memory
/// set aside but freed outside such a scope lowers the engine's live bytes.
CHeapCount SetAsideHeap();

/// While alive, this thread's allocations and frees count as set aside (for example the
/// recording device's draw log, which is no engine cost). Not nested.
class CSetAsideHeap
{
public:
    CSetAsideHeap();
    ~CSetAsideHeap();
    CSetAsideHeap(const CSetAsideHeap&) = delete;
    CSetAsideHeap& operator=(const CSetAsideHeap&) = delete;
};

} // namespace kbe::bench
