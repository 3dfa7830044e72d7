// Picking a scene: ray picks and ray queries against a brute-force answer, their ordering and
// limits, clip planes and volumes, frustum, lasso, selection and hover, and light picks.

#include "Support/LogCapture.h"
#include "Support/RandomGeometry.h"
#include "Support/SceneGenerator.h"
#include "Support/TestRenderables.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;

// Asks a scene what a ray, a frustum, a lasso or a light pick finds, and compares the answer with
// the nodes tested one by one or with a result worked out by hand. One fixture holds a generated
// model of thousands of nodes, the other small boxes along +x. A ray query is given its ray and
// sorting first and is then executed; it keeps its results and the next Execute writes over them,
// so a reference to them is good only until then. Sorted hits go by distance, then by polygon
// offset.
CBox3<float> Around(const CVec3<float>& centre, float half)
{
    return {centre - CVec3<float>(half, half, half), centre + CVec3<float>(half, half, half)};
}

// The state set is optional and is handed to the renderable, not to the node; clipping and polygon
// offset are read from there when the node is hit.
CRefPtr<CVisualNode> BoxNode(const CBox3<float>& box, CStateSet* stateSet = nullptr)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    auto* renderable = new CTestRenderable(box);
    renderable->SetStateSet(stateSet);
    node->AddRenderable(renderable);
    return node;
}

// The second argument is the viewing direction, here down the z axis. It must not be zero: a zero
// direction gives an invalid frustum, which a later test relies on.
CFrustum BoxFrustum(const CBox3<float>& box)
{
    CFrustum frustum;
    frustum.SetByBox(box, {0, 0, -1});
    return frustum;
}

// Keeps the order of the hits, so that comparing two such lists checks the ordering as well as the
// nodes found.
std::vector<CSceneNode*> NodesOf(const std::vector<RaySceneQueryResult>& hits)
{
    std::vector<CSceneNode*> nodes;
    for (const RaySceneQueryResult& hit : hits)
        nodes.push_back(hit.sceneNode);
    return nodes;
}

// A scene with a generated model below its root.
class GeneratedScene : public ::testing::Test
{
protected:
    void Build(test::CGeneratedScene generated)
    {
        // Moved into the fixture so that the model lives as long as the scene that shows it.
        m_generated = std::move(generated);
        m_scene->GetRootNode()->AddChild(m_generated.root.get());
        // Ids run from 1 and are unique, so a set of ids stands for a set of nodes in the
        // selection checks.
        for (std::size_t i = 0; i < m_generated.nodes.size(); ++i)
            m_generated.nodes[i]->SetID(std::int64_t(i) + 1);
    }

    CRefPtr<CScene> m_scene = new CScene;
    test::CGeneratedScene m_generated;
};

TEST_F(GeneratedScene, RayPicksMatchTheNodesOwnTests)
{
    Build(test::MakeRandomScene(3000, 100, 11));
    test::CRandomGeometry random(5);
    const CRefPtr<CRaySceneQuery> query = m_scene->CreateRayQuery(CRay3f(), 0xFFFFFFFF);
    // Sorted, with 0 for no limit, so that the whole list can be compared with the brute-force
    // one.
    query->SetSortByDistance(true, 0);
    int withHits = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Aimed through a node, from outside the model.
        const CVec3<float> target =
            m_generated.nodes[std::size_t(random.Uniform(0, 2999))]->GetBoundingBox().GetCenter();
        // With the direction brought to length 1, the ray starts exactly 250 from the target and
        // ends 250 behind it, so the target lies in its middle.
        CVec3<float> from = random.Point(-1, 1);
        from.Normalize();
        const CRay3f ray(target + from * 250.0f, target - from * 250.0f);

        // The reference answer: each node is tested directly and appends its own hits, without the
        // scene's search being involved.
        std::vector<RaySceneQueryResult> expected;
        for (CVisualNode* node : m_generated.nodes)
            node->HitTestEX(ray, expected, 0, 0, nullptr);
        std::sort(expected.begin(), expected.end(),
                  [](const RaySceneQueryResult& a, const RaySceneQueryResult& b) { return a.distance < b.distance; });
        // Adds 1 for a round with at least one hit. The total is checked at the end, because
        // rounds in which both sides find nothing would pass without proving anything.
        withHits += !expected.empty();

        query->SetRay(ray);
        const std::vector<RaySceneQueryResult>& hits = query->Execute(0, 0, nullptr, nullptr);
        ASSERT_EQ(NodesOf(hits), NodesOf(expected));
        for (std::size_t i = 1; i < hits.size(); ++i)
            ASSERT_LE(hits[i - 1].distance, hits[i].distance);

        CVec3<float> point(-1, -1, -1);
        CVisualNode* picked = m_scene->PickObject(ray, &point, 0, 0, nullptr, nullptr);
        // A single pick must agree with the front of the sorted list, and be null where the list
        // is empty.
        ASSERT_EQ(picked, expected.empty() ? nullptr : expected.front().sceneNode);
        if (picked) {
            EXPECT_EQ(point, expected.front().hitPoint);
        }
    }
    EXPECT_EQ(withHits, 200) << "every ray was aimed through a node";
}

