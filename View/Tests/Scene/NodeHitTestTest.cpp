// Hit tests of nodes: the box stage against rays and frustums with its tolerances, and the
// exact stage of visual nodes, run in the node's local space and reported in world space.

#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;
using test::CTestSceneNode;

// Checks how scene nodes answer ray and frustum queries, using axis-aligned cubes whose overlaps
// can be worked out by hand. A plain test node has only its box to answer with, so the early tests
// pin down the coarse stage: empty boxes, ray tolerances and the inside, crossing or outside
// result. The later tests put test renderables into a visual node and look at what the finer stage
// returns: the local ray, the world hit record, the filter, the whole flag and renderables without
// vertices. The frustums are built from boxes as well, so containment is plain interval
// arithmetic.
CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

// A frustum that is the box, seen along −z.
CFrustum BoxFrustum(const CBox3<float>& box)
{
    CFrustum frustum;
    frustum.SetByBox(box, {0, 0, -1});
    return frustum;
}

// Callers pass freshly created raw pointers and never delete them. They may go on using those
// pointers only while the returned node is alive.
CRefPtr<CVisualNode> NodeOf(std::initializer_list<CRenderable*> renderables)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    for (CRenderable* renderable : renderables)
        node->AddRenderable(renderable);
    return node;
}

TEST(NodeHitTest, AnEmptyBoxPassesEveryBoxTest)
{
    const CRefPtr<CTestSceneNode> node = new CTestSceneNode;
    // Neither this frustum nor the short ray below is placed around any box of the node, so the
    // passes come from the box being empty and not from an overlap.
    const CFrustum frustum = BoxFrustum(Cube(100, 101));
    const CRay3f ray({0, 0, 0}, {0, 0, 1});
    EnContainPos position = CP_INTERSECT;
    EXPECT_TRUE(node->CheckBoxInFrustum(frustum, position));
    EXPECT_EQ(position, CP_INTERSECT) << "left as the caller set it";
    EXPECT_TRUE(node->CheckBoxHover(frustum));
    EXPECT_TRUE(node->HoverTest(frustum));
    EXPECT_TRUE(node->CheckBoxIntersect(ray, 0, 0));

    // A plain node has no exact test, so only its box stage can pass.
    float distance = 1e9f;
    std::vector<RaySceneQueryResult> results;
    // The box stage has just passed for the same frustum and ray, so each false from here on comes
    // from the missing exact test.
    EXPECT_FALSE(node->HitTest(frustum, false, nullptr));
    EXPECT_FALSE(node->HitTest(ray, distance, 0, 0));
    EXPECT_FALSE(node->HitTestEX(frustum, results, false, nullptr));
    EXPECT_FALSE(node->HitTestEX(ray, results, 0, 0, nullptr));
    EXPECT_FALSE(node->SelectTest(ray, frustum, false));
    EXPECT_TRUE(results.empty());
}

TEST(NodeHitTest, TheRayBoxTestWidensWithDistance)
{
    struct Case
    {
        const char* name;
        CRay3f ray;
        // A fixed widening, independent of distance. A ray ending at x = 9 is 1 short of the box,
        // so 1.5 is enough to reach it.
        float tolerance;
        // Widening per unit of distance. The box is at least 10 units from the starts at x = 0, so
        // 0.2 gives 2 or more: enough for the gap of 1 at the end and for the gap of 2 beside the
        // box, from y = 14 to 12. It never reaches backwards, as the case with 1000 shows.
        float perDistance;
        bool hit;
    };
    // The box [10, 12]³; rays along +x at y = z = 11 unless said otherwise.
    const Case cases[] = {
        {"through it", {{0, 11, 11}, {20, 11, 11}}, 0, 0, true},
        {"ends before it", {{0, 11, 11}, {9, 11, 11}}, 0, 0, false},
        {"ends before it, widened enough", {{0, 11, 11}, {9, 11, 11}}, 1.5f, 0, true},
        {"ends before it, widened by distance", {{0, 11, 11}, {9, 11, 11}}, 0, 0.2f, true},
        {"passes beside it", {{0, 14, 11}, {20, 14, 11}}, 0, 0, false},
        {"passes beside it, widened", {{0, 14, 11}, {20, 14, 11}}, 0, 0.2f, true},
        {"behind the start", {{20, 11, 11}, {30, 11, 11}}, 1000, 1000, false},
        {"touching the start", {{12, 11, 11}, {30, 11, 11}}, 0, 0, true},
    };
    const CRefPtr<CTestSceneNode> node = new CTestSceneNode(Cube(10, 12));
    for (const Case& c : cases)
        EXPECT_EQ(node->CheckBoxIntersect(c.ray, c.tolerance, c.perDistance), c.hit) << c.name;
}

TEST(NodeHitTest, ABoxFrustumTestReportsThePosition)
{
    const CRefPtr<CTestSceneNode> node = new CTestSceneNode(Cube(0, 1));
    // Each expected position differs from the value left by the step before, starting with this
    // one, so a call that forgot to write its result would be noticed.
    EnContainPos position = CP_OUTSIDE;
    EXPECT_TRUE(node->CheckBoxInFrustum(BoxFrustum(Cube(-1, 2)), position));
    EXPECT_EQ(position, CP_INSIDE);
    EXPECT_TRUE(node->CheckBoxInFrustum(BoxFrustum(Cube(0.5f, 2)), position));
    EXPECT_EQ(position, CP_INTERSECT);
    EXPECT_FALSE(node->CheckBoxInFrustum(BoxFrustum(Cube(5, 6)), position));
    EXPECT_EQ(position, CP_OUTSIDE);
}

