#pragma once

#include <System/SystemExport.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Readings of the machine from the kernel's /proc, /sys and /run file systems.
namespace kbe::System {

/// The folder the kernel file systems are read below ("/" by default). Tests point it at a
/// fake tree; a process-wide setting for the host's thread.
SYSTEM_API void SetSystemRoot(const std::filesystem::path& root);
SYSTEM_API const std::filesystem::path& GetSystemRoot();

/// Accumulated processor time of all processors, in clock ticks.
struct CpuTimes
{
    std::uint64_t idle = 0; ///< idle and waiting for input/output
    std::uint64_t total = 0; ///< every kind of time, idle included
};
SYSTEM_API std::optional<CpuTimes> ReadCpuTimes();

/// Physical memory available to new work, in bytes.
SYSTEM_API std::optional<std::uint64_t> ReadAvailableMemoryBytes();

/// Whether this process's login session was opened from another machine.
SYSTEM_API bool IsRemoteSession();

struct DisplayAdapter
{
    std::wstring description; ///< maker and model, or the PCI ids when no name database exists
    std::wstring driverName; ///< the kernel driver bound to it; empty when none
};
/// Every PCI display controller, in bus order.
SYSTEM_API std::vector<DisplayAdapter> EnumerateDisplayAdapters();

} // namespace kbe::System
