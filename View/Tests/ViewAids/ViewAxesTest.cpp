// The view axes' one mesh (cube and three arrows along their axes) and the anchor sphere's
// sphere and three discs in the coordinate planes.

#include "Support/TestBackend.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewAxes.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kbe {
namespace {

struct Mesh
{
    std::vector<CVec3<float>> positions;
    std::vector<CColor> colours;
    const CStateSet* states = nullptr;

    explicit Mesh(const CGroupNode& group)
    {
        auto* node = dynamic_cast<CVisualNode*>(group.GetChild(0));
        auto* renderable = node ? dynamic_cast<CPrimitiveRenderable*>(node->GetRenderable(0)) : nullptr;
        if (!renderable)
            return;
        renderable->GetVertexArray(positions);
        renderable->GetColorArray(colours);
        states = renderable->GetStateSet();
    }
    /// The largest reach along each axis of the vertices of one colour.
    CVec3<float> Reach(const CColor& colour) const
    {
        CVec3<float> reach(-1e30f, -1e30f, -1e30f);
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (colours[i] == colour)
                reach = CVec3<float>(std::max(reach.x, positions[i].x), std::max(reach.y, positions[i].y),
                                     std::max(reach.z, positions[i].z));
        return reach;
    }
};

class ViewAids : public ::testing::Test
{
protected:
    test::CTestBackend m_backend;
};

TEST_F(ViewAids, ViewAxesArrowsPointAlongTheirAxes)
{
    const CVec3<float> origin(1, 2, 3);
    const CRefPtr<CViewAxes> axes = new CViewAxes(origin, 0.2f, 0.05f, 1.0f, 0.1f, 0.25f, false);
    ASSERT_EQ(axes->NumChildren(), 1u);
    EXPECT_FALSE(axes->GetIsShowDirScripts());
    const Mesh mesh(*axes);
    ASSERT_EQ(mesh.positions.size(), 36u + 3u * (12u * 18u + 6u * 18u)) << "cube and three 18-segment arrows";
    EXPECT_EQ(mesh.colours.size(), mesh.positions.size());
    EXPECT_EQ(mesh.colours.front(), CColor(170, 170, 170, 255));

    struct Case
    {
        CColor colour;
        int axis;
    };
    for (const Case& c : {Case{CColor::Red, 0}, Case{CColor::Green, 1}, Case{CColor::Blue, 2}}) {
        const CVec3<float> reach = mesh.Reach(c.colour);
        for (int i = 0; i < 3; ++i) {
            const float expected = origin[i] + (i == c.axis ? 1.25f : 0.1f);
            EXPECT_NEAR(reach[i], expected, i == c.axis ? 1e-3f : 2e-3f) << "arrow " << c.axis << " axis " << i;
        }
    }
    ASSERT_NE(mesh.states, nullptr);
    EXPECT_EQ(mesh.states->GetVertexColourTracking(), 3);
}

TEST_F(ViewAids, AnchorSphereDiscsLieInTheCoordinatePlanes)
{
    const CColor sphere(200, 200, 0), xy(255, 0, 0), yz(0, 255, 0), xz(0, 0, 255);
    const CRefPtr<CAnchorSphere> anchor = new CAnchorSphere(2.0f, sphere, xy, yz, xz);
    ASSERT_EQ(anchor->NumChildren(), 1u);
    const Mesh mesh(*anchor);
    EXPECT_EQ(mesh.colours.size(), mesh.positions.size());
    EXPECT_EQ(mesh.positions.size() % 3, 0u) << "one triangle list";
    EXPECT_NEAR(mesh.Reach(sphere).x, 2.0f, 1e-3f);
    // Radius 2.4, thickness 0.02 along each disc's axis.
    const CVec3<float> a = mesh.Reach(xy), b = mesh.Reach(yz), c = mesh.Reach(xz);
    EXPECT_NEAR(a.x, 2.4f, 1e-3f);
    EXPECT_NEAR(a.y, 2.4f, 0.05f);
    EXPECT_NEAR(a.z, 0.02f, 1e-5f);
    EXPECT_NEAR(b.x, 0.02f, 1e-5f);
    EXPECT_NEAR(b.y, 2.4f, 0.05f);
    EXPECT_NEAR(c.y, 0.0f, 1e-5f) << "turned from +z towards -y";
    EXPECT_NEAR(c.x, 2.4f, 1e-3f);
    ASSERT_NE(mesh.states, nullptr);
    EXPECT_FLOAT_EQ(mesh.states->GetPolygonOffsetFactor(), -0.01f);
    EXPECT_FLOAT_EQ(mesh.states->GetPolygonOffsetUnits(), -1.0f);
    EXPECT_FALSE(mesh.states->GetClipPlaneEnabled());
}

} // namespace
} // namespace kbe
