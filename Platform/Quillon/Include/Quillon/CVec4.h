#pragma once

#include <Quillon/CVec3.h>

namespace kbe {

/// A 4-vector of float, double or int: homogeneous points, plane equations (a, b, c, d),
/// colours as floats, texture rectangles. Plain value: four consecutive elements, zero by default.
template <class T>
class CVec4 : public CVecBase<CVec4<T>, T, 4>
{
public:
    T x = T(0), y = T(0), z = T(0), w = T(0);

    constexpr CVec4() noexcept = default;
    constexpr CVec4(T x_, T y_, T z_, T w_) noexcept : x(x_), y(y_), z(z_), w(w_) { }
    constexpr CVec4(const CVec3<T>& xyz, T w_) noexcept : x(xyz.x), y(xyz.y), z(xyz.z), w(w_) { }
    template <class U>
    constexpr explicit CVec4(const CVec4<U>& other) noexcept
        : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)), z(static_cast<T>(other.z)), w(static_cast<T>(other.w))
    { }

    /// 0 is x, 1 is y, 2 is z, 3 is w.
    constexpr T& operator[](int i) noexcept { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr const T& operator[](int i) const noexcept { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

using CVec4f = CVec4<float>;
using CVec4d = CVec4<double>;

static_assert(sizeof(CVec4f) == 4 * sizeof(float) && std::is_trivially_copyable_v<CVec4f>,
              "vectors are copied into uniforms and buffers element by element");

} // namespace kbe
