/*
 * Keeps a cursor visible by changing its colour wherever the scene behind it looks too similar. A
 * listener hides the cursor nodes from the scene passes, and a pass of its own draws them into a
 * separate target whose alpha marks the covered pixels. A blend pass then combines that target
 * with the scene input. CreateResources builds the cursor side first, because the blend effect
 * binds its texture, and ReleaseResources undoes it all.
 */
#include <Brannick/GAutoChangeColorTechnique.h>

#include "GEmbeddedShaders.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GHideNodesPassListener.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVectorGraphics2D.h>

#include <cmath>

namespace kbe {
namespace {

const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_auto_change_cursor_color_cursor_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_auto_change_cursor_color_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_auto_change_cursor_color_blend_pass", CPostProcessHelper::PK_QUAD},
};
// These names are tied to the table by index, so reordering the entries means changing the indices
// too.
const CPostProcessHelper::CPassEntry& c_cursorPass = c_passes[0];
const CPostProcessHelper::CPassEntry& c_inputPass = c_passes[1];
const CPostProcessHelper::CPassEntry& c_blendPass = c_passes[2];
const wchar_t* const c_cursorTarget = L"kbe_auto_change_cursor_color_cursor_target";
const wchar_t* const c_inputTarget = L"kbe_auto_change_cursor_color_input_target";
const wchar_t* const c_effect = L"kbe_auto_change_color_cursor_effect";
const wchar_t* const c_hiddenFrom[] = {L"kbe_main_pass", L"kbe_temp_node_pass"};

// Largest difference per channel, exclusive, at which the scene and the cursor count as alike.
constexpr float c_alike = 0.22f;
// How near to 0.5 each channel must be for a cursor to count as mid grey, whose inverse would be
// almost the same grey.
constexpr float c_midGrey = 0.04f;
constexpr float c_lengthEpsilon = 1.1920929e-7f;

// Called both to build the program and to remove it, so that the two requests describe the same
// program.
CPostProcessHelper::CProgramRecipe BlendRecipe()
{
    return {L"kbe_auto_change_color_cursor_glsl",
            L"kbe_standard_quad_vs",
            {L"Shaders/Standard_quad_vs.glsl", {}},
            L"kbe_change_color_cursor_fs",
            {{}, std::string(glsl::change_color_cursor_fs())},
            {}};
}

bool Alike(const CVec3<float>& a, const CVec3<float>& b, float within)
{
    return std::fabs(a.x - b.x) < within && std::fabs(a.y - b.y) < within && std::fabs(a.z - b.z) < within;
}

} // namespace

/// Hides the cursor nodes while a scene pass draws, so that only the cursor pass draws them.
class CAutoChangeColorTechnique::MainPassListener : public CHideNodesPassListener
{
public:
    using CHideNodesPassListener::CHideNodesPassListener;
};

/// Draws the visible cursor nodes alone into the cursor target, under the technique's
/// camera, in their screen-size placement; alpha 0 marks pixels without cursor.
class CAutoChangeColorTechnique::DrawCursorCallback : public CRenderQuadPass::CCustomDrawCallback
{
public:
    DrawCursorCallback(CCamera* camera, const std::vector<CRefPtr<CSceneNode>>& nodes)
        : m_camera(camera), m_nodes(nodes)
    { }

    void operator()(CRenderQuadPass* pass) override
    {
        // The target is cleared even when there is no camera to draw with, so no cursor from an
        // earlier frame remains in it.
        CGraphicsDevice* device = CPostProcessHelper::ClearQuadPassTarget(pass, CColor(0, 0, 255, 0));
        if (!device)
            return;
        if (!m_camera)
            return;
        // The device's matrices are saved here and popped in reverse order after the loop, so
        // later passes see them unchanged.
        device->PushWorldMatrix();
        device->PushViewMatrix();
        device->PushProjectionMatrix();
        device->SetWorldMatrix(CMatrix4f());
        device->SetViewMatrix(m_camera->GetViewMatrix());
        device->SetProjectionMatrix(m_camera->GetProjectionMatrix());
        for (const CRefPtr<CSceneNode>& node : m_nodes)
            DrawNode(device, node.get());
        device->PopProjectionMatrix();
        device->PopViewMatrix();
        device->PopWorldMatrix();
        // The blend pass applies its own set next; the cursor's sets must not pass for it.
        device->SetLastStateSet(nullptr);
    }

private:
    static void DrawNode(CGraphicsDevice* device, CSceneNode* node)
    {
        auto* figure = dynamic_cast<CVectorGraphics2D*>(node);
        if (!figure || !figure->IsVisible() || figure->GetRenderableCount() == 0)
            return;
        CRenderable* renderable = figure->GetRenderable(0);
        if (!renderable)
            return;
        CVectorGraphics2D::CVG2DAnimable& placement = figure->Get2DAnimable();
        CVec3<float> anchor = placement.GetWorldAnchor(device);
        // Done before placing the figure, so that an anchor in front of the near plane or beyond
        // the far plane still gives a visible cursor.
        if (PullIntoDepthRange(device->GetViewProjectionMatrix(), device->GetProjectionMatrix(),
                               device->GetViewInverseMatrix(), anchor)) {
            // The move is kept in the node's own coordinates, so it stays for later frames.
            CMatrix4f toLocal = *placement.GetTransform();
            // Builds the same path as GetWorldAnchor, local and then parent, so that its inverse
            // turns the moved world point back into an anchor. If it cannot be inverted, the
            // anchor stays as it was.
            if (CSceneNode* parent = figure->GetParent())
                if (const CMatrix4f* above = parent->GetAbsoluteTransform(device))
                    toLocal = toLocal * *above;
            if (toLocal.Invert())
                figure->SetAnchor(toLocal.TransformPoint(anchor));
        }
        // The screen-size matrix of the node under this camera, which Render puts on the
        // identity world matrix; a node behind the eye gets no matrix and is not drawn.
        placement.SetDirty();
        placement.ComputeAbsTransform(device);
        if (placement.IsDirty())
            return;
        if (CStateSet* states = renderable->GetStateSet()) {
            states->Touch();
            device->ApplyStateSet(states, nullptr);
        }
        renderable->Render(device);
    }

