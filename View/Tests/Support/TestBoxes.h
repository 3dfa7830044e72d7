#pragma once

// Closed boxes as plain triangle lists, for scenes of many boxes (culling tests and
// benchmarks).

#include <Quillon/CVec3.h>

#include <array>
#include <vector>

namespace kbe::test {

/// The twelve triangles of the box between the corners, two a face, as a triangle list,
/// counter-clockwise seen from outside (front faces under the default culling).
inline std::vector<CVec3<float>> BoxTriangles(const CVec3<float>& lo, const CVec3<float>& hi)
{
    const auto corner = [&](int i) {
        return CVec3<float>(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    };
    static constexpr std::array<std::array<int, 4>, 6> faces{
        {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
    std::vector<CVec3<float>> positions;
    for (const std::array<int, 4>& f : faces)
        for (const int i : {f[0], f[1], f[2], f[0], f[2], f[3]})
            positions.push_back(corner(i));
    return positions;
}

/// The box between the corners as twelve flat-shaded triangles: four vertices a face, each
/// with the face's outward unit normal, and six indices a face.
struct CFlatBox
{
    CFlatBox(const CVec3<float>& lo, const CVec3<float>& hi)
    {
        const std::vector<CVec3<float>> corners = BoxTriangles(lo, hi);
        for (std::size_t face = 0; face < 6; ++face) {
            const CVec3<float>* f = &corners[6 * face];
            CVec3<float> normal = (f[1] - f[0]).Cross(f[2] - f[0]);
            normal.Normalize();
            const auto first = unsigned(positions.size());
            for (const int i : {0, 1, 2, 5}) {
                positions.push_back(f[i]);
                normals.push_back(normal);
            }
            indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned> indices;
};

} // namespace kbe::test
