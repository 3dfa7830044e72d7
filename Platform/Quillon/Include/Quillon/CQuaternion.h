#pragma once

#include <Quillon/CMatrix4.h>

#include <algorithm>
#include <numbers>

namespace kbe {

/// A float or double rotation quaternion, stored w, x, y, z (identity 1, 0, 0, 0).
///
/// Rotations follow the matrices: an angle turns counter-clockwise looking against the axis,
/// and `ToRotationMatrix` gives the row-vector matrix of `CMatrix4::MakeRotation` for the same
/// angle and axis. `a * b` applies a first, then b, like `CMatrix4` products. Operations that
/// read a rotation accept any non-zero length; `Rotate` and the matrices divide it out.
template <std::floating_point T>
class CQuaternion
{
public:
    T w = T(1), x = T(0), y = T(0), z = T(0);

    constexpr CQuaternion() noexcept = default;
    /// Components in storage order.
    constexpr CQuaternion(T w_, T x_, T y_, T z_) noexcept : w(w_), x(x_), y(y_), z(z_) { }
    /// See `FromAngleAxis`.
    CQuaternion(T angle, const CVec3<T>& axis) noexcept { FromAngleAxis(angle, axis); }

    /// The rotation by `angle` radians about `axis` (any length; a zero axis gives the identity).
    void FromAngleAxis(T angle, const CVec3<T>& axis) noexcept
    {
        const CVec3<T> k = axis.Normalized();
        if (k == CVec3<T>()) {
            *this = CQuaternion();
            return;
        }
        const T s = std::sin(angle / T(2));
        *this = CQuaternion(std::cos(angle / T(2)), k.x * s, k.y * s, k.z * s);
    }
    /// The angle in [0, 2π] and the unit axis of the rotation; a rotation by nothing answers
    /// angle 0 about (1, 0, 0).
    void ToAngleAxis(T& angle, CVec3<T>& axis) const noexcept
    {
        const CVec3<T> v(x, y, z);
        const T sine = v.Length();
        if (sine == T(0)) {
            angle = T(0);
            axis = CVec3<T>(T(1), T(0), T(0));
            return;
        }
        angle = T(2) * std::atan2(sine, w);
        axis = v / sine;
    }

    /// The rotation of the upper 3 × 3 (a pure rotation is expected).
    void FromRotationMatrix(const CMatrix3<T>& m) noexcept
    {
        // m is the row-vector form, the transpose of the column form R: R(i, j) = m(j, i).
        const T trace = m(0, 0) + m(1, 1) + m(2, 2);
        if (trace > T(0)) {
            const T s = std::sqrt(trace + T(1)) * T(2);
            *this = CQuaternion(s / T(4), (m(1, 2) - m(2, 1)) / s, (m(2, 0) - m(0, 2)) / s, (m(0, 1) - m(1, 0)) / s);
        } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
            const T s = std::sqrt(T(1) + m(0, 0) - m(1, 1) - m(2, 2)) * T(2);
            *this = CQuaternion((m(1, 2) - m(2, 1)) / s, s / T(4), (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s);
        } else if (m(1, 1) > m(2, 2)) {
            const T s = std::sqrt(T(1) + m(1, 1) - m(0, 0) - m(2, 2)) * T(2);
            *this = CQuaternion((m(2, 0) - m(0, 2)) / s, (m(0, 1) + m(1, 0)) / s, s / T(4), (m(1, 2) + m(2, 1)) / s);
        } else {
            const T s = std::sqrt(T(1) + m(2, 2) - m(0, 0) - m(1, 1)) * T(2);
            *this = CQuaternion((m(0, 1) - m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, s / T(4));
        }
    }
    void FromRotationMatrix(const CMatrix4<T>& m) noexcept { FromRotationMatrix(m.GetUpper3x3()); }

    /// The row-vector rotation matrix; the zero quaternion gives the identity.
    void ToRotationMatrix(CMatrix3<T>& m) const noexcept
    {
        const T n = Dot(*this);
        if (n == T(0)) {
            m = CMatrix3<T>();
            return;
        }
        const T s = T(2) / n;
        m = CMatrix3<T>(T(1) - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w), s * (x * y - z * w),
                        T(1) - s * (x * x + z * z), s * (y * z + x * w), s * (x * z + y * w), s * (y * z - x * w),
                        T(1) - s * (x * x + y * y));
    }
    /// The same as the upper 3 × 3 of a matrix without translation.
    void ToRotationMatrix(CMatrix4<T>& m) const noexcept
    {
        CMatrix3<T> rotation;
        ToRotationMatrix(rotation);
        m = CMatrix4<T>(rotation);
    }