TEST_F(GeneratedScene, FrustumSelectionHoverAndLassoMatchTheNodesOwnTests)
{
    Build(test::MakeGridScene({.nodeCount = 4000, .floors = 4, .nodesPerGroup = 100}));
    test::CRandomGeometry random(9);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const CBox3<float> region = random.Box(-20, 300, 5, 150);
        const CFrustum frustum = BoxFrustum(region);
        // A node belongs to the answer unless its box is wholly outside, so boxes that merely
        // cross the frustum's border count too.
        std::set<std::int64_t> expected;
        for (CVisualNode* node : m_generated.nodes)
            if (frustum.ContainsBoundingBox(node->GetBoundingBox()) != CP_OUTSIDE)
                expected.insert(node->GetID());

        std::vector<std::int64_t> selected;
        const int answered = m_scene->SelectObjects(frustum.Ray(), frustum, selected, false, nullptr);
        EXPECT_EQ(answered, int(selected.size()));
        // Comparing sets ignores the order of the answer but would also hide repeated ids, which
        // is why the sizes are compared next.
        EXPECT_EQ(std::set<std::int64_t>(selected.begin(), selected.end()), expected);
        EXPECT_EQ(selected.size(), expected.size()) << "each id once";

        std::vector<std::int64_t> hovered;
        m_scene->HoverObjects(frustum, hovered);
        std::sort(hovered.begin(), hovered.end());
        EXPECT_EQ(hovered, std::vector<std::int64_t>(expected.begin(), expected.end()));

        std::vector<CSceneNode*> picked;
        m_scene->PickObject(frustum, picked, false, nullptr, nullptr);
        EXPECT_EQ(picked.size(), expected.size());
    }

    // A lasso of one triangle seen from above.
    const std::vector<CVec3<float>> front{{0, 0, 500}, {300, 0, 500}, {0, 300, 500}};
    // The same triangle as the front, 1000 lower, corner for corner: the lasso is the prism
    // between the two outlines.
    const std::vector<CVec3<float>> back{{0, 0, -500}, {300, 0, -500}, {0, 300, -500}};
    std::vector<CFrustum> triangles;
    // An outline of three points gives a single triangle, so the first frustum is the whole lasso
    // and can serve for the direct test below.
    ASSERT_TRUE(CFrustum::BuildTriangleFrustums(front, back, triangles));
    std::set<CSceneNode*> expected;
    for (CVisualNode* node : m_generated.nodes)
        if (node->HitTest(triangles.front(), false, nullptr))
            expected.insert(node);
    // The lasso has to catch some nodes and miss others; with none or all of them the comparison
    // would say little.
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), m_generated.nodes.size());
    std::vector<CSceneNode*> lassoed;
    m_scene->PickObject(front, back, lassoed, nullptr, nullptr);
    EXPECT_EQ(std::set<CSceneNode*>(lassoed.begin(), lassoed.end()), expected);
    EXPECT_EQ(lassoed.size(), expected.size());
}

// ---- Ordering and limits -------------------------------------------------------------------------

class Picking : public ::testing::Test
{
protected:
    // Nodes along +x from the origin, hit at their centres.
    CVisualNode* AddAt(float x, CStateSet* stateSet = nullptr)
    {
        // With a half size of 0.4, boxes one unit apart do not touch: the one at 1 ends at 1.4 and
        // the one at 2 begins at 1.6. The list holds a reference to the node, so the raw pointer
        // returned stays usable for the whole test.
        m_nodes.push_back(BoxNode(Around({x, 0, 0}, 0.4f), stateSet));
        m_scene->AttachObject(m_nodes.back().get());
        return m_nodes.back().get();
    }

    CRefPtr<CScene> m_scene = new CScene;
    std::vector<CRefPtr<CVisualNode>> m_nodes;
    const CRay3f m_ray{{0, 0, 0}, {100, 0, 0}};
};

