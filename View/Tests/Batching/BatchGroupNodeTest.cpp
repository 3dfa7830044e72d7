// Batch group nodes: which children a simple group merges into its one renderable and which
// it leaves to the cull, in every frame; when it rebuilds; the quads a marker group merges;
// that visitors other than the cull still see the children; and that groups the cull workers of
// the multi-thread visitor reach are merged by its walking thread, to the plain cull's result.

#include "Support/QueueContents.h"
#include "Support/TestBackend.h"
#include "Support/TestRenderPool.h"

#include <Brannick/GBatchGroupNode.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GCullVisitorMT.h>
#include <Brannick/GMarker.h>
#include <Brannick/GMarkerObject.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace kbe {
namespace {

using test::CTestRenderPool;

/// A main-memory primitive of the given type and size (point size or line width) with
/// `count` vertices along x from `start`, a diffuse colour and optionally colours of its own.
CPrimitiveRenderable* Primitive(EnPrimitiveType type, float size, unsigned count, float start = 0.0f,
                                const CColor& diffuse = CColor::White, const std::vector<CColor>& colours = {})
{
    // The pointer comes back without an owner. NodeWith gives it to a node through AddRenderable,
    // and a test that keeps the raw pointer to change the data later must keep that node alive as
    // well.
    auto* renderable = new CPrimitiveRenderable(false);
    renderable->SetPrimitiveType(type);
    std::vector<CVec3f> positions;
    for (unsigned i = 0; i < count; ++i)
        positions.push_back({start + float(i), 0.0f, 0.0f});
    renderable->SetVertexArray(positions, true);
    // Left out when no colours are passed, so the renderable has no colour array and a merge has
    // to fall back on the diffuse colour set below.
    if (!colours.empty())
        renderable->SetColorArray(colours);
    CRefPtr<CStateSet> stateSet = new CStateSet;
    // Only a line list takes the size as its line width. Other types, line strips and triangle
    // lists among them, get it as point size, so a strip of size 2 still has the default line
    // width.
    if (type == OT_LINE_LIST)
        stateSet->SetLineWidth(size);
    else
        stateSet->SetPointSize(size);
    stateSet->SetDiffuse(diffuse);
    renderable->SetStateSet(stateSet.get());
    return renderable;
}

// Wraps fresh renderables in a new node, in list order, and returns the reference that keeps them
// alive until a group takes the node as its child.
CRefPtr<CVisualNode> NodeWith(std::initializer_list<CRenderable*> renderables)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    for (CRenderable* renderable : renderables)
        node->AddRenderable(renderable);
    return node;
}

/// What one cull traversal queued: the renderables per scene node.
std::map<const CSceneNode*, int> Queued(const CTestRenderPool& pool)
{
    std::map<const CSceneNode*, int> queued;
    // Summing over all groups of the pool makes the count independent of the group an entry was
    // filed in. A node with nothing queued has no key at all, so comparing with an expected map
    // also proves that no other node was drawn.
    for (unsigned int group = 0; group < CTestRenderPool::c_groups; ++group)
        for (const QueuedRenderable& entry : pool.Group(group))
            ++queued[entry.renderable->GetSceneNode()];
    return queued;
}

// Each Cull call plays one frame into the shared pool. The Merged helpers then read the group's
// batch node directly and start no traversal, so they show what the last merge left behind, or
// nothing if none has taken place.
class BatchGroupNodeTest : public ::testing::Test
{
protected:
    BatchGroupNodeTest() { m_cull.SetRenderQueue(&m_pool); }

    std::map<const CSceneNode*, int> Cull(CSceneNode* root)
    {
        // The pool is emptied first so that the result holds this traversal alone. Otherwise the
        // counts of repeated frames would add up and the tests that expect the same map in each
        // frame would fail.
        m_pool.Clear();
        m_cull.BeginStatisticsOnce();
        root->AcceptVisitor(&m_cull);
        return Queued(m_pool);
    }

