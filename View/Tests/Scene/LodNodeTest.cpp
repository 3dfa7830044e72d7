// LOD group nodes: the ranges the three ways of adding children give, half-open ranges,
// growth of the range list, ranges and children kept aligned when children go, the distance
// and on-screen size measures, and the cull visitor's eye distance, which distance ranges
// read.

#include "Support/TestCameras.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GCullVisitor.h>
#include <Brannick/GLodNode.h>
#include <Brannick/GNodeVisitor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestSceneNode;
using Ranges = CLodNode::RangeList;

/// Answers the distance it is given and records the test nodes it reaches, in order.
template <class Base = CNodeVisitor>
class CRecordingVisitor : public Base
{
public:
    using Base::Visit;
    void Visit(CSceneNode* node) override
    {
        if (dynamic_cast<CTestSceneNode*>(node))
            reached.push_back(node);
        else
            Base::Visit(node);
    }

    std::vector<const CSceneNode*> reached;
};

class CDistanceVisitor : public CRecordingVisitor<>
{
public:
    float GetDistanceToViewPoint(const CVec3<float>&, bool) override { return distance; }

    float distance = 0.0f;
};

/// Answers fixed camera values for the on-screen measure.
class CScreenVisitor : public CRecordingVisitor<>
{
public:
    CVec3<float> GetEyePoint() override { return eye; }
    const CMatrix4<float>& GetViewProjectionMatrix() override { return viewProjection; }
    float GetViewportHeight() override { return height; }

    CVec3<float> eye;
    CMatrix4<float> viewProjection;
    float height = 1.0f;
};

class LodNode : public ::testing::Test
{
protected:
    /// A child of a unit box around the origin.
    CSceneNode* Child()
    {
        m_children.push_back(new CTestSceneNode(CBox3<float>({-1, -1, -1}, {1, 1, 1})));
        return m_children.back().get();
    }
    /// The children a visitor answering the distance reaches.
    std::vector<const CSceneNode*> ReachedAt(float distance)
    {
        CDistanceVisitor visitor;
        visitor.distance = distance;
        m_node->AcceptVisitor(&visitor);
        return visitor.reached;
    }

    CRefPtr<CLodNode> m_node = new CLodNode;
    std::vector<CRefPtr<CSceneNode>> m_children;
};

// ---- Ranges ---------------------------------------------------------------------------------

TEST_F(LodNode, TheThreeWaysOfAddingChildrenGiveAdjoiningRangesAndAnEmptyOne)
{
    EXPECT_EQ(m_node->GetRangeMode(), CLodNode::RANGE_MODE_DISTANCE);
    CSceneNode* near = Child();
    CSceneNode* middle = Child();
    ASSERT_TRUE(m_node->AddChild(near, 0, 100));
    ASSERT_TRUE(m_node->AddChild(middle, 100, 500));
    ASSERT_TRUE(m_node->AddChild(Child()));
    EXPECT_FALSE(m_node->AddChild(nullptr));
    EXPECT_FALSE(m_node->AddChild(nullptr, 1, 2));

    EXPECT_EQ(m_node->GetRangeList(), (Ranges{{0, 100}, {100, 500}, {500, 500}}));
    EXPECT_EQ(m_node->GetNumRanges(), 3u);
    EXPECT_EQ(m_node->GetMinRange(1), 100.0f);
    EXPECT_EQ(m_node->GetMaxRange(1), 500.0f);

    // Ranges are half-open: a value equal to a maximum selects the next child, and the third
    // child's empty range never holds a value.
    const struct
    {
        float distance;
        std::vector<const CSceneNode*> reached;
    } cases[] = {{-1.0f, {}},        {0.0f, {near}}, {99.99f, {near}}, {100.0f, {middle}},
                 {499.0f, {middle}}, {500.0f, {}},   {1e9f, {}},       {std::numeric_limits<float>::quiet_NaN(), {}}};
    for (const auto& c : cases)
        EXPECT_EQ(ReachedAt(c.distance), c.reached) << "at " << c.distance;
}

TEST_F(LodNode, APlainChildAfterNoRangeStartsAtZeroAndSetRangeGrowsTheListWithItsMinimum)
{
    m_node->AddChild(Child());
    EXPECT_EQ(m_node->GetRangeList(), (Ranges{{0, 0}}));

    m_node->SetRange(0, 0, 10);
    m_node->AddChild(Child());
    m_node->SetRange(5, 10, 20);
    EXPECT_EQ(m_node->GetRangeList(), (Ranges{{0, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 20}}));

    // With a range given, the ranges missing before the new child's are empty ones at its
    // minimum.
    CRefPtr<CLodNode> other = new CLodNode;
    other->SetRangeList({});
    other->AddChild(Child());
    other->SetRangeList({});
    other->AddChild(Child(), 7, 9);
    EXPECT_EQ(other->GetRangeList(), (Ranges{{7, 7}, {7, 9}}));
}

TEST_F(LodNode, OnlyTheRangesOfExistingChildrenAreTested)
{
    CSceneNode* only = Child();
    m_node->SetRangeList({{0, 10}, {10, 20}, {20, 30}});
    m_node->AddChild(only);
    EXPECT_EQ(m_node->GetNumRanges(), 3u);
    EXPECT_EQ(ReachedAt(5), std::vector<const CSceneNode*>{only});
    EXPECT_TRUE(ReachedAt(15).empty());

    // Overlapping ranges show every child that holds the value, in child order.
    CSceneNode* second = Child();
    m_node->AddChild(second);
    m_node->SetRange(1, 0, 100);
    EXPECT_EQ(ReachedAt(5), (std::vector<const CSceneNode*>{only, second}));
}

