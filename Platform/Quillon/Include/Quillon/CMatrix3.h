#pragma once

#include <Quillon/CMatrixBase.h>
#include <Quillon/CVec3.h>

namespace kbe {

/// A 3 × 3 float or double matrix in the row-vector convention of `CMatrixBase`: a vector maps
/// to v × M. Used for rotations, normal matrices and the upper 3 × 3 of a `CMatrix4`.
template <std::floating_point T>
class CMatrix3 : public CMatrixBase<CMatrix3<T>, T, 3>
{
public:
    constexpr CMatrix3() noexcept = default;
    /// Elements in memory order, row by row.
    constexpr CMatrix3(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8) noexcept
        : CMatrix3::CMatrixBase({m0, m1, m2, m3, m4, m5, m6, m7, m8})
    { }
    template <std::floating_point U>
    constexpr explicit CMatrix3(const CMatrix3<U>& other) noexcept : CMatrix3::CMatrixBase(other.m)
    { }

    constexpr T Determinant() const noexcept
    {
        const T* a = this->m;
        return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
            a[2] * (a[3] * a[7] - a[4] * a[6]);
    }

    /// Inverts in place by adjugate and determinant; a singular matrix stays unchanged and
    /// the answer is false.
    bool Invert() noexcept
    {
        const T* a = this->m;
        const T det = Determinant();
        if (!this->IsInvertibleDeterminant(det))
            return false;
        const T f = T(1) / det;
        return this->AcceptInverse(CMatrix3(
            (a[4] * a[8] - a[5] * a[7]) * f, (a[2] * a[7] - a[1] * a[8]) * f, (a[1] * a[5] - a[2] * a[4]) * f,
            (a[5] * a[6] - a[3] * a[8]) * f, (a[0] * a[8] - a[2] * a[6]) * f, (a[2] * a[3] - a[0] * a[5]) * f,
            (a[3] * a[7] - a[4] * a[6]) * f, (a[1] * a[6] - a[0] * a[7]) * f, (a[0] * a[4] - a[1] * a[3]) * f));
    }

    /// v × M.
    constexpr CVec3<T> Transform(const CVec3<T>& v) const noexcept
    {
        const T* a = this->m;
        return {v.x * a[0] + v.y * a[3] + v.z * a[6], v.x * a[1] + v.y * a[4] + v.z * a[7],
                v.x * a[2] + v.y * a[5] + v.z * a[8]};
    }

    static constexpr CMatrix3 MakeScale(const CVec3<T>& scale) noexcept
    {
        return CMatrix3(scale.x, T(0), T(0), T(0), scale.y, T(0), T(0), T(0), scale.z);
    }

    /// Rotation by `angle` radians about `axis`, right-handed: counter-clockwise when looked at
    /// from the tip of the axis toward the origin, so +90° about +z takes (1, 0, 0) to (0, 1, 0).
    /// The axis length does not matter; a zero axis gives the identity. An axis within
    /// `MathTolerance` (squared length of its other two unit components) of a coordinate axis
    /// is taken as that axis exactly; for a negative one that is the rotation by 2π − angle
    /// about the positive axis.
    static CMatrix3 MakeRotation(const CVec3<T>& axis, T angle) noexcept
    {
        CVec3<T> k = axis.Normalized();
        if (k == CVec3<T>())
            return CMatrix3();
        for (int i = 0; i < 3; ++i) {
            const T u = k[(i + 1) % 3], v = k[(i + 2) % 3];
            if (u * u + v * v < MathTolerance<T>) {
                CVec3<T> exact;
                exact[i] = k[i] < T(0) ? T(-1) : T(1);
                k = exact;
                break;
            }
        }
        const T c = std::cos(angle), s = std::sin(angle), t = T(1) - c;
        return CMatrix3(c + t * k.x * k.x, t * k.x * k.y + s * k.z, t * k.x * k.z - s * k.y, t * k.x * k.y - s * k.z,
                        c + t * k.y * k.y, t * k.y * k.z + s * k.x, t * k.x * k.z + s * k.y, t * k.y * k.z - s * k.x,
                        c + t * k.z * k.z);
    }
};

using CMatrix3f = CMatrix3<float>;
using CMatrix3d = CMatrix3<double>;

static_assert(sizeof(CMatrix3f) == 9 * sizeof(float) && std::is_trivially_copyable_v<CMatrix3f>,
              "matrices are copied into uniforms element by element");

} // namespace kbe
