#pragma once

#include <Quillon/CMatrix3.h>
#include <Quillon/CVec4.h>

namespace kbe {

/// A 4 × 4 float or double transform in the row-vector convention of `CMatrixBase`: sixteen
/// elements m0..m15 in memory order, a point p maps to p × M followed by the division by w,
/// the translation lies in m12, m13, m14, and `A * B` applies A first. The layout uploads to
/// GLSL unchanged (no transpose, `M * v` in the shader).
template <std::floating_point T>
class CMatrix4 : public CMatrixBase<CMatrix4<T>, T, 4>
{
public:
    constexpr CMatrix4() noexcept = default;
    /// Elements in memory order, row by row.
    constexpr CMatrix4(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8, T m9, T m10, T m11, T m12, T m13, T m14,
                       T m15) noexcept
        : CMatrix4::CMatrixBase({m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15})
    { }
    template <std::floating_point U>
    constexpr explicit CMatrix4(const CMatrix4<U>& other) noexcept : CMatrix4::CMatrixBase(other.m)
    { }
    /// The 3 × 3 transform as the upper 3 × 3, no translation, no projection.
    constexpr explicit CMatrix4(const CMatrix3<T>& upper) noexcept
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                (*this)(i, j) = upper(i, j);
    }

    /// Elements 0-2, 4-6 and 8-10.
    constexpr CMatrix3<T> GetUpper3x3() const noexcept
    {
        CMatrix3<T> upper;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                upper(i, j) = (*this)(i, j);
        return upper;
    }

    constexpr T Determinant() const noexcept { return Cofactors(this->m).determinant; }

    /// Inverts in place by cofactors; a singular matrix stays unchanged and the answer is false.
    bool Invert() noexcept
    {
        const T* a = this->m;
        const Cofactors k(a);
        if (!this->IsInvertibleDeterminant(k.determinant))
            return false;
        const T f = T(1) / k.determinant;
        const T* s = k.s;
        const T* c = k.c;
        return this->AcceptInverse(CMatrix4(
            (a[5] * c[5] - a[6] * c[4] + a[7] * c[3]) * f, (-a[1] * c[5] + a[2] * c[4] - a[3] * c[3]) * f,
            (a[13] * s[5] - a[14] * s[4] + a[15] * s[3]) * f, (-a[9] * s[5] + a[10] * s[4] - a[11] * s[3]) * f,
            (-a[4] * c[5] + a[6] * c[2] - a[7] * c[1]) * f, (a[0] * c[5] - a[2] * c[2] + a[3] * c[1]) * f,
            (-a[12] * s[5] + a[14] * s[2] - a[15] * s[1]) * f, (a[8] * s[5] - a[10] * s[2] + a[11] * s[1]) * f,
            (a[4] * c[4] - a[5] * c[2] + a[7] * c[0]) * f, (-a[0] * c[4] + a[1] * c[2] - a[3] * c[0]) * f,
            (a[12] * s[4] - a[13] * s[2] + a[15] * s[0]) * f, (-a[8] * s[4] + a[9] * s[2] - a[11] * s[0]) * f,
            (-a[4] * c[3] + a[5] * c[1] - a[6] * c[0]) * f, (a[0] * c[3] - a[1] * c[1] + a[2] * c[0]) * f,
            (-a[12] * s[3] + a[13] * s[1] - a[14] * s[0]) * f, (a[8] * s[3] - a[9] * s[1] + a[10] * s[0]) * f));
    }

