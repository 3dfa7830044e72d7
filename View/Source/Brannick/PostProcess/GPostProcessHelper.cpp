/*
 * Shared building blocks for the post-processing techniques: passes, resizing targets, shader
 * programs, quad effects and overlays on the main pass. Passes and targets belong to a chain and
 * are found by name, while programs and effects live in global managers. Effect names therefore
 * carry the chain, and program names come from a recipe used for both building and removal. A
 * technique usually builds its effect, adds the program to the returned state set and then
 * switches its pass on; release goes by the same names.
 */
#include <Brannick/GPostProcessHelper.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GViewport.h>

#include <cstdint>
#include <iomanip>
#include <memory>
#include <sstream>

namespace kbe {
namespace {

// The entry's kind selects the chain's factory method; a value outside the three known kinds gives
// null.
CRenderPass* CreatePass(CRenderPassChain& chain, const CPostProcessHelper::CPassEntry& entry,
                        CRenderPass::EnRenderPassGroup group)
{
    switch (entry.kind) {
    case CPostProcessHelper::PK_INPUT:
        return chain.CreateInputPass(entry.name, group);
    case CPostProcessHelper::PK_QUAD:
        return chain.CreateRenderQuadPass(entry.name, group);
    case CPostProcessHelper::PK_SCENE:
        return chain.CreateRenderScenePass(entry.name, group);
    }
    return nullptr;
}

// A stage of the recipe, given its source when it has none yet.
CShader* Stage(CShaderProgramManager& programs, const std::wstring& name, CShader::EnShaderType type,
               const CPostProcessHelper::CShaderSource& source, EnShaderLanguage language)
{
    CShader* stage = programs.GetOrCreateShader(name, type, language);
    // A completed stage is shared as it is; loading it again would repeat work for each program
    // that uses it.
    if (!stage || stage->IsCompleted())
        return stage;
    // An empty file name marks a source given as text. Otherwise the path is taken relative to the
    // resources folder.
    if (source.file.empty())
        stage->LoadShaderFromStr(source.text);
    else
        stage->LoadShaderFromFile(CBrannickHelper::GetResourcesPath() + source.file);
    return stage;
}

// The main scene pass's viewport, or null.
CViewport* MainPassViewport(CRenderPassChain& chain)
{
    auto* pass = dynamic_cast<CRenderScenePass*>(chain.GetRenderPass(L"kbe_main_pass"));
    return pass ? pass->GetViewport() : nullptr;
}

} // namespace

// Writes the chain's address as at least 16 upper-case hex digits, so two living chains never get
// the same text: address 0x1A2B becomes 0000000000001A2B.
std::wstring CPostProcessHelper::ChainSuffix(const CRenderPassChain* chain)
{
    std::wostringstream text;
    text << std::hex << std::uppercase << std::setw(16) << std::setfill(L'0')
         << reinterpret_cast<std::uintptr_t>(chain);
    return text.str();
}

// Creates the pass ahead of its use but leaves it disabled, so it costs no drawing until a
// technique enables it.
CRenderPass* CPostProcessHelper::RegisterPass(CRenderPassChain& chain, const CPassEntry& entry)
{
    CRenderPass* pass = CreatePass(chain, entry, c_passGroup);
    pass->SetRenderPassEnabled(false);
    return pass;
}

// When a pass of that name exists it is returned unchanged, and the entry's kind and the group are
// ignored; they count only for a new pass.
CRenderPass* CPostProcessHelper::GetOrCreatePass(CRenderPassChain& chain, const CPassEntry& entry,
                                                 CRenderPass::EnRenderPassGroup group)
{
    if (CRenderPass* pass = chain.GetRenderPass(entry.name))
        return pass;
    return CreatePass(chain, entry, group);
}

// Sets the enabled state, target and output flag together, so nothing is left over from an earlier
// use of the pass. A null target is passed on as null.
CRenderPass* CPostProcessHelper::SwitchPassOn(CRenderPassChain& chain, const CPassEntry& entry, CRenderTarget* target,
                                              bool output)
{
    CRenderPass* pass = GetOrCreatePass(chain, entry);
    pass->SetRenderPassEnabled(true);
    pass->SetRenderTarget(target);
    pass->SetAsOutputPass(output);
    return pass;
}

// Disables the pass but keeps it in the chain for the next SwitchPassOn. A pass that was never
// created is not created here.
void CPostProcessHelper::SwitchPassOff(CRenderPassChain& chain, const CPassEntry& entry)
{
    if (CRenderPass* pass = chain.GetRenderPass(entry.name))
        pass->SetRenderPassEnabled(false);
}

// Puts the new pass at the head of the first group, so of two made in turn the later one runs
// ahead of the earlier.
CRenderScenePass* CPostProcessHelper::CreateLeadingScenePass(CRenderPassChain& chain, const std::wstring& name)
{
    CRenderScenePass* pass = chain.CreateRenderScenePass(name, CRenderPass::RPG_FIRST);
    for (const std::unique_ptr<CRenderPassGroup>& group : chain.GetRenderPassGroupVector())
        if (group->GetGroupName() == CRenderPass::RPG_FIRST)
            group->MoveRenderPassToFront(pass);
    return pass;
}

CTextureTarget* CPostProcessHelper::CreateAutoResizeTexture(CRenderPassChain& chain, const std::wstring& name,
                                                            EnDepthFormat depthFormat, FrameBufferType buffers,
                                                            bool multiSample)
{
    // The 32 by 32 size is only a start: the automatic resizing set below, with factors of 1.0,
    // takes over from it.
    const CRenderTargetDesc desc(32, 32, PF_R8G8B8A8, depthFormat, multiSample, 4, SF_DEFAULT);
    CTextureTarget* target = chain.CreateRenderTexture(name, desc, TEX_TYPE_2D, buffers, false);
    if (target)
        target->SetAutoResize(true, 1.0f, 1.0f);
    return target;
}

// Returns a completed program untouched, so callers may ask for it repeatedly. Null means there is
// no manager or it gave no program.
CShaderProgram* CPostProcessHelper::BuildProgram(const CProgramRecipe& recipe)
{
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    CShaderProgram* program = programs ? programs->GetOrCreate(recipe.program, recipe.language) : nullptr;
    if (!program || program->IsCompleted())
        return program;
    CShader* vertex = Stage(*programs, recipe.vertexShader, CShader::ST_VERTEX, recipe.vertexSource, recipe.language);
    CShader* fragment =
        Stage(*programs, recipe.fragmentShader, CShader::ST_FRAGMENT, recipe.fragmentSource, recipe.language);
    // Runs before the stages are attached, and only when both exist, so the callback can rely on
    // its two references.
    if (recipe.configure && vertex && fragment)
        recipe.configure(*vertex, *fragment);
    program->SetVertexShader(vertex);
    program->SetFragmentShader(fragment);
    program->SetGLSLAutoAttributeLocationEnabled(true);
    return program;
}

// The program goes before its two stages, so it no longer uses them when they are unloaded. The
// language must match the one it was built with, as it is part of each lookup.
void CPostProcessHelper::RemoveProgram(const CProgramRecipe& recipe)
{
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    if (!programs)
        return;
    programs->UnloadAndRemove(recipe.program, true, recipe.language);
    // The program may have held stages of its own in place of the shared ones it was given.
    programs->UnloadAndRemoveShader(recipe.vertexShader, CShader::ST_VERTEX, recipe.language);
    programs->UnloadAndRemoveShader(recipe.fragmentShader, CShader::ST_FRAGMENT, recipe.language);
}

// Each call adds another technique to the effect of that name, so RemoveEffect has to come before
// a rebuild. The caller puts its program and uniforms into the state set handed back through
// states.
CEffect* CPostProcessHelper::CreateQuadEffect(CRenderPassChain& chain, const std::wstring& effect,
                                              std::initializer_list<CTexture*> textures,
                                              CTextureState::EnFilterMode filter, CStateSet*& states)
{
    CEffect* made = CEffectManager::GetInstance()->GetOrCreate(ChainName(effect, &chain));
    states = made->CreateTechnique()->CreateStateSet();
    // Texture states are made in list order. Clamping to the edge keeps samples just outside the
    // picture from wrapping round to the opposite side.
    for (CTexture* texture : textures)
        if (CTextureState* state = states->CreateTextureState(texture, 0))
            state->SetFilter(filter, filter)->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);
    return made;
}

