// The scene memory report: the records of each kind of node and renderable, the state sets
// and effects counted once, the primitive totals, and the table it writes.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestEffects.h"
#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLodVisualNode.h>
#include <Brannick/GNodeMemVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace kbe {
namespace {

using test::CLogCapture;
using test::CMade;
using test::CTestRenderable;
using test::FillPrimitive;
using NodeType = CNodeMemVisitor::EnNodeType;

// Objects whose byte figures the test chooses.
template <class Base>
class CSized : public Base
{
public:
    // The first argument is the byte figure and the rest go on to the base constructor, so a class
    // with constructor arguments can be wrapped as well.
    template <class... Args>
    explicit CSized(std::uint64_t bytes, Args&&... args) : Base(std::forward<Args>(args)...), m_bytes(bytes)
    { }
    // Replaces the base's own figure altogether, which keeps the sums in the report independent of
    // real object sizes.
    std::uint64_t GetManageredMemBytes() const override { return m_bytes; }

private:
    std::uint64_t m_bytes;
};

// Fixes the base arguments to a position-only layout, so a test gives nothing but the byte figure
// and fills in the vertices afterwards.
class CSizedPrimitive : public CSized<CPrimitiveRenderable>
{
public:
    explicit CSizedPrimitive(std::uint64_t bytes) : CSized(bytes, CPrimitiveRenderable::PRA_POSITION, 0, false) { }
};

class CTestStreamRenderable : public CStreamRenderable
{ };

// The reference kinds, as the walk sees them: mirrors of a source that holds the renderable
// or the child.
CRefPtr<CVisualNode> RefVisualNode(CRenderable* renderable)
{
    // This reference ends with the function and only the mirror is handed back, so the mirror has
    // to keep hold of whatever it still needs from its source.
    const CRefPtr<CVisualNode> source = new CVisualNode;
    source->AddRenderable(renderable);
    return new CRefVisualNode(source.get(), false, false);
}

CRefPtr<CGroupNode> RefGroupNode(CSceneNode* child)
{
    const CRefPtr<CGroupNode> source = new CGroupNode;
    source->AddChild(child);
    // The child is mirrored too: the reference group case puts in a plain visual node and expects
    // a reference visual node in the records.
    return new CRefGroupNode(source.get(), false, false);
}

// With indices given, primitives are counted from them and not from the vertices: a triangle list
// of 4 vertices and 6 indices is 2 triangles. Left at 0, the vertex count decides.
CPrimitiveRenderable* Primitive(EnPrimitiveType type, unsigned vertices, unsigned indices = 0)
{
    return FillPrimitive(new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false), type, vertices,
                         indices);
}

// Reduces the summary to type and count, so a test can compare the whole map at once. A type that
// was not expected then fails the comparison just as a missing one does.
std::map<NodeType, std::uint64_t> Counts(const CNodeMemVisitor& visitor)
{
    std::map<NodeType, std::uint64_t> counts;
    for (const auto& [type, record] : visitor.GetSceneMemSummaryMap()) {
        // The type is held twice, as the key and inside the record, and the two must agree.
        EXPECT_EQ(record.nodeType, type);
        counts[type] = record.count;
    }
    return counts;
}

std::wstring Repeat(std::size_t count, wchar_t c)
{
    return std::wstring(count, c);
}

// Members are built in order of declaration and destroyed in reverse, so the backend is there
// before the log capture starts and until after it ends.
class NodeMemVisitorTest : public ::testing::Test
{
protected:
    test::CTestBackend m_backend;
    CLogCapture m_log;
};

