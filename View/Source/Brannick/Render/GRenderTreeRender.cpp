/*
 * Draws a render tree by visiting it: pass visits send the shader program, render states and
 * textures to the device, the state set visit adds the values that belong to one set, and the
 * renderable visits settle uniforms and issue the draw. The visits depend on that order, because
 * later ones read what earlier ones left in m_fogOverride, m_leafStateSet and m_leafUniformsDue.
 * m_statesDisturbed records that the device no longer matches what the tree's nodes sent, which
 * makes the next renderable apply its whole set. A frame budget, present while Render runs the
 * walk, lets a visit end it early.
 */
#include <Brannick/GRenderTreeRender.h>

#include "Render/GFrameBudget.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <string>

namespace kbe {

// ---- CRenderDataRequester -------------------------------------------------------------------

void CRenderDataRequester::Prepare(CRenderTree* tree)
{
    // Render(CRenderable*) reads this flag to decide whether the requester still has to start its
    // walk; Clear turns it off again.
    m_active = true;
    CRenderTreeVisitor::Prepare(tree);
}

// ---- CRenderTreeRender ----------------------------------------------------------------------

CRenderTreeRender::CRenderTreeRender() : m_dataRequester(std::make_unique<CRenderDataRequester>())
{
    // The walk's end is excluded, the renderer's included.
    SetBeginRenderGroupId(CRenderPoolRenderer::GetBeginRenderGroupId());
    // Going through this class's own setters copies the pool renderer's range into the visitor
    // base as well, with the end shifted by one.
    SetEndRenderGroupId(CRenderPoolRenderer::GetEndRenderGroupId());
    // The requester is a visitor too, so it takes the visitor's range, whose end is already the
    // excluded one; the renderer's included end would drop the last group.
    m_dataRequester->SetBeginRenderGroupId(CRenderTreeVisitor::GetBeginRenderGroupId());
    m_dataRequester->SetEndRenderGroupId(CRenderTreeVisitor::GetEndRenderGroupId());
}

CRenderTreeRender::~CRenderTreeRender() = default;

// Both bases keep their own begin and have to agree. The requester is not updated here; it takes
// over a changed range in the next Clear.
void CRenderTreeRender::SetBeginRenderGroupId(int id)
{
    CRenderPoolRenderer::SetBeginRenderGroupId(id);
    CRenderTreeVisitor::SetBeginRenderGroupId(id);
}

void CRenderTreeRender::SetEndRenderGroupId(int id)
{
    CRenderPoolRenderer::SetEndRenderGroupId(id);
    // An included end of 50 becomes an excluded end of 51. INT32_MAX is passed on unchanged, since
    // adding one would overflow.
    CRenderTreeVisitor::SetEndRenderGroupId(id == INT32_MAX ? id : id + 1);
}

// Brings the renderer and its requester back to the state before a walk. The requester's range is
// set again after its Reset, and with it inactive the next drawn renderable starts its walk anew.
void CRenderTreeRender::Clear(CRenderPool* pool)
{
    CRenderPoolRenderer::Clear(pool);
    Reset();
    m_dataRequester->Reset();
    m_dataRequester->SetBeginRenderGroupId(CRenderTreeVisitor::GetBeginRenderGroupId());
    m_dataRequester->SetEndRenderGroupId(CRenderTreeVisitor::GetEndRenderGroupId());
    m_dataRequester->SetActive(false);
    // Until the next state set visit no leaf is current, and a renderable visited in that state
    // skips the uniform step.
    m_leafStateSet = nullptr;
    m_statesDisturbed = false;
}

std::uint64_t CRenderTreeRender::GetManageredMemBytes() const
{
    // The linker and the requester are held through pointers, so sizeof(*this) does not include
    // them.
    return sizeof(*this) + sizeof(CShaderUniformAutoLinker) + sizeof(CRenderDataRequester);
}

bool CRenderTreeRender::Render(CRenderPool* pool)
{
    // A null pool also fails the cast and ends in the same exception as a pool of another type.
    auto* tree = dynamic_cast<CRenderTree*>(pool);
    if (!tree)
        KBE_THROW(L"A render tree renderer draws render trees only.");
    SetTrace(m_statisticsLogging);
    // The states set here bypass the device's last applied set. The tree's nodes carry only
    // part of a set's state (no stencil, for one): the first renderable applies its set whole,
    // so that nothing set before the walk stays.
    m_device->SetLastStateSet(nullptr);
    // Makes the first renderable of the walk take the branch that applies its set whole.
    m_statesDisturbed = true;
    CFrameBudget budget(*this, CFrameBudget::WholeMillisecondsFrameLimit(m_minRenderFPS));
    // The budget lives on this stack frame, so the pointer has to be cleared once the walk
    // returns, before the frame goes away.
    m_budget = &budget;
    const bool finished = tree->AcceptVisitor(this);
    m_budget = nullptr;
    if (m_statisticsLogging)
        LogStatistics();
    return finished;
}

bool CRenderTreeRender::Stop()
{
    static_assert(MIN_RENDER_OBJECT_NUM == CFrameBudget::c_entriesPerCheck &&
                      MIN_RENDER_VERTEX_NUM == CFrameBudget::c_startVertexBudget,
                  "the tree renderer's budget is the frame budget's");
    // Both entry visits call this once after drawing and return its negation, so running out of
    // time ends the walk after a complete draw. With no budget set the answer is false and nothing
    // is cut short.
    return m_budget && m_budget->EntryDrawnAndOutOfTime();
}

void CRenderTreeRender::LogStatistics() const
{
    const CRenderTreeStatistics& s = CRenderTree::Statistics();
    const VisitCounts& v = GetVisitCounts();
    const auto n = [](auto value) { return std::to_wstring(value); };
    CLogManager& log = CSingleton<CLogManager>::GetInstance();
    log.Log(std::wstring(L"RenderTree : -----------------\n"), LL_INVALID_ARGUMENT);
    // The inner parentheses are needed: two wide literals cannot be added to each other, so one of
    // them must first meet a std::wstring.
    log.Log(L"Add : " + (L" Priority " + n(s.prioritiesFilled)) + L" Shader " + n(s.shadersFilled) + L" RenderState " +
                n(s.renderStatesFilled) + L" Renderable " + n(s.renderablesAdded) + L"\n" + L"Render : " + L" Group " +
                n(GetGroupCursor()) + L" Priority " + n(GetPriorityCursor()) + L" Shader " + n(s.shaderPasses) +
                L" RenderState " + n(s.renderStatePasses) + L" Renderable " + n(s.renderablesDrawn) + L"\n" +
                L"Visitor : " + L" Group " + n(v.groups) + L" Priority " + n(v.priorities) + L" Shader " +
                n(v.shaders) + L" RenderState " + n(v.renderStates) + L" StateSet " + n(v.stateSets) + L" Renderable " +
                n(v.renderables) + L"\n",
            LL_INVALID_ARGUMENT);
    log.Log(std::wstring(L"----------------- : RenderTree\n"), LL_INVALID_ARGUMENT);
}

void CRenderTreeRender::Render(CRenderable* renderable)
{
    ++CRenderTree::Statistics().renderablesDrawn;
    // The requester walks the same tree on its own, between draws of this walk. It is started by
    // the first drawn renderable and resumed before each later one until it reports that it is
    // complete.
    if (!m_dataRequester->IsActive() || !m_dataRequester->IsComplete())
        if (CRenderTree* tree = GetTree())
            tree->AcceptVisitor(m_dataRequester.get());
    // EndCanvas has to pair with a BeginCanvas that returned true, so the answer is kept across
    // the draw.
    const bool canvas = BeginCanvas(renderable->GetSceneNode());
    renderable->Render(m_device, m_autoLinker.get());
    if (canvas)
        EndCanvas();
}

// Entries of this kind bring their own state set instead of relying on the tree's nodes, so the
// set is applied in full for each one, and the leaf fields are left alone.
bool CRenderTreeRender::Visit(RenderablePass* entry)
{
    m_autoLinker->SetCurrentRenderable(entry->renderable);
    m_device->SetLastStateSet(nullptr);
    if (CStateSet* stateSet = entry->stateSet) {
        stateSet->Apply(m_device, m_autoLinker.get());
        stateSet->UpdateFinish(m_autoLinker.get());
    }
    Render(entry->renderable);
    // The whole set went to the device, beyond what the tree's nodes send.
    m_device->SetLastStateSet(nullptr);
    m_statesDisturbed = true;
    return !Stop();
}

bool CRenderTreeRender::Visit(CRenderable* renderable)
{
    CShaderUniformAutoLinker* linker = m_autoLinker.get();
    linker->SetCurrentRenderable(renderable);
    // The set the renderable was filed with, whose program the walk made current (the set of
    // LOD_LEVEL_0 may belong to another program at a reduced level). As the device does for a
    // set applied again, its own uniforms go once per leaf, the automatically linked ones
    // for every renderable.
    if (CStateSet* set = m_leafStateSet) {
        // Three cases, from most to least work. In an undisturbed leaf of three renderables the
        // first takes the second branch and sends the set's uniforms, while the other two take the
        // third and refresh linked uniforms, if the program has any.
        if (m_statesDisturbed) {
            set->Apply(m_device, linker);
            // Apply is not given m_polygonMode, so the limit that the render state pass enforces
            // with std::min is enforced again here.
            if (set->GetPolygonModeOverrideable() && set->GetPolygonMode() > m_polygonMode)
                m_device->SetPolygonMode(m_polygonMode);
            m_statesDisturbed = false;
            // The whole set has just been applied, so the once-per-leaf uniforms are no longer
            // owed.
            m_leafUniformsDue = false;
        } else if (m_leafUniformsDue) {
            set->UpdateShaderParameters(linker);
            m_leafUniformsDue = false;
        } else if (CShaderProgram* program = set->GetShaderProgram(); program && program->IsContainAutoLinkUniform()) {
            // The linker has to know the program before it updates, since this branch applies
            // nothing else that would name it.
            linker->SetCurrentShaderProgram(program);
            linker->UpdateAndSetUniforms();
        }
        set->UpdateFinish(linker);
    }
    Render(renderable);
    // A renderable that applied sets of its own (a command stream's) changed states behind
    // the walk: the next renderable applies its set whole.
    if (m_device->GetLastStateSet()) {
        m_device->SetLastStateSet(nullptr);
        m_statesDisturbed = true;
    }
    return !Stop();
}

void CRenderTreeRender::Visit(const CRenderGpuProgramPass& pass)
{
    ++CRenderTree::Statistics().shaderPasses;
    m_device->SetLastStateSet(nullptr);
    m_device->SetShaderProgram(pass.program.get());
}

// Sends the states that the tree sorts by. Where a state needs a value held only by the set, just
// the neutral case is sent here, and the state set visit sends the rest.
void CRenderTreeRender::Visit(const CRenderStatePass& pass)
{
    ++CRenderTree::Statistics().renderStatePasses;
    const CRenderStateValues& s = pass.state;
    CGraphicsDevice& device = *m_device;
    device.SetLastStateSet(nullptr);
    device.SetDepthBuffer(s.depthTest, s.depthWrite, s.depthFunction);
    device.SetColourBufferWriteEnabled(s.colourWrite);
    // An always passing test needs no reference value, so 0 will do. Any other function waits for
    // the state set visit, which knows the value to compare with.
    if (s.alphaFunction == FTF_ALWAYS_PASS)
        device.SetAlphaTestSettings(FTF_ALWAYS_PASS, 0.0f);
    device.SetSceneBlending(s.sourceBlend, s.destinationBlend, s.blendOperation);
    device.SetFaceMode(s.faceMode);
    // The smaller enumerator wins, so m_polygonMode acts as an upper limit, but only for states
    // that allow the override.
    device.SetPolygonMode(s.polygonModeOverrideable ? std::min(s.polygonMode, m_polygonMode) : s.polygonMode);
    if (s.fillPattern == PFP_SOLID)
        device.SetPolygonStipple(PFP_SOLID, nullptr);
    else if (const unsigned char* bytes = CStateSet::GetBuiltInPolygonStipple(s.fillPattern))
        device.SetPolygonStipple(s.fillPattern, bytes);
    device.SetLightingEnabled(s.lighting);
    if (s.lighting)
        device.SetLightModel(s.lightModelTwoSided);
    // Kept for the state set visit, which sends the fog values only when this is true; the render
    // state pass therefore has to come first.
    m_fogOverride = s.fogOverride;
    if (!s.fogOverride)
        device.SetGlobalFogEnable();
    device.SetClipPlaneEnable(s.clipPlanesEnabled);
    if (s.logicMode == LOM_OFF)
        device.SetLogicOperation(LOM_OFF, LOC_CLEAR);
}

void CRenderTreeRender::Visit(const CRenderTexturePass& pass)
{
    ++CRenderTree::Statistics().texturePasses;
    m_device->SetLastStateSet(nullptr);
    const CStateSet::TextureStateList& states = pass.textureStates;
    for (std::size_t unit = 0; unit < states.size(); ++unit)
        m_device->ApplyTextureState(unit, states[unit].get());
    // With two states, units 0 and 1 are set above and everything from unit 2 on is switched off,
    // so no texture of an earlier pass stays bound. An empty list switches off from unit 0.
    m_device->DisableTextureFrom(states.size());
}

void CRenderTreeRender::Visit(CRefPtr<CStateSet>& stateSet)
{
    const CStateSet& s = *stateSet;
    CGraphicsDevice& device = *m_device;
    m_leafStateSet = stateSet.get();
    // The uniforms cannot go out yet because the linker needs a current renderable; the first one
    // visited in this leaf pays the debt.
    m_leafUniformsDue = true;
    device.SetLastStateSet(nullptr);
    device.SetSurfaceParams(s.GetAmbient(), s.GetDiffuse(), s.GetSpecular(), s.GetEmissive(), s.GetShininess(),
                            s.GetVertexColourTracking());
    device.SetPolygonOffset(s.GetPolygonOffsetFactor(), s.GetPolygonOffsetUnits());
    // The counterpart of the neutral cases in the render state pass: alpha test, custom stipple
    // and logic operation are sent only when they are in use, since that pass has already sent
    // their off state.
    if (s.GetAlphaTestFunction() != FTF_ALWAYS_PASS)
        device.SetAlphaTestSettings(s.GetAlphaTestFunction(), s.GetAlphaTestValue());
    if (m_fogOverride)
        device.SetFog(s.GetFogMode(), s.GetFogColour(), s.GetFogDensity(), s.GetFogStart(), s.GetFogEnd());
    device.SetPointSize(s.GetPointSize());
    device.SetLineWidth(s.GetLineWidth());
    device.SetLineMode(s.GetLineStipplePattern(), s.GetLineStippleFactor());
    if (s.GetPolygonFillPattern() == PFP_CUSTOM)
        device.SetPolygonStipple(PFP_CUSTOM, s.GetPolygonStipple());
    if (s.GetLogicOperationMode() != LOM_OFF)
        device.SetLogicOperation(s.GetLogicOperationMode(), s.GetLogicOperationCode());
}

} // namespace kbe
