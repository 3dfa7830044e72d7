// Animation reaches the picture through the OpenGL backend: a square morphed halfway between
// two poses in GPU buffers draws its middle pose in the middle colour, and a square that an
// animator moves from x = -1 to x = 1 over two seconds stands in the middle of the view once
// the manager applied it at one second.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GAnimationManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GClock.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTimeSource.h>
#include <Brannick/GVertexAnimationTrack.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_red(230, 20, 20);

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

/// The front camera's view of one unlit square of a colour, in GPU buffers.
class GLAnimationPicture : public GLBackendTest
{
protected:
    GLAnimationPicture()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
        m_square =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
        m_square->SetVertexArray(Square(0), false);
        m_square->SetIndexArray({0, 1, 2, 0, 2, 3}, false);
        m_square->SetPrimitiveType(OT_TRIANGLE_LIST);
        const CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(false);
        states->SetVertexColourTracking(3);
        states->SetFaceMode(FM_FRONT_AND_BACK);
        m_square->SetStateSet(states.get());
        m_node = new CVisualNode;
        m_node->AddRenderable(m_square.get());
        m_chain.GetDefaultScene()->AttachObject(m_node.get());
    }

    const CFrame& Draw()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CPrimitiveRenderable> m_square;
    CRefPtr<CVisualNode> m_node;
};

TEST_F(GLAnimationPicture, AMorphHalfwayDrawsTheMiddlePose)
{
    m_square->SetVertexArray(Square(-1.5f), false);
    m_square->SetColorArray(std::vector<CColor>(4, CColor(250, 0, 0)));
    const CRefPtr<CAnimation> animation = new CAnimation(L"morph", 1);
    CVertexAnimationTrack* track = animation->CreateVertexTrack(0, m_square.get());
    track->CreateVertexMorphKeyFrame(0)
        ->SetVertexList(Square(-1.5f))
        ->SetColorList(std::vector<CColor>(4, CColor(250, 0, 0)));
    track->CreateVertexMorphKeyFrame(1)
        ->SetVertexList(Square(1.5f))
        ->SetColorList(std::vector<CColor>(4, CColor(0, 0, 250)));
    EXPECT_EQ(Draw().Pixel(Column(-1.5f), 32), CColor(250, 0, 0)) << "the first pose";

    track->Animate(CTimeIndex(0.5f), 1, 1, false);
    const CFrame& frame = Draw();
    const CColor middle(125, 0, 125);
    EXPECT_EQ(frame.Pixel(32, 32), middle);
    EXPECT_EQ(frame.Pixel(Column(-1.5f), 32), c_clear) << "the first pose is gone";
    EXPECT_EQ(frame.Pixel(Column(1.5f), 32), c_clear) << "the last pose is not reached";
    // One world unit is 64 / (10 tan 30°) ≈ 11.1 pixels: the square covers about 123.
    const std::size_t covered = CountPixels(frame, middle, 0);
    EXPECT_GT(covered, 100u);
    EXPECT_LT(covered, 150u);
}

TEST_F(GLAnimationPicture, ANodeAnimatedHalfwayStandsInTheMiddle)
{
    m_square->SetColorArray(std::vector<CColor>(4, c_red));
    const CRefPtr<CCustomTimeSource> source = new CCustomTimeSource("frames");
    const CRefPtr<CClock> clock = new CClock(CRefPtr<CBaseTimeSource>(source));
    CAnimationManager manager(CRefPtr<CClockTimer>(new CClockTimer(clock, "timer")));
    CAnimation* animation = manager.CreateAnimation(L"slide", 2.0f);
    CNodeAnimationTrack* track = animation->CreateNodeTrack(0, m_node.get());
    track->CreateNodeKeyFrame(0)->SetTranslate({-1, 0, 0});
    track->CreateNodeKeyFrame(2)->SetTranslate({1, 0, 0});
    CAnimator* animator = manager.CreateAnimator(L"slide", nullptr);
    animator->SetLoop(false);
    animator->SetEnabled(true);

    const auto frame = [&](double seconds) -> const CFrame& {
        source->QueueSeconds(seconds);
        clock->FrameStep();
        manager.ApplySceneAnimations();
        return Draw();
    };
    const CFrame& start = frame(0.0);
    EXPECT_EQ(start.Pixel(32, 32), c_clear) << "at x = -1 the square leaves the middle free";
    EXPECT_EQ(start.Pixel(Column(-1), 32), c_red);

    const CFrame& halfway = frame(1.0);
    EXPECT_EQ(halfway.Pixel(32, 32), c_red);
    EXPECT_EQ(halfway.Pixel(Column(-1), 32), c_clear);
    EXPECT_EQ(halfway.Pixel(Column(1), 32), c_clear);
    EXPECT_TRUE(manager.NeedRepaint());

    const CFrame& end = frame(2.5);
    EXPECT_EQ(end.Pixel(Column(1), 32), c_red) << "held at the end";
    EXPECT_FALSE(manager.NeedRepaint());
}

} // namespace
} // namespace kbe::test
