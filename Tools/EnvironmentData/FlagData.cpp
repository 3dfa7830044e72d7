// The sample flag, "MaterialLibrary/textures/flag.png": 128 × 80 of orange and white squares,
// eight along and five down, so that its folds show as it waves.

#include "DataWriter.h"

namespace kbe::data {

bool WriteFlag(const CDataWriter& writer)
{
    constexpr int width = 128, height = 80, square = 16;
    CPicture picture(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if ((x / square + y / square) % 2 == 0)
                picture.Set(x, y, 235, 120, 30);
            else
                picture.Set(x, y, 245, 245, 240);
        }
    return writer.WritePng("MaterialLibrary/textures/flag.png", picture);
}

} // namespace kbe::data
