#pragma once

// What the test process has taken of memory, for tests that feed readers files made to make
// them allocate.

#include <cstdint>

namespace kbe::test {

/// The largest resident size this process has had so far, in bytes. A case compares it
/// before and after the work it checks: ctest runs every case in a process of its own.
std::uint64_t PeakResidentBytes();

} // namespace kbe::test
