/*
 * Draws the depth map of a light and makes the main pass read it. Build puts a depth pass with its
 * own camera and a caster scheme ahead of the main pass, and gives the main pass a receiver scheme
 * whose handler holds the depth texture. Before the depth pass renders, its listener aims the
 * camera along the light, and it lets the pass run only when the light has changed. Destroy takes
 * the passes and handlers out of use but leaves the target in the chain, where the next technique
 * finds it by name.
 */
#include <Brannick/GShadowTechniquePCF.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GLight.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GShadowTechManager.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

namespace kbe {

namespace {

const std::wstring c_targetName = L"kbe_shadowmap_target";
const std::wstring c_depthPassName = L"kbe_shadowmap_depth_pass";
const std::wstring c_mainPassName = L"kbe_main_pass";
/// Materials whose diffuse alpha is at most this are translucent and cast no shadow.
constexpr unsigned char c_maxTranslucentAlpha = 204;
constexpr float c_tolerance = 1.1920929e-7f;

// Null when the chain has no such pass and also when the pass is not a scene pass; Build throws on
// null, Destroy skips it.
CRenderScenePass* MainPass(const CRenderPassChain* chain)
{
    return dynamic_cast<CRenderScenePass*>(chain->GetRenderPass(c_mainPassName));
}

// True only for a visual node whose flag is off. A missing renderable or another kind of node
// gives false, so ChooseVariant treats it as a caster.
bool IsVisualNodeWithout(const CRenderable* renderable, bool (CVisualNode::*flag)() const)
{
    const auto* node = renderable ? dynamic_cast<const CVisualNode*>(renderable->GetSceneNode()) : nullptr;
    return node && !(node->*flag)();
}

} // namespace

// ---- Depth handler ------------------------------------------------------------------------

unsigned int CShadowTechniquePCF::CRenderDepthHandler::ChooseVariant(const CRenderable* renderable) const
{
    return IsVisualNodeWithout(renderable, &CVisualNode::IsShadowCaster) ? 1 : 0;
}

CRefPtr<CStateSet> CShadowTechniquePCF::CRenderDepthHandler::MakeStateSet(unsigned int variant,
                                                                          CStateSet* defaultStateSet)
{
    // The changes below go to a clone, so the default set passed in is not altered.
    CRefPtr<CStateSet> clone = defaultStateSet ? defaultStateSet->Clone() : new CStateSet;
    clone->SetColorWriteEnabled(false);
    // Without depth writes the object is still drawn but leaves no mark in the map. This applies
    // to variant 1, the non-casters, and to translucent materials: alpha 204 casts nothing, 205
    // does.
    if (clone->GetDiffuse().a <= c_maxTranslucentAlpha || variant == 1)
        clone->SetDepthWriteEnabled(false);
    return clone;
}

// ---- Update listener ----------------------------------------------------------------------

void CShadowTechniquePCF::CShadowMapUpdateListener::PreRender(CRenderScenePass* pass)
{
    CShadowTechManager* manager = pass->Owner()->GetShadowTechManager();
    // Under a frame budget too: the map is redrawn only when the light changes, and a light
    // that never got its map would cast no shadow at the default settings.
    manager->SetRenderShadowFlag(true);
    CCamera* camera = pass->GetCamera();
    // The dirty flag is cleared only after this check, so a light whose pass has no camera stays
    // dirty. For an unchanged light the pass is skipped and the map keeps its contents.
    if (!m_light->IsShadowDirty() || !manager->GetRenderShadowFlag() || !camera) {
        pass->SetActiveRender(false);
        return;
    }
    m_light->ClearShadowDirty();
    pass->SetActiveRender(true);
    if (m_light->GetType() != CLight::LT_DIRECTIONAL) {
        camera->SetType(CCamera::CT_PERSPECTIVE, CCamera::CSM_MOVE_EYE);
        camera->SetPosition(m_light->GetPosition());
        camera->SetDirection(m_light->GetDirection());
        return;
    }
    camera->SetType(CCamera::CT_ORTHOGRAPHIC, CCamera::CSM_MOVE_EYE);
    // Reads the camera's old orientation, so it must come before SetDirection. With a camera
    // looking along (0, 0, -1) and up (0, 1, 0), right is (1, 0, 0); a light shining along (0, -1,
    // 0) then gets up (0, 0, -1), although its direction is parallel to the old up.
    const CVec3<float> right = Cross(camera->Direction(), camera->UpDirection()).Normalized(c_tolerance);
    const CVec3<float> direction = m_light->GetDirection().Normalized(c_tolerance);
    CVec3<float> up = Cross(right, direction);
    // If the light shines along right, the cross product vanishes and gives no usable up, so the
    // camera's present one is taken. Comparing squared lengths avoids square roots.
    if (up.SquaredLength() <= direction.SquaredLength() * right.SquaredLength() * c_tolerance * c_tolerance)
        up = camera->UpDirection();
    up.Normalize(c_tolerance);
    camera->SetDirection(direction);
    camera->SetUpDirection(up, true);
    // A directional light has no position to draw from, so the camera is fitted around the whole
    // scene box.
    const CBox3<float> box = pass->GetScene()->GetSafeBoundingBox();
    CCameraHelper::ZoomToBoxOrtho(camera, box, box, pass->GetViewport()->Width(nullptr),
                                  pass->GetViewport()->Height(nullptr), 0.0, 1.0);
}

// ---- Technique ----------------------------------------------------------------------------

CShadowTechniquePCF::CShadowTechniquePCF(CRenderPassChain* chain, CLight* light)
    : CShadowTechnique(chain, light), m_lightCamera(new CCamera)
{
    // A target left by an earlier technique is used again at the size it has. If the name belongs
    // to another kind of target, the cast leaves m_target null and Build throws.
    if (CRenderTarget* existing = chain->GetRenderTarget(c_targetName)) {
        m_target = dynamic_cast<CTextureTarget*>(existing);
        return;
    }
    const CRenderTargetDesc desc(1024, 1024, PF_R8G8B8A8, DF_FLOAT32, false, 4, SF_DEFAULT);
    m_target = chain->CreateRenderTexture(c_targetName, desc, TEX_TYPE_2D, FBT_DEPTH, false);
}

CShadowTechniquePCF::~CShadowTechniquePCF() = default;

// Build and Destroy must both take the name from here, or the handler would not be found again for
// removal.
std::wstring CShadowTechniquePCF::CasterScheme(const CRenderPassChain* chain)
{
    return CPostProcessHelper::ChainName(L"kbe_shadowmap_caster_scheme", chain);
}

std::wstring CShadowTechniquePCF::ReceiverScheme(const CRenderPassChain* chain)
{
    return CPostProcessHelper::ChainName(L"kbe_shadowmap_pcf_receiver_scheme", chain);
}

bool CShadowTechniquePCF::IsSupportedOnCurrentDevice()
{
    const CResourceContext* context = CResourceContext::GetInstance();
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    return capabilities && capabilities->GetDriverVersion().major >= 2;
}

// The three checks come before the first registration, so a throw leaves no handler or pass
// behind. As the pass name is fixed, a chain can hold one built technique of this kind at a time.
void CShadowTechniquePCF::Build()
{
    CRenderScenePass* mainPass = MainPass(m_chain);
    if (!mainPass)
        KBE_THROW(L"Shadows are drawn by the chain's scene pass \"kbe_main_pass\", which it does not have.");
    if (m_chain->GetRenderPass(c_depthPassName))
        KBE_THROW(L"已经存在同名的对象");
    if (!m_target)
        KBE_THROW(L"The chain's \"kbe_shadowmap_target\" is not a texture target.");

    CEffectManager* effects = CEffectManager::GetInstance();
    m_depthHandler = new CRenderDepthHandler;
    effects->AddHandler(m_depthHandler.get(), CasterScheme(m_chain));

    // The host's main pass is in the same group, made earlier: the map must be drawn before
    // it is read, also on the first frame and on every frame the light moves.
    CRenderScenePass* depthPass = CPostProcessHelper::CreateLeadingScenePass(*m_chain, c_depthPassName);
    depthPass->SetClearBuffers(FBT_COLOUR | FBT_DEPTH);
    depthPass->SetClearColor(CColor::White);
    depthPass->SetCamera(m_lightCamera.get(), false);
    depthPass->SetUseDefaultScene(true);
    depthPass->SetRenderTarget(m_target);
    depthPass->SetListener(new CShadowMapUpdateListener(m_light));
    depthPass->SetEffectScheme(CasterScheme(m_chain));

    m_chain->GetShadowTechManager()->SetRenderShadowFlag(false);

    m_receiverHandler = new CShadowmapHandler(m_target->GetTexture(), m_chain);
    m_receiverHandler->SetResolution(m_resolution);
    effects->AddHandler(m_receiverHandler.get(), ReceiverScheme(m_chain));
    // Switched last, when the handler for this scheme is registered and knows the texture and
    // resolution.
    mainPass->SetEffectScheme(ReceiverScheme(m_chain));
}

// Works from the reading side back: the main pass returns to the default scheme and the depth pass
// is destroyed before the handlers that served them are removed.
void CShadowTechniquePCF::Destroy()
{
    SetDebugShadowMap(false);
    if (CRenderScenePass* mainPass = MainPass(m_chain))
        mainPass->SetEffectScheme(CEffectManager::DEFAULT_SCHEME_NAME);
    m_chain->DestroyRenderPass(c_depthPassName);
    CEffectManager* effects = CEffectManager::GetInstance();
    if (m_depthHandler) {
        effects->RemoveHandler(m_depthHandler.get(), CasterScheme(m_chain));
        m_depthHandler->RemoveTechniques();
    }
    if (m_receiverHandler) {
        effects->RemoveHandler(m_receiverHandler.get(), ReceiverScheme(m_chain));
        m_receiverHandler->RemoveTechniques();
    }
}

// The value lives in the receiver handler, so before Build this reports 0.01.
float CShadowTechniquePCF::GetShadowBias() const
{
    return m_receiverHandler ? m_receiverHandler->GetShadowBias() : 0.01f;
}

// Has no effect before Build, as there is no handler yet to hold the value.
void CShadowTechniquePCF::SetShadowBias(float bias)
{
    if (m_receiverHandler)
        m_receiverHandler->SetShadowBias(bias);
}

float CShadowTechniquePCF::GetShadowStrength() const
{
    return m_receiverHandler ? m_receiverHandler->GetShadowStrength() : 1.0f;
}

void CShadowTechniquePCF::SetShadowStrength(float strength)
{
    if (m_receiverHandler)
        m_receiverHandler->SetShadowStrength(strength);
}

bool CShadowTechniquePCF::GetIsOpenTwoSideLighting() const
{
    return m_receiverHandler && m_receiverHandler->GetIsOpenTwoSideLighting();
}

void CShadowTechniquePCF::SetIsOpenTwoSideLighting(bool on)
{
    if (m_receiverHandler)
        m_receiverHandler->SetIsOpenTwoSideLighting(on);
}

// Sizes below 1 are ignored, since a negative one would turn huge when made unsigned. Unlike bias
// and strength, the size is remembered, and Build passes it to the new handler.
void CShadowTechniquePCF::SetResolution(const CVec2<int>& size)
{
    if (size.x < 1 || size.y < 1)
        return;
    m_resolution = size;
    if (m_target)
        m_target->SetRange(unsigned(size.x), unsigned(size.y));
    if (m_receiverHandler)
        m_receiverHandler->SetResolution(size);
}

void CShadowTechniquePCF::SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount)
{
    if (m_receiverHandler)
        m_receiverHandler->SetClipVolumeParameters(planeCount, volumeCount);
}

void CShadowTechniquePCF::SetDebugShadowMap(bool on)
{
    if (on == IsDebugShadowMap())
        return;
    if (!on) {
        CPostProcessHelper::RemoveMainPassOverlay(*m_chain, m_debugOverlay.get());
        m_debugOverlay.reset();
        return;
    }
    if (!m_target)
        return;
    CRefPtr<CRectangleOverlay> overlay = new CRectangleOverlay(CLayerElement::MM_PIXELS, true);
    overlay->SetRectangle(256, 256);
    overlay->SetAlignment(CLayerElement::HA_RIGHT, CLayerElement::VA_TOP, {5, 5});
    overlay->SetOverlayTexture(m_target->GetTexture());
    overlay->SetSingleColor(CColor::Blue);
    // Kept only if the main pass took the overlay; otherwise the local reference lets go of it on
    // return.
    if (CPostProcessHelper::AddMainPassOverlay(*m_chain, overlay.get()))
        m_debugOverlay = overlay;
}

} // namespace kbe
