// Infinite lines and rays clipped to the device's view at each visit that carries a device:
// with an identity view and projection the visible volume is the cube [−1, 1]³, so the clipped
// end points are easy to state. Also the node's own space, a view that misses the line, and
// the always-empty box.

#include "Support/TestBackend.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GInfiniteLine.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kbe {
namespace {

class InfiniteLine : public ::testing::Test
{
protected:
    InfiniteLine() { m_visitor.SetGraphicsDevice(m_device.get()); }

    static std::vector<CVec3f> Vertices(CVisualNode& node)
    {
        std::vector<CVec3f> vertices;
        static_cast<CPrimitiveRenderable*>(node.GetRenderable(0))->GetVertexArray(vertices);
        return vertices;
    }
    static void ExpectEnds(const std::vector<CVec3f>& vertices, const CVec3f& a, const CVec3f& b)
    {
        ASSERT_EQ(vertices.size(), 2u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(vertices[0][i], a[i], 1e-5) << "first, axis " << i;
            EXPECT_NEAR(vertices[1][i], b[i], 1e-5) << "second, axis " << i;
        }
    }

    test::CTestBackend m_backend;
    std::unique_ptr<CGraphicsDevice> m_device{CGraphicsDevice::CreateGraphicsDevice(nullptr)};
    CNodeVisitor m_visitor;
};

TEST_F(InfiniteLine, LineReachesTheViewEdgesBothWays)
{
    const struct
    {
        const char* name;
        CVec3f first, second;
        CVec3f a, b;
    } cases[] = {
        {"through the centre", {0, 0, 0}, {0.5f, 0, 0}, {-1, 0, 0}, {1, 0, 0}},
        {"both points beyond the view", {3, 0.5f, 0}, {4, 0.5f, 0}, {-1, 0.5f, 0}, {1, 0.5f, 0}},
        {"slanting", {0, 0, 0}, {1, 0.5f, 0}, {-1, -0.5f, 0}, {1, 0.5f, 0}},
        {"missing the view: two equal points", {0, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 2, 0}},
        {"no direction: two equal points", {0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CInfiniteLine> line = new CInfiniteLine(c.first, c.second, CColor::Red);
        line->AcceptVisitor(&m_visitor);
        ExpectEnds(Vertices(*line), c.a, c.b);
        for (const CVec3f& v : Vertices(*line))
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}

TEST_F(InfiniteLine, RayRunsFromItsOriginOnly)
{
    const struct
    {
        const char* name;
        CVec3f origin, direction;
        CVec3f a, b;
    } cases[] = {
        {"origin inside", {0.5f, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}},
        {"origin beyond, pointing in", {3, 0, 0}, {-2, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
        {"origin beyond, pointing away", {3, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CInfiniteRay> ray = new CInfiniteRay(c.origin, c.direction, CColor::Red);
        ray->AcceptVisitor(&m_visitor);
        ExpectEnds(Vertices(*ray), c.a, c.b);
    }
}

TEST_F(InfiniteLine, EachVisitFollowsTheViewAndTheNewPoints)
{
    const CRefPtr<CInfiniteLine> line = new CInfiniteLine({0, 0, 0}, {1, 0, 0}, CColor::Red);
    line->AcceptVisitor(&m_visitor);
    ExpectEnds(Vertices(*line), {-1, 0, 0}, {1, 0, 0});

    // The view moves by 0.5 along x: the visible stretch moves the other way.
    m_device->SetViewMatrix(CMatrix4f::MakeTranslation({0.5f, 0, 0}));
    line->AcceptVisitor(&m_visitor);
    ExpectEnds(Vertices(*line), {-1.5f, 0, 0}, {0.5f, 0, 0});

    // A visit without a device leaves the vertices as they are.
    line->SetLine({0, 0.25f, 0}, {1, 0.25f, 0});
    CNodeVisitor deviceless;
    line->AcceptVisitor(&deviceless);
    ExpectEnds(Vertices(*line), {-1.5f, 0, 0}, {0.5f, 0, 0});
    line->AcceptVisitor(&m_visitor);
    ExpectEnds(Vertices(*line), {-1.5f, 0.25f, 0}, {0.5f, 0.25f, 0});
}

TEST_F(InfiniteLine, ClipsInTheNodesOwnSpace)
{
    // The node is drawn moved by 0.5 along x, so its own line must stop 0.5 short of the view's
    // edges: drawn, it spans the view exactly once.
    const CRefPtr<CInfiniteLine> line = new CInfiniteLine({0, 0, 0}, {1, 0, 0}, CColor::Red);
    line->SetPosition({0.5f, 0, 0});
    line->AcceptVisitor(&m_visitor);
    ExpectEnds(Vertices(*line), {-1.5f, 0, 0}, {0.5f, 0, 0});
    const CMatrix4f& world = *line->GetAbsoluteTransform(nullptr);
    ExpectEnds({world.TransformPoint(Vertices(*line)[0]), world.TransformPoint(Vertices(*line)[1])}, {-1, 0, 0},
               {1, 0, 0});
}

TEST_F(InfiniteLine, IsAnUnlitOverlayWithoutBounds)
{
    const CRefPtr<CInfiniteLine> line = new CInfiniteLine({0, 0, 0}, {1, 0, 0}, CColor::Red);
    const CRefPtr<CInfiniteRay> ray = new CInfiniteRay({0, 0, 0}, {1, 0, 0}, CColor::Red);
    for (CVisualNode* node : {static_cast<CVisualNode*>(line.get()), static_cast<CVisualNode*>(ray.get())}) {
        EXPECT_EQ(node->Flags(), int(SNF_OVERLAY));
        EXPECT_TRUE(node->IsOverlayNode());
        ASSERT_EQ(node->GetRenderableCount(), 1u);
        CRenderable* renderable = node->GetRenderable(0);
        EXPECT_EQ(renderable->PrimitiveType(), OT_LINE_LIST);
        EXPECT_FALSE(renderable->GetStateSet()->GetLightingEnabled());
        node->AcceptVisitor(&m_visitor);
        EXPECT_FALSE(node->GetBoundingBox().IsValid());
    }

    line->SetColor(CColor::Green);
    std::vector<CColor> colours;
    static_cast<CPrimitiveRenderable*>(line->GetRenderable(0))->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(2, CColor::Green));
    // Clipping again keeps them.
    line->AcceptVisitor(&m_visitor);
    static_cast<CPrimitiveRenderable*>(line->GetRenderable(0))->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(2, CColor::Green));
}

} // namespace
} // namespace kbe
