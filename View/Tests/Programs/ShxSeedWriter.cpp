// Writes the seed corpus of the SHX fuzz target (fuzz/corpus/ShxFontFuzz) with the tests'
// font builder: each kind of font using every command of the shape language, plain and
// scrambled, and a font without shapes. Argument: the folder to write into.

#include "Support/ShxBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pen moves, scale, the stack, offsets and their lists, every arc, a skip and a subshape call.
Bytes Everything(const Bytes& subshapeCode)
{
    Bytes bytes = {1, 0x14, 2,   0x10, 1, 3,  2,    0x2C, 4,  2, 5, 0x21, 6,  8,  3, 0xFE, 9,    1,
                   1, 2,    0,   0,    0, 10, 2,    0x12, 10, 1, 0, 11,   10, 20, 0, 3,    0x93, 12,
                   2, 0,    127, 13,   2, 2,  0x81, 1,    0,  0, 0, 14,   8,  1,  1, 7};
    bytes.insert(bytes.end(), subshapeCode.begin(), subshapeCode.end());
    bytes.insert(bytes.end(), {0x40, 0});
    return bytes;
}
const Bytes c_subshape = {0x14, 5, 0x22, 6, 0};

void Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const kbe::test::CShxBuilder shapes = kbe::test::CShxBuilder(0)
                                              .Info("seed shapes", 10, 2, 0)
                                              .Shape('A', "A", Everything({'S'}))
                                              .Shape('S', "S", c_subshape)
                                              .Shape('a', "self", {0x10, 7, 'a', 0});
    Write(folder / "shapes.shx", shapes.Build());
    shapes.WriteScrambled(folder / "scrambled.shx");
    Write(folder / "bigfont.shx",
          kbe::test::CShxBuilder(1)
              .Info("seed big", 0)
              .Shape(0xD6D0, "zhong", Everything({'S'}))
              .Shape('S', "S", c_subshape)
              .Shape('A', "A", {0x14, 0x10, 0})
              .Build());
    Write(folder / "unifont.shx",
          kbe::test::CShxBuilder(2)
              .Info("seed unicode", 9, 3, 0)
              .Shape(0x4E2D, "zhong", Everything({0, 'S'}))
              .Shape('S', "S", c_subshape)
              .Build());
    // A font of the font information alone, which the reader refuses for having no shapes.
    Write(folder / "noshapes.shx", kbe::test::CShxBuilder(0).Info("seed without shapes", 10, 2, 0).Build());
    std::printf("seeds written to %s\n", folder.string().c_str());
    return 0;
}