TEST_F(Picking, SortingAndTheResultLimit)
{
    // Nodes in the order they are attached, which is deliberately not the order along the ray.
    std::vector<CSceneNode*> walk;
    for (const float x : {4.0f, 2.0f, 5.0f, 1.0f, 3.0f})
        walk.push_back(AddAt(x));
    // Positions 1, 2, 3, 4 and 5 were attached as entries 3, 1, 4, 0 and 2.
    std::vector<CSceneNode*> byDistance = {walk[3], walk[1], walk[4], walk[0], walk[2]};
    CRaySceneQuery* query = m_scene->GetRaySceneQueryInstance();
    EXPECT_EQ(query->GetQueryMask(), 0xFFFFFFFFu);
    query->SetRay(m_ray);

    // The limit is applied after sorting: the two nearest remain, at x = 1 and x = 2, and not the
    // first two met on the walk, at 4 and 2.
    query->SetSortByDistance(true, 2);
    EXPECT_EQ(NodesOf(query->Execute(0, 0, nullptr, nullptr)), (std::vector<CSceneNode*>{walk[3], walk[1]}));
    query->SetSortByDistance(true, 0);
    EXPECT_EQ(NodesOf(query->Execute(0, 0, nullptr, nullptr)), byDistance);
    query->SetSortByDistance(false, 2);
    EXPECT_EQ(NodesOf(query->Execute(0, 0, nullptr, nullptr)), walk) << "walk order, no limit";
    EXPECT_EQ(query->GetLastResults().size(), 5u);
    query->ClearResults();
    EXPECT_TRUE(query->GetLastResults().empty());
}

TEST_F(Picking, ARepeatedQueryFillsTheStorageOfItsLastResults)
{
    for (const float x : {1.0f, 2.0f, 3.0f})
        AddAt(x);
    CRaySceneQuery* query = m_scene->GetRaySceneQueryInstance();
    query->SetRay(m_ray);
    // Only the address is kept for comparison. Each query here finds three hits, so the storage of
    // the first one is large enough for the others.
    const RaySceneQueryResult* storage = query->Execute(0, 0, nullptr, nullptr).data();
    EXPECT_EQ(query->Execute(0, 0, nullptr, nullptr).data(), storage) << "by ray";
    // The box reaches from -3 to 7 in x and so holds the three nodes.
    const std::vector<RaySceneQueryResult>& hits =
        query->Execute(BoxFrustum(Around({2, 0, 0}, 5)), false, nullptr, nullptr);
    EXPECT_EQ(hits.data(), storage) << "by frustum";
    EXPECT_EQ(hits.size(), 3u);
}

