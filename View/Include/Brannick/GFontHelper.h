#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CVec2.h>

#include <string>
#include <vector>

namespace kbe {

class GFontBase;

/// The raw data of SHX fonts for the host: glyphs as point lists, the file bytes, the test for
/// the scrambled container, and saving plain or scrambled. Every failure answers false; the
/// outputs are then left as they were. Fonts are the font engine's; nothing here keeps them.
class BRANNICK_API CFontHelper
{
public:
    CFontHelper() = delete;

    /// For an SHX font: appends, in ascending code order, the code and the segment end points
    /// (point 2k and 2k + 1 form one segment) of every shape that gives geometry. False for
    /// any other font, or when the glyphs together are too many points to hand out.
    static bool GetShxGlyphVector(GFontBase* font, std::vector<int>& codes,
                                  std::vector<std::vector<CVec2<float>>>& glyphs);
    /// Replaces the bytes by the SHX font's whole file as loaded (plain).
    static bool GetShxStream(GFontBase* font, std::vector<char>& bytes);
    /// Whether the file is a scrambled resource container.
    static bool IsEncrypted(const std::wstring& path);
    /// Writes the SHX font's file image to the path: mode 0 plain, mode 1 as a scrambled
    /// container. False for another font, an empty image, another mode or a failed write.
    static bool SaveShxToFile(GFontBase* font, const std::wstring& path, int mode);
};

} // namespace kbe
