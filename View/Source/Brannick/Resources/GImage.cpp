/*
 * Loads, holds, transforms and saves pictures whose pixels sit in one tightly packed block.
 * Loading finds the format from the bytes, decodes within the process-wide limits, and then either
 * copies a FreeImage bitmap into the block or takes DDS pixels directly. Flips and quarter turns
 * work on the block, while scaling and saving first turn its first level back into a FreeImage
 * bitmap. New pixels are built in a separate block and put in place last, so a failed load or
 * transform leaves the picture as it was. Pictures returned as raw pointers by the creating and
 * cloning methods belong to the caller.
 */
#include <Brannick/GImage.h>

#include "Resources/GFreeImageSupport.h"
#include "Resources/GImageDecoding.h"

#include <Brannick/GRenderConfigManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace kbe {

using freeimage::BitmapPtr;
using freeimage::MemoryPtr;

std::atomic<CImage::EnExportBPP> CImage::ms_enBpp{CImage::EXPORT_BPP_AUTO};
std::atomic<std::uint64_t> CImage::ms_maxDecodePixels{DecodeLimits{}.maxPixels};
std::atomic<std::uint64_t> CImage::ms_maxDecodeBytes{DecodeLimits{}.maxBytes};
std::atomic<std::uint64_t> CImage::ms_maxDecodePixelsPerByte{DecodeLimits{}.maxPixelsPerByte};

namespace {

void LogError(const std::wstring& message, EnLogLevel level = LL_FAILED_OPERATION)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

// The block is left uninitialised, so the caller must fill all of it. A size that saturated in
// CalculateSize ends here as std::bad_alloc rather than as a small block.
std::unique_ptr<std::uint8_t[]> AllocateBlock(std::uint64_t size)
{
    if (size > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    return std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(size));
}

bool IsRenderSystem4()
{
    return CRenderConfigManager::GetInstance()->GetRenderSystem() == CRenderConfigManager::RS_ANGLE;
}

// Sticks at the largest value on overflow. A wrapped sum would look like a small, valid size, and
// the copy that follows would run past the block.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

// The format of a picture file: its contents first, its name only when the contents say
// nothing.
FREE_IMAGE_FORMAT FindFileFormat(const std::vector<std::uint8_t>& bytes, const std::wstring& path)
{
    const FREE_IMAGE_FORMAT format = decoding::FormatOfBytes(bytes.data(), bytes.size());
    return format != FIF_UNKNOWN ? format : freeimage::FormatFromFileName(path);
}

constexpr std::uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_LUMINANCE = 0x20000;

// Accepts two layouts, 32-bit colour with alpha and 8-bit grey. All the others give PF_UNKNOWN,
// which makes InitFromDDS refuse the picture.
EnPixelFormat ClassifyDDS(const DDSPixelFormat& pf)
{
    // Tested before the masks, because with this flag the pixels are described by the
    // four-character code and the masks mean nothing. Block-compressed and DX10 files end here.
    if (pf.flags & DDPF_FOURCC)
        return PF_UNKNOWN;
    // The masks apply to a little-endian 32-bit value, so red at 0x00FF0000 is the third byte in
    // memory and the order is blue, green, red, alpha.
    if ((pf.flags & DDPF_RGB) && (pf.flags & DDPF_ALPHAPIXELS) && pf.rgbBitCount == 32 && pf.rBitMask == 0x00FF0000 &&
        pf.gBitMask == 0x0000FF00 && pf.bBitMask == 0x000000FF && pf.aBitMask == 0xFF000000)
        return PF_A8R8G8B8;
    if ((pf.flags & DDPF_LUMINANCE) && !(pf.flags & DDPF_ALPHAPIXELS) && pf.rgbBitCount == 8 && pf.rBitMask == 0xFF)
        return PF_L8;
    return PF_UNKNOWN;
}

// The picture of encoded bytes of a known format: DDS by the engine's reader, every other
// format through FreeImage within the decode limits. Null when it cannot be decoded.
CImage* DecodeImage(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size)
{
    if (format == FIF_DDS)
        return decoding::ReadDDS(data, size);
    BitmapPtr bitmap = decoding::DecodeBitmap(format, data, size);
    if (!bitmap)
        return nullptr;
    auto image = std::make_unique<CImage>();
    // InitFromBitmap may unload the bitmap it is given and put a converted one in its place.
    // Ownership therefore leaves the smart pointer first, and whatever the plain pointer names
    // afterwards is unloaded.
    FIBITMAP* filled = bitmap.release();
    const bool ok = image->InitFromBitmap(filled, format);
    FreeImage_Unload(filled);
    return ok ? image.release() : nullptr;
}

// Normal maps: heights from luminance, normals from triangles of samples around each pixel.
constexpr int NORMAL_SAMPLE_ANGLES = 8;
// This is 3.1415 / 180, slightly under the exact factor. WriteNormals truncates the offsets it
// computes with it to whole pixels, so another value can move a sample by one pixel.
constexpr float DEGREES_TO_RADIANS = 0.017452778f;
constexpr float NORMAL_EPSILON = 1.1920929e-7f;

// Needs a 24-bit bitmap. Returns one height per pixel, row by row in scanline order, which
// WriteNormals indexes the same way.
std::vector<float> HeightsOf(FIBITMAP* bitmap, float heightScale)
{
    const int width = int(FreeImage_GetWidth(bitmap)), height = int(FreeImage_GetHeight(bitmap));
    std::vector<float> heights(std::size_t(width) * height);
    // Luminance is never negative, so smallest stays 0 and the brightest pixel gets the full
    // heightScale. With a brightest luminance of 200 and a heightScale of 2, a luminance of 100
    // becomes 100 * 2 / 200 = 1.
    float smallest = 0.0f, largest = 0.0f;
    for (int y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < width; ++x) {
            const BYTE* p = line + 3 * x;
            const float luminance = 0.2989f * p[FI_RGBA_RED] + 0.587f * p[FI_RGBA_GREEN] + 0.114f * p[FI_RGBA_BLUE];
            heights[std::size_t(y) * width + x] = luminance;
            smallest = std::min(smallest, luminance);
            largest = std::max(largest, luminance);
        }
    }
    // A picture without any range of luminance is flat.
    const float range = largest - smallest;
    for (float& h : heights)
        h = range > 0.0f ? (h - smallest) * heightScale / range : 0.0f;
    return heights;
}

