/*
 * Pins down the pixel-format table and the conversions built on it, with expected results written
 * out as numbers or bytes. The format descriptions are compared first, because their masks, shifts
 * and bit counts explain the results of the later packing, unpacking and bulk conversions. Single
 * colours go through PackColour and UnpackColour, whole images through Convert, which wraps two
 * byte vectors in CPixelBox objects, while Packed joins bytes into one number for comparison.
 * Several buffers start with a marker value so that an unwritten byte shows up. The tests share no
 * changeable state, so they can run in any order.
 */
#include <Brannick/GPixelFormat.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

// Expected description of one format. The three arrays run red, green, blue, alpha whatever the
// order in memory, so PF_A8, which has alpha alone, carries its 8 in the last place. A row holds
// no enum value: its position in g_rows is the value, so the rows must stay in the order of the
// enum.
struct Row
{
    const char* name;
    int bytes;
    // Two of these bits are tied to queries checked below: 0x01 must agree with HasAlpha and 0x02
    // with IsCompressed. PF_DXT1 has 0x03 and so counts as both, although its component count is
    // 3.
    std::uint32_t flags;
    EnPixelComponentType type;
    int count;
    std::array<int, 4> bits;
    // A mask marks the channel's place in the pixel taken as one number, and the shift is the
    // position of its lowest bit. Green in PF_R5G6B5 has six bits at shift 5, so its mask is 0x3F
    // << 5 = 0x7E0.
    std::array<std::uint32_t, 4> masks;
    std::array<int, 4> shifts;
};

