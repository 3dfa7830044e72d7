/*
 * Draws model outlines in one of three ways chosen by m_mode: the outline alone, the outline
 * blended over the scene, or wire-frame copies placed in the scene graph. The two screen modes
 * fill a G-buffer, run a quad over its position, normal and depth textures into m_outLineTarget
 * and, when blending, combine that with the scene drawn into m_inputTarget. The wire-frame mode
 * has a visitor gather reference nodes that share one line-drawing state set. Release code reads
 * m_mode to decide what to give back, so SwitchMode must change that field at the right step.
 */
#include <Brannick/GOutLineTechnique.h>

#include "GEmbeddedShaders.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRefNode.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace kbe {
namespace {

// The three references below pick entries by position, so moving an entry means changing its index
// too. RegisterPasses hands over the whole table.
const CPostProcessHelper::CPassEntry c_passes[] = {
    {L"kbe_outLine_pass", CPostProcessHelper::PK_QUAD},
    {L"kbe_outLine_input_pass", CPostProcessHelper::PK_INPUT},
    {L"kbe_outLine_blend_pass", CPostProcessHelper::PK_QUAD},
};
const CPostProcessHelper::CPassEntry& c_outLinePass = c_passes[0];
const CPostProcessHelper::CPassEntry& c_inputPass = c_passes[1];
const CPostProcessHelper::CPassEntry& c_blendPass = c_passes[2];
// Targets and effects are released by name, so creating and releasing code has to go through the
// same constants.
const wchar_t* const c_outLineTarget = L"kbe_outLine_target";
const wchar_t* const c_inputTarget = L"kbe_outLine_input_target";
const wchar_t* const c_outLineEffect = L"kbe_outLine_effect";
const wchar_t* const c_blendEffect = L"kbe_outLine_blend_effect";
const wchar_t* const c_mainPass = L"kbe_main_pass";

// One recipe serves both BuildProgram and RemoveProgram, which keeps the names that are released
// equal to those that were created.
const CPostProcessHelper::CProgramRecipe& OutLineRecipe()
{
    static const CPostProcessHelper::CProgramRecipe recipe{L"kbe_outLine_glsl",
                                                           L"kbe_outLine_vs",
                                                           {L"Shaders/OutLine/outLine_vs.glsl", {}},
                                                           L"kbe_outLine_fs",
                                                           {L"Shaders/OutLine/outLine_fs.glsl", {}},
                                                           {}};
    return recipe;
}

// The fragment source has an empty file name, which makes the helper load the embedded text; the
// vertex source is read from a file.
const CPostProcessHelper::CProgramRecipe& BlendRecipe()
{
    static const CPostProcessHelper::CProgramRecipe recipe{L"kbe_outLine_blend_glsl",
                                                           L"kbe_outLine_blend_vs",
                                                           {L"Shaders/Standard_quad_vs.glsl", {}},
                                                           L"kbe_outLine_blend_fs",
                                                           {{}, std::string(glsl::outLine_blend_fs())},
                                                           {}};
    return recipe;
}

CVec4<float> Floats(const CColor& colour)
{
    float values[4];
    colour.MakeFloatArray(values);
    return {values[0], values[1], values[2], values[3]};
}

// Turns an angle in degrees into the cosine the shader gets, never below zero: 60 gives 0.5, 90
// gives about 0, and 120 gives 0 instead of -0.5.
float CosineOf(float degrees)
{
    return float(std::max(std::cos(double(degrees) * std::numbers::pi / 180.0), 0.0));
}

// Slots of m_uniforms. The constructor has to fill each of them, because OutLinePass attaches the
// whole array to the state set.
enum EnUniform : std::size_t
{
    U_OUTLINE_COLOR,
    U_BACKGROUND_COLOR,
    U_MODEL_FACE_COLOR,
    U_CRITICAL_ANGLE,
    U_TOLERANCE
};

} // namespace

