#pragma once

// The resident memory of the process as /proc/self/status reports it, for benchmarks that
// report how far a load raises it.

#include <malloc.h>

#include <fstream>
#include <string>

namespace kbe::bench {

/// The resident megabytes now ("VmRSS:"), or at their peak since the last reset ("VmHWM:").
inline double ResidentMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

/// Measures how far the resident memory rises during what follows: freed memory is handed
/// back to the system and the peak counter reset first.
class CPeakMemory
{
public:
    CPeakMemory()
    {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        m_before = ResidentMegabytes("VmRSS:");
    }
    /// The highest rise so far.
    double Rise() const { return ResidentMegabytes("VmHWM:") - m_before; }
    /// The rise that remains now, once freed memory is handed back.
    double Kept() const
    {
        malloc_trim(0);
        return ResidentMegabytes("VmRSS:") - m_before;
    }

private:
    double m_before = 0;
};

} // namespace kbe::bench