    static CPrimitiveRenderable* Merged(const CBatchGroupNode& group)
    {
        // The cast is unchecked: it relies on the batch node's first renderable being a primitive
        // renderable, for simple and marker groups alike.
        return static_cast<CPrimitiveRenderable*>(group.GetBatchNode()->GetRenderable(0));
    }

    static std::vector<CVec3f> MergedPositions(const CBatchGroupNode& group)
    {
        std::vector<CVec3f> positions;
        Merged(group)->GetVertexArray(positions);
        return positions;
    }

    static std::vector<CColor> MergedColours(const CBatchGroupNode& group)
    {
        std::vector<CColor> colours;
        Merged(group)->GetColorArray(colours);
        return colours;
    }

    // Main-memory vertex data is written through the backend's buffer manager.
    test::CTestBackend m_backend;
    // Declared before m_cull, which is given a pointer to it, so the pool is built before the
    // visitor and destroyed after it.
    CTestRenderPool m_pool;
    CCullVisitor m_cull;
};

// ---- Simple groups -------------------------------------------------------------------------

TEST_F(BatchGroupNodeTest, TheMergedStateSetTakesTheGroupsSize)
{
    // The first two members are what the group is constructed with, the last three what the merged
    // state set must then hold.
    struct Case
    {
        EnPrimitiveType type;
        float size;
        float pointSize;
        float lineWidth;
        bool depthTest;
    };
    // A fresh state set supplies the values a group is expected to leave alone, so the table holds
    // whatever the library's defaults are.
    const CStateSet defaults;
    // Points of size 4 change the point size and switch the depth test off, and lines of size 3
    // change the line width alone. Size 1 leaves all three values at their defaults for both
    // types, and so does a strip even with size 5.
    const Case cases[] = {
        {OT_POINT_LIST, 4.0f, 4.0f, defaults.GetLineWidth(), false},
        {OT_POINT_LIST, 1.0f, defaults.GetPointSize(), defaults.GetLineWidth(), defaults.GetDepthTestEnabled()},
        {OT_LINE_LIST, 3.0f, defaults.GetPointSize(), 3.0f, defaults.GetDepthTestEnabled()},
        {OT_LINE_LIST, 1.0f, defaults.GetPointSize(), defaults.GetLineWidth(), defaults.GetDepthTestEnabled()},
        {OT_LINE_STRIP, 5.0f, defaults.GetPointSize(), defaults.GetLineWidth(), defaults.GetDepthTestEnabled()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", size " + std::to_string(c.size));
        // The group is never culled here, so the state set must be complete as soon as the
        // constructor has run.
        const CRefPtr<CSimpleBatchGroupNode> group = new CSimpleBatchGroupNode(c.type, c.size);
        const CRenderable* merged = Merged(*group);
        EXPECT_EQ(merged->PrimitiveType(), c.type);
        const CStateSet* stateSet = merged->GetStateSet();
        ASSERT_NE(stateSet, nullptr);
        EXPECT_FALSE(stateSet->GetLightingEnabled());
        EXPECT_EQ(stateSet->GetPointSize(), c.pointSize);
        EXPECT_EQ(stateSet->GetLineWidth(), c.lineWidth);
        EXPECT_EQ(stateSet->GetDepthTestEnabled(), c.depthTest);
        EXPECT_EQ(group->GetBatchNode()->GetParent(), nullptr) << "the batch node is not a child";
        EXPECT_EQ(group->NumChildren(), 0u);
    }
}

