#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kbe::tds {

/// The contents of a 3DS (3D Studio) file that the engine reads and writes, in the file's own
/// order, with references between its parts held as indices. The readers and writers of
/// model files see only these records: the library that parses and writes the format stays
/// behind Read and Write.
///
/// Names are the file's bytes (at most 63 of them). Plain values, owned by their caller.

/// Bits of TextureMap::flags.
enum EnTextureMapFlag : std::uint32_t
{
    TMF_NO_TILE = 0x10,
    TMF_ALPHA_SOURCE = 0x40
};

/// One texture map of a material; an empty name means the material has no such map.
struct BRANNICK_API TextureMap
{
    std::string name;
    std::uint32_t flags = 0;
    std::array<float, 2> scale = {1, 1};
    std::array<float, 2> offset = {0, 0};
    /// Degrees.
    float rotation = 0;
};

/// Colours are red, green and blue, nominally 0 to 1; shininess, shininess strength and
/// transparency (0 opaque to 1 invisible) are fractions as the file stores them.
struct BRANNICK_API Material
{
    std::string name;
    std::array<float, 3> ambient = {0, 0, 0};
    std::array<float, 3> diffuse = {0, 0, 0};
    std::array<float, 3> specular = {0, 0, 0};
    float shininess = 0;
    float shininessStrength = 0;
    float transparency = 0;
    bool twoSided = false;
    TextureMap texture1;
    TextureMap opacity;
    TextureMap bump;
};

struct BRANNICK_API Face
{
    /// Indices into the mesh's points.
    std::array<std::uint16_t, 3> points = {0, 0, 0};
    /// Index into the file's materials; -1 for none (also for a material name the file does
    /// not define).
    std::int32_t material = -1;
    /// One bit per smoothing group; 0 for none.
    std::uint32_t smoothing = 0;
};

struct BRANNICK_API Mesh
{
    std::string name;
    /// The mesh's transform when it was made; its points are given after this transform.
    CMatrix4<float> matrix;
    std::vector<CVec3<float>> points;
    /// One per point, or none.
    std::vector<CVec2<float>> texels;
    std::vector<Face> faces;
};

enum EnNodeType : std::int32_t
{
    NT_AMBIENT = 0,
    NT_MESH_INSTANCE = 1,
    NT_CAMERA = 2,
    NT_CAMERA_TARGET = 3,
    NT_LIGHT = 4,
    NT_SPOTLIGHT = 5,
    NT_SPOTLIGHT_TARGET = 6
};

/// A node of the file's keyframer hierarchy. A file may hold a child before its parent; Write
/// needs every parent first.
struct BRANNICK_API Node
{
    EnNodeType type = NT_MESH_INSTANCE;
    /// The node's name; a mesh instance is named after the mesh it shows.
    std::string name;
    /// Of a mesh instance only.
    std::string instanceName;
    /// Index of the parent node; -1 for a top-level node.
    std::int32_t parent = -1;
    /// Index of the mesh a mesh instance shows; -1 for none.
    std::int32_t mesh = -1;
    /// Of a mesh instance only: the point of the mesh that the node's transform moves.
    CVec3<float> pivot;
    /// The node's absolute transform at time 0.
    CMatrix4<float> matrix;
};

struct BRANNICK_API File
{
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
};

/// Parses the bytes of a 3DS file. The bytes are checked first, and refused (the reason in
/// error, as it follows the words "The 3DS file") before the parser sees them, when a chunk
/// or count lies about its size, a face names points or a material group faces its mesh does
/// not have, the node hierarchy loops or is deeper than 256 levels, or the file holds more
/// than 65535 nodes or two of one id. Only what the records above hold is read; the node
/// transforms are those at time 0.
BRANNICK_API std::optional<File> Read(std::string bytes, std::wstring& error);

/// The bytes of a 3DS file that holds the records. Nodes must be mesh instances whose
/// parents come before them; their transforms are written as a translation, a rotation and a
/// scaling at frame 0 relative to the parent's (a shear is lost). Refused, the reason in
/// error, when a name is longer than 63 bytes, a count above 65535, an index out of range or
/// the parser cannot write.
BRANNICK_API std::optional<std::string> Write(const File& file, std::wstring& error);

} // namespace kbe::tds
