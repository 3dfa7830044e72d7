// Preset lighting schemes on the OpenGL backend: the chain's scheme lights the scene of its
// scene pass and follows the camera.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"

#include <Brannick/GCamera.h>
#include <Brannick/GDefaultLightingSchemeFactory.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GSolidShapes.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

class GLLightingSchemes : public GLBackendTest
{
protected:
    CGLTestDevice m_window{0, 64, 64};
    CRenderPassChain m_chain{&m_window.Device()};
};

TEST_F(GLLightingSchemes, TheHeadLampLightsTheFaceTowardTheCameraFromEitherSide)
{
    CRenderScenePass* pass = AddOutputScenePass(m_chain);
    pass->SetClearColor(CColor::Black);
    const CRefPtr<CBlock3D> box = new CBlock3D({0, 0, 0}, 2, 2, 2, CColor::White, true, false, false);
    m_chain.GetDefaultScene()->AttachObject(box.get());
    // A light of the scene's own from -y: the scheme replaces it.
    m_chain.GetDefaultScene()->CreateLight(L"host")->SetDirection(CVec3<float>(0, 1, 0));
    m_chain.SetLightingScheme(CDefaultLightingSchemeFactory::GetInstance().Create(SCHEME_HEAD_LAMP));
    ASSERT_EQ(m_chain.GetDefaultScene()->GetLights().size(), 1u);

    const CRefPtr<CCamera> camera = FrontCamera();
    pass->SetCamera(camera.get());
    for (const float side : {-5.0f, 5.0f}) {
        SCOPED_TRACE(side);
        camera->LookAt(CVec3<float>(0, side, 0), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
        DrawHostFrame(m_window, m_chain, *pass);
        const CColor face = m_window.Window().LastFrame().Pixel(32, 32);
        EXPECT_GT(face.r, 200);
        EXPECT_EQ(face.r, face.g);
        EXPECT_EQ(face.g, face.b);
    }
    // Seen from the side the box turns to the camera is lit the same; with the lamp held still
    // it would be dark.
    camera->LookAt(CVec3<float>(5, 0, 0), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
    DrawHostFrame(m_window, m_chain, *pass);
    EXPECT_GT(m_window.Window().LastFrame().Pixel(32, 32).r, 200);
}

} // namespace
} // namespace kbe::test
