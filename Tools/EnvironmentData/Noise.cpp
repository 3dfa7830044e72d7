/*
 * Gradient noise on a lattice that wraps, so that pictures sampled from it join at their edges.
 * The constructor fills two tables from the caller's generator, and they are only read afterwards.
 * Fractal sums octaves of At, which blends the gradients that Gradient looks up for a cell's four
 * corners.
 */
#include "Noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbe::data {

CTileableNoise::CTileableNoise(CRandom& random)
{
    // The draws advance the caller's generator, so their number and order decide this noise and
    // whatever is drawn after it.
    for (int i = 0; i < c_tableSize; ++i) {
        m_permutation[std::size_t(i)] = std::uint8_t(i);
        const double angle = 2.0 * std::numbers::pi * random.Uniform();
        m_gradients[std::size_t(i)] = {std::cos(angle), std::sin(angle)};
    }
    // Fisher-Yates over the generator's own numbers, for the same reason as Uniform.
    for (int i = c_tableSize - 1; i > 0; --i)
        std::swap(m_permutation[std::size_t(i)], m_permutation[random.Below(std::uint32_t(i + 1))]);
}

const std::array<double, 2>& CTileableNoise::Gradient(int i, int j) const
{
    // The second mask keeps the sum inside the table: an entry of 250 with j = 10 reads index 4.
    const int hashed = m_permutation[std::size_t((m_permutation[std::size_t(i & 255)] + j) & 255)];
    return m_gradients[std::size_t(hashed)];
}

double CTileableNoise::At(double x, double y, int periodX, int periodY) const
{
    const double cellX = std::floor(x), cellY = std::floor(y);
    const double fx = x - cellX, fy = y - cellY;
    const auto wrap = [](double cell, int period) {
        // fmod keeps the sign of the cell, so cell -1 with period 4 gives -1, then 3.
        const int index = int(std::fmod(cell, double(period)));
        return index < 0 ? index + period : index;
    };
    const int i0 = wrap(cellX, periodX), j0 = wrap(cellY, periodY);
    // The last cell's far corners are the first lattice points again, which closes the seam.
    const int i1 = (i0 + 1) % periodX, j1 = (j0 + 1) % periodY;
    const auto contribution = [&](int i, int j, double dx, double dy) {
        const std::array<double, 2>& g = Gradient(i, j);
        return g[0] * dx + g[1] * dy;
    };
    // Quintic fade: continuous second derivatives, so no creases along cell edges.
    const auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    const double sx = fade(fx), sy = fade(fy);
    const double bottom = std::lerp(contribution(i0, j0, fx, fy), contribution(i1, j0, fx - 1.0, fy), sx);
    const double top = std::lerp(contribution(i0, j1, fx, fy - 1.0), contribution(i1, j1, fx - 1.0, fy - 1.0), sx);
    // Two-dimensional gradient noise stays within ±√2/2; scaled to about ±1.
    return std::lerp(bottom, top, sy) * std::numbers::sqrt2;
}

double CTileableNoise::Fractal(double u, double v, int cellsX, int cellsY, int octaves, double gain) const
{
    double sum = 0.0, weight = 1.0, total = 0.0;
    for (int octave = 0; octave < octaves; ++octave) {
        // Cells and period double together, so each octave still tiles at u = 1 and v = 1.
        sum += weight * At(u * cellsX, v * cellsY, cellsX, cellsY);
        total += weight;
        weight *= gain;
        cellsX *= 2;
        cellsY *= 2;
    }
    // Needs at least one octave; three at gain 0.5 divide by 1.75.
    return sum / total;
}

double SmoothStep(double low, double high, double x)
{
    // low and high must differ, or this divides by zero.
    const double t = std::clamp((x - low) / (high - low), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

std::uint8_t ToByte(double value)
{
    // Clamping first keeps the cast from wrapping; 0.5 gives 127.5, rounded to 128.
    return std::uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace kbe::data
