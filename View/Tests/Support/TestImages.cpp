/*
 * Builds bitmaps from a colour function, saves and loads them through FreeImage, and reads single
 * pixels back. WritePicture chains MakeBitmap and SaveBitmap. Failures to allocate, save, load or
 * read a pixel are thrown as runtime errors, so a test stops at the step that failed.
 */
#include "Support/TestImages.h"

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <tuple>

namespace kbe::test {

BitmapPtr MakeBitmap(unsigned width, unsigned height, unsigned bits, const PixelColour& colour)
{
    BitmapPtr bitmap(FreeImage_Allocate(int(width), int(height), int(bits)));
    if (!bitmap)
        throw std::runtime_error("cannot allocate a bitmap");
    if (bits == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
        // Palette entries are handed out in order of first appearance, scanning rows from the
        // bottom. The key leaves out rgbReserved, so colours that differ only there share the
        // entry of the first one met.
        std::map<std::tuple<int, int, int>, BYTE> indices;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const RGBQUAD c = colour(x, y);
                const auto key = std::make_tuple(c.rgbRed, c.rgbGreen, c.rgbBlue);
                auto found = indices.find(key);
                if (found == indices.end()) {
                    // Checked before the cast: the 256th colour gets index 255, and a 257th would
                    // wrap to 0 and overwrite the first entry.
                    if (indices.size() == 256)
                        throw std::runtime_error("more than 256 colours");
                    const BYTE index = BYTE(indices.size());
                    palette[index] = c;
                    found = indices.emplace(key, index).first;
                }
                BYTE index = found->second;
                FreeImage_SetPixelIndex(bitmap.get(), x, y, &index);
            }
        return bitmap;
    }
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            RGBQUAD c = colour(x, y);
            FreeImage_SetPixelColor(bitmap.get(), x, y, &c);
        }
    return bitmap;
}

std::filesystem::path SaveBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::filesystem::path& path)
{
    if (!FreeImage_Save(format, bitmap, path.c_str(), 0))
        throw std::runtime_error("cannot save " + path.string());
    return path;
}

std::filesystem::path WritePicture(const std::filesystem::path& path, FREE_IMAGE_FORMAT format, unsigned width,
                                   unsigned height, unsigned bits, const PixelColour& colour)
{
    // The temporary bitmap lives until the end of the full expression, so it is freed only after
    // the save has finished.
    return SaveBitmap(MakeBitmap(width, height, bits, colour).get(), format, path);
}

BitmapPtr LoadPicture(const std::filesystem::path& path)
{
    // The format comes from the file's signature rather than its extension; an unrecognised file
    // yields null and ends in the throw below.
    BitmapPtr bitmap(FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0));
    if (!bitmap)
        throw std::runtime_error("cannot load " + path.string());
    return bitmap;
}

RGBQUAD ColourAt(FIBITMAP* bitmap, unsigned x, unsigned y)
{
    RGBQUAD colour{};
    // Pictures of up to 8 bits store indices, which have to be looked up in the palette;
    // FreeImage_GetPixelColor handles only deeper ones.
    if (FreeImage_GetBPP(bitmap) <= 8) {
        BYTE index = 0;
        if (!FreeImage_GetPixelIndex(bitmap, x, y, &index))
            throw std::runtime_error("cannot read a pixel");
        return FreeImage_GetPalette(bitmap)[index];
    }
    if (!FreeImage_GetPixelColor(bitmap, x, y, &colour))
        throw std::runtime_error("cannot read a pixel");
    return colour;
}

RGBQUAD Pattern(unsigned x, unsigned y)
{
    // The values fill RGBQUAD in its declared order, which starts with blue where FreeImage uses
    // BGR. Pixel (1, 2) gives 50, 120, 156, 134. The casts wrap modulo 256, so x = 7 gives 290 -
    // 256 = 34 in the first channel.
    return RGBQUAD{BYTE(10 + 40 * x), BYTE(20 + 50 * y), BYTE(200 - 30 * x - 7 * y), BYTE(255 - 60 * y - x)};
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    // Binary mode keeps line endings untranslated. A file that cannot be opened gives an empty
    // vector, not an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace kbe::test
