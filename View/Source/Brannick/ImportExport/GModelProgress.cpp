/*
 * Turns a count of finished items into whole percentages and passes them to a subject under one
 * event code; Finish sends 100 unless that was the last value sent.
 */
#include <Brannick/GModelProgress.h>

#include <Orvell/GSubject.h>

#include <algorithm>

namespace kbe {

CModelProgress::CModelProgress(GSubject& subject, unsigned int eventCode, std::uint64_t total)
    : m_subject(subject), m_eventCode(eventCode), m_total(total)
{ }

void CModelProgress::Step()
{
    // With m_total at 3, counts of 1, 2 and 3 give 33, 66 and 100.
    ++m_done;
    // Without items the work is done at once.
    Notify(m_total == 0 ? 100 : int(std::min<std::uint64_t>(100, m_done * 100 / m_total)));
}

void CModelProgress::Finish()
{
    if (m_last != 100)
        Notify(100);
}

void CModelProgress::Notify(int percent)
{
    m_last = percent;
    m_subject.Notify(m_eventCode, ToData(percent));
}

} // namespace kbe
