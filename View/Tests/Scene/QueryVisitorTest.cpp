// The query visitors: how each prunes octree cells by its shape, which nodes it hands to their
// exact tests and which it takes whole, and what it collects.

#include "Support/TestRenderables.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GQueryVisitors.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;

// Takes the same bounds on all three axes: Cube(1, 2) is the box from (1, 1, 1) to (2, 2, 2).
CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

// A box node whose ray and selection tests are counted, with a scripted selection answer.
class CProbeNode : public CVisualNode
{
public:
    // The renderable's box becomes the node's extent, so the box given here decides which cell
    // stores the node and how the visitors class it: inside, crossing or outside.
    explicit CProbeNode(const CBox3<float>& box) { AddRenderable(new CTestRenderable(box)); }

    using CVisualNode::HitTestEX;
    // Reports no hit, since the tests ask whether a visitor reached the node and with which
    // tolerance. The using-declaration above keeps the base's other overloads visible, which this
    // override would otherwise hide.
    bool HitTestEX(const CRay3f&, std::vector<RaySceneQueryResult>&, float tolerance, float,
                   CRenderableFilter*) override
    {
        ++rayTests;
        lastTolerance = tolerance;
        return false;
    }
    // The answer counts only where a visitor asks for it. A node listed with selectAnswer false
    // was therefore taken without relying on this test.
    bool SelectTest(const CRay3f&, const CFrustum&, bool) override
    {
        ++selectTests;
        return selectAnswer;
    }

    int rayTests = 0;
    // A negative start value tells a node that was never tested from one tested with tolerance 0.
    float lastTolerance = -1.0f;
    int selectTests = 0;
    bool selectAnswer = false;
};

// Writes the zoom scale straight into the base's member, so a test picks the zoom by itself.
class CZoomNode : public CAutoTransformNode
{
public:
    explicit CZoomNode(float zoom) { m_zoomScale = zoom; }
};

// A filter that returns true drops the node, so this one leaves a visitor nothing to test or
// collect.
class CRejectAll : public CVisualNodeFilter
{
public:
    bool operator()(CVisualNode*) override { return true; }
};

// Drops no node. It shows what the mere presence of a filter changes, apart from anything the
// filter decides.
class CRejectNone : public CVisualNodeFilter
{
public:
    bool operator()(CVisualNode*) override { return false; }
};

// Builds a frustum whose volume is the box, viewed along −z, so that expected results can be read
// off plain coordinates.
CFrustum BoxFrustum(const CBox3<float>& box)
{
    CFrustum frustum;
    frustum.SetByBox(box, {0, 0, -1});
    return frustum;
}