TEST_F(BatchGroupNodeTest, OnlyMatchingChildrenMergeAndTheRestAreCulledOnceInEveryFrame)
{
    const CRefPtr<CSimpleBatchGroupNode> group = new CSimpleBatchGroupNode(OT_POINT_LIST, 4.0f);
    const CColor red(255, 0, 0);
    const CColor green(0, 255, 0);
    const CRefPtr<CVisualNode> plain = NodeWith({Primitive(OT_POINT_LIST, 4.0f, 3, 0.0f, red)});
    const CRefPtr<CVisualNode> coloured = NodeWith({Primitive(OT_POINT_LIST, 4.0f, 2, 10.0f, red, {green, green})});
    // Right type but wrong size: 2 against the group's 4. Its five points must stay out of the
    // merge and be queued by the ordinary cull.
    const CRefPtr<CVisualNode> smaller = NodeWith({Primitive(OT_POINT_LIST, 2.0f, 5)});
    // Two renderables that do not match, and one that does: the node is culled once.
    const CRefPtr<CVisualNode> mixed =
        NodeWith({Primitive(OT_LINE_LIST, 4.0f, 2), Primitive(OT_POINT_LIST, 4.0f, 1, 20.0f),
                  Primitive(OT_TRIANGLE_LIST, 4.0f, 3)});
    const CRefPtr<CVisualNode> hidden = NodeWith({Primitive(OT_POINT_LIST, 4.0f, 4), Primitive(OT_LINE_LIST, 1.0f, 2)});
    hidden->SetVisible(false);
    // A nested group is descended; its child moved by it.
    const CRefPtr<CGroupNode> nested = new CGroupNode;
    // The single point lies at the origin of its own node, so the 7 in z that the merged buffer
    // shows can come only from the parent's transform.
    const CRefPtr<CVisualNode> moved = NodeWith({Primitive(OT_POINT_LIST, 4.0f, 1)});
    nested->SetTransform(CMatrix4f::MakeTranslation({0.0f, 0.0f, 7.0f}));
    nested->AddChild(moved.get());
    for (CSceneNode* child : {static_cast<CSceneNode*>(plain.get()), static_cast<CSceneNode*>(coloured.get()),
                              static_cast<CSceneNode*>(smaller.get()), static_cast<CSceneNode*>(mixed.get()),
                              static_cast<CSceneNode*>(hidden.get()), static_cast<CSceneNode*>(nested.get())})
        group->AddChild(child);

    // The mixed node counts 3 because it is culled whole: its matching point list is queued with
    // the other two, although its vertex at x = 20 is merged as well. The plain, coloured and
    // moved nodes are absent since the batch node draws them.
    const std::map<const CSceneNode*, int> expected = {
        {group->GetBatchNode(), 1}, {smaller.get(), 1}, {mixed.get(), 3}};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(Cull(group.get()), expected) << "the hidden child neither merged nor culled";
    }

    // Read after three frames, the buffer must still hold 3 + 2 + 1 + 1 = 7 vertices, so a
    // repeated cull may not append to an earlier merge. The five points of the smaller node and
    // the four of the hidden one are missing.
    const std::vector<CVec3f> positions = MergedPositions(*group);
    const std::vector<CVec3f> expectedPositions = {{0, 0, 0},  {1, 0, 0},  {2, 0, 0}, {10, 0, 0},
                                                   {11, 0, 0}, {20, 0, 0}, {0, 0, 7}};
    EXPECT_EQ(positions, expectedPositions) << "children in visit order, in world coordinates";
    const CColor white = CColor::White;
    // The coloured node also has a red diffuse colour, yet its own green wins. The last two
    // vertices, from the mixed and the nested node, are white because Primitive was called without
    // a diffuse colour.
    const std::vector<CColor> expectedColours = {red, red, red, green, green, white, white};
    EXPECT_EQ(MergedColours(*group), expectedColours) << "without colours of its own, the diffuse colour";
}

TEST_F(BatchGroupNodeTest, AGroupOfAnotherTypeWithASizeMergesNothing)
{
    const CRefPtr<CSimpleBatchGroupNode> group = new CSimpleBatchGroupNode(OT_LINE_STRIP, 2.0f);
    const CRefPtr<CVisualNode> strip = NodeWith({Primitive(OT_LINE_STRIP, 2.0f, 3)});
    group->AddChild(strip.get());
    // The batch node is queued even though it holds no vertices: having a child is enough. The
    // strip is drawn by the ordinary cull beside it, in the second frame as in the first.
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(Cull(group.get()), (std::map<const CSceneNode*, int>{{group->GetBatchNode(), 1}, {strip.get(), 1}}));
    EXPECT_TRUE(MergedPositions(*group).empty());
}

