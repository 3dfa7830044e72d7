#pragma once

#include <Quillon/CVecBase.h>

namespace kbe {

/// A 3-vector of float, double or int: points, directions, normals, scales.
/// Plain value: three consecutive elements, zero by default.
template <class T>
class CVec3 : public CVecBase<CVec3<T>, T, 3>
{
public:
    T x = T(0), y = T(0), z = T(0);

    constexpr CVec3() noexcept = default;
    constexpr CVec3(T x_, T y_, T z_) noexcept : x(x_), y(y_), z(z_) { }
    template <class U>
    constexpr explicit CVec3(const CVec3<U>& other) noexcept
        : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)), z(static_cast<T>(other.z))
    { }

    /// 0 is x, 1 is y, 2 is z.
    constexpr T& operator[](int i) noexcept { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr const T& operator[](int i) const noexcept { return i == 0 ? x : (i == 1 ? y : z); }

    /// Right-handed: (1, 0, 0) × (0, 1, 0) = (0, 0, 1).
    constexpr CVec3 Cross(const CVec3& other) const noexcept
    {
        return {y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x};
    }
    friend constexpr CVec3 Cross(const CVec3& a, const CVec3& b) noexcept { return a.Cross(b); }
};

using CVec3f = CVec3<float>;
using CVec3d = CVec3<double>;
using CVec3i = CVec3<int>;

static_assert(sizeof(CVec3f) == 3 * sizeof(float) && std::is_trivially_copyable_v<CVec3f>,
              "vectors are copied into uniforms and buffers element by element");

} // namespace kbe
