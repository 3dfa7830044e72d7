/*
 * Hooks a sink into the log manager that appends each message to the entries until the destructor
 * removes it.
 */
#include "Support/LogCapture.h"

#include <Orvell/CSingleton.h>

namespace kbe::test {

// The sink captures this, so the object must stay in place while registered.
CLogCapture::CLogCapture()
    : m_handle(CSingleton<CLogManager>::GetInstance().AddSink([this](const std::wstring& message, EnLogLevel level) {
          m_entries.push_back({message, level});
      }))
{ }

CLogCapture::~CLogCapture()
{
    CSingleton<CLogManager>::GetInstance().RemoveSink(m_handle);
}

int CLogCapture::Count(const std::wstring& message, std::optional<EnLogLevel> level) const
{
    int n = 0;
    for (const Entry& e : m_entries)
        if (e.message == message && (!level || e.level == *level))
            ++n;
    return n;
}

} // namespace kbe::test
