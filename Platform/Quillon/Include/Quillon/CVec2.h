#pragma once

#include <Quillon/CVecBase.h>

namespace kbe {

/// A 2-vector of float, double or int: texture coordinates, screen positions, pixel sizes.
/// Plain value: two consecutive elements, zero by default.
template <class T>
class CVec2 : public CVecBase<CVec2<T>, T, 2>
{
public:
    T x = T(0), y = T(0);

    constexpr CVec2() noexcept = default;
    constexpr CVec2(T x_, T y_) noexcept : x(x_), y(y_) { }
    template <class U>
    constexpr explicit CVec2(const CVec2<U>& other) noexcept : x(static_cast<T>(other.x)), y(static_cast<T>(other.y))
    { }

    /// 0 is x, 1 is y.
    constexpr T& operator[](int i) noexcept { return i == 0 ? x : y; }
    constexpr const T& operator[](int i) const noexcept { return i == 0 ? x : y; }
};

using CVec2f = CVec2<float>;
using CVec2d = CVec2<double>;
using CVec2i = CVec2<int>;

static_assert(sizeof(CVec2f) == 2 * sizeof(float) && std::is_trivially_copyable_v<CVec2f>,
              "vectors are copied into uniforms and buffers element by element");

} // namespace kbe
