#include <Brannick/GBufferManager.h>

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

// Clip distances are computed in world space; an all-zero plane counts as the positive side.
const char* const c_vertexSource = R"(in vec3 attrVertex;
in vec3 attrNormal;
in vec2 attrUV0;
uniform mat4 mvMatrix;
uniform mat4 mvpMatrix;
uniform mat3 normalMatrix;
uniform mat4 modelToWorldMatrix;
#if iClipPlaneCount > 0
uniform vec4 vClipPlane[iClipPlaneCount];
out float fClipDistance[iClipPlaneCount];
#endif
out vec4 vScreenPos;
out vec3 ViewPos;
out vec3 Normal;
out vec2 texCoord;
void main()
{
    Normal = normalMatrix * attrNormal;
    ViewPos = (mvMatrix * vec4(attrVertex, 1.0)).xyz;
    gl_Position = mvpMatrix * vec4(attrVertex, 1.0);
    vScreenPos = gl_Position;
    texCoord = attrUV0;
#if iClipPlaneCount > 0
    vec4 world = modelToWorldMatrix * vec4(attrVertex, 1.0);
    for (int i = 0; i < iClipPlaneCount; ++i) {
        fClipDistance[i] = 0.00001;
        if (dot(vClipPlane[i], vClipPlane[i]) > 0.00001)
            fClipDistance[i] = dot(world.xyz, vClipPlane[i].xyz) + vClipPlane[i].w;
    }
#endif
}
)";

// A clip volume is (first plane, plane count); planes beyond the array are left out.
const char* const c_fragmentSource = R"(#if iClipPlaneCount > 0
in float fClipDistance[iClipPlaneCount];
#endif
in vec4 vScreenPos;
in vec3 ViewPos;
in vec3 Normal;
in vec2 texCoord;
#if iClipPlaneVolumeCount > 0
uniform vec2 vClipPlaneVolume[iClipPlaneVolumeCount];
uniform bool isClipAlongNormalPositiveDirectionEnabled;
#endif
uniform sampler2D textureMap;
uniform int u_TexCount;
uniform vec4 materialDiffuse;
#if iPosTexture > 0
layout(location = 0) out vec4 PositionData;
#endif
#if iNormalTexture > 0
layout(location = 1) out vec4 NormalData;
#endif
#if iColorTexture > 0
layout(location = 2) out vec4 ColorData;
#endif
#if iDepthTexture > 0
layout(location = 3) out vec4 DepthData;
#endif
#if iClipBoundaryTexture > 0
layout(location = 4) out vec4 ClipBoundaryData;
#endif
void main()
{
#if iClipPlaneCount > 0
#if iClipPlaneVolumeCount > 0
    bool positive = isClipAlongNormalPositiveDirectionEnabled;
    bool insideSome = false;
    for (int v = 0; v < iClipPlaneVolumeCount; ++v) {
        int first = int(vClipPlaneVolume[v].x);
        int count = int(vClipPlaneVolume[v].y);
        bool allPositive = true;
        bool anyNegative = false;
        for (int j = 0; j < count; ++j) {
            int plane = first + j;
            if (plane < 0 || plane >= iClipPlaneCount)
                continue;
            if (fClipDistance[plane] <= 0.0)
                allPositive = false;
            if (fClipDistance[plane] < 0.0)
                anyNegative = true;
        }
        if (positive && allPositive)
            discard;
        if (!anyNegative)
            insideSome = true;
    }
    if (!positive && !insideSome)
        discard;
#else
    for (int i = 0; i < iClipPlaneCount; ++i)
        if (fClipDistance[i] < 0.0)
            discard;
#endif
#endif
#if iClipBoundaryTexture > 0
    vec4 s = vScreenPos / vScreenPos.w * 0.5 + 0.5;
    ClipBoundaryData = vec4(s.z, fwidth(s.z) / 2.0, 0.0, 1.0);
#endif
    vec4 colour = materialDiffuse;
    float a = materialDiffuse.w;
    if (u_TexCount == 1) {
        vec4 texel = texture(textureMap, texCoord);
        if (texel.a < 1.0) {
            a = texel.a;
            colour = texel;
        }
    }
#if iPosTexture > 0
    PositionData = vec4(ViewPos, a);
#endif
#if iNormalTexture > 0
    NormalData = vec4(gl_FrontFacing ? normalize(Normal) : -normalize(Normal), a);
#endif
#if iDepthTexture > 0
    DepthData = vec4(ViewPos.z, ViewPos.z, ViewPos.z, a);
#endif
#if iColorTexture > 0
    ColorData = colour;
#endif
}
)";

CPostProcessHelper::CProgramRecipe Recipe(const std::wstring& suffix)
{
    CPostProcessHelper::CProgramRecipe recipe;
    recipe.program = L"kbe_Improved_GBuffer_glsl" + suffix;
    recipe.vertexShader = L"kbe_ImprovedSSAO_GBuffer_vs" + suffix;
    recipe.vertexSource.text = c_vertexSource;
    recipe.fragmentShader = L"kbe_ImprovedSSAO_GBuffer_fs" + suffix;
    recipe.fragmentSource.text = c_fragmentSource;
    return recipe;
}

} // namespace

const std::array<const wchar_t*, CBufferManager::c_attachmentCount> CBufferManager::c_attachmentSymbols = {
    L"iPosTexture", L"iNormalTexture", L"iColorTexture", L"iDepthTexture", L"iClipBoundaryTexture"};