// The format table as the engine documents it, one row per value.
// clang-format off
const Row g_rows[] = {
    {"PF_UNKNOWN", 0, 0x00, PCT_BYTE, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_L8", 1, 0x60, PCT_BYTE, 1, {8, 0, 0, 0}, {0xFF, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_L16", 2, 0x60, PCT_SHORT, 1, {16, 0, 0, 0}, {0xFFFF, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_A8", 1, 0x21, PCT_BYTE, 1, {0, 0, 0, 8}, {0, 0, 0, 0xFF}, {0, 0, 0, 0}},
    {"PF_A4L4", 1, 0x61, PCT_BYTE, 2, {4, 0, 0, 4}, {0xF, 0, 0, 0xF0}, {0, 0, 0, 4}},
    {"PF_BYTE_LA", 2, 0x41, PCT_BYTE, 2, {8, 0, 0, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_R5G6B5", 2, 0x20, PCT_BYTE, 3, {5, 6, 5, 0}, {0xF800, 0x7E0, 0x1F, 0}, {11, 5, 0, 0}},
    {"PF_B5G6R5", 2, 0x20, PCT_BYTE, 3, {5, 6, 5, 0}, {0x1F, 0x7E0, 0xF800, 0}, {0, 5, 11, 0}},
    {"PF_A4R4G4B4", 2, 0x21, PCT_BYTE, 4, {4, 4, 4, 4}, {0xF00, 0xF0, 0xF, 0xF000}, {8, 4, 0, 12}},
    {"PF_A1R5G5B5", 2, 0x21, PCT_BYTE, 4, {5, 5, 5, 1}, {0x7C00, 0x3E0, 0x1F, 0x8000}, {10, 5, 0, 15}},
    {"PF_R8G8B8", 3, 0x20, PCT_BYTE, 3, {8, 8, 8, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, {16, 8, 0, 0}},
    {"PF_B8G8R8", 3, 0x20, PCT_BYTE, 3, {8, 8, 8, 0}, {0xFF, 0xFF00, 0xFF0000, 0}, {0, 8, 16, 0}},
    {"PF_A8R8G8B8", 4, 0x21, PCT_BYTE, 4, {8, 8, 8, 8}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {16, 8, 0, 24}},
    {"PF_A8B8G8R8", 4, 0x21, PCT_BYTE, 4, {8, 8, 8, 8}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0, 8, 16, 24}},
    {"PF_B8G8R8A8", 4, 0x21, PCT_BYTE, 4, {8, 8, 8, 8}, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, {8, 16, 24, 0}},
    {"PF_A2R10G10B10", 4, 0x21, PCT_BYTE, 4, {10, 10, 10, 2}, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, {20, 10, 0, 30}},
    {"PF_A2B10G10R10", 4, 0x21, PCT_BYTE, 4, {10, 10, 10, 2}, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, {0, 10, 20, 30}},
    {"PF_DXT1", 0, 0x03, PCT_BYTE, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_DXT2", 0, 0x03, PCT_BYTE, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_DXT3", 0, 0x03, PCT_BYTE, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_DXT4", 0, 0x03, PCT_BYTE, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_DXT5", 0, 0x03, PCT_BYTE, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_FLOAT16_RGB", 6, 0x04, PCT_FLOAT16, 3, {16, 16, 16, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_FLOAT16_RGBA", 8, 0x05, PCT_FLOAT16, 4, {16, 16, 16, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_FLOAT32_RGB", 12, 0x04, PCT_FLOAT32, 3, {32, 32, 32, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_FLOAT32_RGBA", 16, 0x05, PCT_FLOAT32, 4, {32, 32, 32, 32}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_X8R8G8B8", 4, 0x20, PCT_BYTE, 3, {8, 8, 8, 0}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {16, 8, 0, 24}},
    {"PF_X8B8G8R8", 4, 0x20, PCT_BYTE, 3, {8, 8, 8, 0}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0, 8, 16, 24}},
    {"PF_R8G8B8A8", 4, 0x21, PCT_BYTE, 4, {8, 8, 8, 8}, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {24, 16, 8, 0}},
    {"PF_DEPTH", 4, 0x08, PCT_FLOAT32, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_SHORT_RGBA", 8, 0x01, PCT_SHORT, 4, {16, 16, 16, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_R3G3B2", 1, 0x20, PCT_BYTE, 3, {3, 3, 2, 0}, {0xE0, 0x1C, 0x3, 0}, {5, 2, 0, 0}},
    {"PF_FLOAT16_R", 2, 0x04, PCT_FLOAT16, 1, {16, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_FLOAT32_R", 4, 0x04, PCT_FLOAT32, 1, {32, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_SHORT_GR", 4, 0x20, PCT_SHORT, 2, {16, 16, 0, 0}, {0xFFFF, 0xFFFF0000, 0, 0}, {0, 16, 0, 0}},
    {"PF_FLOAT16_GR", 4, 0x04, PCT_FLOAT16, 2, {16, 16, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_FLOAT32_GR", 8, 0x04, PCT_FLOAT32, 2, {32, 32, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_SHORT_RGB", 6, 0x00, PCT_SHORT, 3, {16, 16, 16, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_PVRTC_RGB2", 0, 0x02, PCT_BYTE, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_PVRTC_RGBA2", 0, 0x03, PCT_BYTE, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_PVRTC_RGB4", 0, 0x02, PCT_BYTE, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_PVRTC_RGBA4", 0, 0x03, PCT_BYTE, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_STENCIL", 1, 0x10, PCT_BYTE, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PF_DEPTH_STENCIL", 4, 0x18, PCT_BYTE, 4, {8, 8, 8, 8}, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {24, 16, 8, 0}},
};
// clang-format on

TEST(CPixelUtil, EveryRowOfTheFormatTable)
{
    // The loop indexes g_rows by enum value, so a table shorter than the enum would be read past
    // its end. ASSERT leaves the test here, where EXPECT would carry on into the loop.
    ASSERT_EQ(std::size(g_rows), std::size_t(PIXEL_FORMAT_COUNT));
    for (int value = 0; value < PIXEL_FORMAT_COUNT; ++value) {
        const Row& row = g_rows[value];
        const auto format = EnPixelFormat(value);
        const PixelFormatDescription& d = CPixelUtil::GetDescription(format);
        // Adds the format's name to each failure message of this pass, since the checks below
        // print only the differing values.
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(d.name, row.name);
        EXPECT_EQ(d.elemBytes, row.bytes);
        EXPECT_EQ(d.flags, row.flags);
        EXPECT_EQ(d.componentType, row.type);
        EXPECT_EQ(d.componentCount, row.count);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas in the initialiser would otherwise split it into several macro arguments.
        EXPECT_EQ((std::array<int, 4>{d.rbits, d.gbits, d.bbits, d.abits}), row.bits);
        EXPECT_EQ((std::array<std::uint32_t, 4>{d.rmask, d.gmask, d.bmask, d.amask}), row.masks);
        EXPECT_EQ((std::array<int, 4>{d.rshift, d.gshift, d.bshift, d.ashift}), row.shifts);
        EXPECT_EQ(CPixelUtil::GetNumElemBytes(format), row.bytes);
        EXPECT_EQ(CPixelUtil::GetNumElemBits(format), std::uint32_t(row.bytes * 8));
        EXPECT_EQ(CPixelUtil::GetFlags(format), row.flags);
        EXPECT_EQ(CPixelUtil::HasAlpha(format), (row.flags & 0x01) != 0);
        EXPECT_EQ(CPixelUtil::IsCompressed(format), (row.flags & 0x02) != 0);
    }
}

TEST(CPixelUtil, ValuesOutsideTheTableReadAsUnknown)
{
    // One value just below the table, the first one past its end, and one far beyond it. Each must
    // fall back to the PF_UNKNOWN row, whose element size of 0 also makes the memory size 0.
    for (int value : {-1, PIXEL_FORMAT_COUNT, 1000}) {
        EXPECT_STREQ(CPixelUtil::GetDescription(EnPixelFormat(value)).name, "PF_UNKNOWN");
        EXPECT_EQ(CPixelUtil::GetMemorySize(4, 4, 1, EnPixelFormat(value)), 0u);
    }
}

TEST(CPixelUtil, MemorySize)
{
    struct Case
    {
        std::uint32_t w, h, d;
        EnPixelFormat format;
        std::uint64_t bytes;
    };
    // The cast on the first factor makes the whole product 64-bit. The result is 2^32 pixels of 4
    // bytes in 2 slices, which is 2^35 and would be 0 in 32-bit arithmetic.
    const std::uint64_t huge = std::uint64_t(65536) * 65536 * 2 * 4;
    // DXT sizes round up to 4 × 4 blocks: 5 × 5 needs 2 × 2 blocks, at 8 bytes each for PF_DXT1
    // that is 32, and depth 2 doubles it. PVRTC sizes have a floor of 32 bytes and ignore depth,
    // as the 4 × 4 × 3 case shows. They also round up to whole bytes: (2^32 - 1)^2 pixels of 2
    // bits end in a part byte, hence the final 1 in 0x3FFFFFFF80000001. A product too large for 64
    // bits gives the largest 64-bit value.
    const Case cases[] = {
        {5, 5, 1, PF_DXT1, 32},
        {5, 5, 2, PF_DXT1, 64},
        {4, 4, 1, PF_DXT5, 16},
        {1, 1, 1, PF_DXT3, 16},
        {4, 4, 1, PF_PVRTC_RGBA2, 32},
        {4, 4, 3, PF_PVRTC_RGB2, 32},
        {4, 4, 1, PF_PVRTC_RGB4, 32},
        {16, 8, 1, PF_PVRTC_RGBA4, 64},
        {3, 2, 1, PF_R8G8B8, 18},
        {3, 2, 4, PF_FLOAT32_RGBA, 384},
        {7, 3, 1, PF_UNKNOWN, 0},
        // Sizes beyond 32 bits neither wrap round nor overflow.
        {65536, 65536, 2, PF_A8R8G8B8, huge},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, PF_FLOAT32_RGBA, std::numeric_limits<std::uint64_t>::max()},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, PF_PVRTC_RGB2, 0x3FFFFFFF80000001u},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, PF_PVRTC_RGBA4, 0x7FFFFFFF00000001u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPixelUtil::GetMemorySize(c.w, c.h, c.d, c.format), c.bytes)
            << c.w << "x" << c.h << "x" << c.d << " " << CPixelUtil::GetDescription(c.format).name;
}

// Joins bytes into one number, lowest byte first, so that {0x02, 0xF4} gives 0xF402. At most four
// bytes may be passed, as a shift of 32 or more on a 32-bit value is undefined. An empty vector
// gives 0.
std::uint32_t Packed(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        v |= std::uint32_t(bytes[i]) << (8 * i);
    return v;
}

TEST(CPixelUtil, PackingFloatsUsesTheFixedPointRule)
{
    struct Case
    {
        EnPixelFormat format;
        float r, g, b, a;
        std::uint32_t value;
    };
    // The values fit a rule that scales by 2^n for an n-bit channel, cuts the fraction and clamps
    // to 0 and 2^n - 1. For PF_R5G6B5, red 1.0 becomes 31 and green 0.5 becomes 0.5 × 64 = 32, so
    // the pixel is 31 << 11 | 32 << 5 = 0xFC00. The PF_R8G8B8A8 case has inputs below 0 and above
    // 1, and 0.999 × 256 = 255.7 is cut to 255.
    const Case cases[] = {
        {PF_R5G6B5, 1.0f, 0.5f, 0.0f, 1.0f, 0xFC00},
        {PF_B5G6R5, 1.0f, 0.5f, 0.0f, 1.0f, 0x041F},
        {PF_A8R8G8B8, 1.0f, 0.5f, 0.25f, 0.0f, 0x00FF8040},
        {PF_R8G8B8A8, -1.0f, 2.0f, 0.999f, 0.5f, 0x00FFFF80},
        {PF_A1R5G5B5, 0.0f, 0.0f, 0.0f, 0.6f, 0x8000},
        {PF_L16, 0.5f, 0.0f, 0.0f, 0.0f, 0x8000},
        {PF_A4L4, 1.0f, 0.0f, 0.0f, 0.5f, 0x8F},
        {PF_R3G3B2, 1.0f, 1.0f, 1.0f, 0.0f, 0xFF},
        {PF_SHORT_GR, 0.5f, 1.0f, 0.0f, 0.0f, 0xFFFF8000},
        // No alpha bits: the alpha byte is written as 0.
        {PF_X8R8G8B8, 0.0f, 0.0f, 1.0f, 1.0f, 0x000000FF},
    };
    for (const Case& c : cases) {
        // The buffer has exactly the format's size and starts as 0xAA, so a byte that PackColour
        // fails to write spoils the comparison. This matters for PF_X8R8G8B8, whose unused top
        // byte must come out as 0.
        std::vector<std::uint8_t> out(CPixelUtil::GetNumElemBytes(c.format), 0xAA);
        CPixelUtil::PackColour(c.r, c.g, c.b, c.a, c.format, out.data());
        EXPECT_EQ(Packed(out), c.value) << CPixelUtil::GetDescription(c.format).name;
    }
}

TEST(CPixelUtil, PackingBytesChangesTheBitWidth)
{
    struct Case
    {
        std::uint8_t red;
        std::uint32_t tenBits;
    };
    // Widening 8 bits to 10 has to reach the full range. A plain shift by two would give 1020 for
    // 255 and 512 for 128, where 1023 and 514 are expected.
    for (const Case& c : {Case{255, 1023}, Case{128, 514}, Case{0, 0}, Case{1, 4}}) {
        std::uint8_t out[4];
        // The first argument is already a std::uint8_t, and that selects the byte overload; four
        // plain ints would fit the byte and float versions equally well and make the call
        // ambiguous.
        CPixelUtil::PackColour(c.red, 0, 0, 0, PF_A2R10G10B10, out);
        // Red in PF_A2R10G10B10 has the mask 0x3FF00000, so shifting down by 20 and keeping ten
        // bits isolates it from the other channels.
        EXPECT_EQ((Packed({out[0], out[1], out[2], out[3]}) >> 20) & 0x3FF, c.tenBits) << int(c.red);
    }
    std::uint8_t rgb565[2];
    CPixelUtil::PackColour(std::uint8_t(255), 130, 8, 0, PF_R5G6B5, rgb565);
    // Narrowing drops the low bits: 255 >> 3 is 31, 130 >> 2 is 32 and 8 >> 3 is 1. Rounding 130 /
    // 4 = 32.5 upwards would give 33 instead.
    EXPECT_EQ(Packed({rgb565[0], rgb565[1]}), (31u << 11) | (32u << 5) | 1u);
}

TEST(CPixelUtil, UnpackingNativeFormats)
{
    // Starting at 1 lets the zeros expected for red, green and blue prove that UnpackColour wrote
    // them.
    std::uint8_t r = 1, g = 1, b = 1, a = 1;
    const std::uint8_t alphaOnly = 0x7B;
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_A8, &alphaOnly);
    EXPECT_EQ(a, 0x7B);
    EXPECT_EQ(r + g + b, 0);

    // The fourth byte of an X8 format is not alpha.
    const std::uint8_t x8[4] = {10, 20, 30, 0};
    // The bytes 10, 20, 30, 0 are blue, green, red and the unused byte, as the red mask 0xFF0000
    // selects byte 2. The unused byte is 0 so that reading it as alpha would give 0 and not the
    // expected 1.0.
    float fr, fg, fb, fa;
    CPixelUtil::UnpackColour(&fr, &fg, &fb, &fa, PF_X8R8G8B8, x8);
    EXPECT_FLOAT_EQ(fa, 1.0f);
    EXPECT_FLOAT_EQ(fr, 30 / 255.0f);
    EXPECT_FLOAT_EQ(fb, 10 / 255.0f);
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_X8R8G8B8, x8);
    EXPECT_EQ(a, 255);

    // Luminance: one grey value for all three.
    const std::uint8_t grey = 200;
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_L8, &grey);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(a, 255);

    // Narrow channels widen to the full byte range.
    const std::uint8_t rgb565[2] = {0x1F, 0xF8};
    // The two bytes form 0xF81F: red 31, green 0, blue 31. A full 5-bit channel has to become 255,
    // whereas a plain shift left by three would stop at 248.
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_R5G6B5, rgb565);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
}

TEST(CPixelUtil, ChannelsWithoutBitsUnpackAsZeroNotAsNaN)
{
    const std::uint8_t alphaOnly = 0xFF;
    // -1 lies outside the range of an unpacked colour, so a channel that is left unwritten cannot
    // pass for 0 or 1.
    float r = -1, g = -1, b = -1, a = -1;
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_A8, &alphaOnly);
    // A channel of 0 bits has a largest value of 2^0 - 1 = 0. Dividing by that maximum would be 0
    // / 0, a NaN, so such colour channels must be handled apart and read as 0.
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(a, 1.0f);
    const std::uint8_t luminance[2] = {0x80, 0xFF};
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_L16, luminance);
    EXPECT_FALSE(std::isnan(r) || std::isnan(a));
    // PF_L16 has neither alpha bits nor the 0x01 flag, so its alpha reads as 1.0, opaque, unlike
    // the missing colours of PF_A8, which read as 0.
    EXPECT_EQ(a, 1.0f);
}

