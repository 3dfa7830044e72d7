#pragma once

// The scenes the import-library reader's fuzz target builds from its input bytes (no
// GoogleTest here). Every field is one byte, read in the order below; past the end every byte
// reads 0. A byte that chooses from a table takes entry (byte modulo the table's size).
//
//   counts: nodes 1 + b % 16, meshes b % 6, materials b % 4, textures b % 4, lights b % 6,
//           animations b % 3, metadata entries b % 8
//   metadata entry: key (c_keys), type b % 8 (Assimp's metadata types 0 to 6, 7 nested
//           metadata), value (a boolean b % 2, an integer b % 4, an unsigned one b, a float
//           or double one value of c_values, a string c_names, a vector three values, nested
//           metadata nothing)
//   node i: name (c_names), parent b % i (not for the root, node 0), mesh count b % 3 with a
//           mesh number each (the byte itself, so it may name no mesh), transform b % 6
//           (none, a move by (1, 2, 3), a quarter turn about Z, doubling, scaling by 0 or by NaN)
//   mesh: vertex count b % 12, each vertex three coordinates (b - 128) / 16; face count
//           b % 12, each face a size b % 5 and an index per corner (the byte itself, 255 for
//           0xFFFFFFFF); flags (1 normals, 2 first texture coordinates, 4 the polygon flag);
//           material number (the byte itself)
//   material: flags (1 opacity, 2 diffuse, 4 specular, 8 shininess, 16 two-sided, 32
//           diffuse texture), then for each flag set in that order its value: a value
//           (c_values), a colour of four values, a value (a grey), a value, the byte itself, a
//           texture name (c_textureNames)
//   texture: file name (c_textureNames), kind b % 3: a compressed file of the next
//           b bytes of the input; texels (width 1 + b % 8, height 1 + b % 8, four bytes a
//           texel); a one-pixel PNG file
//   light: type b % 6 (Assimp's light types), name (c_names), diffuse colour of three values,
//           position and direction of three coordinates each, inner and outer cone (values)
//   animation: name (c_names), duration and ticks per second (values), channel count b % 4,
//           each channel a node name (c_names), then for positions, rotations and scalings in
//           turn a key count b % 6 and each key's time (c_values) and three coordinates (for
//           rotations four values of a quaternion, w first)

#include <assimp/scene.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kbe::test {

/// Node, light, channel and string names: a pivot chain's names, a name of 1018 bytes that
/// ends in a pivot suffix and one of 1024 (which Assimp's strings crop to 1023 bytes when made
/// from it, and refuse, staying empty, when set to it).
extern const std::vector<std::string> c_names;
/// Material texture names: embedded numbers that exist or not, and file names.
extern const std::vector<std::string> c_textureNames;
extern const std::vector<std::string> c_keys;
extern const std::vector<double> c_values;

/// The scene of the bytes.
std::unique_ptr<aiScene> SceneFromBytes(const std::uint8_t* data, std::size_t size);

} // namespace kbe::test