// ---- Handler ------------------------------------------------------------------------------

CBufferManager::CGBufferHandler::CGBufferHandler(const std::wstring& programSuffix,
                                                 const std::array<std::uint32_t, c_attachmentCount>& counts)
    : CDefaultSchemeCloneHandler(2), m_programSuffix(programSuffix), m_blocking(new CStateSet),
      m_twoSide(new CShaderUniform("IsOpenTwoSideLight", 0)), m_counts(counts)
{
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
        vertex.AddPreprocessDefine(L"iClipPlaneCount", float(m_clipPlaneCount));
        fragment.AddAutoLinkUniform("u_TexCount", S::ALST_TEXTURE_COUNT);
        fragment.AddAutoLinkUniform("materialDiffuse", S::ALST_MATERIAL_DIFFUSE);
        fragment.AddAutoLinkUniform("vClipPlaneVolume", S::ALST_CLIP_PLANE_VOLUME_ARRAY);
        fragment.AddAutoLinkUniform("isClipAlongNormalPositiveDirectionEnabled",
                                    S::ALST_ENABLE_CLIPALONGNORMALPOSITIVEDIRECTION);
        fragment.AddVersionDefine(L"#version 330");
        fragment.AddPreprocessDefine(L"iClipPlaneCount", float(m_clipPlaneCount));
        fragment.AddPreprocessDefine(L"iClipPlaneVolumeCount", float(m_clipVolumeCount));
        for (std::size_t i = 0; i < c_attachmentCount; ++i)
            fragment.AddPreprocessDefine(c_attachmentSymbols[i], float(m_counts[i]));
    };
    m_program = CPostProcessHelper::BuildProgram(recipe);
    m_blocking->SetColorWriteEnabled(false);
    m_blocking->SetDepthWriteEnabled(false);
}

CBufferManager::CGBufferHandler::~CGBufferHandler() = default;

void CBufferManager::CGBufferHandler::RemoveProgram()
{
    CPostProcessHelper::RemoveProgram(Recipe(m_programSuffix));
}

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

void CBufferManager::CGBufferHandler::SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount)
{
    m_clipPlaneCount = planeCount;
    m_clipVolumeCount = volumeCount;
    if (m_program)
        m_program->SetClipVolumeParameters(planeCount, volumeCount);
}

unsigned int CBufferManager::CGBufferHandler::ChooseVariant(const CRenderable* renderable) const
{
    if (!renderable)
        return 0;
    const CStateSet* own = renderable->GetStateSet();
    return renderable->PrimitiveType() == OT_LINE_LIST || (own && own->GetPolygonMode() == PM_LINES) ? 1 : 0;
}

CRefPtr<CStateSet> CBufferManager::CGBufferHandler::MakeStateSet(unsigned int variant, CStateSet* defaultStateSet)
{
    if (variant == 1)
        return m_blocking;
    CRefPtr<CStateSet> clone = defaultStateSet ? defaultStateSet->Clone() : new CStateSet;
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
    if (const CRenderTarget* window = chain->GetRenderTarget(L"kbe_main_window")) {
        m_width = window->GetWidth();
        m_height = window->GetHeight();
    }
    RegisterMultiRenderTargetPasses();
}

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
        for (std::size_t i = 0; i < c_attachmentCount; ++i)
            m_target->AddOffsreenColorBuffer(PF_FLOAT32_RGBA, true);
        m_target->SetAutoResize(true, 1.0f, 1.0f);
    }

    auto* pass = dynamic_cast<CRenderScenePass*>(CPostProcessHelper::GetOrCreatePass(
        *m_chain, {c_passName, CPostProcessHelper::PK_SCENE}, CRenderPass::RPG_SECOND));
    if (pass) {
        pass->SetRenderPassEnabled(false);
        pass->SetClearBuffers(3);
        pass->SetUseDefaultScene(true);
        pass->SetClearColor(CColor::White);
        pass->SetRenderTarget(m_target.get());
        pass->SetFlag(CRenderPass::RPF_SECOND_SWEEP);
    }

    m_handler = new CGBufferHandler(CPostProcessHelper::ChainSuffix(m_chain), m_counts);
    CEffectManager::GetInstance()->AddHandler(m_handler.get(), m_scheme);
    if (pass)
        pass->SetEffectScheme(m_scheme);
}

void CBufferManager::ReleaseMultiRenderTargetPasses()
{
    m_chain->DestroyRenderTarget(c_targetName);
    CEffectManager::GetInstance()->RemoveHandler(m_handler.get(), m_scheme);
    m_handler->RemoveTechniques();
    m_handler->RemoveProgram();
}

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
    if (attachment < c_attachmentCount)
        m_handler->SetAttachmentCount(attachment, ++m_counts[attachment]);
    AttachGBuffer();
}

void CBufferManager::RemoveGBuffer(EnColorAttachmentType attachment)
{
    if (attachment < c_attachmentCount) {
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

void CBufferManager::DynamiclyAssimbleShaders()
{
    if (CShaderProgram* program = m_handler->GetProgram())
        program->Unload();
}

CRenderScenePass* CBufferManager::GetGBufferPass() const
{
    return dynamic_cast<CRenderScenePass*>(m_chain->GetRenderPass(c_passName));
}

CRefPtr<CTexture> CBufferManager::GetGBufferTexture(EnColorAttachmentType attachment) const
{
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
    m_handler->GetTwoSideUniform()->SetData(on ? 1 : 0);
}

} // namespace kbe