TEST(CPixelUtil, NonNativeFormatsPackAndUnpack)
{
    std::uint8_t la[2];
    // Luminance is taken from red alone and alpha follows in the second byte: 0.5 becomes 128 and
    // 1.0 becomes 255. Unpacking copies the luminance to the colour channels, so green returns as
    // 128 / 255 although it was packed as 0.
    CPixelUtil::PackColour(0.5f, 0.0f, 0.0f, 1.0f, PF_BYTE_LA, la);
    EXPECT_EQ(la[0], 128);
    EXPECT_EQ(la[1], 255);
    float r, g, b, a;
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_BYTE_LA, la);
    EXPECT_FLOAT_EQ(g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(b, 128 / 255.0f);
    EXPECT_FLOAT_EQ(a, 1.0f);

    // Two-channel float formats store green first; red comes back as red and blue.
    float gr[2];
    // Blue 0.75 and alpha 1.0 have no place in this format and are lost. On the way back blue
    // repeats red's 0.25, and alpha is 1.0 by default.
    CPixelUtil::PackColour(0.25f, 0.5f, 0.75f, 1.0f, PF_FLOAT32_GR, gr);
    EXPECT_EQ(gr[0], 0.5f);
    EXPECT_EQ(gr[1], 0.25f);
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_FLOAT32_GR, gr);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(b, 0.25f);
    EXPECT_EQ(a, 1.0f);

    std::uint16_t shorts[3];
    // Alpha is packed as 0 but the format cannot hold it, so it must unpack as 1.0. The middle
    // value 0.5 becomes 32768, in line with scaling by 2^16, while 1.0 is held at 65535.
    CPixelUtil::PackColour(1.0f, 0.5f, 0.0f, 0.0f, PF_SHORT_RGB, shorts);
    EXPECT_EQ(shorts[0], 65535);
    EXPECT_EQ(shorts[1], 32768);
    EXPECT_EQ(shorts[2], 0);
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_SHORT_RGB, shorts);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(a, 1.0f);

    float single = 0;
    // A single-channel float keeps red alone; the other three inputs differ from it so that
    // storing the wrong one would show. On unpacking, blue gets red's value.
    CPixelUtil::PackColour(0.75f, 0.1f, 0.2f, 0.3f, PF_FLOAT32_R, &single);
    EXPECT_EQ(single, 0.75f);
    CPixelUtil::UnpackColour(&r, &g, &b, &a, PF_FLOAT32_R, &single);
    EXPECT_EQ(b, 0.75f);
}

