#pragma once

// What the tests of the model writers share: small scenes of primitive renderables, the
// triangles they should give, and the files read back through the engine's 3DS adapter,
// through Assimp's importers (the independent oracle) and as PLY text.

#include "Support/TestImages.h"

#include <Brannick/GImage.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTdsFile.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <System/Utf8.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kbe::test {

using Corners = std::array<CVec3<float>, 3>;

/// A primitive renderable of the positions, indices (none when empty), primitive type, state
/// set and texture coordinates (none when empty).
inline CPrimitiveRenderable* MakeRenderable(const std::vector<CVec3<float>>& positions,
                                            const std::vector<unsigned>& indices = {},
                                            EnPrimitiveType type = OT_TRIANGLE_LIST, CStateSet* stateSet = nullptr,
                                            const std::vector<CVec2<float>>& coordinates = {})
{
    auto* renderable = new CPrimitiveRenderable(false);
    renderable->SetVertexArray(positions, false);
    if (!coordinates.empty())
        renderable->SetTextureArray(0, coordinates);
    renderable->SetIndexArray(indices, false);
    renderable->SetPrimitiveType(type);
    if (stateSet)
        renderable->SetStateSet(stateSet);
    return renderable;
}

/// The texture of the name (kept by the texture manager) holding the picture of the file.
inline CTexture* MakeTexture(const std::wstring& name, const std::filesystem::path& picture)
{
    CTexture* texture = CTextureManager::GetInstance()->GetOrCreate(name, TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    const CRefPtr<CImage> image = CImage::CreateImageByFile(System::Utf8ToWide(picture.string()));
    EXPECT_TRUE(texture && image && texture->InitByImage(image.get())) << picture;
    return texture;
}

/// A visual node of the renderables, placed by the transform when one is given.
inline CRefPtr<CVisualNode> MakeVisual(const std::vector<CRenderable*>& renderables,
                                       const std::optional<CMatrix4<float>>& transform = std::nullopt)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    for (CRenderable* renderable : renderables)
        node->AddRenderable(renderable);
    if (transform)
        node->SetTransform(*transform);
    return node;
}

/// A grid of quads in the plane z = 0 as one renderable: (columns + 1) × (rows + 1) vertices,
/// two triangles a quad.
inline CPrimitiveRenderable* MakeGrid(unsigned columns, unsigned rows, CStateSet* stateSet = nullptr)
{
    std::vector<CVec3<float>> positions;
    std::vector<unsigned> indices;
    for (unsigned r = 0; r <= rows; ++r)
        for (unsigned c = 0; c <= columns; ++c)
            positions.emplace_back(float(c), float(r), 0.0f);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            const unsigned a = r * (columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
            indices.insert(indices.end(), {a, b, e, a, e, d});
        }
    }
    return MakeRenderable(positions, indices, OT_TRIANGLE_LIST, stateSet);
}

/// The triangles a renderable draws (lists, strips and fans), in world coordinates times the
/// factor, their corners the other way round under a mirroring transform: what the writers
/// should write, worked out on its own.
inline std::vector<Corners> ExpectedTriangles(const CPrimitiveRenderable& renderable, const CMatrix4<float>* world,
                                              double factor = 1.0)
{
    std::vector<CVec3<float>> positions;
    std::vector<unsigned> indices;
    renderable.GetVertexArray(positions);
    renderable.GetIndexArray(indices);
    if (indices.empty())
        for (unsigned i = 0; i < positions.size(); ++i)
            indices.push_back(i);
    std::vector<std::array<unsigned, 3>> faces;
    if (renderable.PrimitiveType() == OT_TRIANGLE_STRIP) {
        for (std::size_t i = 2; i < indices.size(); ++i)
            faces.push_back(i % 2 ? std::array<unsigned, 3>{indices[i - 2], indices[i], indices[i - 1]}
                                  : std::array<unsigned, 3>{indices[i - 2], indices[i - 1], indices[i]});
    } else if (renderable.PrimitiveType() == OT_TRIANGLE_FAN) {
        for (std::size_t i = 2; i < indices.size(); ++i)
            faces.push_back({indices[0], indices[i - 1], indices[i]});
    } else {
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3)
            faces.push_back({indices[k], indices[k + 1], indices[k + 2]});
    }
    const bool mirrored = world && world->GetUpper3x3().Determinant() < 0;
    std::vector<Corners> triangles;
    for (const std::array<unsigned, 3>& face : faces) {
        Corners corners;
        for (std::size_t i = 0; i < 3; ++i) {
            const CVec3<float> local = positions[face[mirrored ? 2 - i : i]];
            corners[i] = (world ? world->TransformPoint(local) : local) * float(factor);
        }
        triangles.push_back(corners);
    }
    return triangles;
}

