#include "Resources/GImageDecoding.h"

#include "Resources/GImageHeaders.h"

#include <Brannick/GImage.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <System/RegularFile.h>
#include <System/SystemPaths.h>

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace kbe::decoding {

namespace {

using freeimage::BitmapPtr;
using freeimage::MemoryPtr;

// DDS, as the published format defines it: the magic, a 124-byte header, an optional
// 20-byte DX10 header, then the pixels.
constexpr std::size_t DDS_MAGIC_SIZE = 4;
constexpr std::size_t DDS_PIXELS_START = DDS_MAGIC_SIZE + sizeof(DDSHeader);
constexpr std::size_t DDS_DX10_PIXELS_START = DDS_PIXELS_START + 20;
constexpr std::uint32_t DDPF_FOURCC = 0x4;

constexpr std::uint32_t FourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
        std::uint32_t(std::uint8_t(d)) << 24;
}

// A thumbnail holding a thumbnail is as far as real files go; deeper ones are refused.
constexpr int c_maxNestedPictures = 2;

// What the decoders behind FreeImage say (FreeImage's own messages and libtiff's, which would
// go to standard error a line each, thousands for one damaged file) is collected while a
// picture is checked and decoded, and logged once for it, at the debug level.
class CDecoderMessages
{
public:
    CDecoderMessages()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            FreeImage_SetOutputMessage(&CDecoderMessages::FromFreeImage);
            TIFFSetWarningHandler(&CDecoderMessages::FromTIFF);
            TIFFSetErrorHandler(&CDecoderMessages::FromTIFF);
        });
        ++t_collected.scopes;
    }
    ~CDecoderMessages()
    {
        CCollected& collected = t_collected;
        if (--collected.scopes > 0 || collected.count == 0)
            return;
        Log(L"The picture decoder said " + std::to_wstring(collected.count) + L" things of one picture, first: " +
            GStdStringTrans::Utf8ToUnicode(collected.first));
        collected = {};
    }
    CDecoderMessages(const CDecoderMessages&) = delete;
    CDecoderMessages& operator=(const CDecoderMessages&) = delete;

private:
    struct CCollected
    {
        int scopes = 0;
        std::size_t count = 0;
        std::string first;
    };

    static void Log(const std::wstring& message) { CSingleton<CLogManager>::GetInstance().Log(message, LL_DEBUG); }

    static void Note(const char* message)
    {
        CCollected& collected = t_collected;
        // Outside a picture (saving, converting) each message is logged as it comes.
        if (collected.scopes == 0) {
            Log(L"The picture decoder said: " + GStdStringTrans::Utf8ToUnicode(message));
            return;
        }
        if (collected.count++ == 0)
            collected.first = message;
    }

    static void FromFreeImage(FREE_IMAGE_FORMAT, const char* message) { Note(message ? message : ""); }

    static void FromTIFF(const char* module, const char* format, va_list arguments)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        Note((std::string(module ? module : "libtiff") + ": " + text).c_str());
    }

    static thread_local CCollected t_collected;
};

thread_local CDecoderMessages::CCollected CDecoderMessages::t_collected;

