#pragma once

// How far the process's resident memory rises, for benchmarks of readers whose memory target
// is a multiple of what they build.

namespace kbe::bench {

/// Measures, from its construction on, the rise of the resident memory to its peak (the peak
/// counter of /proc/self/status, reset first, after the allocator has returned what it could).
class CPeakMemory
{
public:
    CPeakMemory();
    /// Megabytes (2^20 bytes) of the peak above the resident memory at construction.
    double Rise() const;
    /// Megabytes of the resident memory above that at construction that remain now, once the
    /// allocator has returned what it could.
    double Kept() const;

private:
    double m_before = 0;
};

} // namespace kbe::bench
