/*
 * Makes materials draw with a shadow map by swapping their state sets for clones. The handler
 * builds two receiver programs up front, ChooseVariant sorts a renderable into variant 0 (takes
 * shadows) or 1 (does not), and MakeStateSet turns the default state set into the clone for that
 * variant. The setters write to uniform objects that MakeStateSet hands to each receiving clone,
 * so the settings live in one place and not per material. Program names carry the chain suffix,
 * and the destructor needs that same suffix to ask for the removal of what the constructor built.
 */
#include <Brannick/GShadowTechniquePCF.h>

#include "Core/GTextureUnits.h"
#include "GEmbeddedShaders.h"

#include <Brannick/GRenderable.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cmath>
#include <string>
#include <vector>

namespace kbe {

namespace {

// Twenty-five sample offsets in rising order of x, each coordinate between -1 and 1. The handler
// passes the whole list as one array uniform, so a change in its length also changes the size of
// that array.
const std::vector<CVec2<float>> c_poissonSamplers = {
    {-0.978698f, -0.0884121f}, {-0.841121f, 0.521165f},  {-0.71746f, -0.50322f},    {-0.702933f, 0.903134f},
    {-0.663198f, 0.15482f},    {-0.495102f, -0.232887f}, {-0.364238f, -0.961791f},  {-0.345866f, -0.564379f},
    {-0.325663f, 0.64037f},    {-0.182714f, 0.321329f},  {-0.142613f, -0.0227363f}, {-0.0564287f, -0.36729f},
    {-0.0185858f, 0.918882f},  {0.0381787f, -0.728996f}, {0.16599f, 0.093112f},     {0.253639f, 0.719535f},
    {0.369549f, -0.655019f},   {0.423627f, 0.429975f},   {0.530747f, -0.364971f},   {0.566027f, -0.940489f},
    {0.639332f, 0.0284127f},   {0.652089f, 0.669668f},   {0.773797f, 0.345012f},    {0.968871f, 0.840449f},
    {0.991882f, -0.657338f}};

void Log(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

void AddClipUniforms(CShader& vertex)
{
    using S = CShaderUniform;
    vertex.AddAutoLinkUniform("iClipPlaneCount", S::ALST_CLIP_PLANE_COUNT);
    // Gives the names vClipPlane0 to vClipPlane5. The index k goes in twice: in the name, and as
    // the argument that tells the link which plane to fetch.
    for (unsigned int k = 0; k < 6; ++k)
        vertex.AddAutoLinkUniform("vClipPlane" + std::to_string(k), S::ALST_CLIP_PLANE, k);
}

/// Whether new or found, the program projects with the light camera and binds attributes by name.
CRefPtr<CShaderProgram> FinishProgram(CShaderProgram* program)
{
    // A failed build stays a null pointer in the handler, which is why SetClipVolumeParameters
    // tests the plain program before using it.
    if (!program)
        return nullptr;
    // This is the same matrix kind that NormalMapRecipe links to mvpMatrix. Only the light flag
    // set on the returned uniform makes the two differ.
    if (CShader* vertex = program->GetVertexShader())
        vertex->AddAutoLinkUniform("lightMVP", CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX)
            ->SetAutoLinkLightAsSourceCamera(true);
    program->SetGLSLAutoAttributeLocationEnabled(true);
    return program;
}

} // namespace

// ---- Receiver handler ---------------------------------------------------------------------

CShadowTechniquePCF::CShadowmapHandler::CShadowmapHandler(CTexture* shadowMap, const CRenderPassChain* chain)
    : CDefaultSchemeCloneHandler(2), m_suffix(CPostProcessHelper::ChainSuffix(chain)), m_shadowMap(shadowMap),
      m_bias(new CShaderUniform("shadowBias", 0.01f)),
      m_mapSize(new CShaderUniform("shadowMapSize", CVec2<float>(1024.0f, 1024.0f))),
      m_mapSizeInv(new CShaderUniform("shadowMapSizeInv", CVec2<float>(1.0f / 1024.0f, 1.0f / 1024.0f))),
      m_strength(new CShaderUniform("shadowStrength", 1.0f)), m_twoSide(new CShaderUniform("IsOpenTwoSideLight", 0)),
      m_poisson(new CShaderUniform("PoissonSamplers", c_poissonSamplers))
{
    // The plain recipe reads the suffix and the clip counts as they stand at this moment. Counts
    // set later reach the finished program through SetClipVolumeParameters.
    m_plainProgram = FinishProgram(CPostProcessHelper::BuildProgram(PlainRecipe()));
    m_normalMapProgram = FinishProgram(CPostProcessHelper::BuildProgram(NormalMapRecipe()));
}

CShadowTechniquePCF::CShadowmapHandler::~CShadowmapHandler()
{
    // The recipes are put together again just to name what must go. They match the constructor's
    // because both derive their names from m_suffix, which must therefore not change during the
    // handler's life.
    CPostProcessHelper::RemoveProgram(PlainRecipe());
    CPostProcessHelper::RemoveProgram(NormalMapRecipe());
}

CPostProcessHelper::CProgramRecipe CShadowTechniquePCF::CShadowmapHandler::PlainRecipe() const
{
    CPostProcessHelper::CProgramRecipe recipe{
        L"kbe_shadowmap_pcf_receiver_glsl" + m_suffix,        L"kbe_shadowmap_pcf_receiver_vs" + m_suffix,
        {{}, std::string(glsl::shadowmap_pcf_receiver_vs())}, L"kbe_shadowmap_pcf_receiver_fs" + m_suffix,
        {{}, std::string(glsl::shadowmap_pcf_receiver_fs())}, {}};
    // The counts are captured by value, so the recipe does not depend on the handler staying alive
    // and keeps the numbers from the time it was made.
    recipe.configure = [planes = m_clipPlaneCount, volumes = m_clipVolumeCount](CShader& vertex, CShader& fragment) {
        using S = CShaderUniform;
        vertex.AddAutoLinkUniform("modelViewMatrix", S::ALST_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("transposedInversedModelViewMatrix", S::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("modelToWorldMatrix", S::ALST_MODEL_MATRIX);
        // The vertex stage gets a single light direction here, while the fragment stage below gets
        // the array of directions together with its count.
        vertex.AddAutoLinkUniform("lightDirViewSpace", S::ALST_LIGHT_DIRECTION_VIEW_SPACE);
        vertex.AddAutoLinkUniform("u_IsClipPlaneFillFaceEnable", S::ALST_ENABLE_CLIPPLANEFILLFACE);
        AddClipUniforms(vertex);
        fragment.AddAutoLinkUniform("u_LightCount", S::ALST_LIGHT_COUNT);
        fragment.AddAutoLinkUniform("u_LightDirViewSpace", S::ALST_LIGHT_DIRECTION_VIEW_SPACE_ARRAY);
        fragment.AddAutoLinkUniform("u_TexCount", S::ALST_TEXTURE_COUNT);
        fragment.AddAutoLinkUniform("vClipPlaneVolume", S::ALST_CLIP_PLANE_VOLUME_ARRAY);
        fragment.AddAutoLinkUniform("isClipPlaneFillFaceEnable", S::ALST_ENABLE_CLIPPLANEFILLFACE);
        fragment.AddAutoLinkUniform("isClipAlongNormalPositiveDirectionEnabled",
                                    S::ALST_ENABLE_CLIPALONGNORMALPOSITIVEDIRECTION);
        fragment.AddAutoLinkUniform("fogMode", S::ALST_FOG_MODE);
        fragment.AddAutoLinkUniform("fogDensity", S::ALST_FOG_DENSITY);
        fragment.AddAutoLinkUniform("fogNear", S::ALST_FOG_START);
        fragment.AddAutoLinkUniform("fogFar", S::ALST_FOG_END);
        fragment.AddAutoLinkUniform("fogColor", S::ALST_FOG_COLOR);
        // In the fragment stage the counts are preprocessor defines, fixed when the shader is
        // compiled, whereas the vertex stage reads iClipPlaneCount as a uniform.
        fragment.AddPreprocessDefine(L"iClipPlaneCount", float(planes));
        fragment.AddPreprocessDefine(L"iClipPlaneVolumeCount", float(volumes));
    };
    return recipe;
}

CPostProcessHelper::CProgramRecipe CShadowTechniquePCF::CShadowmapHandler::NormalMapRecipe() const
{
    CPostProcessHelper::CProgramRecipe recipe{L"kbe_shadowmap&normalMap_pcf_receiver_glsl" + m_suffix,
                                              L"kbe_shadowmap&normalMap_pcf_receiver_vs" + m_suffix,
                                              {{}, std::string(glsl::shadowmap_normalMap_pcf_receiver_vs())},
                                              L"kbe_shadowmap&normalMap_pcf_receiver_fs" + m_suffix,
                                              {{}, std::string(glsl::shadowmap_normalMap_pcf_receiver_fs())},
                                              {}};
    // Nothing is captured, because this recipe puts no clip counts into its fragment shader. It
    // also links no fog or clip volume uniforms, unlike the plain one.
    recipe.configure = [](CShader& vertex, CShader& fragment) {
        using S = CShaderUniform;
        vertex.AddAutoLinkUniform("mvpMatrix", S::ALST_MODEL_VIEW_PROJECT_MATRIX);
        vertex.AddAutoLinkUniform("mvMatrix", S::ALST_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("transposedInversedModelViewMatrix", S::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("modelToWorldMatrix", S::ALST_MODEL_MATRIX);
        AddClipUniforms(vertex);
        fragment.AddAutoLinkUniform("u_LightCount", S::ALST_LIGHT_COUNT);
        fragment.AddAutoLinkUniform("u_TexCount", S::ALST_TEXTURE_COUNT);
        fragment.AddAutoLinkUniform("u_LightDirViewSpace", S::ALST_LIGHT_DIRECTION_VIEW_SPACE_ARRAY);
    };
    return recipe;
}

void CShadowTechniquePCF::CShadowmapHandler::SetShadowBias(float bias)
{
    // The finite test has to come first in effect: NaN is neither below 0 nor above the maximum,
    // so range checks alone would let it through. A refused value leaves both the member and the
    // uniform as they were.
    if (!std::isfinite(bias) || bias < 0.0f) {
        Log(L"Shadow bias refused: it must be a number from 0 to 0.01.");
        return;
    }
    // Too large a value is not refused but lowered: 0.05 ends up as c_maxBias in both the member
    // and the uniform.
    if (bias > c_maxBias) {
        Log(L"Shadow bias above 0.01 clamped to 0.01: the receivers apply no more.");
        bias = c_maxBias;
    }
    m_biasValue = bias;
    m_bias->SetData(bias);
}

void CShadowTechniquePCF::CShadowmapHandler::SetShadowStrength(float strength)
{
    m_strengthValue = strength;
    m_strength->SetData(strength);
}

void CShadowTechniquePCF::CShadowmapHandler::SetIsOpenTwoSideLighting(bool on)
{
    // The uniform was created with the integer 0, so the flag is turned into 0 or 1 to keep that
    // type.
    m_twoSideValue = on ? 1 : 0;
    m_twoSide->SetData(m_twoSideValue);
}

void CShadowTechniquePCF::CShadowmapHandler::SetResolution(const CVec2<int>& size)
{
    // Size and inverse must be set together, since the shader receives both. A map of 2048 by 1024
    // gives (2048, 1024) and (1/2048, 1/1024). Both sides must be above zero, or the inverse
    // becomes infinite.
    m_mapSize->SetData(CVec2<float>(float(size.x), float(size.y)));
    m_mapSizeInv->SetData(CVec2<float>(1.0f / float(size.x), 1.0f / float(size.y)));
}

void CShadowTechniquePCF::CShadowmapHandler::SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount)
{
    // Kept as well as passed on, so that a plain recipe made later carries the current counts.
    m_clipPlaneCount = planeCount;
    m_clipVolumeCount = volumeCount;
    if (m_plainProgram)
        m_plainProgram->SetClipVolumeParameters(planeCount, volumeCount);
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    // This program belongs to no handler and is found by its name alone. It is left as it is when
    // the manager is absent or the program is not complete.
    if (CShaderProgram* phong = programs ? programs->GetOrCreate(L"ClipVolumePhongLighting", SL_AUTO) : nullptr;
        phong && phong->IsCompleted())
        phong->SetClipVolumeParameters(planeCount, volumeCount);
}

unsigned int CShadowTechniquePCF::CShadowmapHandler::ChooseVariant(const CRenderable* renderable) const
{
    const auto* node = renderable ? dynamic_cast<const CVisualNode*>(renderable->GetSceneNode()) : nullptr;
    // Variant 1 needs a visual node that says it is no receiver. A null renderable, or one whose
    // scene node is of another type, falls to variant 0 and is shadowed.
    return node && !node->IsShadowReceiver() ? 1 : 0;
}

CRefPtr<CStateSet> CShadowTechniquePCF::CShadowmapHandler::MakeStateSet(unsigned int variant,
                                                                        CStateSet* defaultStateSet)
{
    // Changes go to the clone, so the material's own state set keeps its look. With no default set
    // the clone starts empty.
    CRefPtr<CStateSet> clone = defaultStateSet ? defaultStateSet->Clone() : new CStateSet;
    if (variant == 1)
        return clone;
    using Stage = CShader;
    clone->AddUniform(Stage::ST_FRAGMENT, m_bias.get());
    clone->AddUniform(Stage::ST_FRAGMENT, m_strength.get());
    clone->AddUniform(Stage::ST_FRAGMENT, m_mapSizeInv.get());
    clone->AddUniform(Stage::ST_FRAGMENT, m_mapSize.get());
    clone->AddUniform(Stage::ST_FRAGMENT, m_poisson.get());
    clone->AddUniform(Stage::ST_VERTEX, m_twoSide.get());

    const auto textureAt = [&clone](std::size_t unit) { return clone->GetTextureState(unit)->GetTexture(); };
    // Only a material without its own program gets one of ours, picked by its texture count. Three
    // textures are all dropped, giving 0 and the plain program. Two states with an empty second
    // one shrink to 1, again plain. Two real textures stay and select the normal map program.
    if (!clone->GetShaderProgram()) {
        std::size_t count = clone->GetTextureStates().size();
        if (count > 2) {
            clone->RemoveAllTextureStates();
        } else if (count == 2) {
            if (!textureAt(0))
                clone->RemoveAllTextureStates();
            else if (!textureAt(1))
                clone->RemoveTextureState(1);
        } else if (count == 1 && !textureAt(0)) {
            clone->RemoveTextureState(0);
        }
        // Counted again because the branches above may have removed states. The shadow map must
        // not be attached yet: it would make a material with one texture count as two.
        count = clone->GetTextureStates().size();
        clone->SetShaderProgram(count == 2 ? m_normalMapProgram.get() : m_plainProgram.get());
    }

    // A material of its own program may already use every unit the engine drives.
    const bool roomForMap = clone->GetTextureStates().size() < GetUsableTextureUnits();
    if (!roomForMap)
        Log(L"A material uses every texture unit: it draws without its shadow.");
    // Created anew for each clone, unlike the shared uniforms above, because the answer depends on
    // how many units this material uses.
    clone->AddUniform(Stage::ST_FRAGMENT, new CShaderUniform("enableShadow", roomForMap));
    if (roomForMap) {
        if (CTextureState* state = clone->CreateTextureState(m_shadowMap.get(), 0)) {
            // Outside the map reads the white border: depth 1, no shadow.
            state->SetWrap(CTextureState::WM_CLAMP_TO_BORDER);
            state->SetTextureBorderColour(CColor(255, 255, 255, 255));
            // Nearest filtering returns depths as they were stored. A blend of two neighbouring
            // depths could belong to neither surface and would spoil the comparison.
            state->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
        }
    }
    return clone;
}

} // namespace kbe
