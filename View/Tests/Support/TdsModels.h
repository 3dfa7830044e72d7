#pragma once

// 3DS models that tests, benchmarks and the fuzz seeds write through the engine's 3DS
// adapter.

#include <Brannick/GTdsFile.h>

#include <cstdint>
#include <string>

namespace kbe::test {

/// The unit cube [0, 1]^3 as 8 points and 12 outward-facing triangles, two per side, every
/// face in the smoothing groups and of the material given.
tds::Mesh TdsCube(const std::string& name, std::uint32_t smoothing, std::int32_t material = -1);

/// A mesh instance node showing the mesh, placed by the absolute transform.
tds::Node TdsMeshNode(std::int32_t mesh, const CMatrix4<float>& matrix = CMatrix4<float>(), std::int32_t parent = -1);

/// A material of the name, mid-grey, opaque.
tds::Material TdsMaterial(const std::string& name);

/// The bytes of the file; a test fails, and the bytes are empty, when it cannot be written.
std::string WriteTds(const tds::File& file);

} // namespace kbe::test
