#pragma once

#include <Quillon/CVec3.h>

namespace kbe {

/// An oriented box: a local axis-aligned box from `localMin` to `localMax` placed in the world
/// by an origin and three axes. The local point (a, b, c) lies at
/// origin + a·xAxis + b·yAxis + c·zAxis; the axes need not be unit vectors or orthogonal.
/// Fields in this order: origin, x axis, y axis, z axis, local minimum, local maximum.
template <std::floating_point T>
class TiltBox3
{
public:
    CVec3<T> origin;
    CVec3<T> xAxis{T(1), T(0), T(0)};
    CVec3<T> yAxis{T(0), T(1), T(0)};
    CVec3<T> zAxis{T(0), T(0), T(1)};
    CVec3<T> localMin;
    CVec3<T> localMax;

    /// The world axes around a single point at the origin.
    constexpr TiltBox3() noexcept = default;
    constexpr TiltBox3(const CVec3<T>& boxOrigin, const CVec3<T>& x, const CVec3<T>& y, const CVec3<T>& z,
                       const CVec3<T>& minimum, const CVec3<T>& maximum) noexcept
        : origin(boxOrigin), xAxis(x), yAxis(y), zAxis(z), localMin(minimum), localMax(maximum)
    { }

    /// The world position of a local point.
    constexpr CVec3<T> ToWorld(const CVec3<T>& local) const noexcept
    {
        return origin + xAxis * local.x + yAxis * local.y + zAxis * local.z;
    }
    /// World position of corner `index`: bit 0 takes the local maximum in x, bit 1 in y, bit 2 in z.
    constexpr CVec3<T> GetCorner(int index) const noexcept
    {
        return ToWorld({index & 1 ? localMax.x : localMin.x, index & 2 ? localMax.y : localMin.y,
                        index & 4 ? localMax.z : localMin.z});
    }
    /// World position of the local centre.
    constexpr CVec3<T> GetCenter() const noexcept { return ToWorld((localMin + localMax) / T(2)); }
};

} // namespace kbe
