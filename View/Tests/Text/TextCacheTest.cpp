/*
 * Checks the two caches that texts share: one keeps a record per font and glyph, with texture
 * rectangle, page and width ratio, the other a state set per combination of page, depth test,
 * colour and sidedness. A text asks the first cache for a glyph and passes the page of the record
 * on to the second as part of its key. Both refer to pages that belong to the fonts, so entries
 * must not outlive a font, and the teardown empties the caches before the fonts. The caches and
 * the font engine are singletons, therefore each test starts with the default font alone. The last
 * test follows the glyph rectangles into the quads that a GText builds.
 */
#include "Support/FakeFont.h"
#include "Support/TestBackend.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>
#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

namespace kbe {
namespace {

/// A geometry cache of the test's own, its protected steps in reach.
class CGeometryCache : public CTextGeometryManager
{
public:
    using CTextGeometryManager::GetFontPathID;
    using CTextGeometryManager::GetMixID;
};

/// The caches over the recording backend and the default font (DejaVu Sans). The backend goes
/// last and clears the caches first, as a host's teardown does.
class TextCacheTest : public ::testing::Test
{
protected:
    // Drops fonts left by other tests, then takes the default font by passing a null path; its
    // full path is the cache key in the tests below.
    void SetUp() override
    {
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
        m_font = GFontEngine::GetInstance()->GetFont(static_cast<const wchar_t*>(nullptr));
        ASSERT_NE(m_font, nullptr);
        m_path = m_font->FullPath();
    }
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault(); // its pages are the backend's
    }

    static CTextGeometryManager& Geometry() { return CTextGeometryManager::GetInstance(); }
    static CTextStateSetManager& StateSets() { return CTextStateSetManager::GetInstance(); }

    // Being a member, it outlives TearDown, so textures are released while their backend still
    // exists.
    test::CTestBackend m_backend;
    GFontBase* m_font = nullptr;
    std::wstring m_path;
};

TEST_F(TextCacheTest, FontPathsGetIdsInOrderAndCharactersKeepTheirWholeCode)
{
    // A cache of its own, because the ids below count from 1 and the singleton may already have
    // given some out.
    CGeometryCache cache;
    EXPECT_EQ(cache.GetFontPathID(L"/a.ttf"), 1u);
    EXPECT_EQ(cache.GetFontPathID(L"/b.ttf"), 2u);
    EXPECT_EQ(cache.GetFontPathID(L"/a.ttf"), 1u);
    // The font id fills the upper 32 bits and the character code the lower. With a shift of only
    // 16 the pair checked next would collide: 0x10000 + 0x1F600 and 0x20000 + 0xF600 are both
    // 0x2F600. That check needs a wchar_t wider than 16 bits.
    EXPECT_EQ(cache.GetMixID(L'A', L"/a.ttf"), (std::uint64_t(1) << 32) + 65);
    // Above U+FFFF a character of the first font meets no character of the second.
    EXPECT_NE(cache.GetMixID(wchar_t(0x1F600), L"/a.ttf"), cache.GetMixID(wchar_t(0xF600), L"/b.ttf"));

    // Clearing the geometry keeps the font ids; RemoveAll forgets them, but the counter goes on,
    // so the second font comes back as 3 and not as 1.
    cache.ClearTextGeometry();
    EXPECT_EQ(cache.GetFontPathID(L"/b.ttf"), 2u);
    cache.RemoveAll();
    EXPECT_EQ(cache.GetFontPathID(L"/b.ttf"), 3u); // ids are never handed out twice
}

TEST_F(TextCacheTest, TheSharedVertexDataOnlyGrows)
{
    CGeometryCache cache;
    CVertexBufferData* initial = cache.GetGlobalTextVertexBuffer(512);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->GetVertexCount(), 512u);
    const CVertexDeclaration* declaration = initial->GetVertexDeclaration();
    ASSERT_NE(declaration, nullptr);
    // Each size is that of the source the element lies in: 12 bytes are three floats and 8 are
    // two. Interleaved in one source they would give 20 for both.
    EXPECT_EQ(declaration->GetVertexSize(declaration->FindElementBySemantic(VES_POSITION, 0)->GetSource()), 12u);
    EXPECT_EQ(declaration->GetVertexSize(declaration->FindElementBySemantic(VES_TEXTURE_COORDINATES, 0)->GetSource()),
              8u);

    // One vertex more than the buffer holds forces growth, and to exactly the count asked for. The
    // smaller request after it gets the same buffer.
    CVertexBufferData* grown = cache.GetGlobalTextVertexBuffer(513);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->GetVertexCount(), 513u);
    EXPECT_EQ(cache.GetGlobalTextVertexBuffer(100), grown);
    // The size reached survives RemoveAll: asking for 10 afterwards gives 513 vertices.
    cache.RemoveAll();
    CVertexBufferData* again = cache.GetGlobalTextVertexBuffer(10);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetVertexCount(), 513u);
}