TEST_F(Picking, EqualDistancesAreOrderedByPolygonOffset)
{
    struct Case
    {
        const char* name;
        float firstFactor, firstUnits, secondFactor, secondUnits;
    };
    // The second node has the smaller offset in both cases: factor 0 against 1, then units 1
    // against 2 with equal factors. Units decide only when the factors are the same.
    const Case cases[] = {
        {"by factor", 1, 0, 0, 0},
        {"by units", 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CScene> scene = new CScene;
        const CRefPtr<CStateSet> first = new CStateSet;
        const CRefPtr<CStateSet> second = new CStateSet;
        first->SetPolygonOffset(c.firstFactor, c.firstUnits);
        second->SetPolygonOffset(c.secondFactor, c.secondUnits);
        const CRefPtr<CVisualNode> a = BoxNode(Around({3, 0, 0}, 0.4f), first.get());
        const CRefPtr<CVisualNode> b = BoxNode(Around({3, 0, 0}, 0.4f), second.get());
        // The node expected last is attached first, so the order of the walk alone would give the
        // wrong answer.
        scene->AttachObjects({a.get(), b.get()});
        CRaySceneQuery* query = scene->GetRaySceneQueryInstance();
        query->SetRay(m_ray);
        query->SetSortByDistance(true, 0);
        EXPECT_EQ(NodesOf(query->Execute(0, 0, nullptr, nullptr)), (std::vector<CSceneNode*>{b.get(), a.get()}));
        EXPECT_EQ(scene->PickObject(m_ray, nullptr, 0, 0, nullptr, nullptr), b.get());
    }
}

TEST(HitOrdering, IsAStrictWeakOrderingAlsoWithNaN)
{
    test::CRandomGeometry random(3);
    std::vector<RaySceneQueryResult> hits(2000);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Few distinct values, so that ties and NaNs are common.
        hits[i].distance = i % 7 == 0 ? std::nanf("") : std::floor(random.Uniform(0, 5));
        // Index 0 and index 77 are multiples of both 7 and 11, so hits with two NaNs are also
        // among the 120 compared below.
        hits[i].polygonOffsetFactor = i % 11 == 0 ? std::nanf("") : std::floor(random.Uniform(0, 3));
        hits[i].polygonOffsetUnits = std::floor(random.Uniform(0, 3));
    }
    // Two hits are tied when neither comes before the other, which is how the standard sorting
    // algorithms see equality.
    const auto equivalent = [](const RaySceneQueryResult& a, const RaySceneQueryResult& b) {
        return !(a < b) && !(b < a);
    };
    // Goes through the triples of the first 120 hits and checks what std::sort requires: no hit
    // precedes itself, no two precede each other, and both the order and the ties carry over from
    // i to j to k. A comparison that breaks one of these makes sorting undefined.
    for (std::size_t i = 0; i < 120; ++i) {
        ASSERT_FALSE(hits[i] < hits[i]);
        for (std::size_t j = 0; j < 120; ++j) {
            ASSERT_FALSE(hits[i] < hits[j] && hits[j] < hits[i]);
            for (std::size_t k = 0; k < 120; ++k) {
                const bool ordered = hits[i] < hits[j] && hits[j] < hits[k];
                ASSERT_TRUE(!ordered || hits[i] < hits[k]) << i << " " << j << " " << k;
                const bool tied = equivalent(hits[i], hits[j]) && equivalent(hits[j], hits[k]);
                ASSERT_TRUE(!tied || equivalent(hits[i], hits[k])) << i << " " << j << " " << k;
            }
        }
    }
    CRaySceneQuery::SortByDistance(hits, 0);
    EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end()));
    EXPECT_TRUE(std::isnan(hits.back().distance)) << "NaN distances come last";
    RaySceneQueryResult near;
    near.distance = 1;
    RaySceneQueryResult nearer = near;
    // Near 1 this is two float steps below it. A comparison with a tolerance would call the two
    // equal, and such ties do not carry over from one pair to the next.
    nearer.distance = 1 - 1e-7f;
    EXPECT_TRUE(nearer < near) << "distances are compared exactly";
}

// ---- Clip planes ---------------------------------------------------------------------------------

TEST_F(Picking, ClippedHitsAreSkippedWhereTheStateSetSwitchesClippingOn)
{
    for (const bool clipping : {true, false}) {
        SCOPED_TRACE(clipping ? "switched on" : "switched off");
        const CRefPtr<CScene> scene = new CScene;
        const CRefPtr<CStateSet> stateSet = new CStateSet;
        stateSet->SetClipPlaneEnabled(clipping);
        const CRefPtr<CVisualNode> near = BoxNode(Around({3, 0, 0}, 0.4f), stateSet.get());
        const CRefPtr<CVisualNode> far = BoxNode(Around({7, 0, 0}, 0.4f), stateSet.get());
        // The farther node is attached first, so the near one is picked in the unclipped case
        // because of its distance and not its place in the walk.
        scene->AttachObjects({far.get(), near.get()});
        // The plane keeps x - 5 >= 0: the near node at 3 gives -2 and is cut away, the far one at
        // 7 gives 2 and stays.
        scene->AddClipPlane(0, CVec4<double>(1, 0, 0, -5));
        CVec3<float> point;
        EXPECT_EQ(scene->PickObject(m_ray, &point, 0, 0, nullptr, nullptr), clipping ? far.get() : near.get());
        EXPECT_EQ(point, CVec3<float>(clipping ? 7.0f : 3.0f, 0, 0));
    }
}

// A hit with no distance of its own: its record keeps the largest float.
class CNoDistanceRenderable : public CTestRenderable
{
public:
    using CTestRenderable::CTestRenderable;
    bool CheckIntersectImplEX(const CRay3f&, RaySceneQueryResult& result, float, float) override
    {
        // Sets the hit point but leaves the distance alone, and still reports a hit.
        result.hitPoint = Box().GetCenter();
        return true;
    }
};