TEST_F(NodeMemVisitorTest, WritesTheTableWithSharedStateSetsCountedOnce)
{
    const CRefPtr<CGroupNode> group = new CSized<CGroupNode>(2048);
    // Set on both visual nodes below, yet its 512 bytes may enter the report only once. Counted
    // per node, the total would be 512 too high.
    const CRefPtr<CStateSet> shared = new CSized<CStateSet>(512);
    CRefPtr<CVisualNode> mesh = new CSized<CVisualNode>(1536);
    // The 6 indices make 2 triangles, and the line strip of 5 vertices below makes 4 lines. These
    // are the only sources of the primitive totals in the table.
    CPrimitiveRenderable* triangles = FillPrimitive(new CSizedPrimitive(1024), OT_TRIANGLE_LIST, 4, 6);
    CPrimitiveRenderable* strip = FillPrimitive(new CSizedPrimitive(1024), OT_LINE_STRIP, 5);
    mesh->AddRenderable(triangles);
    mesh->AddRenderable(strip);
    CRefPtr<CVisualNode> crowd = new CSized<CVisualNode>(100);
    // Adds 200 renderables of 10 bytes. With the two of 1024 bytes this gives 202 renderables and
    // 4048 bytes, printed as 3.95.
    for (int i = 0; i < 200; ++i)
        crowd->AddRenderable(new CSized<CTestRenderable>(10));
    mesh->SetNodeStateSet(shared.get());
    crowd->SetNodeStateSet(shared.get());
    group->AddChild(mesh.get());
    group->AddChild(crowd.get());

    CNodeMemVisitor visitor;
    group->AcceptVisitor(&visitor);
    std::wostringstream out;
    visitor.DumpSceneNodeMem(out);

    // The title line is 40 + 19 + 41 = 100 characters, the same as the full rule. Rows are
    // right-aligned in columns of 30, 20 and 20 characters. Kilobytes are cut to two decimals, not
    // rounded: the visual nodes hold 1536 + 100 = 1636 bytes, which is 1.597 KB and appears as
    // 1.59.
    const std::wstring expected = Repeat(40, L'-') + L"Scene Node Mem Dump" + Repeat(41, L'-') + L"\n" +
        Repeat(10, L' ') + L"Node Type" + Repeat(11, L' ') + L"|" + Repeat(7, L' ') + L"Count" + Repeat(8, L' ') +
        L"|" + Repeat(5, L' ') + L"Kilo-Bytes" + Repeat(5, L' ') + L"\n" + Repeat(100, L'-') + L"\n" +
        L"                    CGroupNode|                   1|                2.00\n"
        L"                   CVisualNode|                   2|                1.59\n"
        L"          CPrimitiveRenderable|                 202|                3.95\n"
        L"                     CStateSet|                   1|                0.50\n" +
        Repeat(50, L'-') + L"\n" +
        L"Triangle Total Count: 2\n"
        L"Line Total Count: 4\n"
        L"Point Total Count: 0\n"
        L"Scene Node Total KB: 8.05\n" +
        Repeat(100, L'-') + L"\n\n";
    EXPECT_EQ(out.str(), expected);
    // The parts are the group, the two visual nodes, the renderables and the shared state set:
    // 8244 bytes, or 8.05 KB in the last line of the table.
    EXPECT_EQ(visitor.GetTotalMemoryBytes(), 2048u + 1636u + 4048u + 512u);
    EXPECT_EQ(visitor.GetRenderableCount(), 202u);

    // The same text goes to the log at LL_REPORT.
    visitor.DumpSceneNodeMem();
    EXPECT_EQ(m_log.Count(expected, LL_REPORT), 1);
}

TEST_F(NodeMemVisitorTest, SceneDumpWalksTheOcttreeOnce)
{
    const CRefPtr<CScene> scene = new CScene;
    COcttreeSceneNode* octtree = scene->GetRootOcttreeNode();
    {
        // Walks the scene while it is still empty, which gives the baseline of one group node and
        // one octree scene node for the counts further down.
        CNodeMemVisitor visitor;
        scene->GetRootNode()->AcceptVisitor(&visitor);
        EXPECT_EQ(Counts(visitor),
                  (std::map<NodeType, std::uint64_t>{{CNodeMemVisitor::NT_GROUP_NODE, 1},
                                                     {CNodeMemVisitor::NT_OCTTREE_SCENE_NODE, 1}}))
            << "no state set or effect record without a state set or an effect";
        std::wostringstream out;
        // The scene's own dump returns its byte total, which has to match the walk made by hand
        // from the same root.
        EXPECT_EQ(scene->DumpSceneMemory(out), visitor.GetTotalMemoryBytes());
        EXPECT_NE(out.str().find(L"COcttreeSceneNode|"), std::wstring::npos);
    }

    // A node stored in the octree and a node of a group below the octree scene node are each
    // reached once, through the octree's cells.
    CRefPtr<CVisualNode> stored = new CVisualNode;
    stored->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1})));
    CRefPtr<CVisualNode> grouped = new CVisualNode;
    grouped->AddRenderable(new CTestRenderable(CBox3<float>({5, 5, 5}, {6, 6, 6})));
    CRefPtr<CGroupNode> group = new CGroupNode;
    // The child is in place before the group goes below the octree scene node, so the octree has
    // to take up an existing subtree and not just a single node.
    group->AddChild(grouped.get());
    octtree->AddChild(stored.get());
    octtree->AddChild(group.get());
    CNodeMemVisitor visitor;
    scene->GetRootNode()->AcceptVisitor(&visitor);
    const auto counts = Counts(visitor);
    EXPECT_EQ(counts.at(CNodeMemVisitor::NT_VISUAL_NODE), 2u);
    EXPECT_EQ(counts.at(CNodeMemVisitor::NT_PRIMITIVE_RENDERABLE), 2u);
    // One more than in the empty scene, for the group added above.
    EXPECT_EQ(counts.at(CNodeMemVisitor::NT_GROUP_NODE), 2u);
    EXPECT_EQ(counts.at(CNodeMemVisitor::NT_OCTTREE_SCENE_NODE), 1u);
    // Only a lower bound, since the number of cells depends on how the octree divides its space.
    EXPECT_GE(counts.at(CNodeMemVisitor::NT_OCTTREE_NODE), 1u);
}

