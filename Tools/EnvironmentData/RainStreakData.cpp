// The rain's streak pictures, "MaterialLibrary/textures/rainTexturesAmbient/cv<A>_osc<K>.png":
// five sets (A = 0, 20, 40, 60, 80, the camera's angle over the drops' fall: from the side to
// along it) of ten pictures (K = 0 to 9), 16 × 128 RGBA each. A streak is a soft white line
// up the middle whose alpha is strongest at the drop at the bottom and fades up its tail; the
// steeper the view, the shorter the streak. The ten pictures of a set sway the line sideways
// in as many phases of one oscillation, so that neighbouring drops differ.

#include "DataWriter.h"
#include "Noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace kbe::data {
namespace {

constexpr int c_width = 16;
constexpr int c_height = 128;
constexpr int c_phases = 10;

CPicture Streak(int angle, int phase)
{
    const double steepness = std::sin(angle * std::numbers::pi / 180.0);
    // Rows of the streak from the bottom: a drop seen along its fall is nearly a dot.
    const double length = c_height * (1.0 - 0.85 * steepness);
    const double sway = 1.5 * std::sin(2.0 * std::numbers::pi * phase / c_phases);
    CPicture picture(c_width, c_height, 4);
    for (int y = 0; y < c_height; ++y) {
        // Rows of the picture run from the top; the drop sits at the bottom.
        const double along = (c_height - 0.5 - y) / length;
        const double centre = 0.5 * c_width + sway * along;
        for (int x = 0; x < c_width; ++x) {
            const double across = (x + 0.5 - centre) / 1.6;
            const double tail = along <= 1.0 ? 1.0 - SmoothStep(0.0, 1.0, along) : 0.0;
            const double alpha = std::exp(-0.5 * across * across) * tail;
            picture.Set(x, y, 255, 255, 255, ToByte(std::clamp(alpha, 0.0, 1.0)));
        }
    }
    return picture;
}

} // namespace

bool WriteRainStreaks(const CDataWriter& writer)
{
    bool written = true;
    for (int angle = 0; angle <= 80; angle += 20)
        for (int phase = 0; phase < c_phases; ++phase)
            written = writer.WritePng("MaterialLibrary/textures/rainTexturesAmbient/cv" + std::to_string(angle) +
                                          "_osc" + std::to_string(phase) + ".png",
                                      Streak(angle, phase)) &&
                written;
    return written;
}

} // namespace kbe::data
