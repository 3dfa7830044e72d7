#include "Resources/GImageDecoding.h"

#include <Brannick/GImage.h>

#include <System/RegularFile.h>
#include <System/SystemPaths.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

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

// The bytes as FreeImage's memory stream, which only reads them.
MemoryPtr OpenMemory(const std::uint8_t* data, std::size_t size)
{
    if (size > std::size_t(std::numeric_limits<DWORD>::max()))
        return nullptr;
    return MemoryPtr(FreeImage_OpenMemory(const_cast<BYTE*>(data), DWORD(size)));
}

std::uint32_t Little16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

std::uint32_t Big16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]);
}

// What a header says of its picture.
struct CClaim
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t bitsPerPixel = 0;
};

// Headers FreeImage reads only together with the pixels, or reads unsafely, read here. False
// when the bytes hold no such header.
bool ClaimOfGIF(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    // The logical screen, then the first picture's own size, which FreeImage allocates.
    if (size < 13)
        return false;
    claim = {Little16(data + 6), Little16(data + 8), 8};
    std::size_t at = 13;
    if (data[10] & 0x80)
        at += 3u << ((data[10] & 7) + 1);
    while (at < size) {
        if (data[at] == 0x2C) {
            if (at + 9 > size)
                return false;
            claim.width = std::max<std::uint64_t>(claim.width, Little16(data + at + 5));
            claim.height = std::max<std::uint64_t>(claim.height, Little16(data + at + 7));
            return true;
        }
        if (data[at] != 0x21 || at + 2 > size)
            return false;
        // An extension: its label, then sub-blocks up to an empty one.
        at += 2;
        while (at < size && data[at] != 0)
            at += std::size_t(data[at]) + 1;
        ++at;
    }
    return false;
}

bool ClaimOfSGI(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 12)
        return false;
    const std::uint64_t channels = std::max<std::uint32_t>(Big16(data + 10), 1);
    claim = {Big16(data + 6), Big16(data + 8), std::uint64_t(data[2] == 1 ? 8 : 8 * data[3]) * channels};
    return true;
}

// WBMP sizes are multi-byte integers: seven bits a byte, the top bit set on all but the last.
bool ReadMultiByte(const std::uint8_t* data, std::size_t size, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int bytes = 0; at < size && bytes < 5; ++bytes) {
        const std::uint8_t b = data[at++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

bool ClaimOfWBMP(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    std::size_t at = 0;
    std::uint64_t type = 0, fixed = 0;
    claim.bitsPerPixel = 1;
    return ReadMultiByte(data, size, at, type) && ReadMultiByte(data, size, at, fixed) &&
        ReadMultiByte(data, size, at, claim.width) && ReadMultiByte(data, size, at, claim.height);
}

// A portable anymap header (P1 to P6) is read here: FreeImage's reader takes its decimal
// numbers without an overflow check, so a width of many digits wraps and the pixels are
// written past the picture. Numbers beyond the int range, or a header cut short, are refused.
bool ReadPNMNumber(const std::uint8_t* data, std::size_t size, std::size_t& at, std::uint64_t& value)
{
    while (at < size && (std::isspace(data[at]) || data[at] == '#')) {
        if (data[at] == '#')
            while (at < size && data[at] != '\n' && data[at] != '\r')
                ++at;
        else
            ++at;
    }
    const std::size_t start = at;
    value = 0;
    for (; at < size && std::isdigit(data[at]); ++at) {
        value = value * 10 + std::uint64_t(data[at] - '0');
        if (value > std::uint64_t(INT_MAX))
            return false;
    }
    return at > start;
}

bool ClaimOfPNM(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        return false;
    const int kind = data[1] - '0';
    std::size_t at = 2;
    std::uint64_t maximum = 1;
    if (!ReadPNMNumber(data, size, at, claim.width) || !ReadPNMNumber(data, size, at, claim.height))
        return false;
    const bool bitmap = kind == 1 || kind == 4;
    if (!bitmap && (!ReadPNMNumber(data, size, at, maximum) || maximum == 0 || maximum > 65535))
        return false;
    const std::uint64_t channels = kind == 3 || kind == 6 ? 3 : 1;
    claim.bitsPerPixel = bitmap ? 1 : channels * (maximum > 255 ? 16 : 8);
    return true;
}

// A Targa header is read here, before FreeImage's header reader, which sizes a buffer by the
// file's footer area even when the file is shorter than header and footer together.
bool ClaimOfTGA(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 18)
        return false;
    claim = {Little16(data + 12), Little16(data + 14), data[16]};
    return true;
}

// FreeImage takes each icon's byte count from the directory and allocates it before reading,
// its header reader too: every icon listed must lie within the file.
bool IconDirectoryFits(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return false;
    const std::size_t count = Little16(data + 4);
    if (6 + 16 * count > size)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + 6 + 16 * i;
        const std::uint64_t bytes = Little16(entry + 8) | std::uint64_t(Little16(entry + 10)) << 16;
        const std::uint64_t offset = Little16(entry + 12) | std::uint64_t(Little16(entry + 14)) << 16;
        if (offset + bytes > size)
            return false;
    }
    return true;
}