// Overwrites the 24-bit bitmap with normals, each the average over eight triangles turned in steps
// of 45 degrees around the pixel. Heights come from the separate array, so pixels already
// overwritten do not affect later ones.
void WriteNormals(FIBITMAP* bitmap, const std::vector<float>& heights, float sampleRadius)
{
    const int width = int(FreeImage_GetWidth(bitmap)), height = int(FreeImage_GetHeight(bitmap));
    // The sample offsets are the same for every pixel: angle a, a + 60 and a + 120 degrees.
    int offsets[NORMAL_SAMPLE_ANGLES][3][2];
    for (int k = 0; k < NORMAL_SAMPLE_ANGLES; ++k)
        for (int j = 0; j < 3; ++j) {
            // For k = 1 the corners lie at 45, 105 and 165 degrees.
            const float radians = float(45 * k + 60 * j) * DEGREES_TO_RADIANS;
            // The cast drops the fraction. A radius from 0 up to but not including 1 makes all
            // offsets 0, so all triangles collapse to a point and the whole map becomes 128, 128,
            // 128.
            offsets[k][j][0] = int(std::cos(radians) * sampleRadius);
            offsets[k][j][1] = int(std::sin(radians) * sampleRadius);
        }
    // Maps -1..1 to a byte: -1 gives 0, 0 gives 128, and 1 gives 256, which the clamp brings down
    // to 255.
    const auto toByte = [](float c) { return BYTE(std::clamp(int(c * 128.0f + 128.0f), 0, 255)); };
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < width; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (const auto& triple : offsets) {
                float point[3][3];
                for (int j = 0; j < 3; ++j) {
                    // Samples beyond the border use the nearest edge pixel. Several corners may
                    // then coincide, which is one way a triangle loses its area.
                    const int px = std::clamp(x + triple[j][0], 0, width - 1);
                    const int py = std::clamp(y + triple[j][1], 0, height - 1);
                    point[j][0] = float(px);
                    point[j][1] = float(py);
                    point[j][2] = heights[std::size_t(py) * width + px];
                }
                const float e1[3] = {point[1][0] - point[0][0], point[1][1] - point[0][1], point[1][2] - point[0][2]};
                const float e2[3] = {point[2][0] - point[0][0], point[2][1] - point[0][1], point[2][2] - point[0][2]};
                // The cross product of two edges. The corners run by increasing angle, so on level
                // ground x and y are 0 and z is positive; if all eight triangles count, the pixel
                // becomes red 128, green 128, blue 255.
                const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A triangle without area has no direction, and dividing by its length would give
                // NaN or huge values. It adds nothing to the sum.
                if (length < NORMAL_EPSILON)
                    continue;
                for (int i = 0; i < 3; ++i)
                    sum[i] += n[i] / length;
            }
            BYTE* p = line + 3 * x;
            // 0.125 is one over NORMAL_SAMPLE_ANGLES and must change with it. Skipped triangles
            // still count in the divisor: on level ground with four of eight skipped, z is 0.5 and
            // blue is 192.
            p[FI_RGBA_RED] = toByte(sum[0] * 0.125f);
            p[FI_RGBA_GREEN] = toByte(sum[1] * 0.125f);
            p[FI_RGBA_BLUE] = toByte(sum[2] * 0.125f);
        }
    }
}

} // namespace

