#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <random>

namespace kbe {

/// Uniform random numbers from 0 to 1, both ends included, for what the engine scatters at
/// random (particle lives, rain drops): a Mersenne twister with a fixed default seed, so that
/// a run repeats itself until the host seeds it otherwise. The numbers come from the engine's
/// raw output alone, so every standard library gives the same sequence.
///
/// The process-wide generator (GetInstance) belongs to the frame thread, like its users.
class BRANNICK_API CUniformRandom
{
public:
    static constexpr std::uint32_t c_defaultSeed = 5489u;

    explicit CUniformRandom(std::uint32_t seed = c_defaultSeed) : m_engine(seed) { }

    /// Starts the sequence of that seed again.
    void SetSeed(std::uint32_t seed) { m_engine.seed(seed); }
    /// The next number, from 0 to 1 inclusive.
    float Next() { return float(double(m_engine()) / double(std::mt19937::max())); }
    /// The next number from low to high (either order), ends included.
    float Next(float low, float high) { return low + Next() * (high - low); }

    /// The generator the engine's effects draw from.
    static CUniformRandom& GetInstance();

private:
    std::mt19937 m_engine;
};

} // namespace kbe