TEST_F(BatchGroupNodeTest, ASimpleGroupRebuildsOnlyAfterAChange)
{
    const CRefPtr<CSimpleBatchGroupNode> group = new CSimpleBatchGroupNode(OT_POINT_LIST, 1.0f);
    // Kept as a raw pointer so that its colours can be changed after the first merge; the node
    // below holds the reference.
    CPrimitiveRenderable* points = Primitive(OT_POINT_LIST, 1.0f, 2);
    const CRefPtr<CVisualNode> node = NodeWith({points});
    group->AddChild(node.get());
    Cull(group.get());
    EXPECT_EQ(MergedColours(*group), (std::vector<CColor>{CColor::White, CColor::White}));

    const CColor blue(0, 0, 255);
    // Changing a child's renderable directly does not reach the group. The next cull therefore
    // still shows white, and whoever edits such data has to call MarkStateChanged to see it drawn.
    points->SetColorArray(std::vector<CColor>{blue, blue});
    Cull(group.get());
    EXPECT_EQ(MergedColours(*group), (std::vector<CColor>{CColor::White, CColor::White})) << "kept until marked";
    group->MarkStateChanged();
    Cull(group.get());
    EXPECT_EQ(MergedColours(*group), (std::vector<CColor>{blue, blue}));

    // A new child dirties the group's box, which asks for a rebuild.
    const CRefPtr<CVisualNode> later = NodeWith({Primitive(OT_POINT_LIST, 1.0f, 3)});
    group->AddChild(later.get());
    Cull(group.get());
    EXPECT_EQ(MergedPositions(*group).size(), 5u);
    // Removing a child needs no mark either: the next cull drops its two vertices from the five
    // and leaves the three of the later node.
    group->RemoveChild(node.get());
    Cull(group.get());
    EXPECT_EQ(MergedPositions(*group).size(), 3u);
}

TEST_F(BatchGroupNodeTest, WithoutMergingOrChildrenTheGroupIsAPlainGroup)
{
    const CRefPtr<CSimpleBatchGroupNode> group = new CSimpleBatchGroupNode(OT_POINT_LIST, 1.0f);
    // An empty group queues nothing, unlike a group whose children merely fail to match, which
    // still queues its empty batch node.
    EXPECT_TRUE(Cull(group.get()).empty()) << "no children: the batch node is not drawn";

    const CRefPtr<CVisualNode> a = NodeWith({Primitive(OT_POINT_LIST, 1.0f, 2)});
    const CRefPtr<CVisualNode> b = NodeWith({Primitive(OT_POINT_LIST, 1.0f, 2)});
    group->AddChild(a.get());
    group->AddChild(b.get());
    group->EnableBatchMerge(false);
    EXPECT_EQ(Cull(group.get()), (std::map<const CSceneNode*, int>{{a.get(), 1}, {b.get(), 1}}));
    EXPECT_TRUE(MergedPositions(*group).empty()) << "nothing merged while off";
    // Switching merging back on is enough to get a merge at the next cull, without
    // MarkStateChanged: 2 + 2 vertices in one renderable, and neither child queued by itself.
    group->EnableBatchMerge(true);
    EXPECT_EQ(Cull(group.get()), (std::map<const CSceneNode*, int>{{group->GetBatchNode(), 1}}));
    EXPECT_EQ(MergedPositions(*group).size(), 4u);
}

/// Counts the visual nodes a visitor that is not the cull meets.
class CCountingVisitor : public CNodeVisitor
{
public:
    void Visit(CVisualNode* node) override { m_seen.push_back(node); }
    // Borrowed pointers in the order met. Comparing the whole list, not just a count, also shows a
    // node met twice or a batch node met in place of a child.
    std::vector<const CVisualNode*> m_seen;
};