bool ClaimByFreeImage(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    const MemoryPtr memory = OpenMemory(data, size);
    if (!memory)
        return false;
    const BitmapPtr header(FreeImage_LoadFromMemory(format, memory.get(), FIF_LOAD_NOPIXELS));
    if (!header)
        return false;
    claim = {FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()), FreeImage_GetBPP(header.get())};
    return true;
}

bool ClaimOf(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    switch (format) {
    case FIF_GIF:
        return ClaimOfGIF(data, size, claim);
    case FIF_SGI:
        return ClaimOfSGI(data, size, claim);
    case FIF_WBMP:
        return ClaimOfWBMP(data, size, claim);
    case FIF_KOALA:
        claim = {320, 200, 8};
        return true;
    case FIF_TARGA:
        return ClaimOfTGA(data, size, claim);
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
        return ClaimOfPNM(data, size, claim);
    case FIF_ICO:
        return IconDirectoryFits(data, size) && ClaimByFreeImage(format, data, size, claim);
    default:
        return FreeImage_FIFSupportsNoPixels(format) && ClaimByFreeImage(format, data, size, claim);
    }
}

// Where the Targa run-length packets from `start` have covered all pixels. A packet that runs
// past the last pixel is refused (as an end beyond every file): FreeImage's reader would write
// it beyond the picture.
std::uint64_t RunLengthEnd(const std::uint8_t* data, std::size_t size, std::uint64_t start, std::uint64_t pixels,
                           std::uint64_t pixelBytes)
{
    std::uint64_t at = start, covered = 0;
    while (covered < pixels) {
        if (at >= size)
            return at + 1;
        const std::uint64_t count = (data[at] & 0x7Fu) + 1;
        at += 1 + (data[at] & 0x80 ? pixelBytes : count * pixelBytes);
        covered += count;
    }
    return covered == pixels ? at : std::numeric_limits<std::uint64_t>::max();
}

// The fewest bytes a file can hold the claimed picture in, for the formats where that is
// known: raw pixels, run-length packets walked to the picture's end, and deflate streams that
// shrink pixels by a bounded ratio; a header cut short needs its whole length. 0 where the
// encoding can describe a picture of any size in a few bytes.
std::uint64_t FewestBytes(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size, const CClaim& claim)
{
    const std::uint64_t pixels = claim.width * claim.height;
    switch (format) {
    case FIF_PNG:
        // Deflate writes at most 258 bytes for two bits.
        return pixels * claim.bitsPerPixel / 8 / 1032;
    case FIF_TARGA: {
        if (size < 18)
            return 18;
        // The pixels start after the header, the picture's name and the colour map; the
        // run-length reader sizes its buffer by what follows them.
        const std::uint64_t start =
            18 + std::uint64_t(data[0]) + Little16(data + 5) * ((std::uint64_t(data[7]) + 7) / 8);
        // A version 2 file ends in a footer of 26 bytes that the pixels must leave room for.
        constexpr std::size_t FOOTER = 26;
        const bool footer = size >= 18 && std::memcmp(data + size - 18, "TRUEVISION-XFILE.", 18) == 0;
        const std::uint64_t pixelBytes = (std::uint64_t(data[16]) + 7) / 8;
        const std::uint8_t type = data[2];
        constexpr std::uint64_t REFUSED = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t end = REFUSED; // no image, or no known kind
        if (type == 1 || type == 2 || type == 3)
            end = start + pixels * pixelBytes;
        else if (type == 9 || type == 10 || type == 11)
            end = RunLengthEnd(data, size - (footer ? std::min(size, FOOTER) : 0), start, pixels, pixelBytes);
        return footer && end != REFUSED ? end + FOOTER : end;
    }
    case FIF_BMP: {
        // Only uncompressed rows (BI_RGB, BI_BITFIELDS) have a size: run lengths may skip
        // and end the picture early.
        if (size < 18)
            return 18;
        const bool infoHeader = Little16(data + 14) >= 40;
        if (infoHeader && size < 34)
            return 34;
        const std::uint32_t compression = infoHeader ? Little16(data + 30) | Little16(data + 32) << 16 : 0;
        if (compression != 0 && compression != 3)
            return 0;
        return (claim.width * claim.bitsPerPixel + 31) / 32 * 4 * claim.height;
    }
    default:
        return 0;
    }
}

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
    const MemoryPtr memory = OpenMemory(data, size);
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

bool CheckHeader(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size)
{
    CClaim claim;
    if (!ClaimOf(format, data, size, claim) || claim.width > UINT32_MAX || claim.height > UINT32_MAX)
        return false;
    // Pictures of fewer bits are widened to 24 bits once decoded.
    const std::uint64_t bytesPerPixel = (std::max<std::uint64_t>(claim.bitsPerPixel, 24) + 7) / 8;
    return WithinLimits(claim.width, claim.height, 1, bytesPerPixel) && FewestBytes(format, data, size, claim) <= size;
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
    if (!CheckHeader(format, data, size))
        return nullptr;
    const MemoryPtr memory = OpenMemory(data, size);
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