TEST(CPixelUtil, FormatsWithoutRulesAreLeftAlone)
{
    // Compressed, depth and stencil formats have no packing rule here. Both PackColour overloads
    // must leave the buffer as it was, while the two unpack overloads differ: the float one leaves
    // its outputs untouched, and the byte one sets them to 0.
    for (EnPixelFormat format : {PF_DXT1, PF_DEPTH, PF_STENCIL, PF_DEPTH_STENCIL, PF_PVRTC_RGBA4}) {
        std::uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        CPixelUtil::PackColour(1.0f, 1.0f, 1.0f, 1.0f, format, out);
        CPixelUtil::PackColour(std::uint8_t(1), 2, 3, 4, format, out);
        EXPECT_EQ(Packed({out[0], out[1], out[2], out[3]}), 0xAAAAAAAAu) << CPixelUtil::GetDescription(format).name;
        float r = 7, g = 7, b = 7, a = 7;
        CPixelUtil::UnpackColour(&r, &g, &b, &a, format, out);
        // The four floats still add up to 4 × 7 = 28 when none has been written.
        EXPECT_EQ(r + g + b + a, 28.0f);
        std::uint8_t br = 7, bg = 7, bb = 7, ba = 7;
        CPixelUtil::UnpackColour(&br, &bg, &bb, &ba, format, out);
        EXPECT_EQ(br + bg + bb + ba, 0);
    }
}

