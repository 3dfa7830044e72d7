// Scene statistics: what each kind of renderable adds to the counts, and the scene's status
// over its whole graph.

#include "Support/TestBackend.h"
#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneStatus.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;
using test::FillPrimitive;

// Returns a bare pointer, so each caller must pass it to AddRenderable on a node that outlives any
// later use of it. With indices left at 0 the primitive is drawn straight from its vertices, and
// the expected counts then follow from the vertex number.
CPrimitiveRenderable* Primitive(EnPrimitiveType type, unsigned vertices, unsigned indices = 0)
{
    return FillPrimitive(new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false), type, vertices,
                         indices);
}

class SceneStatusTest : public ::testing::Test
{
protected:
    // Declared before the scene, so it is constructed first and destroyed last; the scene member
    // never exists without a backend.
    test::CTestBackend m_backend;
    CRefPtr<CScene> m_scene = new CScene;
};

TEST_F(SceneStatusTest, EmptySceneCountsNothing)
{
    SceneStatus status;
    // A stale value put in on purpose: GetStatus has to overwrite the struct it is given. If it
    // added to it, the 7 would survive in an empty scene.
    status.visualNodeCount = 7;
    m_scene->GetStatus(status);
    const SceneStatus zero;
    EXPECT_EQ(status.visualNodeCount, zero.visualNodeCount);
    EXPECT_EQ(status.renderableCount, 0u);
    EXPECT_EQ(status.totalBytes, 0u);
    EXPECT_EQ(status.vertexIndexBytes, 0u);
    for (const std::uint64_t bytes : status.furtherBytes)
        EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(status.vertexCount, 0u);
    EXPECT_EQ(status.triangleCount, 0u);
    EXPECT_EQ(status.lineCount, 0u);
    EXPECT_EQ(status.pointCount, 0u);
}

TEST_F(SceneStatusTest, EachPrimitiveTypeAddsWhatItDraws)
{
    struct Case
    {
        const char* name;
        EnPrimitiveType type;
        unsigned vertices;
        // With 0 the primitive counts come from the vertices; otherwise the index number decides
        // and the vertices affect only vertexCount.
        unsigned indices;
        std::uint64_t triangles;
        std::uint64_t lines;
        std::uint64_t points;
    };
    // A list divides and drops the remainder: 7 vertices give 7 / 3 = 2 triangles, 5 give 5 / 2 =
    // 2 lines. Strips and fans subtract: 5 - 2 = 3 triangles, 6 - 2 = 4 for the fan, 5 - 1 = 4
    // lines. The fan of two indices has 3 vertices, which alone would make one triangle, so its 0
    // shows that the indices are what is counted.
    const Case cases[] = {
        {"indexed triangle list", OT_TRIANGLE_LIST, 4, 6, 2, 0, 0},
        {"triangle list of 7 vertices", OT_TRIANGLE_LIST, 7, 0, 2, 0, 0},
        {"triangle strip", OT_TRIANGLE_STRIP, 5, 0, 3, 0, 0},
        {"indexed triangle fan", OT_TRIANGLE_FAN, 4, 6, 4, 0, 0},
        {"line strip", OT_LINE_STRIP, 5, 0, 0, 4, 0},
        {"line list", OT_LINE_LIST, 5, 0, 0, 2, 0},
        {"indexed point list", OT_POINT_LIST, 2, 3, 0, 0, 3},
        // Too short to close a primitive: none, not a count that wrapped below zero.
        {"strip of one vertex", OT_TRIANGLE_STRIP, 1, 0, 0, 0, 0},
        {"fan of two indices", OT_TRIANGLE_FAN, 3, 2, 0, 0, 0},
        {"line strip of one vertex", OT_LINE_STRIP, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<CVisualNode> node = new CVisualNode;
        CPrimitiveRenderable* renderable = Primitive(c.type, c.vertices, c.indices);
        node->AddRenderable(renderable);
        // A new visitor for each case, because it gathers counts over what it visits. It is run on
        // the node directly, so no scene is involved.
        CSceneStatusVisitor visitor;
        node->AcceptVisitor(&visitor);
        const SceneStatus& status = visitor.GetSceneStatus();
        EXPECT_EQ(status.visualNodeCount, 1u);
        EXPECT_EQ(status.renderableCount, 1u);
        // Vertices are counted as stored, not as drawn: 4 vertices with 6 indices still add 4.
        EXPECT_EQ(status.vertexCount, c.vertices);
        EXPECT_EQ(status.triangleCount, c.triangles);
        EXPECT_EQ(status.lineCount, c.lines);
        EXPECT_EQ(status.pointCount, c.points);
        EXPECT_EQ(status.vertexIndexBytes, renderable->GetVertexAndIndexDataSize());
        // Without this, the comparison above would also pass if both sizes were zero.
        EXPECT_GT(status.vertexIndexBytes, 0u);
        EXPECT_EQ(status.totalBytes, status.vertexIndexBytes);
    }
}

// A renderable that is not a primitive one counts as a renderable of its node and adds no
// geometry; visual-node kinds are counted as visual nodes, groups are walked.
TEST_F(SceneStatusTest, SceneStatusSumsTheWholeGraph)
{
    CRefPtr<CVisualNode> mesh = new CVisualNode;
    mesh->AddRenderable(Primitive(OT_TRIANGLE_LIST, 4, 6));
    // The primitive renderable has to be added before this one, since the byte sum below casts
    // GetRenderable(0) without a check.
    mesh->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1})));
    CRefPtr<CVisualNode> batch = new CVisualNode;
    batch->AddRenderable(Primitive(OT_LINE_STRIP, 5));
    CRefPtr<CVisualNode> plain = new CVisualNode;
    plain->AddRenderable(new CTestRenderable(CBox3<float>({2, 2, 2}, {3, 3, 3})));
    CRefPtr<CGroupNode> group = new CGroupNode;
    group->AddChild(batch.get());
    group->AddChild(plain.get());
    m_scene->GetRootNode()->AddChild(mesh.get());
    m_scene->GetRootNode()->AddChild(group.get());

    SceneStatus status;
    m_scene->GetStatus(status);
    EXPECT_EQ(status.visualNodeCount, 3u);
    EXPECT_EQ(status.renderableCount, 4u);
    EXPECT_EQ(status.vertexCount, 9u);
    EXPECT_EQ(status.triangleCount, 2u);
    EXPECT_EQ(status.lineCount, 4u);
    EXPECT_EQ(status.pointCount, 0u);
    const std::uint64_t bytes =
        static_cast<CPrimitiveRenderable*>(mesh->GetRenderable(0))->GetVertexAndIndexDataSize() +
        static_cast<CPrimitiveRenderable*>(batch->GetRenderable(0))->GetVertexAndIndexDataSize();
    EXPECT_EQ(status.vertexIndexBytes, bytes);
    EXPECT_EQ(status.totalBytes, bytes);

    // The visitor made from the scene holds the same counts, and reading them twice gives the
    // same total.
    CSceneStatusVisitor visitor(m_scene.get());
    EXPECT_EQ(visitor.GetSceneStatus().totalBytes, bytes);
    EXPECT_EQ(visitor.GetSceneStatus().totalBytes, bytes);
    EXPECT_EQ(visitor.GetSceneStatus().triangleCount, status.triangleCount);
    EXPECT_EQ(visitor.GetSceneStatus().renderableCount, status.renderableCount);
}

} // namespace
} // namespace kbe