TEST_F(NodeMemVisitorTest, EachNodeKindHasItsRecords)
{
    using Records = std::map<NodeType, std::uint64_t>;
    // Makes a new renderable on each call, so no two nodes in the table share one.
    const auto box = [] { return new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1})); };
    struct Case
    {
        const char* name;
        // A factory and not a finished node, so each node is built inside the loop, where a
        // failure is reported under the name of its case.
        std::function<CRefPtr<CSceneNode>()> make;
        // Compared as a whole map, so the case must list each kind of record the walk produces.
        Records records;
        // Kept apart from the records because stream renderables have a record but do not enter
        // this count, while reference and batch renderables do.
        std::uint64_t renderables;
    };
    const Case cases[] = {
        // Beside the box, the figure's own empty renderable with its 2D state set.
        {"vector graphics, counted again as a visual node",
         [&] {
             CRefPtr<CVisualNode> node = new CMade<CVectorGraphics2D>;
             node->AddRenderable(box());
             return CRefPtr<CSceneNode>(node.get());
         },
         {{CNodeMemVisitor::NT_VISUAL_NODE, 1},
          {CNodeMemVisitor::NT_VECTOR_GRAPHICS_2D, 1},
          {CNodeMemVisitor::NT_PRIMITIVE_RENDERABLE, 2},
          {CNodeMemVisitor::NT_STATE_SET, 1}},
         2},
        {"reference visual node",
         [&] {
             // The box is recorded as a reference renderable and not as a primitive one, because
             // it is met through the mirror.
             CRefPtr<CVisualNode> node = RefVisualNode(box());
             return CRefPtr<CSceneNode>(node.get());
         },
         {{CNodeMemVisitor::NT_REF_VISUAL_NODE, 1}, {CNodeMemVisitor::NT_REF_RENDERABLE, 1}},
         1},
        {"batch node",
         [&] {
             CRefPtr<CBatchNode> node = new CBatchNode;
             // Without this call the case would have no batch renderable to expect. The node is
             // otherwise left empty.
             node->CreateBatchRenderable();
             return CRefPtr<CSceneNode>(node.get());
         },
         {{CNodeMemVisitor::NT_BATCH_NODE, 1}, {CNodeMemVisitor::NT_BATCH_RENDERABLE, 1}},
         1},
        {"LOD node: the renderables of every level",
         [&] {
             CRefPtr<CLodVisualNode> node = new CLodVisualNode;
             // Two renderables at level 0 and one at level 3 give 3. The walk does not choose a
             // level by distance, and the empty levels between do not stop it.
             node->AddLodRenderable(CLodVisualNode::LEVEL_0, box());
             node->AddLodRenderable(CLodVisualNode::LEVEL_0, box());
             node->AddLodRenderable(CLodVisualNode::LEVEL_3, box());
             return CRefPtr<CSceneNode>(node.get());
         },
         {{CNodeMemVisitor::NT_LOD_VISUAL_NODE, 1}, {CNodeMemVisitor::NT_PRIMITIVE_RENDERABLE, 3}},
         3},
        {"reference LOD node",
         [&] {
             const CRefPtr<CLodVisualNode> source = new CLodVisualNode;
             source->AddLodRenderable(CLodVisualNode::LEVEL_1, box());
             CRefPtr<CRefLodVisualNode> node = new CRefLodVisualNode(source.get(), false, false);
             return CRefPtr<CSceneNode>(node.get());
         },
         {{CNodeMemVisitor::NT_REF_LOD_VISUAL_NODE, 1}, {CNodeMemVisitor::NT_REF_RENDERABLE, 1}},
         1},
        {"a stream renderable between primitive ones",
         [&] {
             CRefPtr<CVisualNode> node = new CVisualNode;
             node->AddRenderable(box());
             // Placed in the middle to show that the walk goes on to the next renderable: both
             // boxes are counted, and this one only adds its own record.
             node->AddRenderable(new CTestStreamRenderable);
             node->AddRenderable(box());
             return CRefPtr<CSceneNode>(node.get());
         },
         {{CNodeMemVisitor::NT_VISUAL_NODE, 1},
          {CNodeMemVisitor::NT_PRIMITIVE_RENDERABLE, 2},
          {CNodeMemVisitor::NT_STREAM_RENDERABLE, 1}},
         2},
        {"stream renderables only",
         [&] {
             CRefPtr<CVisualNode> node = new CVisualNode;
             // Two stream renderables give a record with a count of 2 while the renderable count
             // stays 0.
             node->AddRenderable(new CTestStreamRenderable);
             node->AddRenderable(new CTestStreamRenderable);
             return CRefPtr<CSceneNode>(node.get());
         },
         {{CNodeMemVisitor::NT_VISUAL_NODE, 1}, {CNodeMemVisitor::NT_STREAM_RENDERABLE, 2}},
         0},
        {"reference group",
         [&] {
             CRefPtr<CGroupNode> group = RefGroupNode(new CVisualNode);
             return CRefPtr<CSceneNode>(group.get());
         },
         {{CNodeMemVisitor::NT_REF_GROUP_NODE, 1}, {CNodeMemVisitor::NT_REF_VISUAL_NODE, 1}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CSceneNode> node = c.make();
        // A new visitor for each case, so that no counts carry over from the one before.
        CNodeMemVisitor visitor;
        node->AcceptVisitor(&visitor);
        EXPECT_EQ(Counts(visitor), c.records);
        EXPECT_EQ(visitor.GetRenderableCount(), c.renderables);
    }
}

TEST_F(NodeMemVisitorTest, TotalsThePrimitivesAndLogsAnUnknownType)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    // Triangles: 6 / 3 = 2 from the list, 5 - 2 = 3 from the strip and 2 - 2 = 0 from the fan.
    // Lines: 5 / 2 = 2 from the list with the odd vertex dropped, and 1 - 1 = 0 from the strip.
    // Points: one for each of the 3 vertices.
    node->AddRenderable(Primitive(OT_TRIANGLE_LIST, 4, 6));
    node->AddRenderable(Primitive(OT_TRIANGLE_STRIP, 5));
    node->AddRenderable(Primitive(OT_TRIANGLE_FAN, 2));
    node->AddRenderable(Primitive(OT_LINE_LIST, 5));
    node->AddRenderable(Primitive(OT_LINE_STRIP, 1));
    node->AddRenderable(Primitive(OT_POINT_LIST, 3));
    // A type outside the handled ones. Its 9 vertices must not enter any total, only the log.
    node->AddRenderable(Primitive(static_cast<EnPrimitiveType>(4), 9));
    // Without vertex data nothing is counted, whatever the type.
    node->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1})));
    // The same unknown type again, on the renderable just added. The single log entry expected
    // below shows that this one is passed over before its type is looked at.
    node->GetRenderable(node->GetRenderableCount() - 1)->SetPrimitiveType(static_cast<EnPrimitiveType>(4));

    CNodeMemVisitor visitor;
    node->AcceptVisitor(&visitor);
    EXPECT_EQ(visitor.GetSceneTriangleCount(), 5u) << "2 of the list, 3 of the strip, none of a fan of two";
    std::wostringstream out;
    visitor.DumpSceneNodeMem(out);
    EXPECT_NE(out.str().find(L"Line Total Count: 2\n"), std::wstring::npos) << "none of a strip of one vertex";
    EXPECT_NE(out.str().find(L"Point Total Count: 3\n"), std::wstring::npos);
    EXPECT_EQ(m_log.Count(L"Unknown Primitive Type: 4", LL_FAILED_OPERATION), 1);

    // Resets the triangles alone. The other totals remain in the visitor, as the second dump
    // shows.
    visitor.ResetSceneTriangleCount();
    EXPECT_EQ(visitor.GetSceneTriangleCount(), 0u);
    // Empties the stream first. Otherwise the search below could find the line total of the
    // earlier dump.
    out.str(L"");
    visitor.DumpSceneNodeMem(out);
    EXPECT_NE(out.str().find(L"Line Total Count: 2\n"), std::wstring::npos) << "the line total stays";
}

