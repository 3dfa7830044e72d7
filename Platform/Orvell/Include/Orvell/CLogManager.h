#pragma once

#include <Orvell/OrvellExport.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kbe {

/// How grave a log message is; the numbers are those the messages are documented with.
enum EnLogLevel : std::int32_t
{
    LL_FAILED_OPERATION = 0, ///< an operation that failed ("Hardware buffer is already locked.")
    LL_REPORT = 1, ///< reports, statistics, missing optional files, damaged fonts
    LL_INVALID_ARGUMENT = 3, ///< an argument the call refuses ("LOD level invalid.")
    LL_DEBUG = 4, ///< what the libraries behind the engine say (a picture decoder's warnings)
};

/// The engine's log. Messages go to every attached sink; with no sink they go to standard
/// error. Any thread may log.
class ORVELL_API CLogManager
{
public:
    using Sink = std::function<void(const std::wstring& message, EnLogLevel level)>;

    CLogManager() = default;
    CLogManager(const CLogManager&) = delete;
    CLogManager& operator=(const CLogManager&) = delete;

    void Log(const std::wstring& message, EnLogLevel level);
    /// Narrow messages are taken as UTF-8.
    void Log(const std::string& message, EnLogLevel level);

    /// Attaches a sink; answers a handle for RemoveSink.
    int AddSink(Sink sink);
    void RemoveSink(int handle);

private:
    std::recursive_mutex m_mutex; // a sink may log again
    std::vector<std::pair<int, Sink>> m_sinks;
    int m_nextHandle = 1;
};

} // namespace kbe
