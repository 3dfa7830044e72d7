// The box of what the clip planes leave of the scene's safe box.

#include "Support/TestRenderables.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

using test::CTestRenderable;

constexpr float c_tolerance = 1e-4f;

void ExpectBoxNear(const CBox3<float>& actual, const CBox3<float>& expected)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(actual.Min[axis], expected.Min[axis], c_tolerance) << "min axis " << axis;
        EXPECT_NEAR(actual.Max[axis], expected.Max[axis], c_tolerance) << "max axis " << axis;
    }
}

TEST(SceneClippedBounds, ClipPlanesCutTheSafeBox)
{
    const CBox3<float> safe({0, 0, 0}, {10, 10, 10});
    struct Case
    {
        const char* name;
        std::vector<CVec4<double>> planes;
        CBox3<float> expected;
    };
    const Case cases[] = {
        {"no plane", {}, safe},
        {"keeps x >= 5", {{1, 0, 0, -5}}, {{5, 0, 0}, {10, 10, 10}}},
        {"keeps x + y >= 15", {{1, 1, 0, -15}}, {{5, 5, 0}, {10, 10, 10}}},
        {"keeps x >= 20: nothing left", {{1, 0, 0, -20}}, safe},
        {"keeps the slab 2 <= x <= 8", {{1, 0, 0, -2}, {-1, 0, 0, 8}}, {{2, 0, 0}, {8, 10, 10}}},
        {"keeps the corner x, y, z >= 5", {{1, 0, 0, -5}, {0, 1, 0, -5}, {0, 0, 1, -5}}, {{5, 5, 5}, {10, 10, 10}}},
        // The scale of a plane changes nothing of what it keeps.
        {"keeps x >= 5, scaled by 100", {{100, 0, 0, -500}}, {{5, 0, 0}, {10, 10, 10}}},
        {"keeps x + y >= 15, scaled by 0.001", {{0.001, 0.001, 0, -0.015}}, {{5, 5, 0}, {10, 10, 10}}},
        {"keeps x + y >= 15, scaled by 1000", {{1000, 1000, 0, -15000}}, {{5, 5, 0}, {10, 10, 10}}},
        // Without a normal a plane keeps all or nothing; it leaves no corner of its own.
        {"a plane without a normal", {{0, 0, 0, 1}}, safe},
        {"a plane without a normal beside x >= 5", {{0, 0, 0, -1}, {1, 0, 0, -5}}, {{5, 0, 0}, {10, 10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CScene> scene = new CScene;
        CRefPtr<CVisualNode> node = new CVisualNode;
        node->AddRenderable(new CTestRenderable(safe));
        scene->AttachObject(node.get());
        for (std::uint32_t i = 0; i < c.planes.size(); ++i)
            scene->AddClipPlane(i, c.planes[i]);
        ASSERT_EQ(scene->GetSafeBoundingBox(), safe);
        const CBox3<float> clipped = scene->GetClippedSafeBoundingBox();
        ExpectBoxNear(clipped, c.expected);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(clipped.Min[axis], safe.Min[axis] - c_tolerance);
            EXPECT_LE(clipped.Max[axis], safe.Max[axis] + c_tolerance);
        }
    }
}

TEST(SceneClippedBounds, WithoutClipPlanesTheAnswerIsTheSafeBoxItself)
{
    const CRefPtr<CScene> scene = new CScene;
    EXPECT_EQ(scene->GetClippedSafeBoundingBox(), scene->GetSafeBoundingBox());
    // An empty scene's safe box, from -1000 to 1000, is what the planes cut.
    scene->AddClipPlane(0, CVec4<double>(0, 0, -1, 0));
    ExpectBoxNear(scene->GetClippedSafeBoundingBox(), {{-1000, -1000, -1000}, {1000, 1000, 0}});
    // A clip volume plays no part.
    scene->RemoveClipPlane(0);
    scene->AddClipVolume(0, {CVec4<double>(1, 0, 0, 0)});
    EXPECT_EQ(scene->GetClippedSafeBoundingBox(), scene->GetSafeBoundingBox());
}

} // namespace
} // namespace kbe
