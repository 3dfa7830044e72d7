// The nearest scene depth inside a screen rectangle: what points, segments and triangles
// record, a triangle that covers the whole rectangle, depths outside the depth range, and a
// transformed node against the same geometry baked in world space.

#include "Support/TestCameras.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GFindNearestPointFromCameraInBox.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <vector>

namespace kbe::test {
namespace {

/// A camera at the origin looking along +Y (near 1, far 100) and a root group.
class NearestPointInBox : public StateFixture
{
protected:
    NearestPointInBox() { Device(); }

    CVisualNode* Add(EnPrimitiveType type, const std::vector<CVec3<float>>& positions,
                     const std::optional<CMatrix4<float>>& transform = std::nullopt)
    {
        auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false);
        std::vector<unsigned> indices(positions.size());
        for (unsigned i = 0; i < indices.size(); ++i)
            indices[i] = i;
        renderable->SetData(indices, positions, {}, {}, {}, {});
        renderable->SetPrimitiveType(type);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        if (transform)
            node->SetTransform(*transform);
        m_root->AddChild(node);
        return node;
    }

    /// The nearest depth in the rectangle, or none.
    std::optional<float> Find(const CVec2<float>& a = {-0.2f, -0.2f}, const CVec2<float>& b = {0.2f, 0.2f})
    {
        CFrustum frustum(4);
        CCameraHelper::GetFullFrustum(m_camera.get(), frustum);
        CFindNearestPointFromCameraInBox finder(frustum, a, b, m_camera->GetViewProjectionMatrix());
        m_root->AcceptVisitor(&finder);
        if (!finder.IsInterectingWithObjects())
            return std::nullopt;
        return finder.GetNearestZ();
    }

    /// The device depth of a point on the view axis at the distance.
    float DepthAt(float distance) const
    {
        return m_camera->GetViewProjectionMatrix().TransformPoint({0, distance, 0}).z;
    }

    CRefPtr<CCamera> m_camera =
        MakeCamera(CCamera::CT_PERSPECTIVE, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100, std::numbers::pi / 2, 1);
    CRefPtr<CGroupNode> m_root = new CGroupNode;
};

TEST_F(NearestPointInBox, PointsAloneAreNeverFound)
{
    Add(OT_POINT_LIST, {{0, 10, 0}, {0.1f, 5, 0.1f}});
    EXPECT_EQ(Find(), std::nullopt);
}

TEST_F(NearestPointInBox, SegmentsAndEdgesCountWhereTheyCrossTheRectangle)
{
    // A segment across the middle at distance 10, one that stays to the side of the
    // rectangle, and one beyond the far plane.
    Add(OT_LINE_LIST, {{-5, 10, 0}, {5, 10, 0}});
    Add(OT_LINE_LIST, {{6, 5, 6}, {8, 5, 6}});
    Add(OT_LINE_LIST, {{-5, 200, 0}, {5, 200, 0}});
    const std::optional<float> line = Find();
    ASSERT_TRUE(line);
    EXPECT_NEAR(*line, DepthAt(10), 1e-5f);

    // A triangle seen edge-on at distance 4 (in the plane z = 0).
    Add(OT_TRIANGLE_LIST, {{-1, 4, 0}, {1, 4, 0}, {0, 6, 0}});
    const std::optional<float> edgeOn = Find();
    ASSERT_TRUE(edgeOn);
    EXPECT_NEAR(*edgeOn, DepthAt(4), 1e-5f);
}

TEST_F(NearestPointInBox, ATriangleThatCoversTheRectangleIsFoundThroughItsCorners)
{
    // At distance 8, far larger than the rectangle: no edge crosses it. A plain node and a
    // transformed one (moved nearer) both count.
    Add(OT_TRIANGLE_LIST, {{-50, 8, -50}, {50, 8, -50}, {0, 8, 50}});
    const std::optional<float> plain = Find();
    ASSERT_TRUE(plain);
    EXPECT_NEAR(*plain, DepthAt(8), 1e-5f);

    Add(OT_TRIANGLE_LIST, {{-50, 8, -50}, {50, 8, -50}, {0, 8, 50}}, CMatrix4<float>::MakeTranslation({0, -2, 0}));
    const std::optional<float> moved = Find();
    ASSERT_TRUE(moved);
    EXPECT_NEAR(*moved, DepthAt(6), 1e-5f);
}

TEST_F(NearestPointInBox, ATransformedNodeAnswersAsTheSameGeometryBakedInWorldSpace)
{
    const CMatrix4<float> transform = CMatrix4<float>::MakeScale({2, 2, 2}) *
        CMatrix4<float>::MakeRotation({0, 0, 1}, 0.3f) * CMatrix4<float>::MakeTranslation({0.5f, 12, -0.3f});
    const std::vector<CVec3<float>> local{{-1, 0, -1}, {1, 0.5f, -1}, {0, -0.5f, 1},
                                          {-3, 2, 0},  {3, 1, 0.2f},  {0, 4, 0.1f}};
    std::vector<CVec3<float>> baked;
    for (const CVec3<float>& p : local)
        baked.push_back(transform.TransformPoint(p));
    for (const EnPrimitiveType type : {OT_TRIANGLE_LIST, OT_LINE_STRIP}) {
        SCOPED_TRACE(int(type));
        m_root->Clear();
        Add(type, local, transform);
        const std::optional<float> transformed = Find();
        m_root->Clear();
        Add(type, baked);
        const std::optional<float> world = Find();
        ASSERT_TRUE(transformed);
        ASSERT_TRUE(world);
        EXPECT_NEAR(*transformed, *world, 1e-5f);
    }

    // The box test skips what lies behind the best depth, and nothing nearer.
    m_root->Clear();
    Add(OT_TRIANGLE_LIST, {{-50, 30, -50}, {50, 30, -50}, {0, 30, 50}});
    Add(OT_TRIANGLE_LIST, local, transform);
    const std::optional<float> both = Find();
    ASSERT_TRUE(both);
    EXPECT_LT(*both, DepthAt(30));
}

} // namespace
} // namespace kbe::test
