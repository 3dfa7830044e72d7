// Visual-node helpers: priorities by size (the empty box at once), renderables filled in one
// call or in one colour, and a shared material that leaves the node's old state set alone.

#include "Support/TestBackend.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVisualNodeHelper.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Checks the static helper functions against values worked out by hand: size measures that turn a
// box into a small integer, array filling on a primitive renderable, and materials applied to
// whole nodes. Extents takes edge lengths and puts the box's corner at (1, 2, 3), so a measure
// that used a coordinate in place of a length would show. The size table runs without a backend;
// the tests on renderables and state sets run inside the fixture that holds one.
CBox3<float> Extents(float x, float y, float z)
{
    return {{1, 2, 3}, {1 + x, 2 + y, 3 + z}};
}

TEST(VisualNodePriority, EachMeasureCountsItsOrdersOfMagnitude)
{
    struct Case
    {
        CBox3<float> box;
        // Each value is the number of powers of ten, from 10 up, that the measure strictly
        // exceeds: 10 gives 0, 20 gives 1, 100 still gives 1, and 1000.5 gives 3. The area is the
        // sum of three different faces, so the 10 x 1 x 1 box has area 21 and counts 1, while its
        // largest face of 10 counts 0.
        int maxLength, area, maxArea, volume;
    };
    // The 1e30 row has areas near 1e60 and a volume near 1e90, beyond the largest float of about
    // 3.4e38, so it passes only if the products are not formed as floats.
    const Case cases[] = {
        // 20 → 1; 100 + 60 + 15 = 175 → 2; 20 · 5 = 100 → 1; 300 → 2.
        {Extents(5, 20, 3), 1, 2, 1, 2},
        {Extents(10, 1, 1), 0, 1, 0, 0},
        {Extents(1, 1, 1), 0, 0, 0, 0},
        {Extents(0, 0, 0), 0, 0, 0, 0},
        {Extents(1000.5f, 1, 1), 3, 3, 3, 3},
        {Extents(1e30f, 1e30f, 1e30f), 30, 60, 60, 90},
        // Empty, and empty on one axis only: no measure at all.
        {CBox3<float>(), 0, 0, 0, 0},
        {CBox3<float>({0, 0, 0}, {100, -1, 100}), 0, 0, 0, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(CVisualNodeHelper::ComputePiroirtyByMaxLength(c.box), c.maxLength);
        EXPECT_EQ(CVisualNodeHelper::ComputePriorityByArea(c.box), c.area);
        EXPECT_EQ(CVisualNodeHelper::ComputePriorityByMaxArea(c.box), c.maxArea);
        EXPECT_EQ(CVisualNodeHelper::ComputePriorityByVolume(c.box), c.volume);
    }
}

// The backend empties the state-set pool when it goes.
class VisualNodeHelper : public ::testing::Test
{
protected:
    // The fixture outlives the test body, so the nodes, renderables and sets held by a test's
    // local references are released before the backend goes.
    CTestBackend m_backend;
};

TEST_F(VisualNodeHelper, IndexedDataFillsEveryAttribute)
{
    std::vector<CVec3<float>> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, normals(3, {0, 0, 1});
    std::vector<unsigned> indices = {0, 1, 2};
    std::vector<CColor> colours = {CColor::Red, CColor::Green, CColor::Blue};
    std::vector<CVec2<float>> coordinates = {{0, 0}, {1, 0}, {0, 1}};
    const CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
    CVisualNodeHelper::SetIndexedData(r.get(), positions, indices, normals, colours, coordinates);
    std::vector<CVec3<float>> p, n;
    std::vector<unsigned> i;
    std::vector<CColor> c;
    std::vector<CVec2<float>> t;
    r->GetVertexArray(p);
    r->GetIndexArray(i);
    r->GetNormalArray(n);
    r->GetColorArray(c);
    r->GetTextureArray(0, t);
    EXPECT_EQ(p, positions);
    EXPECT_EQ(i, indices);
    EXPECT_EQ(n, normals);
    EXPECT_EQ(c, colours);
    EXPECT_EQ(t, coordinates);
}

TEST_F(VisualNodeHelper, SingleColourCoversTheVertexCountWhenNoCountIsGiven)
{
    const CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
    r->SetVertexArray(std::vector<CVec3<float>>(36, {1, 2, 3}), false);
    const CColor colour(1, 2, 3, 4);
    // A count of 0 means that the vertex array decides, which is why the 36 positions are set
    // first.
    CVisualNodeHelper::SetSingleColor(r.get(), colour, 0);
    std::vector<CColor> colours;
    r->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(36, colour));
}

TEST_F(VisualNodeHelper, MaterialIsASharedCopyAndTheOldSetStays)
{
    const CColor old(9, 9, 9, 255);
    const CRefPtr<CStateSet> common = new CStateSet;
    common->SetDiffuse(old);
    // Both renderables of each node get the same common set, so an edit made in place would show
    // on all four of them.
    const auto node = [&common] {
        CRefPtr<CVisualNode> n = new CVisualNode;
        for (int i = 0; i < 2; ++i) {
            CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
            r->SetStateSet(common.get());
            n->AddRenderable(r.get());
        }
        return n;
    };
    const CRefPtr<CVisualNode> a = node(), b = node();
    const CColor colour(200, 100, 50, 255);
    CVisualNodeHelper::SetMaterial(nullptr, a.get(), colour);
    CVisualNodeHelper::SetMaterial(nullptr, b.get(), colour);

    EXPECT_EQ(common->GetDiffuse(), old) << "the set the renderables shared is not changed";
    CStateSet* shared = a->GetNodeStateSet();
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared, common.get());
    EXPECT_EQ(shared->GetDiffuse(), colour);
    EXPECT_EQ(shared->GetAmbient(), colour);
    EXPECT_FALSE(shared->IsTransparent());
    EXPECT_EQ(b->GetNodeStateSet(), shared) << "the same colour gives the one shared set";
    // The second renderable is checked because the new set has to reach the whole node and not
    // just its first entry.
    EXPECT_EQ(a->GetRenderable(1)->GetStateSet(), shared);
}

TEST_F(VisualNodeHelper, TranslucentMaterialBlendsAndLeavesDepthUnwritten)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
    node->AddRenderable(r.get());
    // Alpha 128 makes the colour translucent, where the 255 of the test above stayed opaque. Depth
    // testing stays on so that nearer solid geometry still hides the node.
    CVisualNodeHelper::SetMaterial(nullptr, node.get(), CColor(255, 0, 0, 128));
    const CStateSet* set = node->GetNodeStateSet();
    ASSERT_NE(set, nullptr) << "a node without a state set gets a new one";
    EXPECT_TRUE(set->IsTransparent());
    EXPECT_FALSE(set->GetDepthWriteEnabled());
    EXPECT_TRUE(set->GetDepthTestEnabled());

    // A null node is accepted; the check is simply that the call returns.
    CVisualNodeHelper::SetMaterial(nullptr, nullptr, CColor::Red);
}

} // namespace
} // namespace kbe