TEST(QueryVisitor, TheRayReachesACellWithinItsToleranceAheadOfItsStart)
{
    struct Case
    {
        const char* name;
        CRay3f ray;
        float tolerance;
        float perDistance;
        bool searched;
    };
    // One cell [0, 10]³ (loose box [−5, 15]³) that stores a node as large as itself.
    const Case cases[] = {
        {"through the loose box", {{-20, 14, 5}, {30, 14, 5}}, 0, 0, true},
        {"2.5 beyond it at distance 100, grown by 3", {{-95, 17.5f, 5}, {105, 17.5f, 5}}, 2, 0.01f, true},
        {"2.5 beyond it at distance 10, grown by 2.1", {{-5, 17.5f, 5}, {105, 17.5f, 5}}, 2, 0.01f, false},
        {"pointing away, however large the tolerance", {{20, 5, 5}, {100, 5, 5}}, 1000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COcttreeNode cell(Cube(0, 10), nullptr);
        const CRefPtr<CProbeNode> node = new CProbeNode(Cube(0, 10));
        cell.AddChild(node.get());
        // The node has to stay in this very cell. Had it gone down to an octant, that octant's
        // smaller loose box would decide and the numbers above would not hold.
        ASSERT_EQ(cell.GetDataList().size(), 1u);
        CFindIntersectedObjectsVisitor visitor(c.ray, c.tolerance, c.perDistance, nullptr, nullptr);
        cell.AcceptVisitor(&visitor);
        // The count shows whether the cell was entered. In the first case the ray runs at y = 14,
        // 4 outside the node's own box, and the node is still asked: its exact test decides the
        // hit, not a check of its box by the visitor.
        EXPECT_EQ(node->rayTests, c.searched ? 1 : 0);
    }
}

// A tolerance of 2 under a zoom of 4 arrives as 2 / 4 = 0.5. Both values are exact in binary, so
// they can be compared with EXPECT_EQ.
TEST(QueryVisitor, BelowAnAutoTransformNodeTheToleranceShrinksByItsZoom)
{
    const CRefPtr<CGroupNode> root = new CGroupNode;
    const CRefPtr<CZoomNode> zoom = new CZoomNode(4);
    const CRefPtr<CProbeNode> scaled = new CProbeNode(Cube(0, 1));
    const CRefPtr<CProbeNode> plain = new CProbeNode(Cube(0, 1));
    const CRefPtr<CProbeNode> filtered = new CProbeNode(Cube(0, 1));
    zoom->AddChild(scaled.get());
    root->AddChild(zoom.get());
    // Added after the zoom node, so that a scale not undone on leaving that node would show here
    // as 0.5.
    root->AddChild(plain.get());
    const CRay3f ray({-5, 0.5f, 0.5f}, {5, 0.5f, 0.5f});
    CFindIntersectedObjectsVisitor visitor(ray, 2, 0, nullptr, nullptr);
    root->AcceptVisitor(&visitor);
    EXPECT_EQ(scaled->lastTolerance, 0.5f);
    EXPECT_EQ(plain->lastTolerance, 2.0f) << "the scale ends with the node";

    const CRefPtr<CRejectAll> reject = new CRejectAll;
    CFindIntersectedObjectsVisitor filteredVisitor(ray, 2, 0, reject.get(), nullptr);
    filtered->AcceptVisitor(&filteredVisitor);
    plain->SetVisible(false);
    // This visitor has no filter, so hiding alone keeps the count at the 1 left by the first walk.
    plain->AcceptVisitor(&visitor);
    EXPECT_EQ(filtered->rayTests, 0);
    EXPECT_EQ(plain->rayTests, 1) << "a hidden node is not tested";
}

TEST(QueryVisitor, SelectionTakesNodesInsideWholeAndTestsCrossingOnes)
{
    // The frustum is the box [0, 10]³.
    const CFrustum frustum = BoxFrustum(Cube(0, 10));
    const CRay3f ray({5, 5, 20}, {5, 5, -20});
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "crossing node passes its test" : "crossing node fails its test");
        COcttreeNode cell(Cube(0, 100), nullptr);
        const CRefPtr<CProbeNode> inside = new CProbeNode(Cube(1, 2));
        // Runs from x = 8 to x = 12 and so straddles the frustum's face at x = 10; on the other
        // axes it lies inside.
        const CRefPtr<CProbeNode> crossing = new CProbeNode(CBox3<float>({8, 1, 1}, {12, 2, 2}));
        const CRefPtr<CProbeNode> outside = new CProbeNode(Cube(50, 60));
        inside->SetID(1);
        crossing->SetID(2);
        outside->SetID(3);
        for (CSceneNode* node : {static_cast<CSceneNode*>(inside.get()), static_cast<CSceneNode*>(crossing.get()),
                                 static_cast<CSceneNode*>(outside.get())})
            cell.AddChild(node);
        crossing->selectAnswer = answer;
        // With a failing answer, the inside node's id can reach the list only by being taken
        // whole.
        inside->selectAnswer = false;

        std::vector<std::int64_t> ids;
        CFindObjectsInFrustumVisitor visitor(&frustum, ray, ids, false, nullptr);
        cell.AcceptVisitor(&visitor);
        EXPECT_EQ(ids, answer ? (std::vector<std::int64_t>{1, 2}) : (std::vector<std::int64_t>{1}));
        EXPECT_EQ(inside->selectTests, 0) << "wholly inside: taken without its test";
        EXPECT_EQ(crossing->selectTests, 1);
        EXPECT_EQ(outside->selectTests, 0);
    }
}

