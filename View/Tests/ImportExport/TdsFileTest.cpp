// The 3DS adapter: what it writes it reads back, in the file's order; and the checks in front
// of the parser, on files made byte by byte to lie where the parser would trust them.

#include "Support/TdsModels.h"

#include <Brannick/GTdsFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace kbe::tds {
namespace {

using test::TdsCube;
using test::TdsMaterial;
using test::TdsMeshNode;
using test::WriteTds;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// ---- Chunks made byte by byte ----------------------------------------------------------------

std::string U16(std::uint32_t value)
{
    return {char(value & 0xFF), char(value >> 8 & 0xFF)};
}

std::string U32(std::uint32_t value)
{
    return U16(value & 0xFFFF) + U16(value >> 16);
}

std::string F32(float value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::string Name(const std::string& name)
{
    return name + '\0';
}

/// A chunk whose size field holds its true size, or the size given.
std::string Chunk(std::uint16_t id, const std::string& body, std::int64_t size = -1)
{
    return U16(id) + U32(std::uint32_t(size < 0 ? body.size() + 6 : std::uint64_t(size))) + body;
}

std::string Points(std::uint32_t count, std::uint32_t stored)
{
    std::string body = U16(count);
    for (std::uint32_t i = 0; i < stored; ++i)
        body += F32(float(i % 7)) + F32(float(i % 5)) + F32(float(i % 3));
    return Chunk(0x4110, body);
}

std::string Texels(std::uint32_t count)
{
    std::string body = U16(count);
    for (std::uint32_t i = 0; i < count; ++i)
        body += F32(0.25f) + F32(0.5f);
    return Chunk(0x4140, body);
}

/// A face list with one material group naming the faces listed.
std::string Faces(const std::vector<std::array<std::uint16_t, 3>>& faces, const std::vector<std::uint16_t>& grouped)
{
    std::string body = U16(std::uint32_t(faces.size()));
    for (const auto& face : faces)
        body += U16(face[0]) + U16(face[1]) + U16(face[2]) + U16(7);
    std::string group = Name("red") + U16(std::uint32_t(grouped.size()));
    for (const std::uint16_t face : grouped)
        group += U16(face);
    body += Chunk(0x4130, group);
    return Chunk(0x4120, body);
}

std::string Mesh(const std::string& name, const std::string& contents)
{
    return Chunk(0x4000, Name(name) + Chunk(0x4100, contents));
}

std::string Header(std::uint16_t parent)
{
    return Chunk(0xB010, Name("box") + U16(0) + U16(0) + U16(parent));
}

std::string MeshNode(std::uint16_t id, std::uint16_t parent, const std::string& more = std::string())
{
    return Chunk(0xB002, Chunk(0xB030, U16(id)) + Header(parent) + more);
}

/// A position track: flags (bit 0 repeats), two unused words, the key count, then keys of a
/// frame, no spline flags and a position.
std::string PositionTrack(std::uint16_t flags, const std::vector<std::int32_t>& frames, std::int32_t count = -1)
{
    std::string body =
        U16(flags) + U32(0) + U32(0) + U32(std::uint32_t(count < 0 ? std::int32_t(frames.size()) : count));
    for (const std::int32_t frame : frames)
        body += U32(std::uint32_t(frame)) + U16(0) + F32(float(frame)) + F32(1) + F32(2);
    return Chunk(0xB020, body);
}

std::string File3ds(const std::string& editor, const std::string& keyframer = std::string())
{
    const std::string material = Chunk(0xAFFF, Chunk(0xA000, Name("red")));
    return Chunk(0x4D4D, Chunk(0x3D3D, material + editor) + (keyframer.empty() ? "" : Chunk(0xB000, keyframer)));
}

/// One triangle of three points in the material "red", shown by one node.
std::string Triangle()
{
    return File3ds(Mesh("box", Points(3, 3) + Faces({{0, 1, 2}}, {0})), MeshNode(0, 0xFFFF));
}

/// A chain of nodes, each the child of the one before.
std::string Chain(int levels)
{
    std::string nodes;
    for (int i = 0; i < levels; ++i)
        nodes += MeshNode(std::uint16_t(i), i == 0 ? 0xFFFF : std::uint16_t(i - 1));
    return File3ds(Mesh("box", Points(3, 3) + Faces({{0, 1, 2}}, {0})), nodes);
}

struct WalkerCase
{
    const char* what;
    std::string bytes;
    /// Empty when the file is read; else a part of the reason it is refused for.
    const char* refusal;
    std::function<void(const File&)> check;
};

TEST(TdsRead, RefusesWhatTheParserWouldTrustAndReadsTheRest)
{
    const std::string triangle = Triangle();
    std::string longChild = triangle;
    // The editor chunk (at byte 6) claims one byte more than the file chunk holds.
    longChild.replace(8, 4, U32(std::uint32_t(triangle.size() - 6 + 1)));

    const WalkerCase cases[] = {
        {"the triangle", triangle, "",
         [](const File& file) {
             ASSERT_EQ(file.meshes.size(), 1u);
             ASSERT_EQ(file.meshes[0].faces.size(), 1u);
             EXPECT_EQ(file.meshes[0].faces[0].material, 0);
             ASSERT_EQ(file.nodes.size(), 1u);
             EXPECT_EQ(file.nodes[0].mesh, 0);
         }},
        {"a chunk longer than its parent", longChild, "longer than the chunk that holds it", nullptr},
        {"a chunk longer than the file", triangle.substr(0, triangle.size() - 1), "longer than the file", nullptr},
        {"a chunk of no size, on which the parser would loop",
         File3ds(Mesh("box", Chunk(0x4111, "", 0) + Points(3, 3))), "shorter than its header", nullptr},
        {"a point count past its chunk", File3ds(Mesh("box", Points(10, 2))), "shorter than its contents", nullptr},
        {"a material group naming a face the mesh does not have",
         File3ds(Mesh("box", Points(3, 3) + Faces({{0, 1, 2}}, {1}))), "names a face the mesh does not have", nullptr},
        // The parser computes each face's normal from the points it names.
        {"a face index at the point count", File3ds(Mesh("box", Points(3, 3) + Faces({{0, 1, 3}}, {0}))),
         "names a point its mesh does not have", nullptr},
        {"faces before their points", File3ds(Mesh("box", Faces({{0, 1, 2}}, {0}) + Points(3, 3))), "", nullptr},
        {"faces whose points are replaced by fewer",
         File3ds(Mesh("box", Points(3, 3) + Faces({{0, 1, 2}}, {0}) + Points(2, 2))), "names a point", nullptr},
        {"faces without points", File3ds(Mesh("box", Faces({{0, 0, 0}}, {0}))), "names a point", nullptr},
        {"65535 points", File3ds(Mesh("box", Points(65535, 65535) + Faces({{0, 1, 65534}}, {0}))), "",
         [](const File& file) {
             ASSERT_EQ(file.meshes.size(), 1u);
             EXPECT_EQ(file.meshes[0].points.size(), 65535u);
             EXPECT_EQ(file.meshes[0].points[65534], CVec3<float>(65534 % 7, 65534 % 5, 65534 % 3));
         }},
        {"texture coordinates for fewer points than the mesh has",
         File3ds(Mesh("box", Points(3, 3) + Texels(2) + Faces({{0, 1, 2}}, {0}))), "",
         [](const File& file) { EXPECT_TRUE(file.meshes.at(0).texels.empty()); }},
        {"texture coordinates for every point",
         File3ds(Mesh("box", Points(3, 3) + Texels(3) + Faces({{0, 1, 2}}, {0}))), "",
         [](const File& file) { EXPECT_EQ(file.meshes.at(0).texels.at(2), CVec2<float>(0.25f, 0.5f)); }},
        {"a hierarchy of 256 levels", Chain(256), "",
         [](const File& file) {
             ASSERT_EQ(file.nodes.size(), 256u);
             EXPECT_EQ(file.nodes[255].parent, 254);
         }},
        {"a hierarchy of 257 levels", Chain(257), "deeper than 256 levels", nullptr},
        {"a node that is its own parent", File3ds("", MeshNode(3, 3)), "loops", nullptr},
        {"two nodes that are each other's parent", File3ds("", MeshNode(0, 1) + MeshNode(1, 0)), "loops", nullptr},
        {"two nodes of one id", File3ds("", MeshNode(4, 0xFFFF) + MeshNode(4, 0xFFFF)),
         "two keyframer nodes with the id 4", nullptr},
        {"a child before its parent", File3ds("", MeshNode(0, 1) + MeshNode(1, 0xFFFF)), "",
         [](const File& file) {
             ASSERT_EQ(file.nodes.size(), 2u);
             EXPECT_EQ(file.nodes[0].parent, 1);
             EXPECT_EQ(file.nodes[1].parent, -1);
         }},
        // Without ids of their own, nodes are numbered by their place; without a header, a
        // node is the child of the node numbered 0.
        {"nodes numbered by their place", File3ds("", Chunk(0xB002, Header(0xFFFF)) + Chunk(0xB002, Header(0))), "",
         [](const File& file) { EXPECT_EQ(file.nodes.at(1).parent, 0); }},
        {"a node without a header", File3ds("", Chunk(0xB002, Header(0xFFFF)) + Chunk(0xB002, "")), "",
         [](const File& file) { EXPECT_EQ(file.nodes.at(1).parent, 0); }},
        {"a track that counts more keys than it holds", File3ds("", MeshNode(0, 0xFFFF, PositionTrack(0, {0}, 1000))),
         "fewer keys than it counts", nullptr},
        // The parser's evaluation of a repeating track whose keys share one frame finds no key
        // and reads through a null pointer; the track is cut at the second key.
        {"a repeating track of keys at one frame", File3ds("", MeshNode(0, 0xFFFF, PositionTrack(1, {0, 0}))), "",
         [](const File& file) { EXPECT_EQ(file.nodes.at(0).matrix.GetTranslation(), CVec3<float>(0, 1, 2)); }},
        {"a repeating track of frames too large for floats",
         File3ds("", MeshNode(0, 0xFFFF, PositionTrack(1, {1 << 25, (1 << 25) + 1}))), "",
         [](const File& file) { EXPECT_EQ(file.nodes.at(0).matrix.GetTranslation(), CVec3<float>()); }},
        {"a name without its end", File3ds(Chunk(0x4000, std::string(80, 'x'))), "name that is longer than 63 bytes",
         nullptr},
        {"a chunk that is no 3DS file", Chunk(0x3D3D, ""), "does not start with the chunk of a 3DS file", nullptr},
        {"five bytes", triangle.substr(0, 5), "shorter than a chunk header", nullptr},
    };
    for (const WalkerCase& c : cases) {
        std::wstring error;
        const std::optional<File> file = Read(c.bytes, error);
        if (*c.refusal) {
            EXPECT_FALSE(file) << c.what;
            EXPECT_NE(Narrow(error).find(c.refusal), std::string::npos) << c.what << ": " << Narrow(error);
        } else {
            ASSERT_TRUE(file) << c.what << ": " << Narrow(error);
            if (c.check)
                c.check(*file);
        }
    }
}

TEST(TdsRead, RefusesEveryTruncationOfAFile)
{
    File model;
    model.materials.push_back(TdsMaterial("grey"));
    model.meshes.push_back(TdsCube("cube", 1, 0));
    model.nodes.push_back(TdsMeshNode(0));
    const std::string bytes = WriteTds(model);
    ASSERT_FALSE(bytes.empty());
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::wstring error;
        EXPECT_FALSE(Read(bytes.substr(0, length), error)) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
}

// ---- What is written is read back -------------------------------------------------------------

bool Near(const CMatrix4<float>& a, const CMatrix4<float>& b)
{
    for (int i = 0; i < 16; ++i) {
        if (std::abs(a[i] - b[i]) > 1e-4f * (1 + std::abs(b[i])))
            return false;
    }
    return true;
}

TEST(TdsWrite, WhatIsWrittenReadsBackInTheFilesOrder)
{
    File model;
    // Names that sort otherwise than they stand.
    Material wood = TdsMaterial("wood");
    wood.specular = {0.25f, 0.5f, 0.75f};
    wood.shininess = 0.5f;
    wood.shininessStrength = 0.25f;
    wood.transparency = 0.25f;
    wood.twoSided = true;
    wood.texture1 = TextureMap{"WOOD.PNG", TMF_NO_TILE, {2, 3}, {0.5f, 0.25f}, 30};
    wood.opacity.name = "MASK.PNG";
    wood.bump.name = "BUMP.PNG";
    model.materials = {wood, TdsMaterial("ash")};
    model.meshes = {TdsCube("M2", 1, 1), TdsCube("M10", 4, 0)};
    model.meshes[1].matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(5, 0, 0));
    model.meshes[1].texels.assign(8, CVec2<float>(0.5f, 0.75f));
    model.meshes[1].faces[3].material = -1;

    const CMatrix4<float> turned = CMatrix4<float>::MakeScale(CVec3<float>(2, 1, 0.5f)) *
        CMatrix4<float>::MakeRotation(CVec3<float>(1, 2, 3).Normalized(), 0.7f) *
        CMatrix4<float>::MakeTranslation(CVec3<float>(10, -20, 30));
    Node first = TdsMeshNode(1, turned);
    first.pivot = CVec3<float>(0.5f, 0.5f, 0.5f);
    first.instanceName = "left";
    Node group;
    group.name = "$$$DUMMY";
    group.matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(0, 0, 1)) * turned;
    group.parent = 0;
    // Children's transforms as their parents' times translations, rotations and scalings of
    // their own: what a 3DS file can hold.
    model.nodes = {first, group,
                   TdsMeshNode(0, CMatrix4<float>::MakeTranslation(CVec3<float>(1, 2, 3)) * group.matrix, 1),
                   TdsMeshNode(1, CMatrix4<float>::MakeRotation(CVec3<float>(0, 0, 1), 0.3f) * turned, 0)};