    /// The rotated vector, equal to `v × ToRotationMatrix()`.
    constexpr CVec3<T> Rotate(const CVec3<T>& v) const noexcept
    {
        const T n = Dot(*this);
        if (n == T(0))
            return v;
        const CVec3<T> u(x, y, z);
        const CVec3<T> t = u.Cross(v);
        return v + (t * w + u.Cross(t)) * (T(2) / n);
    }

    /// The rotation `a` followed by the rotation `b` (the Hamilton product b·a).
    friend constexpr CQuaternion operator*(const CQuaternion& a, const CQuaternion& b) noexcept
    {
        return {b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z, b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y,
                b.w * a.y + b.y * a.w + b.z * a.x - b.x * a.z, b.w * a.z + b.z * a.w + b.x * a.y - b.y * a.x};
    }

    constexpr T Dot(const CQuaternion& other) const noexcept
    {
        return w * other.w + x * other.x + y * other.y + z * other.z;
    }

    /// Scales to unit length and answers the old length; a quaternion shorter than the
    /// tolerance becomes the identity.
    T Normalize(T tolerance = MathTolerance<T>) noexcept
    {
        const T length = std::sqrt(Dot(*this));
        *this = length < tolerance ? CQuaternion() : Scaled(T(1) / length);
        return length;
    }

    constexpr CQuaternion Conjugate() const noexcept { return {w, -x, -y, -z}; }
    /// The opposite rotation, for any length; the zero quaternion stays zero.
    constexpr CQuaternion Inverse() const noexcept
    {
        const T n = Dot(*this);
        return n == T(0) ? *this : Conjugate().Scaled(T(1) / n);
    }

    /// Normalised linear interpolation, exactly `from` at t = 0 and `to` at t = 1. With
    /// `shortestPath`, `to` is negated first when that brings it closer to `from` (the same
    /// rotation, so the result at t = 1 is then −to). When the interpolated quaternion is zero
    /// (opposite inputs at their midpoint, the same rotation) the answer is `from`.
    static CQuaternion nlerp(T t, const CQuaternion& from, const CQuaternion& to, bool shortestPath = false) noexcept
    {
        const CQuaternion target = Target(from, to, shortestPath);
        if (t == T(0))
            return from;
        if (t == T(1))
            return target;
        CQuaternion r = Combine(from, T(1) - t, target, t);
        const T length = std::sqrt(r.Dot(r));
        return length == T(0) ? from : r.Scaled(T(1) / length);
    }

    /// Spherical linear interpolation of unit quaternions at constant angular speed, exactly
    /// `from` at t = 0 and `to` at t = 1; `shortestPath` as for `nlerp`. Nearly equal inputs
    /// fall back to `nlerp`. Nearly opposite inputs without the shortest path are the same
    /// rotation the long way round: the path is a full turn about x applied before `from`.
    static CQuaternion Slerp(T t, const CQuaternion& from, const CQuaternion& to, bool shortestPath = false) noexcept
    {
        if (t == T(0) || t == T(1))
            return nlerp(t, from, to, shortestPath);
        const CQuaternion target = Target(from, to, shortestPath);
        const T cosine = std::clamp(from.Dot(target), T(-1), T(1));
        const T angle = std::acos(cosine);
        const T sine = std::sin(angle);
        if (sine < std::sqrt(MathTolerance<T>)) {
            if (cosine > T(0))
                return nlerp(t, from, target);
            const CQuaternion quarterTurn(-from.x, from.w, from.z, -from.y);
            const T turn = std::numbers::pi_v<T> * t;
            return Combine(from, std::cos(turn), quarterTurn, std::sin(turn));
        }
        return Combine(from, std::sin((T(1) - t) * angle) / sine, target, std::sin(t * angle) / sine);
    }

private:
    constexpr CQuaternion Scaled(T factor) const noexcept { return {w * factor, x * factor, y * factor, z * factor}; }

    static constexpr CQuaternion Combine(const CQuaternion& a, T wa, const CQuaternion& b, T wb) noexcept
    {
        return {a.w * wa + b.w * wb, a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb};
    }

    /// `to`, negated when the shortest path asks for it.
    static constexpr CQuaternion Target(const CQuaternion& from, const CQuaternion& to, bool shortestPath) noexcept
    {
        return shortestPath && from.Dot(to) < T(0) ? to.Scaled(T(-1)) : to;
    }
};

using CQuaternionf = CQuaternion<float>;
using CQuaterniond = CQuaternion<double>;

static_assert(sizeof(CQuaternionf) == 4 * sizeof(float), "a quaternion is four consecutive numbers, w first");

} // namespace kbe
