#pragma once

#include <Quillon/CBoxBase.h>
#include <Quillon/CVec2.h>

namespace kbe {

/// An axis-aligned 2D box of float, double or int (pixel rectangles: minimum x, minimum y,
/// maximum x, maximum y); empty by default. See `CBoxBase`.
template <class T>
class CBox2 : public CBoxBase<CBox2<T>, CVec2<T>>
{
public:
    using CBoxBase<CBox2<T>, CVec2<T>>::CBoxBase;

    /// An empty box stays empty whatever the element type.
    template <class U>
    constexpr explicit CBox2(const CBox2<U>& other) noexcept : CBox2::CBoxBase(other)
    { }
};

using CBox2f = CBox2<float>;
using CBox2d = CBox2<double>;
using CBox2i = CBox2<int>;

} // namespace kbe
