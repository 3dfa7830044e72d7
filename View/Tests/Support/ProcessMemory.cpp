/*
 * Asks the system for the process's peak memory use.
 */
#include "Support/ProcessMemory.h"

#include <sys/resource.h>

namespace kbe::test {

std::uint64_t PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports kilobytes: 2048 becomes 2097152.
    return std::uint64_t(usage.ru_maxrss) * 1024;
}

} // namespace kbe::test