    CRefPtr<CCamera> m_camera;
    std::vector<CRefPtr<CSceneNode>> m_nodes;
};

CAutoChangeColorTechnique::CAutoChangeColorTechnique(CRenderPassChain* chain, CCamera* camera,
                                                     const std::vector<CSceneNode*>& cursorNodes)
    : m_chain(chain), m_camera(camera)
{
    // Null entries are dropped here. The rest are held by reference, so they live as long as the
    // technique does.
    for (CSceneNode* node : cursorNodes)
        if (node)
            m_cursorNodes.emplace_back(node);
}

CAutoChangeColorTechnique::~CAutoChangeColorTechnique()
{
    ReleaseResources();
}

void CAutoChangeColorTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

CVec4<float> CAutoChangeColorTechnique::BlendedColor(const CVec3<float>& scene, const CVec3<float>& cursor,
                                                     float cursorAlpha)
{
    // Exactly zero alpha is what the cursor target is cleared to, so the scene shows through
    // unchanged.
    if (cursorAlpha == 0.0f)
        return {scene, 1.0f};
    // One channel that differs by 0.22 or more is enough to keep the cursor's own colour: white
    // over a scene of 0.2 grey stays white.
    if (!Alike(scene, cursor, c_alike))
        return {cursor, 1.0f};
    // Reached when the two are alike. Mid grey turns black, as inverting a scene of 0.45 would
    // give 0.55, hardly distinct. A white cursor over 0.9 grey goes on to the inverse, 0.1.
    if (Alike({0.5f, 0.5f, 0.5f}, cursor, c_midGrey))
        return {0.0f, 0.0f, 0.0f, 1.0f};
    return {1.0f - scene.x, 1.0f - scene.y, 1.0f - scene.z, 1.0f};
}

bool CAutoChangeColorTechnique::PullIntoDepthRange(const CMatrix4f& viewProjection, const CMatrix4f& projection,
                                                   const CMatrix4f& viewInverse, CVec3<float>& anchor)
{
    const float z = viewProjection.TransformPoint(anchor).z;
    // An anchor already between the planes is left untouched, and false tells the caller that
    // there is nothing to write back.
    if (z >= -1.0f && z <= 1.0f)
        return false;
    const float* p = projection.m;
    float nearDistance = 0, farDistance = 0;
    // A nonzero last element means an orthographic projection, where depth is linear in distance.
    // With p[10] = -0.02 and p[14] = -1.02 the planes come out at 1 and 101.
    if (p[15] != 0.0f) {
        nearDistance = (p[14] + 1.0f) / p[10];
        farDistance = (p[14] - 1.0f) / p[10];
    } else {
        // In perspective, depth is divided by distance, so the planes follow from solving for -1
        // and 1. With p[10] = -2 and p[14] = -3 they lie at 1 and 3.
        nearDistance = p[14] / (p[10] - 1.0f);
        farDistance = p[14] / (p[10] + 1.0f);
    }
    const CVec3<float> eye = viewInverse.GetTranslation();
    // The camera looks along its negative z axis, which is the third row of the inverse view
    // matrix with its sign turned.
    const CVec3<float> forward(-viewInverse.m[8], -viewInverse.m[9], -viewInverse.m[10]);
    float distance = forward.Dot(anchor - eye);
    const float forwardSquared = forward.Dot(forward);
    // Dividing by the squared length expresses the distance in multiples of forward, so the step
    // below is right even if the view matrix carries a scale.
    if (std::fabs(distance) >= c_lengthEpsilon && forwardSquared >= c_lengthEpsilon)
        distance /= forwardSquared;
    // Moves along the view axis to halfway between the planes and keeps the sideways offset from
    // that axis. With planes at 1 and 3, an anchor at distance 5 moves by -3 and ends at 2.
    anchor = anchor + forward * ((nearDistance + farDistance) / 2.0f - distance);
    return true;
}

