#pragma once

// Engine-only helpers around FreeImage: ownership of its bitmaps and memory streams, and
// the path conversion every call needs (its wide-path functions do nothing on this
// platform, so paths go to the narrow functions as UTF-8).

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kbe::freeimage {

struct BitmapDeleter
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, BitmapDeleter>;

struct MemoryDeleter
{
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using MemoryPtr = std::unique_ptr<FIMEMORY, MemoryDeleter>;

/// FreeImage's memory stream over bytes the caller keeps alive; it only reads them. Null for
/// more bytes than the stream can count.
MemoryPtr OpenMemory(const std::uint8_t* data, std::size_t size);

/// The path as FreeImage's narrow functions take it.
std::string NativePath(const std::wstring& path);

/// FreeImage's format of a file name (from its extension), FIF_UNKNOWN when it has none.
FREE_IMAGE_FORMAT FormatFromFileName(const std::wstring& path);

/// True when FreeImage knows the format and can write it.
bool IsWritable(FREE_IMAGE_FORMAT format);

/// The bitmap converted to 32, 24, 16 (5-6-5) or 8 bits; null for another depth or when
/// FreeImage cannot convert it.
BitmapPtr ConvertToBits(FIBITMAP* bitmap, unsigned bits);

/// Saves the bitmap at exactly `bits` bits per pixel: false when the format cannot take that
/// depth or the bitmap has fewer bits; a bitmap with more is converted first.
bool SaveAtDepth(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& nativePath, unsigned bits);

} // namespace kbe::freeimage