CImage::~CImage() = default;

bool CImage::IsValid() const
{
    return m_data && m_width && m_height && m_depth && m_format != PF_UNKNOWN;
}

CImage::EnExportBPP CImage::GetDefaultExportBPP()
{
    return ms_enBpp.load(std::memory_order_relaxed);
}

void CImage::SetDefaultExportBPP(EnExportBPP bpp)
{
    ms_enBpp.store(bpp, std::memory_order_relaxed);
}

CImage::DecodeLimits CImage::GetDecodeLimits()
{
    return {ms_maxDecodePixels.load(std::memory_order_relaxed), ms_maxDecodeBytes.load(std::memory_order_relaxed),
            ms_maxDecodePixelsPerByte.load(std::memory_order_relaxed)};
}

// The three limits are stored one by one, so a thread that calls GetDecodeLimits meanwhile can get
// a mix of old and new values.
void CImage::SetDecodeLimits(const DecodeLimits& limits)
{
    ms_maxDecodePixels.store(limits.maxPixels, std::memory_order_relaxed);
    ms_maxDecodeBytes.store(limits.maxBytes, std::memory_order_relaxed);
    ms_maxDecodePixelsPerByte.store(limits.maxPixelsPerByte, std::memory_order_relaxed);
}

// Tells how the bytes behind a label are really ordered. Bytes blue, green, red, alpha read as one
// little-endian integer are 0xAARRGGBB, hence PF_A8R8G8B8 for PF_B8G8R8A8 when nothing was
// swapped.
EnPixelFormat CImage::GetLayoutFormat(EnPixelFormat label)
{
    // FreeImage keeps blue first in memory; the table's packed integers put red in the
    // highest byte for these. Render system 4 has had red and blue swapped on reading.
    const bool redFirst = IsRenderSystem4();
    switch (label) {
    case PF_B8G8R8:
        return redFirst ? PF_B8G8R8 : PF_R8G8B8;
    case PF_B8G8R8A8:
        return redFirst ? PF_A8B8G8R8 : PF_A8R8G8B8;
    default:
        return label;
    }
}

// Sets the description of the pixels and all that is derived from it, but neither m_data nor
// m_pixelType. The caller must install a block of m_size bytes to match.
void CImage::SetFields(std::uint32_t width, std::uint32_t height, std::uint32_t depth, EnPixelFormat format,
                       std::uint32_t numMipmaps)
{
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_format = format;
    m_numMipmaps = numMipmaps;
    m_bytesPerPixel = CPixelUtil::GetNumElemBytes(format);
    m_flags = (CPixelUtil::IsCompressed(format) ? IF_COMPRESSED : 0u) | (depth != 1 ? IF_3D_TEXTURE : 0u);
    m_size = CalculateSize(numMipmaps, width, height, depth, format);
}

// Allocates before touching the fields, so a failed allocation leaves the old picture whole. The
// old pixels are freed on return and the new ones are still uninitialised.
void CImage::PrepareSetData(std::uint32_t width, std::uint32_t height, std::uint32_t depth, EnPixelFormat format,
                            std::uint32_t numMipmaps)
{
    auto block = AllocateBlock(CalculateSize(numMipmaps, width, height, depth, format));
    SetFields(width, height, depth, format, numMipmaps);
    m_data = std::move(block);
}

// numMipmaps counts the levels after the first, so 0 means one level. At one byte per pixel, a 4x2
// picture with two further levels takes 8 + 2 + 1 = 11 bytes.
std::uint64_t CImage::CalculateSize(std::uint32_t numMipmaps, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t depth, EnPixelFormat format)
{
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level <= numMipmaps; ++level) {
        total = SaturatingAdd(total, CPixelUtil::GetMemorySize(width, height, depth, format));
        // Halving reaches this point after at most 32 steps, so a huge numMipmaps costs no long
        // loop. It also ends the loop for the largest 32-bit count, which level could never
        // exceed.
        if (width <= 1 && height <= 1 && depth <= 1) {
            // Every further level is as small as this one.
            const std::uint64_t rest =
                SaturatingMultiply(numMipmaps - level, CPixelUtil::GetMemorySize(width, height, depth, format));
            return SaturatingAdd(total, rest);
        }
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        depth = std::max(depth / 2, 1u);
    }
    return total;
}

