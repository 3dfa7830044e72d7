// Local and absolute transforms of scene nodes through a hierarchy, in the row-vector order of
// the math library, their cache and its invalidation, and what a copy of a node owns.

#include "Support/TestRenderables.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>

namespace kbe {
namespace {

using test::CEventRecorder;
using test::CTestRenderable;
using test::CTestSceneNode;

constexpr float c_pi = 3.14159265358979f;

// Any non-null device: the animable only tells whether one was passed.
CGraphicsDevice* AnyDevice()
{
    static int token;
    return reinterpret_cast<CGraphicsDevice*>(&token);
}

void ExpectPoint(const CVec3<float>& actual, const CVec3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST(SceneNodeTransform, SettersReplaceTheWholeLocalMatrix)
{
    const CRefPtr<CTestSceneNode> node = new CTestSceneNode;
    EXPECT_EQ(node->GetTransform(), nullptr);

    node->SetRotate({0, 0, 0}, {0, 0, 1}, c_pi / 2);
    node->SetPosition({1, 2, 3});
    EXPECT_EQ(*node->GetTransform(), CMatrix4<float>::MakeTranslation({1, 2, 3})) << "the rotation is gone";

    node->SetScale({5, 5, 5}, {2, 2, 2});
    ExpectPoint(node->GetTransform()->TransformPoint({5, 5, 5}), {5, 5, 5});
    ExpectPoint(node->GetTransform()->TransformPoint({6, 5, 5}), {7, 5, 5});

    node->SetRotate({1, 0, 0}, {0, 0, 1}, c_pi / 2);
    ExpectPoint(node->GetTransform()->TransformPoint({1, 0, 0}), {1, 0, 0});
    ExpectPoint(node->GetTransform()->TransformPoint({2, 0, 0}), {1, 1, 0});
}

// The absolute matrix is the local one times the nearest ancestor's: a point is moved by
// the node first, then by its ancestors, outermost last.
TEST(SceneNodeTransform, AbsoluteMatrixAppliesTheNodeFirstThenItsAncestors)
{
    const CRefPtr<CGroupNode> grandparent = new CGroupNode;
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    const CRefPtr<CTestSceneNode> child = new CTestSceneNode;
    grandparent->AddChild(parent.get());
    parent->AddChild(child.get());

    grandparent->SetRotate({0, 0, 0}, {0, 0, 1}, c_pi / 2);
    child->SetPosition({10, 0, 0});
    EXPECT_EQ(parent->GetAbsoluteTransform(nullptr), grandparent->GetAbsoluteTransform(nullptr))
        << "a node without a transform takes its nearest ancestor's";
    ExpectPoint(child->GetAbsoluteTransform(nullptr)->TransformPoint({1, 0, 0}), {0, 11, 0});

    parent->SetPosition({0, 0, 5});
    ExpectPoint(child->GetAbsoluteTransform(nullptr)->TransformPoint({1, 0, 0}), {0, 11, 5});

    const CRefPtr<CTestSceneNode> alone = new CTestSceneNode;
    EXPECT_EQ(alone->GetAbsoluteTransform(nullptr), nullptr);
}

TEST(SceneNodeTransform, OnlyAReadWithADeviceCachesTheAbsoluteMatrix)
{
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    const CRefPtr<CTestSceneNode> child = new CTestSceneNode;
    parent->AddChild(child.get());
    child->SetPosition({1, 0, 0});

    child->GetAbsoluteTransform(nullptr);
    EXPECT_TRUE(child->IsDirtyTransform()) << "box computations read without a device";
    child->GetAbsoluteTransform(AnyDevice());
    EXPECT_FALSE(child->IsDirtyTransform());

    // A parent change reaches the cached child through the parent's DirtyTransform.
    parent->SetPosition({0, 2, 0});
    EXPECT_TRUE(child->IsDirtyTransform());
    ExpectPoint(child->GetAbsoluteTransform(AnyDevice())->TransformPoint({0, 0, 0}), {1, 2, 0});
    EXPECT_EQ(*child->GetAbsoluteTransform(nullptr), *child->GetAbsoluteTransform(AnyDevice()));
}

// A node detached from one parent and attached to another later must not keep the matrix
// (and box) of its former place.
TEST(SceneNodeTransform, ANodeReattachedElsewhereForgetsItsFormerPlace)
{
    const CRefPtr<CGroupNode> first = new CGroupNode;
    const CRefPtr<CGroupNode> second = new CGroupNode;
    first->SetPosition({100, 0, 0});
    second->SetPosition({0, 100, 0});
    const CRefPtr<CTestSceneNode> node = new CTestSceneNode(CBox3<float>({0, 0, 0}, {1, 1, 1}));
    node->SetPosition({1, 0, 0});
    first->AddChild(node.get());
    ExpectPoint(node->GetAbsoluteTransform(AnyDevice())->TransformPoint({0, 0, 0}), {101, 0, 0});
    EXPECT_EQ(node->GetBoundingBox().Min.x, 101.0f);

    first->RemoveChild(node.get());
    second->AddChild(node.get());
    ExpectPoint(node->GetAbsoluteTransform(AnyDevice())->TransformPoint({0, 0, 0}), {1, 100, 0});
    EXPECT_EQ(node->GetBoundingBox().Min.y, 100.0f);
}

// Most nodes have no ancestor with a transform and keep no composed matrix: their absolute
// matrix is their local one. Gaining such an ancestor and losing it again must each show.
TEST(SceneNodeTransform, TheAbsoluteMatrixFollowsAnAncestorsTransformComingAndGoing)
{
    const CRefPtr<CGroupNode> plain = new CGroupNode;
    const CRefPtr<CGroupNode> moved = new CGroupNode;
    const CRefPtr<CTestSceneNode> node = new CTestSceneNode;
    node->SetPosition({1, 0, 0});
    plain->AddChild(node.get());
    for (CGraphicsDevice* device : {static_cast<CGraphicsDevice*>(nullptr), AnyDevice()})
        EXPECT_EQ(*node->GetAbsoluteTransform(device), *node->GetTransform());

    plain->SetPosition({0, 3, 0});
    ExpectPoint(node->GetAbsoluteTransform(AnyDevice())->TransformPoint({0, 0, 0}), {1, 3, 0});
    ExpectPoint(node->GetAbsoluteTransform(nullptr)->TransformPoint({0, 0, 0}), {1, 3, 0});

    plain->RemoveChild(node.get());
    moved->AddChild(node.get());
    ExpectPoint(node->GetAbsoluteTransform(AnyDevice())->TransformPoint({0, 0, 0}), {1, 0, 0});
    node->SetPosition({2, 0, 0});
    ExpectPoint(node->GetAbsoluteTransform(nullptr)->TransformPoint({0, 0, 0}), {2, 0, 0});
    ExpectPoint(node->GetAbsoluteTransform(AnyDevice())->TransformPoint({0, 0, 0}), {2, 0, 0});
    // The kept answer of a clean node.
    ExpectPoint(node->GetAbsoluteTransform(nullptr)->TransformPoint({0, 0, 0}), {2, 0, 0});

    // A copy takes the composed matrix of a clean original as its own.
    plain->AddChild(node.get());
    node->GetAbsoluteTransform(AnyDevice());
    const CRefPtr<CTestSceneNode> copy = new CTestSceneNode(*node);
    plain->RemoveChild(node.get());
    ExpectPoint(copy->GetAbsoluteTransform(AnyDevice())->TransformPoint({0, 0, 0}), {2, 3, 0});
}

TEST(SceneNodeTransform, TransformChangesAnnounceThemselvesOnce)
{
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CTestSceneNode> child = new CTestSceneNode;
    group->AddChild(child.get());
    CEventRecorder groupEvents(*group);
    CEventRecorder childEvents(*child);

    group->SetPosition({1, 1, 1});
    EXPECT_EQ(groupEvents.Count(SNE_TRANSFORM_CHANGED), 1);
    EXPECT_EQ(childEvents.Count(SNE_TRANSFORM_CHANGED), 0) << "only the group itself sends event 5";
    EXPECT_GE(childEvents.Count(SNE_BOUNDING_BOX_DIRTY), 1);

    // An animation track drives the node through its animable.
    CAnimable* animable = child->GetAnimable();
    animable->SetTransform(CMatrix4<float>::MakeTranslation({0, 0, 7}));
    EXPECT_EQ(childEvents.Count(SNE_TRANSFORM_CHANGED), 0) << "SetTransform on the animable is silent";
    animable->NotifyChanged();
    EXPECT_EQ(childEvents.Count(SNE_TRANSFORM_CHANGED), 1);
    ExpectPoint(child->GetAbsoluteTransform(nullptr)->TransformPoint({0, 0, 0}), {1, 1, 8});
}

// A copy owns an animable of its own (the original's names only the original), and it is
// in no spatial index: the octree that holds the original does not hold the copy.
TEST(SceneNodeTransform, ACopyOwnsItsTransformAndStaysOutOfTheOriginalsIndex)
{
    const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    const CRefPtr<CVisualNode> original = new CVisualNode;
    original->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1})));
    original->SetPosition({5, 0, 0});
    root->AddChild(original.get());
    ASSERT_EQ(original->GetSpatialIndex(), &root->GetOctTree());

    CRefPtr<CVisualNode> copy = new CVisualNode(*original);
    EXPECT_EQ(copy->GetSpatialIndex(), nullptr);
    EXPECT_EQ(copy->GetOctContainer(), nullptr);
    EXPECT_NE(copy->GetAnimable(), original->GetAnimable());
    EXPECT_EQ(*copy->GetTransform(), *original->GetTransform());

    copy->SetPosition({50, 0, 0});
    EXPECT_EQ(original->GetTransform()->GetTranslation().x, 5.0f);
    COcttreeNode::NodeList all;
    root->GetOctTree().GetRootNode()->GetNodes(all);
    ASSERT_EQ(all.size(), 1u) << "no ghost entry for the copy";
    EXPECT_EQ(all[0].get(), original.get());

    // The animable a track keeps after its node has gone no longer names the node.
    const CRefPtr<CAnimable> kept = copy->GetAnimable();
    copy = nullptr;
    kept->NotifyChanged();
}

