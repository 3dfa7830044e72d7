// The sample river's pictures under "MaterialLibrary/textures/": "river_waves.png", 128 × 128
// of blue-green ripples from tileable noise (seamless both ways, since the water repeats and
// flows it), and "river_environment.png", 128 × 128 of a pale sky with soft clouds for the
// water to mirror.

#include "DataWriter.h"
#include "Noise.h"

#include <algorithm>

namespace kbe::data {

bool WriteRiver(const CDataWriter& writer)
{
    constexpr int side = 128;
    CRandom random(0x52A7u);
    const CTileableNoise ripples(random), clouds(random);
    CPicture waves(side, side, 3), environment(side, side, 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double u = (x + 0.5) / side, v = (y + 0.5) / side;
            const double ripple = std::clamp(0.5 + 0.5 * ripples.Fractal(u, v, 6, 6, 3, 0.5), 0.0, 1.0);
            waves.Set(x, y, ToByte(0.05 + 0.25 * ripple), ToByte(0.25 + 0.45 * ripple), ToByte(0.40 + 0.5 * ripple));
            const double cloud = SmoothStep(0.1, 0.6, clouds.Fractal(u, v, 3, 3, 4, 0.5));
            const double sky = 1.0 - 0.4 * v;
            environment.Set(x, y, ToByte(0.55 * sky + 0.45 * cloud), ToByte(0.70 * sky + 0.30 * cloud),
                            ToByte(0.95 * sky + 0.05 * cloud));
        }
    return writer.WritePng("MaterialLibrary/textures/river_waves.png", waves) &&
        writer.WritePng("MaterialLibrary/textures/river_environment.png", environment);
}

} // namespace kbe::data
