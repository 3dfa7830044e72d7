#pragma once

// The tone-mapping curves computed on the CPU, per channel, as the tone-mapping program
// computes them: what tests hold the program's pictures against.

#include <algorithm>
#include <cmath>

namespace kbe::test {

/// The curve of the type (0 none, 1 linear, 2 Reinhard, 3 filmic with white point 5, 4
/// optimised Cineon) for one channel value at the exposure.
inline float ToneCurve(int type, float c, float exposure)
{
    const auto saturate = [](float a) { return std::clamp(a, 0.001f, 1.0f); };
    const auto filmic = [](float x) {
        return std::max((x * (0.15f * x + 0.10f * 0.50f) + 0.20f * 0.02f) / (x * (0.15f * x + 0.50f) + 0.20f * 0.30f) -
                            0.02f / 0.30f,
                        0.0f);
    };
    const float e = exposure * c;
    switch (type) {
    case 1:
        return e;
    case 2:
        return saturate(e / (1.0f + e));
    case 3:
        return saturate(filmic(e) / filmic(5.0f));
    case 4: {
        const float d = std::max(0.0f, e - 0.004f);
        return std::pow(d * (6.2f * d + 0.5f) / (d * (6.2f * d + 1.7f) + 0.06f), 2.2f);
    }
    default:
        return c;
    }
}

} // namespace kbe::test
