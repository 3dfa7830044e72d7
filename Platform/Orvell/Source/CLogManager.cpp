/*
 * Passes each log message to the attached sinks, or to standard error when there are none, under
 * one recursive mutex. Narrow messages are widened first and then take the same path.
 */
#include <Orvell/CLogManager.h>

#include <Orvell/GStdStringTrans.h>

#include <algorithm>
#include <cstdio>

namespace kbe {

void CLogManager::Log(const std::wstring& message, EnLogLevel level)
{
    std::lock_guard lock(m_mutex);
    if (m_sinks.empty()) {
        std::fprintf(stderr, "[%d] %s\n", int(level), GStdStringTrans::UnicodeToUtf8(message).c_str());
        return;
    }
    // Sinks run in the order they were attached and with the mutex held, so a slow one holds up
    // other threads that log.
    for (auto& [handle, sink] : m_sinks)
        sink(message, level);
}

void CLogManager::Log(const std::string& message, EnLogLevel level)
{
    Log(GStdStringTrans::Utf8ToUnicode(message), level);
}

int CLogManager::AddSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    // Handles count up and are not handed out again after RemoveSink, so removing the same one
    // twice does nothing.
    const int handle = m_nextHandle++;
    m_sinks.emplace_back(handle, std::move(sink));
    return handle;
}

void CLogManager::RemoveSink(int handle)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sinks, [handle](const auto& entry) { return entry.first == handle; });
}

} // namespace kbe
