#pragma once

#include <Quillon/MathTolerance.h>

#include <cmath>
#include <type_traits>

namespace kbe {

/// The arithmetic shared by `CVec2`, `CVec3` and `CVec4`, written once over the components.
/// `Derived` holds the fields and answers them by index through its `operator[]`; this base
/// has no data, so the vectors keep the plain layout of N consecutive elements.
/// Comparisons are exact. Length, distance and normalisation exist for floating-point
/// element types only.
template <class Derived, class T, int N>
class CVecBase
{
public:
    using value_type = T;
    static constexpr int Dimension = N;

    constexpr Derived& operator+=(const Derived& other) noexcept
    {
        for (int i = 0; i < N; ++i)
            Self()[i] += other[i];
        return Self();
    }
    constexpr Derived& operator-=(const Derived& other) noexcept
    {
        for (int i = 0; i < N; ++i)
            Self()[i] -= other[i];
        return Self();
    }
    /// Component by component.
    constexpr Derived& operator*=(const Derived& other) noexcept
    {
        for (int i = 0; i < N; ++i)
            Self()[i] *= other[i];
        return Self();
    }
    constexpr Derived& operator*=(T factor) noexcept
    {
        for (int i = 0; i < N; ++i)
            Self()[i] *= factor;
        return Self();
    }
    constexpr Derived& operator/=(T divisor) noexcept
    {
        for (int i = 0; i < N; ++i)
            Self()[i] /= divisor;
        return Self();
    }

    friend constexpr Derived operator+(Derived a, const Derived& b) noexcept { return a += b; }
    friend constexpr Derived operator-(Derived a, const Derived& b) noexcept { return a -= b; }
    friend constexpr Derived operator*(Derived a, const Derived& b) noexcept { return a *= b; }
    friend constexpr Derived operator*(Derived v, T factor) noexcept { return v *= factor; }
    friend constexpr Derived operator*(T factor, Derived v) noexcept { return v *= factor; }
    friend constexpr Derived operator/(Derived v, T divisor) noexcept { return v /= divisor; }
    friend constexpr Derived operator-(Derived v) noexcept
    {
        for (int i = 0; i < N; ++i)
            v[i] = -v[i];
        return v;
    }
    friend constexpr bool operator==(const Derived& a, const Derived& b) noexcept
    {
        for (int i = 0; i < N; ++i)
            if (!(a[i] == b[i]))
                return false;
        return true;
    }

    constexpr T Dot(const Derived& other) const noexcept
    {
        T sum = T(0);
        for (int i = 0; i < N; ++i)
            sum += Self()[i] * other[i];
        return sum;
    }
    friend constexpr T Dot(const Derived& a, const Derived& b) noexcept { return a.Dot(b); }

    constexpr T SquaredLength() const noexcept { return Dot(Self()); }

    T Length() const noexcept requires std::floating_point<T> { return std::sqrt(SquaredLength()); }

    T Distance(const Derived& other) const noexcept requires std::floating_point<T>
    {
        return (Self() - other).Length();
    }
    friend T Distance(const Derived& a, const Derived& b) noexcept requires std::floating_point<T>
    {
        return a.Distance(b);
    }

    /// Scales the vector to unit length and answers the length it had. A vector shorter than
    /// the tolerance becomes the zero vector.
    T Normalize(T tolerance = MathTolerance<T>) noexcept requires std::floating_point<T>
    {
        const T length = Length();
        for (int i = 0; i < N; ++i)
            Self()[i] = length < tolerance ? T(0) : Self()[i] / length;
        return length;
    }
    /// A unit copy; see `Normalize`.
    Derived Normalized(T tolerance = MathTolerance<T>) const noexcept requires std::floating_point<T>
    {
        Derived copy = Self();
        copy.Normalize(tolerance);
        return copy;
    }

private:
    constexpr Derived& Self() noexcept { return static_cast<Derived&>(*this); }
    constexpr const Derived& Self() const noexcept { return static_cast<const Derived&>(*this); }
};

} // namespace kbe
