/*
 * Makes small 3DS parts, a cube mesh, a node and a material, that a test puts into a tds::File and
 * turns into bytes with WriteTds.
 */
#include "Support/TdsModels.h"

#include <gtest/gtest.h>

namespace kbe::test {

tds::Mesh TdsCube(const std::string& name, std::uint32_t smoothing, std::int32_t material)
{
    tds::Mesh mesh;
    mesh.name = name;
    // Points 0 to 3 go round the bottom and point i + 4 lies above point i. The face order sets
    // the outward side: 0, 2, 1 runs clockwise seen from above, so it faces down.
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Bottom, top, front (y = 0), back, left (x = 0), right.
    const std::uint16_t corners[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                          {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    for (const auto& face : corners)
        mesh.faces.push_back(tds::Face{{face[0], face[1], face[2]}, material, smoothing});
    return mesh;
}

tds::Node TdsMeshNode(std::int32_t mesh, const CMatrix4<float>& matrix, std::int32_t parent)
{
    tds::Node node;
    node.mesh = mesh;
    node.matrix = matrix;
    node.parent = parent;
    return node;
}

tds::Material TdsMaterial(const std::string& name)
{
    tds::Material material;
    material.name = name;
    material.ambient = {0.5f, 0.5f, 0.5f};
    material.diffuse = {0.5f, 0.5f, 0.5f};
    return material;
}

std::string WriteTds(const tds::File& file)
{
    std::wstring error;
    std::optional<std::string> bytes = tds::Write(file, error);
    // This expectation does not stop the test, so the function goes on and answers an empty
    // string.
    EXPECT_TRUE(bytes) << "the 3DS file cannot be written: " << std::string(error.begin(), error.end());
    return bytes ? *bytes : std::string();
}

} // namespace kbe::test