// The source must hold the bytes of all levels and slices, as CalculateSize counts them. It must
// not point into this picture's own pixels, which are freed before the copy. Null gives a zeroed
// picture.
void CImage::SetData(const void* data, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                     EnPixelFormat format, std::uint32_t numMipmaps)
{
    PrepareSetData(width, height, depth, format, numMipmaps);
    if (data)
        std::memcpy(m_data.get(), data, std::size_t(m_size));
    else
        std::memset(m_data.get(), 0, std::size_t(m_size));
}

// pitch is the distance in bytes between the starts of two source rows. Three 24-bit pixels with a
// pitch of 12 are read at 0, 12 and 24 and written at 0, 9 and 18. As in SetData, the source must
// not be this picture's own block.
void CImage::SetPitchedData(const void* data, std::uint32_t width, std::uint32_t height, std::uint32_t pitch,
                            std::uint32_t depth, EnPixelFormat format, std::uint32_t numMipmaps)
{
    PrepareSetData(width, height, depth, format, numMipmaps);
    const std::size_t rowBytes = std::size_t(m_bytesPerPixel) * width;
    std::size_t copied = 0;
    if (data) {
        const auto* source = static_cast<const std::uint8_t*>(data);
        for (std::uint32_t row = 0; row < height && copied + rowBytes <= m_size; ++row, copied += rowBytes)
            std::memcpy(m_data.get() + copied, source + std::size_t(pitch) * row, rowBytes);
    }
    // Just the first slice of the first level is copied. Later slices and levels, or the whole
    // block for a null source, are zeroed here because the allocation left them undefined.
    std::memset(m_data.get() + copied, 0, std::size_t(m_size) - copied);
}

// The caller owns the copy. A picture without pixels gives a copy that has the same fields and no
// block.
CImage* CImage::Clone() const
{
    auto copy = std::make_unique<CImage>();
    copy->SetFields(m_width, m_height, m_depth, m_format, m_numMipmaps);
    // SetFields works the flags out from format and depth alone, so the original's flags are put
    // back over them.
    copy->m_flags = m_flags;
    copy->m_pixelType = m_pixelType;
    if (m_data) {
        copy->m_data = AllocateBlock(m_size);
        std::memcpy(copy->m_data.get(), m_data.get(), std::size_t(m_size));
    }
    return copy.release();
}

// Installs transformed pixels as a flat picture with a single level: further levels and slices are
// dropped, since they would no longer match. The block must hold width * height pixels in the
// current format.
void CImage::AdoptFirstLevel(std::uint32_t width, std::uint32_t height, std::unique_ptr<std::uint8_t[]> pixels)
{
    SetFields(width, height, 1, m_format, 0);
    m_data = std::move(pixels);
}

// Returns this picture in all cases, so calls can be chained. Empty and compressed pictures stay
// unchanged, because compressed data has no single pixels to move.
CImage* CImage::FlipX()
{
    if (!m_data || CPixelUtil::IsCompressed(m_format))
        return this;
    const std::size_t bpp = m_bytesPerPixel, rowBytes = bpp * m_width;
    auto pixels = AllocateBlock(std::uint64_t(rowBytes) * m_height);
    for (std::uint32_t y = 0; y < m_height; ++y) {
        const std::uint8_t* source = m_data.get() + rowBytes * y;
        std::uint8_t* target = pixels.get() + rowBytes * y;
        // Pixels move whole, so the bytes inside one keep their order. In a row of four, pixel 0
        // goes to 3 and pixel 1 to 2.
        for (std::uint32_t x = 0; x < m_width; ++x)
            std::memcpy(target + bpp * (m_width - 1 - x), source + bpp * x, bpp);
    }
    AdoptFirstLevel(m_width, m_height, std::move(pixels));
    return this;
}

CImage* CImage::FlipY()
{
    if (!m_data || CPixelUtil::IsCompressed(m_format))
        return this;
    const std::size_t rowBytes = std::size_t(m_bytesPerPixel) * m_width;
    auto pixels = AllocateBlock(std::uint64_t(rowBytes) * m_height);
    for (std::uint32_t y = 0; y < m_height; ++y)
        std::memcpy(pixels.get() + rowBytes * y, m_data.get() + rowBytes * (m_height - 1 - y), rowBytes);
    AdoptFirstLevel(m_width, m_height, std::move(pixels));
    return this;
}

