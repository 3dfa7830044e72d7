/*
 * Wraps the FreeImage calls for path conversion, format lookup by file name, write support and bit
 * depth.
 */
#include "Brannick/GFreeImageSupport.h"

#include <System/SystemPaths.h>

namespace kbe::freeimage {

std::string NativePath(const std::wstring& path)
{
    return System::ToNativePath(path).string();
}

FREE_IMAGE_FORMAT FormatFromFileName(const std::wstring& path)
{
    return FreeImage_GetFIFFromFilename(NativePath(path).c_str());
}

// The unknown format is ruled out first, so FreeImage is asked only about a real format id.
bool IsWritable(FREE_IMAGE_FORMAT format)
{
    return format != FIF_UNKNOWN && FreeImage_FIFSupportsWriting(format);
}

// The result is a new bitmap and the source stays with the caller. A depth other than 32, 24, 16
// (as 5-6-5) or 8 gives null.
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

} // namespace kbe::freeimage