TEST_F(TextCacheTest, OneRecordPerGlyphAndOneStateSetPerPageServeEveryText)
{
    CTextGeometryManager::GeomData* a = Geometry().GetOrCreateTextGeometry(L'A', m_path);
    ASSERT_NE(a, nullptr);
    CVec4<float> rect;
    CRefPtr<CTexture> page;
    // The rectangle holds the minimum u and v in x and y and the maximum in z and w. It is asked
    // from the font directly, as a reference for the cached record.
    ASSERT_TRUE(m_font->GetGlyphTexCoords(rect, page, L'A', 50.0f));
    EXPECT_EQ(a->page, page.get());
    EXPECT_EQ(CVec4<float>(a->minU, a->minV, a->maxU, a->maxV), rect);
    EXPECT_NEAR(a->ratio, (rect.z - rect.x) / (rect.w - rect.y), 1e-5f);

    // Two texts of the same font: the same glyph records and one state set for their page.
    std::vector<CStateSet*> sets;
    // The two strings hold the same glyphs in opposite order, so a record or state set that
    // depended on the order of requests would show up as a second address.
    for (const std::wstring content : {L"AB", L"BA"})
        for (const wchar_t c : content) {
            CTextGeometryManager::GeomData* record = Geometry().GetOrCreateTextGeometry(c, m_path);
            ASSERT_NE(record, nullptr);
            if (c == L'A') {
                EXPECT_EQ(record, a);
            }
            // Page, flags and colour are equal for all four characters, which leaves one key and
            // so one state set.
            sets.push_back(StateSets().GetOrCreateTextStateSet(record->page, true, 0xFF0000FFu, false));
        }
    for (CStateSet* set : sets)
        EXPECT_EQ(set, sets.front());

    EXPECT_EQ(Geometry().GetOrCreateTextGeometry(wchar_t(0x10FFFD), m_path), nullptr); // not in the font
}

TEST_F(TextCacheTest, AGlyphsRatioIsItsQuadsWidthOverHeightAndOneWithoutWidth)
{
    // The test does not delete the font itself: it is handed to the engine, and TearDown has the
    // engine drop everything but the default.
    auto* font = new test::CFakeFont(L"/fake/cells", GFontBase::FONT_TYPE_TRUETYPE, 100.0f);
    // Cell w is 0.3 wide and 0.2 high, a ratio of 1.5. Cell z runs from u 0.5 to 0.5, so its
    // quotient would be 0 and the character would take no room; the ratio falls back to 1.
    font->Cell('w', {0.1f, 0.2f, 0.4f, 0.4f}).Cell('z', {0.5f, 0.5f, 0.5f, 0.7f});
    GFontEngine::GetInstance()->AddFont(font);

    const CTextGeometryManager::GeomData* wide = Geometry().GetOrCreateTextGeometry(L'w', L"/fake/cells");
    ASSERT_NE(wide, nullptr);
    EXPECT_NEAR(wide->ratio, 1.5f, 1e-5f);
    EXPECT_EQ(CVec4<float>(wide->minU, wide->minV, wide->maxU, wide->maxV), CVec4<float>(0.1f, 0.2f, 0.4f, 0.4f));
    const CTextGeometryManager::GeomData* flat = Geometry().GetOrCreateTextGeometry(L'z', L"/fake/cells");
    ASSERT_NE(flat, nullptr);
    EXPECT_FLOAT_EQ(flat->ratio, 1.0f);
    EXPECT_EQ(Geometry().GetOrCreateTextGeometry(L'q', L"/fake/cells"), nullptr); // no cell
}

