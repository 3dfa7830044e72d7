/*
 * Feeds material text to CObjReader and compares what it stores with tables of expected values.
 * ParseTextureMap and the trim functions are called directly on strings; whole libraries go into a
 * CMemoryModelFiles, are read with ReadMtl and then looked up by name in GetMaterials. A file has
 * to be added before it is read, and a reader keeps its materials from one ReadMtl to the next,
 * which the test with two libraries relies on.
 */
#include "Support/LogCapture.h"

#include <Brannick/GModelFiles.h>
#include <Brannick/GObjReader.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kbe::obj {
namespace {

using test::CLogCapture;

// Built-in arrays would be compared by address, so the four components are copied into a
// std::array, which EXPECT_EQ compares by value.
std::array<float, 4> Colour(const float (&c)[4])
{
    return {c[0], c[1], c[2], c[3]};
}

TEST(MtlReader, SeparatesTextureOptionsFromTheFileName)
{
    // Options are taken off the front while their values are complete; at the first that is not,
    // or is not understood, the rest becomes the file name. -s needs three numbers, so "-s 2 2
    // wood.png" keeps scale 1 and stays whole. -blendu stops the parsing too, so an -o behind it
    // leaves the offset at 0. The value of -clamp takes three characters: "onwards.png" sets the
    // clamp and leaves "ards.png", and 4000 letters o leave 3997.
    const struct
    {
        std::string text;
        std::string fileName;
        float scaleU, scaleV, offsetU, offsetV;
        bool clamp;
    } cases[] = {
        {"wood.png", "wood.png", 1, 1, 0, 0, false},
        {"my texture.png", "my texture.png", 1, 1, 0, 0, false},
        {"-s 2 2 1 -o 0.5 0 0 wood.png", "wood.png", 2, 2, 0.5f, 0, false},
        {"-s 2 2 wood.png", "-s 2 2 wood.png", 1, 1, 0, 0, false},
        {"-o 1 2 3", "", 1, 1, 1, 2, false},
        {"-clamp on wood.png", "wood.png", 1, 1, 0, 0, true},
        {"-clamp off wood.png", "wood.png", 1, 1, 0, 0, false},
        {"-clamp onwards.png", "ards.png", 1, 1, 0, 0, true},
        {"-clamp", "-clamp", 1, 1, 0, 0, false},
        {"-bm 0.3 -mm 0 1 wood.png", "wood.png", 1, 1, 0, 0, false},
        {"-mm 0 wood.png", "-mm 0 wood.png", 1, 1, 0, 0, false},
        {"-blendu off wood.png", "-blendu off wood.png", 1, 1, 0, 0, false},
        {"-s 2 2 2 -blendu off -o 1 1 1 x.png", "-blendu off -o 1 1 1 x.png", 2, 2, 0, 0, false},
        {"-clamp " + std::string(4000, 'o') + " x.png", std::string(3997, 'o') + " x.png", 1, 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        const TextureMap map = CObjReader::ParseTextureMap(c.text, TT_BUMP);
        EXPECT_EQ(map.fileName, c.fileName) << c.text;
        EXPECT_EQ(map.type, TT_BUMP);
        // The four numbers are compared as one list, so a failure prints them together.
        EXPECT_EQ(std::vector<float>({map.scaleU, map.scaleV, map.offsetU, map.offsetV}),
                  std::vector<float>({c.scaleU, c.scaleV, c.offsetU, c.offsetV}))
            << c.text;
        EXPECT_EQ(map.clamp, c.clamp) << c.text;
    }
}

TEST(MtlReader, SetsTheValuesOfTheCurrentMaterial)
{
    const Material defaults;
    // A fourth number of Ka sets alpha and a fifth is ignored. Tr is the complement of d: "Tr
    // 0.25" gives alpha 0.75. A readable d wins over Tr in either order, while "d x" counts as no
    // d at all. A line whose first value does not scan leaves the earlier value in place, as "Ns
    // x" leaves 50.
    const struct
    {
        std::string lines;
        std::array<float, 4> diffuse;
        std::array<float, 4> ambient;
        std::int32_t specularExponent;
    } cases[] = {
        {"Kd 1 0 0", {1, 0, 0, 1}, {0.2f, 0.2f, 0.2f, 1}, 0},
        {"Kd 1 0 0\nKd 0.5", {0.5f, 0, 0, 1}, {0.2f, 0.2f, 0.2f, 1}, 0},
        {"Ka 1 1 1 0.5 9", {0.8f, 0.8f, 0.8f, 1}, {1, 1, 1, 0.5f}, 0},
        {"Kd x 1", {0.8f, 0.8f, 0.8f, 1}, {0.2f, 0.2f, 0.2f, 1}, 0},
        {"d 0.5\nTr 0.9", {0.8f, 0.8f, 0.8f, 0.5f}, {0.2f, 0.2f, 0.2f, 0.5f}, 0},
        {"Tr 0.9\nd 0.5", {0.8f, 0.8f, 0.8f, 0.5f}, {0.2f, 0.2f, 0.2f, 0.5f}, 0},
        {"Tr 0.25", {0.8f, 0.8f, 0.8f, 0.75f}, {0.2f, 0.2f, 0.2f, 0.75f}, 0},
        {"d x\nTr 0.25", {0.8f, 0.8f, 0.8f, 0.75f}, {0.2f, 0.2f, 0.2f, 0.75f}, 0},
        {"Ns 96.078431", {0.8f, 0.8f, 0.8f, 1}, {0.2f, 0.2f, 0.2f, 1}, 96},
        {"Ns 50\nNs x", {0.8f, 0.8f, 0.8f, 1}, {0.2f, 0.2f, 0.2f, 1}, 50},
    };
    for (const auto& c : cases) {
        // Files and reader are new for each case, so no value carries over from the case before.
        CMemoryModelFiles files;
        files.Add(L"a.mtl", "newmtl m\n" + c.lines + "\n");
        CObjReader reader(files);
        ASSERT_TRUE(reader.ReadMtl(L"a.mtl"));
        const Material& material = reader.GetMaterials().at("m");
        EXPECT_EQ(Colour(material.diffuse), c.diffuse) << c.lines;
        EXPECT_EQ(Colour(material.ambient), c.ambient) << c.lines;
        EXPECT_EQ(material.specularExponent, c.specularExponent) << c.lines;
        // No case sets Ks, so specular stays black; its alpha must equal that of diffuse, because
        // d and Tr reach all three colours.
        EXPECT_EQ(Colour(material.specular), (std::array<float, 4>{0, 0, 0, c.diffuse[3]})) << c.lines;
    }
    // Ties the 0.8 that the table expects for an untouched diffuse colour to the defaults of
    // Material itself.
    EXPECT_EQ(Colour(defaults.diffuse), (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}));
}

// A second newmtl with a known name continues that material: red keeps its diffuse colour from
// a.mtl, gains the specular colour from b.mtl and has the new texture appended. Value lines ahead
// of the first newmtl have no material to go to and are logged as not handled.
TEST(MtlReader, ReopensMaterialsAcrossLibrariesAndLogsWhatComesBeforeTheFirst)
{
    CLogCapture log;
    CMemoryModelFiles files;
    files.Add(L"a.mtl",
              "Kd 1 1 1\nnewmtl red\nKd 1 0 0\nmap_Kd -clamp on red.png\nillum 1\nNi 1.5\n"
              "sharpness 60\nKe 0.1\nTf 0.5 0.5\nmap_d a.png\nmap_Bump b.png\nrefl c.png\nbogus\n");
    files.Add(L"b.mtl", "newmtl red\nKs 0.5 0.5 0.5\nmap_Kd  second.png  \nnewmtl blue\ndisp d.png\n");
    CObjReader reader(files);
    ASSERT_TRUE(reader.ReadMtl(L"a.mtl"));
    ASSERT_TRUE(reader.ReadMtl(L"b.mtl"));
    // A missing library answers false, leaves the materials already read alone and logs nothing
    // itself, as the total of two entries below shows.
    EXPECT_FALSE(reader.ReadMtl(L"c.mtl"));
    ASSERT_EQ(reader.GetMaterials().size(), 2u);
    const Material& red = reader.GetMaterials().at("red");
    EXPECT_EQ(red.name, "red");
    EXPECT_EQ(Colour(red.diffuse), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(Colour(red.specular), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(Colour(red.emission), (std::array<float, 4>{0.1f, 0, 0, 1}));
    EXPECT_EQ(Colour(red.transmissionFilter), (std::array<float, 4>{0.5f, 0.5f, 0, 1}));
    EXPECT_EQ(red.illuminationModel, 1);
    // The density is kept as a whole number, so Ni 1.5 is cut to 1.
    EXPECT_EQ(red.opticalDensity, 1);
    EXPECT_EQ(red.sharpness, 60);
    // Comparing pairs in a vector checks the order too: textures stay in reading order, and a
    // second map_Kd is added beside the first instead of replacing it.
    std::vector<std::pair<std::string, EnTextureType>> textures;
    for (const TextureMap& map : red.textures)
        textures.emplace_back(map.fileName, map.type);
    EXPECT_EQ(textures,
              (std::vector<std::pair<std::string, EnTextureType>>{{"red.png", TT_DIFFUSE},
                                                                  {"a.png", TT_OPACITY},
                                                                  {"b.png", TT_BUMP},
                                                                  {"c.png", TT_REFLECTION},
                                                                  {"second.png", TT_DIFFUSE}}));
    EXPECT_TRUE(red.textures[0].clamp);
    EXPECT_EQ(reader.GetMaterials().at("blue").textures.at(0).type, TT_DISPLACEMENT);
    // Unhandled material lines are logged with LL_REPORT, whereas the model reader uses
    // LL_INVALID_ARGUMENT for the same message.
    EXPECT_EQ(log.Count(L"*** line not handled *** :Kd 1 1 1", LL_REPORT), 1);
    EXPECT_EQ(log.Count(L"*** line not handled *** :bogus", LL_REPORT), 1);
    EXPECT_EQ(log.Entries().size(), 2u);
    // A missing name is inserted with the defaults and an empty name field.
    Material& inserted = reader.GetMaterial("new");
    EXPECT_EQ(inserted.name, "");
    EXPECT_EQ(inserted.illuminationModel, 2);
}

// TrimBlanks takes spaces and tabs off both ends, TrimSpaces spaces alone, so the latter stops at
// the first tab. Neither touches blanks inside the text, and a text of nothing else becomes empty.
TEST(MtlReader, TrimsBlanksOrSpaces)
{
    EXPECT_EQ(CObjReader::TrimBlanks(" \t a b \t "), "a b");
    EXPECT_EQ(CObjReader::TrimSpaces(" \t a b \t "), "\t a b \t");
    EXPECT_EQ(CObjReader::TrimBlanks(" \t "), "");
    EXPECT_EQ(CObjReader::TrimSpaces("   "), "");
    EXPECT_EQ(CObjReader::TrimSpaces(""), "");
}

} // namespace
} // namespace kbe::obj
