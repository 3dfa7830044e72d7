#pragma once

#include <Brannick/GClock.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <string>

namespace kbe::view {

/// The time of BrannickView's animations: a clock over a custom time source that each frame
/// moves on by 1/30 s, so that runs repeat exactly whatever the frames take.
class CFrameClock
{
public:
    explicit CFrameClock(std::string sourceName);

    /// The time moves on by one frame and the clock steps (its timers follow).
    void Step();

    const CRefPtr<CCustomTimeSource>& Source() const { return m_source; }
    const CRefPtr<CClock>& Clock() const { return m_clock; }

private:
    CRefPtr<CCustomTimeSource> m_source;
    CRefPtr<CClock> m_clock;
    std::uint64_t m_frame = 0;
};

} // namespace kbe::view
