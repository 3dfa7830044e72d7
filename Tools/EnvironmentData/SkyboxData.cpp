// The six faces of a sample skybox, "Sky/skybox_<face>.png": equal 128 × 128 pictures, each of
// its own flat colour with a darker frame and a white letter near its top edge, so that a
// viewer tells the faces and their orientation apart while the middle of every face keeps its
// flat colour. In the order a skybox takes them (z up, +y north): south (y-), north (y+), west
// (x-), east (x+), up (z+) and down (z-).

#include "DataWriter.h"

#include <array>

namespace kbe::data {
namespace {

constexpr int c_side = 128;
constexpr int c_frame = 3;
constexpr int c_letterScale = 4;
constexpr int c_letterTop = 14;

/// A letter of five columns and seven rows, the top row first.
using Glyph = std::array<const char*, 7>;

struct CFace
{
    const char* name;
    std::uint8_t red, green, blue;
    Glyph letter;
};

constexpr CFace c_faces[] = {
    {"south", 200, 80, 60, {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
    {"north", 60, 110, 200, {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
    {"west", 70, 170, 90, {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
    {"east", 220, 190, 60, {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {"up", 140, 200, 230, {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {"down", 120, 90, 60, {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}},
};

CPicture FacePicture(const CFace& face)
{
    CPicture picture(c_side, c_side, 3);
    const int letterLeft = (c_side - 5 * c_letterScale) / 2;
    for (int y = 0; y < c_side; ++y)
        for (int x = 0; x < c_side; ++x) {
            const bool frame = x < c_frame || y < c_frame || x >= c_side - c_frame || y >= c_side - c_frame;
            const int column = (x - letterLeft) / c_letterScale, row = (y - c_letterTop) / c_letterScale;
            const bool letter = x >= letterLeft && y >= c_letterTop && column < 5 && row < 7 &&
                face.letter[std::size_t(row)][column] == '1';
            if (letter)
                picture.Set(x, y, 255, 255, 255);
            else if (frame)
                picture.Set(x, y, std::uint8_t(face.red * 3 / 5), std::uint8_t(face.green * 3 / 5),
                            std::uint8_t(face.blue * 3 / 5));
            else
                picture.Set(x, y, face.red, face.green, face.blue);
        }
    return picture;
}

} // namespace

bool WriteSkybox(const CDataWriter& writer)
{
    bool written = true;
    for (const CFace& face : c_faces)
        written = writer.WritePng(std::string("Sky/skybox_") + face.name + ".png", FacePicture(face)) && written;
    return written;
}

} // namespace kbe::data