    /// The point p × M divided by the resulting w = x·m3 + y·m7 + z·m11 + m15 (no guard: a
    /// point that maps to w = 0 comes out infinite or NaN).
    constexpr CVec3<T> TransformPoint(const CVec3<T>& p) const noexcept
    {
        const T* a = this->m;
        const T w = p.x * a[3] + p.y * a[7] + p.z * a[11] + a[15];
        return CVec3<T>(p.x * a[0] + p.y * a[4] + p.z * a[8] + a[12], p.x * a[1] + p.y * a[5] + p.z * a[9] + a[13],
                        p.x * a[2] + p.y * a[6] + p.z * a[10] + a[14]) /
            w;
    }
    /// A direction by the upper 3 × 3 alone (no translation, no division).
    constexpr CVec3<T> TransformVector(const CVec3<T>& v) const noexcept
    {
        const T* a = this->m;
        return {v.x * a[0] + v.y * a[4] + v.z * a[8], v.x * a[1] + v.y * a[5] + v.z * a[9],
                v.x * a[2] + v.y * a[6] + v.z * a[10]};
    }
    /// The homogeneous row vector v × M.
    constexpr CVec4<T> Transform(const CVec4<T>& v) const noexcept
    {
        CVec4<T> r;
        for (int j = 0; j < 4; ++j)
            r[j] = v.x * (*this)(0, j) + v.y * (*this)(1, j) + v.z * (*this)(2, j) + v.w * (*this)(3, j);
        return r;
    }

    constexpr void SetTranslation(const CVec3<T>& t) noexcept
    {
        this->m[12] = t.x;
        this->m[13] = t.y;
        this->m[14] = t.z;
    }
    constexpr CVec3<T> GetTranslation() const noexcept { return {this->m[12], this->m[13], this->m[14]}; }

    static constexpr CMatrix4 MakeTranslation(const CVec3<T>& t) noexcept
    {
        CMatrix4 r;
        r.SetTranslation(t);
        return r;
    }
    static constexpr CMatrix4 MakeScale(const CVec3<T>& scale) noexcept
    {
        return CMatrix4(CMatrix3<T>::MakeScale(scale));
    }
    /// Rotation about an axis through the origin; direction and axis rules of
    /// `CMatrix3::MakeRotation`.
    static CMatrix4 MakeRotation(const CVec3<T>& axis, T angle) noexcept
    {
        return CMatrix4(CMatrix3<T>::MakeRotation(axis, angle));
    }
    /// Rotation by `angle` radians about the line through `point` along `direction`
    /// (counter-clockwise looking against the direction); the point stays fixed.
    static CMatrix4 MakeRotationAboutAxis(T angle, const CVec3<T>& point, const CVec3<T>& direction) noexcept
    {
        const CMatrix3<T> rotation = CMatrix3<T>::MakeRotation(direction, angle);
        CMatrix4 r(rotation);
        r.SetTranslation(point - rotation.Transform(point));
        return r;
    }
    /// Replaces the matrix by `MakeRotationAboutAxis(angle, point, direction)`.
    void SetRotationAboutAxis(T angle, const CVec3<T>& point, const CVec3<T>& direction) noexcept
    {
        *this = MakeRotationAboutAxis(angle, point, direction);
    }

private:
    /// The 2 × 2 minors of the upper two rows (s) and of the lower two rows (c) that the
    /// Laplace expansion of the determinant and of the inverse share.
    struct Cofactors
    {
        T s[6], c[6], determinant;

        constexpr explicit Cofactors(const T* a) noexcept
            : s{a[0] * a[5] - a[4] * a[1], a[0] * a[6] - a[4] * a[2], a[0] * a[7] - a[4] * a[3],
                a[1] * a[6] - a[5] * a[2], a[1] * a[7] - a[5] * a[3], a[2] * a[7] - a[6] * a[3]},
              c{a[8] * a[13] - a[12] * a[9],  a[8] * a[14] - a[12] * a[10], a[8] * a[15] - a[12] * a[11],
                a[9] * a[14] - a[13] * a[10], a[9] * a[15] - a[13] * a[11], a[10] * a[15] - a[14] * a[11]},
              determinant(s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0])
        { }
    };
};

using CMatrix4f = CMatrix4<float>;
using CMatrix4d = CMatrix4<double>;

static_assert(sizeof(CMatrix4f) == 16 * sizeof(float) && std::is_trivially_copyable_v<CMatrix4f>,
              "matrices are copied into uniforms element by element");

} // namespace kbe