TEST(CPixelUtil, HalfFloats)
{
    // Exposes the bit pattern of a float, because == takes -0 and +0 as equal. std::memcpy reads
    // the bits without breaking the aliasing rules.
    const auto bitsOf = [](float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    };
    struct Case
    {
        float value;
        std::uint16_t half;
    };
    // Near 1.0 neighbouring halves are 4/4096 apart, so 1 + 3/4096 lies three quarters of the way
    // to the next one and is still cut down to 0x3C00. Subnormals count in units of 2^-24: 2^-15
    // is 512 units, hence 0x0200. Values below one unit become +0 even when negative, so the sign
    // is lost there.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF}, // the mantissa is cut, not rounded
        {1.0f + 3.0f / 4096.0f, 0x3C00}, // rounding would give 0x3C01
        {1e6f, 0x7C00}, // too large: infinity of its sign
        {-1e6f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {std::ldexp(1.0f, -24), 0x0001}, // the smallest subnormal
        {std::ldexp(1.0f, -15), 0x0200}, // a larger subnormal
        {std::ldexp(1.0f, -25), 0x0000}, // too small even for a subnormal: +0
        {-std::ldexp(1.0f, -26), 0x0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPixelUtil::FloatToHalf(c.value), c.half) << c.value;

    const std::uint16_t nan = CPixelUtil::FloatToHalf(std::numeric_limits<float>::quiet_NaN());
    // A half is a NaN when its five exponent bits are set and its mantissa is not 0; a mantissa of
    // 0 would make it an infinity.
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    // A NaN whose payload lies only in the bits that are cut still stays a NaN.
    std::uint32_t lowPayload = 0x7F800001;
    float lowNaN;
    std::memcpy(&lowNaN, &lowPayload, sizeof lowNaN);
    // Going from 23 to 10 mantissa bits drops the low 13, and the single payload bit of 0x7F800001
    // is among them. Unless the conversion sets some other mantissa bit, the result would turn
    // into infinity.
    EXPECT_NE(CPixelUtil::FloatToHalf(lowNaN) & 0x03FF, 0);

    // Every half converts exactly and back, subnormals included.
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        // The counter is 32 bits wide on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
        // loop would never end.
        const float f = CPixelUtil::HalfToFloat(std::uint16_t(h));
        // NaN payloads are not required to survive the round trip, so a NaN is checked only for
        // having come from a half with all exponent bits set.
        if (std::isnan(f)) {
            EXPECT_EQ(h & 0x7C00, 0x7C00u);
            continue;
        }
        if (h == 0x8000) { // -0 becomes +0 on the way back: too small for a half
            EXPECT_EQ(bitsOf(f), 0x80000000u);
            continue;
        }
        // ASSERT stops at the first mismatch, as a broken conversion could otherwise report tens
        // of thousands of failures.
        ASSERT_EQ(CPixelUtil::FloatToHalf(f), h) << std::hex << h;
    }
    EXPECT_EQ(CPixelUtil::HalfToFloat(0x0001), std::ldexp(1.0f, -24));
}

