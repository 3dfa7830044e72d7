/*
 * Steps a clock through evenly spaced times computed from a frame count.
 */
#include "FrameClock.h"

namespace kbe::view {

namespace {

constexpr double c_frameSeconds = 1.0 / 30.0;

} // namespace

CFrameClock::CFrameClock(std::string sourceName)
    : m_source(new CCustomTimeSource(std::move(sourceName))), m_clock(new CClock(CRefPtr<CBaseTimeSource>(m_source)))
{ }

void CFrameClock::Step()
{
    // Multiplying the count keeps rounding errors from adding up; frame 90 is at 3 s.
    m_source->QueueSeconds(double(++m_frame) * c_frameSeconds);
    m_clock->FrameStep();
}

} // namespace kbe::view
