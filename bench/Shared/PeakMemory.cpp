/*
 * Reads the process's memory figures from /proc/self/status and answers them relative to the one
 * taken at construction.
 */
#include "Shared/PeakMemory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace kbe::bench {

namespace {

/// The field of /proc/self/status, kilobytes, in megabytes.
double ResidentMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // stod skips the blanks before the number and stops at the unit, so 2048 kB gives 2.
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

} // namespace

CPeakMemory::CPeakMemory()
{
    malloc_trim(0);
    // The temporary stream closes with this statement, so the peak is reset before the next line
    // reads.
    std::ofstream("/proc/self/clear_refs") << "5";
    m_before = ResidentMegabytes("VmRSS:");
}

double CPeakMemory::Rise() const
{
    return ResidentMegabytes("VmHWM:") - m_before;
}

double CPeakMemory::Kept() const
{
    malloc_trim(0);
    return ResidentMegabytes("VmRSS:") - m_before;
}

} // namespace kbe::bench
