#pragma once

#include <Brannick/BrannickExport.h>

#include <cstddef>
#include <cstdint>

namespace kbe {

/// The layout of one pixel. Each value is the index of its row in the format table; render
/// targets, techniques, glyph atlases and the sky code rely on this numbering.
///
/// A native packed format is one little-endian integer whose channels are found by mask and
/// shift, so "PF_A8R8G8B8" holds blue, green, red, alpha in memory. Image data loaded
/// through FreeImage keeps FreeImage's bytes under the labels of CImage; see
/// CImage::GetLayoutFormat for how those labels read in this table.
enum EnPixelFormat : std::int32_t
{
    PF_UNKNOWN = 0,
    PF_L8 = 1,
    PF_L16 = 2,
    PF_A8 = 3,
    PF_A4L4 = 4,
    PF_BYTE_LA = 5,
    PF_R5G6B5 = 6,
    PF_B5G6R5 = 7,
    PF_A4R4G4B4 = 8,
    PF_A1R5G5B5 = 9,
    PF_R8G8B8 = 10,
    PF_B8G8R8 = 11,
    PF_A8R8G8B8 = 12,
    PF_A8B8G8R8 = 13,
    PF_B8G8R8A8 = 14,
    PF_A2R10G10B10 = 15,
    PF_A2B10G10R10 = 16,
    PF_DXT1 = 17,
    PF_DXT2 = 18,
    PF_DXT3 = 19,
    PF_DXT4 = 20,
    PF_DXT5 = 21,
    PF_FLOAT16_RGB = 22,
    PF_FLOAT16_RGBA = 23,
    PF_FLOAT32_RGB = 24,
    PF_FLOAT32_RGBA = 25,
    PF_X8R8G8B8 = 26,
    PF_X8B8G8R8 = 27,
    PF_R8G8B8A8 = 28,
    PF_DEPTH = 29,
    PF_SHORT_RGBA = 30,
    PF_R3G3B2 = 31,
    PF_FLOAT16_R = 32,
    PF_FLOAT32_R = 33,
    PF_SHORT_GR = 34,
    PF_FLOAT16_GR = 35,
    PF_FLOAT32_GR = 36,
    PF_SHORT_RGB = 37,
    PF_PVRTC_RGB2 = 38,
    PF_PVRTC_RGBA2 = 39,
    PF_PVRTC_RGB4 = 40,
    PF_PVRTC_RGBA4 = 41,
    PF_STENCIL = 42,
    PF_DEPTH_STENCIL = 43
};

/// The number of rows of the format table.
inline constexpr std::int32_t PIXEL_FORMAT_COUNT = 44;

/// The type of the channels of an image's pixels.
enum EnPixelDataType : std::int32_t
{
    PDT_UBYTE = 0, ///< 8-bit channels
    PDT_USHORT = 1, ///< unsigned 16-bit channels
    PDT_SHORT = 2, ///< signed 16-bit channels
    PDT_FLOAT = 5, ///< floating point
    PDT_USHORT_565 = 6 ///< packed 5-6-5
};

/// Flags of a pixel format.
enum EnPixelFormatFlags : std::uint32_t
{
    PFF_HASALPHA = 0x01,
    PFF_COMPRESSED = 0x02,
    PFF_FLOAT = 0x04,
    PFF_DEPTH = 0x08,
    PFF_STENCIL = 0x10,
    /// One little-endian integer of 1 to 4 bytes, channels by mask and shift.
    PFF_NATIVEENDIAN = 0x20,
    /// One grey channel, stored as red.
    PFF_LUMINANCE = 0x40
};

enum EnPixelComponentType : std::int32_t
{
    PCT_BYTE = 0,
    PCT_SHORT = 1,
    PCT_FLOAT16 = 2,
    PCT_FLOAT32 = 3
};

/// One row of the format table.
struct PixelFormatDescription
{
    const char* name;
    std::uint8_t elemBytes;
    std::uint32_t flags;
    EnPixelComponentType componentType;
    std::uint8_t componentCount;
    std::uint8_t rbits, gbits, bbits, abits;
    std::uint32_t rmask, gmask, bmask, amask;
    std::uint8_t rshift, gshift, bshift, ashift;
};

/// A box of pixels handed to the bulk conversions: rows follow each other without padding.
/// The data is not owned.
class BRANNICK_API CPixelBox
{
public:
    CPixelBox() = default;
    CPixelBox(std::uint32_t width, std::uint32_t height, void* data, EnPixelFormat format)
        : width(width), height(height), data(data), format(format)
    { }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    void* data = nullptr;
    EnPixelFormat format = PF_UNKNOWN;
};

/// Questions about pixel formats and conversions between them, all driven by the constant
/// format table. A value outside the table reads as "PF_UNKNOWN". Any thread.
class BRANNICK_API CPixelUtil
{
public:
    static const PixelFormatDescription& GetDescription(EnPixelFormat format);