// Prepares one state set and one effect for all copies this visitor will make, so a colour change
// on the state set reaches every copy at once.
WireFrameNodeVisitor::WireFrameNodeVisitor() : CNodeVisitor(TM_CHILDREN), m_stateSet(new CStateSet)
{
    m_stateSet->SetPolygonMode(PM_LINES);
    m_stateSet->SetLineWidth(1.0f);
    m_stateSet->SetFaceMode(FM_FRONT_AND_BACK);
    m_stateSet->SetLightingEnabled(false);
    m_stateSet->SetDiffuse(CColor::Green);
    m_stateSet->SetVertexColourTracking(0);
    std::wostringstream name;
    // The state set's address makes the effect name differ between visitors that are alive
    // together; a fixed name would make them share an effect.
    name << L"effect" << static_cast<const void*>(m_stateSet.get());
    m_effect = CEffectManager::GetInstance()->GetOrCreate(name.str());
    // GetOrCreate can hand back an effect that is already filled, and a second technique must not
    // be added to it.
    if (m_effect->GetNumTechniques() == 0)
        m_effect->CreateTechnique()->AddStateSet(m_stateSet.get());
}

WireFrameNodeVisitor::~WireFrameNodeVisitor()
{
    // The effect was entered in the global manager under this visitor's own name, so it has to be
    // taken out here.
    CEffectManager::GetInstance()->Remove(m_effect.get());
}

// Only collects copies and leaves the graph alone; DrawWireFrame attaches them after the walk, so
// no group gains children while it is being traversed.
void WireFrameNodeVisitor::Visit(CVisualNode* node)
{
    if (node->IsVisible() && node->IsOutLineEnable()) {
        CRefPtr<CRefVisualNode> copy = new CRefVisualNode(node, true, true);
        copy->SetNodeStateSet(m_stateSet.get());
        copy->SetTempNodeType(CVisualNode::TNT_TEMPORARY);
        copy->SetNodeEffect(m_effect.get());
        // The source node keeps its own shadow settings; its line copy takes no part in shadows.
        copy->SetShadowCaster(false);
        copy->SetShadowReceiver(false);
        m_nodes.push_back(copy);
    }
    // Stands outside the test so that a hidden node, or one without an outline, still gets the
    // base class's visit.
    CNodeVisitor::Visit(node);
}

// Sets up parameters only; passes, targets and textures wait for CreateResources. The uniforms are
// made here so that the setters work before that call as well.
COutLineTechnique::COutLineTechnique(CRenderPassChain* chain, CCamera* camera, EnSELECT_OUTLINE_MODE mode)
    : m_chain(chain), m_camera(camera), m_mode(mode), m_outLineColor(CColor::Black), m_wireFrameColor(CColor::Black),
      m_visitor(std::make_unique<WireFrameNodeVisitor>())
{
    const float background[4] = {0.7529f, 0.8784f, 0.8588f, 0.0f};
    m_backGroundColor = CColor::MakeFromFloatArray(background);
    // Model faces start in the background colour, until SetModelFaceColor gives them one of their
    // own.
    m_modelFaceColor = m_backGroundColor;
    m_uniforms[U_OUTLINE_COLOR] = new CShaderUniform("OutLineColor", Floats(m_outLineColor));
    m_uniforms[U_BACKGROUND_COLOR] = new CShaderUniform("BackGroundColor", Floats(m_backGroundColor));
    m_uniforms[U_MODEL_FACE_COLOR] = new CShaderUniform("ModelFaceColor", Floats(m_modelFaceColor));
    m_uniforms[U_CRITICAL_ANGLE] = new CShaderUniform("CriticalAngle", CosineOf(m_criticalAngle));
    m_uniforms[U_TOLERANCE] = new CShaderUniform("Tolerance", m_tolerance);
    // Replaces the green that the visitor's constructor put into the shared state set.
    m_visitor->GetStateSet()->SetDiffuse(m_wireFrameColor);
}

// May follow an earlier ReleaseResources: m_screenResources is false by then, or the list of
// wire-frame copies is empty, so nothing is given back twice.
COutLineTechnique::~COutLineTechnique()
{
    ReleaseResources();
}

void COutLineTechnique::RegisterPasses(CRenderPassChain* chain)
{
    CPostProcessHelper::RegisterPasses(*chain, c_passes);
}

