#pragma once

// Closed boxes as plain triangle lists, for scenes of many boxes (culling tests and
// benchmarks).

#include <Quillon/CVec3.h>

#include <array>
#include <vector>

namespace kbe::test {

/// The twelve triangles of the box between the corners, two a face, as a triangle list.
inline std::vector<CVec3<float>> BoxTriangles(const CVec3<float>& lo, const CVec3<float>& hi)
{
    const auto corner = [&](int i) {
        return CVec3<float>(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    };
    static constexpr std::array<std::array<int, 4>, 6> faces{
        {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}}};
    std::vector<CVec3<float>> positions;
    for (const std::array<int, 4>& f : faces)
        for (const int i : {f[0], f[1], f[2], f[0], f[2], f[3]})
            positions.push_back(corner(i));
    return positions;
}

} // namespace kbe::test
