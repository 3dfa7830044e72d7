// A group held at a screen position, drawn through a whole frame on the OpenGL backend: its
// child square, ten units wide, covers exactly ten by ten pixels at the position, and stays
// there whatever the camera does.

#include "ViewAids/GL/GLViewAidScene.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScreenPositionNode.h>
#include <Brannick/GStateSet.h>

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_square(220, 180, 40);

/// A visual node of a size × size square with its lower-left corner at the origin of its
/// parent's units, in one colour, unlit and without depth test.
CRefPtr<CVisualNode> Square(float size)
{
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    const std::vector<CVec3f> positions = {{0, 0, 0}, {size, 0, 0},    {size, size, 0},
                                           {0, 0, 0}, {size, size, 0}, {0, size, 0}};
    renderable->SetData({}, positions, {}, std::vector<CColor>(positions.size(), c_square), {}, {});
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    CStateSet* states = renderable->GetOrCreateStateSet();
    states->SetLightingEnabled(false);
    states->SetDepthTestEnabled(false);
    states->SetFaceMode(FM_FRONT_AND_BACK);
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable);
    return node;
}

/// The square of the given pixels (from the lower left) and nothing else.
::testing::AssertionResult ShowsSquareAt(const CFrame& frame, int x0, int y0, int size)
{
    return MatchesPicture(
        frame,
        [&](unsigned int x, unsigned int row) {
            const int y = 63 - int(row);
            const bool inside = int(x) >= x0 && int(x) < x0 + size && y >= y0 && y < y0 + size;
            return inside ? c_square : c_viewAidBackground;
        },
        2);
}

using GLScreenPositionNode = GLViewAidScene;

TEST_F(GLScreenPositionNode, ChildStaysAtItsPixelsAsTheCameraMoves)
{
    const CRefPtr<CScreenPositionNode> group = new CScreenPositionNode({20, 30});
    const CRefPtr<CVisualNode> square = Square(10);
    group->AddChild(square.get());
    AddGroup(group.get());
    EXPECT_TRUE(ShowsSquareAt(DrawFrame(), 20, 30, 10));

    // Farther away, turned and orthographic: the same pixels.
    SetCamera(MakeCamera(CCamera::CT_PERSPECTIVE, {3, -40, 2}, {-0.1, 1, 0.05}, {0, 0, 1}, 1, 1, 100,
                         std::numbers::pi / 4, 1));
    EXPECT_TRUE(ShowsSquareAt(DrawFrame(), 20, 30, 10));
    SetCamera(
        MakeCamera(CCamera::CT_ORTHOGRAPHIC, {0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100, std::numbers::pi / 3, 7));
    EXPECT_TRUE(ShowsSquareAt(DrawFrame(), 20, 30, 10));
}

TEST_F(GLScreenPositionNode, PositionZeroIsTheLowerLeftCorner)
{
    const CRefPtr<CScreenPositionNode> group = new CScreenPositionNode;
    const CRefPtr<CVisualNode> square = Square(10);
    group->AddChild(square.get());
    AddGroup(group.get());
    EXPECT_TRUE(ShowsSquareAt(DrawFrame(), 0, 0, 10));

    group->SetScreenPosition({40, 5});
    EXPECT_TRUE(ShowsSquareAt(DrawFrame(), 40, 5, 10));
}

} // namespace
} // namespace kbe::test