// Turns counterclockwise for positive angles when row 0 is the bottom one. An angle that is not a
// multiple of 90 changes nothing.
CImage* CImage::Rotate(std::int32_t angle)
{
    if (angle % 90 != 0 || !m_data || CPixelUtil::IsCompressed(m_format))
        return this;
    // Brings the count of turns into 0..3 for negative angles too: -90 gives -1, then 3, and 450
    // gives 5, then 1. Zero turns still run the copy below, which drops further levels and slices.
    const int quarterTurns = ((angle / 90) % 4 + 4) % 4;
    const std::uint32_t w = m_width, h = m_height;
    const std::uint32_t newWidth = quarterTurns % 2 ? h : w, newHeight = quarterTurns % 2 ? w : h;
    const std::size_t bpp = m_bytesPerPixel;
    auto pixels = AllocateBlock(std::uint64_t(bpp) * w * h);
    // For every target pixel, the source pixel it comes from (y counts from the bottom row).
    for (std::uint32_t ty = 0; ty < newHeight; ++ty)
        for (std::uint32_t tx = 0; tx < newWidth; ++tx) {
            std::uint32_t sx = tx, sy = ty;
            switch (quarterTurns) {
            case 1:
                // With w = 3 and h = 2, target (1, 0) takes source (0, 0): the bottom left pixel
                // moves to the bottom right.
                sx = ty, sy = h - 1 - tx;
                break;
            case 2:
                sx = w - 1 - tx, sy = h - 1 - ty;
                break;
            case 3:
                sx = w - 1 - ty, sy = tx;
                break;
            default:
                break;
            }
            std::memcpy(pixels.get() + bpp * (std::size_t(ty) * newWidth + tx),
                        m_data.get() + bpp * (std::size_t(sy) * w + sx), bpp);
        }
    AdoptFirstLevel(newWidth, newHeight, std::move(pixels));
    return this;
}

// Goes through a FreeImage bitmap and back, so the format can change: 8-bit pixels return as
// 24-bit colour. When a step fails the picture keeps its old size and pixels.
CImage* CImage::Scale(std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0) {
        LogError(L"invalid scale size: " + std::to_wstring(width) + L"-" + std::to_wstring(height));
        return this;
    }
    if (width == m_width && height == m_height) {
        LogError(L"same scale size, no need to scale.", LL_INVALID_ARGUMENT);
        return this;
    }
    // FreeImage takes signed sizes, and a larger value would turn negative in the cast.
    if (width > unsigned(INT_MAX) || height > unsigned(INT_MAX))
        return this;
    const BitmapPtr source(ConvertToBitmap());
    if (!source)
        return this;
    FIBITMAP* scaled = FreeImage_Rescale(source.get(), int(width), int(height), FILTER_BILINEAR);
    if (!scaled)
        return this;
    // BMP's fourth byte is unused, not alpha: a scaled X8R8G8B8 picture stays one. The bytes
    // are already in the order the render system wants, so they are not reordered again.
    FillFromBitmap(scaled, m_format == PF_X8R8G8B8 ? int(FIF_BMP) : -1, false);
    // FillFromBitmap may have swapped in a converted bitmap, so this unloads the one the pointer
    // names now, whether or not the fill succeeded.
    FreeImage_Unload(scaled);
    return this;
}

// The caller owns the result. FlipX returns the object it was called on, so the pointer is the
// clone itself; a compressed picture gives an unchanged copy.
CImage* CImage::FlipXToImage() const
{
    return Clone()->FlipX();
}

CImage* CImage::FlipYToImage() const
{
    return Clone()->FlipY();
}

// Unlike Rotate, an angle that is not a multiple of 90 gives null, not an unchanged picture.
CImage* CImage::RotateToImage(std::int32_t angle) const
{
    return angle % 90 != 0 ? nullptr : Clone()->Rotate(angle);
}

// A zero size gives null. The current size, or a failure inside Scale, gives an unchanged copy
// instead.
CImage* CImage::ScaleToImage(std::uint32_t width, std::uint32_t height) const
{
    return width == 0 || height == 0 ? nullptr : Clone()->Scale(width, height);
}

void CImage::RescaleImage(std::uint32_t, std::uint32_t, std::uint32_t)
{
    KBE_THROW(L"CImage::RescaleImage not implemented yet.");
}

