// Rain, flag and river over the OpenGL backend, in the window of a scene pass between the
// rain's compute pass (RPG_FIRST) and its copy (RPG_THIRD): the rain's streaks fall from frame to
// frame and not on continued draws, the flag waves only while its pass draws it, and the river
// shows its flowing wave picture over its mirrored environment.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"
#include "Support/TestRenderQueue.h"

#include <Brannick/GCamera.h>
#include <Brannick/GComputerPass.h>
#include <Brannick/GFlag.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRainRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GRiver.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GUniformRandom.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>

namespace kbe::test {
namespace {

const CColor c_clear(0, 0, 0);

class GLWeather : public GLBackendTest
{
protected:
    GLWeather()
    {
        CUniformRandom::GetInstance().SetSeed(5);
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"window"));
        m_pass = m_chain.CreateRenderScenePass(L"scene", CRenderPass::RPG_SECOND);
        m_pass->SetAsOutputPass(true);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
    }

    CVisualNode* AddNode(CRenderable* renderable)
    {
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
        return node;
    }
    const CFrame& Frame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }
    /// The mean row (from the top) of the pixels that are not the clear colour.
    static double MeanLitRow(const CFrame& frame)
    {
        double rows = 0;
        int count = 0;
        for (unsigned y = 0; y < frame.height; ++y)
            for (unsigned x = 0; x < frame.width; ++x)
                if (frame.Pixel(x, y) != c_clear) {
                    rows += y;
                    ++count;
                }
        return count == 0 ? -1.0 : rows / count;
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CTempDir m_files;
};

TEST_F(GLWeather, RainStreaksFallFromFrameToFrameButNotOnContinuedDraws)
{
    RainProperty property;
    property.width = property.height = 4;
    property.range = CVec3<float>(2, 0, 1);
    property.speedMin = property.speedMax = CVec3<float>(0, 0, -0.2f);
    property.disappearValue = -100;
    property.rainSpriteWidth = 0.05f;
    property.rainSpriteHeight = 0.5f;
    property.ambientLightColor = CVec3<float>(1, 1, 1);
    property.alphaDivide = 1;
    const CRefPtr<CRainRenderable> rain = new CRainRenderable(&m_chain, property);
    AddNode(rain.get());
    const CTexture& positions = *static_cast<CTextureTarget*>(rain->GetComputePass()->GetRenderTarget())->GetTexture();

    const double first = MeanLitRow(Frame());
    const std::vector<float> moved = TextureObjectFloats(m_window.Device(), positions, 4, 4);
    const double second = MeanLitRow(Frame());
    ASSERT_GE(first, 0.0) << "streaks are drawn";
    // 0.2 a frame is about 2.2 pixels at the drops' distance.
    EXPECT_GT(second, first + 1.5);
    EXPECT_LT(second, first + 3.0);
    const std::vector<float> again = TextureObjectFloats(m_window.Device(), positions, 4, 4);
    for (std::size_t i = 2; i < again.size(); i += 4)
        EXPECT_NEAR(again[i], moved[i] - 0.2f, 1e-5f) << "drop " << i / 4;

    for (int call = 0; call < 3; ++call)
        m_chain.DrawPasses(false);
    EXPECT_EQ(TextureObjectFloats(m_window.Device(), positions, 4, 4), again) << "continued draws";
}

TEST_F(GLWeather, TheFlagWavesWhileItsPassDrawsAndHoldsStillWhenStopped)
{
    const CRefPtr<CFlag> flag = new CFlag(2.0f, 1.2f, CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), 20, 20, m_pass);
    flag->SetTransform(CMatrix4<float>::MakeTranslation(CVec3<float>(-1, 0, 0.6f)));
    CStateSet* states = flag->getPrimitiveRenderable()->GetOrCreateStateSet();
    states->SetLightingEnabled(false);
    states->SetDiffuse(CColor(220, 40, 40));
    m_chain.GetDefaultScene()->AttachObject(flag.get());

    const CFrame first = Frame();
    EXPECT_GT(CountPixels(first, CColor(220, 40, 40), 0), 300u) << "the flag is drawn in its colour";
    CFrame later;
    for (int frame = 0; frame < 8; ++frame)
        later = Frame();
    EXPECT_NE(later.rgba, first.rgba) << "the wind moves the flag";

    flag->Stop();
    const CFrame stopped = Frame();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Frame().rgba, stopped.rgba) << "a stopped flag keeps its shape";
}

TEST_F(GLWeather, TheRiverShowsItsWavesOverItsMirrorAndFlowsWithTime)
{
    // The test's clock stands a whole number of seconds after the library loaded: the waves
    // have flowed whole lengths.
    CTestClock clock;
    const CRefPtr<CShaderUniformAutoLinker> linker = new CShaderUniformAutoLinker;
    const double elapsed = double(linker->GetElaspedTime());
    CTestClock::Advance(std::int64_t((std::ceil(elapsed) + 1.0 - elapsed) * 1e6));
    // Waves: a red half, then a blue one along u; the mirror: plain grey.
    const std::filesystem::path waves =
        WritePicture(m_files.Path() / "waves.png", FIF_PNG, 8, 1, 24, [](unsigned x, unsigned) {
            return x < 4 ? RGBQUAD{0, 0, 255, 255} : RGBQUAD{255, 0, 0, 255};
        });
    const std::filesystem::path mirror =
        WritePicture(m_files.Path() / "mirror.png", FIF_PNG, 1, 1, 24, [](unsigned, unsigned) {
            return RGBQUAD{128, 128, 128, 255};
        });
    CTextureManager& textures = *CTextureManager::GetInstance();
    const CRefPtr<CRiver> river = new CRiver;
    river->SetWaveTexture(textures.GetOrCreateByFile(waves.wstring(), TU_MIPMAP));
    river->SetEnvironmentTexture(textures.GetOrCreateByFile(mirror.wstring(), TU_MIPMAP));
    river->SetAmplitude(0.0f);

    auto* surface = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 1, true);
    surface->SetVertexArray({{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}}, false);
    surface->SetTextureArray(0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    surface->SetIndexArray({0, 1, 2, 0, 2, 3}, true);
    surface->SetPrimitiveType(OT_TRIANGLE_LIST);
    surface->SetStateSet(river->BuildEffect());
    AddNode(surface);

    // Two thirds of the waves with a third of the mirror; u = 0.25 and 0.75 lie 11 pixels
    // either side of the middle.
    const CColor reddish(210, 45, 45), bluish(45, 45, 210);
    const auto near = [](const CColor& a, const CColor& b) {
        return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
    };
    const CFrame still = Frame();
    EXPECT_PRED2(near, still.Pixel(21, 32), reddish);
    EXPECT_PRED2(near, still.Pixel(43, 32), bluish);
    // Half a second at speed 1 moves the waves half their length along u.
    CTestClock::Advance(500000);
    const CFrame flowed = Frame();
    EXPECT_PRED2(near, flowed.Pixel(21, 32), bluish);
    EXPECT_PRED2(near, flowed.Pixel(43, 32), reddish);
}

} // namespace
} // namespace kbe::test
