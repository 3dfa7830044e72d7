#pragma once

namespace kbe {

/// A parameter interval from lo to hi. Curves run from lo to hi whichever is the larger, so
/// an interval with lo above hi is a real one that runs backwards, not an empty one.
template <class T>
struct CInterval
{
    T lo = T(0);
    T hi = T(0);

    constexpr CInterval() noexcept = default;
    constexpr CInterval(T lo_, T hi_) noexcept : lo(lo_), hi(hi_) { }

    constexpr T Length() const noexcept { return hi > lo ? hi - lo : lo - hi; }
    constexpr T Mid() const noexcept { return (lo + hi) / T(2); }
    /// The value a fraction f of the way from lo to hi.
    constexpr T At(T f) const noexcept { return lo + (hi - lo) * f; }

    friend constexpr bool operator==(const CInterval& a, const CInterval& b) noexcept = default;
};

} // namespace kbe
