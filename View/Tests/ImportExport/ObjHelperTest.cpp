/*
 * Checks the quick scan of a model file that counts triangles per group and estimates the memory
 * they need, without building the model. GetFileInfo appends a record for each group that has
 * triangles, and GetApproxMemorySizeInBytes scans the file in the same way and adds up the bytes
 * of the records. Both open a path themselves, so the texts are written to a temporary folder
 * first.
 */
#include "Support/TempDir.h"

#include <Brannick/GObjHelper.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTempDir;
using Group = CObjHelper::ObjGroup;

// Writes a record as its triangle count and a letter for each attribute: "2ptn " is two triangles
// with positions, texture coordinates and normals.
std::string Describe(const std::vector<Group>& groups)
{
    std::string text;
    for (const Group& g : groups)
        text += std::to_string(g.count) + (g.hasPosition ? "p" : "") + (g.hasTexCoord ? "t" : "") +
            (g.hasNormal ? "n" : "") + " ";
    return text;
}

// A triangle takes three vertices of 12 bytes for the position, 8 for the texture coordinate and
// 12 for the normal, so a quad with all three needs 2 * 3 * 32 = 192. The first corner of the
// first face that yields a triangle sets the flags of its group: after the short "f 1 2", the
// corner "/1" gives texture coordinates alone, 24 bytes. A material change starts no record here,
// although it does start a group in CObjReader.
TEST(ObjHelper, CountsTheTrianglesAndAttributesOfEachGroup)
{
    const struct
    {
        const char* what;
        std::string text;
        std::string groups;
        std::int32_t bytes;
    } cases[] = {
        {"a quad with every attribute", "f 1/1/1 2/2/2 3/3/3 4/4/4\n", "2ptn ", 192},
        {"positions and normals", "f 1//1 2//2 3//3\n", "1pn ", 72},
        {"empty groups give no record", "g a\nf 1 2 3\nf 1 2 3\ng b\ng c\nf 1 2 3\n", "2p 1p ", 108},
        {"faces before the first group", "f 1 2 3\no x\nf 1/1 2/2 3/3 4/4 5/5\n", "1p 3pt ", 36 + 180},
        {"the first face sets the flags", "f 1 2 3\nf 1/1/1 2/2/2 3/3/3\n", "2p ", 72},
        {"upper case counts", "F 1 2 3\nG a\nF 1 2 3 4\nO b\nf 1 2 3\n", "1p 2p 1p ", 144},
        {"usemtl splits nothing", "f 1 2 3\nusemtl m\nf 1 2 3\n", "2p ", 72},
        {"a trailing comment is no corner", "f 1 2 3 # a b c\nf 1 2 3 #x\n", "2p ", 72},
        {"blanks, tabs and carriage returns", "  f\t1  2 3 \r\n\t\r\n\rg x\r\n", "1p ", 36},
        {"short faces and odd corners", "f 1 2\nf\nf /1 2 3\n", "1t ", 24},
        {"four slashes set nothing", "f 1/2/3/4 2 3\nf 1/1/1 2 3\n", "2 ", 0},
        {"a file without faces", "v 1 2 3\n# f 1 2 3\n", "", 0},
    };
    for (const auto& c : cases) {
        CTempDir folder;
        const std::wstring path = System::Utf8ToWide(folder.WriteFile("scan.obj", c.text).string());
        std::vector<Group> groups;
        CObjHelper::GetFileInfo(path, groups);
        EXPECT_EQ(Describe(groups), c.groups) << c.what;
        EXPECT_EQ(CObjHelper::GetApproxMemorySizeInBytes(path, nullptr), c.bytes) << c.what;
    }
}

TEST(ObjHelper, AddsToTheGivenRecordsAndStaysPositiveForHugeModels)
{
    CTempDir folder;
    const std::wstring quad = System::Utf8ToWide(folder.WriteFile("quad.obj", "f 1/1/1 2/2/2 3/3/3 4/4/4\n").string());
    std::vector<Group> groups;
    EXPECT_EQ(CObjHelper::GetApproxMemorySizeInBytes(quad, &groups), 192);
    // Records are appended to the given list and the sum runs over the whole list, so the second
    // call counts 2 * 192. A list used again has to be cleared for the size of one file.
    EXPECT_EQ(CObjHelper::GetApproxMemorySizeInBytes(quad, &groups), 384) << "the first call's record counts again";
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_EQ(
        CObjHelper::GetApproxMemorySizeInBytes(System::Utf8ToWide((folder.Path() / "none.obj").string()), &groups),
        384);
    // A file that cannot be opened adds no record, just like the missing one above.
    for (const auto& path : folder.UnreadableFiles(".obj"))
        CObjHelper::GetFileInfo(System::Utf8ToWide(path.string()), groups);
    EXPECT_EQ(groups.size(), 2u);

    // Thirty million triangles need 2.88 GB: beyond the signed 32-bit range.
    std::vector<Group> huge(1, Group{30000000, true, true, true});
    // The sum is held at the largest value of the return type instead of wrapping to a negative
    // size.
    EXPECT_EQ(CObjHelper::GetApproxMemorySizeInBytes(quad, &huge), std::numeric_limits<std::int32_t>::max());
    std::vector<Group> large(1, Group{20000000, true, true, true});
    // 20000000 * 96 still fits, so it is returned exactly and not capped.
    EXPECT_EQ(CObjHelper::GetApproxMemorySizeInBytes(L"", &large), 1920000000);
}

} // namespace
} // namespace kbe