TEST_F(Picking, AHitWithoutADistanceIsNeverAnsweredWhenTheSceneClips)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(new CNoDistanceRenderable(Around({3, 0, 0}, 0.4f)));
    m_scene->AttachObject(node.get());
    EXPECT_EQ(m_scene->PickObject(m_ray, nullptr, 0, 0, nullptr, nullptr), node.get()) << "no clip planes";
    // A volume without planes is enough to make the scene clip. The point to be checked is found
    // by going along the ray by the hit's distance, and the largest float leads to no usable
    // point.
    m_scene->AddClipVolume(0, {});
    EXPECT_EQ(m_scene->PickObject(m_ray, nullptr, 0, 0, nullptr, nullptr), nullptr);
}

TEST(SceneClipping, PointsAlongTheRayAgainstPlanesAndVolumes)
{
    // The cube [0, 10]³ as a volume; the ray runs along +x at y = z = 5 from x = −5.
    const std::vector<CVec4<double>> cube{{1, 0, 0, 0},   {-1, 0, 0, 10}, {0, 1, 0, 0},
                                          {0, -1, 0, 10}, {0, 0, 1, 0},   {0, 0, -1, 10}};
    // The ray starts at x = -5, so a distance d stands for the point x = d - 5; distance 10, for
    // example, is the middle of the cube.
    const CRay3f ray({-5, 5, 5}, {95, 5, 5});
    struct Case
    {
        const char* name;
        bool withPlane;
        std::vector<std::vector<CVec4<double>>> volumes;
        bool alongNormal;
        bool planeSwitch, volumeSwitch;
        float distance;
        bool survives;
    };
    // The plane keeps x >= 5: distance 12 is x = 7 and stays, distance 8 is x = 3 and goes. With
    // alongNormal off a volume keeps what it holds, and with it on a volume removes what lies
    // strictly inside. So x = 5 goes, while x = -3 and x = 0, which is on a face, stay.
    const Case cases[] = {
        {"clipping switched off", true, {cube}, true, false, true, 2, true},
        {"a plane keeps its positive side", true, {}, true, true, true, 12, true},
        {"a plane removes its negative side", true, {}, true, true, true, 8, false},
        {"no planes", false, {}, true, true, true, 8, true},
        {"volumes switched off: the planes decide", true, {cube}, true, true, false, 8, false},
        {"kept in the volume", false, {cube}, false, true, true, 10, true},
        {"outside every volume", false, {cube}, false, true, true, 2, false},
        {"a volume without planes holds nothing", false, {{}}, false, true, true, 10, false},
        {"removed strictly inside the volume", false, {cube}, true, true, true, 10, false},
        {"outside: kept", false, {cube}, true, true, true, 2, true},
        {"on a face is not strictly inside", false, {cube}, true, true, true, 5, true},
    };
    // A new scene for each case, because planes, volumes and the direction setting are kept by the
    // scene.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CScene> scene = new CScene;
        if (c.withPlane)
            scene->AddClipPlane(0, CVec4<double>(1, 0, 0, -5));
        for (std::size_t i = 0; i < c.volumes.size(); ++i)
            scene->AddClipVolume(std::uint32_t(i), c.volumes[i]);
        scene->EnableClipAlongNormalPositiveDirection(c.alongNormal);
        EXPECT_EQ(scene->CheckAgainstClipPlane(ray, c.distance, c.planeSwitch, c.volumeSwitch), c.survives);
    }
}

// ---- Frustum queries -----------------------------------------------------------------------------

TEST_F(Picking, AnInvalidFrustumFindsNothing)
{
    AddAt(1);
    AddAt(2);
    CFrustum degenerate;
    // The zero direction is what makes this frustum invalid; the box itself is fine.
    degenerate.SetByBox(Around({1, 0, 0}, 5), {0, 0, 0});
    ASSERT_FALSE(degenerate.IsValid());
    const CFrustum valid = BoxFrustum(Around({1, 0, 0}, 5));

    // Three entries are there beforehand because the return value is the length of the whole list:
    // 3 when nothing is found, 3 + 2 = 5 with both nodes.
    std::vector<CSceneNode*> nodes(3, nullptr);
    EXPECT_EQ(m_scene->PickObject(degenerate, nodes, false, nullptr, nullptr), 3);
    EXPECT_EQ(m_scene->PickObject(valid, nodes, false, nullptr, nullptr), 5) << "appended to what the list held";
    std::vector<std::int64_t> ids;
    EXPECT_EQ(m_scene->SelectObjects(m_ray, degenerate, ids, false, nullptr), 0);
    EXPECT_EQ(m_scene->HoverObjects(degenerate, ids), 0);
    EXPECT_EQ(m_scene->HoverObjects(valid, ids), 2);

    test::CLogCapture log;
    CFrustum broken = valid;
    // A plane with a NaN in it spoils a frustum that was valid before, and the query has to notice
    // this itself: it logs the message and returns no hits.
    broken.SetFrustumPlane(2, CVec3<float>(0, 0, 0), CVec3<float>(std::nanf(""), 0, 0));
    CRaySceneQuery* query = m_scene->GetRaySceneQueryInstance();
    EXPECT_TRUE(query->Execute(broken, false, nullptr, nullptr).empty());
    EXPECT_TRUE(log.Contains(L"fustum passed to CRaySceneQuery::Execute is invalid!", LL_FAILED_OPERATION));
    // Sorting and the limit hold for frustum queries too: one of the two nodes is left.
    query->SetSortByDistance(true, 1);
    EXPECT_EQ(query->Execute(valid, false, nullptr, nullptr).size(), 1u);
}

