// The 3DS reader's scene: models written through the 3DS adapter, read from memory, and the
// nodes, transforms and welded renderables they become.

#include "Support/LogCapture.h"
#include "Support/ProgressRecorder.h"
#include "Support/TdsModels.h"
#include "Support/TempDir.h"
#include "Support/TestDraws.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelProgress.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kbe {
namespace {

using test::CLogCapture;
using test::TdsCube;
using test::TdsMaterial;
using test::TdsMeshNode;
using test::WriteTds;

// Builds small 3DS records in code, turns them into scenes with C3DSLoader and compares the
// outcome with values worked out by hand. Load covers the usual path: the record is written to
// bytes, stored in memory under c_path and read back. Other tests hand the record straight to
// BuildScene, which skips the reading, or set up a loader of their own to watch its progress and
// log. Visuals, Drawn and WorldPositions then read the scene as triangles in the world, so that
// expectations hold however the vertices are shared or indexed.
const std::wstring c_path = L"model/model.3ds";

// The loader's constructor arguments in their order. The defaults give plain nodes with separate
// renderables at the file's own size, so a test sets only the option it is about.
struct Options
{
    bool buildBatch = false;
    bool mergeRenderables = false;
    bool applyScale = false;
    double scale = 1;
};

/// The model of the file, read from memory; the log's lines are the caller's to capture.
CRefPtr<CSceneNode> Load(const tds::File& file, const Options& options = Options())
{
    const CLogCapture quiet;
    // The loader refers to these files while it reads, so they are declared before it. Both end
    // with this function, and the scene lives on through the returned reference alone.
    CMemoryModelFiles files;
    files.Add(c_path, WriteTds(file));
    C3DSLoader loader(options.buildBatch, options.mergeRenderables, options.applyScale, options.scale, files);
    return loader.Load(c_path);
}

// Tests index this list and compare two scenes entry by entry, so they depend on its order
// following the order of the nodes in the file.
std::vector<CVisualNode*> Visuals(CSceneNode* root)
{
    return test::VisualNodesBelow(root);
}

// Null when the renderable is of another kind, such as a batch renderable. Callers that
// dereference the result directly rely on having loaded without buildBatch.
CPrimitiveRenderable* Primitive(CVisualNode* node, std::uint32_t index = 0)
{
    return dynamic_cast<CPrimitiveRenderable*>(node->GetRenderable(index));
}

// The bytes must hold at least one CVec3<float>. Copying them, instead of casting the pointer,
// keeps the read valid whatever the alignment of the byte buffer.
CVec3<float> Vector(const std::vector<unsigned char>& bytes)
{
    CVec3<float> v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

/// What a renderable draws, vertex by vertex: its own buffers, or a batch renderable's source.
std::vector<test::DrawnVertex> Drawn(CRenderable* renderable)
{
    CRenderOperation operation;
    // A batch renderable is read through its render source, so the operation is put together here.
    // Both branches end in the same fetch, which is what lets a batch be compared with a plain
    // renderable.
    if (auto* batch = dynamic_cast<CBatchRenderable*>(renderable)) {
        const CRefPtr<CRenderSource> source = batch->GetRenderSource();
        operation.vertexData = source->GetVertexData();
        operation.indexData = source->GetIndexData();
        // Without index data the vertices are drawn in their stored order, so the flag has to
        // follow the pointer.
        operation.useIndexes = operation.indexData != nullptr;
    } else {
        renderable->GetRenderOperation(operation);
    }
    return test::FetchDrawnVertices(operation);
}

/// Each drawn position as the world sees it.
std::vector<CVec3<float>> WorldPositions(CSceneNode* root)
{
    std::vector<CVec3<float>> positions;
    for (CVisualNode* node : Visuals(root)) {
        // Null stands for no transform at all, and the position is then taken as it is.
        const CMatrix4<float>* world = node->GetAbsoluteTransform(nullptr);
        for (std::uint32_t r = 0; r < node->GetRenderableCount(); ++r) {
            for (const test::DrawnVertex& vertex : Drawn(node->GetRenderable(r))) {
                const CVec3<float> p = Vector(vertex.at(VES_POSITION));
                positions.push_back(world ? world->TransformPoint(p) : p);
            }
        }
    }
    return positions;
}

// Compares the distance between the two points, not axis by axis. The default tolerance suits
// coordinates of about one unit and more; scaled-down scenes need a smaller one.
void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, const char* what, float tolerance = 1e-3f)
{
    EXPECT_LT((actual - expected).Length(), tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

/// A triangle at x = left to left + 1 in the smoothing groups and material.
tds::Mesh AddTriangle(tds::Mesh mesh, float left, std::uint32_t smoothing, std::int32_t material)
{
    // Taken before the points are added, so that the face refers to its own three. A second call
    // on the same mesh finds 3 points and makes the face 3, 4, 5. Triangles therefore never share
    // a point, and the mesh passes by value so that calls can be nested.
    const std::uint16_t first = std::uint16_t(mesh.points.size());
    mesh.points.insert(mesh.points.end(), {{left, 0, 0}, {left + 1, 0, 0}, {left, 1, 0}});
    mesh.faces.push_back(tds::Face{{first, std::uint16_t(first + 1), std::uint16_t(first + 2)}, material, smoothing});
    return mesh;
}

// Twelve triangles have 36 corners. Without smoothing, corners are shared only inside a flat side,
// which leaves 6 sides of 4 vertices, 24 in all. In one common group the sides share them too,
// which leaves the cube's 8 corners.
TEST(TdsLoad, ACubeIsWeldedByItsSmoothingGroup)
{
    const struct
    {
        std::uint32_t smoothing;
        std::size_t vertices;
    } cases[] = {{0, 24}, {1, 8}};
    for (const auto& c : cases) {
        tds::File file;
        file.meshes.push_back(TdsCube("cube", c.smoothing));
        const CRefPtr<CSceneNode> root = Load(file);
        ASSERT_TRUE(root);
        const std::vector<CVisualNode*> visuals = Visuals(root.get());
        ASSERT_EQ(visuals.size(), 1u);
        ASSERT_EQ(visuals[0]->GetRenderableCount(), 1u);
        CPrimitiveRenderable* renderable = Primitive(visuals[0]);
        ASSERT_TRUE(renderable);
        std::vector<CVec3<float>> positions;
        renderable->GetVertexArray(positions);
        EXPECT_EQ(positions.size(), c.vertices) << c.smoothing;

        const std::vector<test::DrawnVertex> drawn = Drawn(renderable);
        // Welding changes how many vertices are stored, not how many are drawn: 12 triangles of 3
        // corners in both cases.
        ASSERT_EQ(drawn.size(), 36u);
        for (std::size_t i = 0; i < drawn.size(); i += 3) {
            const CVec3<float> a = Vector(drawn[i].at(VES_POSITION));
            // The normal is worked out again from the drawn winding, so this also fails if the
            // loader turns a triangle round while its stored normal stays.
            const CVec3<float> face = (Vector(drawn[i + 1].at(VES_POSITION)) - a)
                                          .Cross(Vector(drawn[i + 2].at(VES_POSITION)) - a)
                                          .Normalized();
            for (std::size_t k = i; k < i + 3; ++k) {
                const CVec3<float> normal = Vector(drawn[k].at(VES_NORMAL));
                EXPECT_NEAR(normal.Length(), 1, 1e-5);
                if (c.smoothing == 0) {
                    ExpectNear(normal, face, "a flat corner's normal");
                } else {
                    // Averaged over the corner's faces: pointing out of the cube on all three axes.
                    const CVec3<float> out = Vector(drawn[k].at(VES_POSITION)) - CVec3<float>(0.5f, 0.5f, 0.5f);
                    // At corner (1, 1, 1) the outward vector is (0.5, 0.5, 0.5), so each part of
                    // the normal must exceed 0.02. The normal of a single side, such as (1, 0, 0),
                    // would give 0 on two axes and fail.
                    for (int axis = 0; axis < 3; ++axis)
                        EXPECT_GT(normal[axis] * out[axis], 0.01f) << "corner " << k << " axis " << axis;
                }
            }
        }
    }
}

TEST(TdsLoad, SplitsFacesByMaterialThenSmoothingGroupAndMergesOnRequest)
{
    tds::File file;
    file.materials = {TdsMaterial("first"), TdsMaterial("second")};
    // The triangles go in out of order, so the expected order can only come from the loader's
    // sorting. Each has its own left edge, by which it is recognised after loading.
    tds::Mesh mesh;
    mesh.name = "mixed";
    // Groups 4, 0 and 1 of the first material, one face of the second, one of none.
    for (const auto& [left, smoothing, material] :
         {std::tuple{20.f, 4u, 0}, std::tuple{0.f, 0u, 0}, std::tuple{10.f, 1u, 0}, std::tuple{30.f, 2u, 1},
          std::tuple{-10.f, 8u, -1}})
        mesh = AddTriangle(mesh, left, smoothing, material);
    file.meshes.push_back(mesh);
    file.nodes.push_back(TdsMeshNode(0));

    for (const bool merge : {false, true}) {
        Options options;
        options.mergeRenderables = merge;
        const CRefPtr<CSceneNode> root = Load(file, options);
        ASSERT_TRUE(root);
        const std::vector<CVisualNode*> visuals = Visuals(root.get());
        ASSERT_EQ(visuals.size(), 1u);
        CVisualNode* node = visuals[0];
        // Faces without material first, then the first material's groups 0, 1 and 4 (one
        // renderable when merged), then the second material.
        const std::vector<std::vector<float>> lefts = merge
            ? std::vector<std::vector<float>>{{-10}, {0, 10, 20}, {30}}
            : std::vector<std::vector<float>>{{-10}, {0}, {10}, {20}, {30}};
        // Fatal on a mismatch, since the loop below asks for a renderable at each expected index.
        ASSERT_EQ(node->GetRenderableCount(), lefts.size()) << merge;
        for (std::uint32_t r = 0; r < lefts.size(); ++r) {
            const std::vector<test::DrawnVertex> drawn = Drawn(node->GetRenderable(r));
            ASSERT_EQ(drawn.size(), 3 * lefts[r].size()) << merge << " " << r;
            // Vertex 3 * t is the first corner of triangle t, the one AddTriangle put at the left
            // edge. Exact comparison works because these small whole numbers are stored unchanged.
            for (std::size_t t = 0; t < lefts[r].size(); ++t)
                EXPECT_EQ(Vector(drawn[3 * t].at(VES_POSITION)).x, lefts[r][t]) << merge << " " << r;
        }
        // Index 1 belongs to the first material in both layouts: it holds group 0 alone, or all
        // three groups when merged. The last renderable belongs to the second material in both.
        CStateSet* first = node->GetRenderable(1)->GetStateSet();
        EXPECT_EQ(node->GetRenderable(0)->GetStateSet(), nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(node->GetRenderable(node->GetRenderableCount() - 1)->GetStateSet(), first);
        if (!merge) {
            // Index 3 is group 4 of the first material. It exists only in the unmerged layout,
            // since the merged one has three renderables.
            EXPECT_EQ(node->GetRenderable(3)->GetStateSet(), first) << "one state set per material";
        }
    }
}

// Two nodes show the same mesh here. If its points were scaled once for each node, they would
// shrink by 0.001 twice and come out a thousand times too small.
TEST(TdsLoad, ScalesPositionsTranslationsAndPivotsAlikeAndAMeshOnce)
{
    tds::File file;
    tds::Mesh mesh = TdsCube("cube", 1);
    // The points stand where the mesh's matrix put them.
    mesh.matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(100, 0, 0));
    for (CVec3<float>& point : mesh.points)
        point = point + CVec3<float>(100, 0, 0);
    file.meshes.push_back(mesh);
    // The matrix of a node is its place in the world, not relative to its parent. The turned node
    // below therefore includes its group's matrix, and the loader has to take the parent's part
    // out again.
    tds::Node pivoted = TdsMeshNode(0, CMatrix4<float>::MakeTranslation(CVec3<float>(1000, 0, 0)));
    pivoted.pivot = CVec3<float>(10, 0, 0);
    tds::Node group;
    group.name = "$$$DUMMY";
    group.matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(0, 0, 500));
    file.nodes = {pivoted, group,
                  TdsMeshNode(0, CMatrix4<float>::MakeRotation(CVec3<float>(0, 0, 1), 1.5707964f) * group.matrix, 1)};

    const CRefPtr<CSceneNode> plain = Load(file);
    Options options;
    options.applyScale = true;
    options.scale = 0.001;
    const CRefPtr<CSceneNode> scaled = Load(file, options);
    ASSERT_TRUE(plain && scaled);
    const std::vector<CVec3<float>> expected = WorldPositions(plain.get());
    const std::vector<CVec3<float>> actual = WorldPositions(scaled.get());
    // Two nodes showing a cube of 36 drawn corners each.
    ASSERT_EQ(expected.size(), 72u);
    ASSERT_EQ(actual.size(), expected.size());
    // One unit of the plain scene is 0.001 in the scaled one, as large as the default tolerance.
    // The comparison needs the tighter 1e-5 to notice an error of a single unit.
    for (std::size_t i = 0; i < actual.size(); ++i)
        ExpectNear(actual[i], expected[i] * 0.001f, "a scaled position", 1e-5f);

    // Point (100, 0, 0) is the mesh's origin: the first node puts it at its translation less
    // the pivot, the second turns it about z under a group raised by 500.
    const std::vector<CVisualNode*> visuals = Visuals(plain.get());
    ASSERT_EQ(visuals.size(), 2u);
    const CMatrix4<float>* first = visuals[0]->GetAbsoluteTransform(nullptr);
    const CMatrix4<float>* second = visuals[1]->GetAbsoluteTransform(nullptr);
    ASSERT_TRUE(first && second);
    // The mesh's matrix is undone first: 100 - 100 = 0. Then the pivot is taken off and the
    // translation added: 0 - 10 + 1000 = 990.
    ExpectNear(first->TransformPoint(CVec3<float>(100, 0, 0)), CVec3<float>(990, 0, 0), "the pivoted node's origin");
    ExpectNear(first->TransformPoint(CVec3<float>(101, 0, 0)), CVec3<float>(991, 0, 0), "the pivoted node's x");
    // Undoing the mesh's matrix turns 101 into (1, 0, 0). A quarter turn about z makes that (0, 1,
    // 0), and the group raises it to (0, 1, 500).
    ExpectNear(second->TransformPoint(CVec3<float>(101, 0, 0)), CVec3<float>(0, 1, 500), "the turned node's x");
}

TEST(TdsLoad, ScalesAndOffsetsTextureCoordinatesByTheFirstTextureMap)
{
    tds::File file;
    tds::Material material = TdsMaterial("wood");
    // The picture cannot be found, yet the coordinates must still be transformed: they depend on
    // the map's numbers, not on its texture.
    material.texture1.name = "missing.png";
    material.texture1.scale = {2, 2};
    material.texture1.offset = {0.5f, 0};
    file.materials.push_back(material);
    file.meshes.push_back(AddTriangle(tds::Mesh(), 0, 0, 0));
    // One coordinate for each of the three points. Scale comes before offset: 0.25 * 2 + 0.5 = 1,
    // while the other order would give (0.25 + 0.5) * 2 = 1.5. Down the other axis it is 0.5 * 2 +
    // 0 = 1.
    file.meshes[0].texels.assign(3, CVec2<float>(0.25f, 0.5f));
    CLogCapture log;
    const CRefPtr<CSceneNode> root = Load(file);
    ASSERT_TRUE(root);
    std::vector<CVec2<float>> coordinates;
    Primitive(Visuals(root.get()).at(0))->GetTextureArray(0, coordinates);
    ASSERT_EQ(coordinates.size(), 3u);
    for (const CVec2<float>& uv : coordinates)
        EXPECT_EQ(uv, CVec2<float>(1, 1));
}

TEST(TdsLoad, BatchNodesHoldTheSameTriangles)
{
    tds::File file;
    file.materials = {TdsMaterial("first"), TdsMaterial("second")};
    file.meshes = {TdsCube("flat", 0, 0), TdsCube("smooth", 2, 1)};
    // One face of the second cube moves to the first material, so that its node has two
    // renderables and the comparison covers more than one per node.
    file.meshes[1].faces[0].material = 0;
    file.nodes = {TdsMeshNode(0), TdsMeshNode(1, CMatrix4<float>::MakeTranslation(CVec3<float>(3, 0, 0)))};
    Options options;
    // Loaded before the options change, so this scene is the unbatched, unmerged reference.
    const CRefPtr<CSceneNode> plain = Load(file, options);
    options.buildBatch = true;
    options.mergeRenderables = true; // batch renderables are never merged
    const CRefPtr<CSceneNode> batched = Load(file, options);
    ASSERT_TRUE(plain && batched);
    const std::vector<CVisualNode*> plainNodes = Visuals(plain.get());
    const std::vector<CVisualNode*> batchNodes = Visuals(batched.get());
    ASSERT_EQ(batchNodes.size(), plainNodes.size());
    for (std::size_t n = 0; n < batchNodes.size(); ++n) {
        ASSERT_TRUE(dynamic_cast<CBatchNode*>(batchNodes[n])) << n;
        EXPECT_FALSE(dynamic_cast<CBatchNode*>(plainNodes[n])) << n;
        ASSERT_EQ(batchNodes[n]->GetRenderableCount(), plainNodes[n]->GetRenderableCount()) << n;
        for (std::uint32_t r = 0; r < batchNodes[n]->GetRenderableCount(); ++r) {
            CRenderable* batch = batchNodes[n]->GetRenderable(r);
            EXPECT_TRUE(batch->IsBatchRenderable());
            // Compares the drawn vertices in order, with all their elements, so a batch may store
            // them differently but must draw the same triangles in the same sequence.
            EXPECT_EQ(Drawn(batch), Drawn(plainNodes[n]->GetRenderable(r))) << n << " " << r;
            // Every face here names a material the file has, so no renderable may lack a state
            // set.
            EXPECT_NE(batch->GetStateSet(), nullptr);
        }
    }
}

TEST(TdsLoad, ReportsProgressPerMeshNodeAndEndsAtOneHundred)
{
    CImportExportState::Reset();
    // The number the loader must send with each progress report; it is checked in the recorder's
    // events below. The state is shared by the whole process, so the test resets it before and
    // after.
    CImportExportState::GetInstance().load3dsProgressEvent = 1;
    tds::File file;
    file.meshes = {TdsCube("cube", 0)};
    tds::Node dummy;
    dummy.name = "$$$DUMMY";
    // Four mesh instances, one of which shows no mesh.
    file.nodes = {TdsMeshNode(0), dummy, TdsMeshNode(0), TdsMeshNode(0)};
    CMemoryModelFiles files;
    files.Add(c_path, WriteTds(file));
    const CLogCapture quiet;
    // Built here and not through Load, because the recorder has to be attached before loading
    // starts.
    C3DSLoader loader(false, false, false, 1, files);
    test::CProgressRecorder recorder;
    loader.Attach(&recorder);
    const CRefPtr<CSceneNode> root = loader.Load(c_path);
    ASSERT_TRUE(root);
    // Each of the four nodes counts for 100 / 4 = 25 percent, the dummy included, so the last
    // report is exactly 100.
    EXPECT_EQ(recorder.percents, (std::vector<int>{25, 50, 75, 100}));
    // Round brackets make this four elements of value 1; braces would make it the two elements 4
    // and 1.
    EXPECT_EQ(recorder.events, (std::vector<unsigned int>(4, 1)));
    CImportExportState::Reset();
}

TEST(TdsLoad, AFileWithoutNodesGivesANodePerMeshInFileOrder)
{
    tds::File file;
    file.meshes = {TdsCube("M2", 0), TdsCube("M10", 0), tds::Mesh()};
    // A matrix that must have no effect. The points are moved by 5 only, so a loader that undid
    // the matrix would put the first x at 5 - 40 = -35 instead of 5.
    file.meshes[1].matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(40, 0, 0));
    for (CVec3<float>& point : file.meshes[1].points)
        point.x += 5;
    file.meshes[2].name = "empty";
    // The same record is used in both rounds, and the material added in the second is the only
    // difference between them.
    for (const bool materials : {false, true}) {
        if (materials)
            file.materials.push_back(TdsMaterial("grey"));
        const CRefPtr<CSceneNode> root = Load(file);
        ASSERT_TRUE(root);
        const std::vector<CVisualNode*> visuals = Visuals(root.get());
        // The mesh without faces has a node only when the file has materials.
        ASSERT_EQ(visuals.size(), materials ? 3u : 2u);
        EXPECT_EQ(root->GetTransform(), nullptr);
        for (CVisualNode* node : visuals)
            EXPECT_EQ(node->GetTransform(), nullptr) << "nothing is transformed";
        std::vector<CVec3<float>> positions;
        Primitive(visuals[1])->GetVertexArray(positions);
        EXPECT_EQ(positions.at(0).x, 5) << "the second mesh of the file, as it stands";
        if (materials) {
            EXPECT_EQ(visuals[2]->GetRenderableCount(), 0u);
        }
    }
}

TEST(TdsLoad, TheRootTakesOverASingleGroupAndNodesKeepTheFilesOrder)
{
    tds::File file;
    file.meshes = {TdsCube("b", 0), TdsCube("a", 0)};
    const CMatrix4<float> raised = CMatrix4<float>::MakeTranslation(CVec3<float>(0, 0, 7));
    tds::Node outer;
    outer.name = "$$$DUMMY";
    outer.matrix = raised;
    // The copy keeps the dummy name. Its parent is node 0, and its world matrix is its own step of
    // 3 along y followed by the parent's raise of 7, which together give (0, 3, 7).
    tds::Node inner = outer;
    inner.parent = 0;
    inner.matrix = CMatrix4<float>::MakeTranslation(CVec3<float>(0, 3, 0)) * raised;
    file.nodes = {outer, inner, TdsMeshNode(0, inner.matrix, 1),
                  TdsMeshNode(1, CMatrix4<float>::MakeTranslation(CVec3<float>(5, 0, 0)) * inner.matrix, 1)};
    const CRefPtr<CSceneNode> root = Load(file);
    ASSERT_TRUE(root);
    auto* group = dynamic_cast<CGroupNode*>(root.get());
    ASSERT_TRUE(group);
    // Both groups collapsed into the root, which holds the product of their transforms; the
    // first mesh instance has the identity local transform and no pivot: no group of its own.
    ASSERT_EQ(group->NumChildren(), 2u);
    ASSERT_TRUE(root->GetTransform());
    ExpectNear(root->GetTransform()->GetTranslation(), CVec3<float>(0, 3, 7), "the root's translation");
    EXPECT_TRUE(dynamic_cast<CVisualNode*>(group->GetChild(0))) << "b, first in the file";
    // This mesh instance stands 5 along x from its parent, so it needs a group to carry that
    // transform. Its local translation is (5, 0, 0), although its world matrix in the file is at
    // (5, 3, 7).
    auto* second = dynamic_cast<CGroupNode*>(group->GetChild(1));
    ASSERT_TRUE(second);
    ExpectNear(second->GetTransform()->GetTranslation(), CVec3<float>(5, 0, 0), "a's translation");

    // A root whose only child is a visual node stays as it is.
    file.nodes = {TdsMeshNode(0)};
    const CRefPtr<CSceneNode> single = Load(file);
    ASSERT_TRUE(single);
    auto* holder = dynamic_cast<CGroupNode*>(single.get());
    ASSERT_TRUE(holder);
    // Unlike the nested groups above, the visual node is not merged into the root: callers still
    // get a group with one child.
    ASSERT_EQ(holder->NumChildren(), 1u);
    EXPECT_TRUE(dynamic_cast<CVisualNode*>(holder->GetChild(0)));
}

TEST(TdsLoad, AFaceNamingAPointTheMeshLacksIsLeftOut)
{
    // A file is refused for it before; records made otherwise keep the rule.
    tds::File file;
    tds::Mesh mesh = AddTriangle(AddTriangle(tds::Mesh(), 0, 0, -1), 5, 0, -1);
    // Two triangles give points 0 to 5, so 6 is the first index past the end.
    mesh.faces[0].points[2] = 6;
    file.meshes.push_back(mesh);
    C3DSLoader loader(false, false, false, 1);
    const CRefPtr<CGroupNode> root = loader.BuildScene(file);
    const std::vector<test::DrawnVertex> drawn = Drawn(Visuals(root.get()).at(0)->GetRenderable(0));
    ASSERT_EQ(drawn.size(), 3u);
    // The remaining triangle is the one that starts at 5, so the bad face went alone and did not
    // take its neighbour with it.
    EXPECT_EQ(Vector(drawn[0].at(VES_POSITION)).x, 5);
}

TEST(TdsLoad, FacesOfAMaterialTheFileLacksAreDrawnWithoutMaterialAndLogged)
{
    tds::File file;
    file.materials.push_back(TdsMaterial("grey"));
    // With one material in the file, index 0 is valid and 3 is not. The triangle starting at 5
    // names the missing one.
    file.meshes.push_back(AddTriangle(AddTriangle(tds::Mesh(), 0, 0, 0), 5, 0, 3));
    CLogCapture log;
    C3DSLoader loader(false, false, false, 1);
    const CRefPtr<CGroupNode> root = loader.BuildScene(file);
    const std::vector<CVisualNode*> visuals = Visuals(root.get());
    ASSERT_EQ(visuals.size(), 1u);
    // The unknown material gets no renderable of its own kind: its face joins those without
    // material, which come first, and the valid face follows.
    ASSERT_EQ(visuals[0]->GetRenderableCount(), 2u);
    EXPECT_EQ(visuals[0]->GetRenderable(0)->GetStateSet(), nullptr);
    EXPECT_EQ(Vector(Drawn(visuals[0]->GetRenderable(0)).at(0).at(VES_POSITION)).x, 5);
    EXPECT_NE(visuals[0]->GetRenderable(1)->GetStateSet(), nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].level, 1);
}