TEST_F(TextCacheTest, TheStateSetKeyIsTextureDepthTestColourAndTwoSided)
{
    CRefPtr<CTexture> page;
    CVec4<float> rect;
    ASSERT_TRUE(m_font->GetGlyphTexCoords(rect, page, L'A', 50.0f));
    // The reference for the lookups that follow; each of the last three changes a single part of
    // the key and must get another set.
    CStateSet* set = StateSets().GetOrCreateTextStateSet(page.get(), true, 0x11223344u, false);
    EXPECT_EQ(StateSets().GetOrCreateTextStateSet(page.get(), true, 0x11223344u, false), set);
    EXPECT_NE(StateSets().GetOrCreateTextStateSet(page.get(), true, 0x11223345u, false), set);
    EXPECT_NE(StateSets().GetOrCreateTextStateSet(page.get(), true, 0x11223344u, true), set);
    EXPECT_NE(StateSets().GetOrCreateTextStateSet(page.get(), false, 0x11223344u, false), set);

    ASSERT_EQ(set->GetTextureStates().size(), 1u);
    const CTextureState& unit = *set->GetTextureState(0);
    EXPECT_EQ(unit.GetTexture(), page.get());
    EXPECT_EQ(unit.GetWrap(CTextureState::WP_FIRST), CTextureState::WM_REPEAT);
    EXPECT_EQ(unit.GetWrap(CTextureState::WP_SECOND), CTextureState::WM_REPEAT);
    EXPECT_EQ(unit.GetFilter(CTextureState::FP_MIN), CTextureState::FM_LINEAR);
    EXPECT_EQ(unit.GetFilter(CTextureState::FP_MAG), CTextureState::FM_LINEAR);
    // The texel's coverage scales the text's colour, as in the font's own page sets.
    EXPECT_EQ(unit.GetEnvironmentMode(), CTextureState::EM_MODULATE);
    EXPECT_EQ(set->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
    EXPECT_EQ(set->GetDestBlendFactor(), SBF_ONE_MINUS_SOURCE_ALPHA);
    EXPECT_EQ(set->GetDiffuse().ToInteger(), 0x11223344u);
    EXPECT_TRUE(set->GetDepthTestEnabled());
    EXPECT_FALSE(set->GetDepthWriteEnabled());
    EXPECT_FALSE(set->GetLightingEnabled());
    // Two-sided off means front faces alone; the vector set below, with the flag on, shows both.
    EXPECT_EQ(set->GetFaceMode(), FM_FRONT);

    // Vector text: no texture, no blending.
    CStateSet* vector = StateSets().GetOrCreateTextStateSet(nullptr, false, 0x808080FFu, true);
    EXPECT_EQ(StateSets().GetOrCreateTextStateSet(nullptr, false, 0x808080FFu, true), vector);
    EXPECT_TRUE(vector->GetTextureStates().empty());
    // Compared with a newly made state set, so the check follows the default blending whatever
    // that is.
    EXPECT_EQ(vector->GetSourceBlendFactor(), CStateSet().GetSourceBlendFactor());
    EXPECT_EQ(vector->GetDiffuse().ToInteger(), 0x808080FFu);
    EXPECT_FALSE(vector->GetDepthTestEnabled());
    EXPECT_EQ(vector->GetFaceMode(), FM_FRONT_AND_BACK);
}

TEST_F(TextCacheTest, RecordsGoWithTheFontWhosePagesTheyPointAt)
{
    // Put into the cache before the fonts go, so that a record left over from the old font could
    // be returned by mistake.
    CTextGeometryManager::GeomData* before = Geometry().GetOrCreateTextGeometry(L'A', m_path);
    ASSERT_NE(before, nullptr);
    GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();

    // The new font's page may come at the old address; the record must name the new page.
    GFontBase* font = GFontEngine::GetInstance()->GetFont(m_path.c_str());
    CTextGeometryManager::GeomData* after = Geometry().GetOrCreateTextGeometry(L'A', m_path);
    ASSERT_NE(after, nullptr);
    CVec4<float> rect;
    CRefPtr<CTexture> page;
    // The font itself says which page is right; comparing the two records by address would prove
    // nothing.
    ASSERT_TRUE(font->GetGlyphTexCoords(rect, page, L'A', 50.0f));
    EXPECT_EQ(after->page, page.get());
}

TEST_F(TextCacheTest, TextureQuadsOfTheDefaultFontLieOnItsPages)
{
    // The null path selects the default font, and at character size 10 a quad is 10 high.
    GText text(nullptr, CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), 10.0f, L"Ab\n\x4E00");
    std::vector<std::vector<CVec3<float>>> positions;
    std::vector<std::vector<CVec2<float>>> texCoords;
    std::vector<CRefPtr<CTexture>> pages;
    ASSERT_TRUE(text.TessellateTexText(positions, texCoords, pages));
    ASSERT_EQ(pages.size(), 1u);
    // DejaVu has no ideograph: it only moves the pen.
    ASSERT_EQ(positions[0].size(), 12u);
    CVec4<float> rect;
    CRefPtr<CTexture> page;
    ASSERT_TRUE(m_font->GetGlyphTexCoords(rect, page, L'b', 50.0f));
    EXPECT_EQ(page, pages[0]);
    // Vertex 6 is the first of the second quad, the top left corner of b, and it takes the
    // smallest u with the largest v.
    EXPECT_EQ(texCoords[0][6], CVec2<float>(rect.x, rect.w));
    // The glyph's ratio times the character size. Vertex 10 lies on the right edge of the quad and
    // vertex 7 straight below vertex 6, which gives width and height.
    const float width = (rect.z - rect.x) * 10.0f / (rect.w - rect.y);
    EXPECT_NEAR(positions[0][10].x - positions[0][6].x, width, 1e-4f);
    EXPECT_NEAR(positions[0][6].y - positions[0][7].y, 10.0f, 1e-4f);
    EXPECT_NEAR(text.BoundingBox3f().Min.y, 0.0f, 1e-4f); // bottom left of the box on the position
}

} // namespace
} // namespace kbe