// Converts a tightly packed image and returns the destination bytes. The output is sized from the
// element size of the target format, which is 0 for the compressed formats, so this helper suits
// uncompressed formats only.
std::vector<std::uint8_t> Convert(const std::vector<std::uint8_t>& source, EnPixelFormat from, EnPixelFormat to,
                                  std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> out(std::size_t(CPixelUtil::GetNumElemBytes(to)) * width * height, 0xEE);
    // The destination box is 0 × 0 on purpose: the conversion has to take the dimensions from the
    // source box. The const_cast is there because CPixelBox takes a pointer to writable data even
    // for a source.
    CPixelUtil::BulkPixelConversion(CPixelBox(width, height, const_cast<std::uint8_t*>(source.data()), from),
                                    CPixelBox(0, 0, out.data(), to));
    return out;
}

TEST(CPixelUtil, ConversionsBetweenRepresentativeFormats)
{
    struct Case
    {
        EnPixelFormat from;
        std::vector<std::uint8_t> in;
        EnPixelFormat to;
        std::vector<std::uint8_t> out;
    };
    // Bytes are listed in memory order. In the PF_A8R8G8B8 to PF_R5G6B5 case they are blue 0x10,
    // green 0x80, red 0xF0, which narrow to 2, 32 and 30; 30 << 11 | 32 << 5 | 2 is 0xF402, stored
    // as 02 F4. Widening that pixel again gives 0x10, 0x82 and 0xF7, so the trip is not lossless,
    // and the missing alpha becomes 0xFF.
    const Case cases[] = {
        // R8G8B8A8 keeps alpha in byte 0 and red in byte 3; B8G8R8A8 has red in byte 1.
        {PF_R8G8B8A8, {0x40, 0x30, 0x20, 0x10}, PF_B8G8R8A8, {0x40, 0x10, 0x20, 0x30}},
        // An X8 destination takes the alpha byte too.
        {PF_R8G8B8A8, {0x40, 0x30, 0x20, 0x10}, PF_X8R8G8B8, {0x30, 0x20, 0x10, 0x40}},
        // An X8 source whose destination has no alpha: the fourth byte is ignored.
        {PF_X8R8G8B8, {1, 2, 3, 99}, PF_R8G8B8, {1, 2, 3}},
        {PF_A8R8G8B8, {0x10, 0x80, 0xF0, 0x7F}, PF_R5G6B5, {0x02, 0xF4}},
        {PF_R5G6B5, {0x02, 0xF4}, PF_A8R8G8B8, {0x10, 0x82, 0xF7, 0xFF}},
        {PF_L8, {0x55}, PF_A8B8G8R8, {0x55, 0x55, 0x55, 0xFF}},
        // Luminance from colour takes the red channel.
        {PF_B8G8R8, {200, 10, 10}, PF_L8, {200}},
        {PF_A8R8G8B8, {0, 0, 0, 0x80}, PF_A8, {0x80}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.in, c.from, c.to, 1, 1), c.out)
            << CPixelUtil::GetDescription(c.from).name << " -> " << CPixelUtil::GetDescription(c.to).name;

    const float wide[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    std::vector<std::uint8_t> floats(sizeof wide);
    std::memcpy(floats.data(), wide, sizeof wide);
    // Out-of-range floats are clamped: red 2.0 gives 255 and green -1.0 gives 0. In memory the
    // order is blue, green, red, alpha, so blue's 128 comes first.
    EXPECT_EQ(Convert(floats, PF_FLOAT32_RGBA, PF_A8R8G8B8, 1, 1), (std::vector<std::uint8_t>{128, 0, 255, 255}));
}

TEST(CPixelUtil, FourChannelFormatsKeepEveryByteValue)
{
    // Each of the 256 pixels starts its channels 67 apart, modulo 256. Every channel thus takes
    // all byte values once, and the four bytes of a pixel always differ, so swapped channels are
    // noticed. Pixel 200 holds 200, 11, 78 and 145.
    std::vector<std::uint8_t> source(256 * 4);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            source[i * 4 + c] = std::uint8_t(i + 67 * c);
    for (EnPixelFormat middle :
         {PF_A8B8G8R8, PF_B8G8R8A8, PF_R8G8B8A8, PF_FLOAT16_RGBA, PF_FLOAT32_RGBA, PF_SHORT_RGBA}) {
        // Going through the middle format and back must return the same bytes, so the float and
        // 16-bit formats need scaling up and down that agrees for all 256 values.
        const auto there = Convert(source, PF_A8R8G8B8, middle, 256, 1);
        EXPECT_EQ(Convert(there, middle, PF_A8R8G8B8, 256, 1), source) << CPixelUtil::GetDescription(middle).name;
    }
}

TEST(CPixelUtil, RunsConvertAsOneRow)
{
    const std::uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
    std::uint8_t rgba[8];
    // The last argument counts pixels, not bytes: two pixels take 6 bytes in and 8 bytes out.
    // PF_R8G8B8 has blue in its first byte and PF_A8B8G8R8 has red there, so 1, 2, 3 becomes 3, 2,
    // 1 with an added alpha of 255.
    CPixelUtil::BulkPixelConversion(bgr, PF_R8G8B8, rgba, PF_A8B8G8R8, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(rgba, rgba + 8), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(CPixelUtil, FlippingAndEndianVariants)
{
    const std::vector<std::uint8_t> column = {1, 2, 3, 4, 5, 6}; // 1 × 3 of 2-byte pixels
    std::vector<std::uint8_t> out(6);
    const CPixelBox source(1, 3, const_cast<std::uint8_t*>(column.data()), PF_R5G6B5);
    const CPixelBox target(1, 3, out.data(), PF_R5G6B5);
    // Three conversions in a row use the same two boxes. That works because each rewrites all six
    // output bytes and none changes the source. The flip reverses the order of the rows, the
    // endian variant reverses the bytes within each pixel, and the last call does both.
    CPixelUtil::BulkPixelAndFlipAroundYConversion(source, target);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{5, 6, 3, 4, 1, 2}));
    CPixelUtil::BulkPixelAndEndianInvertConversion(source, target);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5}));
    CPixelUtil::BulkPixelAndEndianInvertAndFlipAroundYConversion(source, target);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));

    // The same on the pixel-by-pixel path.
    const std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6}; // 1 × 2 of 3-byte pixels
    std::vector<std::uint8_t> wide(8);
    const CPixelBox rgb(1, 2, const_cast<std::uint8_t*>(rows.data()), PF_R8G8B8);
    CPixelUtil::BulkPixelAndFlipAroundYConversion(rgb, CPixelBox(1, 2, wide.data(), PF_A8R8G8B8));
    EXPECT_EQ(wide, (std::vector<std::uint8_t>{4, 5, 6, 255, 1, 2, 3, 255}));
    // The byte reversal applies to the finished four-byte destination pixel, so the added alpha of
    // 255 moves to the front: 4, 5, 6, 255 becomes 255, 6, 5, 4.
    CPixelUtil::BulkPixelAndEndianInvertAndFlipAroundYConversion(rgb, CPixelBox(1, 2, wide.data(), PF_A8R8G8B8));
    EXPECT_EQ(wide, (std::vector<std::uint8_t>{255, 6, 5, 4, 255, 3, 2, 1}));

    // Compressed blocks are copied as they are.
    std::vector<std::uint8_t> block(8);
    for (int i = 0; i < 8; ++i)
        block[i] = std::uint8_t(i);
    std::vector<std::uint8_t> copy(8);
    // One 4 × 4 PF_DXT1 block is 8 bytes. Neither the flip nor the byte reversal may touch it, as
    // its bytes are not separate pixels.
    CPixelUtil::BulkPixelAndEndianInvertAndFlipAroundYConversion(CPixelBox(4, 4, block.data(), PF_DXT1),
                                                                 CPixelBox(4, 4, copy.data(), PF_DXT1));
    EXPECT_EQ(copy, block);
}

