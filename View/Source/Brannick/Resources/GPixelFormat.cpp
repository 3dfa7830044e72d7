/*
 * Describes each pixel format in a table and converts colours and whole pictures between formats.
 * Formats flagged native-endian are packed as one little-endian integer from the table's bit
 * counts, masks and shifts; the others have a case of their own in the float versions of
 * PackColour and UnpackColour. Convert serves the bulk methods: it copies rows when the formats
 * match and otherwise passes each pixel through float channels. The same fixed-point helpers serve
 * the packing and unpacking paths, so they have to change together.
 */
#include <Brannick/GPixelFormat.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstring>
#include <limits>

namespace kbe {

namespace {

// Short names for the flags keep the table's rows readable. A row holds name, bytes per pixel,
// flags, component type and count, then bits, masks and shifts, each in the order red, green,
// blue, alpha. Row indexes the table by enum value, so a row's position must equal its format's
// value. A NATIVE row can be at most 4 bytes wide, because its pixel is gathered in a 32-bit
// integer.
constexpr std::uint32_t ALPHA = PFF_HASALPHA, COMPRESSED = PFF_COMPRESSED, FLOAT = PFF_FLOAT, DEPTH = PFF_DEPTH,
                        STENCIL = PFF_STENCIL, NATIVE = PFF_NATIVEENDIAN, LUMINANCE = PFF_LUMINANCE;

// clang-format off
const PixelFormatDescription g_formats[PIXEL_FORMAT_COUNT] = {
    {"PF_UNKNOWN", 0, 0, PCT_BYTE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_L8", 1, NATIVE | LUMINANCE, PCT_BYTE, 1, 8, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0},
    {"PF_L16", 2, NATIVE | LUMINANCE, PCT_SHORT, 1, 16, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0},
    {"PF_A8", 1, ALPHA | NATIVE, PCT_BYTE, 1, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0, 0, 0, 0},
    {"PF_A4L4", 1, ALPHA | NATIVE | LUMINANCE, PCT_BYTE, 2, 4, 0, 0, 4, 0xF, 0, 0, 0xF0, 0, 0, 0, 4},
    {"PF_BYTE_LA", 2, ALPHA | LUMINANCE, PCT_BYTE, 2, 8, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_R5G6B5", 2, NATIVE, PCT_BYTE, 3, 5, 6, 5, 0, 0xF800, 0x7E0, 0x1F, 0, 11, 5, 0, 0},
    {"PF_B5G6R5", 2, NATIVE, PCT_BYTE, 3, 5, 6, 5, 0, 0x1F, 0x7E0, 0xF800, 0, 0, 5, 11, 0},
    {"PF_A4R4G4B4", 2, ALPHA | NATIVE, PCT_BYTE, 4, 4, 4, 4, 4, 0xF00, 0xF0, 0xF, 0xF000, 8, 4, 0, 12},
    {"PF_A1R5G5B5", 2, ALPHA | NATIVE, PCT_BYTE, 4, 5, 5, 5, 1, 0x7C00, 0x3E0, 0x1F, 0x8000, 10, 5, 0, 15},
    {"PF_R8G8B8", 3, NATIVE, PCT_BYTE, 3, 8, 8, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0, 16, 8, 0, 0},
    {"PF_B8G8R8", 3, NATIVE, PCT_BYTE, 3, 8, 8, 8, 0, 0xFF, 0xFF00, 0xFF0000, 0, 0, 8, 16, 0},
    {"PF_A8R8G8B8", 4, ALPHA | NATIVE, PCT_BYTE, 4, 8, 8, 8, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 8, 0, 24},
    {"PF_A8B8G8R8", 4, ALPHA | NATIVE, PCT_BYTE, 4, 8, 8, 8, 8, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 8, 16, 24},
    {"PF_B8G8R8A8", 4, ALPHA | NATIVE, PCT_BYTE, 4, 8, 8, 8, 8, 0xFF00, 0xFF0000, 0xFF000000, 0xFF, 8, 16, 24, 0},
    {"PF_A2R10G10B10", 4, ALPHA | NATIVE, PCT_BYTE, 4, 10, 10, 10, 2, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 20, 10, 0, 30},
    {"PF_A2B10G10R10", 4, ALPHA | NATIVE, PCT_BYTE, 4, 10, 10, 10, 2, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 10, 20, 30},
    {"PF_DXT1", 0, ALPHA | COMPRESSED, PCT_BYTE, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT2", 0, ALPHA | COMPRESSED, PCT_BYTE, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT3", 0, ALPHA | COMPRESSED, PCT_BYTE, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT4", 0, ALPHA | COMPRESSED, PCT_BYTE, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT5", 0, ALPHA | COMPRESSED, PCT_BYTE, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT16_RGB", 6, FLOAT, PCT_FLOAT16, 3, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT16_RGBA", 8, ALPHA | FLOAT, PCT_FLOAT16, 4, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT32_RGB", 12, FLOAT, PCT_FLOAT32, 3, 32, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT32_RGBA", 16, ALPHA | FLOAT, PCT_FLOAT32, 4, 32, 32, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_X8R8G8B8", 4, NATIVE, PCT_BYTE, 3, 8, 8, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 8, 0, 24},
    {"PF_X8B8G8R8", 4, NATIVE, PCT_BYTE, 3, 8, 8, 8, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 8, 16, 24},
    {"PF_R8G8B8A8", 4, ALPHA | NATIVE, PCT_BYTE, 4, 8, 8, 8, 8, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 24, 16, 8, 0},
    {"PF_DEPTH", 4, DEPTH, PCT_FLOAT32, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_SHORT_RGBA", 8, ALPHA, PCT_SHORT, 4, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_R3G3B2", 1, NATIVE, PCT_BYTE, 3, 3, 3, 2, 0, 0xE0, 0x1C, 0x3, 0, 5, 2, 0, 0},
    {"PF_FLOAT16_R", 2, FLOAT, PCT_FLOAT16, 1, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT32_R", 4, FLOAT, PCT_FLOAT32, 1, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_SHORT_GR", 4, NATIVE, PCT_SHORT, 2, 16, 16, 0, 0, 0xFFFF, 0xFFFF0000, 0, 0, 0, 16, 0, 0},
    {"PF_FLOAT16_GR", 4, FLOAT, PCT_FLOAT16, 2, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT32_GR", 8, FLOAT, PCT_FLOAT32, 2, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_SHORT_RGB", 6, 0, PCT_SHORT, 3, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_PVRTC_RGB2", 0, COMPRESSED, PCT_BYTE, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_PVRTC_RGBA2", 0, ALPHA | COMPRESSED, PCT_BYTE, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_PVRTC_RGB4", 0, COMPRESSED, PCT_BYTE, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_PVRTC_RGBA4", 0, ALPHA | COMPRESSED, PCT_BYTE, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_STENCIL", 1, STENCIL, PCT_BYTE, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DEPTH_STENCIL", 4, DEPTH | STENCIL, PCT_BYTE, 4, 8, 8, 8, 8, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 24, 16, 8, 0},
};
// clang-format on

const PixelFormatDescription& Row(EnPixelFormat format)
{
    // A value outside the enum gets the PF_UNKNOWN row, with 0 bytes and no flags, instead of
    // reading beyond the table.
    return (format >= 0 && format < PIXEL_FORMAT_COUNT) ? g_formats[format] : g_formats[PF_UNKNOWN];
}

// Multiplies sizes and answers the largest 64-bit value on overflow. A wrapped product could make
// a huge picture look small to whoever allocates by it.
std::uint64_t SaturatingProduct(std::initializer_list<std::uint64_t> factors)
{
    std::uint64_t product = 1;
    // The builtin stores the wrapped product even when it reports overflow, so the loop has to
    // stop there.
    for (std::uint64_t f : factors)
        if (__builtin_mul_overflow(product, f, &product))
            return std::numeric_limits<std::uint64_t>::max();
    return product;
}

// Fixed-point rules shared by every packing and unpacking path.

std::uint32_t FloatToFixed(float value, unsigned bits)
{
    // Shifting a 32-bit integer by 32 is undefined, so the full width has a constant of its own.
    const std::uint32_t top = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    // Written as a negation so that NaN, which fails every comparison, gives 0 along with zero and
    // the negatives.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return top;
    // Scaling by 2^bits and cutting gives each code an equally wide range: at 8 bits 0.5 becomes
    // 128, and 0.999 becomes 255. The product stays below 2^bits because 1.0 and above returned
    // earlier.
    return std::uint32_t(double(value) * double(std::uint64_t(1) << bits));
}

// A channel without bits has no value to scale: it reads as 0.
float FixedToFloat(std::uint32_t value, unsigned bits)
{
    if (bits == 0)
        return 0.0f;
    // Divides by the largest code, not by 2^bits, so that full scale reads as exactly 1: 31 of 5
    // bits gives 1.0. The 64-bit shift keeps 32-bit channels defined.
    return float(double(value) / double((std::uint64_t(1) << bits) - 1u));
}

// Rescales an 8-bit channel to the given width. Narrower channels keep the top bits, and a channel
// of 0 bits always gets 0.
std::uint32_t FixedFrom8(std::uint32_t value, unsigned bits)
{
    if (bits < 8)
        return value >> (8 - bits);
    if (bits > 8) {
        if (value == 0)
            return 0;
        // The formula below would give 1024 for 255 at 10 bits, one more than the field holds, so
        // full scale is set to 1023 directly. A middle value such as 128 gives 131072 / 255 = 514.
        if (value == 255)
            return std::uint32_t((std::uint64_t(1) << bits) - 1u);
        return std::uint32_t((std::uint64_t(value) << bits) / 255u);
    }
    return value;
}

// The way back from FixedFrom8: wide channels lose their low bits, narrow ones are stretched over
// 0 to 255.
std::uint32_t FixedTo8(std::uint32_t value, unsigned bits)
{
    if (bits > 8)
        return value >> (bits - 8);
    if (bits < 8) {
        const std::uint32_t top = (1u << bits) - 1u;
        // This also covers a channel of 0 bits, where top is 0 and the division below would divide
        // by zero.
        if (value == 0)
            return 0;
        // Without this case 31 of 5 bits would give 256, which turns into 0 once cast to a byte.
        // Below it, 16 gives 4096 / 31 = 132.
        if (value == top)
            return 255;
        return (value * 256u) / top;
    }
    return value;
}

// Puts the first byte in the lowest bits on any processor: 34 12 reads as 0x1234. A PF_R8G8B8
// pixel therefore lies in memory as blue, green, red.
std::uint32_t ReadNative(const std::uint8_t* p, unsigned bytes)
{
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

// Mirrors ReadNative, lowest byte first; bits above the given byte count are dropped.
void WriteNative(std::uint8_t* p, unsigned bytes, std::uint32_t v)
{
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Masks before shifting, so neighbouring channels drop out: 0xF81F in PF_R5G6B5 gives red 0xF800
// >> 11 = 31.
std::uint32_t Field(std::uint32_t pixel, std::uint32_t mask, std::uint8_t shift)
{
    return (pixel & mask) >> shift;
}

std::uint32_t Place(std::uint32_t value, std::uint32_t mask, std::uint8_t shift)
{
    // The mask stops a value from spilling into a neighbouring channel, and a channel with mask 0
    // places nothing.
    return (value << shift) & mask;
}

template <class T>
void StoreValues(void* destination, std::initializer_list<T> values)
{
    // Copied as bytes because a pixel inside a picture need not be aligned for T; LoadValue reads
    // the same way.
    std::memcpy(destination, values.begin(), values.size() * sizeof(T));
}

template <class T>
T LoadValue(const void* source, std::size_t index)
{
    T value;
    // The index counts values of T, not bytes: index 1 of a 16-bit type starts at byte 2.
    std::memcpy(&value, static_cast<const std::uint8_t*>(source) + index * sizeof(T), sizeof(T));
    return value;
}

std::uint16_t ToShort(float value)
{
    return std::uint16_t(FloatToFixed(value, 16));
}

float HalfAt(const void* source, std::size_t index)
{
    return CPixelUtil::HalfToFloat(LoadValue<std::uint16_t>(source, index));
}

// Flip reverses the order of the rows; EndianInvert reverses the bytes of each destination pixel
// as a whole, not channel by channel.
enum class Variant
{
    Plain,
    Flip,
    EndianInvert,
    EndianInvertAndFlip
};

void ReverseInPlace(std::uint8_t* p, std::size_t size)
{
    std::reverse(p, p + size);
}

// Size comes from the source box alone, so the destination must have room for as many pixels. Rows
// are taken as tightly packed, with no padding between them. The two buffers must not overlap,
// since rows are copied with memcpy and pixels are written while later ones are still to be read.
void Convert(const CPixelBox& source, const CPixelBox& destination, Variant variant)
{
    const bool flip = variant == Variant::Flip || variant == Variant::EndianInvertAndFlip;
    const bool invert = variant == Variant::EndianInvert || variant == Variant::EndianInvertAndFlip;
    const std::uint32_t width = source.width, height = source.height;
    const auto* src = static_cast<const std::uint8_t*>(source.data);
    auto* dst = static_cast<std::uint8_t*>(destination.data);
    // A box without data is skipped silently; the caller gets no sign of it.
    if (!src || !dst)
        return;

    if (source.format == destination.format) {
        // Compressed formats have 0 bytes per pixel in the table, so the row loop below would copy
        // nothing. The picture is copied whole by its computed size, and the variant has no effect
        // on it.
        if (CPixelUtil::IsCompressed(source.format)) {
            std::memcpy(dst, src, std::size_t(CPixelUtil::GetMemorySize(width, height, 1, source.format)));
            return;
        }
        const std::size_t bytes = CPixelUtil::GetNumElemBytes(source.format);
        const std::size_t rowBytes = bytes * width;
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* row = dst + rowBytes * y;
            // With flip, row 0 of a picture 3 rows high comes from source row 2, row 1 from itself
            // and row 2 from row 0.
            std::memcpy(row, src + rowBytes * (flip ? height - 1 - y : y), rowBytes);
            if (invert)
                for (std::uint32_t x = 0; x < width; ++x)
                    ReverseInPlace(row + bytes * x, bytes);
        }
        return;
    }

    // An X format's row has 0 alpha bits, so packing into it directly would leave the spare byte
    // 0. Treated as its A twin, it receives the source's alpha, or 255 from a source without one.
    // The twin is not an X format, so the call nests only once.
    if (destination.format == PF_X8R8G8B8 || destination.format == PF_X8B8G8R8) {
        CPixelBox asAlpha = destination;
        asAlpha.format = destination.format == PF_X8R8G8B8 ? PF_A8R8G8B8 : PF_A8B8G8R8;
        Convert(source, asAlpha, variant);
        return;
    }
    // The destination drops alpha, so reading the spare byte as alpha changes no result, and it
    // lets a match with the A layout be found. A destination with alpha is kept out: there the X
    // source must read as opaque.
    if ((source.format == PF_X8R8G8B8 || source.format == PF_X8B8G8R8) && !CPixelUtil::HasAlpha(destination.format)) {
        CPixelBox asAlpha = source;
        asAlpha.format = source.format == PF_X8R8G8B8 ? PF_A8R8G8B8 : PF_A8B8G8R8;
        Convert(asAlpha, destination, variant);
        return;
    }

    const std::size_t srcBytes = CPixelUtil::GetNumElemBytes(source.format);
    const std::size_t dstBytes = CPixelUtil::GetNumElemBytes(destination.format);
    // UnpackColour leaves its outputs alone for a format it has no case for, so such a source
    // gives opaque black.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* srcRow = src + srcBytes * width * (flip ? height - 1 - y : y);
        std::uint8_t* dstRow = dst + dstBytes * width * y;
        for (std::uint32_t x = 0; x < width; ++x) {
            // The trip through float keeps 8-bit channels exact: 200 / 255 is 0.7843, times 256 is
            // 200.78, cut to 200.
            CPixelUtil::UnpackColour(&r, &g, &b, &a, source.format, srcRow + srcBytes * x);
            CPixelUtil::PackColour(r, g, b, a, destination.format, dstRow + dstBytes * x);
            if (invert)
                ReverseInPlace(dstRow + dstBytes * x, dstBytes);
        }
    }
}

} // namespace

const PixelFormatDescription& CPixelUtil::GetDescription(EnPixelFormat format)
{
    return Row(format);
}

std::uint8_t CPixelUtil::GetNumElemBytes(EnPixelFormat format)
{
    return Row(format).elemBytes;
}

// 0 for compressed formats, whose pixels have no whole number of bytes of their own; GetMemorySize
// is the way to size those.
std::uint32_t CPixelUtil::GetNumElemBits(EnPixelFormat format)
{
    return std::uint32_t(Row(format).elemBytes) * 8u;
}

std::uint32_t CPixelUtil::GetFlags(EnPixelFormat format)
{
    return Row(format).flags;
}

bool CPixelUtil::HasAlpha(EnPixelFormat format)
{
    return (GetFlags(format) & PFF_HASALPHA) != 0;
}

bool CPixelUtil::IsCompressed(EnPixelFormat format)
{
    return (GetFlags(format) & PFF_COMPRESSED) != 0;
}

std::uint64_t CPixelUtil::GetMemorySize(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                        EnPixelFormat format)
{
    if (!IsCompressed(format))
        return SaturatingProduct({GetNumElemBytes(format), width, height, depth});
    // Compressed formats store blocks of 4 by 4 pixels, so a started block counts in full: a width
    // of 5 gives (5 + 3) / 4 = 2. Widening first keeps the addition from wrapping for widths near
    // 2^32.
    const std::uint64_t blocksWide = (std::uint64_t(width) + 3) / 4, blocksHigh = (std::uint64_t(height) + 3) / 4;
    switch (format) {
    case PF_DXT1:
        // For PF_DXT1 a picture of 5 by 4 takes 2 blocks of 8 bytes, 16 in all; the formats below
        // take 16 bytes for each block.
        return SaturatingProduct({blocksWide, blocksHigh, depth, 8});
    case PF_DXT2:
    case PF_DXT3:
    case PF_DXT4:
    case PF_DXT5:
        return SaturatingProduct({blocksWide, blocksHigh, depth, 16});
    // (w × h × bits + 7) / 8 with the bits divided out first: w × h always fits in 64 bits,
    // the product with the bits does not, and rounding up a saturated value would wrap.
    case PF_PVRTC_RGB2:
    // At 2 bits a pixel the format has a least size of 16 by 8: a 1 by 1 picture still takes (128
    // + 3) / 4 = 32 bytes.
    case PF_PVRTC_RGBA2:
        return (std::uint64_t(std::max(width, 16u)) * std::max(height, 8u) + 3) / 4;
    case PF_PVRTC_RGB4:
    // At 4 bits a pixel the least size is 8 by 8, which comes to 32 bytes as well.
    case PF_PVRTC_RGBA4:
        return (std::uint64_t(std::max(width, 8u)) * std::max(height, 8u) + 1) / 2;
    default:
        // Reached only by a compressed format without a size rule above; 0 tells the caller that
        // its size is not known.
        return 0;
    }
}

void CPixelUtil::PackColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, EnPixelFormat format,
                            void* destination)
{
    const PixelFormatDescription& d = Row(format);
    if (d.flags & PFF_NATIVEENDIAN) {
        // Channels without bits contribute 0, so a luminance format takes its value from red alone
        // and PF_A8 keeps only alpha. Pure red in PF_R5G6B5 is 255 >> 3 = 31, placed as 0xF800.
        const std::uint32_t value = Place(FixedFrom8(r, d.rbits), d.rmask, d.rshift) |
            Place(FixedFrom8(g, d.gbits), d.gmask, d.gshift) | Place(FixedFrom8(b, d.bbits), d.bmask, d.bshift) |
            Place(FixedFrom8(a, d.abits), d.amask, d.ashift);
        WriteNative(static_cast<std::uint8_t*>(destination), d.elemBytes, value);
        return;
    }
    // Dividing by a float literal picks the float overload; 255 becomes exactly 1.0 and so reaches
    // full scale there.
    PackColour(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f, format, destination);
}

void CPixelUtil::PackColour(float r, float g, float b, float a, EnPixelFormat format, void* destination)
{
    const PixelFormatDescription& d = Row(format);
    if (d.flags & PFF_NATIVEENDIAN) {
        // Each channel is clamped to 0 through 1 by FloatToFixed, so values beyond that range are
        // lost in integer formats. The float formats below store them as they are, within what a
        // half or a float can hold.
        const std::uint32_t value = Place(FloatToFixed(r, d.rbits), d.rmask, d.rshift) |
            Place(FloatToFixed(g, d.gbits), d.gmask, d.gshift) | Place(FloatToFixed(b, d.bbits), d.bmask, d.bshift) |
            Place(FloatToFixed(a, d.abits), d.amask, d.ashift);
        WriteNative(static_cast<std::uint8_t*>(destination), d.elemBytes, value);
        return;
    }
    switch (format) {
    case PF_BYTE_LA:
        // Luminance comes first and alpha second, one byte each; the value is taken from red
        // without weighing in green or blue.
        StoreValues<std::uint8_t>(destination, {std::uint8_t(FloatToFixed(r, 8)), std::uint8_t(FloatToFixed(a, 8))});
        break;
    case PF_FLOAT16_RGB:
        StoreValues<std::uint16_t>(destination, {FloatToHalf(r), FloatToHalf(g), FloatToHalf(b)});
        break;
    case PF_FLOAT16_RGBA:
        StoreValues<std::uint16_t>(destination, {FloatToHalf(r), FloatToHalf(g), FloatToHalf(b), FloatToHalf(a)});
        break;
    case PF_FLOAT32_RGB:
        StoreValues<float>(destination, {r, g, b});
        break;
    case PF_FLOAT32_RGBA:
        StoreValues<float>(destination, {r, g, b, a});
        break;
    case PF_SHORT_RGBA:
        StoreValues<std::uint16_t>(destination, {ToShort(r), ToShort(g), ToShort(b), ToShort(a)});
        break;
    case PF_SHORT_RGB:
        StoreValues<std::uint16_t>(destination, {ToShort(r), ToShort(g), ToShort(b)});
        break;
    case PF_FLOAT16_R:
        StoreValues<std::uint16_t>(destination, {FloatToHalf(r)});
        break;
    case PF_FLOAT32_R:
        StoreValues<float>(destination, {r});
        break;
    case PF_FLOAT16_GR:
        // Green is stored before red in the GR formats; UnpackColour reads them back in that
        // order.
        StoreValues<std::uint16_t>(destination, {FloatToHalf(g), FloatToHalf(r)});
        break;
    case PF_FLOAT32_GR:
        StoreValues<float>(destination, {g, r});
        break;
    // Compressed, depth and unknown formats write nothing, so the destination keeps its old bytes.
    default:
        break;
    }
}

void CPixelUtil::UnpackColour(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a, EnPixelFormat format,
                              const void* source)
{
    const PixelFormatDescription& d = Row(format);
    if (d.flags & PFF_NATIVEENDIAN) {
        const std::uint32_t pixel = ReadNative(static_cast<const std::uint8_t*>(source), d.elemBytes);
        *r = std::uint8_t(FixedTo8(Field(pixel, d.rmask, d.rshift), d.rbits));
        // A luminance pixel stores one value, which is spread over all three channels to read as
        // grey. Alpha goes by the flag and not by its mask, since the X formats have a mask for
        // their spare byte yet must read as opaque.
        if (d.flags & PFF_LUMINANCE) {
            *g = *b = *r;
        } else {
            *g = std::uint8_t(FixedTo8(Field(pixel, d.gmask, d.gshift), d.gbits));
            *b = std::uint8_t(FixedTo8(Field(pixel, d.bmask, d.bshift), d.bbits));
        }
        *a = (d.flags & PFF_HASALPHA) ? std::uint8_t(FixedTo8(Field(pixel, d.amask, d.ashift), d.abits)) : 255;
        return;
    }
    // Starting from 0 gives defined results, transparent black, for a format that the float
    // version has no case for.
    float fr = 0.0f, fg = 0.0f, fb = 0.0f, fa = 0.0f;
    // FloatToFixed clamps on the way back, so a float channel of 3.0 becomes 255, while negatives
    // and NaN become 0.
    UnpackColour(&fr, &fg, &fb, &fa, format, source);
    *r = std::uint8_t(FloatToFixed(fr, 8));
    *g = std::uint8_t(FloatToFixed(fg, 8));
    *b = std::uint8_t(FloatToFixed(fb, 8));
    *a = std::uint8_t(FloatToFixed(fa, 8));
}

void CPixelUtil::UnpackColour(float* r, float* g, float* b, float* a, EnPixelFormat format, const void* source)
{
    const PixelFormatDescription& d = Row(format);
    if (d.flags & PFF_NATIVEENDIAN) {
        const std::uint32_t pixel = ReadNative(static_cast<const std::uint8_t*>(source), d.elemBytes);
        *r = FixedToFloat(Field(pixel, d.rmask, d.rshift), d.rbits);
        // The same channel rules as in the 8-bit version: luminance is repeated, and a missing
        // alpha reads as 1.
        if (d.flags & PFF_LUMINANCE) {
            *g = *b = *r;
        } else {
            *g = FixedToFloat(Field(pixel, d.gmask, d.gshift), d.gbits);
            *b = FixedToFloat(Field(pixel, d.bmask, d.bshift), d.bbits);
        }
        *a = (d.flags & PFF_HASALPHA) ? FixedToFloat(Field(pixel, d.amask, d.ashift), d.abits) : 1.0f;
        return;
    }
    // These formats are read value by value. Where a format stores no alpha, 1 is supplied;
    // single-channel ones repeat red as grey, and the GR ones repeat red as blue.
    switch (format) {
    case PF_BYTE_LA:
        *r = *g = *b = LoadValue<std::uint8_t>(source, 0) / 255.0f;
        *a = LoadValue<std::uint8_t>(source, 1) / 255.0f;
        break;
    case PF_FLOAT16_RGB:
        *r = HalfAt(source, 0), *g = HalfAt(source, 1), *b = HalfAt(source, 2), *a = 1.0f;
        break;
    case PF_FLOAT16_RGBA:
        *r = HalfAt(source, 0), *g = HalfAt(source, 1), *b = HalfAt(source, 2), *a = HalfAt(source, 3);
        break;
    case PF_FLOAT32_RGB:
        *r = LoadValue<float>(source, 0), *g = LoadValue<float>(source, 1), *b = LoadValue<float>(source, 2);
        *a = 1.0f;
        break;
    case PF_FLOAT32_RGBA:
        *r = LoadValue<float>(source, 0), *g = LoadValue<float>(source, 1), *b = LoadValue<float>(source, 2);
        *a = LoadValue<float>(source, 3);
        break;
    case PF_SHORT_RGBA:
        *r = LoadValue<std::uint16_t>(source, 0) / 65535.0f, *g = LoadValue<std::uint16_t>(source, 1) / 65535.0f;
        *b = LoadValue<std::uint16_t>(source, 2) / 65535.0f, *a = LoadValue<std::uint16_t>(source, 3) / 65535.0f;
        break;
    case PF_SHORT_RGB:
        *r = LoadValue<std::uint16_t>(source, 0) / 65535.0f, *g = LoadValue<std::uint16_t>(source, 1) / 65535.0f;
        *b = LoadValue<std::uint16_t>(source, 2) / 65535.0f, *a = 1.0f;
        break;
    case PF_FLOAT16_R:
        *r = *g = *b = HalfAt(source, 0), *a = 1.0f;
        break;
    case PF_FLOAT32_R:
        *r = *g = *b = LoadValue<float>(source, 0), *a = 1.0f;
        break;
    case PF_FLOAT16_GR:
        *g = HalfAt(source, 0), *r = *b = HalfAt(source, 1), *a = 1.0f;
        break;
    case PF_FLOAT32_GR:
        *g = LoadValue<float>(source, 0), *r = *b = LoadValue<float>(source, 1), *a = 1.0f;
        break;
    // The outputs stay as the caller set them, which is why callers here give them a value first.
    default:
        break;
    }
}

void CPixelUtil::BulkPixelConversion(const CPixelBox& source, const CPixelBox& destination)
{
    Convert(source, destination, Variant::Plain);
}

void CPixelUtil::BulkPixelConversion(const void* source, EnPixelFormat sourceFormat, void* destination,
                                     EnPixelFormat destinationFormat, std::uint32_t count)
{
    // The run of pixels is treated as a picture one row high. The cast only satisfies the box's
    // pointer type, as Convert does not write to its source.
    Convert(CPixelBox(count, 1, const_cast<void*>(source), sourceFormat),
            CPixelBox(count, 1, destination, destinationFormat), Variant::Plain);
}

void CPixelUtil::BulkPixelAndFlipAroundYConversion(const CPixelBox& source, const CPixelBox& destination)
{
    Convert(source, destination, Variant::Flip);
}

void CPixelUtil::BulkPixelAndEndianInvertConversion(const CPixelBox& source, const CPixelBox& destination)
{
    Convert(source, destination, Variant::EndianInvert);
}

void CPixelUtil::BulkPixelAndEndianInvertAndFlipAroundYConversion(const CPixelBox& source, const CPixelBox& destination)
{
    Convert(source, destination, Variant::EndianInvertAndFlip);
}

// Reverses the bytes of each element: with a size of 4, 01 02 03 04 becomes 04 03 02 01. The
// buffers must not overlap, because reverse_copy does not work in place.
void CPixelUtil::ReverseByEndian(const void* source, void* destination, std::size_t count, std::size_t elementSize)
{
    const auto* src = static_cast<const std::uint8_t*>(source);
    auto* dst = static_cast<std::uint8_t*>(destination);
    for (std::size_t i = 0; i < count; ++i)
        std::reverse_copy(src + i * elementSize, src + (i + 1) * elementSize, dst + i * elementSize);
}

// Converts to a 16-bit half with 5 exponent and 10 mantissa bits. Surplus mantissa bits are cut,
// not rounded, so results lean towards zero.
std::uint16_t CPixelUtil::FloatToHalf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF) {
        if (mantissa == 0)
            return std::uint16_t(sign | 0x7C00u);
        // A NaN keeps at least one mantissa bit, or it would read as infinity.
        return std::uint16_t(sign | 0x7C00u | std::max(mantissa >> 13, 1u));
    }
    // The exponent moves from a bias of 127 to one of 15: 1.0 has 127, becomes 15 and is stored as
    // 0x3C00. From 65536 upwards the result is 31 or more, which is out of range and becomes
    // infinity.
    const int halfExponent = int(exponent) - 127 + 15;
    if (halfExponent >= 31)
        return std::uint16_t(sign | 0x7C00u);
    // The check below also keeps the shift at 24 or less; for the tiniest floats it would pass 31,
    // which is undefined.
    if (halfExponent <= 0) {
        // Subnormal half: the implicit bit joins the mantissa, shifted down to units of 2^-24.
        if (halfExponent < -10)
            return 0;
        // 2^-24 has half exponent -9, so 0x800000 is shifted by 23 and gives 1, the smallest half.
        // A value that shifts out entirely becomes plain zero, without its sign.
        const std::uint32_t subnormal = (mantissa | 0x800000u) >> (14 - halfExponent);
        return subnormal ? std::uint16_t(sign | subnormal) : std::uint16_t(0);
    }
    return std::uint16_t(sign | (std::uint32_t(halfExponent) << 10) | (mantissa >> 13));
}

float CPixelUtil::HalfToFloat(std::uint16_t half)
{
    const bool negative = (half & 0x8000u) != 0;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    // No implicit bit here: zero and the subnormals are the mantissa times 2^-24. Negating the
    // float keeps the sign of a negative zero.
    if (exponent == 0) {
        const float value = std::ldexp(float(mantissa), -24);
        return negative ? -value : value;
    }
    std::uint32_t bits = negative ? 0x80000000u : 0u;
    // The top exponent stays the top one, so a mantissa of 0 gives infinity and another value NaN.
    // Other exponents are rebiased: 0x3C00 has 15, becomes 127 and reads as 1.0.
    if (exponent == 31)
        bits |= 0x7F800000u | (mantissa << 13);
    else
        bits |= ((exponent - 15 + 127) << 23) | (mantissa << 13);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Works in place on tightly packed pixels and answers whether the format is accepted. Some
// accepted formats pass through unchanged; on false the data has not been touched.
bool CPixelFormatConverterHelper::ConvertToANGLEPixelFormat(void* data, EnPixelFormat format, std::uint32_t width,
                                                            std::uint32_t height)
{
    // Widened before multiplying, so the count is not cut to 32 bits where size_t is wider.
    const std::size_t pixels = std::size_t(width) * height;
    switch (format) {
    case PF_A4R4G4B4:
    case PF_A1R5G5B5:
    case PF_R8G8B8:
    case PF_A2R10G10B10:
    case PF_X8R8G8B8:
    case PF_R8G8B8A8:
        return true;
    case PF_B8G8R8A8:
        ConvertBetweenBGRA8AndRGBA8(data, pixels);
        return true;
    case PF_B8G8R8:
        ConvertBetweenBGR8AndRGB8(data, pixels);
        return true;
    default:
        return false;
    }
}

// Exchanges the first and third byte of each 4-byte pixel and leaves the other two. Doing it twice
// restores the data, so one method serves both directions.
void CPixelFormatConverterHelper::ConvertBetweenBGRA8AndRGBA8(void* data, std::size_t pixelCount)
{
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::size_t i = 0; i < pixelCount; ++i, p += 4)
        std::swap(p[0], p[2]);
}

void CPixelFormatConverterHelper::ConvertBetweenBGR8AndRGB8(void* data, std::size_t pixelCount)
{
    auto* p = static_cast<std::uint8_t*>(data);
    // Pixels lie 3 bytes apart, with no padding expected at row ends; padded rows would shift the
    // channels from the second row on.
    for (std::size_t i = 0; i < pixelCount; ++i, p += 3)
        std::swap(p[0], p[2]);
}

} // namespace kbe
