#include "SkyDemo.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GViewport.h>

#include <Orvell/CErrorException.h>

namespace kbe::view {

CSkyDemo::CSkyDemo(CRenderScenePass& pass, const CViewOptions& options, CCamera& camera, const CBox3<float>& bounds)
{
    if (!options.eye && !options.target) {
        // From beyond the near edge, a little above the tallest boxes, over the far edge.
        const CVec3<float> low = bounds.Min, high = bounds.Max;
        const float depth = high.y - low.y, middle = 0.5f * (low.x + high.x);
        CDemoScene::PlaceCamera(camera, CVec3<double>(middle, low.y - 0.35f * depth, high.z + 0.12f * depth),
                                CVec3<double>(middle, high.y, high.z + 0.15f * depth));
    }
    CViewport& viewport = *pass.GetViewport();
    if (options.sky == CViewOptions::SKY_IMPOSTER) {
        viewport.SetBackgroundImposterColor(CColor(70, 110, 190), CColor(120, 80, 170), CColor(230, 200, 150),
                                            CColor(240, 170, 120));
        return;
    }
    viewport.SetBackgroundType(CViewport::BT_SKY_SPHERE);
    auto* sphere = static_cast<CSkySphere*>(viewport.GetSky());
    if (!sphere->SetResourceDir(CBrannickHelper::GetResourcesPath() + L"Sky"))
        KBE_THROW(L"BrannickView: the sky sphere's data is missing from the resource folder's Sky/.");
    // A low sun to the north-west, ahead of the camera.
    sphere->SetSunDirection(CVec3<float>(0.5f, -1.0f, -0.45f));
}

} // namespace kbe::view
