#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/PictureCheck.h"
#include "Support/ShxBuilder.h"
#include "Support/TempDir.h"

#include <Brannick/GShxFont.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace kbe {
namespace {

class GLShxText : public test::GLDrawingTest
{ };

struct CPixelSegment
{
    int x0, y0, x1, y1; // pixel columns and rows, one of them equal at both ends
};

// The text "I_I" laid out with each glyph's advance and drawn as a line list shows its
// strokes where the glyph units put them: 3 pixels per unit from the pen start at column 16,
// row 44 (rows counted from the top). Pixels on a stroke are white; pixels two or more away
// from every stroke stay black; the ones next to a stroke or at its ends are left open.
TEST_F(GLShxText, ALineOfTextIsDrawnAsSegmentsWhereItsGlyphsSay)
{
    test::CTempDir dir;
    const std::filesystem::path path =
        dir.WriteFile("text.shx",
                      test::CShxBuilder(0)
                          .Shape('I', "I", {0x84, 2, 0x8C, 0x40, 0}) // a stroke up; advance 4
                          .Shape('_', "_", {0x40, 0}) // a stroke along the baseline
                          .Build());
    GShxFont font(GStdStringTrans::Utf8ToUnicode(path.string()).c_str());
    ASSERT_FALSE(font.IsError());

    test::CShapeArrays arrays;
    float pen = 0.0f;
    for (const wchar_t c : std::wstring(L"I_I")) {
        const wcharFontInfo* glyph = font.GenerateGeometries(c);
        ASSERT_NE(glyph, nullptr);
        for (const CVec2<float>& v : glyph->vertices) {
            const CVec2f p = test::PixelCentre(unsigned(16 + 3 * (pen + v.x)), unsigned(44 - 3 * v.y));
            arrays.positions.push_back({p.x, p.y, 0.0f});
        }
        pen += glyph->advance;
    }
    ASSERT_EQ(arrays.positions.size(), 6u);
    test::CTestShape shape(arrays, OT_LINE_LIST);
    Draw(*test::PlainStateSet(CColor::White), shape);
    const test::CFrame& frame = Present();

    const CPixelSegment strokes[] = {{16, 20, 16, 44}, {28, 44, 40, 44}, {40, 20, 40, 44}};
    std::size_t on = 0;
    EXPECT_TRUE(test::MatchesScene(
        frame,
        [&](unsigned x, unsigned y) -> std::optional<CColor> {
            int nearest = 1 << 20;
            for (const CPixelSegment& s : strokes) {
                const int dx = std::max({s.x0 - int(x), 0, int(x) - s.x1});
                const int dy = std::max({s.y0 - int(y), 0, int(y) - s.y1});
                const bool inside = (s.x0 == s.x1 ? int(y) > s.y0 && int(y) < s.y1 : int(x) > s.x0 && int(x) < s.x1);
                if (dx == 0 && dy == 0 && inside) {
                    ++on;
                    return CColor::White;
                }
                nearest = std::min(nearest, std::max(dx, dy));
            }
            if (nearest >= 2)
                return CColor::Black;
            return std::nullopt;
        },
        8));
    EXPECT_EQ(on, 23u + 11u + 23u);
}

} // namespace
} // namespace kbe
