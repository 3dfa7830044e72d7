#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>

namespace kbe {

class GSubject;

/// Load and export progress: readers and writers are subjects that notify their observers
/// with an event code and, as the data pointer, the whole percentage done, carried in the
/// pointer's value (not pointing anywhere). Every load and export that notifies ends with 100.
///
/// A counter of one load or export reports items done of a total; it belongs to the thread
/// of that load or export.
class BRANNICK_API CModelProgress
{
public:
    /// The data pointer that carries a percentage.
    static void* ToData(int percent) { return reinterpret_cast<void*>(std::intptr_t(percent)); }
    /// The percentage a progress notification carries.
    static int FromData(const void* data) { return int(reinterpret_cast<std::intptr_t>(data)); }

    /// Progress over total items, notified on the subject with the event code.
    CModelProgress(GSubject& subject, unsigned int eventCode, std::uint64_t total);

    /// One more item done: notifies items done times 100 divided by the total, truncated,
    /// at most 100.
    void Step();
    /// Notifies 100 unless the last notification was 100.
    void Finish();

private:
    void Notify(int percent);

    GSubject& m_subject;
    unsigned int m_eventCode;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    int m_last = -1;
};

} // namespace kbe
