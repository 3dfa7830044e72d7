#pragma once

// Reproducible randomness for the data families: a seeded generator, and gradient noise that
// tiles, so that textures wrapped around a sphere or repeated over the ground show no seam.

#include <array>
#include <cstdint>
#include <random>

namespace kbe::data {

/// The one random generator of the data families. Each family seeds its own, so that adding
/// or changing one family leaves the others' files as they are.
class CRandom
{
public:
    explicit CRandom(std::uint32_t seed) : m_engine(seed) { }

    /// Uniform in [0, 1), computed from the engine's raw numbers alone (the standard
    /// distributions differ between libraries, which would change the files).
    double Uniform() { return double(m_engine() >> 5) * (1.0 / 134217728.0); }
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    /// Uniform over 0 to count - 1.
    std::uint32_t Below(std::uint32_t count) { return std::uint32_t(Uniform() * count); }

private:
    std::mt19937 m_engine;
};

/// Two-dimensional gradient noise over a lattice of unit cells that repeats after a whole
/// number of cells in each direction.
class CTileableNoise
{
public:
    /// Draws the gradients and the cell hashing from the generator.
    explicit CTileableNoise(CRandom& random);

    /// The noise at (x, y) in cell units, repeating every periodX cells in x and periodY in y;
    /// roughly -1 to 1, 0 at every lattice point.
    double At(double x, double y, int periodX, int periodY) const;
    /// A fractal sum over the unit square (u, v in 0 to 1) that tiles at its edges: the first
    /// octave has cellsX × cellsY cells, each further one twice as many and the gain times the
    /// weight; normalised to roughly -1 to 1.
    double Fractal(double u, double v, int cellsX, int cellsY, int octaves, double gain) const;

private:
    static constexpr int c_tableSize = 256;

    /// The gradient of lattice point (i, j), both already taken modulo their periods.
    const std::array<double, 2>& Gradient(int i, int j) const;

    std::array<std::uint8_t, c_tableSize> m_permutation{};
    std::array<std::array<double, 2>, c_tableSize> m_gradients{};
};

/// 0 below low, 1 above high, Hermite-smooth between.
double SmoothStep(double low, double high, double x);

/// A value from 0 to 1 as an 8-bit channel, rounded.
std::uint8_t ToByte(double value);

} // namespace kbe::data