// Assignment takes the other node's value and keeps the target's place: its parent, its
// octree (filed where its new box belongs, once) and its own animable.
TEST(SceneNodeTransform, AssignmentTakesTheValueAndKeepsThePlace)
{
    const CRefPtr<COcttreeSceneNode> root = new COcttreeSceneNode;
    const CRefPtr<CGroupNode> group = new CGroupNode;
    const CRefPtr<CVisualNode> target = new CVisualNode;
    auto* former = new CTestRenderable(CBox3<float>({0, 0, 0}, {1, 1, 1}));
    target->AddRenderable(former);
    group->AddChild(target.get());
    root->AddChild(group.get());
    CAnimable* ownAnimable = target->GetAnimable();

    const CRefPtr<CVisualNode> source = new CVisualNode;
    source->AddRenderable(new CTestRenderable(CBox3<float>({0, 0, 0}, {2, 2, 2})));
    source->SetPosition({800, 800, 800});
    source->SetID(5);
    const CRefPtr<CTestRenderable> keepFormer = former;

    *target = *source;
    EXPECT_EQ(target->GetParent(), group.get());
    EXPECT_EQ(target->GetSpatialIndex(), &root->GetOctTree());
    EXPECT_EQ(target->GetID(), 5);
    EXPECT_EQ(target->GetAnimable(), ownAnimable);
    EXPECT_EQ(target->GetBoundingBox(), CBox3<float>({800, 800, 800}, {802, 802, 802}));
    EXPECT_EQ(keepFormer->GetSceneNode(), nullptr) << "a renderable the node let go of no longer names it";
    COcttreeNode::NodeList all;
    root->GetOctTree().GetRootNode()->GetNodes(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(
        static_cast<COcttreeNode*>(target->GetOctContainer())->GetLooseBox().Contains(CVec3<float>(801, 801, 801)));
    EXPECT_EQ(source->GetSpatialIndex(), nullptr);
}

} // namespace
} // namespace kbe