TEST(TdsLoad, MatricesWithoutInverseAreTakenAsTheIdentityAndLogged)
{
    tds::File file;
    tds::Mesh mesh = TdsCube("flat", 0);
    // A zero on one axis flattens the mesh and makes the determinant 0, so there is nothing to
    // divide by when the matrix should be undone.
    mesh.matrix = CMatrix4<float>::MakeScale(CVec3<float>(1, 0, 1));
    file.meshes.push_back(mesh);
    tds::Node parent;
    parent.name = "$$$DUMMY";
    parent.matrix = CMatrix4<float>::MakeScale(CVec3<float>(0, 0, 0));
    file.nodes = {parent, TdsMeshNode(0, CMatrix4<float>::MakeTranslation(CVec3<float>(2, 0, 0)), 0)};
    CLogCapture log;
    C3DSLoader loader(false, false, false, 1);
    const CRefPtr<CGroupNode> root = loader.BuildScene(file);
    // One entry for the mesh's matrix and one for the parent's.
    EXPECT_EQ(log.Entries().size(), 2u);
    const std::vector<CVec3<float>> positions = WorldPositions(root.get());
    // No face is dropped because of the bad matrices: the cube still draws its 36 corners.
    ASSERT_EQ(positions.size(), 36u);
    for (const CVec3<float>& p : positions) {
        // The parent's scaling to nothing still applies; what is built is finite.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

TEST(TdsLoad, ADamagedFileGivesNullAfterTheTimeAndAMissingOneWithoutAMessage)
{
    tds::File file;
    file.meshes.push_back(TdsCube("cube", 0));
    const std::string bytes = WriteTds(file);
    CMemoryModelFiles files;
    // Half of a valid file, so the reading starts well and then runs out of data.
    files.Add(c_path, bytes.substr(0, bytes.size() / 2));
    {
        CLogCapture log;
        C3DSLoader loader(false, false, false, 1, files);
        EXPECT_FALSE(loader.Load(c_path));
        ASSERT_EQ(log.Entries().size(), 2u);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the measured time open.
        EXPECT_EQ(log.Entries()[0].message.rfind(L"read file time: ", 0), 0u);
        EXPECT_EQ(log.Entries()[0].level, 3);
        EXPECT_EQ(log.Entries()[1].message.rfind(L"The 3DS file #" + c_path + L"# ", 0), 0u);
        EXPECT_EQ(log.Entries()[1].level, 0);
    }
    {
        CLogCapture log;
        C3DSLoader loader(false, false, false, 1, files);
        EXPECT_FALSE(loader.Load(L"model/missing.3ds"));
        // Not even the time is logged for a file that is not there, unlike for one that was read
        // and found damaged.
        EXPECT_TRUE(log.Entries().empty());
    }
    // Names that no reader can take, on the disk: each gives null at once.
    const test::CTempDir folder;
    for (const std::filesystem::path& path : folder.UnreadableFiles(".3ds")) {
        CLogCapture log;
        C3DSLoader loader(false, false, false, 1);
        EXPECT_FALSE(loader.Load(System::Utf8ToWide(path.string()))) << path;
    }
}

} // namespace
} // namespace kbe
