#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GText.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GTexture.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace kbe {
namespace {

// Texts in clip coordinates (identity matrices) with the default font, DejaVu Sans. The
// caches and the fonts let the backend's objects go before the window does.
class GLText : public test::GLDrawingTest
{
protected:
    void SetUp() override { GFontEngine::GetInstance()->DeleteAllFontsExceptDefault(); }
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    /// The pixel lies inside the clip-space rectangle, by its centre.
    static bool Inside(unsigned int x, unsigned int y, const CBox3<float>& box)
    {
        const CVec2f centre = test::PixelCentre(x, y);
        return centre.x > box.Min.x && centre.x < box.Max.x && centre.y > box.Min.y && centre.y < box.Max.y;
    }
};

// "H" as atlas quads through the shared text state set of its page shows white glyph
// coverage inside its quad and nothing outside it; the same text as triangles fills its
// glyph box; both show the glyph's two stems.
TEST_F(GLText, AtlasQuadsAndTrianglesOfOneTextShowItsGlyphWhereTheLayoutPutsIt)
{
    GText text(nullptr, CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), 1.6f, L"H");
    text.SetAnchorAlignment(AA_CENTER);
    std::vector<std::vector<CVec3<float>>> positions;
    std::vector<std::vector<CVec2<float>>> texCoords;
    std::vector<CRefPtr<CTexture>> pages;
    ASSERT_TRUE(text.TessellateTexText(positions, texCoords, pages));
    ASSERT_EQ(pages.size(), 1u);
    const CBox3<float> quadBox = text.BoundingBox3f();

    test::CShapeArrays quad;
    for (std::size_t i = 0; i < positions[0].size(); ++i) {
        quad.positions.push_back(positions[0][i]);
        quad.texCoords.push_back(texCoords[0][i]);
    }
    test::CTestShape quadShape(quad, OT_TRIANGLE_LIST);
    CStateSet* states =
        CTextStateSetManager::GetInstance().GetOrCreateTextStateSet(pages[0].get(), false, 0xFFFFFFFFu, true);
    Draw(*states, quadShape);
    const test::CFrame atlas = Present();

    unsigned int solid = 0, strayed = 0;
    std::vector<unsigned int> atlasColumns(c_size, 0);
    for (unsigned int y = 0; y < c_size; ++y)
        for (unsigned int x = 0; x < c_size; ++x) {
            const int red = atlas.Pixel(x, y).r;
            if (red >= 250) {
                ++solid;
                ++atlasColumns[x];
            }
            if (red > 8 && !Inside(x, y, quadBox))
                ++strayed;
        }
    EXPECT_GT(solid, 100u);
    EXPECT_EQ(strayed, 0u);

    Clear();
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned int> indices;
    EnPrimitiveType kind = OT_POINT_LIST;
    ASSERT_EQ(text.TessellateText(vertices, indices, kind), GText::STATUS_OK);
    EXPECT_EQ(kind, OT_TRIANGLE_LIST);
    const CBox3<float> glyphBox = text.BoundingBox3f();
    test::CShapeArrays filled;
    filled.positions = vertices;
    filled.indices = indices;
    test::CTestShape filledShape(filled, OT_TRIANGLE_LIST);
    Draw(*test::PlainStateSet(CColor::White), filledShape);
    const test::CFrame triangles = Present();

    std::vector<unsigned int> filledColumns(c_size, 0);
    unsigned int lit = 0;
    strayed = 0;
    for (unsigned int y = 0; y < c_size; ++y)
        for (unsigned int x = 0; x < c_size; ++x) {
            const int red = triangles.Pixel(x, y).r;
            if (red >= 250) {
                ++lit;
                ++filledColumns[x];
            }
            if (red > 8 && !Inside(x, y, glyphBox))
                ++strayed;
        }
    EXPECT_GT(lit, 100u);
    EXPECT_EQ(strayed, 0u);
    // Both show the two stems of the H: two runs of columns lit over most of its height.
    const auto stems = [](const std::vector<unsigned int>& columns) {
        const unsigned int tallest = *std::max_element(columns.begin(), columns.end());
        unsigned int runs = 0;
        bool inRun = false;
        for (const unsigned int count : columns) {
            const bool tall = count * 4 >= tallest * 3;
            runs += tall && !inRun;
            inRun = tall;
        }
        return runs;
    };
    EXPECT_EQ(stems(atlasColumns), 2u);
    EXPECT_EQ(stems(filledColumns), 2u);
}

} // namespace
} // namespace kbe