TEST_F(BatchGroupNodeTest, OtherVisitorsSeeTheChildrenNeverTheBatchNode)
{
    const CRefPtr<CSimpleBatchGroupNode> simple = new CSimpleBatchGroupNode(OT_POINT_LIST, 1.0f);
    const CRefPtr<CMarkerBatchGroupNode> markers = new CMarkerBatchGroupNode;
    for (CBatchGroupNode* group :
         {static_cast<CBatchGroupNode*>(simple.get()), static_cast<CBatchGroupNode*>(markers.get())}) {
        const CRefPtr<CVisualNode> child = NodeWith({Primitive(OT_POINT_LIST, 1.0f, 2)});
        group->AddChild(child.get());
        // Culling first gives the simple group the chance to merge its child, so the visitor below
        // must meet the child even when its vertices already sit in the batch node.
        Cull(group);
        CCountingVisitor visitor;
        group->AcceptVisitor(&visitor);
        EXPECT_EQ(visitor.m_seen, (std::vector<const CVisualNode*>{child.get()}));
    }
}

// ---- Marker groups -------------------------------------------------------------------------

class MarkerBatchGroupNodeTest : public BatchGroupNodeTest
{
protected:
    // The marker registry outlasts a single test, so it is released on both sides of each one.
    // Both calls run while the base fixture's m_backend exists: after it is built here, and before
    // it is destroyed in the destructor.
    MarkerBatchGroupNodeTest() { CMarker::ReleaseRegistry(); }
    ~MarkerBatchGroupNodeTest() override { CMarker::ReleaseRegistry(); }
};

TEST_F(MarkerBatchGroupNodeTest, EachVisibleMarkerAddsTwoTriangles)
{
    const CRefPtr<CMarkerBatchGroupNode> group = new CMarkerBatchGroupNode;
    const CColor red(255, 0, 0);
    const CColor blue(0, 0, 255);
    const CRefPtr<CMarkerObject> first = new CMarkerObject({0, 0, 0}, 1, red, false);
    const CRefPtr<CMarkerObject> hidden = new CMarkerObject({1, 0, 0}, 1, red, false);
    const CRefPtr<CMarkerObject> second = new CMarkerObject({0, 5, 0}, 2, blue, false);
    hidden->SetVisible(false);
    const CRefPtr<CVisualNode> other = NodeWith({Primitive(OT_POINT_LIST, 1.0f, 4)});
    for (CSceneNode* child : {static_cast<CSceneNode*>(first.get()), static_cast<CSceneNode*>(hidden.get()),
                              static_cast<CSceneNode*>(other.get()), static_cast<CSceneNode*>(second.get())})
        group->AddChild(child);

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // The plain point node is missing here too. A marker group neither merges it nor leaves it
        // to the cull, whereas a simple group queues the children that do not match.
        EXPECT_EQ(Cull(group.get()), (std::map<const CSceneNode*, int>{{group->GetBatchNode(), 1}}));
        const std::vector<CVec3f> positions = MergedPositions(*group);
        ASSERT_EQ(positions.size(), 12u) << "the hidden marker and the plain node add nothing";
        EXPECT_EQ(Merged(*group)->PrimitiveType(), OT_TRIANGLE_LIST);

        // Each quad c0..c3 as c0, c1, c2 and c2, c1, c3, with its texture coordinates alike.
        auto* quad = static_cast<CPrimitiveRenderable*>(first->GetOnlyRenderable());
        std::vector<CVec3f> corners;
        std::vector<CVec2f> coordinates;
        quad->GetVertexArray(corners);
        quad->GetTextureArray(0, coordinates);
        ASSERT_EQ(corners.size(), 4u);
        // A null world transform means that the corners are already in world coordinates; the loop
        // below then compares them unchanged.
        const CMatrix4f* world = quad->GetWorldTransform(nullptr);
        std::vector<CVec2f> merged;
        Merged(*group)->GetTextureArray(0, merged);
        ASSERT_EQ(merged.size(), 12u);
        // Two triangles that share the edge between c1 and c2 turn four corners into six vertices,
        // hence 12 for two visible markers.
        const unsigned order[] = {0, 1, 2, 2, 1, 3};
        // Only the first marker's six vertices are compared by position. The second marker's six
        // are covered by the vertex count and by the blue half of the colours below.
        for (unsigned i = 0; i < 6; ++i) {
            const CVec3f corner = world ? world->TransformPoint(corners[order[i]]) : corners[order[i]];
            EXPECT_EQ(positions[i], corner) << i;
            EXPECT_EQ(merged[i], coordinates[order[i]]) << i;
        }
        const std::vector<CColor> expectedColours = {red, red, red, red, red, red, blue, blue, blue, blue, blue, blue};
        EXPECT_EQ(MergedColours(*group), expectedColours);
        // Compared as pointers: the merged renderable shares the state set object of the first
        // marker's quad and does not hold an equal copy.
        EXPECT_EQ(Merged(*group)->GetStateSet(), quad->GetStateSet()) << "the first child's state set";
    }

    // No MarkStateChanged call follows, in contrast to the simple group: the next cull alone
    // brings the 12 vertices down to 6.
    second->SetVisible(false);
    Cull(group.get());
    EXPECT_EQ(MergedPositions(*group).size(), 6u) << "rebuilt at every cull traversal";
}

