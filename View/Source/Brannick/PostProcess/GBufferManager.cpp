/*
 * Keeps one off-screen scene pass that fills several float colour buffers at once, one per
 * attachment type, for effects that need scene data as textures. Users are counted per attachment:
 * AddGBuffer and RemoveGBuffer change a count, hand it to the handler as a shader define, and
 * switch the pass on while some count is above zero. The handler is registered with the effect
 * manager under a scheme name that the pass also carries, and supplies the state set for each
 * variant of a renderable. A changed count needs DynamiclyAssimbleShaders after it, which unloads
 * the program built with the earlier defines.
 */
#include <Brannick/GBufferManager.h>

#include "GEmbeddedShaders.h"

#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>

namespace kbe {
namespace {

const wchar_t* const c_targetName = L"kbe_Improved_GBuffer_mrt";
const wchar_t* const c_passName = L"kbe_Improved_GBuffer_pass";

// The suffix comes from the chain, so program and shader names differ between chains while the
// shader text is the same. Building and removing both go through this function, which keeps the
// names equal on both sides.
CPostProcessHelper::CProgramRecipe Recipe(const std::wstring& suffix)
{
    CPostProcessHelper::CProgramRecipe recipe;
    recipe.program = L"kbe_Improved_GBuffer_glsl" + suffix;
    recipe.vertexShader = L"kbe_ImprovedSSAO_GBuffer_vs" + suffix;
    recipe.vertexSource.text = glsl::ImprovedSSAO_GBuffer_vs();
    recipe.fragmentShader = L"kbe_ImprovedSSAO_GBuffer_fs" + suffix;
    recipe.fragmentSource.text = glsl::ImprovedSSAO_GBuffer_fs();
    return recipe;
}

} // namespace

// The position in this list is the attachment's number. The same index selects the count in
// m_counts and the colour buffer in the target, so a new symbol must go in at the matching place
// in all of them.
const std::array<const wchar_t*, CBufferManager::c_attachmentCount> CBufferManager::c_attachmentSymbols = {
    L"iPosTexture", L"iNormalTexture", L"iColorTexture", L"iDepthTexture", L"iClipBoundaryTexture"};

// ---- Handler ------------------------------------------------------------------------------

CBufferManager::CGBufferHandler::CGBufferHandler(const std::wstring& programSuffix,
                                                 const std::array<std::uint32_t, c_attachmentCount>& counts)
    : CDefaultSchemeCloneHandler(V_COUNT), m_programSuffix(programSuffix), m_blocking(new CStateSet),
      m_twoSide(new CShaderUniform("IsOpenTwoSideLight", 0)), m_counts(counts)
{
    // The lambda holds a plain pointer to the handler and reads the counts when it is called, not
    // when the recipe is put together. It therefore must not be called after the handler is gone.
    CPostProcessHelper::CProgramRecipe recipe = Recipe(m_programSuffix);
    recipe.configure = [this](CShader& vertex, CShader& fragment) {
        using S = CShaderUniform;
        vertex.AddAutoLinkUniform("mvMatrix", S::ALST_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("mvpMatrix", S::ALST_MODEL_VIEW_PROJECT_MATRIX);
        vertex.AddAutoLinkUniform("normalMatrix", S::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("modelToWorldMatrix", S::ALST_MODEL_MATRIX);
        vertex.AddAutoLinkUniform("vClipPlane", S::ALST_CLIP_PLANE_ARRAY);
        vertex.AddInternalUniform(m_twoSide.get());
        vertex.AddVersionDefine(L"#version 330");
        // The clip counts are compiled in as defines, unlike the matrices and clip plane arrays
        // above, which are linked as uniforms.
        vertex.AddPreprocessDefine(L"iClipPlaneCount", float(m_clipPlaneCount));
        fragment.AddAutoLinkUniform("u_TexCount", S::ALST_TEXTURE_COUNT);
        fragment.AddAutoLinkUniform("materialDiffuse", S::ALST_MATERIAL_DIFFUSE);
        fragment.AddAutoLinkUniform("vClipPlaneVolume", S::ALST_CLIP_PLANE_VOLUME_ARRAY);
        fragment.AddAutoLinkUniform("isClipAlongNormalPositiveDirectionEnabled",
                                    S::ALST_ENABLE_CLIPALONGNORMALPOSITIVEDIRECTION);
        fragment.AddVersionDefine(L"#version 330");
        fragment.AddPreprocessDefine(L"iClipPlaneCount", float(m_clipPlaneCount));
        fragment.AddPreprocessDefine(L"iClipPlaneVolumeCount", float(m_clipVolumeCount));
        // Each symbol is defined as its user count. With counts {0, 1, 0, 0, 2}, iNormalTexture
        // becomes 1, iClipBoundaryTexture becomes 2 and the other three become 0.
        for (std::size_t i = 0; i < c_attachmentCount; ++i)
            fragment.AddPreprocessDefine(c_attachmentSymbols[i], float(m_counts[i]));
    };
    m_program = CPostProcessHelper::BuildProgram(recipe);
    // With colour and depth writes both off, a renderable drawn with this set leaves no trace in
    // the attachments and hides nothing behind it.
    m_blocking->SetColorWriteEnabled(false);
    m_blocking->SetDepthWriteEnabled(false);
}

CBufferManager::CGBufferHandler::~CGBufferHandler() = default;

// Rebuilds the recipe from the stored suffix only to get the names under which the constructor had
// the program built.
void CBufferManager::CGBufferHandler::RemoveProgram()
{
    CPostProcessHelper::RemoveProgram(Recipe(m_programSuffix));
}

// Updates the handler's own copy of the count and the define, but does not unload the program. An
// attachment number out of range is ignored.
void CBufferManager::CGBufferHandler::SetAttachmentCount(std::uint32_t attachment, std::uint32_t count)
{
    if (attachment >= c_attachmentCount)
        return;
    m_counts[attachment] = count;
    if (m_program && m_program->GetFragmentShader())
        m_program->GetFragmentShader()->AddPreprocessDefine(c_attachmentSymbols[attachment], float(count));
}

std::uint32_t CBufferManager::CGBufferHandler::GetAttachmentCount(std::uint32_t attachment) const
{
    return attachment < c_attachmentCount ? m_counts[attachment] : 0;
}

// The counts are stored as well as passed on, because the configure step of the recipe reads them
// from the members.
void CBufferManager::CGBufferHandler::SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount)
{
    m_clipPlaneCount = planeCount;
    m_clipVolumeCount = volumeCount;
    if (m_program)
        m_program->SetClipVolumeParameters(planeCount, volumeCount);
}

// Picks the blocking variant for line lists and for renderables whose own state set asks for line
// polygon mode; a null renderable gets the copy variant. A triangle list with PM_LINES in its own
// state set is thus blocked, while one with no state set is copied.
unsigned int CBufferManager::CGBufferHandler::ChooseVariant(const CRenderable* renderable) const
{
    if (!renderable)
        return V_COPY;
    const CStateSet* own = renderable->GetStateSet();
    return renderable->PrimitiveType() == OT_LINE_LIST || (own && own->GetPolygonMode() == PM_LINES) ? V_BLOCKING
                                                                                                     : V_COPY;
}

// The blocking variant shares one state set among its users. The copy variant clones the default
// set, so the program can be replaced without altering the material used by the normal scene
// passes.
CRefPtr<CStateSet> CBufferManager::CGBufferHandler::MakeStateSet(unsigned int variant, CStateSet* defaultStateSet)
{
    if (variant == V_BLOCKING)
        return m_blocking;
    CRefPtr<CStateSet> clone = defaultStateSet ? defaultStateSet->Clone() : new CStateSet;
    // Exactly one texture state with a real texture survives. Two states, or a single state whose
    // texture is null, lead to the removal of them all; an empty list needs nothing. The reference
    // points into the clone, so it shows the list as it is after the removal too.
    const CStateSet::TextureStateList& textures = clone->GetTextureStates();
    if (textures.size() > 1 || (textures.size() == 1 && !textures.front()->GetTexture()))
        clone->RemoveAllTextureStates();
    clone->SetShaderProgram(m_program.get());
    m_lastClone = clone;
    return clone;
}

// ---- Manager ------------------------------------------------------------------------------

CBufferManager::CBufferManager(CRenderPassChain* chain)
    : m_chain(chain), m_scheme(L"kbe_Improved_GBuffer_scheme" + CPostProcessHelper::ChainSuffix(chain))
{
    // Without a main window target in the chain, width and height keep their initial values.
    if (const CRenderTarget* window = chain->GetRenderTarget(L"kbe_main_window")) {
        m_width = window->GetWidth();
        m_height = window->GetHeight();
    }
    // Comes after the size is read, since the target description is built from m_width and
    // m_height.
    RegisterMultiRenderTargetPasses();
}

// The passes are released while the handler still exists, because the release calls into it to
// remove techniques and program.
CBufferManager::~CBufferManager()
{
    ReleaseMultiRenderTargetPasses();
    m_handler.reset();
    m_target.reset();
}

void CBufferManager::RegisterMultiRenderTargetPasses()
{
    const CRenderTargetDesc desc(m_width, m_height, PF_UNKNOWN, DF_DEFAULT, false, 4, SF_DEFAULT);
    m_target = m_chain->CreateMultiRenderTarget(c_targetName, desc, false);
    if (m_target) {
        // Adds the buffers in attachment order, which lets GetGBufferTexture use the attachment
        // number directly as the buffer index.
        for (std::size_t i = 0; i < c_attachmentCount; ++i)
            m_target->AddOffsreenColorBuffer(PF_FLOAT32_RGBA, true);
        m_target->SetAutoResize(true, 1.0f, 1.0f);
    }

    // The cast gives null if the pass found under this name is not a scene pass; the setup is then
    // skipped, but the handler is still created.
    auto* pass = dynamic_cast<CRenderScenePass*>(CPostProcessHelper::GetOrCreatePass(
        *m_chain, {c_passName, CPostProcessHelper::PK_SCENE}, CRenderPass::RPG_SECOND));
    if (pass) {
        // Starts disabled, so the scene is not drawn a further time until AttachGBuffer finds an
        // attachment in use.
        pass->SetRenderPassEnabled(false);
        pass->SetClearBuffers(FBT_COLOUR | FBT_DEPTH);
        pass->SetUseDefaultScene(true);
        pass->SetClearColor(CColor::White);
        pass->SetRenderTarget(m_target.get());
        pass->SetFlag(CRenderPass::RPF_SECOND_SWEEP);
    }

    // The handler copies the counts at this point. Later changes reach it only through
    // SetAttachmentCount.
    m_handler = new CGBufferHandler(CPostProcessHelper::ChainSuffix(m_chain), m_counts);
    CEffectManager::GetInstance()->AddHandler(m_handler.get(), m_scheme);
    if (pass)
        pass->SetEffectScheme(m_scheme);
}

// Takes the handler out of the effect manager before its techniques and program are removed. Needs
// a live m_handler.
void CBufferManager::ReleaseMultiRenderTargetPasses()
{
    m_chain->DestroyRenderTarget(c_targetName);
    CEffectManager::GetInstance()->RemoveHandler(m_handler.get(), m_scheme);
    m_handler->RemoveTechniques();
    m_handler->RemoveProgram();
}

// Recomputes the pass state from all counts, so one user leaving does not stop the pass for the
// others. Counts {0, 1, 0, 0, 0} keep it on; all zeros turn it off.
void CBufferManager::AttachGBuffer()
{
    CRenderScenePass* pass = GetGBufferPass();
    if (!pass)
        return;
    bool held = false;
    for (const std::uint32_t count : m_counts)
        held = held || count > 0;
    pass->SetRenderPassEnabled(held);
}

void CBufferManager::AddGBuffer(EnColorAttachmentType attachment)
{
    // The increment comes first, so the handler receives the new count.
    if (attachment < c_attachmentCount)
        m_handler->SetAttachmentCount(attachment, ++m_counts[attachment]);
    AttachGBuffer();
}

void CBufferManager::RemoveGBuffer(EnColorAttachmentType attachment)
{
    if (attachment < c_attachmentCount) {
        // The count is unsigned, so the test stops an unmatched removal at zero instead of
        // wrapping to a huge value.
        if (m_counts[attachment] > 0)
            --m_counts[attachment];
        m_handler->SetAttachmentCount(attachment, m_counts[attachment]);
    }
    AttachGBuffer();
}

std::uint32_t CBufferManager::GetGBufferCount(EnColorAttachmentType attachment) const
{
    return attachment < c_attachmentCount ? m_counts[attachment] : 0;
}

// Defines are fixed when a shader is compiled, so a changed count has no effect on a program that
// stays loaded. Call this after a group of count changes rather than after each one.
void CBufferManager::DynamiclyAssimbleShaders()
{
    if (CShaderProgram* program = m_handler->GetProgram())
        program->Unload();
}

// Looks the pass up by name on each call and returns null if it is missing or of another type, so
// callers must test the result.
CRenderScenePass* CBufferManager::GetGBufferPass() const
{
    return dynamic_cast<CRenderScenePass*>(m_chain->GetRenderPass(c_passName));
}

CRefPtr<CTexture> CBufferManager::GetGBufferTexture(EnColorAttachmentType attachment) const
{
    // Checks against the buffers the target really has, not against the number of attachment
    // types.
    if (!m_target || attachment >= m_target->GetColorBufferCount())
        return nullptr;
    return m_target->GetColorBufferTexture(attachment);
}

void CBufferManager::SetCamera(CCamera* camera)
{
    if (CRenderScenePass* pass = GetGBufferPass())
        pass->SetCamera(camera, false);
}

void CBufferManager::SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount)
{
    m_handler->SetClipVolumeParameters(planeCount, volumeCount);
}

void CBufferManager::SetIsOpenTwoSideLighting(bool on)
{
    // Two-sided lighting is a uniform, not a define, so switching it needs no unloading of the
    // program.
    m_handler->GetTwoSideUniform()->SetData(on ? 1 : 0);
}

} // namespace kbe
