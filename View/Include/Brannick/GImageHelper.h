#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CImage;

/// Comparing picture files and encoding images as PNG, BMP or JPEG files, through FreeImage.
/// Nothing is logged; every failure answers false. Any thread.
class BRANNICK_API CImageHelper
{
public:
    /// True when both files load, have the same width, height and bits per pixel, and no
    /// pixel's red-green-blue distance exceeds the tolerance (alpha is not compared).
    static bool CompareTwoImageFile(const std::wstring& first, const std::wstring& second, std::uint8_t tolerance);
    /// Encodes the image's first level: "PNG" or "BMP" (any letter case), JPEG for any other
    /// name. The bytes replace the list's contents on success only.
    static bool SaveImageToBuffer(const CImage* image, std::vector<std::uint8_t>& bytes, const std::wstring& formatName,
                                  bool topDown);
    /// Encodes the image in the format of the file name's extension (PNG, BMP or JPEG; PNG
    /// when the name has none) and writes it; false for any other extension or when the
    /// write fails (the file may then exist, empty or partial).
    static bool SaveImageToFile(const CImage* image, const std::wstring& path);
};

} // namespace kbe
