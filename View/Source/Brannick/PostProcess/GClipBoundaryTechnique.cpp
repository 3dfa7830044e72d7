/*
 * Marks where clip planes cut the scene, by drawing the planes against the scene's depth and
 * blending the result over the image. The G-buffer pass first writes a clip boundary texture with
 * the plane nodes hidden, the plane pass then draws those nodes into its own target while reading
 * that texture, and the blend pass lays the target over the output. CreateResources sets the three
 * up in this order because each uses what the one before it stored. ReleaseResources undoes them
 * and gives the shared G-buffer pass its earlier render group back.
 */
#include <Brannick/GClipBoundaryTechnique.h>

#include "GEmbeddedShaders.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHideNodesPassListener.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

namespace kbe {
namespace {

// The two references below pick entries by position, so changing the order here swaps the passes'
// roles.
const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"clipped_effect_pass1", CPostProcessHelper::PK_QUAD},
    {L"clipped_effect_pass3", CPostProcessHelper::PK_QUAD},
};
const CPostProcessHelper::CPassEntry& c_planePass = c_passes[0];
const CPostProcessHelper::CPassEntry& c_blendPass = c_passes[1];
const wchar_t* const c_planeTarget = L"clipped_effect_plane_target";
const wchar_t* const c_blendEffect = L"clipped_effect_pass3_effect";
// The G-buffer draws from this render group on while the technique lives.
constexpr int c_gbufferBeginGroup = 3;
// How many summed depth tolerances a plane pixel may lie off the scene's depth.
constexpr float c_toleranceFactor = 2.1f;

// Used for building and for removal alike, so the program and shader names stay in step.
CPostProcessHelper::CProgramRecipe Recipe()
{
    return {L"clipped_effect_glsl",
            L"clipped_effect_glsl_vs",
            {{}, std::string(glsl::clipped_effect_vs())},
            L"clipped_effect_glsl_fs",
            {{}, std::string(glsl::clipped_effect_fs())},
            {}};
}

} // namespace

/// Keeps the clip-plane geometry out of the G-buffer, whose depth the planes are measured
/// against.
class CClipBoundaryTechnique::SceneDepthPassListener : public CHideNodesPassListener
{
public:
    using CHideNodesPassListener::CHideNodesPassListener;
};

/// Draws the first renderable of each clip-plane node, in its world place, into the plane
/// target with the boundary program.
class CClipBoundaryTechnique::DrawClipPlanesCallback : public CRenderQuadPass::CCustomDrawCallback
{
public:
    DrawClipPlanesCallback(const std::vector<CRefPtr<CSceneNode>>& nodes, CCamera* camera, CTexture* clipBoundary,
                           CShaderUniform* boundaryColor)
        : m_states(new CStateSet), m_camera(camera), m_mvp(new CShaderUniform("mvpMatrix", CMatrix4f()))
    {
        // Nodes that are not visual nodes are dropped here, as they have no renderables to draw.
        for (const CRefPtr<CSceneNode>& node : nodes)
            if (auto* visual = dynamic_cast<CVisualNode*>(node.get()))
                m_nodes.emplace_back(visual);
        // A clip plane can be seen from either side, so neither face is culled.
        m_states->SetFaceMode(FM_FRONT_AND_BACK);
        m_states->SetMaterial(CColor::Red);
        m_states->SetLightingEnabled(false);
        // Nearest filtering keeps the values read from the texture as they were written; blending
        // neighbours would give values that belong to no surface. With no texture the unit stays
        // empty.
        if (clipBoundary)
            m_states->CreateTextureState(clipBoundary, 0)
                ->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST)
                ->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);
        CShaderProgram* program = CPostProcessHelper::BuildProgram(Recipe());
        // An incomplete program is not set, and the draw call tests for that and draws no planes.
        if (program && program->IsCompleted())
            m_states->SetShaderProgram(program);
        m_states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("uFactor", c_toleranceFactor));
        // This is the technique's own uniform object, shared and not copied, so SetBoundaryColor
        // reaches the planes without a new callback.
        m_states->AddUniform(CShader::ST_FRAGMENT, boundaryColor);
        m_states->AddUniform(CShader::ST_VERTEX, m_mvp.get());
    }

    // Clears the target, then draws the planes with the camera's matrices set directly on the
    // device. The clear comes before the checks for camera and program, so if either is missing
    // the blend pass finds a fully transparent target rather than old content.
    void operator()(CRenderQuadPass* pass) override
    {
        CGraphicsDevice* device = CPostProcessHelper::ClearQuadPassTarget(pass, CColor(0, 0, 0, 0));
        if (!device)
            return;
        // Leaves before the matrices are pushed, so each push below is matched by its pop.
        if (!m_camera || !m_states->GetShaderProgram())
            return;
        device->PushViewMatrix();
        device->PushProjectionMatrix();
        device->SetViewMatrix(m_camera->GetViewMatrix());
        device->SetProjectionMatrix(m_camera->GetProjectionMatrix());
        const CMatrix4f& viewProjection = m_camera->GetViewProjectionMatrix();
        for (const CRefPtr<CVisualNode>& node : m_nodes) {
            // Further renderables of a node are not drawn, and a node without any is skipped.
            CRenderable* renderable = node->GetRenderableCount() > 0 ? node->GetRenderable(0) : nullptr;
            if (!renderable)
                continue;
            // The plane is drawn where its node places it.
            const CMatrix4f* world = renderable->GetWorldTransform(nullptr);
            // The world matrix stands on the left of the product. A null transform is treated as
            // identity, leaving the view-projection matrix alone.
            m_mvp->SetData(world ? *world * viewProjection : viewProjection);
            // The same state set serves each node and only the matrix inside it changes, so it is
            // marked as touched before it is applied again.
            m_states->Touch();
            device->ApplyStateSet(m_states.get(), nullptr);
            renderable->Render(device);
        }
        device->PopProjectionMatrix();
        device->PopViewMatrix();
        // The set was applied directly on the device, so the record of the last one is cleared and
        // later drawing does not compare against it.
        device->SetLastStateSet(nullptr);
    }

