/*
 * Builds small scenes and drives a pass chain through one frame. DrawFittedModel is the longest
 * path: it sets up the output pass, puts the model under a scaling group, lights the scene, draws
 * with DrawHostFrame and hands back the window's last frame. The other functions are its building
 * blocks and also serve tests that set up their own scene.
 */
#include "Support/GL/GLTestScenePass.h"

#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>
#include <numbers>

namespace kbe::test {

CRenderScenePass* AddOutputScenePass(CRenderPassChain& chain)
{
    chain.SetOutputTarget(chain.CreateRenderWindow(L"window"));
    CRenderScenePass* pass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    pass->SetAsOutputPass(true);
    return pass;
}

void AddUnlitTriangle(CScene& scene, const std::array<CVec3f, 3>& corners, const CColor& colour)
{
    auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
    renderable->SetData({0, 1, 2}, {corners.begin(), corners.end()}, {}, {}, {}, {});
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    CRefPtr<CStateSet> states = new CStateSet();
    states->SetLightingEnabled(false);
    states->SetDiffuse(colour);
    states->SetDepthTestEnabled(true);
    renderable->SetStateSet(states.get());
    auto* node = new CVisualNode();
    node->AddRenderable(renderable);
    scene.AttachObject(node);
}

CRefPtr<CCamera> FrontCamera()
{
    // The field of view of pi / 3 is 60°, so at the origin, 5 away, the picture spans 2 * 5 *
    // tan(30°), about 5.8 units. The 3-unit model of DrawFittedModel therefore fits with a margin.
    return MakeCamera(CCamera::CT_PERSPECTIVE, {0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100, std::numbers::pi / 3, 1);
}

void LightAlongFrontView(CScene& scene)
{
    scene.SetAmbient(CColor(0, 0, 0, 255));
    CLight* light = scene.CreateLight(L"view");
    light->SetType(CLight::LT_DIRECTIONAL);
    light->SetDirection(CVec3<float>(0, 1, 0));
    light->SetDiffuse(CColor(255, 255, 255, 255));
    light->SetAmbient(CColor(0, 0, 0, 255));
    light->SetSpecular(CColor(0, 0, 0, 255));
}

std::uint64_t DrawHostFrame(CGLTestDevice& device, CRenderPassChain& chain, CRenderScenePass& pass, int calls)
{
    device.Device().StartStats();
    device.Device().BeginCurrentFrame();
    chain.PreparePasses(true);
    chain.DrawPasses(true);
    // The first draw stands outside the count, so DrawPasses runs at most calls + 1 times. The
    // limit ends the loop for a pass that never reports its batches finished.
    for (int call = 0; !pass.GetBatchFinished() && call < calls; ++call)
        chain.DrawPasses(false);
    device.Present();
    const std::uint64_t draws = device.Device().GetStats().draws;
    pass.OnFrameEnd(true);
    return draws;
}

const CFrame& DrawFittedModel(CGLTestDevice& device, CRenderPassChain& chain, CSceneNode* model, const CColor& clear)
{
    const CBox3<float> box = model->GetBoundingBox();
    const CVec3<float> size = box.GetSize();
    // The longest side decides, so proportions stay: a box of 6 x 2 x 1 gets the scale 0.5 and
    // becomes 3 x 1 x 0.5. The model needs at least one side longer than zero.
    const float scale = 3 / std::max({size.x, size.y, size.z});
    const CRefPtr<CGroupNode> placed = new CGroupNode;
    // The move has to act before the scale: a centre at 4 goes to 0 and stays there, while halving
    // first would leave it at 2 - 4 = -2.
    placed->SetTransform(CMatrix4<float>::MakeTranslation(-box.GetCenter()) *
                         CMatrix4<float>::MakeScale(CVec3<float>(scale, scale, scale)));
    placed->AddChild(model);

    CRenderScenePass* pass = AddOutputScenePass(chain);
    pass->SetClearColor(clear);
    pass->SetCamera(FrontCamera().get());
    CScene& scene = *chain.GetDefaultScene();
    LightAlongFrontView(scene);
    // Replaces the black ambient that LightAlongFrontView has just set, so it must come after that
    // call.
    scene.SetAmbient(CColor(60, 60, 60, 255));
    {
        // The block releases the scene lock before the scene is marked dirty and drawn.
        const CScene::CLocker lock(&scene);
        scene.GetRootNode()->AddChild(placed.get());
    }
    scene.SetDirty();
    DrawHostFrame(device, chain, *pass);
    return device.Window().LastFrame();
}

} // namespace kbe::test
