// The SHX path: font bytes from a file (plain or a scrambled container) through the shape
// interpreter into glyph records and the collected glyph list, with the character space and
// underline changed between requests. Every record must pair its vertices into segments of
// finite points. Seeds: fuzz/corpus/ShxFontFuzz (written by the test program ShxSeedWriter).

#include "FuzzSupport.h"

#include <Brannick/GFontHelper.h>
#include <Brannick/GShxFont.h>

#include <Orvell/GStdStringTrans.h>

#include <cmath>
#include <cstdlib>

namespace {

void Check(const std::vector<kbe::CVec2<float>>& vertices)
{
    if (vertices.size() % 2 != 0)
        std::abort();
    for (const kbe::CVec2<float>& v : vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    const std::filesystem::path path = kbe::fuzz::WriteScratchFile("input.shx", "", data, size);
    kbe::GShxFont font(kbe::GStdStringTrans::Utf8ToUnicode(path.string()).c_str());
    if (font.IsError())
        return 0;
    const wchar_t characters[] = {L' ', L'A', L'a', L'0', L'\u4e2d', L'\u00e9', wchar_t(0x8140), wchar_t(0xD6D0)};
    for (const float space : {1.0f, 2.0f}) {
        font.SetCharacterSpace(space);
        for (const bool underline : {false, true, false}) {
            font.SetUnderline(underline);
            for (const wchar_t c : characters) {
                if (const kbe::wcharFontInfo* record = font.GenerateGeometries(c))
                    Check(record->vertices);
                if (const kbe::wcharFontInfo* record = font.GenerateGeometriesByInnerCode(c))
                    Check(record->vertices);
                font.HasCharacter(c);
            }
        }
    }
    font.getGlyphCode(L"A");
    std::vector<int> codes;
    std::vector<std::vector<kbe::CVec2<float>>> glyphs;
    kbe::CFontHelper::GetShxGlyphVector(&font, codes, glyphs);
    if (codes.size() != glyphs.size())
        std::abort();
    for (const std::vector<kbe::CVec2<float>>& glyph : glyphs)
        Check(glyph);
    return 0;
}
