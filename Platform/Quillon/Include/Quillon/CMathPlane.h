#pragma once

#include <Quillon/CVec4.h>

namespace kbe {

/// A float or double plane held as a point on it and a normal (six numbers; frustums and
/// picking keep planes this way). The normal is used as given: only the three-point
/// constructor and `Normalize` make it unit length. The positive side is the one the normal
/// points to. As an equation a·x + b·y + c·z + d = 0 it is (a, b, c) = normal,
/// d = −normal · point.
template <std::floating_point T>
class CMathPlane
{
public:
    CVec3<T> point;
    CVec3<T> normal{T(0), T(0), T(1)};

    /// The plane z = 0, normal +z.
    constexpr CMathPlane() noexcept = default;
    constexpr CMathPlane(const CVec3<T>& pointOnPlane, const CVec3<T>& planeNormal) noexcept
        : point(pointOnPlane), normal(planeNormal)
    { }
    /// The plane a·x + b·y + c·z + d = 0: normal (a, b, c), point the foot of the origin's
    /// perpendicular (the origin itself when the normal is zero).
    constexpr CMathPlane(T a, T b, T c, T d) noexcept : normal(a, b, c)
    {
        const T squared = normal.SquaredLength();
        if (squared != T(0))
            point = normal * (-d / squared);
    }
    constexpr explicit CMathPlane(const CVec4<T>& equation) noexcept
        : CMathPlane(equation.x, equation.y, equation.z, equation.w)
    { }
    /// Through p0, p1, p2; the unit normal (p1 − p0) × (p2 − p0) points toward the viewer who
    /// sees the points counter-clockwise. Points on a line give a zero normal.
    CMathPlane(const CVec3<T>& p0, const CVec3<T>& p1, const CVec3<T>& p2) noexcept
        : point(p0), normal((p1 - p0).Cross(p2 - p0).Normalized())
    { }
    template <std::floating_point U>
    constexpr explicit CMathPlane(const CMathPlane<U>& other) noexcept
        : point(CVec3<T>(other.point)), normal(CVec3<T>(other.normal))
    { }

    constexpr const CVec3<T>& GetPoint() const noexcept { return point; }
    constexpr const CVec3<T>& GetNormal() const noexcept { return normal; }

    /// normal · p − normal · point: the signed distance for a unit normal, positive on the
    /// normal's side; not divided by the normal's length.
    constexpr T Distance(const CVec3<T>& p) const noexcept { return normal.Dot(p) - normal.Dot(point); }

    /// Makes the normal unit length (zero when shorter than the tolerance); answers its old length.
    T Normalize(T tolerance = MathTolerance<T>) noexcept { return normal.Normalize(tolerance); }

    /// (a, b, c, d) of the plane's equation.
    constexpr CVec4<T> ToVec4() const noexcept { return CVec4<T>(normal, -normal.Dot(point)); }
};

using CMathPlanef = CMathPlane<float>;
using CMathPlaned = CMathPlane<double>;

} // namespace kbe
