/*
 * Exercises the process-wide font engine through real files in temporary folders: lookup by path
 * and by family, the choice of default font, folder loading, character search and ownership. The
 * engine's state outlives a test, so the fixture resets its folders and fonts around each one, and
 * the tests compare font counts with a starting value or with the single default font. Shape fonts
 * are built on the spot; TrueType cases need an installed DejaVu Sans and skip the rest of their
 * test without it.
 */
#include "Support/LogCapture.h"
#include "Support/ShxBuilder.h"
#include "Support/TempDir.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GShxFont.h>

#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kbe {
namespace {

std::wstring Wide(const std::filesystem::path& path)
{
    return GStdStringTrans::Utf8ToUnicode(path.string());
}

// The engine is one per process: every test starts it afresh with its own empty system font
// folder, and leaves it with its shipped default font again.
class FontEngineTest : public ::testing::Test
{
protected:
    // The default folder is remembered before a test can change it. The deletion then drops fonts
    // left from earlier, so that counts start from the default font alone.
    void SetUp() override
    {
        m_shippedDefault = Engine().DefaultFontFolder();
        Engine().SetSystemFontFolder(Wide(m_system));
        Engine().DeleteAllFontsExceptDefault();
    }
    // The folder goes back before the deletion, because the deletion also picks the default font
    // anew from the folder set at that moment.
    void TearDown() override
    {
        Engine().SetDefaultFontFolder(m_shippedDefault);
        Engine().DeleteAllFontsExceptDefault();
    }

    static GFontEngine& Engine() { return *GFontEngine::GetInstance(); }
    static std::size_t FontCount() { return Engine().Fonts().size(); }

    // The font has a shape for 'A' and no other character, which lets the search test use 'B' as
    // one that is missing.
    std::filesystem::path WriteShx(const std::string& name)
    {
        return m_dir.WriteFile(name, test::CShxBuilder(0).Shape('A', "A", {0x14, 0}).Build());
    }
    /// DejaVu Sans under another name; empty when the font is not installed.
    std::filesystem::path CopySans(const std::filesystem::path& path)
    {
        if (std::string(BRANNICK_TEST_FONT_SANS).empty())
            return {};
        // The extra parentheses around the first iterator keep the next line from being read as a
        // function declaration.
        std::ifstream in(BRANNICK_TEST_FONT_SANS, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path Folder(const std::string& name)
    {
        std::filesystem::create_directories(m_dir.Path() / name);
        return m_dir.Path() / name;
    }

    test::CTempDir m_dir;
    // Has to stay below m_dir: members are initialised in the order they are declared, and
    // Folder() already uses m_dir.
    std::filesystem::path m_system = Folder("system");
    std::wstring m_shippedDefault;
};

TEST_F(FontEngineTest, TheShippedDefaultFontAnswersEmptyPaths)
{
    GFontBase* font = Engine().GetFont(static_cast<const wchar_t*>(nullptr));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FontType(), GFontBase::FONT_TYPE_TRUETYPE);
    EXPECT_EQ(font->FontName(), L"DejaVu Sans");
    EXPECT_NE(font->FullPath().find(L"Share/BrannickResources/Fonts/Default/"), std::wstring::npos);
    EXPECT_EQ(Engine().GetFont(L""), font);
    EXPECT_EQ(FontCount(), 1u);
}

TEST_F(FontEngineTest, APathMakesOneFontOfTheKindItsExtensionNames)
{
    const std::filesystem::path shx = WriteShx("plain.shx");
    GFontBase* font = Engine().GetFont(Wide(shx).c_str());
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font, Engine().GetFont(L""));
    EXPECT_EQ(font->FontType(), GFontBase::FONT_TYPE_SHX);
    EXPECT_EQ(Engine().GetFont(Wide(shx).c_str()), font);
    EXPECT_EQ(FontCount(), 2u);
    // The same file by another spelling of its path is another font.
    const std::wstring doubled = Wide(shx.parent_path()) + L"//plain.shx";
    GFontBase* again = Engine().GetFont(doubled.c_str());
    EXPECT_NE(again, font);
    EXPECT_EQ(again->FullPath(), doubled);
    // The default font, plain.shx and the same file under its doubled slash make three.
    EXPECT_EQ(FontCount(), 3u);