void CAutoChangeColorTechnique::CreateResources()
{
    // Must come first: BlendPass binds the texture of the cursor target made here.
    DrawCursorPass();
    BlendPass();
    if (CScene* scene = m_chain->GetDefaultScene())
        scene->SetTempDirty(true);
}

void CAutoChangeColorTechnique::DrawCursorPass()
{
    const auto buffers = FrameBufferType(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL);
    m_cursorTarget =
        CPostProcessHelper::CreateAutoResizeTexture(*m_chain, c_cursorTarget, DF_DEPTH24_STENCIL8, buffers, false);
    CRenderPass* pass = CPostProcessHelper::SwitchPassOn(*m_chain, c_cursorPass, m_cursorTarget.get(), false);
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetCustomDrawCallback(new DrawCursorCallback(m_camera.get(), m_cursorNodes));
    pass->SetFlag(CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);

    for (const wchar_t* name : c_hiddenFrom)
        if (auto* scenePass = dynamic_cast<CRenderScenePass*>(m_chain->GetRenderPass(name))) {
            // Created when the first of the scene passes is found and shared by both, so one
            // pointer is enough to take it off again.
            if (!m_listener)
                m_listener = new MainPassListener(m_cursorNodes);
            scenePass->AddListener(m_listener.get());
        }
}

void CAutoChangeColorTechnique::BlendPass()
{
    CRenderPass* pass = CPostProcessHelper::SwitchPassOn(*m_chain, c_blendPass, nullptr, true);
    pass->SetFlag(CRenderPass::RPF_REDRAW_AFTER_SECOND_SWEEP);

    const auto buffers = FrameBufferType(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL);
    m_inputTarget =
        CPostProcessHelper::CreateAutoResizeTexture(*m_chain, c_inputTarget, DF_DEPTH24_STENCIL8, buffers, true);
    CPostProcessHelper::SwitchPassOn(*m_chain, c_inputPass, m_inputTarget.get(), false);

    CStateSet* states = nullptr;
    // The scene input comes first and the cursor second, an order the blend shader depends on.
    // Nearest filtering reads single pixels, so the cursor's zero alpha is not mixed with that of
    // its neighbours.
    CEffect* effect = CPostProcessHelper::CreateQuadEffect(*m_chain, c_effect,
                                                           {m_inputTarget ? m_inputTarget->GetTexture() : nullptr,
                                                            m_cursorTarget ? m_cursorTarget->GetTexture() : nullptr},
                                                           CTextureState::FM_NEAREST, states);
    m_blendProgram = CPostProcessHelper::BuildProgram(BlendRecipe());
    // The program is attached only once it is complete.
    if (m_blendProgram && m_blendProgram->IsCompleted())
        states->SetShaderProgram(m_blendProgram.get());
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
    m_chain->ReorganizeRenderPassChain();
}

void CAutoChangeColorTechnique::RemoveListener()
{
    if (!m_listener)
        return;
    // The listener is taken off the passes before the reference is dropped, as the pointer is
    // needed to find it.
    for (const wchar_t* name : c_hiddenFrom)
        if (auto* scenePass = dynamic_cast<CRenderScenePass*>(m_chain->GetRenderPass(name)))
            scenePass->RemoveListener(m_listener.get());
    m_listener = nullptr;
}

void CAutoChangeColorTechnique::ReleaseResources()
{
    // The debug views show the targets' textures, so they go before the targets do. The checks on
    // the members let this run again, as it does from the destructor after an explicit release.
    SetDebugShow(false);
    RemoveListener();
    if (m_cursorTarget)
        m_chain->DestroyRenderTarget(c_cursorTarget);
    if (m_inputTarget)
        m_chain->DestroyRenderTarget(c_inputTarget);
    m_cursorTarget = m_inputTarget = nullptr;
    if (m_blendProgram) {
        m_blendProgram = nullptr;
        CPostProcessHelper::RemoveProgram(BlendRecipe());
    }
    CPostProcessHelper::RemoveEffect(*m_chain, c_effect);
    CPostProcessHelper::SwitchPassesOff(*m_chain, c_passes);
    // The callback holds references to the camera and the cursor nodes, and clearing it lets them
    // go while the pass itself stays in the chain.
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(m_chain->GetRenderPass(c_cursorPass.name)))
        quad->SetCustomDrawCallback(nullptr);
}

void CAutoChangeColorTechnique::SetDebugShow(bool show)
{
    // Before the resources exist the textures are null. Both views sit at the left, the cursor's
    // at (5, 5) and the scene input's at (5, 266).
    const CPostProcessHelper::CDebugView views[] = {
        {m_cursorTarget ? m_cursorTarget->GetTexture() : nullptr, CLayerElement::HA_LEFT, {5, 5}},
        {m_inputTarget ? m_inputTarget->GetTexture() : nullptr, CLayerElement::HA_LEFT, {5, 266}},
    };
    CPostProcessHelper::ShowDebugViews(*m_chain, m_overlays, views, show, CPostProcessHelper::MP_NO_VIEW);
}

} // namespace kbe