TEST_F(Picking, CullObjectRemovesWhatTheLassoHitsAndKeepsTheOrderOfTheRest)
{
    const CRefPtr<CVisualNode> in1 = BoxNode(Around({2, 2, 0}, 0.5f));
    const CRefPtr<CVisualNode> out1 = BoxNode(Around({20, 20, 0}, 0.5f));
    const CRefPtr<CVisualNode> in2 = BoxNode(Around({3, 1, 0}, 0.5f));
    const CRefPtr<CVisualNode> out2 = BoxNode(Around({-20, 0, 0}, 0.5f));
    // Inside and outside nodes alternate, so that a removal which swaps entries instead of closing
    // the gaps would show. The lasso covers x + y < 10 in the positive quadrant, with (2, 2) and
    // (3, 1) inside it.
    std::vector<CSceneNode*> nodes{in1.get(), out1.get(), in2.get(), out2.get()};
    const std::vector<CVec3<float>> front{{0, 0, 10}, {10, 0, 10}, {0, 10, 10}};
    const std::vector<CVec3<float>> back{{0, 0, -10}, {10, 0, -10}, {0, 10, -10}};
    m_scene->CullObject(front, back, nodes);
    EXPECT_EQ(nodes, (std::vector<CSceneNode*>{out1.get(), out2.get()}));
    // Three front points against no back points: no frustum can be built, and the list is left as
    // it was.
    m_scene->CullObject(front, {}, nodes);
    EXPECT_EQ(nodes.size(), 2u) << "mismatched lists build no frustum";
}

// ---- Lights ----------------------------------------------------------------------------------------

TEST(LightPicking, WithinHalfADegreeOfTheRay)
{
    struct Case
    {
        const char* name;
        CLight::EnLightType type;
        float degreesOff;
        bool withPoint;
        float pointDistance;
        bool picked;
    };
    // The limit is an angle seen from the ray's start, here tested at 0.4 and 0.6 degree. A
    // directional light is not picked even when the ray runs straight through the position it was
    // given.
    const Case cases[] = {
        {"0.4 degree off", CLight::LT_POINT, 0.4f, false, 0, true},
        {"0.6 degree off", CLight::LT_POINT, 0.6f, false, 0, false},
        {"a directional light", CLight::LT_DIRECTIONAL, 0, false, 0, false},
        {"a spot light", CLight::LT_SPOT, 0, false, 0, true},
        {"nearer than the point", CLight::LT_POINT, 0, true, 20, true},
        {"beyond the point", CLight::LT_POINT, 0, true, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CScene> scene = new CScene;
        CLight* light = scene->CreateLight(L"lamp");
        light->SetType(c.type);
        light->SetPosition({10, 0, 0});
        const float angle = c.degreesOff * std::numbers::pi_v<float> / 180.0f;
        // The ray is turned and the light stays at (10, 0, 0), so the angle between them is
        // exactly degreesOff.
        const CRay3f ray({0, 0, 0}, {100 * std::cos(angle), 100 * std::sin(angle), 0});
        // The point is both input and output. It limits how far away a light may be, and a pick
        // replaces it by the light's position: 20 becomes 10, while 5 is nearer than the light and
        // stays.
        CVec3<float> point(c.pointDistance, 0, 0);
        CLight* picked = scene->PickLight(ray, c.withPoint ? &point : nullptr);
        EXPECT_EQ(picked, c.picked ? light : nullptr);
        if (c.withPoint) {
            EXPECT_EQ(point, c.picked ? CVec3<float>(10, 0, 0) : CVec3<float>(c.pointDistance, 0, 0));
        }
    }
}

} // namespace
} // namespace kbe
