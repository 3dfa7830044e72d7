#pragma once

#include <Quillon/CMatrix4.h>

namespace kbe {

/// A float or double frame: the origin followed by three axis vectors (twelve numbers).
/// The default is the world frame. Local coordinates are the offsets from the origin measured
/// along the axes, which is a true inverse of `ToWorld` when the axes are orthonormal (as the
/// constructor and `Set` make them); axes set by hand are used as they stand.
template <std::floating_point T>
class CCoord3
{
public:
    CVec3<T> origin;
    CVec3<T> xAxis{T(1), T(0), T(0)};
    CVec3<T> yAxis{T(0), T(1), T(0)};
    CVec3<T> zAxis{T(0), T(0), T(1)};

    constexpr CCoord3() noexcept = default;
    /// See `Set`.
    CCoord3(const CVec3<T>& frameOrigin, const CVec3<T>& xDirection, const CVec3<T>& approximateY) noexcept
    {
        Set(frameOrigin, xDirection, approximateY);
    }
    template <std::floating_point U>
    constexpr explicit CCoord3(const CCoord3<U>& other) noexcept
        : origin(CVec3<T>(other.origin)), xAxis(CVec3<T>(other.xAxis)), yAxis(CVec3<T>(other.yAxis)),
          zAxis(CVec3<T>(other.zAxis))
    { }

    /// A right-handed orthonormal frame: x = normalise(xDirection), z = normalise(x × y),
    /// y = z × x. A y direction parallel to x (or a zero x) leaves y and z zero.
    void Set(const CVec3<T>& frameOrigin, const CVec3<T>& xDirection, const CVec3<T>& approximateY) noexcept
    {
        origin = frameOrigin;
        xAxis = xDirection.Normalized();
        zAxis = xAxis.Cross(approximateY).Normalized();
        yAxis = zAxis.Cross(xAxis);
    }

    /// ((p − origin) · x, (p − origin) · y, (p − origin) · z).
    constexpr CVec3<T> ToLocal(const CVec3<T>& worldPoint) const noexcept
    {
        return ToLocalDirection(worldPoint - origin);
    }
    /// origin + a·x + b·y + c·z for the local point (a, b, c).
    constexpr CVec3<T> ToWorld(const CVec3<T>& localPoint) const noexcept
    {
        return origin + ToWorldDirection(localPoint);
    }
    /// The components of a direction along the three axes (no origin).
    constexpr CVec3<T> ToLocalDirection(const CVec3<T>& worldDirection) const noexcept
    {
        return {worldDirection.Dot(xAxis), worldDirection.Dot(yAxis), worldDirection.Dot(zAxis)};
    }
    /// a·x + b·y + c·z for the local direction (a, b, c).
    constexpr CVec3<T> ToWorldDirection(const CVec3<T>& localDirection) const noexcept
    {
        return xAxis * localDirection.x + yAxis * localDirection.y + zAxis * localDirection.z;
    }

    /// Local to world in the row-vector convention: rows x, y, z axis and origin.
    constexpr CMatrix4<T> ToMatrix() const noexcept
    {
        return CMatrix4<T>(xAxis.x, xAxis.y, xAxis.z, T(0), yAxis.x, yAxis.y, yAxis.z, T(0), zAxis.x, zAxis.y, zAxis.z,
                           T(0), origin.x, origin.y, origin.z, T(1));
    }
};

using CCoord3f = CCoord3<float>;
using CCoord3d = CCoord3<double>;

static_assert(sizeof(CCoord3f) == 12 * sizeof(float), "a frame is twelve consecutive numbers");

} // namespace kbe