// Builds what m_mode asks for. The G-buffer comes before the outline pass, which binds its
// textures, and the outline pass before the blend pass, which reads its target.
void COutLineTechnique::CreateResources()
{
    switch (m_mode) {
    case SOM_OUTLINE_ONLY:
        GBufferPass();
        OutLinePass();
        m_chain->GetRenderPass(c_outLinePass.name)->SetAsOutputPass(true);
        // The outline picture replaces the scene here, so the main pass need not draw.
        SetMainPassActive(false);
        break;
    case SOM_OUTLINE_OVER_SCENE:
        GBufferPass();
        OutLinePass();
        // The blend pass gives the final picture in this mode; the outline is only one of its
        // inputs.
        m_chain->GetRenderPass(c_outLinePass.name)->SetAsOutputPass(false);
        BlendPass();
        break;
    case SOM_WIRE_FRAME:
        DrawWireFrame();
        break;
    }
}

void COutLineTechnique::GBufferPass()
{
    CBufferManager* gbuffer = m_chain->GetGBufferManager();
    for (auto attachment : {CBufferManager::CAT_POSITION, CBufferManager::CAT_NORMAL, CBufferManager::CAT_COLOR,
                            CBufferManager::CAT_DEPTH})
        gbuffer->AddGBuffer(attachment);
    // Records that the four attachments are now held, so that ReleaseResources removes them
    // exactly once.
    m_screenResources = true;
    gbuffer->DynamiclyAssimbleShaders();
    gbuffer->SetCamera(m_camera.get());
    if (CRenderScenePass* pass = gbuffer->GetGBufferPass()) {
        pass->SetClearBuffers(FBT_COLOUR | FBT_DEPTH);
        pass->SetClearColor(CColor::White);
    }
    // Fetched only after the attachments are added and the shaders assembled, and kept because
    // OutLinePass and the debug views use them.
    m_positionTexture = gbuffer->GetGBufferTexture(CBufferManager::CAT_POSITION);
    m_normalTexture = gbuffer->GetGBufferTexture(CBufferManager::CAT_NORMAL);
    m_colorTexture = gbuffer->GetGBufferTexture(CBufferManager::CAT_COLOR);
    m_depthTexture = gbuffer->GetGBufferTexture(CBufferManager::CAT_DEPTH);
}

void COutLineTechnique::OutLinePass()
{
    CStateSet* states = nullptr;
    CEffect* effect = CPostProcessHelper::CreateQuadEffect(
        *m_chain, c_outLineEffect, {m_positionTexture.get(), m_normalTexture.get(), m_depthTexture.get()},
        CTextureState::FM_NEAREST, states);
    states->SetShaderProgram(CPostProcessHelper::BuildProgram(OutLineRecipe()));
    // The state set gets the uniform objects themselves, so a later SetData on one of them changes
    // the outline without rebuilding the effect.
    for (const CRefPtr<CShaderUniform>& uniform : m_uniforms)
        states->AddUniform(CShader::ST_FRAGMENT, uniform.get());
    m_outLineTarget = CPostProcessHelper::CreateAutoResizeTexture(*m_chain, c_outLineTarget, DF_DEFAULT,
                                                                  FrameBufferType(FBT_COLOUR | FBT_DEPTH), false);
    CRenderPass* pass = CPostProcessHelper::GetOrCreatePass(*m_chain, c_outLinePass);
    pass->SetRenderPassEnabled(true);
    pass->SetRenderTarget(m_outLineTarget.get());
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
}

