#pragma once

#include <Orvell/OrvellExport.h>

#include <cstdint>

namespace kbe {

/// Four 8-bit channels in memory order red, green, blue, alpha. Stored byte for byte in
/// vertex buffers on render systems that take RGBA bytes.
class ORVELL_API CColor
{
public:
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr CColor() = default;
    constexpr CColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha)
    { }

    /// 0xRRGGBBAA.
    std::uint32_t ToInteger() const noexcept;
    static CColor FromInteger(std::uint32_t rgba) noexcept;
    /// 0xAARRGGBB.
    std::uint32_t ToIntegerARGB() const noexcept;
    static CColor FromIntegerARGB(std::uint32_t argb) noexcept;

    /// Red, green, blue, alpha in 0..1.
    void MakeFloatArray(float out[4]) const noexcept;
    /// Channels from 0..1 floats; values outside are clamped, fractions rounded to nearest.
    static CColor MakeFromFloatArray(const float in[4]) noexcept;

    friend constexpr bool operator==(const CColor&, const CColor&) = default;

    static const CColor Zero; ///< (0, 0, 0, 0)
    static const CColor Black;
    static const CColor White;
    static const CColor Red;
    static const CColor Green;
    static const CColor Blue;
    static const CColor Gray;
    static const CColor DarkGray;
    static const CColor Sienna;
};

static_assert(sizeof(CColor) == 4, "CColor is stored byte for byte in vertex buffers");

} // namespace kbe
