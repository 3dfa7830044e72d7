// The shading-wireframe pair: renderables counted and handed out across both nodes, boxes
// and ray picks through the shaded node, box changes passed to both without events of its own.

#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GSceneQuery.h>
#include <Brannick/GShadingWireframe.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

using test::CEventRecorder;
using test::CTestRenderable;

// Puts two touching cubes in a shaded node and one distant cube in a wireframe node, then asks the
// pair that joins them, so that a count, box or hit tells which node it came from. The fixture
// keeps its own references to the nodes and renderables, which lets the tests compare the pair's
// answers with the objects behind them. Cube builds boxes with the same range on all three axes.
CBox3<float> Cube(float low, float high)
{
    return {{low, low, low}, {high, high, high}};
}

class ShadingWireframe : public ::testing::Test
{
protected:
    ShadingWireframe()
    {
        m_shading->AddRenderable(m_shaded[0].get());
        m_shading->AddRenderable(m_shaded[1].get());
        m_wireframe->AddRenderable(m_wire.get());
    }

    CRefPtr<CTestRenderable> m_shaded[2] = {new CTestRenderable(Cube(0, 1)), new CTestRenderable(Cube(1, 2))};
    CRefPtr<CTestRenderable> m_wire = new CTestRenderable(Cube(10, 11));
    CRefPtr<CVisualNode> m_shading = new CVisualNode;
    CRefPtr<CVisualNode> m_wireframe = new CVisualNode;
    // Declared last because it takes both nodes. They are still empty at that point and the
    // constructor body fills them afterwards, so the pair has to ask the nodes when it is called.
    CRefPtr<CShadingWireframe> m_pair = new CShadingWireframe(m_shading.get(), m_wireframe.get());
};

TEST_F(ShadingWireframe, RenderablesRunFromTheShadedNodeIntoTheWireframeNode)
{
    EXPECT_EQ(m_pair->GetRenderableCount(), 3u);
    EXPECT_EQ(m_pair->GetRenderable(0), m_shaded[0].get());
    EXPECT_EQ(m_pair->GetRenderable(1), m_shaded[1].get());
    EXPECT_EQ(m_pair->GetRenderable(2), m_wire.get()) << "the shaded count is the wireframe's first";
    EXPECT_EQ(m_pair->GetRenderable(3), nullptr);
    EXPECT_EQ(m_pair->GetRenderable(100), nullptr);
    EXPECT_EQ(m_shaded[0]->GetSceneNode(), m_shading.get()) << "the nodes keep their renderables";
    EXPECT_EQ(m_pair->GetShadingObject(), m_shading);
    EXPECT_EQ(m_pair->GetWireframeObject(), m_wireframe);

    // Copying shares the nodes instead of cloning them, so the wireframe node's count goes from 2
    // to 3.
    const CRefPtr<CShadingWireframe> copy = new CShadingWireframe(*m_pair);
    EXPECT_EQ(copy->GetWireframeObject(), m_wireframe);
    EXPECT_EQ(m_wireframe->GetRefCount(), 3) << "the test, the pair and its copy";
}

TEST_F(ShadingWireframe, BoxesGoThroughTheShadedNodeAndChangesReachBoth)
{
    // Cube(0, 1) and Cube(1, 2) join to 0..2. Had the wireframe's cube been counted, the box would
    // reach 11.
    EXPECT_EQ(m_pair->GetBoundingBox(), Cube(0, 2));

    CEventRecorder pair(*m_pair), shading(*m_shading), wireframe(*m_wireframe);
    m_pair->DirtyBoundingBox();
    EXPECT_TRUE(pair.Events().empty());
    EXPECT_EQ(shading.Count(SNE_BOUNDING_BOX_DIRTY), 1);
    EXPECT_EQ(wireframe.Count(SNE_BOUNDING_BOX_DIRTY), 1);

    m_pair->SetBoundingBox(Cube(-5, 5));
    EXPECT_EQ(m_shading->GetBoundingBox(), Cube(-5, 5));
    EXPECT_EQ(m_wireframe->GetBoundingBox(), Cube(-5, 5));
}

TEST_F(ShadingWireframe, RayPicksSeeOnlyTheShadedGeometryExceptTheInheritedRecordTest)
{
    const CRay3f throughWire({10.5f, 10.5f, -100}, {10.5f, 10.5f, 100});
    // x = y = 0.5 lies in the first shaded cube and outside the second, which starts at 1, hence
    // the single result below.
    const CRay3f throughShaded({0.5f, 0.5f, -100}, {0.5f, 0.5f, 100});
    float distance = 1e30f;
    EXPECT_FALSE(m_pair->HitTest(throughWire, distance, 0, 0));
    EXPECT_TRUE(m_pair->HitTest(throughShaded, distance, 0, 0));

    std::vector<RaySceneQueryResult> results;
    EXPECT_FALSE(m_pair->HitTestEX(throughWire, results, 0, 0));
    EXPECT_TRUE(m_pair->HitTestEX(throughShaded, results, 0, 0));
    EXPECT_EQ(results.size(), 1u);

    // The five-argument form is the visual node's own: the pair's box (the shaded one, here
    // widened to hold both) and then the renderables of both nodes.
    m_pair->SetBoundingBox(Cube(0, 11));
    // The record of the shaded pick is still in the list; without the clear the count below would
    // be 2.
    results.clear();
    EXPECT_TRUE(m_pair->HitTestEX(throughWire, results, 0, 0, nullptr));
    EXPECT_EQ(results.size(), 1u);
}

} // namespace
} // namespace kbe
