// A pass chain over the OpenGL backend: an output pass before an input pass draws into the
// input pass's texture target, which the chain sized to half the window, and a later pass
// samples that texture into the window, which then shows the picture.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/TestRenderPasses.h"

#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderProgram.h>

#include <gtest/gtest.h>

#include <string>

namespace kbe::test {
namespace {

constexpr unsigned int c_all = c_colourBit | kDepthBit | kStencilBit;

class GLPassChain : public GLBackendTest
{
protected:
    CGraphicsDevice& Device() { return m_window.Device(); }

    CGLTestDevice m_window;
    CCallLog m_log;
};

TEST_F(GLPassChain, ALaterPassSamplesTheTextureTargetOfAnEarlierOne)
{
    CTestPassChain chain(&Device());
    chain.SetOutputTarget(chain.CreateRenderWindow(L"window"));
    CTextureTarget* picture =
        chain.CreateRenderTexture(L"picture", CRenderTargetDesc(8, 8, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT),
                                  TEX_TYPE_2D, FBT_COLOUR, false);
    ASSERT_NE(picture, nullptr);
    picture->SetAutoResize(true, 0.5f, 0.5f);

    // Blue on the left half, green on the right: drawn into whatever target the layout gives.
    CScriptedPass* scene = chain.Scripted(L"scene", CRenderPass::RPG_FIRST, m_log, CRenderPass::RPF_ORDINARY, true);
    scene->OnDraw([&](bool) {
        CRenderTarget* target = scene->GetRenderTarget();
        target->BeginDrawToTarget(&Device(), -1);
        Device().ClearFrameBuffer(c_all, &CColor::Blue, 1.0f, 0);
        DrawRectangle(Device(), FlatProgram(CColor::Green), 0, -1, 1, 1, int(target->GetWidth()),
                      int(target->GetHeight()));
        target->EndDrawToTarget(&Device());
    });
    chain.CreateInputPass(L"catch", CRenderPass::RPG_FIRST)->SetRenderTarget(picture);
    // Samples the caught picture into the chain's output over a red clear, so that only the
    // texture can make the window blue and green.
    CScriptedPass* screen = chain.Scripted(L"screen", CRenderPass::RPG_THIRD, m_log, CRenderPass::RPF_ORDINARY, true);
    screen->OnDraw([&](bool) {
        CRenderTarget* target = screen->GetRenderTarget();
        target->BeginDrawToTarget(&Device(), -1);
        Device().ClearFrameBuffer(c_all, &CColor::Red, 1.0f, 0);
        DrawTextured(Device(), *picture->GetTexture(), int(target->GetWidth()), int(target->GetHeight()));
        target->EndDrawToTarget(&Device());
    });

    chain.PreparePasses(true);
    ASSERT_EQ(scene->GetRenderTarget(), picture);
    ASSERT_EQ(screen->GetRenderTarget(), chain.GetOutputTarget());
    EXPECT_EQ(picture->GetWidth(), 32u);
    EXPECT_EQ(picture->GetHeight(), 32u);
    int finished = 0;
    struct CFinished : IObserver
    {
        explicit CFinished(int& count) : count(count) { }
        void Update(unsigned int event, void*) override { count += event == CRenderPassChain::RPCE_FRAME_FINISHED; }
        int& count;
    } observer(finished);
    chain.Attach(&observer);
    chain.DrawPasses(true);
    chain.Detach(&observer);
    EXPECT_EQ(finished, 1);

    // Each texel of the 32 x 32 picture covers 2 x 2 window pixels.
    EXPECT_TRUE(MatchesPicture(
        m_window.Present(), [](unsigned int x, unsigned int) { return x < 32 ? CColor::Blue : CColor::Green; }, 0));
}

} // namespace
} // namespace kbe::test