TEST_F(MarkerBatchGroupNodeTest, AFirstChildWithoutAStateSetLeavesTheMergedOne)
{
    const CRefPtr<CMarkerBatchGroupNode> group = new CMarkerBatchGroupNode;
    CStateSet* before = Merged(*group)->GetStateSet();
    const CRefPtr<CGroupNode> notVisual = new CGroupNode;
    const CRefPtr<CMarkerObject> marker = new CMarkerObject({0, 0, 0}, 1, CColor::White, false);
    // The order matters: the node without renderables must come first. The marker behind it has a
    // state set, but only the first child is asked for one, so the merged renderable keeps the set
    // it was built with.
    group->AddChild(notVisual.get());
    group->AddChild(marker.get());
    Cull(group.get());
    EXPECT_EQ(Merged(*group)->GetStateSet(), before);
    EXPECT_EQ(MergedPositions(*group).size(), 6u);
}

// ---- Under the multi-thread cull ----------------------------------------------------------

/// Groups of both kinds filed whole in the cells of an octree spread over a square, so that
/// the eight workers of the multi-thread visitor reach them at once, and a camera above that
/// sees them all.
struct CFiledGroups
{
    static constexpr int c_side = 8;

    // The groups stand 100 apart in x and y and fill this square. Their vertices reach z = 2, or z
    // = 5 once the test has raised the points by 3, and so stay inside the box.
    COcttree tree{CBox3<float>({0.0f, 0.0f, 0.0f}, {800.0f, 800.0f, 10.0f})};
    std::vector<CRefPtr<CSimpleBatchGroupNode>> simple;
    std::vector<CRefPtr<CMarkerBatchGroupNode>> markers;
    CRefPtr<CCamera> camera = new CCamera;

    /// Like Primitive, along the diagonal: a cell takes only a box with a thickness.
    static CPrimitiveRenderable* Diagonal(EnPrimitiveType type, float size, unsigned count, float x)
    {
        CPrimitiveRenderable* renderable = Primitive(type, size, count);
        std::vector<CVec3f> positions;
        for (unsigned i = 0; i < count; ++i)
            positions.push_back({x + float(i), float(i), float(i)});
        // Replaces the flat row that Primitive made and keeps its state set. With x = 100 and a
        // count of 3 the points are (100, 0, 0), (101, 1, 1) and (102, 2, 2), so the box has an
        // extent along all three axes.
        renderable->SetVertexArray(positions, true);
        return renderable;
    }