// Sends the scene into a texture of its own through the input pass, then lets a quad combine it
// with the outline. Needs m_outLineTarget, so OutLinePass must have run.
void COutLineTechnique::BlendPass()
{
    m_inputTarget = CPostProcessHelper::CreateAutoResizeTexture(*m_chain, c_inputTarget, DF_DEFAULT,
                                                                FrameBufferType(FBT_COLOUR | FBT_DEPTH), true);
    CPostProcessHelper::SwitchPassOn(*m_chain, c_inputPass, m_inputTarget.get(), false);
    CStateSet* states = nullptr;
    CEffect* effect = CPostProcessHelper::CreateQuadEffect(*m_chain, c_blendEffect,
                                                           {m_outLineTarget ? m_outLineTarget->GetTexture() : nullptr,
                                                            m_inputTarget ? m_inputTarget->GetTexture() : nullptr},
                                                           CTextureState::FM_NEAREST, states);
    states->SetShaderProgram(CPostProcessHelper::BuildProgram(BlendRecipe()));
    // A null target together with the output flag makes this quad the chain's output, while the
    // input pass above is switched on with the flag off.
    CRenderPass* pass = CPostProcessHelper::SwitchPassOn(*m_chain, c_blendPass, nullptr, true);
    if (auto* quad = dynamic_cast<CRenderQuadPass*>(pass))
        quad->SetEffect(effect);
}

// Undoes BlendPass alone and leaves the G-buffer and the outline pass working, which lets
// SwitchMode drop the blending without a full rebuild.
void COutLineTechnique::ReleaseBlendPass()
{
    m_chain->DestroyRenderTarget(c_inputTarget);
    m_inputTarget = nullptr;
    CPostProcessHelper::SwitchPassOff(*m_chain, c_inputPass);
    CPostProcessHelper::SwitchPassOff(*m_chain, c_blendPass);
    CPostProcessHelper::RemoveProgram(BlendRecipe());
    CPostProcessHelper::RemoveEffect(*m_chain, c_blendEffect);
}

void COutLineTechnique::ReleaseResources()
{
    // The overlays show G-buffer textures, so they come down before those are released.
    SetDebugShow(false);
    if (m_mode == SOM_WIRE_FRAME) {
        ReleaseWireFrame();
        return;
    }
    // Only what a CreateResources took is given back: the G-buffer attachments are counted
    // references that other techniques may hold too.
    if (!m_screenResources)
        return;
    m_screenResources = false;
    m_chain->DestroyRenderTarget(c_outLineTarget);
    // SOM_OUTLINE_ONLY had switched the main pass off; without this the scene would stay undrawn
    // once the outline is gone.
    SetMainPassActive(true);
    CPostProcessHelper::RemoveProgram(OutLineRecipe());
    CPostProcessHelper::RemoveEffect(*m_chain, c_outLineEffect);
    m_outLineTarget = nullptr;
    if (m_mode == SOM_OUTLINE_OVER_SCENE)
        ReleaseBlendPass();
    CPostProcessHelper::SwitchPassOff(*m_chain, c_outLinePass);
    CBufferManager* gbuffer = m_chain->GetGBufferManager();
    for (auto attachment : {CBufferManager::CAT_POSITION, CBufferManager::CAT_NORMAL, CBufferManager::CAT_COLOR,
                            CBufferManager::CAT_DEPTH})
        gbuffer->RemoveGBuffer(attachment);
    // The shaders are assembled again to match the attachments that remain after the removal.
    gbuffer->DynamiclyAssimbleShaders();
    m_positionTexture = m_normalTexture = m_colorTexture = m_depthTexture = nullptr;
}

// Moves between modes with as little rebuilding as possible: the two screen modes share the
// G-buffer and the outline pass, so only the blend part is added or dropped. Asking for the
// current mode does nothing.
void COutLineTechnique::SwitchMode(EnSELECT_OUTLINE_MODE mode)
{
    if (mode == m_mode)
        return;
    switch (mode) {
    case SOM_OUTLINE_ONLY:
    case SOM_OUTLINE_OVER_SCENE:
        if (m_mode == SOM_WIRE_FRAME) {
            // Set first because CreateResources chooses by m_mode. ReleaseWireFrame is called
            // directly, since ReleaseResources would now take the screen branch.
            m_mode = mode;
            ReleaseWireFrame();
            CreateResources();
        } else if (mode == SOM_OUTLINE_ONLY) {
            ReleaseBlendPass();
            m_chain->GetRenderPass(c_outLinePass.name)->SetAsOutputPass(true);
            SetMainPassActive(false);
            m_mode = mode;
        } else {
            CRenderPass* pass = m_chain->GetRenderPass(c_outLinePass.name);
            pass->SetAsOutputPass(false);
            // The blend quad samples m_outLineTarget, so the outline pass has to draw into exactly
            // that target.
            pass->SetRenderTarget(m_outLineTarget.get());
            SetMainPassActive(true);
            BlendPass();
            m_mode = mode;
        }
        break;
    case SOM_WIRE_FRAME:
        // Runs while m_mode still names the old screen mode; with the new value it would take the
        // wire-frame branch and keep the G-buffer and the passes.
        ReleaseResources();
        DrawWireFrame();
        m_mode = mode;
        break;
    }
}

