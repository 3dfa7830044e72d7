// The sample particle sprite, "MaterialLibrary/textures/particle_sprite.png": a 64 × 64 RGBA
// soft white disc whose alpha falls from the middle to nothing at the rim, so that particles
// take their colour from the emitter and blend smoothly over the scene.

#include "DataWriter.h"
#include "Noise.h"

#include <cmath>

namespace kbe::data {

bool WriteParticleSprite(const CDataWriter& writer)
{
    constexpr int side = 64;
    CPicture picture(side, side, 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = (x + 0.5) / side * 2.0 - 1.0, dy = (y + 0.5) / side * 2.0 - 1.0;
            const double glow = 1.0 - SmoothStep(0.0, 1.0, std::sqrt(dx * dx + dy * dy));
            picture.Set(x, y, 255, 255, 255, ToByte(glow * glow));
        }
    return writer.WritePng("MaterialLibrary/textures/particle_sprite.png", picture);
}

} // namespace kbe::data
