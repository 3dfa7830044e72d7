// The screen-position node's matrix from the children's pixels to the world for a device's
// view and viewport, its plain transform without a device, its frustum answer, and the cull
// walk below it without level of detail.

#include "Support/TestBackend.h"
#include "Support/TestCameras.h"

#include <Brannick/GCullVisitor.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScreenPositionNode.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace kbe {
namespace {

/// Records whether level of detail was on when the walk reached a visual node.
class CLodRecordingVisitor : public CCullVisitor
{
public:
    void Visit(CVisualNode*) override { lodAtChild = IsLODEnable(); }
    bool lodAtChild = true;
};

class ScreenPositionNode : public ::testing::Test
{
protected:
    test::CTestBackend m_backend;
    std::unique_ptr<CGraphicsDevice> m_device{CGraphicsDevice::CreateGraphicsDevice(nullptr)};
};

TEST_F(ScreenPositionNode, ChildPixelsLandWhereTheDeviceShowsThem)
{
    // A perspective view from y = −5 and a viewport of 200 × 100 pixels.
    const CRefPtr<CCamera> camera =
        test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 2, 1, 100, std::numbers::pi / 3, 1);
    m_device->SetViewMatrix(camera->GetViewMatrix());
    m_device->SetProjectionMatrix(camera->GetProjectionMatrix());
    m_device->SetViewport(7, 9, 200, 100);

    const CRefPtr<CScreenPositionNode> node = new CScreenPositionNode({100, 50});
    const CRefPtr<CVisualNode> child = new CVisualNode;
    node->AddChild(child.get());
    const CMatrix4f* world = child->GetAbsoluteTransform(m_device.get());
    ASSERT_NE(world, nullptr);
    const struct
    {
        CVec3f pixel;
        CVec3f device;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{-100, -50, 0}, {-1, -1, 0}},
        {{10, 5, 0}, {0.1f, 0.1f, 0}},
        {{0, 0, 0.5f}, {0, 0, -0.5f}},
    };
    for (const auto& c : cases) {
        const CVec3f shown = m_device->GetViewProjectionMatrix().TransformPoint(world->TransformPoint(c.pixel));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(shown[i], c.device[i], 1e-4)
                << "pixel (" << c.pixel.x << ", " << c.pixel.y << ", " << c.pixel.z << "), axis " << i;
    }

    node->SetScreenPosition({0, 0});
    const CVec3f corner = m_device->GetViewProjectionMatrix().TransformPoint(
        child->GetAbsoluteTransform(m_device.get())->TransformPoint({}));
    EXPECT_NEAR(corner.x, -1.0f, 1e-4);
    EXPECT_NEAR(corner.y, -1.0f, 1e-4);
}

TEST_F(ScreenPositionNode, WithoutADeviceItIsAPlainGroup)
{
    const CRefPtr<CScreenPositionNode> node = new CScreenPositionNode({100, 50});
    node->SetPosition({1, 2, 3});
    const CMatrix4f* world = node->GetAbsoluteTransform(nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(*world, CMatrix4f::MakeTranslation({1, 2, 3}));
}

TEST_F(ScreenPositionNode, CullingNeverRejectsItAndUsesNoLevelOfDetailBelowIt)
{
    const CRefPtr<CScreenPositionNode> node = new CScreenPositionNode;
    CFrustum nowhere(4);
    EnContainPos position = CP_OUTSIDE;
    EXPECT_TRUE(node->CheckBoxInFrustum(nowhere, position));
    EXPECT_EQ(position, CP_INSIDE);

    const CRefPtr<CVisualNode> child = new CVisualNode;
    node->AddChild(child.get());
    CLodRecordingVisitor cull;
    cull.SetLODEnable(true);
    node->AcceptVisitor(&cull);
    EXPECT_FALSE(cull.lodAtChild);
    EXPECT_TRUE(cull.IsLODEnable());
}

} // namespace
} // namespace kbe