// The list starts with 5, so the node with id 5 adds nothing, and the other node adds 6. The
// caller then appends 7 itself. On the second visits neither id is added again, which leaves 5, 6,
// 7.
TEST(QueryVisitor, SelectionListsAnIdOnceAndHoverEveryTime)
{
    const CFrustum frustum = BoxFrustum(Cube(0, 10));
    const CRefPtr<CProbeNode> node = new CProbeNode(Cube(1, 2));
    node->SetID(5);
    node->selectAnswer = true;
    const CRefPtr<CProbeNode> other = new CProbeNode(Cube(3, 4));
    other->SetID(6);
    other->selectAnswer = true;

    std::vector<std::int64_t> ids{5};
    CFindObjectsInFrustumVisitor select(&frustum, CRay3f(), ids, false, nullptr);
    node->AcceptVisitor(&select);
    other->AcceptVisitor(&select);
    // The visitor writes into the caller's list, which may grow between visits. Ids found earlier
    // must still be recognised afterwards.
    ids.push_back(7);
    other->AcceptVisitor(&select);
    node->AcceptVisitor(&select);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 6, 7})) << "also ids the list held before";

    std::vector<std::int64_t> hovered;
    // Hover does no such check: two visits to the same node give 5 twice, so a caller that needs
    // unique ids has to remove the repeats.
    CFindBoxInFrustumVisitor hover(&frustum, hovered);
    node->AcceptVisitor(&hover);
    node->AcceptVisitor(&hover);
    EXPECT_EQ(hovered, (std::vector<std::int64_t>{5, 5}));
}

TEST(QueryVisitor, HiddenGroupsAreSkippedWithEverythingBelow)
{
    const CFrustum frustum = BoxFrustum(Cube(0, 10));
    const CRefPtr<CGroupNode> root = new CGroupNode;
    const CRefPtr<CGroupNode> hiddenGroup = new CGroupNode;
    const CRefPtr<CProbeNode> shown = new CProbeNode(Cube(1, 2));
    const CRefPtr<CProbeNode> below = new CProbeNode(Cube(3, 4));
    shown->SetID(1);
    below->SetID(2);
    root->AddChild(shown.get());
    hiddenGroup->AddChild(below.get());
    root->AddChild(hiddenGroup.get());
    hiddenGroup->SetVisible(false);
    // Set after the group was hidden, so the node itself is visible whatever hiding does to
    // children. Only the hidden group above can then keep it out of the results.
    below->SetVisible(true);

    std::vector<std::int64_t> hovered;
    CFindBoxInFrustumVisitor hover(&frustum, hovered);
    root->AcceptVisitor(&hover);
    EXPECT_EQ(hovered, std::vector<std::int64_t>{1});
    std::vector<CSceneNode*> nodes;
    // Everything under the root lies inside the frustum, yet the visual node is listed and not the
    // group that holds it.
    CFindObjectsInFrustumVisitorEx pick(&frustum, nodes, false, nullptr, nullptr);
    root->AcceptVisitor(&pick);
    EXPECT_EQ(nodes, std::vector<CSceneNode*>{shown.get()});

    CFindBoundingBoxExceptExceptionNode bounds(nullptr);
    root->AcceptVisitor(&bounds);
    // The union of [1, 2]³ and [3, 4]³ is [1, 4]³; without the node below the hidden group it
    // would end at 2.
    EXPECT_EQ(bounds.GetBoundingBox(), Cube(1, 4)) << "the bounds walk everything, hidden or not";
}

// A loose box reaches half a cell's size further on each side, so octant 0 grows from [0, 8]³ to
// [−4, 12]³. That holds the node's end at x = 11 and overlaps the region from x = 9 on. Pruning by
// the octant's own box, which ends at x = 8, would lose the node.
TEST(QueryVisitor, TheLooseBoxFindsANodeReachingOverItsCellsBorder)
{
    // The node's centre puts it in octant 0 ([0, 8]³) of the cell [0, 16]³, though it reaches
    // x = 11; the query region [9, 16] × [0, 16]² lies outside that octant's own box.
    COcttreeNode cell(Cube(0, 16), nullptr);
    const CRefPtr<CProbeNode> node = new CProbeNode(CBox3<float>({5, 1, 1}, {11, 7, 7}));
    cell.AddChild(node.get());
    // An empty list proves that the node went down to an octant. Stored in the root cell it would
    // be found without the loose box playing any part.
    ASSERT_TRUE(cell.GetDataList().empty());
    const CBox3<float> region({9, 0, 0}, {16, 16, 16});

    std::vector<CSceneNode*> inBox;
    CFindObjectsInBoxVisitor boxQuery(region, inBox, nullptr);
    cell.AcceptVisitor(&boxQuery);
    EXPECT_EQ(inBox, std::vector<CSceneNode*>{node.get()});

    const CFrustum frustum = BoxFrustum(region);
    std::vector<CSceneNode*> inFrustum;
    // The node crosses the frustum's face at x = 9 and its scripted selection answer is false, yet
    // it is listed: for this visitor crossing is enough.
    CFindObjectsInFrustumVisitorEx frustumQuery(&frustum, inFrustum, false, nullptr, nullptr);
    cell.AcceptVisitor(&frustumQuery);
    EXPECT_EQ(inFrustum, std::vector<CSceneNode*>{node.get()});
}

