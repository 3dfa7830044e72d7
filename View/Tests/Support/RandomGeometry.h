#pragma once

#include <Quillon/CBox3.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <random>

namespace kbe::test {

/// Reproducible random points, boxes and segments for tests that check geometry against a
/// brute-force answer. Fixed seed: a failure names a case that can be rerun.
class CRandomGeometry
{
public:
    explicit CRandomGeometry(std::uint32_t seed = 12345u) : m_engine(seed) { }

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_engine); }
    /// A point with every coordinate in [low, high).
    CVec3<float> Point(float low, float high) { return {Uniform(low, high), Uniform(low, high), Uniform(low, high)}; }
    /// A valid box with its minimum in [low, high) and each side in [minSide, maxSide).
    CBox3<float> Box(float low, float high, float minSide, float maxSide)
    {
        const CVec3<float> minimum = Point(low, high);
        const CVec3<float> side(Uniform(minSide, maxSide), Uniform(minSide, maxSide), Uniform(minSide, maxSide));
        return {minimum, minimum + side};
    }

private:
    std::mt19937 m_engine;
};

} // namespace kbe::test
