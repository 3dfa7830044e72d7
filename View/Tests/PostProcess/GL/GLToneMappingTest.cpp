// Tone mapping over the OpenGL backend: the host's picture (a colour gradient) caught by the
// technique's input and drawn through each curve at several exposures, against the curves
// computed on the CPU from the picture drawn without them.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/ToneCurves.h"

#include <Brannick/GCamera.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GToneMappingTechnique.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

std::uint8_t Mapped(int type, std::uint8_t channel, float exposure)
{
    const float value = std::clamp(ToneCurve(type, float(channel) / 255.0f, exposure), 0.0f, 1.0f);
    return std::uint8_t(std::lround(value * 255.0f));
}

class GLToneMapping : public GLBackendTest
{
protected:
    GLToneMapping()
    {
        m_main = AddOutputScenePass(m_chain);
        m_camera = FrontCamera();
        m_main->SetCamera(m_camera.get());
        // A square in the x-z plane that fills the view, its corners dark, red, green and white.
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
        renderable->SetData({0, 1, 2, 0, 2, 3}, {{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}}, {},
                            {CColor(0, 0, 40), CColor(255, 30, 90), CColor(255, 255, 255), CColor(10, 255, 160)}, {},
                            {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(false);
        states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
        renderable->SetStateSet(states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    CFrame DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_main);
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_main = nullptr;
    CRefPtr<CCamera> m_camera;
};

TEST_F(GLToneMapping, EachCurveMapsThePictureAsOnTheCPU)
{
    const CFrame picture = DrawFrame();
    ASSERT_GT(int(picture.Pixel(32, 32).r) + picture.Pixel(32, 32).g + picture.Pixel(32, 32).b, 200);
    CToneMappingTechnique* toneMapping = m_chain.GetPostProcessTechManager()->CreateOrGetToneMappingTechnique();
    // A new technique passes the picture through unchanged.
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned int x, unsigned int y) { return picture.Pixel(x, y); }, 0, "new"));

    using T = CToneMappingTechnique;
    for (const T::EnToneMappingType type :
         {T::TMT_NONE, T::TMT_LINEAR, T::TMT_REINHARD, T::TMT_UNCHARTED2, T::TMT_OPTIMIZED_CINEON})
        for (const float exposure : {0.5f, 1.0f, 2.0f}) {
            const std::string label = "type " + std::to_string(int(type)) + " exposure " + std::to_string(exposure);
            SCOPED_TRACE(label);
            toneMapping->SetToneMappingType(type);
            toneMapping->SetExposure(exposure);
            EXPECT_TRUE(MatchesPicture(
                DrawFrame(),
                [&](unsigned int x, unsigned int y) {
                    const CColor in = picture.Pixel(x, y);
                    return CColor(Mapped(int(type), in.r, exposure), Mapped(int(type), in.g, exposure),
                                  Mapped(int(type), in.b, exposure), 255);
                },
                1, label));
        }

    // Gone, the technique leaves the picture as it was.
    m_chain.GetPostProcessTechManager()->DestroyToneMappingTechnique();
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned int x, unsigned int y) { return picture.Pixel(x, y); }, 0, "destroyed"));
}

} // namespace
} // namespace kbe::test