// The renderables are asked in the node's local space; hits come back in world space, here
// through a translated parent, the node having no transform of its own.
TEST(NodeHitTest, ExactRayTestsRunInLocalSpaceAndReportWorldHits)
{
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    parent->SetPosition({100, 0, 0});
    const CRefPtr<CStateSet> first = new CStateSet;
    first->SetPolygonOffset(1, 2);
    const CRefPtr<CStateSet> last = new CStateSet;
    last->SetPolygonOffset(3, 4);
    // The cubes a, b and c coincide, so the ray hits all three at the same distance and only their
    // order and state sets tell them apart.
    auto* a = new CTestRenderable(Cube(0, 1));
    a->SetStateSet(first.get());
    auto* b = new CTestRenderable(Cube(0, 1));
    b->SetStateSet(last.get());
    // Being hit without a state set, this one must not wipe out the polygon offset taken from b.
    auto* c = new CTestRenderable(Cube(0, 1));
    // Its state set must not count, because the ray passes far from it. The offset would otherwise
    // come back as 1 and 2.
    auto* missed = new CTestRenderable(Cube(50, 51));
    missed->SetStateSet(first.get());
    const CRefPtr<CVisualNode> node = NodeOf({a, b, c, missed});
    node->SetID(31);
    parent->AddChild(node.get());

    // Taking off the parent's 100 gives a local ray at x = 0.5. The reported point is the middle
    // of the cube, z = 0.5, which is 10.5 from the start at z = -10.
    const CRay3f ray({100.5f, 0.5f, -10}, {100.5f, 0.5f, 10});
    std::vector<RaySceneQueryResult> results;
    EXPECT_TRUE(node->HitTestEX(ray, results, 0, 0, nullptr));
    EXPECT_EQ(a->LastLocalRay().start, CVec3<float>(0.5f, 0.5f, -10));
    ASSERT_EQ(results.size(), 1u) << "one record per node";
    const RaySceneQueryResult& hit = results[0];
    EXPECT_EQ(hit.sceneNode, node.get());
    EXPECT_EQ(hit.objectId, 31);
    EXPECT_EQ(hit.hitPoint, CVec3<float>(100.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(hit.distance, 10.5f);
    EXPECT_EQ(hit.polygonOffsetFactor, 3) << "the last hit renderable with a state set";
    EXPECT_EQ(hit.polygonOffsetUnits, 4);

    // The distance form asks in world space and keeps the nearest.
    float distance = 1e9f;
    EXPECT_TRUE(node->HitTest(ray, distance, 0, 0));
    EXPECT_FLOAT_EQ(distance, 10.5f);

    // A filter leaves renderables out.
    struct CExceptFirstThree : CRenderableFilter
    {
        std::vector<CRenderable*> out;
        // True means the renderable is left out: with a, b and c listed, only the one the ray
        // misses remains, and the query fails.
        bool operator()(CRenderable* r) override { return std::find(out.begin(), out.end(), r) != out.end(); }
    };
    const CRefPtr<CExceptFirstThree> filter = new CExceptFirstThree;
    filter->out = {a, b, c};
    results.clear();
    EXPECT_FALSE(node->CheckIntersectEX(ray, results, 0, 0, filter.get()));
    EXPECT_TRUE(results.empty());
}

TEST(NodeHitTest, WholeAsksEveryRenderableToLieInside)
{
    auto* inside = new CTestRenderable(Cube(0, 1));
    // Reaches from 1.5 to 3 while the frustum ends at 2, so it counts as touched but not as wholly
    // inside.
    auto* crossing = new CTestRenderable(Cube(1.5f, 3));
    const CRefPtr<CVisualNode> node = NodeOf({inside, crossing});
    const CFrustum frustum = BoxFrustum(Cube(-1, 2));
    EXPECT_TRUE(node->HitTest(frustum, false, nullptr));
    EXPECT_FALSE(node->HitTest(frustum, true, nullptr));
    EXPECT_TRUE(node->SelectTest(frustum.Ray(), frustum, false));
    std::vector<RaySceneQueryResult> results;
    // The vector is not cleared before the next call, so the single record found afterwards also
    // shows that this failed query added nothing.
    EXPECT_FALSE(node->HitTestEX(frustum, results, true, nullptr));
    EXPECT_TRUE(node->HitTestEX(frustum, results, false, nullptr));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].sceneNode, node.get());
}

TEST(NodeHitTest, FrustumTestsOfRenderablesWithoutVertices)
{
    // Answers like a solid box whatever its vertex count says.
    struct CNoVertices : CTestRenderable
    {
        using CTestRenderable::CTestRenderable;
        std::uint32_t GetVertexCount() const override { return 0; }
    };
    const CRefPtr<CVisualNode> node = NodeOf({new CNoVertices(Cube(0, 1))});
    // Moves the unit cube to x = 10 to 11, inside the frustum's 9 to 12, so its middle comes back
    // in world space as x = 10.5.
    node->SetPosition({10, 0, 0});
    const CFrustum frustum = BoxFrustum(CBox3<float>({9, -1, -1}, {12, 2, 2}));
    EXPECT_FALSE(node->CheckInFrustum(frustum.Ray(), frustum, false, nullptr)) << "skipped by the plain test";
    std::vector<RaySceneQueryResult> results;
    EXPECT_TRUE(node->CheckInFrustumEx(frustum, results, false, nullptr)) << "asked by the record test";
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].hitPoint, CVec3<float>(10.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(results[0].distance, (CVec3<float>(10.5f, 0.5f, 0.5f) - frustum.Ray().start).Length())
        << "from the start of the frustum's ray";
}

} // namespace
} // namespace kbe
