/*
 * Wraps FreeImage calls so that paths go in as narrow strings and new bitmaps and streams come
 * back in owning pointers. SaveAtDepth builds on ConvertToBits and saves at the bitmap's own depth
 * or a lower one.
 */
#include "Resources/GFreeImageSupport.h"

#include <System/SystemPaths.h>

#include <limits>

namespace kbe::freeimage {

MemoryPtr OpenMemory(const std::uint8_t* data, std::size_t size)
{
    // The stream counts in 32 bits, so a larger size would be cut: 4 GiB plus 10 bytes would
    // become 10.
    if (size > std::size_t(std::numeric_limits<DWORD>::max()))
        return nullptr;
    return MemoryPtr(FreeImage_OpenMemory(const_cast<BYTE*>(data), DWORD(size)));
}

std::string NativePath(const std::wstring& path)
{
    return System::ToNativePath(path).string();
}

FREE_IMAGE_FORMAT FormatFromFileName(const std::wstring& path)
{
    return FreeImage_GetFIFFromFilename(NativePath(path).c_str());
}

bool IsWritable(FREE_IMAGE_FORMAT format)
{
    return format != FIF_UNKNOWN && FreeImage_FIFSupportsWriting(format);
}

BitmapPtr ConvertToBits(FIBITMAP* bitmap, unsigned bits)
{
    switch (bits) {
    case 32:
        return BitmapPtr(FreeImage_ConvertTo32Bits(bitmap));
    case 24:
        return BitmapPtr(FreeImage_ConvertTo24Bits(bitmap));
    case 16:
        return BitmapPtr(FreeImage_ConvertTo16Bits565(bitmap));
    case 8:
        return BitmapPtr(FreeImage_ConvertTo8Bits(bitmap));
    default:
        return nullptr;
    }
}

bool SaveAtDepth(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& nativePath, unsigned bits)
{
    if (!FreeImage_FIFSupportsExportBPP(format, int(bits)))
        return false;
    const unsigned own = FreeImage_GetBPP(bitmap);
    if (own == bits)
        return FreeImage_Save(format, bitmap, nativePath.c_str(), 0);
    // Depth is not raised: a 32-bit bitmap asked for 24 is converted below, an 8-bit one fails
    // here. The converted copy is freed on return.
    if (own < bits)
        return false;
    const BitmapPtr converted = ConvertToBits(bitmap, bits);
    return converted && FreeImage_Save(format, converted.get(), nativePath.c_str(), 0);
}

} // namespace kbe::freeimage