    std::wstring error;
    const std::optional<File> back = Read(WriteTds(model), error);
    ASSERT_TRUE(back) << Narrow(error);

    ASSERT_EQ(back->materials.size(), 2u);
    const Material& read = back->materials[0];
    EXPECT_EQ(read.name, "wood");
    EXPECT_EQ(back->materials[1].name, "ash");
    for (std::size_t i = 0; i < 3; ++i) {
        // Colours are stored in bytes.
        EXPECT_NEAR(read.specular[i], wood.specular[i], 1.0 / 255) << i;
        EXPECT_NEAR(read.diffuse[i], 0.5, 1.0 / 255) << i;
    }
    EXPECT_NEAR(read.shininess, 0.5, 0.01);
    EXPECT_NEAR(read.shininessStrength, 0.25, 0.01);
    EXPECT_NEAR(read.transparency, 0.25, 0.01);
    EXPECT_TRUE(read.twoSided);
    EXPECT_FALSE(back->materials[1].twoSided);
    EXPECT_EQ(read.texture1.name, "WOOD.PNG");
    EXPECT_EQ(read.texture1.flags & TMF_NO_TILE, TMF_NO_TILE);
    EXPECT_EQ(read.texture1.scale, (std::array<float, 2>{2, 3}));
    EXPECT_EQ(read.texture1.offset, (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_EQ(read.texture1.rotation, 30);
    EXPECT_EQ(read.opacity.name, "MASK.PNG");
    EXPECT_EQ(read.bump.name, "BUMP.PNG");

    ASSERT_EQ(back->meshes.size(), 2u);
    EXPECT_EQ(back->meshes[0].name, "M2");
    EXPECT_EQ(back->meshes[1].name, "M10");
    for (std::size_t m = 0; m < 2; ++m) {
        const tds::Mesh& written = model.meshes[m];
        const tds::Mesh& mesh = back->meshes[m];
        EXPECT_EQ(mesh.points, written.points) << m;
        EXPECT_EQ(mesh.texels, written.texels) << m;
        EXPECT_TRUE(Near(mesh.matrix, written.matrix)) << m;
        ASSERT_EQ(mesh.faces.size(), written.faces.size()) << m;
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            EXPECT_EQ(mesh.faces[f].points, written.faces[f].points) << m << " " << f;
            EXPECT_EQ(mesh.faces[f].material, written.faces[f].material) << m << " " << f;
            EXPECT_EQ(mesh.faces[f].smoothing, written.faces[f].smoothing) << m << " " << f;
        }
    }

    // Written parents first, depth first: the node, its group and the group's child, then its
    // second child.
    ASSERT_EQ(back->nodes.size(), 4u);
    const int order[] = {0, 1, 2, 3};
    const std::int32_t parents[] = {-1, 0, 1, 0};
    const std::int32_t meshes[] = {1, -1, 0, 1};
    for (const int i : order) {
        const Node& node = back->nodes[std::size_t(i)];
        EXPECT_EQ(node.type, NT_MESH_INSTANCE) << i;
        EXPECT_EQ(node.parent, parents[i]) << i;
        EXPECT_EQ(node.mesh, meshes[i]) << i;
        EXPECT_TRUE(Near(node.matrix, model.nodes[std::size_t(i)].matrix)) << i;
    }
    EXPECT_EQ(back->nodes[0].name, "M10");
    EXPECT_EQ(back->nodes[0].instanceName, "left");
    EXPECT_EQ(back->nodes[0].pivot, CVec3<float>(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(back->nodes[1].name, "$$$DUMMY");
}

TEST(TdsWrite, RefusesWhatA3dsFileCannotHold)
{
    const struct
    {
        const char* what;
        std::function<void(File&)> spoil;
    } cases[] = {
        {"a name of 64 bytes", [](File& file) { file.materials[0].name = std::string(64, 'm'); }},
        {"a face of a material the file lacks", [](File& file) { file.meshes[0].faces[0].material = 1; }},
        {"65536 points", [](File& file) { file.meshes[0].points.resize(65536); }},
        {"a node before its parent", [](File& file) { file.nodes[0].parent = 0; }},
        {"a node of a mesh the file lacks", [](File& file) { file.nodes[0].mesh = 1; }},
        {"a camera node", [](File& file) { file.nodes[0].type = NT_CAMERA; }},
    };
    for (const auto& c : cases) {
        File model;
        model.materials.push_back(TdsMaterial("grey"));
        model.meshes.push_back(TdsCube("cube", 0, 0));
        model.nodes.push_back(TdsMeshNode(0));
        c.spoil(model);
        std::wstring error;
        EXPECT_FALSE(Write(model, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

} // namespace
} // namespace kbe::tds
