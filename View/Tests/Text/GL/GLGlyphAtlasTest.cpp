#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GFreeTypeFont.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kbe {
namespace {

class GLGlyphAtlas : public test::GLDrawingTest
{ };

// The page drawn through its own state set over the whole frame, with the glyph's rectangle
// as texture coordinates, shows the glyph: where the page holds solid coverage the frame is
// white, where it holds none the frame keeps its black background. Linear filtering blends
// neighbouring texels, so only texels whose neighbours agree are checked (tolerance 8).
TEST_F(GLGlyphAtlas, APageDrawnAsAQuadShowsTheGlyphWhereItsRectangleSays)
{
    if (std::string(BRANNICK_TEST_FONT_SANS).empty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
    GFreeTypeFont font(GStdStringTrans::Utf8ToUnicode(BRANNICK_TEST_FONT_SANS).c_str());
    ASSERT_FALSE(font.IsError());
    CStateSet* states = nullptr;
    font.GetGlyphTexCoords(L'W', states); // another glyph first, so that 'A' does not start at the origin
    const CVec4<float> rect = font.GetGlyphTexCoords(L'A', states);
    ASSERT_NE(states, nullptr);
    ASSERT_GT(rect.x, 0.0f);
    CTexture& page = *states->GetTextureState(0)->GetTexture();
    const std::vector<std::uint8_t> texels = test::ReadBackPixels(page);
    ASSERT_EQ(texels.size(), 256u * 256u * 4u);

    test::CShapeArrays arrays = test::RectangleArrays(-1.0f, -1.0f, 1.0f, 1.0f);
    arrays.texCoords = {{rect.x, rect.y}, {rect.z, rect.y}, {rect.x, rect.w}, {rect.z, rect.w}};
    test::CTestShape quad(arrays, OT_TRIANGLE_STRIP);
    Draw(*states, quad);
    const test::CFrame& frame = Present();

    const auto alpha = [&](int column, int row) {
        column = std::clamp(column, 0, 255), row = std::clamp(row, 0, 255);
        return int(texels[(std::size_t(row) * 256 + std::size_t(column)) * 4 + 3]);
    };
    int lit = 0, dark = 0;
    for (unsigned int y = 0; y < c_size; ++y) {
        for (unsigned int x = 0; x < c_size; ++x) {
            const float u = rect.x + (float(x) + 0.5f) / float(c_size) * (rect.z - rect.x);
            const float v = rect.y + (float(c_size - 1 - y) + 0.5f) / float(c_size) * (rect.w - rect.y);
            const int column = int(std::floor(u * 256.0f)), row = int(std::floor(v * 256.0f));
            int low = 255, high = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    low = std::min(low, alpha(column + dx, row + dy)),
                    high = std::max(high, alpha(column + dx, row + dy));
            const int red = frame.Pixel(x, y).r;
            if (low == 255) {
                ++lit;
                EXPECT_GE(red, 255 - 8) << "pixel " << x << ", " << y;
            } else if (high == 0) {
                ++dark;
                EXPECT_LE(red, 8) << "pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(lit, 100);
    EXPECT_GT(dark, 400);
}

} // namespace
} // namespace kbe