bool WithinLimits(std::uint64_t width, std::uint64_t height, std::uint64_t depth, std::uint64_t bytesPerPixel)
{
    const CImage::DecodeLimits limits = CImage::GetDecodeLimits();
    // Every factor fits 32 bits, so neither product can wrap.
    const std::uint64_t pixels = width * height;
    if (pixels == 0 || pixels > limits.maxPixels || depth > limits.maxPixels / pixels)
        return false;
    const std::uint64_t all = pixels * depth;
    return bytesPerPixel <= limits.maxBytes / all;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReadPictureFile(const std::wstring& path)
{
    System::CRegularFile file;
    std::vector<std::uint8_t> bytes;
    if (!file.Open(System::ToNativePath(path)) || !file.ReadAll(bytes, c_maxPictureFileBytes))
        return std::nullopt;
    return bytes;
}

FREE_IMAGE_FORMAT FormatOfBytes(const std::uint8_t* data, std::size_t size)
{
    // The magic alone makes a DDS file: whether its header holds is the DDS reader's to say,
    // the same on every path.
    if (size >= DDS_MAGIC_SIZE && std::memcmp(data, "DDS ", DDS_MAGIC_SIZE) == 0)
        return FIF_DDS;
    const MemoryPtr memory = freeimage::OpenMemory(data, size);
    return memory ? FreeImage_GetFileTypeFromMemory(memory.get(), 0) : FIF_UNKNOWN;
}

CImage* ReadDDS(const std::uint8_t* data, std::size_t size)
{
    if (size < DDS_PIXELS_START || std::memcmp(data, "DDS ", DDS_MAGIC_SIZE) != 0)
        return nullptr;
    DDSHeader header;
    std::memcpy(&header, data + DDS_MAGIC_SIZE, sizeof header);
    if (header.size != sizeof(DDSHeader) || header.pixelFormat.size != sizeof(DDSPixelFormat))
        return nullptr;
    std::size_t start = DDS_PIXELS_START;
    if ((header.pixelFormat.flags & DDPF_FOURCC) && header.pixelFormat.fourCC == FourCC('D', 'X', '1', '0')) {
        if (size < DDS_DX10_PIXELS_START)
            return nullptr;
        start = DDS_DX10_PIXELS_START;
    }
    // The bytes present bound what InitFromDDS takes; the limits bound it further.
    if (!WithinLimits(header.width, header.height, header.depth ? header.depth : 1,
                      std::max<std::uint32_t>(header.pixelFormat.rgbBitCount / 8, 1)))
        return nullptr;
    auto image = std::make_unique<CImage>();
    if (size - start > std::numeric_limits<std::uint32_t>::max() ||
        !image->InitFromDDS(header, data + start, std::uint32_t(size - start)))
        return nullptr;
    return image.release();
}

namespace {

bool CheckPicture(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size, int nesting)
{
    CClaim claim;
    if (!ReadClaim(format, data, size, claim) || claim.width > UINT32_MAX || claim.height > UINT32_MAX)
        return false;
    // Pictures of fewer bits are widened to 24 bits once decoded.
    const std::uint64_t bytesPerPixel = (std::max<std::uint64_t>(claim.bitsPerPixel, 24) + 7) / 8;
    if (!WithinLimits(claim.width, claim.height, 1, bytesPerPixel) || claim.fewestBytes > size)
        return false;
    std::uint64_t mostPixels;
    if (__builtin_mul_overflow(CImage::GetDecodeLimits().maxPixelsPerByte, std::uint64_t(size), &mostPixels))
        mostPixels = std::numeric_limits<std::uint64_t>::max();
    if (claim.width * claim.height > mostPixels)
        return false;
    return std::all_of(claim.nested.begin(), claim.nested.end(), [nesting](const CNestedPicture& picture) {
        return nesting < c_maxNestedPictures && CheckPicture(picture.format, picture.data, picture.size, nesting + 1);
    });
}

} // namespace

bool CheckHeader(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size)
{
    const CDecoderMessages messages;
    return CheckPicture(format, data, size, 0);
}

BitmapPtr DecodeBitmap(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size)
{
    if (format == FIF_DDS) {
        const std::unique_ptr<CImage> image(ReadDDS(data, size));
        if (!image)
            return nullptr;
        // The first slice, its rows bottom first as the image keeps them.
        const unsigned bits = image->GetBytesPerPixel() * 8;
        return BitmapPtr(FreeImage_ConvertFromRawBits(image->Data(), int(image->Width()), int(image->Height()),
                                                      int(image->Width() * image->GetBytesPerPixel()), bits, 0, 0, 0,
                                                      false));
    }
    const CDecoderMessages messages;
    if (!CheckHeader(format, data, size))
        return nullptr;
    const MemoryPtr memory = freeimage::OpenMemory(data, size);
    BitmapPtr bitmap(memory ? FreeImage_LoadFromMemory(format, memory.get(), 0) : nullptr);
    // The decoder may read a header otherwise than the claim did: the picture it made must
    // fit the limits too, at the 24 bits or more it is widened to.
    if (bitmap) {
        const std::uint64_t bytesPerPixel = (std::max<std::uint64_t>(FreeImage_GetBPP(bitmap.get()), 24) + 7) / 8;
        if (!WithinLimits(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get()), 1, bytesPerPixel))
            return nullptr;
    }
    return bitmap;
}

} // namespace kbe::decoding