// Copies the first slice of the first level into a new bitmap, which the caller must unload. Null
// means the picture is empty, too large for FreeImage's signed sizes, or in a layout it cannot
// hold.
FIBITMAP* CImage::ConvertToBitmap() const
{
    if (!m_data || m_width == 0 || m_height == 0 || m_bytesPerPixel == 0 || m_width > unsigned(INT_MAX) ||
        m_height > unsigned(INT_MAX))
        return nullptr;
    FREE_IMAGE_TYPE type = FIT_BITMAP;
    unsigned redMask = 0, greenMask = 0, blueMask = 0;
    switch (m_format) {
    case PF_FLOAT32_RGB:
        type = FIT_RGBF;
        break;
    case PF_FLOAT32_RGBA:
        type = FIT_RGBAF;
        break;
    case PF_SHORT_RGBA:
        type = FIT_RGBA16;
        break;
    case PF_SHORT_RGB:
        type = FIT_RGB16;
        break;
    // Grey 16-bit pictures and 5-6-5 pictures would read as 5-5-5 colour in a standard bitmap.
    case PF_L16:
        // Signed and unsigned grey share one pixel format, so the data type recorded on loading
        // decides between them.
        type = m_pixelType == PDT_SHORT ? FIT_INT16 : FIT_UINT16;
        break;
    case PF_R5G6B5:
        redMask = FI16_565_RED_MASK, greenMask = FI16_565_GREEN_MASK, blueMask = FI16_565_BLUE_MASK;
        break;
    default:
        break;
    }
    FIBITMAP* bitmap =
        FreeImage_AllocateT(type, int(m_width), int(m_height), int(m_bytesPerPixel * 8), redMask, greenMask, blueMask);
    if (!bitmap)
        return nullptr;
    const std::size_t rowBytes = std::size_t(m_bytesPerPixel) * m_width;
    // The bitmap's row must be at least as long as the bytes copied into it. A FreeImage type with
    // smaller pixels than the format would otherwise be written past its row.
    if (FreeImage_GetLine(bitmap) < rowBytes) {
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    // A 32-bit bitmap's fourth byte is alpha; the X8 formats' fourth byte is unused, and
    // written out as it stands it would make the picture transparent.
    const bool opaque = m_format == PF_X8R8G8B8 || m_format == PF_X8B8G8R8;
    // Copied row by row because FreeImage pads scanlines to a multiple of four bytes: three 24-bit
    // pixels take 9 bytes here and 12 there.
    for (std::uint32_t y = 0; y < m_height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, int(y));
        std::memcpy(line, m_data.get() + rowBytes * y, rowBytes);
        if (opaque)
            for (std::uint32_t x = 0; x < m_width; ++x)
                line[4 * x + 3] = 0xFF;
    }
    return bitmap;
}

// The caller must unload the result. formatId is written just on success and keeps its old value
// otherwise.
FIBITMAP* CImage::LoadToBitmap(const std::wstring& path, int& formatId)
{
    const std::optional<std::vector<std::uint8_t>> bytes = decoding::ReadPictureFile(path);
    if (!bytes)
        return nullptr;
    const FREE_IMAGE_FORMAT format = FindFileFormat(*bytes, path);
    if (format == FIF_UNKNOWN) {
        LogError(L"image format unknown, path: " + path);
        return nullptr;
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        LogError(L"image format not supported, path: " + path);
        return nullptr;
    }
    FIBITMAP* bitmap = decoding::DecodeBitmap(format, bytes->data(), bytes->size()).release();
    if (bitmap)
        formatId = format;
    return bitmap;
}

// For freshly decoded bitmaps, whose bytes are still in FreeImage's order. The caller unloads the
// bitmap afterwards whatever the result, through the same pointer, as it may have been replaced.
bool CImage::InitFromBitmap(FIBITMAP*& bitmap, int formatId)
{
    return FillFromBitmap(bitmap, formatId, true);
}

