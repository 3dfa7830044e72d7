// The auto-transform node on the recording backend: the pixel size it keeps at a depth for
// perspective and orthographic projections, the screen- and eye-facing turns, the position
// rules, what an unchanged frame leaves alone, and its place in its scene's update set.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

/// A perspective projection (row vectors) with element 5 = cot(fov / 2), aspect 1, near 1,
/// far 1000.
CMatrix4f Perspective(float p5)
{
    // With row vectors, the −1 in element 11 copies −z into w, so the divide shrinks things with
    // depth. The z terms map the near plane to −1 and the far plane to 1: at z = −1, 1001/999 −
    // 2000/999 = −1.
    const float n = 1.0f, f = 1000.0f;
    return CMatrix4f(p5, 0, 0, 0, 0, p5, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0);
}

/// An orthographic projection of a view 2 / p5 high, near 1, far 1000.
CMatrix4f Orthographic(float p5)
{
    // Here w stays 1, so size on screen does not depend on depth. Depth still runs from −1 to 1:
    // at z = −1000, 2000/999 − 1001/999 = 1.
    const float n = 1.0f, f = 1000.0f;
    return CMatrix4f(p5, 0, 0, 0, 0, p5, 0, 0, 0, 0, -2 / (f - n), 0, 0, 0, -(f + n) / (f - n), 1);
}

// The first three elements of a row. For rows 0 to 2 that is a local axis in world space, and its
// length is the node's scale along it; row 3 would be the translation.
CVec3f Row(const CMatrix4f& m, int row)
{
    return {m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]};
}