// The group's box is [1, 21]³, wholly within [0, 30]³ but crossing [0, 10]³, which holds only the
// node at [1, 2]³.
TEST(QueryVisitor, WithAFilterTheBoxQueryNeverTakesAGroupWhole)
{
    struct Case
    {
        const char* name;
        CBox3<float> region;
        bool filtered;
        bool groupWhole;
    };
    // A group of a node at [1, 2]³ and one at [20, 21]³, stored in a cell as one node.
    const Case cases[] = {
        {"group inside, no filter", Cube(0, 30), false, true},
        {"group inside, a filter", Cube(0, 30), true, false},
        {"group crossing, no filter: searched below", Cube(0, 10), false, false},
        {"group crossing, a filter: searched below", Cube(0, 10), true, false},
    };
    const CRefPtr<CRejectNone> keepAll = new CRejectNone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COcttreeNode cell(Cube(0, 100), nullptr);
        const CRefPtr<CGroupNode> group = new CGroupNode;
        const CRefPtr<CProbeNode> near = new CProbeNode(Cube(1, 2));
        const CRefPtr<CProbeNode> far = new CProbeNode(Cube(20, 21));
        group->AddChild(near.get());
        group->AddChild(far.get());
        cell.AddChild(group.get());

        std::vector<CSceneNode*> found;
        CFindObjectsInBoxVisitor query(c.region, found, c.filtered ? keepAll.get() : nullptr);
        cell.AcceptVisitor(&query);
        // Stays empty for the group inside the region with a filter: neither the group nor the
        // nodes below it are listed then.
        std::vector<CSceneNode*> expected;
        if (c.groupWhole)
            expected = {group.get()};
        else if (c.region.Max.x < 20)
            expected = {near.get()};
        EXPECT_EQ(found, expected);
    }
}

TEST(QueryVisitor, SeveralFrustumsTakeANodeOnceAndNoFrustumFindsNothing)
{
    const CRefPtr<CGroupNode> root = new CGroupNode;
    const CRefPtr<CProbeNode> node = new CProbeNode(Cube(1, 2));
    root->AddChild(node.get());

    std::vector<CSceneNode*> found;
    // An empty set of frustums means that nothing is seen, not that nothing limits the view.
    CFindObjectsInMultipleFrustumsVisitorEx none({}, found, nullptr, nullptr);
    root->AcceptVisitor(&none);
    EXPECT_TRUE(found.empty());

    // The first two frustums both contain the node and the third is far from it. Collecting once
    // per frustum would list the node twice.
    const std::vector<CFrustum> frustums{BoxFrustum(Cube(0, 10)), BoxFrustum(Cube(1, 3)), BoxFrustum(Cube(50, 60))};
    CFindObjectsInMultipleFrustumsVisitorEx both(frustums, found, nullptr, nullptr);
    root->AcceptVisitor(&both);
    EXPECT_EQ(found, std::vector<CSceneNode*>{node.get()});
}

// With no node to add, the box stays invalid instead of turning into a point at the origin, so
// callers must check IsValid before using it. The same holds when nodes exist but the filter drops
// them.
TEST(QueryVisitor, TheBoundsOfNothingAreEmpty)
{
    const CRefPtr<CGroupNode> root = new CGroupNode;
    CFindBoundingBoxExceptExceptionNode empty(nullptr);
    root->AcceptVisitor(&empty);
    EXPECT_FALSE(empty.GetBoundingBox().IsValid());

    const CRefPtr<CProbeNode> node = new CProbeNode(Cube(1, 2));
    root->AddChild(node.get());
    const CRefPtr<CRejectAll> reject = new CRejectAll;
    CFindBoundingBoxExceptExceptionNode filtered(reject.get());
    root->AcceptVisitor(&filtered);
    EXPECT_FALSE(filtered.GetBoundingBox().IsValid());
}

} // namespace
} // namespace kbe
