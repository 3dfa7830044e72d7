/*
 * Covers the text form of a model, from the splitting into logical lines to the groups, vertices
 * and libraries that result. CReadModel puts a text and its companion files into memory and reads
 * them in its constructor, so a test need only look at the reader afterwards. DescribeGroups turns
 * the groups into one string, which lets a table hold the expected outcome. The remaining tests
 * look at messages, return values and the process locale.
 */
#include "Support/LogCapture.h"

#include <Brannick/GModelFiles.h>
#include <Brannick/GObjReader.h>

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

namespace kbe::obj {
namespace {

using test::CLogCapture;

/// The groups of a reader, one line each: key, then elements as kind and index lists.
std::string DescribeGroups(const CObjReader& reader)
{
    // Groups appear in the order of their keys and not of the file, so the expected strings are
    // sorted too. An index that names nothing is written as x, and an empty normal or texture list
    // is left out together with its letter.
    std::ostringstream out;
    const auto list = [&](const CIndexArray& indices) {
        for (std::size_t i = 0; i < indices.size(); ++i)
            out << (i ? "," : "") << (indices[i] == INVALID_INDEX ? std::string("x") : std::to_string(indices[i]));
    };
    for (const auto& [key, elements] : reader.GetGroups()) {
        out << "[" << key.materialName << "|" << key.objectName << "|" << key.groupName << "|s" << key.smoothingGroup
            << "|a" << key.attributeFlags << "]";
        // The kind selects a letter from "plf", so the values for point, line and face have to
        // remain 0, 1 and 2.
        for (const CRefPtr<CElement>& element : elements) {
            out << " "
                << "plf"[element->type];
            list(element->positionIndices);
            if (!element->texCoordIndices.empty()) {
                out << "/t";
                list(element->texCoordIndices);
            }
            if (!element->normalIndices.empty()) {
                out << "/n";
                list(element->normalIndices);
            }
        }
        out << "\n";
    }
    return out.str();
}

// Each round adds a position, a texture coordinate and a normal, so indices up to count are valid
// in all three lists.
std::string Vertices(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "v " + std::to_string(i) + " 0 0\nvt 0 0\nvn 0 0 1\n";
    return text;
}

/// The text read from memory as the model "m/model.obj", with the other files given.
struct CReadModel
{
    // The model lies in folder m, so libraries it names are looked up under "m/" and have to be
    // given with that prefix.
    explicit CReadModel(const std::string& text, std::vector<std::pair<std::wstring, std::string>> others = {})
    {
        files.Add(L"m/model.obj", text);
        for (auto& [path, bytes] : others)
            files.Add(path, std::move(bytes));
        read = reader.Read(L"m/model.obj");
    }
    CMemoryModelFiles files;
    CObjReader reader{files};
    bool read = false;
};

TEST(ObjReader, SortsElementsIntoGroupsByTheirKey)
{
    // Stored indices count from 0, so 1 becomes 0, and with ten entries -1 becomes 9. An index
    // beyond the end is kept: 99 becomes 98 even with three vertices, so users of the lists must
    // check the range. Huge values stop at 2147483647 before the 1 is taken off. The flags after
    // "a" add 1 for normals and 2 for texture coordinates; a list that does not cover all corners
    // is dropped and sets no flag.
    const struct
    {
        const char* what;
        std::string text;
        std::string groups;
    } cases[] = {
        {"the three forms of a corner", Vertices(9) + "f 1/2/3 4/5/6 7/8/9\n", "[|||s0|a3] f0,3,6/t1,4,7/n2,5,8\n"},
        {"normals of some corners only are dropped", Vertices(5) + "f 1//2 3//4 5\n", "[|||s0|a0] f0,2,4\n"},
        {"negative indices count back", Vertices(10) + "f -1 -2 -3\n", "[|||s0|a0] f9,8,7\n"},
        {"index 0 and one before the first entry name nothing", Vertices(3) + "f 0 1 -4\nf 2 3 99\n",
         "[|||s0|a0] fx,0,x f1,2,98\n"},
        {"huge indices saturate", Vertices(3) + "f 99999999999 1 -99999999999\n", "[|||s0|a0] f2147483646,0,x\n"},
        {"faces with and without coordinates part", Vertices(3) + "f 1 2 3\nf 1/1 2/2 3/3\n",
         "[|||s0|a0] f0,1,2\n[|||s0|a2] f0,1,2/t0,1,2\n"},
        {"a material seen again finds its group",
         Vertices(3) + "usemtl red\nf 1 2 3\nusemtl blue\nf 2 3 1\nusemtl red\nf 3 1 2\n",
         "[blue|||s0|a0] f1,2,0\n[red|||s0|a0] f0,1,2 f2,0,1\n"},
        {"objects, groups and smoothing groups",
         Vertices(3) + "o box\ng wall left\ns 1\nf 1 2 3\ns off\nl 1 2\ng\np 3\n",
         "[|box||s0|a0] p2\n[|box|wall left|s0|a0] l0,1\n[|box|wall left|s1|a0] f0,1,2\n"},
        {"elements without a position are dropped", Vertices(3) + "f x y\np\n", ""},
        {"tokens that do not scan are skipped", Vertices(3) + "f 1 a 2/x 3//y\n", "[|||s0|a0] f0,1,2\n"},
        {"a trailing comment is read as tokens that do not scan", Vertices(3) + "f 1 2 3 # note\n",
         "[|||s0|a0] f0,1,2\n"},
        {"a point of two corners and a line of one", Vertices(3) + "p 1 2\nl 3\n", "[|||s0|a0] p0,1 l2\n"},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        CReadModel model(c.text);
        ASSERT_TRUE(model.read) << c.what;
        EXPECT_EQ(DescribeGroups(model.reader), c.groups) << c.what;
    }
}

TEST(ObjReader, ReadsVerticesWithTheirCountOfValues)
{
    // A fourth value divides the point if it is finite and not zero: "1 2 3 2" gives 0.5, 1, 1.5.
    // With six values the last three are a colour and nothing is divided, but five still divide.
    // Missing coordinates are 0, and a line without any number adds no entry, which shifts the
    // indices after it. Scanning ends at the first bad character, so in "3.1+e2 1" the 1 is never
    // reached.
    const struct
    {
        std::string line;
        std::vector<CVec3<float>> positions;
    } cases[] = {
        {"v 1 2 3 2", {{0.5f, 1, 1.5f}}},
        {"v 1 2 3 0", {{1, 2, 3}}},
        {"v 1 2 3 inf", {{1, 2, 3}}},
        {"v 1 2 3 nan", {{1, 2, 3}}},
        {"v 1 2 3 1 0 0", {{1, 2, 3}}},
        {"v 2 4 6 0.5 0.2 0.3", {{2, 4, 6}}},
        {"v 2 4 6 2 0.5", {{1, 2, 3}}},
        {"v 7", {{7, 0, 0}}},
        {"v 7 8", {{7, 8, 0}}},
        {"v", {}},
        {"v x", {}},
        {"v +1e+2 -2.e-1 3.1+e2", {{100, -0.2f, 3.1f}}},
        {"v 3.1+e2 1", {{3.1f, 0, 0}}},
        {"v 0x1p3 1e400 1,5", {{8, std::numeric_limits<float>::infinity(), 1}}},
        {"\t v\t1\t2\t3", {{1, 2, 3}}},
    };
    for (const auto& c : cases) {
        CReadModel model(c.line + "\n");
        EXPECT_EQ(model.reader.GetPositions(), c.positions) << c.line;
    }
    // Normals and texture coordinates are filled up with 0 in the same way, but values beyond the
    // third or second are ignored.
    CReadModel model("vn 1\nvn 1 2 3 4\nvt 0.5\nvt 1 2 3\nvt\n");
    EXPECT_EQ(model.reader.GetNormals(), (std::vector<CVec3<float>>{{1, 0, 0}, {1, 2, 3}}));
    EXPECT_EQ(model.reader.GetTexCoords(), (std::vector<CVec2<float>>{{0.5f, 0}, {1, 2}}));
}

TEST(ObjReader, ReadsLogicalLines)
{
    // A joined line end becomes one blank, so two of them leave two blanks. After a lone carriage
    // return the next one ends the line again. Trailing spaces are cut before tabs are turned into
    // blanks, which is why "x" and a tab end as "x" and a blank.
    const struct
    {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a backslash joins the next line", "f 1 2\\\n3\nv", {"f 1 2 3", "v"}},
        {"after a line feed further empty lines join too", "f 1\\\n\n2\n3", {"f 1  2", "3"}},
        {"a lone carriage return joins once", "f 1\\\r\r2\r3", {"f 1", "2", "3"}},
        {"a carriage return and line feed is a line feed", "f 1\\\r\n\r\n2\r\n3", {"f 1  2", "3"}},
        {"leading blanks go, trailing blanks go, tabs become blanks", "  \t v\t1 2  \n  x\t", {"v 1 2", "x "}},
        {"a backslash elsewhere stays", "a\\b\\", {"a\\b\\"}},
        {"a NUL byte ends the line", std::string("v 1\0 2\nv 3", 11), {"v 1", "v 3"}},
        {"an empty text is one empty line", "", {""}},
    };
    for (const auto& c : cases) {
        CModelStream stream(c.text, CModelStream::MODE_TEXT);
        std::vector<std::string> lines;
        char buffer[4096];
        // The end is tested after reading, so an empty text still gives its one empty line.
        do {
            ASSERT_TRUE(CObjReader::ReadLine(stream, buffer, sizeof buffer));
            lines.emplace_back(buffer);
        } while (!stream.IsEnd());
        EXPECT_EQ(lines, c.lines) << c.what;
    }
    // A physical line longer than the buffer goes on as the next line.
    const std::string longLine = std::string(4095, 'a') + "bc";
    CModelStream stream(longLine);
    char buffer[4096];
    ASSERT_TRUE(CObjReader::ReadLine(stream, buffer, 4096));
    EXPECT_EQ(std::string(buffer), std::string(4095, 'a'));
    ASSERT_TRUE(CObjReader::ReadLine(stream, buffer, 4096));
    EXPECT_EQ(std::string(buffer), "bc");
    // With no room even for the closing NUL the call is refused.
    EXPECT_FALSE(CObjReader::ReadLine(stream, buffer, 0));
}

// None of these lines makes the reading fail. Keywords are case-sensitive, so F is not handled
// here although CObjHelper counts it. The total of five shows that the # and $ lines pass
// silently.
TEST(ObjReader, LogsWhatItDoesNotHandle)
{
    CLogCapture log;
    CReadModel model("# comment\n$ note\nvp 0.5\ns\nF 1 2 3\nmtllib \t \nmtllib missing.mtl\n");
    ASSERT_TRUE(model.read);
    EXPECT_TRUE(model.reader.GetGroups().empty());
    EXPECT_EQ(log.Count(L"*** line not handled *** :vp 0.5", LL_INVALID_ARGUMENT), 1);
    EXPECT_EQ(log.Count(L"*** line not handled *** :s", LL_INVALID_ARGUMENT), 1);
    EXPECT_EQ(log.Count(L"*** line not handled *** :F 1 2 3", LL_INVALID_ARGUMENT), 1);
    EXPECT_EQ(log.Count(L"mtllib in Obj is empty - ", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(log.Count(L"Obj unable to read mtllib - missing.mtl", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(log.Entries().size(), 5u);
}

TEST(ObjReader, AnswersWhetherTheFileCouldBeRead)
{
    CLogCapture log;
    CMemoryModelFiles files;
    files.Add(L"empty.obj", "");
    // The bytes are a big-endian byte order mark and the text "v 1". The length is needed because
    // of the NUL bytes, and "\0001" is a NUL followed by the digit 1, as an octal escape ends
    // after three digits.
    files.Add(L"utf16.obj", std::string("\xFE\xFF\0v\0 \0001", 8));
    CObjReader empty(files);
    EXPECT_TRUE(empty.Read(L"empty.obj"));
    EXPECT_TRUE(empty.GetGroups().empty());
    // A path without a slash has an empty folder, so nothing is put in front of the names of its
    // libraries.
    EXPECT_EQ(empty.GetFolder(), L"");
    CObjReader missing(files);
    EXPECT_FALSE(missing.Read(L"missing.obj"));
    CObjReader utf16(files);
    EXPECT_FALSE(utf16.Read(L"utf16.obj"));
    EXPECT_EQ(log.Count(L"Obj file is UTF-16 text, which is not read: #utf16.obj#", LL_FAILED_OPERATION), 1);
}

TEST(ObjReader, ReadsMaterialLibrariesWithoutTouchingTheLocale)
{
    // Copied into a string at once, because a later setlocale may overwrite the text the pointer
    // refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // The locale may not be installed. The call then changes nothing and the test goes on in the
    // current one.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The names show three rules: outer blanks go while the one inside stays, a backslash is a
    // folder separator, and bytes that are not valid UTF-8 are read as GBK.
    CReadModel model("mtllib  \t lib one.mtl \t\nmtllib sub\\two.mtl\nmtllib \xD6\xD0.mtl\nv 1.5 2 3\n",
                     {{L"m/lib one.mtl", "newmtl red\nKd 1 0 0\n"},
                      {L"m/sub/two.mtl", "newmtl blue\nKd 0 0 1\n"},
                      {L"m/\u4e2d.mtl", "newmtl gbk\n"}});
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), before);
    // Restored before the assertion that can leave the test, since later tests in the process
    // would otherwise run in the German locale.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(model.read);
    EXPECT_EQ(model.reader.GetFolder(), L"m/");
    std::vector<std::string> names;
    for (const auto& [name, material] : model.reader.GetMaterials())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"blue", "gbk", "red"}));
    // The German decimal sign is a comma, so a scan that followed the locale would stop at the
    // point and read 1.5 as 1.
    EXPECT_EQ(model.reader.GetPositions(), (std::vector<CVec3<float>>{{1.5f, 2, 3}}))
        << (german ? "in a German locale" : "in the C locale");
}

} // namespace
} // namespace kbe::obj