    CFiledGroups()
    {
        // The index runs along x first: i = 10 gives x = 200 and y = 100. The loop makes 64 groups
        // of each kind.
        for (int i = 0; i < c_side * c_side; ++i) {
            const float x = float(i % c_side) * 100.0f;
            const float y = float(i / c_side) * 100.0f;
            const CRefPtr<CSimpleBatchGroupNode> points = new CSimpleBatchGroupNode(OT_POINT_LIST, 2.0f);
            // The temporary reference from NodeWith ends with the statement; from then on the
            // group keeps the child alive.
            points->AddChild(NodeWith({Diagonal(OT_POINT_LIST, 2.0f, 3, x)}).get());
            points->AddChild(NodeWith({Diagonal(OT_POINT_LIST, 2.0f, 2, x + 5.0f)}).get());
            // Left to the cull in every frame.
            points->AddChild(NodeWith({Diagonal(OT_LINE_LIST, 2.0f, 2, x)}).get());
            // For these groups x is in the vertices but y comes from the group's own position, so
            // a merge that left out the world transform would put all rows on top of each other.
            points->SetPosition({0.0f, y, 0.0f});
            tree.GetRootNode()->AddChild(points.get());
            simple.push_back(points);

            const CRefPtr<CMarkerBatchGroupNode> group = new CMarkerBatchGroupNode;
            group->AddChild(new CMarkerObject({x + 50.0f, y, 0.0f}, 1, CColor::White, false));
            group->AddChild(new CMarkerObject({x + 55.0f, y, 0.0f}, 2, CColor::White, false));
            // Markers have no box of their own: this child puts the group into a cell.
            const CRefPtr<CVisualNode> box = NodeWith({Diagonal(OT_POINT_LIST, 1.0f, 2, x + 50.0f)});
            box->SetPosition({0.0f, y, 0.0f});
            group->AddChild(box.get());
            tree.GetRootNode()->AddChild(group.get());
            markers.push_back(group);
        }
        camera->SetAllParamsd(CCamera::CT_PERSPECTIVE, {400.0, 400.0, 2000.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 1.0,
                              1.0, 10000.0, 1.0, 1000.0);
        camera->Invalidate(true, true, false);
    }

    /// What the visitor queued in one frame, and every merged group's positions after it.
    std::pair<test::QueueGroups, std::vector<std::vector<CVec3f>>> Cull(CCullVisitor& visitor, CRenderQueue& queue)
    {
        CFrustum frustum;
        CCameraHelper::GetFullFrustum(camera.get(), frustum);
        // Both visitors fill the same queue in turn. It is emptied before each traversal, and its
        // contents are read in the return statement, before the next call clears them.
        queue.Clear();
        visitor.SetEyePoint(camera->Position());
        visitor.SetFrustum(frustum);
        visitor.SetRenderQueue(&queue);
        visitor.CalcCullParameters(camera.get(), {1000.0f, 1000.0f});
        visitor.BeginStatisticsOnce();
        tree.GetRootNode()->AcceptVisitor(&visitor);
        std::vector<std::vector<CVec3f>> merged;
        // Simple groups come first and marker groups after them, which is why the test can take
        // the front entry for a simple group and the back one for a marker group.
        for (const auto& group : simple)
            merged.push_back(MergedPositions(group));
        for (const auto& group : markers)
            merged.push_back(MergedPositions(group));
        return {test::QueueContents(queue), merged};
    }

    static std::vector<CVec3f> MergedPositions(const CBatchGroupNode* group)
    {
        std::vector<CVec3f> positions;
        static_cast<CPrimitiveRenderable*>(group->GetBatchNode()->GetRenderable(0))->GetVertexArray(positions);
        return positions;
    }
};

TEST_F(MarkerBatchGroupNodeTest, GroupsReachedByCullWorkersAreMergedByTheWalkingThread)
{
    CFiledGroups scene;
    ASSERT_GT(scene.tree.GetRootNode()->NumChildren(), 0u) << "the groups lie in octants, which workers walk";
    CCullVisitor plain;
    CCullVisitorMT parallel;
    CRenderQueue queue(-1);
    // The first frame merges from nothing, the second repeats the cull with the scene unchanged,
    // and the third follows a move. In each, the visited count must be 64 * 2 + 64 = 192: a batch
    // node and a line child per simple group, and a batch node per marker group.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Moving the first child of each simple group must make the multi-thread cull merge again.
        // If it kept the old buffer, its positions would differ from those of the plain cull,
        // which is forced to rebuild below.
        if (frame == 2)
            for (const auto& group : scene.simple)
                group->GetChild(0)->SetPosition({0.0f, 0.0f, 3.0f});
        // First, so that the workers' cull is the one that makes the merged buffers.
        const auto merged = scene.Cull(parallel, queue);
        // Every batch node and every child left out of a merge, by the walking thread.
        EXPECT_EQ(parallel.GetVisitedVisualNodesCount(), scene.simple.size() * 2 + scene.markers.size());
        // Without the mark the plain cull would find the simple groups already merged and reuse
        // their buffers, and the comparison would set the parallel result against itself. Marker
        // groups need none, as they are rebuilt at each cull.
        for (const auto& group : scene.simple)
            group->MarkStateChanged();
        const auto expected = scene.Cull(plain, queue);
        EXPECT_EQ(merged.first, expected.first);
        EXPECT_EQ(merged.second, expected.second);
        // A simple group merges 3 + 2 points and a marker group two quads of six vertices. These
        // fixed sizes keep the comparison from passing on two equally empty results.
        EXPECT_EQ(expected.second.front().size(), 5u);
        EXPECT_EQ(expected.second.back().size(), 12u);
    }
}

