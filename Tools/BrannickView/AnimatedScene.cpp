#include "AnimatedScene.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraAnimable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbe::view {

namespace {

/// Around the scene: eight key frames a second apart, looping after eight seconds.
constexpr int c_cameraKeys = 8;
/// Along the square: four corners a second apart, looping after four seconds.
constexpr int c_boxKeys = 4;

void AddCameraPath(CAnimationManager& manager, CCamera& camera, const CBox3<float>& bounds)
{
    const CVec3<float> middle = bounds.GetCenter();
    const CVec3<float> extent = bounds.GetSize() * 0.5f;
    const float radius = 1.6f * std::max(extent.x, extent.y) + 10.0f;
    const float height = bounds.Max.z + 0.7f * radius;
    CAnimation* path = manager.CreateAnimation(L"CameraPath", float(c_cameraKeys));
    path->SetInterpolationMode(CAnimation::IM_SPLINE);
    CNodeAnimationTrack* track = path->CreateCameraTrack(0, &camera);
    for (int i = 0; i < c_cameraKeys; ++i) {
        const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(c_cameraKeys);
        // Each key frame rises and sinks a little, so that the path is no flat circle.
        const float rise = (i % 2 ? 0.15f : -0.15f) * radius;
        track->CreateNodeKeyFrame(float(i))->SetTranslate(
            middle + CVec3<float>(radius * std::cos(angle), radius * std::sin(angle), height - middle.z + rise));
    }
    camera.GetAnimable()->SetAutoTracking(true, CCamera::ADM_FACING_POINT);
    camera.GetAnimable()->SetFacingTarget(middle);
    manager.CreateAnimator(L"CameraPath", nullptr)->SetEnabled(true);
}

void AddTurningBox(CAnimationManager& manager, CScene& scene, const CBox3<float>& bounds)
{
    const CVec3<float> middle = bounds.GetCenter();
    const CVec3<float> extent = bounds.GetSize() * 0.5f;
    const float side = std::max(0.12f * std::max(extent.x, extent.y), 2.0f);
    const CRefPtr<CPrimitiveRenderable> cube = CDemoScene::MakeCube(true);
    const CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(true);
    states->SetDepthTestEnabled(true);
    states->SetMaterial(CColor(235, 60, 70));
    cube->SetStateSet(states.get());
    CVisualNode* box = new CVisualNode;
    box->AddRenderable(cube.get());
    scene.AttachObject(box);

    CAnimation* travel = manager.CreateAnimation(L"TurningBox", float(c_boxKeys));
    CNodeAnimationTrack* track = travel->CreateNodeTrack(0, box);
    // The unit cube is scaled to the side, then turned about the upright line through its
    // middle, then carried to a corner of the square above the scene.
    track->SetBasePt(CVec3<float>(side / 2, side / 2, 0), CNodeAnimationTrack::NABT_ROTATE);
    const float reach = 0.5f * std::max(extent.x, extent.y);
    const CVec3<float> corners[c_boxKeys] = {
        {-reach, -reach, 0}, {reach, -reach, 0}, {reach, reach, 0}, {-reach, reach, 0}};
    for (int i = 0; i < c_boxKeys; ++i)
        track->CreateNodeKeyFrame(float(i))
            ->SetTranslate(middle + corners[i] + CVec3<float>(-side / 2, -side / 2, bounds.Max.z - middle.z + side))
            ->SetScale(CVec3<float>(side, side, side))
            ->SetRotation(CVec3<float>(0, 0, 1), std::numbers::pi_v<float> / 2 * float(i));
    manager.CreateAnimator(L"TurningBox", nullptr)->SetEnabled(true);
}

} // namespace

CAnimatedScene::CAnimatedScene(CScene& scene, CCamera& camera, const CBox3<float>& bounds)
    : m_time("BrannickViewFrames"),
      m_manager(CRefPtr<CClockTimer>(new CClockTimer(m_time.Clock(), "BrannickViewTimer")))
{
    AddCameraPath(m_manager, camera, bounds);
    AddTurningBox(m_manager, scene, bounds);
}

void CAnimatedScene::Step()
{
    m_time.Step();
    m_manager.ApplySceneAnimations();
}

} // namespace kbe::view
