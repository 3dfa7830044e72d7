#pragma once

#include <Brannick/BrannickExport.h>

#include <map>
#include <string>

/// Probes of the machine for the host; the engine itself does not call them. Any thread.
class BRANNICK_API Tool
{
public:
    /// Idle share of all processors over the next second, in percent; 0 when no processor
    /// time passed or the times cannot be read. Blocks its caller for one second.
    static float GetCPUFreeRatio();
    /// Available physical memory in megabytes.
    static double GetFreeMemory();
    /// Whether the process runs in a session opened from another machine.
    static bool IsRemoteDesktop();
    /// Adds description -> kind for every display adapter; a description already in the map
    /// keeps its kind. Kinds by the first substring found in the driver name: "Basic" 1,
    /// "ig" 2, "amd" 3, "nv" 4, "ati" 5, otherwise 0.
    static void GetDisplayInfo(std::map<std::wstring, int>& adapters);
};
