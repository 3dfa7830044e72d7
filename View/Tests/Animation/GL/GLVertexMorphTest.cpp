// A vertex morph reaches the picture: a quad morphed halfway between two poses, in GPU
// buffers, draws its middle pose in the middle colour through the OpenGL backend.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GCamera.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexAnimationTrack.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);

/// A unit square in the x-z plane whose middle lies at x on the axis.
std::vector<CVec3<float>> Square(float x)
{
    return {{x - 0.5f, 0, -0.5f}, {x + 0.5f, 0, -0.5f}, {x + 0.5f, 0, 0.5f}, {x - 0.5f, 0, 0.5f}};
}

/// The pixel column of x on the x-z plane as the front camera sees it on 64 pixels.
unsigned Column(float x)
{
    return unsigned(32.0f + x / (5.0f * std::tan(float(std::numbers::pi) / 6)) * 32.0f);
}

class GLVertexMorph : public GLBackendTest
{ };

TEST_F(GLVertexMorph, AQuadHalfwayDrawsItsMiddlePose)
{
    CGLTestDevice window;
    CRenderPassChain chain(&window.Device());
    CRenderScenePass* pass = AddOutputScenePass(chain);
    pass->SetClearColor(c_clear);
    pass->SetCamera(FrontCamera().get());

    const CRefPtr<CPrimitiveRenderable> quad =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
    quad->SetVertexArray(Square(-1.5f), false);
    quad->SetColorArray(std::vector<CColor>(4, CColor(250, 0, 0)));
    quad->SetIndexArray({0, 1, 2, 0, 2, 3}, false);
    quad->SetPrimitiveType(OT_TRIANGLE_LIST);
    const CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    states->SetVertexColourTracking(3);
    states->SetFaceMode(FM_FRONT_AND_BACK);
    quad->SetStateSet(states.get());
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(quad.get());
    chain.GetDefaultScene()->AttachObject(node.get());

    const CRefPtr<CAnimation> animation = new CAnimation(L"morph", 1);
    CVertexAnimationTrack* track = animation->CreateVertexTrack(0, quad.get());
    track->CreateVertexMorphKeyFrame(0)
        ->SetVertexList(Square(-1.5f))
        ->SetColorList(std::vector<CColor>(4, CColor(250, 0, 0)));
    track->CreateVertexMorphKeyFrame(1)
        ->SetVertexList(Square(1.5f))
        ->SetColorList(std::vector<CColor>(4, CColor(0, 0, 250)));

    DrawHostFrame(window, chain, *pass);
    EXPECT_EQ(window.Window().LastFrame().Pixel(Column(-1.5f), 32), CColor(250, 0, 0)) << "the first pose";

    track->Animate(CTimeIndex(0.5f), 1, 1, false);
    DrawHostFrame(window, chain, *pass);
    const CFrame& frame = window.Window().LastFrame();
    const CColor middle(125, 0, 125);
    EXPECT_EQ(frame.Pixel(32, 32), middle);
    EXPECT_EQ(frame.Pixel(Column(-1.5f), 32), c_clear) << "the first pose is gone";
    EXPECT_EQ(frame.Pixel(Column(1.5f), 32), c_clear) << "the last pose is not reached";
    // One world unit is 64 / (10 tan 30°) ≈ 11.1 pixels: the square covers about 123.
    const std::size_t covered = CountPixels(frame, middle, 0);
    EXPECT_GT(covered, 100u);
    EXPECT_LT(covered, 150u);
}

} // namespace
} // namespace kbe::test