void CPostProcessHelper::RemoveEffect(CRenderPassChain& chain, const std::wstring& effect)
{
    CEffectManager::GetInstance()->Remove(ChainName(effect, &chain));
}

// False means that the overlay was not added, so the caller should not record it as shown.
bool CPostProcessHelper::AddMainPassOverlay(CRenderPassChain& chain, COverlayElement* element)
{
    CViewport* viewport = MainPassViewport(chain);
    if (!viewport || !element)
        return false;
    viewport->AddOverlayElement(element);
    return true;
}

// Covers the whole target with the viewport and clears colour and depth, the latter to 1.0, the
// far end. It binds no target itself. Null tells the caller to skip drawing, as for a pass without
// a target.
CGraphicsDevice* CPostProcessHelper::ClearQuadPassTarget(CRenderQuadPass* pass, const CColor& clear)
{
    CGraphicsDevice* device = pass->GetGraphicsDevice();
    CRenderTarget* target = pass->GetRenderTarget();
    if (!device || !target)
        return nullptr;
    device->SetViewport(0, 0, target->GetWidth(), target->GetHeight());
    device->ClearFrameBuffer(FBT_COLOUR | FBT_DEPTH, &clear, 1.0f, 0);
    return device;
}

void CPostProcessHelper::RemoveMainPassOverlay(CRenderPassChain& chain, COverlayElement* element)
{
    if (CViewport* viewport = MainPassViewport(chain))
        viewport->RemoveOverlayElement(element);
}

// Brings the overlay slots in line with show; a filled slot means a view is on screen. When
// showing, views needs at least as many entries as overlays, since both use one index.
void CPostProcessHelper::ShowDebugViews(CRenderPassChain& chain, std::span<CRefPtr<CRectangleOverlay>> overlays,
                                        std::span<const CDebugView> views, bool show, EnMissingPicture missing)
{
    // With no viewport to remove the overlays from, only the references are dropped.
    if (!MainPassViewport(chain)) {
        for (CRefPtr<CRectangleOverlay>& overlay : overlays)
            overlay = nullptr;
        return;
    }
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        CRefPtr<CRectangleOverlay>& shown = overlays[i];
        if (!show) {
            if (shown)
                RemoveMainPassOverlay(chain, shown.get());
            shown = nullptr;
            continue;
        }
        const CDebugView& view = views[i];
        // A view already on screen is left alone, so a changed texture appears only after hiding
        // and showing again.
        if (shown || (!view.texture && missing == MP_NO_VIEW))
            continue;
        CRefPtr<CRectangleOverlay> overlay = new CRectangleOverlay(CLayerElement::MM_PIXELS, true);
        overlay->SetRectangle(256, 256);
        overlay->SetAlignment(view.horizontal, CLayerElement::VA_TOP, view.offset);
        overlay->SetOverlayTexture(view.texture);
        overlay->SetSingleColor(CColor::Blue);
        // The slot is filled only on success, so a failed view is tried again on the next call.
        if (AddMainPassOverlay(chain, overlay.get()))
            shown = overlay;
    }
}

} // namespace kbe