// Chooses a pixel format for the bitmap, copies its rows without padding and takes them over. On
// failure the picture is unchanged, though the bitmap may already be a converted one.
bool CImage::FillFromBitmap(FIBITMAP*& bitmap, int formatId, bool reorderForRenderSystem)
{
    const auto refuse = [] {
        LogError(L"convert image to compatible format failed.");
        return false;
    };
    if (!bitmap)
        return refuse();
    // Replaces the caller's bitmap and unloads the old one. If the conversion fails, the old
    // bitmap stays valid and still belongs to the caller.
    const auto convertTo24 = [&bitmap] {
        FIBITMAP* converted = FreeImage_ConvertTo24Bits(bitmap);
        if (!converted)
            return false;
        FreeImage_Unload(bitmap);
        bitmap = converted;
        return true;
    };

    EnPixelFormat format = PF_UNKNOWN;
    EnPixelDataType type = PDT_UBYTE;
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        switch (FreeImage_GetBPP(bitmap)) {
        // These pixels may be indices into a palette, which a raw copy would lose, so they become
        // real colours first.
        case 1:
        case 4:
        case 8:
            if (convertTo24())
                format = PF_B8G8R8;
            break;
        case 16:
            // 5-6-5 is recognised by its masks and kept at 16 bits. Other 16-bit layouts, such as
            // 5-5-5, are widened to 24.
            if (FreeImage_GetRedMask(bitmap) == FI16_565_RED_MASK &&
                FreeImage_GetGreenMask(bitmap) == FI16_565_GREEN_MASK &&
                FreeImage_GetBlueMask(bitmap) == FI16_565_BLUE_MASK)
                format = PF_R5G6B5, type = PDT_USHORT_565;
            else if (convertTo24())
                format = PF_B8G8R8;
            break;
        case 24:
            format = PF_B8G8R8;
            break;
        case 32:
            format = formatId == FIF_BMP ? PF_X8R8G8B8 : PF_B8G8R8A8;
            break;
        default:
            break;
        }
        break;
    case FIT_UINT16:
        format = PF_L16, type = PDT_USHORT;
        break;
    case FIT_INT16:
        format = PF_L16, type = PDT_SHORT;
        break;
    case FIT_RGB16:
        format = PF_SHORT_RGB, type = PDT_USHORT;
        break;
    case FIT_RGBA16:
        format = PF_SHORT_RGBA, type = PDT_USHORT;
        break;
    case FIT_RGBF:
        format = PF_FLOAT32_RGB, type = PDT_FLOAT;
        break;
    case FIT_RGBAF:
        format = PF_FLOAT32_RGBA, type = PDT_FLOAT;
        break;
    // Types without a counterpart here, such as complex or double values, keep PF_UNKNOWN and are
    // refused below.
    default:
        break;
    }
    if (format == PF_UNKNOWN)
        return refuse();

    // Read after the conversions, since the pointer may name a new bitmap by now.
    const std::uint32_t width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
    const std::size_t rowBytes = std::size_t(CPixelUtil::GetNumElemBytes(format)) * width;
    if (width == 0 || height == 0 || FreeImage_GetLine(bitmap) < rowBytes)
        return refuse();
    auto pixels = AllocateBlock(std::uint64_t(rowBytes) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels.get() + rowBytes * y, FreeImage_GetScanLine(bitmap, int(y)), rowBytes);
    // The swap works on the new block before a field is changed, so a format it refuses leaves the
    // old picture in place.
    if (reorderForRenderSystem && IsRenderSystem4() &&
        !CPixelFormatConverterHelper::ConvertToANGLEPixelFormat(pixels.get(), format, width, height)) {
        LogError(L"The ANGLE RenderSystem don't support the format.");
        return false;
    }
    m_pixelType = type;
    SetFields(width, height, 1, format, 0);
    m_data = std::move(pixels);
    return true;
}

// data starts at the first pixel after the headers and byteCount is what remains from there. Fewer
// bytes than the first level needs are refused; extra ones are ignored.
bool CImage::InitFromDDS(const DDSHeader& header, const void* data, std::uint32_t byteCount)
{
    const EnPixelFormat format = ClassifyDDS(header.pixelFormat);
    if (format == PF_UNKNOWN || !data || header.width == 0 || header.height == 0)
        return false;
    const std::uint32_t depth = header.depth ? header.depth : 1;
    // A volume keeps one level, so the first levels of all slices lie one after another; a
    // flat picture's further levels follow its first and are not read.
    std::uint64_t needed;
    // Width times height fits 64 bits, but the further factors may overflow, so both are checked.
    // A flat 256x128 picture at 4 bytes per pixel needs 131072 bytes.
    if (__builtin_mul_overflow(std::uint64_t(header.width) * header.height, CPixelUtil::GetNumElemBytes(format),
                               &needed) ||
        __builtin_mul_overflow(needed, std::uint64_t(depth), &needed) || needed > byteCount)
        return false;
    auto pixels = AllocateBlock(needed);
    // The bytes keep the file's order; the swap for the render system in FillFromBitmap is not
    // applied on this path.
    std::memcpy(pixels.get(), data, std::size_t(needed));
    m_pixelType = PDT_UBYTE;
    SetFields(header.width, header.height, depth, format, 0);
    m_data = std::move(pixels);
    return true;
}

