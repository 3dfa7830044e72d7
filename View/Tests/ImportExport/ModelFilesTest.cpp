/*
 * Follows a name from a model file to an open stream: CModelPath splits, decodes and joins the
 * text, then CModelFiles looks the path up and opens it. The disk and the in-memory files are held
 * to one rule: the folder must match exactly, while the file's own name may differ in case. A
 * failed lookup gives an empty path or a null stream, and only FindLogged reports it.
 */
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <Brannick/GModelFiles.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <string>

namespace kbe {
namespace {

using test::CLogCapture;
using test::CTempDir;

std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

TEST(ModelPath, TakesTheFolderOfAPath)
{
    // The last separator of either kind ends the folder and the text before it is kept unchanged.
    // A separator at the very start counts as no folder: "/house.obj" gives "".
    const struct
    {
        std::wstring path, folder;
    } cases[] = {
        {L"/models/house.obj", L"/models/"},
        {L"models\\house.obj", L"models\\"},
        {L"a/b\\c.obj", L"a/b\\"},
        {L"a\\b/c.obj", L"a\\b/"},
        {L"house.obj", L""},
        {L"/house.obj", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CModelPath::GetFolder(c.path), c.folder) << c.path;
}

TEST(ModelPath, JoinsNamesFromModelFilesToTheModelFolder)
{
    // Backslashes become slashes and ".." stays unresolved. A leading "/" replaces the model
    // folder, while a Windows drive or share keeps just its last part: "C:brickwall.png" gives
    // "/m/brickwall.png".
    const struct
    {
        std::wstring name, path;
    } cases[] = {
        {L"wood.png", L"/m/wood.png"},
        {L"tex\\wood.png", L"/m/tex/wood.png"},
        {L"..\\..\\tex/wood.png", L"/m/../../tex/wood.png"},
        {L"/usr/share/wood.png", L"/usr/share/wood.png"},
        {L"C:\\tex\\brickwall.png", L"/m/brickwall.png"},
        {L"c:/tex/brickwall.png", L"/m/brickwall.png"},
        {L"C:brickwall.png", L"/m/brickwall.png"},
        {L"\\\\server\\share\\wood.png", L"/m/wood.png"},
        {L"my texture.png", L"/m/my texture.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CModelPath::Join(L"/m/", c.name), c.path) << c.name;
    // An empty folder adds no slash, which would make the path absolute.
    EXPECT_EQ(CModelPath::Join(L"", L"tex\\wood.png"), L"tex/wood.png");
}

TEST(ModelPath, DecodesNamesAsUtf8OrElseAsGbk)
{
    EXPECT_EQ(CModelPath::DecodeName("wood.png"), L"wood.png");
    EXPECT_EQ(CModelPath::DecodeName("\xE6\x9C\xA8.png"), L"\u6728.png");
    // 0xD6 opens a two-byte UTF-8 sequence that 0xD0 cannot continue, so the whole name is read as
    // GBK.
    EXPECT_EQ(CModelPath::DecodeName("\xD6\xD0\xCE\xC4.mtl"), L"\u4e2d\u6587.mtl") << "GBK";
    // Each undecodable byte gives one replacement character, so two bytes give two.
    EXPECT_EQ(CModelPath::DecodeName("\xFF\xFF.mtl"), L"\uFFFD\uFFFD.mtl") << "neither";
}

TEST(ModelFiles, FindsFilesOnDiskIgnoringTheCaseOfTheNameOnly)
{
    CTempDir folder;
    folder.WriteFile("test.png", "png");
    folder.WriteFile("Tex/Wood.jpg", "jpg");
    // The two names differ only in case, so this test needs a file system that tells them apart.
    folder.WriteFile("two/A.png", "1");
    folder.WriteFile("two/a.png", "2");
    const std::wstring root = Wide(folder.Path()) + L"/";
    const CModelFiles& disk = CModelFiles::Disk();
    EXPECT_EQ(disk.Find(root + L"test.png"), root + L"test.png");
    EXPECT_EQ(disk.Find(root + L"TEST.PNG"), root + L"test.png");
    EXPECT_EQ(disk.Find(root + L"Tex/WOOD.JPG"), root + L"Tex/Wood.jpg");
    EXPECT_EQ(disk.Find(root + L"tex/Wood.jpg"), L"") << "only the name's case is ignored";
    // Neither name matches exactly, and 'A' (0x41) sorts before 'a' (0x61).
    EXPECT_EQ(disk.Find(root + L"two/a.PNG"), root + L"two/A.png") << "the first in byte order";
    EXPECT_EQ(disk.Find(root + L"missing.png"), L"");
    EXPECT_EQ(disk.Find(root + L"Tex"), L"") << "a folder is no file";
    // Paths outside the folder itself are left out of the check.
    for (const auto& path : folder.UnreadableFiles(".png")) {
        if (path.parent_path() == folder.Path()) {
            EXPECT_EQ(disk.Find(Wide(path)), L"") << path;
        }
    }
    // Open searches as Find does, so a name in the wrong case opens the file too.
    const auto stream = disk.Open(root + L"Test.Png", CModelStream::MODE_BINARY);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Get(), 'p');
    EXPECT_FALSE(disk.Open(root + L"fifo.png", CModelStream::MODE_TEXT));
}

TEST(ModelFiles, FindsFilesInMemoryByTheSameRules)
{
    CMemoryModelFiles files;
    files.Add(L"m/test.png", "png");
    files.Add(L"m/sub/Wood.jpg", "jpg");
    files.Add(L"m/A.png", "1");
    files.Add(L"m/a.png", "2");
    EXPECT_EQ(files.Find(L"m/test.png"), L"m/test.png");
    EXPECT_EQ(files.Find(L"m/TEST.PNG"), L"m/test.png");
    EXPECT_EQ(files.Find(L"m/sub/wood.JPG"), L"m/sub/Wood.jpg");
    EXPECT_EQ(files.Find(L"m/SUB/Wood.jpg"), L"");
    EXPECT_EQ(files.Find(L"m/a.PNG"), L"m/A.png");
    EXPECT_EQ(files.Find(L"test.png"), L"");
    // Adding a name again replaces its bytes: the stream below starts with the 'n' of "new", not
    // the 'p' of "png".
    files.Add(L"m/test.png", "new");
    const auto stream = files.Open(L"m/Test.png", CModelStream::MODE_TEXT);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Get(), 'n');
    EXPECT_FALSE(files.Open(L"m/none.png", CModelStream::MODE_TEXT));
}

TEST(ModelFiles, LogsAFileItCannotFind)
{
    CLogCapture log;
    CMemoryModelFiles files;
    // A file without content still counts as found.
    files.Add(L"m/here.png", "");
    EXPECT_EQ(files.FindLogged(L"m/HERE.png"), L"m/here.png");
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(files.FindLogged(L"m/gone.png"), L"");
    EXPECT_EQ(log.Count(L"Cannot find the file #m/gone.png#", LL_REPORT), 1);
}

} // namespace
} // namespace kbe