private:
    CRefPtr<CStateSet> m_states;
    CRefPtr<CCamera> m_camera;
    std::vector<CRefPtr<CVisualNode>> m_nodes;
    // Also held by m_states, so writing a new matrix here changes what the next apply uses.
    CRefPtr<CShaderUniform> m_mvp;
};

// Only stores its arguments, leaving out null nodes. Nothing in the chain changes until
// CreateResources runs.
CClipBoundaryTechnique::CClipBoundaryTechnique(CRenderPassChain* chain, CCamera* camera,
                                               const std::vector<CRefPtr<CSceneNode>>& planeNodes)
    : m_chain(chain), m_camera(camera), m_boundaryColor(new CShaderUniform("boundaryColor", CColor::Blue))
{
    for (const CRefPtr<CSceneNode>& node : planeNodes)
        if (node)
            m_planeNodes.push_back(node);
}

CClipBoundaryTechnique::~CClipBoundaryTechnique()
{
    ReleaseResources();
}

void CClipBoundaryTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

void CClipBoundaryTechnique::CreateResources()
{
    // The target first: a name the chain holds throws before anything is taken.
    m_planeTarget = CPostProcessHelper::CreateAutoResizeTexture(
        *m_chain, c_planeTarget, DF_DEPTH24_STENCIL8, FrameBufferType(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL), false);
    // Set before the passes are built, so ReleaseResources will clean up even if a later step
    // throws. If creating the target throws, the flag stays false and the release leaves the
    // chain's own target of that name alone.
    m_created = true;
    SceneDepthPass();
    ClipPlanePass();
    BlendPass();
}

void CClipBoundaryTechnique::SceneDepthPass()
{
    CBufferManager* gbuffer = m_chain->GetGBufferManager();
    gbuffer->AddGBuffer(CBufferManager::CAT_CLIP_BOUNDARY);
    // The count has just changed the shader's defines, so the loaded program has to go.
    gbuffer->DynamiclyAssimbleShaders();
    gbuffer->SetCamera(m_camera.get());
    if (CRenderScenePass* pass = gbuffer->GetGBufferPass()) {
        pass->SetClearBuffers(FBT_COLOUR | FBT_DEPTH);
        pass->SetClearColor(CColor::White);
        pass->SetUseDefaultScene(true);
        if (CRenderPoolRenderer* renderer = pass->GetRenderPoolRenderer()) {
            // The renderer belongs to the shared G-buffer pass, so its start group is remembered
            // for ReleaseResources to put back.
            m_previousBeginGroup = renderer->GetBeginRenderGroupId();
            renderer->SetBeginRenderGroupId(c_gbufferBeginGroup);
        }
        // Kept in a member because the release must remove this same object from the pass.
        m_listener = new SceneDepthPassListener(m_planeNodes);
        pass->AddListener(m_listener.get());
    }
    // May be null, in which case the plane callback binds no texture and the debug view has none
    // to show.
    m_clipBoundaryTexture = gbuffer->GetGBufferTexture(CBufferManager::CAT_CLIP_BOUNDARY);
}

