/*
 * Answers questions about the machine it runs on, by reading the kbe::System probes and turning
 * their raw results into percentages, mebibytes and adapter kinds.
 */
#include <Brannick/GTool.h>

#include <System/SystemProbe.h>

#include <chrono>
#include <thread>

float Tool::GetCPUFreeRatio()
{
    const auto before = kbe::System::ReadCpuTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto after = kbe::System::ReadCpuTimes();
    // A failed probe or a total that has not grown gives 0, which also keeps the division from a
    // zero divisor. If idle grows by 300 while total grows by 400, the result is 75.
    if (!before || !after || after->total <= before->total)
        return 0.0f;
    return float(after->idle - before->idle) * 100.0f / float(after->total - before->total);
}

double Tool::GetFreeMemory()
{
    const auto bytes = kbe::System::ReadAvailableMemoryBytes();
    return bytes ? double(*bytes) / 1048576.0 : 0.0;
}

bool Tool::IsRemoteDesktop()
{
    return kbe::System::IsRemoteSession();
}

void Tool::GetDisplayInfo(std::map<std::wstring, int>& adapters)
{
    static const std::pair<const wchar_t*, int> kinds[] = {
        {L"Basic", 1}, {L"ig", 2}, {L"amd", 3}, {L"nv", 4}, {L"ati", 5},
    };
    for (const auto& adapter : kbe::System::EnumerateDisplayAdapters()) {
        int kind = 0;
        // The first match wins, so the order of kinds matters: a name holding both "ig" and "nv"
        // gives 2.
        for (const auto& [substring, value] : kinds) {
            if (adapter.driverName.find(substring) != std::wstring::npos) {
                kind = value;
                break;
            }
        }
        adapters.emplace(adapter.description, kind);
    }
}
