#pragma once

#include <Quillon/MathTolerance.h>

#include <algorithm>
#include <limits>

namespace kbe {

/// The axis-aligned box operations shared by `CBox2` and `CBox3`: corners `Min` and `Max`
/// of vector type `Vec`.
///
/// A default box is empty: `Min` +∞ and `Max` −∞ on every axis (for int the largest and the
/// lowest value), so that merging the first point makes it that point. A box is valid when on
/// every axis Max + 1e-12 ≥ Min, compared in double precision; every other box counts as empty.
/// Queries on an empty box answer "nothing": it contains and meets nothing, merging it changes
/// nothing, and its centre and size are zero.
template <class Derived, class Vec>
class CBoxBase
{
    using T = typename Vec::value_type;

public:
    using value_type = T;
    static constexpr int Dimension = Vec::Dimension;

    Vec Min, Max;

    constexpr CBoxBase() noexcept { Reset(); }
    constexpr CBoxBase(const Vec& min, const Vec& max) noexcept : Min(min), Max(max) { }
    /// From a box of another element type; an empty box stays empty (its infinite corners are
    /// not converted).
    template <class OtherDerived, class OtherVec>
    constexpr explicit CBoxBase(const CBoxBase<OtherDerived, OtherVec>& other) noexcept : CBoxBase()
    {
        if (other.IsValid()) {
            Min = Vec(other.Min);
            Max = Vec(other.Max);
        }
    }

    /// Exact, corner by corner; every default-constructed empty box equals every other.
    friend constexpr bool operator==(const Derived& a, const Derived& b) noexcept
    {
        return a.Min == b.Min && a.Max == b.Max;
    }

    /// Makes the box empty.
    constexpr void Reset() noexcept
    {
        for (int i = 0; i < Dimension; ++i) {
            Min[i] = ms_emptyMin;
            Max[i] = ms_emptyMax;
        }
    }

    constexpr bool IsValid() const noexcept
    {
        for (int i = 0; i < Dimension; ++i)
            if (!(static_cast<double>(Max[i]) + BoxValidityTolerance >= static_cast<double>(Min[i])))
                return false;
        return true;
    }
    constexpr bool IsEmpty() const noexcept { return !IsValid(); }
    /// Valid, and no corner coordinate infinite or NaN.
    constexpr bool IsFinite() const noexcept
    {
        if (!IsValid())
            return false;
        for (int i = 0; i < Dimension; ++i)
            if (!IsFiniteValue(Min[i]) || !IsFiniteValue(Max[i]))
                return false;
        return true;
    }

    /// Widens the box to take in the point.
    constexpr void Merge(const Vec& point) noexcept
    {
        for (int i = 0; i < Dimension; ++i) {
            Min[i] = std::min(Min[i], point[i]);
            Max[i] = std::max(Max[i], point[i]);
        }
    }
    /// Widens the box to take in a valid box; an empty one changes nothing.
    constexpr void Merge(const Derived& box) noexcept
    {
        if (!box.IsValid())
            return;
        Merge(box.Min);
        Merge(box.Max);
    }

    constexpr Vec GetCenter() const noexcept { return IsValid() ? (Min + Max) / T(2) : Vec(); }
    /// Max − Min.
    constexpr Vec GetSize() const noexcept { return IsValid() ? Max - Min : Vec(); }
    /// Same as `GetSize`.
    constexpr Vec GetExtent() const noexcept { return GetSize(); }
    constexpr Vec GetHalfSize() const noexcept { return GetSize() / T(2); }
    /// Half the diagonal.
    T GetRadius() const noexcept requires std::floating_point<T> { return GetSize().Length() / T(2); }

    /// Corner `index` takes the maximum on axis k when bit k of the index is set, the minimum
    /// otherwise (bit 0 x, bit 1 y, bit 2 z).
    constexpr Vec GetCorner(int index) const noexcept
    {
        Vec corner;
        for (int i = 0; i < Dimension; ++i)
            corner[i] = (index >> i) & 1 ? Max[i] : Min[i];
        return corner;
    }

    /// Boundary included.
    constexpr bool Contains(const Vec& point) const noexcept
    {
        if (!IsValid())
            return false;
        for (int i = 0; i < Dimension; ++i)
            if (!(Min[i] <= point[i] && point[i] <= Max[i]))
                return false;
        return true;
    }
    constexpr bool Contains(const Derived& box) const noexcept
    {
        return box.IsValid() && Contains(box.Min) && Contains(box.Max);
    }
    /// Whether the two boxes share a point (touching counts).
    constexpr bool Intersects(const Derived& box) const noexcept
    {
        if (!IsValid() || !box.IsValid())
            return false;
        for (int i = 0; i < Dimension; ++i)
            if (!(Min[i] <= box.Max[i] && box.Min[i] <= Max[i]))
                return false;
        return true;
    }

    /// Grows a valid box by `amount` on every side (a negative amount shrinks it).
    constexpr void Expand(T amount) noexcept
    {
        if (!IsValid())
            return;
        for (int i = 0; i < Dimension; ++i) {
            Min[i] -= amount;
            Max[i] += amount;
        }
    }

private:
    using Limits = std::numeric_limits<T>;
    static constexpr bool IsFiniteValue(T value) noexcept
    {
        if constexpr (Limits::has_infinity)
            return value - value == T(0); // false for ±∞ and NaN alike
        else
            return true;
    }
    static constexpr T ms_emptyMin = Limits::has_infinity ? Limits::infinity() : Limits::max();
    static constexpr T ms_emptyMax = Limits::has_infinity ? -Limits::infinity() : Limits::lowest();
};

} // namespace kbe