void COutLineTechnique::SetMainPassActive(bool active)
{
    if (CRenderPass* pass = m_chain->GetRenderPass(c_mainPass))
        pass->SetActiveRender(active);
}

void COutLineTechnique::SetOutLineColor(const CColor& colour)
{
    m_uniforms[U_OUTLINE_COLOR]->SetData(colour);
    m_outLineColor = colour;
}

void COutLineTechnique::SetBackGroundColor(const CColor& colour)
{
    m_uniforms[U_BACKGROUND_COLOR]->SetData(colour);
    m_backGroundColor = colour;
}

void COutLineTechnique::SetModelFaceColor(const CColor& colour)
{
    m_uniforms[U_MODEL_FACE_COLOR]->SetData(colour);
    m_modelFaceColor = colour;
}

// The shader gets the cosine while the field keeps the degrees, so the two values differ: for 60
// the uniform holds 0.5 and m_criticalAngle 60.
void COutLineTechnique::SetCriticalAngle(float degrees)
{
    m_uniforms[U_CRITICAL_ANGLE]->SetData(CosineOf(degrees));
    m_criticalAngle = degrees;
}

void COutLineTechnique::SetTolerance(float tolerance)
{
    m_uniforms[U_TOLERANCE]->SetData(tolerance);
    m_tolerance = tolerance;
}

// Copies already in the scene change colour too, because they all use the visitor's state set.
void COutLineTechnique::SetWireFrameColor(const CColor& colour)
{
    m_visitor->GetStateSet()->SetDiffuse(colour);
    m_wireFrameColor = colour;
}

// Works in two steps: the visitor walks the default scene and fills its list, then each copy joins
// the group its source is in. A copy whose source has no parent stays in the list unattached.
void COutLineTechnique::DrawWireFrame()
{
    if (CGroupNode* root = m_chain->GetDefaultScene()->GetRootNode())
        root->AcceptVisitor(m_visitor.get());
    for (const CRefPtr<CRefVisualNode>& copy : m_visitor->GetReferenceNodes())
        if (CGroupNodeBase* parent = copy->GetSource()->GetParent())
            parent->AddChild(copy.get());
}

void COutLineTechnique::ReleaseWireFrame()
{
    // Each copy leaves the group it was put in, wherever its source has moved since.
    for (const CRefPtr<CRefVisualNode>& copy : m_visitor->GetReferenceNodes())
        if (CGroupNodeBase* parent = copy->GetParent())
            parent->RemoveChild(copy.get());
    // Emptied last, since the loop needs the list. Copies left in it would be attached again by
    // the next DrawWireFrame.
    m_visitor->ClearReferenceNodes();
}

// The old copies go first because the visitor appends to its list: with 3 outlined nodes, a second
// walk without the release would leave at least 6 copies.
void COutLineTechnique::UpdateWireFrameData()
{
    ReleaseWireFrame();
    DrawWireFrame();
}

// The views are 256 pixels high, so the second one on the right starts at 5 + 256 + 5 = 266, five
// pixels below the first. A missing texture still gets an empty view.
void COutLineTechnique::SetDebugShow(bool show)
{
    const CPostProcessHelper::CDebugView views[] = {
        {m_positionTexture.get(), CLayerElement::HA_RIGHT, {5, 5}},
        {m_normalTexture.get(), CLayerElement::HA_RIGHT, {5, 266}},
        {m_depthTexture.get(), CLayerElement::HA_LEFT, {5, 5}},
    };
    CPostProcessHelper::ShowDebugViews(*m_chain, m_overlays, views, show, CPostProcessHelper::MP_EMPTY_VIEW);
}

} // namespace kbe
