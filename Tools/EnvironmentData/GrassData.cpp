// The sky atmosphere's ground texture, "MaterialLibrary/textures/1grass_texture_seamless_3.jpg":
// 256 × 256 of grass greens from tileable noise, coarse patches under fine blades, seamless
// in both directions because the atmosphere repeats it over the whole ground.

#include "DataWriter.h"
#include "Noise.h"

#include <algorithm>
#include <cmath>

namespace kbe::data {

bool WriteGrass(const CDataWriter& writer)
{
    constexpr int side = 256;
    CRandom random(0x6A55u);
    const CTileableNoise patches(random), blades(random);
    CPicture picture(side, side, 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double u = (x + 0.5) / side, v = (y + 0.5) / side;
            const double patch = 0.5 + 0.5 * patches.Fractal(u, v, 4, 4, 3, 0.5);
            const double blade = 0.5 + 0.5 * blades.Fractal(u, v, 32, 32, 2, 0.5);
            const double light = std::clamp(0.35 + 0.45 * patch + 0.3 * (blade - 0.5), 0.0, 1.0);
            picture.Set(x, y, ToByte(0.12 + 0.30 * light), ToByte(0.28 + 0.45 * light), ToByte(0.06 + 0.14 * light));
        }
    return writer.WriteJpeg("MaterialLibrary/textures/1grass_texture_seamless_3.jpg", picture, 90);
}

} // namespace kbe::data
