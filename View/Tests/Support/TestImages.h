#pragma once

// Picture files for tests, written and read through FreeImage so that the engine's own image
// code is checked against an independent reader.

#include <FreeImage.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace kbe::test {

struct BitmapDeleter
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, BitmapDeleter>;

/// The colour of pixel (x, y), y counted from the bottom row.
using PixelColour = std::function<RGBQUAD(unsigned x, unsigned y)>;

/// A standard bitmap of 24 or 32 bits (or 8 bits with a palette of the colours, at most 256
/// distinct ones) filled from the colour function.
BitmapPtr MakeBitmap(unsigned width, unsigned height, unsigned bits, const PixelColour& colour);
/// Saves the bitmap; throws when FreeImage cannot.
std::filesystem::path SaveBitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::filesystem::path& path);
std::filesystem::path WritePicture(const std::filesystem::path& path, FREE_IMAGE_FORMAT format, unsigned width,
                                   unsigned height, unsigned bits, const PixelColour& colour);
/// The file's pixels as FreeImage reads them; throws when it cannot.
BitmapPtr LoadPicture(const std::filesystem::path& path);
/// A pixel's colour, palette pictures included.
RGBQUAD ColourAt(FIBITMAP* bitmap, unsigned x, unsigned y);
/// A pattern with a different colour at every pixel of a small picture.
RGBQUAD Pattern(unsigned x, unsigned y);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

} // namespace kbe::test
