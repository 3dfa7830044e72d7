/*
 * Checks what the font base class does by itself: its default answers, its empty glyph records,
 * its test for font files and its copy rules. A small font kind puts records straight into the
 * inherited map and hands out their raw addresses, so a test can tell by comparing pointers
 * whether a record was kept, copied or left behind.
 */
#include "Support/TempDir.h"

#include <Brannick/GFontBase.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <limits>

namespace kbe {
namespace {

/// A font kind that only fills the base's record map, so that ownership shows.
class CRecordFont : public GFontBase
{
public:
    explicit CRecordFont(const wchar_t* path) : GFontBase(path) { }

    // The map owns the record. The raw pointer is taken before the move and stays good afterwards,
    // because moving a unique_ptr does not move what it points to. Adding the same character again
    // would free the earlier record.
    const wcharFontInfo* Add(wchar_t character, float advance)
    {
        auto record = std::make_unique<wcharFontInfo>();
        record->advance = advance;
        record->vertices = {CVec2<float>(1.0f, 2.0f)};
        const wcharFontInfo* raw = record.get();
        m_charMap[character] = std::move(record);
        return raw;
    }
    // Looks up without inserting, so asking for an absent character gives null and leaves the map
    // as it was.
    const wcharFontInfo* Find(wchar_t character) const
    {
        const auto found = m_charMap.find(character);
        return found == m_charMap.end() ? nullptr : found->second.get();
    }
    void MarkTrueType() { SetFontType(FONT_TYPE_TRUETYPE); }
};

TEST(FontBaseTest, AnswersTheBaseDefaults)
{
    CRecordFont font(L"/fonts/a.ttf");
    EXPECT_EQ(font.FullPath(), L"/fonts/a.ttf");
    EXPECT_EQ(font.FontType(), GFontBase::FONT_TYPE_UNSET);
    EXPECT_FLOAT_EQ(font.GetDefaultFontSize(), 50.0f);
    EXPECT_FLOAT_EQ(font.GetLineTopOffsetRatio(), 1.0f);
    EXPECT_FLOAT_EQ(font.GetUndefinedCharacterAspect(), 1.0f);
    EXPECT_FLOAT_EQ(font.GetCADSizeRatio(), 1.0f);
    EXPECT_EQ(font.getGlyphCode(L"anything"), -1);
    EXPECT_TRUE(font.HasCharacter(L'x'));
    EXPECT_FALSE(font.Load());
    EXPECT_FALSE(font.IsEncrypted());
    EXPECT_EQ(font.GenerateGeometries(L'A'), nullptr);
    EXPECT_EQ(font.GenerateGeometriesByInnerCode(L'A'), nullptr);

    // Starts with values other than zero, so that a refused lookup which still wrote to the
    // coordinates would show.
    CVec4<float> coords(1, 2, 3, 4);
    CRefPtr<CTexture> page;
    EXPECT_FALSE(font.GetGlyphTexCoords(coords, page, L'A', 10.0f));
    EXPECT_EQ(coords.x, 1.0f);
    // Any address but null will do here: the check is that the call sets the pointer to null.
    CStateSet* stateSet = reinterpret_cast<CStateSet*>(&font);
    const CVec4<float> zero = font.GetGlyphTexCoords(L'A', stateSet);
    EXPECT_EQ(stateSet, nullptr);
    EXPECT_EQ(zero.x + zero.y + zero.z + zero.w, 0.0f);
}

TEST(FontBaseTest, NewRecordsAreEmptyWithEmptyBounds)
{
    const wcharFontInfo record;
    EXPECT_EQ(record.advance, 0.0f);
    EXPECT_TRUE(record.bounds.IsEmpty());
    // Empty bounds are inside out, with the minimum at plus infinity and the maximum at minus
    // infinity, so taking the min and max with a first point gives that point.
    EXPECT_EQ(record.bounds.Min.x, std::numeric_limits<double>::infinity());
    EXPECT_EQ(record.bounds.Max.z, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(record.reserved0 + record.reserved1, 0u);
}

TEST(FontBaseTest, FontFileExistsOnlyForReadableRegularFiles)
{
    const test::CTempDir dir;
    const std::filesystem::path file = dir.WriteFile("font.ttf", "bytes");
    const auto wide = [](const std::filesystem::path& path) { return GStdStringTrans::Utf8ToUnicode(path.string()); };
    EXPECT_TRUE(GFontBase::DoesFontFileExists(wide(file).c_str()));
    EXPECT_FALSE(GFontBase::DoesFontFileExists(nullptr));
    EXPECT_FALSE(GFontBase::DoesFontFileExists(L""));
    // The file whose reads fail still opens, so it does exist; loading it fails later.
    for (const std::filesystem::path& unreadable : dir.UnreadableFiles(".ttf")) {
        // Entries that lie outside the temporary folder are left out, since such a file can be
        // opened although it cannot be read.
        if (unreadable.parent_path() == dir.Path()) {
            EXPECT_FALSE(GFontBase::DoesFontFileExists(wide(unreadable).c_str())) << unreadable;
        }
    }
}

TEST(FontBaseTest, CopiesOwnTheirRecordsAndAssignmentKeepsTheTargets)
{
    auto source = std::make_unique<CRecordFont>(L"/fonts/a.ttf");
    source->SetFontName(L"Sans");
    source->SetStyleName(L"Book");
    source->MarkTrueType();
    const wcharFontInfo* original = source->Add(L'A', 7.0f);

    const CRecordFont copy(*source);
    const wcharFontInfo* copied = copy.Find(L'A');
    ASSERT_NE(copied, nullptr);
    // A different address with the same advance shows that the copy made a record of its own.
    EXPECT_NE(copied, original);
    EXPECT_EQ(copied->advance, 7.0f);
    EXPECT_EQ(copy.FontName(), L"Sans");

    CRecordFont target(L"/fonts/b.ttf");
    const wcharFontInfo* kept = target.Add(L'B', 3.0f);
    target = *source;
    EXPECT_EQ(target.FullPath(), L"/fonts/a.ttf");
    EXPECT_EQ(target.FontName(), L"Sans");
    EXPECT_EQ(target.StyleName(), L"Book");
    EXPECT_EQ(target.FontType(), GFontBase::FONT_TYPE_TRUETYPE);
    // Assignment differs from copying: the path, names and type come over, but the target keeps
    // its own 'B' record at the same address and gets no 'A'.
    EXPECT_EQ(target.Find(L'B'), kept);
    EXPECT_EQ(target.Find(L'A'), nullptr);

    // The copy's record outlives its source (sanitizer builds see a double free otherwise).
    source.reset();
    EXPECT_EQ(copy.Find(L'A')->vertices.size(), 1u);
}

} // namespace
} // namespace kbe
