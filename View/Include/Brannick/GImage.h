#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPixelFormat.h>

#include <Orvell/CReferenced.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct FIBITMAP;

namespace kbe {

/// The pixel-format block of a DDS header (little-endian, 32 bytes).
struct DDSPixelFormat
{
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t fourCC;
    std::uint32_t rgbBitCount;
    std::uint32_t rBitMask, gBitMask, bBitMask, aBitMask;
};

/// A DDS header as it follows the file's magic "DDS " (little-endian, 124 bytes).
struct DDSHeader
{
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t pitchOrLinearSize;
    std::uint32_t depth;
    std::uint32_t mipMapCount;
    std::uint32_t reserved1[11];
    DDSPixelFormat pixelFormat;
    std::uint32_t caps, caps2, caps3, caps4;
    std::uint32_t reserved2;
};
static_assert(sizeof(DDSPixelFormat) == 32 && sizeof(DDSHeader) == 124);

/// A picture in main memory: size, pixel format and pixel bytes, the rows one after another
/// without padding, the bottom row of the picture first (FreeImage's scan-line order).
///
/// Byte order. Pictures read through FreeImage keep FreeImage's bytes: blue, green, red and
/// (for 32 bits) alpha or an unused byte in memory, under the labels "PF_B8G8R8",
/// "PF_B8G8R8A8" and "PF_X8R8G8B8". On an image these two B-first labels name the bytes in
/// memory order, as FreeImage and GL_BGR/GL_BGRA do, while the format table reads a packed
/// integer; GetLayoutFormat answers the table format that describes an image's bytes, and
/// every conversion or upload of image data goes through it.
///
/// Reference counted: creators and copies return a new image with a count of 0. An image
/// belongs to one thread at a time.
class BRANNICK_API CImage : public CReferenced
{
public:
    /// The bit depth SaveToFile writes.
    enum EnExportBPP : std::int32_t
    {
        EXPORT_BPP_AUTO = 0,
        EXPORT_BPP_32 = 1,
        EXPORT_BPP_24 = 2,
        EXPORT_BPP_16 = 3,
        EXPORT_BPP_8 = 4
    };

    enum EnImageFlags : std::uint32_t
    {
        IF_COMPRESSED = 0x1,
        IF_3D_TEXTURE = 0x2 ///< depth other than 1
    };

    CImage() = default;
    ~CImage() override;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    std::uint32_t Depth() const { return m_depth; }
    /// Bytes of pixel data, all levels.
    std::uint64_t Size() const { return m_size; }
    std::uint32_t NumOfMipMaps() const { return m_numMipmaps; }
    std::uint8_t* Data() { return m_data.get(); }
    const std::uint8_t* Data() const { return m_data.get(); }
    EnPixelFormat GetPixelFormat() const { return m_format; }
    EnPixelDataType GetPixelType() const { return m_pixelType; }
    void SetPixelType(EnPixelDataType type) { m_pixelType = type; }
    std::uint32_t GetFlags() const { return m_flags; }
    std::uint32_t GetBytesPerPixel() const { return m_bytesPerPixel; }

    /// Data present and width, height, depth and format all non-zero.
    bool IsValid() const;

    /// The process-wide depth of SaveToFile, EXPORT_BPP_AUTO at start. Any thread.
    static EnExportBPP GetDefaultExportBPP();
    static void SetDefaultExportBPP(EnExportBPP bpp);

    /// The largest picture any reader decodes (files, memory, textures, normal maps, picture
    /// comparison): a header that claims more pixels, or more bytes once decoded (all depth
    /// slices, 24 bits a pixel at least), is refused before pixel memory is taken. So is one
    /// that claims more pixels than maxPixelsPerByte for every byte of the file: no real
    /// encoding shrinks pictures that far (deflate stops at 1032 bytes for one, a blank fax
    /// page takes about a bit a line, a white JPEG some bits a block), while a header of a few
    /// bytes can claim any size. Raw encodings must hold all the pixels they claim.
    struct DecodeLimits
    {
        std::uint64_t maxPixels = std::uint64_t(16384) * 16384;
        std::uint64_t maxBytes = std::uint64_t(1) << 30;
        std::uint64_t maxPixelsPerByte = 16384;
    };
    /// Process-wide, the defaults above at start. Any thread.
    static DecodeLimits GetDecodeLimits();
    static void SetDecodeLimits(const DecodeLimits& limits);

    /// The format-table entry (CPixelUtil) that describes the bytes of an image labelled
    /// `label` under the selected render system. FreeImage's B-first labels read as
    /// "PF_R8G8B8" and "PF_A8R8G8B8"; on render system 4, whose images are reordered red
    /// first when they are read, as "PF_B8G8R8" and "PF_A8B8G8R8". Every other label is its own
    /// layout.
    static EnPixelFormat GetLayoutFormat(EnPixelFormat label);