/// The 3DS file read back through the engine's adapter; a test fails when it cannot be.
inline tds::File ReadTds(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    std::wstring error;
    std::optional<tds::File> file = tds::Read(std::string(bytes.begin(), bytes.end()), error);
    EXPECT_TRUE(file) << path << ": " << std::string(error.begin(), error.end());
    return file ? std::move(*file) : tds::File();
}

/// The faces of every mesh of the file, in mesh and face order.
inline std::vector<Corners> TdsTriangles(const tds::File& file)
{
    std::vector<Corners> triangles;
    for (const tds::Mesh& mesh : file.meshes)
        for (const tds::Face& face : mesh.faces)
            triangles.push_back(
                {mesh.points[face.points[0]], mesh.points[face.points[1]], mesh.points[face.points[2]]});
    return triangles;
}

/// The faces Assimp's importer reads from the file without post-processing, in world
/// coordinates but for the turn to Y up its 3DS importer puts into the root, mesh by mesh as
/// the nodes list them; nothing, with its reason, when it refuses the file. Faces of other
/// corner counts than three count as failures of the file.
inline std::optional<std::vector<Corners>> AssimpTriangles(const std::filesystem::path& path, std::string& error)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    if (!scene || !scene->mRootNode) {
        error = importer.GetErrorString();
        return std::nullopt;
    }
    std::vector<Corners> triangles;
    bool polygons = false;
    const auto walk = [&](const auto& self, const aiNode& node, const aiMatrix4x4& parent) -> void {
        const aiMatrix4x4 world = &node == scene->mRootNode ? aiMatrix4x4() : parent * node.mTransformation;
        for (unsigned m = 0; m < node.mNumMeshes; ++m) {
            const aiMesh& mesh = *scene->mMeshes[node.mMeshes[m]];
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                const aiFace& face = mesh.mFaces[f];
                if (face.mNumIndices != 3) {
                    polygons = true;
                    continue;
                }
                Corners corners;
                for (unsigned k = 0; k < 3; ++k) {
                    const aiVector3D p = world * mesh.mVertices[face.mIndices[k]];
                    corners[k] = CVec3<float>(p.x, p.y, p.z);
                }
                triangles.push_back(corners);
            }
        }
        for (unsigned c = 0; c < node.mNumChildren; ++c)
            self(self, *node.mChildren[c], world);
    };
    walk(walk, *scene->mRootNode, aiMatrix4x4());
    if (polygons) {
        error = "a face of other than three corners";
        return std::nullopt;
    }
    return triangles;
}

/// Whether the triangles are the same, in order, each corner within the tolerance (relative to
/// the coordinate's size, at least absolute).
inline ::testing::AssertionResult SameTriangles(const std::vector<Corners>& actual,
                                                const std::vector<Corners>& expected, float tolerance)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " triangles instead of " << expected.size();
    for (std::size_t t = 0; t < actual.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            for (int axis = 0; axis < 3; ++axis) {
                const float a = actual[t][k][axis], e = expected[t][k][axis];
                if (!(std::abs(a - e) <= tolerance * std::max(1.0f, std::abs(e))))
                    return ::testing::AssertionFailure()
                        << "triangle " << t << " corner " << k << " axis " << axis << ": " << a << " instead of " << e;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

/// The lines of a text file, without their line feeds.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// The names of the folder's files (not its folders), sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kbe::test
