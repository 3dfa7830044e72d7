#pragma once

#include <Orvell/OrvellExport.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kbe {

/// The engine's log. Levels: 0 a failed operation, 1 reports and missing optional files,
/// 2 notes, 3 invalid arguments. Messages go to every attached sink; with no sink they go
/// to standard error. Any thread may log.
class ORVELL_API CLogManager
{
public:
    using Sink = std::function<void(const std::wstring& message, int level)>;

    CLogManager() = default;
    CLogManager(const CLogManager&) = delete;
    CLogManager& operator=(const CLogManager&) = delete;

    void Log(const std::wstring& message, int level);
    /// Narrow messages are taken as UTF-8.
    void Log(const std::string& message, int level);

    /// Attaches a sink; answers a handle for RemoveSink.
    int AddSink(Sink sink);
    void RemoveSink(int handle);

private:
    std::recursive_mutex m_mutex; // a sink may log again
    std::vector<std::pair<int, Sink>> m_sinks;
    int m_nextHandle = 1;
};

} // namespace kbe
