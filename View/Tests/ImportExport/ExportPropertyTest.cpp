// Random scenes exported to 3DS and PLY read back with the triangles they draw: through the
// engine's 3DS adapter and Assimp's 3DS importer, and through Assimp's PLY importer and the
// PLY text itself. Lists and strips, indexed or not, under turned, scaled and mirroring
// nodes, and renderables at the 3DS format's vertex limit.

#include "ImportExport/ExportSupport.h"

#include "Support/LogCapture.h"
#include "Support/RandomGeometry.h"
#include "Support/TempDir.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelExporter.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace kbe::test {
namespace {

/// The triangles of a PLY file of ours as its text says: the vertices' first three numbers,
/// the faces' three indices.
std::vector<Corners> PlyTextTriangles(const std::filesystem::path& path)
{
    const std::vector<std::string> lines = ReadLines(path);
    std::size_t vertices = 0, faces = 0, line = 0;
    for (; line < lines.size() && lines[line] != "end_header"; ++line) {
        std::sscanf(lines[line].c_str(), "element vertex %zu", &vertices);
        std::sscanf(lines[line].c_str(), "element face %zu", &faces);
    }
    std::vector<CVec3<float>> positions;
    for (std::size_t i = 0; i < vertices && ++line < lines.size(); ++i) {
        std::istringstream values(lines[line]);
        values.imbue(std::locale::classic());
        CVec3<float> p;
        values >> p.x >> p.y >> p.z;
        positions.push_back(p);
    }
    std::vector<Corners> triangles;
    for (std::size_t f = 0; f < faces && ++line < lines.size(); ++f) {
        std::istringstream values(lines[line]);
        std::size_t count = 0, a = 0, b = 0, c = 0;
        values >> count >> a >> b >> c;
        if (count != 3 || std::max({a, b, c}) >= positions.size())
            return {};
        triangles.push_back({positions[a], positions[b], positions[c]});
    }
    return triangles;
}

/// A random mesh: a list or a strip of the vertices, indexed or not.
CPrimitiveRenderable* RandomMesh(CRandomGeometry& random, std::mt19937& engine, unsigned vertices, CStateSet* states)
{
    std::vector<CVec3<float>> positions;
    for (unsigned i = 0; i < vertices; ++i)
        positions.push_back(random.Point(-10, 10));
    const bool strip = engine() % 2 == 0;
    std::vector<unsigned> indices;
    if (engine() % 2 == 0) {
        const unsigned count = strip ? 3 + engine() % (2 * vertices) : 3 * (1 + engine() % (2 * vertices));
        for (unsigned k = 0; k < count; ++k)
            indices.push_back(unsigned(engine() % vertices));
    }
    return MakeRenderable(positions, indices, strip ? OT_TRIANGLE_STRIP : OT_TRIANGLE_LIST, states);
}

/// A node turned about a random axis, scaled by random factors (of either sign) and moved.
CMatrix4<float> RandomPlacement(CRandomGeometry& random)
{
    CVec3<float> axis = random.Point(-1, 1);
    if (axis.Length() < 1e-3f)
        axis = CVec3<float>(0, 0, 1);
    const CVec3<float> scale(random.Uniform(0.5f, 2) * (random.Uniform(0, 1) < 0.3f ? -1.0f : 1.0f),
                             random.Uniform(0.5f, 2), random.Uniform(0.5f, 2));
    return CMatrix4<float>::MakeScale(scale) * CMatrix4<float>::MakeRotation(axis, random.Uniform(-3, 3)) *
        CMatrix4<float>::MakeTranslation(random.Point(-100, 100));
}

struct CRandomScene
{
    CRefPtr<CGroupNode> root = new CGroupNode;
    /// In the order the writers meet them.
    std::vector<std::pair<CPrimitiveRenderable*, CRefPtr<CVisualNode>>> meshes;
    std::vector<CRefPtr<CStateSet>> stateSets;
};

/// Checks one scene: its 3DS file (unless a mesh passes the format's limit, when the export
/// must fail) and its PLY files, one per mesh.
void ExpectBothFormats(const CRandomScene& scene, double factor, const CTempDir& folder, const std::string& name)
{
    CImportExportState::Reset();
    std::vector<Corners> scaled, placed;
    bool fits = true;
    for (const auto& [mesh, node] : scene.meshes) {
        fits = fits && mesh->GetVertexCount() <= 65000;
        for (const Corners& triangle : ExpectedTriangles(*mesh, node->GetAbsoluteTransform(nullptr), factor))
            scaled.push_back(triangle);
    }
    const std::filesystem::path tds = folder.Path() / (name + ".3ds");
    const CLogCapture quiet;
    ASSERT_EQ(CModelExporter::Export(scene.root.get(), System::Utf8ToWide(tds.string()), L"", factor, nullptr, nullptr),
              fits);
    if (fits) {
        EXPECT_TRUE(SameTriangles(TdsTriangles(ReadTds(tds)), scaled, 1e-5f)) << "3DS through the adapter";
        std::string error;
        const std::optional<std::vector<Corners>> assimp = AssimpTriangles(tds, error);
        ASSERT_TRUE(assimp) << error;
        EXPECT_TRUE(SameTriangles(*assimp, scaled, 1e-5f)) << "3DS through Assimp";
    }

    const std::filesystem::path ply = folder.Path() / (name + ".ply");
    ASSERT_TRUE(
        CModelExporter::Export(scene.root.get(), System::Utf8ToWide(ply.string()), L"", factor, nullptr, nullptr));
    for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
        const auto& [mesh, node] = scene.meshes[m];
        const std::vector<Corners> expected = ExpectedTriangles(*mesh, node->GetAbsoluteTransform(nullptr));
        const std::filesystem::path file = folder.Path() / (name + "_Material" + std::to_string(m) + ".ply");
        EXPECT_TRUE(SameTriangles(PlyTextTriangles(file), expected, 1e-5f)) << file << " as text";
        std::string error;
        const std::optional<std::vector<Corners>> assimp = AssimpTriangles(file, error);
        ASSERT_TRUE(assimp) << file << ": " << error;
        EXPECT_TRUE(SameTriangles(*assimp, expected, 1e-5f)) << file << " through Assimp";
    }
}