// The host may hold a batch node (GetBatchNode) beyond its group, also while a cull worker has
// handed it back: queued then, it draws what it holds and does not reach for the group.
TEST_F(MarkerBatchGroupNodeTest, ABatchNodeHandedBackAfterItsGroupWentIsQueuedAsItStands)
{
    // Each factory returns the sole reference to a group with one child that a normal cull would
    // merge. An empty buffer after the worker's cull therefore means that the merge was held back,
    // not that there was nothing to merge.
    const std::function<CRefPtr<CBatchGroupNode>()> kinds[] = {
        [] {
            CRefPtr<CBatchGroupNode> group = new CSimpleBatchGroupNode(OT_POINT_LIST, 1.0f);
            group->AddChild(NodeWith({Primitive(OT_POINT_LIST, 1.0f, 2)}).get());
            return group;
        },
        [] {
            CRefPtr<CBatchGroupNode> group = new CMarkerBatchGroupNode;
            group->AddChild(new CMarkerObject({0, 0, 0}, 1, CColor::White, false));
            return group;
        },
    };
    for (const auto& make : kinds) {
        CRefPtr<CBatchGroupNode> group = make();
        const CRefPtr<CVisualNode> batchNode = group->GetBatchNode();
        // As the multi-thread visitor sets up a worker's collection.
        CVisibleObjectCollection& collection = m_cull.GetVisibleObjectCollection();
        // The collection gets a pointer to this local list, so the list must be detached from it
        // before the iteration ends.
        std::vector<CVisualNode*> handedBack;
        collection.SetKeepInstanceBatches(true);
        collection.SetHandBackList(&handedBack);
        EXPECT_TRUE(Cull(group.get()).empty());
        EXPECT_EQ(handedBack, (std::vector<CVisualNode*>{batchNode.get()}));
        EXPECT_TRUE(MergedPositions(*group).empty()) << "no merge on the worker";

        // Drops the last reference to the group, while batchNode keeps its own. From here on the
        // batch node has to manage without the group that made it.
        group = nullptr;
        // Both settings are undone before the node is added again: with the list still attached it
        // would be handed back once more and not queued. The collection belongs to m_cull, so the
        // next kind also starts from its normal state.
        collection.SetHandBackList(nullptr);
        collection.SetKeepInstanceBatches(false);
        // The pool is still empty from the cull above, so the single entry expected below comes
        // from this call. The node is queued although it holds no vertices, since nothing was
        // merged into it.
        batchNode->AddToRender(&collection);
        EXPECT_EQ(Queued(m_pool), (std::map<const CSceneNode*, int>{{batchNode.get(), 1}}));
    }
}

} // namespace
} // namespace kbe
