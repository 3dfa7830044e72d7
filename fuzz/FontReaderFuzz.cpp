// The TrueType path: font bytes from a file through FreeType into glyph records, as
// triangles and as outline loops, plain and emboldened. Every record must keep its indices
// inside its vertices. Seed: fuzz/corpus/FontReaderFuzz (written by make_seed_font.py).

#include "FuzzSupport.h"

#include <Brannick/GFreeTypeFont.h>

#include <Orvell/GStdStringTrans.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    const std::filesystem::path path = kbe::fuzz::WriteScratchFile("input.ttf", "", data, size);
    kbe::GFreeTypeFont font(kbe::GStdStringTrans::Utf8ToUnicode(path.string()).c_str());
    if (font.IsError())
        return 0;
    for (const kbe::EnTextPrimitiveType type : {kbe::TEXT_PRIMITIVE_TRIANGLES, kbe::TEXT_PRIMITIVE_LINES}) {
        font.SetTextPrimitiveType(type);
        for (const bool bold : {false, true}) {
            font.SetBoldEnable(bold);
            for (const wchar_t c : {L' ', L'A', L'O', L'g', L'\u4e2d'}) {
                const kbe::wcharFontInfo* record = font.GenerateGeometries(c);
                if (!record)
                    continue;
                for (const unsigned int index : record->indices)
                    if (index >= record->vertices.size())
                        std::abort();
            }
        }
    }
    return 0;
}
