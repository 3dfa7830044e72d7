#pragma once

#include <Quillon/MathTolerance.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace kbe {

/// The storage and operations shared by `CMatrix3` and `CMatrix4`: N × N elements `m` in
/// memory order, element (row, column) at m[row * N + column], identity by default.
///
/// Convention of the whole library: points and directions are row vectors multiplied on the
/// left, p' = p × M, so the translation of a 4 × 4 matrix lies in its last row (m12, m13, m14),
/// and a product `A * B` applies A first: p × (A × B) = (p × A) × B. The product is the plain
/// one, (A × B)(i, j) = Σk A(i, k) · B(k, j).
///
/// `Derived` supplies `Determinant` and `Invert`; `Invert` answers false and leaves a singular
/// matrix unchanged: determinant zero, subnormal or not finite, or an inverse that overflows.
template <class Derived, std::floating_point T, int N>
class CMatrixBase
{
public:
    using value_type = T;
    static constexpr int Dimension = N;

    T m[N * N];

    constexpr CMatrixBase() noexcept : m{}
    {
        for (int i = 0; i < N; ++i)
            m[i * N + i] = T(1);
    }
    /// Elements in memory order, converted to T.
    template <std::floating_point U>
    constexpr explicit CMatrixBase(const U (&elements)[N * N]) noexcept
    {
        for (int i = 0; i < N * N; ++i)
            m[i] = static_cast<T>(elements[i]);
    }

    constexpr T& operator()(int row, int column) noexcept { return m[row * N + column]; }
    constexpr const T& operator()(int row, int column) const noexcept { return m[row * N + column]; }
    /// Element in memory order.
    constexpr T& operator[](int index) noexcept { return m[index]; }
    constexpr const T& operator[](int index) const noexcept { return m[index]; }

    /// The transform that applies a first, then b.
    friend constexpr Derived operator*(const Derived& a, const Derived& b) noexcept
    {
        Derived product;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                T sum = T(0);
                for (int k = 0; k < N; ++k)
                    sum += a.m[i * N + k] * b.m[k * N + j];
                product.m[i * N + j] = sum;
            }
        return product;
    }
    /// In place: this = this × other, so `other` applies after the transform held so far.
    constexpr Derived& operator*=(const Derived& other) noexcept { return Self() = Self() * other; }

    /// Element by element, exact.
    friend constexpr bool operator==(const Derived& a, const Derived& b) noexcept
    {
        for (int i = 0; i < N * N; ++i)
            if (!(a.m[i] == b.m[i]))
                return false;
        return true;
    }

    /// Whether every element differs from the identity's by at most the tolerance
    /// (0 asks for the exact identity).
    bool IsIdentity(T tolerance = MathTolerance<T>) const noexcept
    {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                if (!(std::abs(m[i * N + j] - (i == j ? T(1) : T(0))) <= tolerance))
                    return false;
        return true;
    }

    constexpr void Transpose() noexcept
    {
        for (int i = 0; i < N; ++i)
            for (int j = i + 1; j < N; ++j) {
                const T t = m[i * N + j];
                m[i * N + j] = m[j * N + i];
                m[j * N + i] = t;
            }
    }
    constexpr Derived Transposed() const noexcept
    {
        Derived copy = Self();
        copy.Transpose();
        return copy;
    }

    /// The inverse as a copy. A singular matrix comes back unchanged; `invertible`, when
    /// given, tells which happened.
    Derived GetInverse(bool* invertible = nullptr) const noexcept
    {
        Derived copy = Self();
        const bool done = copy.Invert();
        if (invertible)
            *invertible = done;
        return copy;
    }
    /// Same as `GetInverse`.
    Derived Inverse(bool* invertible = nullptr) const noexcept { return GetInverse(invertible); }

protected:
    /// Whether 1 / determinant is a usable finite factor.
    static bool IsInvertibleDeterminant(T determinant) noexcept
    {
        return std::isfinite(determinant) && std::abs(determinant) >= std::numeric_limits<T>::min();
    }
    /// Takes the computed inverse unless an element overflowed; answers whether it did take it.
    bool AcceptInverse(const Derived& inverse) noexcept
    {
        for (const T element : inverse.m)
            if (!std::isfinite(element))
                return false;
        Self() = inverse;
        return true;
    }

private:
    constexpr Derived& Self() noexcept { return static_cast<Derived&>(*this); }
    constexpr const Derived& Self() const noexcept { return static_cast<const Derived&>(*this); }
};

} // namespace kbe