// The caller owns the picture. Null means the file could not be read, recognised or decoded, and
// the reason is logged with the path.
CImage* CImage::CreateImageByFile(const std::wstring& path)
{
    const std::optional<std::vector<std::uint8_t>> bytes = decoding::ReadPictureFile(path);
    if (!bytes) {
        LogError(L"load image failed, path: " + path);
        return nullptr;
    }
    const FREE_IMAGE_FORMAT format = FindFileFormat(*bytes, path);
    if (format == FIF_UNKNOWN) {
        LogError(L"image format unknown, path: " + path);
        return nullptr;
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        LogError(L"image format not supported, path: " + path);
        return nullptr;
    }
    CImage* image = DecodeImage(format, bytes->data(), bytes->size());
    if (!image)
        LogError(L"load image failed, path: " + path);
    return image;
}

// There is no file name to fall back on, so bytes whose format the contents do not reveal are
// refused. The picture keeps its own copy of the pixels, and the source may be freed after the
// call.
CImage* CImage::CreateImageByMemory(const void* data, std::uint32_t byteCount)
{
    if (!data || byteCount == 0) {
        LogError(L"image format unknown");
        return nullptr;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const FREE_IMAGE_FORMAT format = decoding::FormatOfBytes(bytes, byteCount);
    if (format == FIF_UNKNOWN) {
        LogError(L"image format unknown");
        return nullptr;
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        LogError(L"image format not supported");
        return nullptr;
    }
    CImage* image = DecodeImage(format, bytes, byteCount);
    if (!image)
        LogError(L"Load image failed");
    return image;
}

// Treats the brightness of the file's picture as height and returns a 24-bit normal map owned by
// the caller, or null. sampleRadius is in pixels.
CImage* CImage::CreateNormalMapFromFile(const std::wstring& path, float heightScale, float sampleRadius)
{
    int format = FIF_UNKNOWN;
    FIBITMAP* bitmap = LoadToBitmap(path, format);
    if (!bitmap) {
        LogError(L"load image failed, path: " + path);
        return nullptr;
    }
    // The height and normal passes work on 24-bit pixels, whatever the file held.
    if (FreeImage_GetImageType(bitmap) != FIT_BITMAP || FreeImage_GetBPP(bitmap) != 24) {
        // The original is unloaded even if the conversion fails; the null pointer is then caught
        // by the next check.
        FIBITMAP* converted = FreeImage_ConvertTo24Bits(bitmap);
        FreeImage_Unload(bitmap);
        bitmap = converted;
    }
    if (!bitmap || FreeImage_GetWidth(bitmap) == 0 || FreeImage_GetHeight(bitmap) == 0) {
        if (bitmap)
            FreeImage_Unload(bitmap);
        LogError(L"convert image failed.");
        return nullptr;
    }
    // The heights are complete before WriteNormals starts, which matters because it overwrites the
    // very pixels they are computed from.
    WriteNormals(bitmap, HeightsOf(bitmap, heightScale), sampleRadius);
    auto image = std::make_unique<CImage>();
    const bool filled = image->InitFromBitmap(bitmap, format);
    FreeImage_Unload(bitmap);
    return filled ? image.release() : nullptr;
}

// The extension of the path selects the file format, and the process-wide export depth selects the
// bits per pixel. Just the first level of the first slice is written.
bool CImage::SaveToFile(const std::wstring& path) const
{
    if (path.empty())
        return false;
    const FREE_IMAGE_FORMAT format = freeimage::FormatFromFileName(path);
    if (!freeimage::IsWritable(format))
        return false;
    const BitmapPtr bitmap(ConvertToBitmap());
    if (!bitmap)
        return false;
    const std::string nativePath = freeimage::NativePath(path);
    const auto saveAt = [&](unsigned bits) { return freeimage::SaveAtDepth(bitmap.get(), format, nativePath, bits); };
    const EnExportBPP bpp = GetDefaultExportBPP();
    switch (bpp) {
    case EXPORT_BPP_32:
        return saveAt(32);
    case EXPORT_BPP_24:
        return saveAt(24);
    case EXPORT_BPP_16:
        return saveAt(16);
    case EXPORT_BPP_8:
        return saveAt(8);
    // Tries depths from the highest down and stops at the first that saves, never above the
    // picture's own. A 24-bit picture starts at 24, then tries 16 and 8; a 128-bit float picture
    // starts at 32.
    case EXPORT_BPP_AUTO:
        for (unsigned bits : {32u, 24u, 16u, 8u})
            if (bits <= m_bytesPerPixel * 8u && saveAt(bits))
                return true;
        return false;
    }
    // Reached when the stored setting is none of the named values, which a cast to the enum can
    // produce.
    LogError(L"unknown tag: " + std::to_wstring(int(bpp)));
    return false;
}

} // namespace kbe