class NodeMemVisitorEffects : public test::EffectFixture
{ };

TEST_F(NodeMemVisitorEffects, AnEffectIsCountedOnceWithItsTechniquesStateSets)
{
    CEffect* effect = m_effects.GetOrCreate(L"shared");
    // These two techniques each get a state set, while the third one created below has none. That
    // gives an effect with three techniques but only two state sets to count.
    AddDrawable(effect, L"default", 0);
    AddDrawable(effect, L"default", 1);
    effect->CreateTechnique();
    CRefPtr<CVisualNode> a = new CVisualNode;
    CRefPtr<CVisualNode> b = new CVisualNode;
    for (CVisualNode* node : {a.get(), b.get()}) {
        node->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1})));
        // Both nodes use the same effect, so counting it per node would give 2 effects and 4 state
        // sets.
        node->SetNodeEffect(effect);
    }
    CRefPtr<CGroupNode> group = new CGroupNode;
    group->AddChild(a.get());
    group->AddChild(b.get());

    CNodeMemVisitor visitor;
    group->AcceptVisitor(&visitor);
    const auto& summary = visitor.GetSceneMemSummaryMap();
    // Must hold before going on, because at() throws for a missing key.
    ASSERT_TRUE(summary.count(CNodeMemVisitor::NT_EFFECT));
    EXPECT_EQ(summary.at(CNodeMemVisitor::NT_EFFECT).count, 1u);
    EXPECT_EQ(summary.at(CNodeMemVisitor::NT_EFFECT).bytes, effect->GetManageredMemBytes());
    ASSERT_TRUE(summary.count(CNodeMemVisitor::NT_STATE_SET));
    EXPECT_EQ(summary.at(CNodeMemVisitor::NT_STATE_SET).count, 2u) << "the two techniques with a state set";
    EXPECT_EQ(summary.at(CNodeMemVisitor::NT_STATE_SET).bytes,
              effect->GetTechnique(0)->GetStateSet()->GetManageredMemBytes() +
                  effect->GetTechnique(1)->GetStateSet()->GetManageredMemBytes());
}

