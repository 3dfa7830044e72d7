/*
 * Sets the viewport's background from the sky option and keeps a stepped clock for the moving
 * clouds. The constructor registers the clock's time source, places the camera if the options
 * leave it free, and then sets up the one chosen background. Step is to be called before each
 * frame, and the destructor takes the time source out again.
 */
#include "SkyDemo.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSkyAtmosphere.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GSkybox.h>
#include <Brannick/GTimeManager.h>
#include <Brannick/GViewport.h>

#include <Orvell/CErrorException.h>

namespace kbe::view {

CSkyDemo::CSkyDemo(CRenderScenePass& pass, const CViewOptions& options, CCamera& camera, const CBox3<float>& bounds)
    : m_time("KBE_DEFAULT_SIMULATION_TIME_SOURCE")
{
    CTimeSourceManager::GetInstance()->Add(m_time.Source());
    // Either an eye or a target from the options is enough to leave the camera alone.
    if (options.sky != CViewOptions::SKY_IMPOSTER && !options.eye && !options.target) {
        // From beyond the near edge, a little above the tallest boxes, over the far edge.
        const CVec3<float> low = bounds.Min, high = bounds.Max;
        const float depth = high.y - low.y, middle = 0.5f * (low.x + high.x);
        // For bounds from 0 to 100 in x and y with the top at 20, the eye is at (50, -35, 32) and
        // looks at (50, 100, 35), slightly upward.
        CDemoScene::PlaceCamera(camera, CVec3<double>(middle, low.y - 0.35f * depth, high.z + 0.12f * depth),
                                CVec3<double>(middle, high.y, high.z + 0.15f * depth));
    }
    CViewport& viewport = *pass.GetViewport();
    const std::wstring sky = CBrannickHelper::GetResourcesPath() + L"Sky";
    switch (options.sky) {
    case CViewOptions::SKY_NONE:
        break;
    case CViewOptions::SKY_IMPOSTER:
        viewport.SetBackgroundImposterColor(CColor(70, 110, 190), CColor(120, 80, 170), CColor(230, 200, 150),
                                            CColor(240, 170, 120));
        break;
    case CViewOptions::SKY_SPHERE: {
        viewport.SetBackgroundType(CViewport::BT_SKY_SPHERE);
        // The cast is unchecked and relies on the background type set just before it.
        auto* sphere = static_cast<CSkySphere*>(viewport.GetSky());
        if (!sphere->SetResourceDir(sky))
            KBE_THROW(L"BrannickView: the sky sphere's data is missing from the resource folder's Sky/.");
        // A low sun ahead of the camera, to the north-west.
        sphere->SetSunDirection(CVec3<float>(0.5f, -1.0f, -0.45f));
        sphere->AttachAnimationManager(&m_clouds);
        sphere->SetCloudSpeed(40.0f);
        break;
    }
    case CViewOptions::SKY_ATMOSPHERE:
        viewport.SetBackgroundType(CViewport::BT_ATMOSPHERE);
        // The same bearing as the sphere's sun but lower, about 17 degrees above the horizon
        // instead of 22.
        static_cast<CSkyAtmosphere*>(viewport.GetSky())->SetSunDirection(CVec3<float>(0.5f, -1.0f, -0.35f));
        break;
    case CViewOptions::SKY_DOME:
        viewport.SetBackgroundType(CViewport::BT_DOME);
        break;
    case CViewOptions::SKY_BOX: {
        const std::wstring faces[6] = {sky + L"/skybox_south.png", sky + L"/skybox_north.png",
                                       sky + L"/skybox_west.png",  sky + L"/skybox_east.png",
                                       sky + L"/skybox_up.png",    sky + L"/skybox_down.png"};
        viewport.SetSkyBox(true, faces, nullptr);
        // SetSkyBox's outcome is judged by what it built: no sky renderables means that the
        // pictures did not load.
        if (static_cast<CSkybox*>(viewport.GetSky())->GetSkyRenderableArray().empty())
            KBE_THROW(L"BrannickView: the sample skybox is missing from the resource folder's Sky/.");
        break;
    }
    }
}

CSkyDemo::~CSkyDemo()
{
    CTimeSourceManager::GetInstance()->Remove(m_time.Source());
}

void CSkyDemo::Step()
{
    // The clock goes first, so that the clouds are placed by this frame's time and not the last
    // one's.
    m_time.Step();
    m_clouds.ApplySceneAnimations();
}

} // namespace kbe::view
