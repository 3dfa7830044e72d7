/*
 * Converts 8-bit RGBA colours to and from packed 32-bit integers in two byte orders, and to and
 * from floats between 0 and 1. Each pair of integer conversions uses matching shifts, so a round
 * trip gives back the same colour. Floats coming in are clamped and rounded by ToChannel.
 */
#include <Orvell/CColor.h>

#include <cmath>

namespace kbe {

const CColor CColor::Zero{0, 0, 0, 0};
const CColor CColor::Black{0, 0, 0, 255};
const CColor CColor::White{255, 255, 255, 255};
const CColor CColor::Red{255, 0, 0, 255};
const CColor CColor::Green{0, 255, 0, 255};
const CColor CColor::Blue{0, 0, 255, 255};
const CColor CColor::Gray{128, 128, 128, 255};
const CColor CColor::DarkGray{64, 64, 64, 255};
const CColor CColor::Sienna{160, 82, 45, 255};

// Red is the top byte and alpha the lowest: CColor::Red packs to 0xFF0000FF here and to 0xFFFF0000
// in ToIntegerARGB.
std::uint32_t CColor::ToInteger() const noexcept
{
    return (std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | std::uint32_t(a);
}

CColor CColor::FromInteger(std::uint32_t v) noexcept
{
    return CColor(std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
}

std::uint32_t CColor::ToIntegerARGB() const noexcept
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

CColor CColor::FromIntegerARGB(std::uint32_t v) noexcept
{
    return CColor(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), std::uint8_t(v >> 24));
}

void CColor::MakeFloatArray(float out[4]) const noexcept
{
    out[0] = r / 255.0f;
    out[1] = g / 255.0f;
    out[2] = b / 255.0f;
    out[3] = a / 255.0f;
}

namespace {
std::uint8_t ToChannel(float f) noexcept
{
    if (!(f > 0.0f))
        return 0; // also NaN
    if (f >= 1.0f)
        return 255;
    // Rounds instead of cutting off: 0.5 gives 127.5, which lround takes to 128.
    return std::uint8_t(std::lround(f * 255.0f));
}
} // namespace

CColor CColor::MakeFromFloatArray(const float in[4]) noexcept
{
    return CColor(ToChannel(in[0]), ToChannel(in[1]), ToChannel(in[2]), ToChannel(in[3]));
}

} // namespace kbe