    /// Replaces the picture by the caller's memory: all levels, mipmaps levels beyond the
    /// first, each level's width, height and depth halved (never below 1).
    void SetData(const void* data, std::uint32_t width, std::uint32_t height, std::uint32_t depth, EnPixelFormat format,
                 std::uint32_t numMipmaps);
    /// Replaces the picture by height rows of width pixels, taken pitch bytes apart; the rest
    /// of the levels is zero.
    void SetPitchedData(const void* data, std::uint32_t width, std::uint32_t height, std::uint32_t pitch,
                        std::uint32_t depth, EnPixelFormat format, std::uint32_t numMipmaps);

    CImage* Clone() const;

    /// Reads a picture file: DDS by the engine's own reader, everything else through FreeImage,
    /// within the decode limits. Null (and a level-0 log) when the file cannot be read (a FIFO
    /// or a device is refused at once) or decoded.
    static CImage* CreateImageByFile(const std::wstring& path);
    /// Decodes a picture file held in memory as CreateImageByFile does; null when it cannot.
    static CImage* CreateImageByMemory(const void* data, std::uint32_t byteCount);
    /// A normal map from the luminance of a picture file taken as heights.
    static CImage* CreateNormalMapFromFile(const std::wstring& path, float heightScale, float sampleRadius);

    /// Fills the image from a FreeImage bitmap. The bitmap may be replaced by a converted one,
    /// which the caller then releases; the old one is released here. formatId is FreeImage's
    /// format of the file the bitmap came from (it tells BMP's unused fourth byte from alpha).
    bool InitFromBitmap(FIBITMAP*& bitmap, int formatId);
    /// Fills the image from a DDS file in memory: the header and the byteCount bytes from the
    /// pixel start. Only 32-bit A8R8G8B8 and 8-bit luminance pixels are taken; other formats,
    /// and files holding fewer bytes than the header's sizes need, are refused (false, the
    /// image unchanged).
    bool InitFromDDS(const DDSHeader& header, const void* data, std::uint32_t byteCount);

    /// Mirrors every row left to right / turns the rows upside down, on the first level of the
    /// first slice; the image becomes flat without mipmaps. Compressed images are left alone.
    CImage* FlipX();
    CImage* FlipY();
    /// Rotates by whole quarter turns, counter-clockwise with the first row at the bottom (as
    /// FreeImage_Rotate does); an angle that is no multiple of 90 changes nothing. The image
    /// becomes flat without mipmaps.
    CImage* Rotate(std::int32_t angle);
    /// Resizes with FreeImage's bilinear filter.
    CImage* Scale(std::uint32_t width, std::uint32_t height);

    CImage* FlipXToImage() const;
    CImage* FlipYToImage() const;
    /// Null for an angle that is no multiple of 90.
    CImage* RotateToImage(std::int32_t angle) const;
    /// Null when width or height is 0.
    CImage* ScaleToImage(std::uint32_t width, std::uint32_t height) const;

    /// Throws CErrorException: not implemented.
    void RescaleImage(std::uint32_t width, std::uint32_t height, std::uint32_t depth);

    /// Writes the first level to a file whose format FreeImage takes from the name, at the
    /// depth GetDefaultExportBPP chooses.
    bool SaveToFile(const std::wstring& path) const;

protected:
    /// Sets the fields and replaces the data by an uninitialised block of all levels.
    void PrepareSetData(std::uint32_t width, std::uint32_t height, std::uint32_t depth, EnPixelFormat format,
                        std::uint32_t numMipmaps);
    /// Bytes of all levels, saturated rather than wrapped round.
    static std::uint64_t CalculateSize(std::uint32_t numMipmaps, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t depth, EnPixelFormat format);
    /// A new bitmap of the first level (row i becomes scan line i); null when FreeImage has no
    /// bitmap for the format. The caller releases it.
    FIBITMAP* ConvertToBitmap() const;
    /// Loads a picture file into a FreeImage bitmap as CreateImageByFile reads it and answers
    /// its format id; null (logged) when it cannot.
    static FIBITMAP* LoadToBitmap(const std::wstring& path, int& formatId);

private:
    void SetFields(std::uint32_t width, std::uint32_t height, std::uint32_t depth, EnPixelFormat format,
                   std::uint32_t numMipmaps);
    /// The first level of the first slice replaced by a flat picture of the given size.
    void AdoptFirstLevel(std::uint32_t width, std::uint32_t height, std::unique_ptr<std::uint8_t[]> pixels);
    bool FillFromBitmap(FIBITMAP*& bitmap, int formatId, bool reorderForRenderSystem);

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_depth = 0;
    std::uint64_t m_size = 0;
    std::uint32_t m_numMipmaps = 0;
    std::uint32_t m_flags = 0;
    EnPixelFormat m_format = PF_UNKNOWN;
    EnPixelDataType m_pixelType = PDT_UBYTE;
    std::uint32_t m_bytesPerPixel = 0;
    std::unique_ptr<std::uint8_t[]> m_data;

    static std::atomic<EnExportBPP> ms_enBpp;
    static std::atomic<std::uint64_t> ms_maxDecodePixels;
    static std::atomic<std::uint64_t> ms_maxDecodeBytes;
    static std::atomic<std::uint64_t> ms_maxDecodePixelsPerByte;
};

} // namespace kbe