    EXPECT_EQ(Engine().GetFont(Wide(WriteShx("CAPITAL.SHX")).c_str())->FontType(), GFontBase::FONT_TYPE_SHX);
    // Everything else goes to FreeType, whatever its extension says.
    for (const char* name : {"sans.otf", "sans.ttc", "sans"}) {
        const std::filesystem::path copy = CopySans(m_dir.Path() / "copies" / name);
        if (copy.empty())
            GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
        EXPECT_EQ(Engine().GetFont(Wide(copy).c_str())->FontType(), GFontBase::FONT_TYPE_TRUETYPE) << name;
    }
    // An SHX extension on a TrueType file makes no font: the default answers.
    const std::filesystem::path fake = CopySans(m_dir.Path() / "fake.shx");
    EXPECT_EQ(Engine().GetFont(Wide(fake).c_str()), Engine().GetFont(L""));
}

TEST_F(FontEngineTest, AMissingFileAnswersTheDefaultFontQuietly)
{
    test::CLogCapture log;
    const std::size_t before = FontCount();
    EXPECT_EQ(Engine().GetFont(Wide(m_dir.Path() / "missing.shx").c_str()), Engine().GetFont(L""));
    // A path that names a folder is treated like a missing file.
    EXPECT_EQ(Engine().GetFont(Wide(m_system).c_str()), Engine().GetFont(L""));
    EXPECT_EQ(FontCount(), before);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(FontEngineTest, FamilyFontsComeFromTheSystemFontFolder)
{
    const std::wstring times = Wide(m_system) + L"/times.ttf";
    {
        test::CLogCapture log;
        EXPECT_EQ(Engine().GetFont(FONT_FAMILY_TIMES), nullptr);
        EXPECT_EQ(Engine().GetFont(FONT_FAMILY_TIMES), nullptr);
        // A missing family is asked for again, and said again, on every call.
        EXPECT_EQ(log.Count(L"Warning: Font File corrupt or not installed:" + times, LL_REPORT), 2);
        EXPECT_EQ(Engine().GetFont(static_cast<EnFontFamily>(5)), nullptr);
        EXPECT_EQ(Engine().GetFont(static_cast<EnFontFamily>(-1)), nullptr);
        // Two entries come from the missing Times file and one from each of the two family values
        // out of range.
        EXPECT_EQ(log.Entries().size(), 4u);
    }
    if (CopySans(m_system / "times.ttf").empty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
    GFontBase* font = Engine().GetFont(FONT_FAMILY_TIMES);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FullPath(), times);
    EXPECT_EQ(Engine().GetFont(FONT_FAMILY_TIMES), font);
    // The system folder holds only times.ttf here, so simsun.ttc is named without being there.
    // Once simhei.ttf exists, it is preferred.
    EXPECT_EQ(Engine().GetDefaultFontFullPath(), Wide(m_system) + L"/simsun.ttc");
    CopySans(m_system / "simhei.ttf");
    EXPECT_EQ(Engine().GetDefaultFontFullPath(), Wide(m_system) + L"/simhei.ttf");
}

TEST_F(FontEngineTest, TheDefaultFontIsTheFirstFileOfTheDefaultFolder)
{
    const std::filesystem::path folder = Folder("default");
    Engine().SetDefaultFontFolder(Wide(folder));
    const std::wstring simhei = L"Warning: Font File corrupt or not installed:" + Wide(m_system) + L"/simhei.ttf";
    {
        // Empty, then holding only a hidden file and a folder: the SIMHEI family answers.
        test::CLogCapture log;
        Engine().DeleteAllFontsExceptDefault();
        EXPECT_EQ(Engine().GetFont(L""), nullptr);
        WriteShx("default/.hidden.shx");
        // A folder with a font's extension must not be taken for a font. It stays in place below,
        // where its name sorts ahead of b.shx and must still be passed over.
        std::filesystem::create_directories(folder / "a.shx");
        Engine().DeleteAllFontsExceptDefault();
        EXPECT_EQ(Engine().GetFont(L""), nullptr);
        EXPECT_EQ(FontCount(), 0u);
        // One warning for each of the two GetFont calls; the deletions add none of their own.
        EXPECT_EQ(log.Count(simhei, LL_REPORT), 2);
    }
    const std::filesystem::path shx = WriteShx("default/b.shx");
    // The new file counts only after this call, which looks through the default folder again.
    Engine().DeleteAllFontsExceptDefault();
    GFontBase* font = Engine().GetFont(L"");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FullPath(), Wide(shx));
    Engine().GetFont(Wide(WriteShx("other.shx")).c_str());
    EXPECT_EQ(FontCount(), 2u);
    Engine().DeleteAllFontsExceptDefault();
    ASSERT_EQ(FontCount(), 1u);
    EXPECT_EQ(Engine().Fonts().front()->FullPath(), Wide(shx));

    // This takes the default font away as well. Although b.shx is still in its folder, an empty
    // path then gives null: asking does not bring the default back.
    Engine().DeleteAllFonts();
    EXPECT_EQ(FontCount(), 0u);
    EXPECT_EQ(Engine().GetFont(L""), nullptr);
}

TEST_F(FontEngineTest, LoadingAFolderMakesEachFontOnce)
{
    const std::filesystem::path folder = Folder("shx");
    WriteShx("shx/one.shx");
    WriteShx("shx/TWO.SHX");
    m_dir.WriteFile("shx/readme.txt", "not a font");
    const std::string narrow = folder.string();
    const std::size_t before = FontCount();
    // With true as the second argument, a folder holding only SHX fonts and a text file adds
    // nothing.
    Engine().LoadAllFonts(narrow.c_str(), true);
    EXPECT_EQ(FontCount(), before);
    Engine().LoadAllFonts(narrow.c_str(), false);
    // Three files give two fonts, since readme.txt is passed over; the upper-case extension
    // counts.
    EXPECT_EQ(FontCount(), before + 2);
    Engine().LoadAllFonts(narrow.c_str(), false);
    EXPECT_EQ(FontCount(), before + 2);
    // SHX fonts are named after their files, and found by that name whatever the style.
    EXPECT_EQ(Engine().FontFullPath(L"one.shx", L"any style"), Wide(folder / "one.shx"));
    EXPECT_EQ(Engine().FontFullPath(L"TWO.SHX", L""), Wide(folder / "TWO.SHX"));
    // Names are matched by case: the file is TWO.SHX, so the lower-case spelling finds nothing.
    EXPECT_EQ(Engine().FontFullPath(L"two.shx", L""), L"");

    if (CopySans(m_system / "sans.ttf").empty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps.sh)";
    Engine().LoadAllFonts();
    // Without arguments the system folder is loaded. Its sans.ttf counts as a font of its own,
    // although the default has the same family name, which gives the two SHX fonts plus one.
    EXPECT_EQ(FontCount(), before + 3);
    // A TrueType font needs its style name too; the shipped default comes first.
    EXPECT_NE(Engine().FontFullPath(L"DejaVu Sans", L"Book"), L"");
    EXPECT_EQ(Engine().FontFullPath(L"DejaVu Sans", L"Bold"), L"");
}

// A shape font without shapes, or one far too large to be a font, is no font by any way in.
TEST_F(FontEngineTest, RefusedShapeFontsAreNoFontsByPathOrFolder)
{
    const std::filesystem::path folder = Folder("refused");
    const std::filesystem::path empty = m_dir.WriteFile("refused/empty.shx", test::CShxBuilder(0).Build());
    const std::filesystem::path huge = WriteShx("refused/huge.shx");
    // Growing a valid font to one byte over the limit leaves its beginning intact, so its size is
    // the reason it is refused.
    std::filesystem::resize_file(huge, GShxFont::c_maxFileBytes + 1);
    GFontBase* fallback = Engine().GetFont(static_cast<const wchar_t*>(nullptr));
    const std::size_t before = FontCount();
    EXPECT_EQ(Engine().GetFont(Wide(empty).c_str()), fallback);
    EXPECT_EQ(Engine().GetFont(Wide(huge).c_str()), fallback);
    Engine().LoadAllFonts(folder.string().c_str(), false);
    EXPECT_EQ(FontCount(), before);
}

TEST_F(FontEngineTest, ASearchKeepsOnlyAFontThatHasTheCharacter)
{
    const std::filesystem::path shx = WriteShx("search.shx");
    const std::size_t before = FontCount();
    // The file is readable but has no 'B', so the font must not stay in the engine after the
    // search.
    EXPECT_EQ(Engine().SearchWCharInFontFiles(L'B', Wide(shx)), nullptr);
    EXPECT_EQ(FontCount(), before);
    EXPECT_EQ(Engine().SearchWCharInFontFiles(L'A', Wide(m_dir.Path() / "missing.shx")), nullptr);
    const wcharFontInfo* record = Engine().SearchWCharInFontFiles(L'A', Wide(shx));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FontCount(), before + 1);
    // The same record address shows that the font kept by the first search is used again, not
    // loaded anew.
    EXPECT_EQ(Engine().SearchWCharInFontFiles(L'A', Wide(shx)), record);
    EXPECT_EQ(Engine().SearchWCharInFontFiles(L'B', Wide(shx)), nullptr);
    // A miss in a font the engine already holds neither removes that font nor adds another.
    EXPECT_EQ(FontCount(), before + 1);
}

TEST_F(FontEngineTest, AddedFontsBelongToTheEngine)
{
    const std::size_t before = FontCount();
    // Made with new and never deleted here, because AddFont hands it to the engine.
    auto* font = new GShxFont(Wide(WriteShx("added.shx")).c_str());
    Engine().AddFont(nullptr);
    Engine().AddFont(font);
    Engine().AddFont(font);
    // Of the three calls one counts: null is ignored, and adding the same font twice keeps it
    // once.
    EXPECT_EQ(FontCount(), before + 1);
    EXPECT_EQ(Engine().GetFont(font->FullPath().c_str()), font);
}

} // namespace
} // namespace kbe
