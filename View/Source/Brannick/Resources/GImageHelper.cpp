/*
 * Compares two picture files pixel by pixel, and encodes an engine image as PNG, BMP or JPEG into
 * a byte buffer or a file. A comparison decodes both files to FreeImage bitmaps and reads colours
 * through one helper that also resolves palettes. A save wraps the raw pixels in a bitmap, brings
 * it to a bit depth the encoder takes and encodes it in memory; the file version then writes out
 * the finished bytes. Failures come back as false.
 */
#include <Brannick/GImageHelper.h>

#include "Resources/GFreeImageSupport.h"
#include "Resources/GImageDecoding.h"

#include <Brannick/GImage.h>

#include <System/SystemPaths.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <fstream>

namespace kbe {

using freeimage::BitmapPtr;
using freeimage::MemoryPtr;

namespace {

// Null means a format FreeImage cannot read or a file that gave no bytes, and callers treat a null
// from the decoder the same way. The format is settled first, so a file with an unsupported one is
// not read.
BitmapPtr LoadByName(const std::wstring& path)
{
    const FREE_IMAGE_FORMAT format = freeimage::FormatFromFileName(path);
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return nullptr;
    const std::optional<std::vector<std::uint8_t>> bytes = decoding::ReadPictureFile(path);
    return bytes ? decoding::DecodeBitmap(format, bytes->data(), bytes->size()) : nullptr;
}

// Pictures of up to 8 bits hold palette indices, which FreeImage_GetPixelColor does not read.
bool ColourAt(FIBITMAP* bitmap, unsigned x, unsigned y, RGBQUAD& colour)
{
    if (FreeImage_GetImageType(bitmap) != FIT_BITMAP || FreeImage_GetBPP(bitmap) > 8)
        return FreeImage_GetPixelColor(bitmap, x, y, &colour);
    BYTE index;
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    // An index past the colours in use would read beyond the palette's entries, so it counts as a
    // failure.
    if (!FreeImage_GetPixelIndex(bitmap, x, y, &index) || !palette || index >= FreeImage_GetColorsUsed(bitmap))
        return false;
    colour = palette[index];
    return true;
}

bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b)
{
    // The four-iterator form compares lengths too, so "PN" does not match "PNG".
    return std::equal(a.begin(), a.end(), b, b + std::wcslen(b),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

bool Encode(FIBITMAP* picture, FREE_IMAGE_FORMAT format, std::vector<std::uint8_t>& bytes)
{
    const MemoryPtr stream(FreeImage_OpenMemory());
    if (!stream || !FreeImage_SaveToMemory(format, picture, stream.get(), 0))
        return false;
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(stream.get(), &data, &size))
        return false;
    // The stream owns the memory that data points into, so the bytes are copied out before it
    // closes. The failures above leave the caller's vector as it was.
    bytes.assign(data, data + size);
    return true;
}

// The encoder name for a file name's extension: "PNG" without one, empty for an extension
// that names none of the three encodings.
std::wstring FormatNameOfFile(const std::wstring& path)
{
    // Only the last path component counts: the dot in shots.v2/picture belongs to a folder, so
    // that file is saved as PNG.
    const std::filesystem::path name = System::ToNativePath(path).filename();
    if (!name.has_extension())
        return L"PNG";
    switch (FreeImage_GetFIFFromFilename(name.string().c_str())) {
    case FIF_PNG:
        return L"PNG";
    case FIF_BMP:
        return L"BMP";
    case FIF_JPEG:
        return L"JPEG";
    default:
        return L"";
    }
}

} // namespace

bool CImageHelper::CompareTwoImageFile(const std::wstring& first, const std::wstring& second, std::uint8_t tolerance)
{
    const BitmapPtr a = LoadByName(first), b = LoadByName(second);
    if (!a || !b)
        return false;
    const unsigned width = FreeImage_GetWidth(a.get()), height = FreeImage_GetHeight(a.get());
    // Depth has to agree as well: the same picture held in 24 and in 32 bits compares as
    // different.
    if (width != FreeImage_GetWidth(b.get()) || height != FreeImage_GetHeight(b.get()) ||
        FreeImage_GetBPP(a.get()) != FreeImage_GetBPP(b.get()))
        return false;
    for (unsigned x = 0; x < width; ++x)
        for (unsigned y = 0; y < height; ++y) {
            RGBQUAD ca, cb;
            if (!ColourAt(a.get(), x, y, ca) || !ColourAt(b.get(), x, y, cb))
                return false;
            const double dr = double(ca.rgbRed) - cb.rgbRed, dg = double(ca.rgbGreen) - cb.rgbGreen,
                         db = double(ca.rgbBlue) - cb.rgbBlue;
            // The tolerance is an inclusive distance in RGB space, and alpha is ignored.
            // Differences of 6, 8 and 0 give a distance of 10, which passes at tolerance 10 and
            // fails at 9.
            if (std::sqrt(dr * dr + dg * dg + db * db) > tolerance)
                return false;
        }
    return true;
}

bool CImageHelper::SaveImageToBuffer(const CImage* image, std::vector<std::uint8_t>& bytes,
                                     const std::wstring& formatName, bool topDown)
{
    if (!image || !image->IsValid() || image->Width() > unsigned(INT_MAX) || image->Height() > unsigned(INT_MAX))
        return false;
    // JPEG is the fallback: a name other than PNG or BMP, in whatever case, ends up there.
    const FREE_IMAGE_FORMAT format = EqualsIgnoringCase(formatName, L"PNG") ? FIF_PNG
        : EqualsIgnoringCase(formatName, L"BMP")                            ? FIF_BMP
                                                                            : FIF_JPEG;
    const unsigned bytesPerPixel = CPixelUtil::GetNumElemBytes(image->GetPixelFormat());
    const unsigned bits = bytesPerPixel * 8;
    const auto takes = [format](unsigned n) { return FreeImage_FIFSupportsExportBPP(format, int(n)) != 0; };
    // The image's own depth is preferred, then 32 bits, then 24. A 16-bit image goes to 32 where
    // the encoder takes that; a 32-bit image for an encoder that takes only 8 and 24 goes to 24. 0
    // means that no depth fits.
    unsigned target = 0;
    if (takes(bits))
        target = bits;
    else if (bits != 32 && takes(32))
        target = 32;
    else if (bits != 24 && takes(24))
        target = 24;
    // A standard bitmap has 8, 16, 24 or 32 bits; FreeImage would quietly make any other
    // depth an 8-bit picture of the first bytes of each row.
    if (target == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    // 16 bits alone do not tell how the channels are split, so the 5-6-5 layout has to be spelled
    // out with masks.
    const bool rgb565 = image->GetPixelFormat() == PF_R5G6B5;
    // FreeImage only reads the pixels it is given.
    BitmapPtr picture(FreeImage_ConvertFromRawBits(const_cast<BYTE*>(image->Data()), int(image->Width()),
                                                   int(image->Height()), int(image->Width() * bytesPerPixel), bits,
                                                   rgb565 ? FI16_565_RED_MASK : 0, rgb565 ? FI16_565_GREEN_MASK : 0,
                                                   rgb565 ? FI16_565_BLUE_MASK : 0, topDown));
    if (picture && target != bits)
        picture = freeimage::ConvertToBits(picture.get(), target);
    if (!picture)
        return false;
    if (Encode(picture.get(), format, bytes))
        return true;
    // Some encoders claim 32 bits and then refuse them; their 24-bit form still saves.
    if (FreeImage_GetBPP(picture.get()) != 32 || !takes(24))
        return false;
    const BitmapPtr narrower = freeimage::ConvertToBits(picture.get(), 24);
    return narrower && Encode(narrower.get(), format, bytes);
}

bool CImageHelper::SaveImageToFile(const CImage* image, const std::wstring& path)
{
    const std::wstring formatName = FormatNameOfFile(path);
    std::vector<std::uint8_t> bytes;
    if (formatName.empty() || !SaveImageToBuffer(image, bytes, formatName, false))
        return false;
    // Opened only after encoding has succeeded, because truncation would otherwise empty an
    // existing file for a picture that cannot be saved.
    std::ofstream out(System::ToNativePath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Buffered bytes may fail to reach the disk only now, so the stream's state is read after the
    // flush.
    out.flush();
    return bool(out);
}

} // namespace kbe