// The tolerance is absolute and per component, so callers that compare small scaled axes pass one
// relative to the expected size.
void ExpectNear(const CVec3f& actual, const CVec3f& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// The eye at the origin looking along −z (identity view) on a 600-pixel-high viewport.
class AutoTransformNodeTest : public ::testing::Test
{
protected:
    // 1.732 is cot(30°), a 60° field of view. Only the 600-pixel height enters the expected sizes,
    // not the width. Tests replace the matrices freely because each test gets a fresh fixture.
    AutoTransformNodeTest()
    {
        m_device.SetViewport(0, 0, 800, 600);
        m_device.SetViewMatrix(CMatrix4f());
        m_device.SetProjectionMatrix(Perspective(1.732f));
    }

    /// A node at the point, with a child leaf.
    CRefPtr<CAutoTransformNode> NodeAt(const CVec3f& position)
    {
        // Each call replaces m_child, so it belongs to the node built last.
        CRefPtr<CAutoTransformNode> node = new CAutoTransformNode;
        node->SetPosition(position);
        m_child = new test::CMade<CGroupNode>;
        node->AddChild(m_child.get());
        return node;
    }

    // The device is built from the backend's log, so the backend must be declared first; it is
    // then also destroyed after the device.
    CTestBackend m_backend;
    test::CDrawRecordingDevice m_device{m_backend.Log()};
    CRefPtr<CGroupNode> m_child;
};

// One pixel is 2d / (p5 · H) in perspective: about 0.01925 at depth 10 and 0.07698 at 40. In the
// orthographic cases the depth drops out, and both give 2 / 60 = 0.0333.
TEST_F(AutoTransformNodeTest, OnePixelIsTwoDOverP5HAtTheNodesDepth)
{
    struct Case
    {
        std::string name;
        CMatrix4f projection;
        float depth;
        float expected;
    };
    const std::vector<Case> cases = {
        {"perspective at 10", Perspective(1.732f), 10.0f, 2.0f * 10.0f / (1.732f * 600.0f)},
        {"perspective at 40", Perspective(1.732f), 40.0f, 2.0f * 40.0f / (1.732f * 600.0f)},
        {"orthographic at 10", Orthographic(0.1f), 10.0f, 2.0f / (0.1f * 600.0f)},
        {"orthographic at 400", Orthographic(0.1f), 400.0f, 2.0f / (0.1f * 600.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.SetProjectionMatrix(c.projection);
        const CRefPtr<CAutoTransformNode> node = NodeAt({3.0f, -2.0f, -c.depth});
        // The zoom scale getter takes no device, so the absolute transform is asked for first,
        // with the device whose matrices and viewport give the scale.
        const CMatrix4f* world = node->GetAbsoluteTransform(&m_device);
        ASSERT_NE(world, nullptr);
        EXPECT_NEAR(node->GetZoomScale(), c.expected, c.expected * 1e-5f);
        // A child square of 100 local units covers 100 pixels: its x axis is one pixel long.
        ExpectNear(Row(*world, 0), {c.expected, 0, 0}, c.expected * 1e-5f);
        ExpectNear(world->GetTranslation(), {3.0f, -2.0f, -c.depth}, 1e-5f);
        // The child follows the node's transform.
        EXPECT_EQ(*m_child->GetAbsoluteTransform(&m_device), *world);
    }
    // The figure of the formula: 60° field of view, depth 10, 600 pixels.
    EXPECT_NEAR(2.0f * 10.0f / (1.732f * 600.0f), 0.01925f, 1e-5f);
}

TEST_F(AutoTransformNodeTest, AtOrBehindTheEyeTheLastTransformStaysAndTheZoomIsOne)
{
    const CRefPtr<CAutoTransformNode> node = NodeAt({0, 0, -10});
    // Kept by value: the getter returns a pointer, and what it points to may change on the next
    // read.
    const CMatrix4f before = *node->GetAbsoluteTransform(&m_device);
    // Depths 0 and −5, where the perspective formula would give a zero or negative scale. The kept
    // transform still has the old translation, so the new position does not show either.
    for (const float z : {0.0f, 5.0f}) {
        SCOPED_TRACE(z);
        node->SetPosition({0, 0, z});
        EXPECT_EQ(*node->GetAbsoluteTransform(&m_device), before);
        EXPECT_EQ(node->GetZoomScale(), 1.0f);
    }
}

// Zoomable means that the projection may shrink the node with distance, so no pixel scale is
// applied; at depth 10 it would otherwise be about 0.01925.
TEST_F(AutoTransformNodeTest, AZoomableNodeKeepsScaleOneAndStillTurns)
{
    const CRefPtr<CAutoTransformNode> node = NodeAt({0, 0, -10});
    node->SetZoomable(true);
    node->SetAutoRotateMode(CAutoTransformNode::ARM_ALIGN_TO_SCREEN);
    // A camera turned 90° about y: the screen's right is world −z.
    CMatrix4f view = CMatrix4f::MakeRotationAboutAxis(std::acos(0.0f), {0, 0, 0}, {0, 1, 0});
    // The quarter turn puts the node beside the eye, at a depth of about zero. The turn is still
    // expected there, since a zoomable node needs no scale from its depth.
    m_device.SetViewMatrix(view);
    const CMatrix4f world = *node->GetAbsoluteTransform(&m_device);
    EXPECT_EQ(node->GetZoomScale(), 1.0f);
    // The first three rows of the inverse view are the camera's axes in world space. With scale
    // one they compare directly with the node's rows.
    const CMatrix4f& viewInverse = m_device.GetViewInverseMatrix();
    for (int row = 0; row < 3; ++row)
        ExpectNear(Row(world, row), Row(viewInverse, row), 1e-6f);
}

// The roll keeps the camera's up apart from world y, and the node sits off the view line so that
// the two modes must give different turns. Facing the screen gives a z axis of (0, 0, 1); facing
// the eye gives (−4, −3, 10) / √125, about (−0.358, −0.268, 0.894).
TEST_F(AutoTransformNodeTest, TheTurnsFaceTheScreenOrTheEye)
{
    // The eye at (0, 0, 10) looking down −z, turned 30° about the view line.
    const CMatrix4f eyeToWorld =
        CMatrix4f::MakeRotationAboutAxis(0.5236f, {0, 0, 0}, {0, 0, 1}) * CMatrix4f::MakeTranslation({0, 0, 10});
    m_device.SetViewMatrix(eyeToWorld.Inverse());
    const CMatrix4f& viewInverse = m_device.GetViewInverseMatrix();
    const CVec3f eye = viewInverse.GetTranslation();

    const CRefPtr<CAutoTransformNode> node = NodeAt({4, 3, 0});
    node->SetAutoRotateMode(CAutoTransformNode::ARM_ALIGN_TO_SCREEN);
    CMatrix4f world = *node->GetAbsoluteTransform(&m_device);
    // The rows carry the pixel scale, so they are divided by it before they are compared with unit
    // axes.
    const float s = node->GetZoomScale();
    for (int row = 0; row < 3; ++row)
        ExpectNear(Row(world, row) * (1.0f / s), Row(viewInverse, row), 1e-5f);

    // Changing the mode alone must make the next read compute a new transform; the position and
    // the camera stay the same.
    node->SetAutoRotateMode(CAutoTransformNode::ARM_FACE_EYE_POINT);
    world = *node->GetAbsoluteTransform(&m_device);
    const float t = node->GetZoomScale();
    // Local z points from the node to the eye; local x is square to it and to the camera's up.
    const CVec3f toEye = (eye - CVec3f(4, 3, 0)).Normalized();
    ExpectNear(Row(world, 2) * (1.0f / t), toEye, 1e-5f);
    EXPECT_NEAR((Row(world, 0) * (1.0f / t)).Dot(Row(viewInverse, 1)), 0.0f, 1e-5f);
    // Local y is what remains of the camera's up once its part along local z is taken away, so its
    // cosine with up is √(1 − (z · up)²). The positive root also rules out an upside-down node.
    EXPECT_NEAR((Row(world, 1) * (1.0f / t)).Dot(Row(viewInverse, 1)),
                std::sqrt(1 - toEye.Dot(Row(viewInverse, 1)) * toEye.Dot(Row(viewInverse, 1))), 1e-4f);

    // An eye on the node gives a finite turn.
    node->SetPosition(eye);
    node->SetAutoRotateMode(CAutoTransformNode::ARM_FACE_EYE_POINT);
    // In perspective a node at depth 0 keeps its last transform, so the turn would not be
    // exercised. The orthographic scale does not depend on depth.
    m_device.SetProjectionMatrix(Orthographic(0.1f));
    world = *node->GetAbsoluteTransform(&m_device);
    // Normalizing the zero vector from node to eye could give NaN, which would spread through the
    // matrix.
    for (float value : world.m)
        EXPECT_TRUE(std::isfinite(value));
}

// The parent's depth of 20 gives s = 40 / 1039.2, about 0.0385, so an offset of 10 pixels becomes
// 0.385 world units and the node lands at x = 2.385.
TEST_F(AutoTransformNodeTest, WithoutPositionZoomTheOffsetFromTheParentIsInPixels)
{
    const CRefPtr<CGroupNode> parent = new test::CMade<CGroupNode>;
    parent->SetPosition({2, 1, -20});
    const CRefPtr<CAutoTransformNode> node = NodeAt({10, 0, 0});
    parent->AddChild(node.get());
    node->SetPosZoomable(false);
    const CMatrix4f world = *node->GetAbsoluteTransform(&m_device);
    const float s = node->GetZoomScale();
    EXPECT_NEAR(s, 2.0f * 20.0f / (1.732f * 600.0f), 1e-6f);
    ExpectNear(world.GetTranslation(), CVec3f(2, 1, -20) + CVec3f(10 * s, 0, 0), 1e-5f);
}

TEST_F(AutoTransformNodeTest, AnUnchangedFrameDirtiesNothingBelowTheNode)
{
    const CRefPtr<CScene> scene = new CScene;
    const CRefPtr<CAutoTransformNode> node = NodeAt({0, 0, -10});
    scene->GetRootNode()->AddChild(node.get());
    m_child->SetPosition({1, 0, 0});
    node->UpdateAutoTransform(&m_device);
    // This read clears the child's dirty flag. Without it the flag would already be set, and the
    // checks below could not tell whether an update had set it.
    m_child->GetAbsoluteTransform(&m_device);
    ASSERT_FALSE(m_child->IsDirtyTransform());

    node->UpdateAutoTransform(&m_device);
    EXPECT_FALSE(m_child->IsDirtyTransform()) << "the same matrices give the same transform";

    // With p5 = 1 the scale grows from about 0.01925 to 20 / 600 = 0.0333, so the node's transform
    // really changes.
    m_device.SetProjectionMatrix(Perspective(1.0f));
    node->UpdateAutoTransform(&m_device);
    EXPECT_TRUE(m_child->IsDirtyTransform()) << "a new projection moves the children";
    // Reads with a device between updates answer the update's transform and do not recompute.
    const CMatrix4f updated = *node->GetAbsoluteTransform(&m_device);
    // Computed afresh, this projection would give 20 / 1800 = 0.0111. The node is in a scene and
    // has been updated, so reads keep the 0.0333 of that update, with a device or without one.
    m_device.SetProjectionMatrix(Perspective(3.0f));
    EXPECT_EQ(*node->GetAbsoluteTransform(&m_device), updated);
    EXPECT_EQ(*node->GetAbsoluteTransform(nullptr), updated);
}

TEST_F(AutoTransformNodeTest, TheNodeIsInTheUpdateSetOfExactlyItsSceneAndNeverCulledByItsBox)
{
    const CRefPtr<CScene> first = new CScene;
    const CRefPtr<CScene> second = new CScene;
    const CRefPtr<CAutoTransformNode> node = NodeAt({0, 0, -10});
    first->GetRootNode()->AddChild(node.get());
    EXPECT_EQ(first->GetPreComputeTransformNodeSet().count(node.get()), 1u);
    // The local reference keeps the node alive between its two scenes.
    first->GetRootNode()->RemoveChild(node.get());
    second->GetRootNode()->AddChild(node.get());
    EXPECT_EQ(first->GetPreComputeTransformNodeSet().count(node.get()), 0u);
    EXPECT_EQ(second->GetPreComputeTransformNodeSet().count(node.get()), 1u);
    second->GetRootNode()->RemoveChild(node.get());
    EXPECT_TRUE(second->GetPreComputeTransformNodeSet().empty());

    CFrustum frustum;
    // A box far from the node at (0, 0, −10), which an ordinary box test would reject. The
    // position starts as outside, so the inside result must come from the call.
    frustum.SetByBox(CBox3<float>({100, 100, 100}, {101, 101, 101}), {0, 0, -1});
    EnContainPos position = CP_OUTSIDE;
    EXPECT_TRUE(node->CheckBoxInFrustum(frustum, position));
    EXPECT_EQ(position, CP_INSIDE);
}

TEST_F(AutoTransformNodeTest, ACopyKeepsTheSettingsInAnAnimableOfItsOwn)
{
    const CRefPtr<CAutoTransformNode> node = NodeAt({0, 0, -10});
    node->SetAutoRotateMode(CAutoTransformNode::ARM_FACE_EYE_POINT);
    node->SetZoomable(true);
    node->SetPosZoomable(false);
    const CRefPtr<CAutoTransformNode> copy = new CAutoTransformNode(*node);
    EXPECT_EQ(copy->GetAutoRotateMode(), CAutoTransformNode::ARM_FACE_EYE_POINT);
    EXPECT_TRUE(copy->IsZoomable());
    EXPECT_FALSE(copy->IsPosZoomable());
    // If the copy shared its settings object with the source, this change would show in the copy
    // too.
    node->SetAutoRotateMode(CAutoTransformNode::ARM_NONE);
    EXPECT_EQ(copy->GetAutoRotateMode(), CAutoTransformNode::ARM_FACE_EYE_POINT);
}

// A reference tree mirrors an auto-transform node as its reference form, which follows the
// source's settings, transform, visibility and children, and leaves with it.
TEST_F(AutoTransformNodeTest, AReferenceTreeMirrorsTheNodeAndFollowsItsSettings)
{
    const CRefPtr<CGroupNode> root = new CGroupNode;
    const CRefPtr<CAutoTransformNode> node = NodeAt({1, 2, -10});
    node->SetAutoRotateMode(CAutoTransformNode::ARM_ALIGN_TO_SCREEN);
    root->AddChild(node.get());
    // The node is already under the root, so the mirror has to build its references, children
    // included, while it is constructed.
    const CRefPtr<CRefGroupNode> mirror = new CRefGroupNode(root.get(), true, false);
    ASSERT_EQ(mirror->NumChildren(), 1u);
    // The cast checks the kind of reference: an auto-transform node needs its own form, while the
    // plain group below it becomes an ordinary group reference.
    auto* reference = dynamic_cast<CRefAutoTransformNode*>(mirror->GetChild(0));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetSource(), node.get());
    EXPECT_TRUE(reference->IsSyncVisibility());
    EXPECT_TRUE(reference->IsSyncTransform());
    EXPECT_FALSE(reference->IsSyncPriority());
    EXPECT_EQ(reference->GetAutoRotateMode(), CAutoTransformNode::ARM_ALIGN_TO_SCREEN);
    EXPECT_EQ(*reference->GetTransform(), *node->GetTransform());
    ASSERT_EQ(reference->NumChildren(), 1u);
    const auto* child = dynamic_cast<CRefGroupNode*>(reference->GetChild(0));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetSource(), m_child.get());

    // No update or device read comes between these changes and the checks, so the reference must
    // follow at once.
    node->SetAutoRotateMode(CAutoTransformNode::ARM_FACE_EYE_POINT);
    node->SetZoomable(true);
    node->SetPosZoomable(false);
    node->SetPosition({3, 4, -20});
    EXPECT_EQ(reference->GetAutoRotateMode(), CAutoTransformNode::ARM_FACE_EYE_POINT);
    EXPECT_TRUE(reference->IsZoomable());
    EXPECT_FALSE(reference->IsPosZoomable());
    EXPECT_EQ(*reference->GetTransform(), *node->GetTransform());
    node->SetVisible(false);
    EXPECT_FALSE(reference->IsVisible());

    // Its children change only with the source's.
    const CRefPtr<CGroupNode> other = new test::CMade<CGroupNode>;
    // The call returns true although nothing is added, so the result does not tell whether the
    // child list grew.
    EXPECT_TRUE(reference->AddChild(other.get()));
    EXPECT_EQ(reference->NumChildren(), 1u);
    node->AddChild(other.get());
    ASSERT_EQ(reference->NumChildren(), 2u);
    // The reference to the removed child goes and the other one moves up to index 0, which shows
    // that the right one was dropped.
    node->RemoveChild(m_child.get());
    ASSERT_EQ(reference->NumChildren(), 1u);
    EXPECT_EQ(dynamic_cast<CRefGroupNode*>(reference->GetChild(0))->GetSource(), other.get());
    node->Clear();
    EXPECT_EQ(reference->NumChildren(), 0u);

    // Its own transform ends the following.
    reference->SetPosition({0, 0, -5});
    EXPECT_FALSE(reference->IsSyncTransform());
    // Setting a position on the reference stops it following the auto-transform settings too, so
    // it keeps the eye-facing mode.
    node->SetAutoRotateMode(CAutoTransformNode::ARM_NONE);
    EXPECT_EQ(reference->GetAutoRotateMode(), CAutoTransformNode::ARM_FACE_EYE_POINT);

    // The reference is held here only by a plain pointer, so it must not be used once the mirror
    // has dropped it.
    root->RemoveChild(node.get());
    EXPECT_EQ(mirror->NumChildren(), 0u);
}

} // namespace
} // namespace kbe
