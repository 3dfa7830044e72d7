#pragma once

#include <Orvell/CLogManager.h>

#include <optional>
#include <string>
#include <vector>

namespace kbe::test {

/// Collects what reaches the engine log while it lives; the log's default output (standard
/// error) is silenced meanwhile.
class CLogCapture
{
public:
    struct Entry
    {
        std::wstring message;
        EnLogLevel level;
    };

    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    const std::vector<Entry>& Entries() const { return m_entries; }
    /// How many entries carry exactly this message (at any level when none is given).
    int Count(const std::wstring& message, std::optional<EnLogLevel> level = std::nullopt) const;
    bool Contains(const std::wstring& message, std::optional<EnLogLevel> level = std::nullopt) const
    {
        return Count(message, level) > 0;
    }
    void Clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
    int m_handle;
};

} // namespace kbe::test