TEST(ExportProperty, RandomScenesReadBackWithTheirTriangles)
{
    const CTempDir folder;
    CRandomGeometry random(2024);
    std::mt19937 engine(7);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        CRandomScene scene;
        const int nodes = 1 + int(engine() % 3);
        for (int n = 0; n < nodes; ++n) {
            std::vector<CRenderable*> renderables;
            const int count = 1 + int(engine() % 3);
            for (int r = 0; r < count; ++r) {
                // Distinct states: each mesh's PLY file has a name of its own.
                scene.stateSets.push_back(new CStateSet);
                scene.stateSets.back()->SetShininess(float(scene.stateSets.size()));
                renderables.push_back(
                    RandomMesh(random, engine, 3 + unsigned(engine() % 60), scene.stateSets.back().get()));
            }
            CRefPtr<CVisualNode> node = MakeVisual(renderables, RandomPlacement(random));
            for (CRenderable* renderable : renderables)
                scene.meshes.emplace_back(static_cast<CPrimitiveRenderable*>(renderable), node);
            scene.root->AddChild(node.get());
        }
        ExpectBothFormats(scene, round % 4 == 0 ? 0.001 : 1.0, folder, "round" + std::to_string(round));
    }
}

TEST(ExportProperty, MeshesAtTheVertexLimit)
{
    const CTempDir folder;
    CRandomGeometry random(99);
    std::mt19937 engine(3);
    for (const unsigned vertices : {64999u, 65000u, 65001u}) {
        SCOPED_TRACE(vertices);
        CRandomScene scene;
        scene.stateSets.push_back(new CStateSet);
        CPrimitiveRenderable* mesh = RandomMesh(random, engine, vertices, scene.stateSets.back().get());
        // Within the triangle limit whatever the vertices: a strip of a few of them.
        std::vector<unsigned> indices;
        for (unsigned k = 0; k < 3000; ++k)
            indices.push_back(unsigned(engine() % vertices));
        mesh->SetIndexArray(indices, false);
        mesh->SetPrimitiveType(OT_TRIANGLE_STRIP);
        CRefPtr<CVisualNode> node = MakeVisual({mesh}, CMatrix4<float>::MakeScale(CVec3<float>(1, 1, -1)));
        scene.meshes.emplace_back(mesh, node);
        scene.root->AddChild(node.get());
        ExpectBothFormats(scene, 1.0, folder, "limit" + std::to_string(vertices));
    }
}

} // namespace
} // namespace kbe::test