// The callback takes the texture and camera as they are now, so SceneDepthPass must have run
// before.
void CClipBoundaryTechnique::ClipPlanePass()
{
    CRenderPass* pass = CPostProcessHelper::SwitchPassOn(*m_chain, c_planePass, m_planeTarget.get(), false);
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetCustomDrawCallback(new DrawClipPlanesCallback(m_planeNodes, m_camera.get(),
                                                               m_clipBoundaryTexture.get(), m_boundaryColor.get()));
}

void CClipBoundaryTechnique::BlendPass()
{
    CRenderPass* pass = CPostProcessHelper::SwitchPassOn(*m_chain, c_blendPass, nullptr, true);
    CStateSet* states = nullptr;
    CEffect* effect = CPostProcessHelper::CreateQuadEffect(*m_chain, c_blendEffect,
                                                           {m_planeTarget ? m_planeTarget->GetTexture() : nullptr},
                                                           CTextureState::FM_NEAREST, states);
    if (CTextureState* texture = states->GetTextureState(0))
        texture->SetEnvironmentMode(CTextureState::EM_MODULATE);
    // The plane target is cleared to alpha 0, so pixels that no plane covers leave the scene
    // unchanged.
    states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
    // Done once, after both quad passes have been switched on.
    m_chain->ReorganizeRenderPassChain();
}

// May be called repeatedly: after the first run m_created is false and only the debug views are
// switched off again. Those go first, while the textures they show still exist.
void CClipBoundaryTechnique::ReleaseResources()
{
    SetDebugShow(false);
    if (!m_created)
        return;
    m_created = false;
    if (m_planeTarget)
        m_chain->DestroyRenderTarget(c_planeTarget);
    m_planeTarget = nullptr;
    CPostProcessHelper::RemoveProgram(Recipe());
    CPostProcessHelper::RemoveEffect(*m_chain, c_blendEffect);
    CBufferManager* gbuffer = m_chain->GetGBufferManager();
    if (CRenderScenePass* pass = gbuffer->GetGBufferPass()) {
        pass->RemoveListener(m_listener.get());
        if (CRenderPoolRenderer* renderer = pass->GetRenderPoolRenderer())
            renderer->SetBeginRenderGroupId(m_previousBeginGroup);
    }
    m_listener = nullptr;
    // Mirrors SceneDepthPass: the count drops first, then the program is unloaded so that it does
    // not keep the old define.
    gbuffer->RemoveGBuffer(CBufferManager::CAT_CLIP_BOUNDARY);
    gbuffer->DynamiclyAssimbleShaders();
    m_clipBoundaryTexture = nullptr;
    CPostProcessHelper::SwitchPassesOff(*m_chain, c_passes);
    // The callback holds references to the plane nodes, the camera and the state set, and dropping
    // it lets them go.
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(m_chain->GetRenderPass(c_planePass.name)))
        quad->SetCustomDrawCallback(nullptr);
}

void CClipBoundaryTechnique::SetBoundaryColor(const CColor& colour)
{
    m_boundaryColor->SetData(colour);
}

void CClipBoundaryTechnique::SetDebugShow(bool show)
{
    // Before creation and after release both textures are null, so the entries carry only their
    // positions.
    const CPostProcessHelper::CDebugView views[] = {
        {m_clipBoundaryTexture.get(), CLayerElement::HA_RIGHT, {5, 5}},
        {m_planeTarget ? m_planeTarget->GetTexture() : nullptr, CLayerElement::HA_RIGHT, {5, 266}},
    };
    CPostProcessHelper::ShowDebugViews(*m_chain, m_overlays, views, show, CPostProcessHelper::MP_NO_VIEW);
}

} // namespace kbe