TEST_F(LodNode, ARemovedChildTakesItsRangeSoThatTheOthersKeepTheirs)
{
    CSceneNode* near = Child();
    CSceneNode* middle = Child();
    CSceneNode* far = Child();
    m_node->AddChild(near, 0, 100);
    m_node->AddChild(middle, 100, 500);
    m_node->AddChild(far, 500, 1000);

    EXPECT_FALSE(m_node->RemoveChild(3u));
    ASSERT_TRUE(m_node->RemoveChild(0u));
    EXPECT_EQ(m_node->GetRangeList(), (Ranges{{100, 500}, {500, 1000}}));
    EXPECT_TRUE(ReachedAt(50).empty());
    EXPECT_EQ(ReachedAt(200), std::vector<const CSceneNode*>{middle});
    EXPECT_EQ(ReachedAt(600), std::vector<const CSceneNode*>{far});

    // By the node, and by a move into another group, which takes the child out of this one.
    EXPECT_FALSE(m_node->RemoveChild(near));
    CRefPtr<CGroupNode> elsewhere = new CGroupNode;
    elsewhere->AddChild(middle);
    EXPECT_EQ(m_node->NumChildren(), 1u);
    EXPECT_EQ(m_node->GetRangeList(), (Ranges{{500, 1000}}));
    EXPECT_EQ(ReachedAt(600), std::vector<const CSceneNode*>{far});

    // A child beyond the list leaves the ranges as they are.
    m_node->SetRangeList({});
    EXPECT_TRUE(m_node->RemoveChild(far));
    EXPECT_TRUE(m_node->GetRangeList().empty());
}

TEST_F(LodNode, AnyOtherModeMeasuresTheLargestMinimumAndAtLeastZero)
{
    CSceneNode* low = Child();
    CSceneNode* high = Child();
    m_node->AddChild(low, -5, 10);
    m_node->AddChild(high, 10, 20);
    m_node->SetRangeMode(static_cast<CLodNode::EnRangeMode>(2));
    EXPECT_EQ(ReachedAt(0), std::vector<const CSceneNode*>{high});

    m_node->SetRangeList({{-5, 10}, {-3, 20}});
    EXPECT_EQ(ReachedAt(0), (std::vector<const CSceneNode*>{low, high})) << "the value is 0, not -3";
}

// ---- Measures ----------------------------------------------------------------------------------

TEST_F(LodNode, TheBaseVisitorsDistanceOfZeroShowsTheChildrenWhoseRangeHoldsZero)
{
    CSceneNode* near = Child();
    m_node->AddChild(near, 0, 100);
    m_node->AddChild(Child(), 100, 500);
    CRecordingVisitor<> visitor;
    m_node->AcceptVisitor(&visitor);
    EXPECT_EQ(visitor.reached, std::vector<const CSceneNode*>{near});
}

TEST_F(LodNode, TheOnScreenSizeIsTheViewportHeightTimesTheProjectedHalfDiagonal)
{
    m_node->SetRangeMode(CLodNode::RANGE_MODE_SCREEN_SIZE);
    m_node->AddChild(Child());
    const float expected = 40.0f * std::sqrt(3.0f);
    m_node->SetRange(0, expected - 0.01f, expected + 0.01f);
    CScreenVisitor visitor;
    visitor.height = 40.0f;
    visitor.eye = {10, 0, 0};
    m_node->AcceptVisitor(&visitor);
    EXPECT_EQ(visitor.reached.size(), 1u);

    // Looking along the box diagonal the offset across it is none: the size is 0.
    m_node->SetRange(0, 0, 0.01f);
    visitor.reached.clear();
    visitor.eye = {10, 10, 10};
    m_node->AcceptVisitor(&visitor);
    EXPECT_EQ(visitor.reached.size(), 1u);
}

TEST_F(LodNode, AFartherObjectMeasuresSmallerOnScreen)
{
    m_node->SetRangeMode(CLodNode::RANGE_MODE_SCREEN_SIZE);
    CSceneNode* coarse = Child();
    CSceneNode* fine = Child();
    m_node->AddChild(coarse, 0, 50);
    m_node->AddChild(fine, 50, 1e9f);
    const auto reachedFrom = [&](double distance) {
        const CRefPtr<CCamera> camera = test::MakeCamera(CCamera::CT_PERSPECTIVE, {0, -distance, 0}, {0, 1, 0},
                                                         {0, 0, 1}, 1, 1, 10000, std::numbers::pi / 3, 1);
        CRecordingVisitor<CCullVisitor> visitor;
        visitor.SetEyePoint(camera->Position());
        visitor.SetViewportHeight(500);
        visitor.CalcCullParameters(camera.get(), {500, 500});
        m_node->AcceptVisitor(&visitor);
        return visitor.reached;
    };
    EXPECT_EQ(reachedFrom(10), std::vector<const CSceneNode*>{fine});
    EXPECT_EQ(reachedFrom(1000), std::vector<const CSceneNode*>{coarse});
}

TEST_F(LodNode, TheCullVisitorAnswersTheEyeDistanceScaledByTheLodFactorWhenAsked)
{
    CCullVisitor visitor;
    visitor.SetEyePoint({1, 2, 3});
    EXPECT_FLOAT_EQ(visitor.GetDistanceToViewPoint({4, 6, 3}, true), 5.0f);
    EXPECT_FLOAT_EQ(visitor.GetDistanceToEyePoint({4, 6, 3}, false), 5.0f);
    visitor.SetLODFactor(2.0f);
    EXPECT_FLOAT_EQ(visitor.GetDistanceToViewPoint({4, 6, 3}, true), 10.0f);
    EXPECT_FLOAT_EQ(visitor.GetDistanceToViewPoint({4, 6, 3}, false), 5.0f);
}

} // namespace
} // namespace kbe