    static std::uint8_t GetNumElemBytes(EnPixelFormat format);
    static std::uint32_t GetNumElemBits(EnPixelFormat format);
    static std::uint32_t GetFlags(EnPixelFormat format);
    static bool HasAlpha(EnPixelFormat format);
    static bool IsCompressed(EnPixelFormat format);

    /// Bytes of a width × height × depth image; 0 for compressed formats it does not know.
    /// Computed in 64 bits and saturated, so no size wraps round.
    static std::uint64_t GetMemorySize(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                       EnPixelFormat format);

    /// Write one pixel; formats without a packing rule (compressed, depth, stencil) are left
    /// unwritten.
    static void PackColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, EnPixelFormat format,
                           void* destination);
    static void PackColour(float r, float g, float b, float a, EnPixelFormat format, void* destination);
    /// Read one pixel; for formats without an unpacking rule the float form leaves its outputs
    /// unchanged and the 8-bit form answers zeros.
    static void UnpackColour(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a, EnPixelFormat format,
                             const void* source);
    static void UnpackColour(float* r, float* g, float* b, float* a, EnPixelFormat format, const void* source);

    /// Converts the source box into the destination's memory and format; the destination takes
    /// the source's size (its own width and height are not read), so its memory must hold
    /// width × height pixels of its format.
    static void BulkPixelConversion(const CPixelBox& source, const CPixelBox& destination);
    /// A run of count pixels, converted as a box of count × 1.
    static void BulkPixelConversion(const void* source, EnPixelFormat sourceFormat, void* destination,
                                    EnPixelFormat destinationFormat, std::uint32_t count);
    /// As BulkPixelConversion, the rows turned upside down.
    static void BulkPixelAndFlipAroundYConversion(const CPixelBox& source, const CPixelBox& destination);
    /// As BulkPixelConversion, the bytes of every destination pixel reversed.
    static void BulkPixelAndEndianInvertConversion(const CPixelBox& source, const CPixelBox& destination);
    static void BulkPixelAndEndianInvertAndFlipAroundYConversion(const CPixelBox& source, const CPixelBox& destination);

    /// Writes each of count elements of elementSize bytes with its bytes reversed; source and
    /// destination must not overlap.
    static void ReverseByEndian(const void* source, void* destination, std::size_t count, std::size_t elementSize);

    /// Half-precision conversions: the mantissa is cut, too small gives +0, too large gives
    /// infinity; the way back is exact.
    static std::uint16_t FloatToHalf(float value);
    static float HalfToFloat(std::uint16_t half);
};

/// Reorders colour bytes in place for render system 4, whose pixel uploads expect red
/// before blue.
class BRANNICK_API CPixelFormatConverterHelper
{
public:
    /// width × height pixels, rows without padding. True when the format needs no change or
    /// was reordered; false (data untouched) for a format it cannot reorder.
    static bool ConvertToANGLEPixelFormat(void* data, EnPixelFormat format, std::uint32_t width, std::uint32_t height);
    /// Swaps bytes 0 and 2 of every 4-byte pixel.
    static void ConvertBetweenBGRA8AndRGBA8(void* data, std::size_t pixelCount);
    /// Swaps bytes 0 and 2 of every 3-byte pixel.
    static void ConvertBetweenBGR8AndRGB8(void* data, std::size_t pixelCount);
};

} // namespace kbe
