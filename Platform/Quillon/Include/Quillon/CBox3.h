#pragma once

#include <Quillon/CBoxBase.h>
#include <Quillon/CMatrix4.h>

namespace kbe {

/// An axis-aligned 3D box of float, double or int; bounding boxes are float boxes in world
/// space. Empty by default. See `CBoxBase` for validity and corner numbering.
template <class T>
class CBox3 : public CBoxBase<CBox3<T>, CVec3<T>>
{
public:
    using CBoxBase<CBox3<T>, CVec3<T>>::CBoxBase;

    /// An empty box stays empty whatever the element type.
    template <class U>
    constexpr explicit CBox3(const CBox3<U>& other) noexcept : CBox3::CBoxBase(other)
    { }

    /// The box around the eight corners transformed as points (with the division by w);
    /// an empty box comes back unchanged.
    template <std::floating_point U>
    requires std::same_as<U, T> CBox3 Transformed(const CMatrix4<U>& matrix)
    const noexcept
    {
        if (!this->IsValid())
            return *this;
        CBox3 result;
        for (int i = 0; i < 8; ++i)
            result.Merge(matrix.TransformPoint(this->GetCorner(i)));
        return result;
    }
};

using CBox3f = CBox3<float>;
using CBox3d = CBox3<double>;

} // namespace kbe
