/*
 * Makes a particle emitter that throws sparks up from the top of the scene and moves it on by a
 * fixed time at each step. The constructor describes the emitter in measures of the scene, has the
 * particle manager create it, attaches it through a visual node and puts its simulation pass first
 * in the chain. It then runs the emitter's idle updates, so that the caller's first Step already
 * shows movement. The destructor removes the emitter from the manager.
 */
#include "ParticleDemo.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GParticleEmitter.h>
#include <Brannick/GParticleManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe::view {
namespace {

// The same id creates the emitter, begins the name of its simulation pass and removes it at the
// end, so the three must stay in step.
const wchar_t* const c_id = L"BrannickViewSparks";
constexpr float c_frameMs = 1000.0f / 30.0f;

} // namespace

CParticleDemo::CParticleDemo(CRenderPassChain& chain, CScene& scene, const CBox3<float>& bounds)
{
    const CVec3<float> size = bounds.Max - bounds.Min;
    // The longest side, at least 1, scales the speeds and sizes below, so that the sparks look
    // alike over small and large scenes; with an extent of 50 they rise at 6.
    const float extent = std::max({size.x, size.y, size.z, 1.0f});
    ParticleEmitterProperty property;
    property.width = property.height = 64;
    property.texturePath = CBrannickHelper::GetResourcesPath() + L"MaterialLibrary/textures/particle_sprite.png";
    property.lifeMin = 2500;
    property.lifeMax = 4000;
    // The whole pool alive at once.
    property.emitRate = 1300;
    const CVec3<float> centre = bounds.GetCenter();
    property.pos = CVec3<float>(centre.x, centre.y, bounds.Max.z);
    // No spread in z: the sparks start level with the top of the bounds.
    property.posRange = CVec3<float>(0.3f * size.x, 0.3f * size.y, 0.0f);
    property.speed = CVec3<float>(0.0f, 0.0f, 0.12f * extent);
    property.speedRange = CVec3<float>(0.02f * extent, 0.02f * extent, 0.05f * extent);
    property.accelerate = CVec3<float>(0.03f * extent, 0.0f, 0.0f);
    property.accelerateRange = CVec3<float>(0.01f * extent, 0.01f * extent, 0.01f * extent);
    property.sizeStartMin = CVec2<float>(0.012f * extent, 0.012f * extent);
    property.sizeStartMax = CVec2<float>(0.02f * extent, 0.02f * extent);
    property.sizeEndMin = CVec2<float>(0.03f * extent, 0.03f * extent);
    property.sizeEndMax = CVec2<float>(0.05f * extent, 0.05f * extent);
    property.colorStartMin = CVec4<float>(1.0f, 0.8f, 0.2f, 1.0f);
    property.colorStartMax = CVec4<float>(1.0f, 1.0f, 0.5f, 1.0f);
    // Both end colours have an alpha of 0, so with alpha blending the sparks fade out instead of
    // vanishing at once.
    property.colorEndMin = CVec4<float>(0.8f, 0.1f, 0.0f, 0.0f);
    property.colorEndMax = CVec4<float>(1.0f, 0.3f, 0.1f, 0.0f);
    property.blendType = SBT_TRANSPARENT_ALPHA;
    property.useSpriteAnimation = false;
    property.useSelfRotate = false;

    CPrimitiveRenderable* emitter = CParticleManager::GetInstance()->CreateParticleEmitter(c_id, &chain, property);
    if (!emitter)
        KBE_THROW(L"BrannickView: the particle emitter cannot be made.");
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(emitter);
    scene.AttachObject(node.get());
    // The main scene pass is in the first group too: the simulation goes before it.
    const auto& first = chain.GetRenderPassGroupVector().front();
    // The pass is looked up by name, so this has to come after the emitter is created.
    first->MoveRenderPassToFront(chain.GetRenderPass(std::wstring(c_id) + L"particle_init_pass"));
    // An emitter's first nine updates only count.
    for (int i = 0; i < 9; ++i)
        Step();
}

CParticleDemo::~CParticleDemo()
{
    CParticleManager::GetInstance()->RemoveParticleEmitterByID(c_id);
}

void CParticleDemo::Step()
{
    // A fixed 33.3 ms a call, so the motion depends on the number of steps and not on how long the
    // frames take.
    CParticleManager::GetInstance()->Update(c_frameMs);
}

} // namespace kbe::view
