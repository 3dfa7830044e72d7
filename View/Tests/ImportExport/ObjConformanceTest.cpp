// The OBJ files of Debian's conformance models: each reads, or is refused with a message.

#include "Support/LogCapture.h"
#include "Support/TestModels.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace kbe::obj {
namespace {

using test::CLogCapture;
using test::TestModelFile;
using test::TestModelFiles;

// The reader takes wide paths. The narrow form of the path is decoded as UTF-8, so it has to be in
// that encoding.
std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

/// Reads a package file; skips the test without the package.
#define READ_TEST_MODEL(reader, relative)                                                                              \
    const std::filesystem::path path = TestModelFile(relative);                                                        \
    if (path.empty())                                                                                                  \
        GTEST_SKIP() << "assimp-testmodels is not installed";                                                          \
    CLogCapture log;                                                                                                   \
    CObjReader reader;                                                                                                 \
    ASSERT_TRUE(reader.Read(Wide(path)))

/// The renderables of the visual nodes under the group.
std::vector<CRenderable*> Renderables(CGroupNode& group)
{
    // Looks at the direct children alone and does not descend into nested groups. The pointers are
    // raw and own nothing, so the group must outlive the list.
    std::vector<CRenderable*> renderables;
    for (std::uint32_t i = 0; i < group.NumChildren(); ++i) {
        // A child of another class gives null here, which the loop condition tests before it asks
        // for the count.
        const auto* node = dynamic_cast<CVisualNode*>(group.GetChild(i));
        for (std::uint32_t r = 0; node && r < node->GetRenderableCount(); ++r)
            renderables.push_back(node->GetRenderable(r));
    }
    return renderables;
}

// Checks what must hold for any model whatever its content: a refusal leaves a message, triangles
// stay within their element, and no renderable is empty.
TEST(ObjConformance, EveryFileReadsOrIsRefusedWithAMessage)
{
    const auto files = TestModelFiles(".obj");
    if (files.empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    for (const auto& file : files) {
        // Capture and reader are made anew for each file, so an entry left by an earlier file
        // cannot pass for the message of this one.
        CLogCapture log;
        CObjReader reader;
        const bool read = reader.Read(Wide(file));
        if (!read) {
            EXPECT_FALSE(log.Entries().empty()) << file << " was refused without a message";
            continue;
        }
        for (const auto& [key, elements] : reader.GetGroups()) {
            for (const CRefPtr<CElement>& element : elements) {
                std::vector<std::uint32_t> corners;
                // Called for points and lines as well as faces, so it has to cope with elements
                // that have no area to cut.
                reader.TriangulateFace(*element, corners);
                // The results number the corners of the element and not the positions of the
                // model, hence the bound is the element's own corner count.
                for (const std::uint32_t corner : corners)
                    ASSERT_LT(corner, element->positionIndices.size()) << file;
            }
        }
        const CRefPtr<CGroupNode> group = new CGroupNode;
        reader.BuildGroupNode(group.get());
        // A group whose elements yield no vertex must not leave an empty renderable behind.
        for (CRenderable* renderable : Renderables(*group))
            EXPECT_GT(renderable->GetVertexCount(), 0u) << file;
    }
    // The loop above accepts any message for a refusal; this file is read again to pin the exact
    // one. The part is passed over if the package lacks the file.
    const std::filesystem::path utf16 = TestModelFile("OBJ/box_UTF16BE.obj");
    if (!utf16.empty()) {
        CLogCapture log;
        CObjReader reader;
        EXPECT_FALSE(reader.Read(Wide(utf16)));
        EXPECT_EQ(log.Count(L"Obj file is UTF-16 text, which is not read: #" + Wide(utf16) + L"#", LL_FAILED_OPERATION),
                  1);
    }
}

TEST(ObjConformance, SpiderBuildsItsGroupsWithTheirTextures)
{
    // Declares path, log and reader in this scope and leaves the test early when the file is not
    // there, so it has to come first.
    READ_TEST_MODEL(reader, "OBJ/spider.obj");
    EXPECT_EQ(log.Count(L"Obj unable to read mtllib - spider.mtl"), 0);
    EXPECT_GE(reader.GetMaterials().size(), 5u);
    EXPECT_GE(reader.GetGroups().size(), 10u);
    // The comparison added in the loop counts as 1 or 0, so this is the number of diffuse maps
    // that name a file.
    std::size_t diffuseTextures = 0;
    for (const auto& [name, material] : reader.GetMaterials()) {
        for (const TextureMap& map : material.textures)
            diffuseTextures += map.type == TT_DIFFUSE && !map.fileName.empty();
    }
    EXPECT_GE(diffuseTextures, 1u);
    const CRefPtr<CGroupNode> group = new CGroupNode;
    reader.BuildGroupNode(group.get());
    // BuildGroupNode makes one child for each group key, whereas BuildVisualNode puts everything
    // into a single node.
    EXPECT_EQ(group->NumChildren(), reader.GetGroups().size());
    // A set of pointers counts distinct texture objects: two groups that share one texture add one
    // entry, and a file loaded twice would show as two.
    std::set<CTexture*> textures;
    for (CRenderable* renderable : Renderables(*group)) {
        // Asserted because the state set is dereferenced next. Every group of this model is
        // expected to have one.
        ASSERT_NE(renderable->GetStateSet(), nullptr);
        for (const auto& state : renderable->GetStateSet()->GetTextureStates()) {
            EXPECT_NE(state->GetTexture(), nullptr);
            textures.insert(state->GetTexture());
        }
    }
    // Materials that some group uses and that have a texture. Those no group refers to are left
    // out, since nothing is built for them. The comparison below expects one texture object for
    // each of these materials.
    std::set<std::string> texturedInUse;
    for (const auto& [key, elements] : reader.GetGroups()) {
        // Searched with find, because a group may name a material that no library defined.
        const auto material = reader.GetMaterials().find(key.materialName);
        if (material != reader.GetMaterials().end() && !material->second.textures.empty())
            texturedInUse.insert(key.materialName);
    }
    EXPECT_EQ(textures.size(), texturedInUse.size()) << "every texture in use found, each made once";
    EXPECT_EQ(log.Count(L"Cannot find the file"), 0);
}

// A renderable draws one primitive type, so points, lines and faces in one model must be split.
// The counts are lower bounds, as several groups may each give a renderable of the same kind.
TEST(ObjConformance, MixedKindsBuildARenderableEach)
{
    READ_TEST_MODEL(reader, "OBJ/testmixed.obj");
    const CRefPtr<CVisualNode> node = new CVisualNode;
    reader.BuildVisualNode(node.get());
    std::multiset<EnPrimitiveType> kinds;
    for (std::uint32_t i = 0; i < node->GetRenderableCount(); ++i)
        kinds.insert(node->GetRenderable(i)->PrimitiveType());
    EXPECT_GE(kinds.count(OT_POINT_LIST), 1u);
    EXPECT_GE(kinds.count(OT_LINE_LIST), 1u);
    EXPECT_GE(kinds.count(OT_TRIANGLE_LIST), 1u);
}

TEST(ObjConformance, ConcavePolygonIsCutInsideItsOutline)
{
    READ_TEST_MODEL(reader, "OBJ/concave_polygon.obj");
    std::size_t faces = 0;
    for (const auto& [key, elements] : reader.GetGroups()) {
        for (const CRefPtr<CElement>& face : elements) {
            // Triangles and quads are passed over, leaving the one polygon the test is about.
            if (face->type != ET_FACE || face->positionIndices.size() < 5)
                continue;
            ++faces;
            const auto& positions = reader.GetPositions();
            const std::size_t n = face->positionIndices.size();
            // ComputePolygonNormal takes the coordinates as three separate arrays, so the corners
            // are taken apart first.
            std::vector<float> x(n), y(n), z(n);
            for (std::size_t i = 0; i < n; ++i) {
                const CVec3<float>& p = positions[face->positionIndices[i]];
                x[i] = p.x;
                y[i] = p.y;
                z[i] = p.z;
            }
            // The normal is not of unit length: it is twice as long as the polygon's area, so a
            // unit square would give length 2 and area 1.
            const double area = CObjReader::ComputePolygonNormal(n, x.data(), y.data(), z.data()).Length() / 2;
            std::vector<std::uint32_t> corners;
            reader.TriangulateFace(*face, corners);
            ASSERT_EQ(corners.size(), 3 * (n - 2));
            // Triangles that leave the outline or overlap add more area than the polygon has.
            double sum = 0;
            for (std::size_t t = 0; t < corners.size(); t += 3) {
                // Two steps lead to a point: the corner number selects a position index of the
                // face, and that selects the position.
                const CVec3<float>& a = positions[face->positionIndices[corners[t]]];
                const CVec3<float>& b = positions[face->positionIndices[corners[t + 1]]];
                const CVec3<float>& c = positions[face->positionIndices[corners[t + 2]]];
                sum += (b - a).Cross(c - a).Length() / 2;
            }
            EXPECT_NEAR(sum, area, 1e-3 * area);
        }
    }
    // Without this count the test would also pass if no face had reached the checks.
    EXPECT_EQ(faces, 1u);
}

// Six numbers after v are a point and a colour, so the fourth is red and must not divide the
// point. A red of 0.5 taken as a divisor would move a corner from 1 to 2, which the check for 0
// and 1 would catch.
TEST(ObjConformance, VertexColoursAreNoHomogeneousCoordinate)
{
    READ_TEST_MODEL(reader, "OBJ/cube_with_vertexcolors.obj");
    ASSERT_EQ(reader.GetPositions().size(), 8u);
    const CRefPtr<CVisualNode> node = new CVisualNode;
    reader.BuildVisualNode(node.get());
    ASSERT_EQ(node->GetRenderableCount(), 1u);
    std::vector<CVec3<float>> positions;
    dynamic_cast<CPrimitiveRenderable*>(node->GetRenderable(0))->GetVertexArray(positions);
    // Six sides of two triangles with three vertices each make 36, so the eight shared positions
    // are written out for every corner.
    EXPECT_EQ(positions.size(), 36u);
    for (const CVec3<float>& p : positions) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(p[i] == 0 || p[i] == 1) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(ObjConformance, NumberFormatsReadAsTheCLibraryReadsThem)
{
    READ_TEST_MODEL(reader, "OBJ/number_formats.obj");
    const auto& positions = reader.GetPositions();
    // Asserted first, because the lines below index as far as entry 8.
    ASSERT_GE(positions.size(), 13u);
    EXPECT_EQ(positions[1], CVec3<float>(1, 2, 3));
    EXPECT_EQ(positions[2], CVec3<float>(1, 2, 3)) << "+1 +2. +3.0";
    // In "3.1+e2" the number ends before the plus sign, as an exponent must begin with its letter.
    // The rest of the token is dropped, giving 3.1 and not 310.
    EXPECT_EQ(positions[7], CVec3<float>(100, 20, 3.1f)) << "1e+2 2.e+1 3.1+e2";
    EXPECT_EQ(positions[8], CVec3<float>(100, 20, 3.1f)) << "+1e+2 +2.e+1 +3.1+e2";
}

} // namespace
} // namespace kbe::obj