TEST(NodeMemVisitorCaptions, EveryTypeHasItsCaption)
{
    EXPECT_EQ(CNodeMemVisitor::GetNodeTypeString(CNodeMemVisitor::NT_PAGED_NODE), L"CPagedNode");
    EXPECT_EQ(CNodeMemVisitor::GetNodeTypeString(CNodeMemVisitor::NT_SCENE_NODE), L"CSceneNode");
    EXPECT_EQ(CNodeMemVisitor::GetNodeTypeString(CNodeMemVisitor::NT_EFFECT), L"CEffect");
    // Values outside the known types, above or below, get a fixed caption, so a caller need not
    // check the range first.
    EXPECT_EQ(CNodeMemVisitor::GetNodeTypeString(NodeType(18)), L"UnknownNodeType");
    EXPECT_EQ(CNodeMemVisitor::GetNodeTypeString(NodeType(-1)), L"UnknownNodeType");
}

TEST(LodVisualNode, AnInvalidLevelIsLoggedAndLeavesTheListAlone)
{
    CLogCapture log;
    CRefPtr<CLodVisualNode> node = new CLodVisualNode;
    CRefPtr<CRenderable> renderable = new CTestRenderable;
    node->AddLodRenderable(CLodVisualNode::LEVEL_2, renderable.get());
    // Starts with one entry, so that a list left alone can be told from one that was emptied.
    std::vector<CRefPtr<CRenderable>> list{renderable};
    // Not one of the levels, so the call logs and returns before it touches the list. The next
    // call has a valid level and replaces the contents, even with nothing.
    node->GetLodRenderables(static_cast<CLodVisualNode::EnLodLevel>(4), list);
    EXPECT_EQ(log.Count(L"LOD level invalid.", LL_INVALID_ARGUMENT), 1);
    EXPECT_EQ(list.size(), 1u);
    node->GetLodRenderables(CLodVisualNode::LEVEL_1, list);
    EXPECT_TRUE(list.empty()) << "a level without renderables empties the list";
    node->GetLodRenderables(CLodVisualNode::LEVEL_2, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].get(), renderable.get());
}

} // namespace
} // namespace kbe