TEST(CPixelUtil, ReverseByEndian)
{
    const std::uint8_t in[6] = {1, 2, 3, 4, 5, 6};
    std::uint8_t out[6];
    // The arguments are two elements of three bytes each. Taken the other way round, as three
    // elements of two bytes, the result would be 2, 1, 4, 3, 6, 5.
    CPixelUtil::ReverseByEndian(in, out, 2, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(CPixelFormatConverterHelper, ReordersOnlyTheBlueFirstFormats)
{
    struct Case
    {
        EnPixelFormat format;
        std::vector<std::uint8_t> in;
        bool answer;
        std::vector<std::uint8_t> out;
    };
    // A true answer does not mean that bytes have moved: PF_R8G8B8 and PF_X8R8G8B8 answer true
    // with their data unchanged. Where reordering happens, bytes 0 and 2 of each pixel swap and a
    // fourth byte stays in place.
    const Case cases[] = {
        {PF_B8G8R8A8, {1, 2, 3, 4, 5, 6, 7, 8}, true, {3, 2, 1, 4, 7, 6, 5, 8}},
        {PF_B8G8R8, {1, 2, 3, 4, 5, 6}, true, {3, 2, 1, 6, 5, 4}},
        {PF_R8G8B8, {1, 2, 3, 4, 5, 6}, true, {1, 2, 3, 4, 5, 6}},
        {PF_X8R8G8B8, {1, 2, 3, 4, 5, 6, 7, 8}, true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {PF_A8R8G8B8, {1, 2, 3, 4, 5, 6, 7, 8}, false, {1, 2, 3, 4, 5, 6, 7, 8}},
        {PF_L16, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
    };
    // The case is copied, not bound by reference, because the conversion works in place on c.in
    // and the table is const.
    for (Case c : cases) {
        EXPECT_EQ(CPixelFormatConverterHelper::ConvertToANGLEPixelFormat(c.in.data(), c.format, 2, 1), c.answer);
        EXPECT_EQ(c.in, c.out) << CPixelUtil::GetDescription(c.format).name;
    }
}

} // namespace
} // namespace kbe
