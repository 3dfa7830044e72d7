#include <Brannick/GShadowTechniquePCF.h>

#include "Core/GTextureUnits.h"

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
    CSingleton<CLogManager>::GetInstance().Log(message, 0);
}

// ---- Receiver sources (GLSL 1.10: the fixed-function built-ins carry material and lights) ----

std::string ClipVaryings()
{
    std::string text = "varying float fClip;\n";
    for (int k = 0; k < 6; ++k)
        text += "varying float fClipDistance" + std::to_string(k) + ";\n";
    return text + "varying vec3 viewClipPlaneNormal;\n";
}

std::string ClipDeclarations()
{
    // The count is a uniform, unless the program's clip-volume parameters define it.
    std::string text = "const float FLT_EPSILON = 0.00001;\n#ifndef iClipPlaneCount\nuniform int iClipPlaneCount;\n"
                       "#endif\n";
    for (int k = 0; k < 6; ++k)
        text += "uniform vec4 vClipPlane" + std::to_string(k) + ";\n";
    return text + ClipVaryings();
}

/// The vertex clip step; needs worldPos and the normal matrix TIMV.
std::string ClipStep()
{
    std::string text = "    fClip = -1.0;\n    viewClipPlaneNormal = vec3(0.0);\n";
    for (int k = 0; k < 6; ++k)
        text += "    fClipDistance" + std::to_string(k) + " = FLT_EPSILON;\n";
    text += "    if (iClipPlaneCount > 0) {\n        fClip = 1.0;\n";
    for (int k = 0; k < 6; ++k) {
        const std::string plane = "vClipPlane" + std::to_string(k);
        text += "        if (dot(" + plane + ", " + plane + ") > FLT_EPSILON) {\n            fClipDistance" +
            std::to_string(k) + " = dot(worldPos.xyz, " + plane + ".xyz) + " + plane +
            ".w;\n            viewClipPlaneNormal = normalize(transposedInversedModelViewMatrix * -" + plane +
            ".xyz);\n        }\n";
    }
    return text + "    }\n";
}

std::string PlainClipDiscard()
{
    std::string text = "    if (fClip > 0.0 && (";
    for (int k = 0; k < 6; ++k)
        text += (k ? " || fClipDistance" : "fClipDistance") + std::to_string(k) + " < 0.0";
    return text + "))\n        discard;\n";
}

const char* const c_clipDistanceFunction = "float clipDistance(int j)\n"
                                           "{\n"
                                           "    if (j == 0) return fClipDistance0;\n"
                                           "    if (j == 1) return fClipDistance1;\n"
                                           "    if (j == 2) return fClipDistance2;\n"
                                           "    if (j == 3) return fClipDistance3;\n"
                                           "    if (j == 4) return fClipDistance4;\n"
                                           "    return fClipDistance5;\n"
                                           "}\n";

const char* const c_boxCompare = "float boxCompare(sampler2D map, vec2 uv, float depth, float bias)\n"
                                 "{\n"
                                 "    float sum = 0.0;\n"
                                 "    for (int x = -1; x <= 1; ++x)\n"
                                 "        for (int y = -1; y <= 1; ++y)\n"
                                 "            sum += texture2D(map, uv + vec2(float(x), float(y)) * "
                                 "shadowMapSizeInv).r;\n"
                                 "    float mean = sum / 9.0;\n"
                                 "    if (mean == 1.0)\n"
                                 "        return 0.0;\n"
                                 "    return depth >= mean + bias ? 1.0 : 0.0;\n"
                                 "}\n";

const char* const c_shadowUniforms = "uniform vec2 shadowMapSizeInv;\n"
                                     "uniform vec2 shadowMapSize;\n"
                                     "uniform vec2 PoissonSamplers[25];\n"
                                     "uniform float shadowBias;\n"
                                     "uniform float shadowStrength;\n";

/// The 25 box compares around the light-space position; `sample` names the compare call.
std::string PoissonSum(const std::string& sample)
{
    return "        for (int i = 0; i < 25; ++i) {\n"
           "            vec2 uv = cPos.xy + 2.0 * PoissonSamplers[i] * shadowMapSizeInv;\n" +
        sample +
        "        }\n"
        "        factor = factor / 25.0 * shadowStrength;\n";
}

const char* const c_lightSpaceStep = "    LsPos = lightMVP * vec4(attrVertex, 1.0);\n"
                                     "    LsPos = 0.5 * (LsPos + LsPos.w);\n"
                                     "    texCoord = attrUV0;\n";

std::string PlainVertexSource()
{
    const std::string declarations = "attribute vec3 attrVertex;\n"
                                     "attribute vec3 attrNormal;\n"
                                     "attribute vec2 attrUV0;\n"
                                     "uniform mat4 modelViewMatrix;\n"
                                     "uniform mat4 lightMVP;\n"
                                     "uniform mat4 modelToWorldMatrix;\n"
                                     "uniform mat3 transposedInversedModelViewMatrix;\n"
                                     "uniform vec3 lightDirViewSpace;\n"
                                     "uniform int IsOpenTwoSideLight;\n"
                                     "varying vec3 viewNormal;\n"
                                     "varying vec4 LsPos;\n"
                                     "varying vec2 texCoord;\n"
                                     "varying vec3 viewPos;\n"
                                     "uniform bool u_IsClipPlaneFillFaceEnable;\n" +
        ClipDeclarations();
    const std::string body = "    vec4 worldPos = modelToWorldMatrix * vec4(attrVertex, 1.0);\n"
                             "    viewNormal = normalize(transposedInversedModelViewMatrix * attrNormal);\n"
                             "    gl_Position = gl_ModelViewProjectionMatrix * vec4(attrVertex, 1.0);\n" +
        std::string(c_lightSpaceStep) +
        "    viewPos = (modelViewMatrix * vec4(attrVertex, 1.0)).xyz;\n"
        "    if (IsOpenTwoSideLight == 1 && dot(viewNormal, normalize(lightDirViewSpace)) < "
        "0.00001)\n"
        "        viewNormal = -viewNormal;\n" +
        ClipStep();
    return CShaderProgramPartAssemblyHelper::AssemblyShaderProgramString(declarations, "\n", body);
}

std::string PlainFragmentSource()
{
    const std::string declarations = "uniform sampler2D textureMap0;\n"
                                     "uniform sampler2D textureMap1;\n" +
        std::string(c_shadowUniforms) +
        "uniform int u_LightCount;\n"
        "uniform int u_TexCount;\n"
        "uniform int IsOpenTwoSideLight;\n"
        "uniform vec3 u_LightDirViewSpace[8];\n"
        "varying vec3 viewNormal;\n"
        "varying vec4 LsPos;\n"
        "varying vec2 texCoord;\n"
        "varying vec3 viewPos;\n"
        "uniform int fogMode;\n"
        "uniform float fogDensity;\n"
        "uniform vec4 fogColor;\n"
        "uniform float fogNear;\n"
        "uniform float fogFar;\n" +
        ClipVaryings() +
        "uniform bool isClipPlaneFillFaceEnable;\n"
        "#if iClipPlaneVolumeCount > 0\n"
        "uniform vec2 vClipPlaneVolume[iClipPlaneVolumeCount];\n"
        "uniform bool isClipAlongNormalPositiveDirectionEnabled;\n"
        "#endif\n";
    const std::string functions = std::string(c_clipDistanceFunction) + c_boxCompare;
    const std::string body =
        "#if iClipPlaneVolumeCount > 0\n"
        "    if (fClip > 0.0) {\n"
        "        bool anyAllPositive = false;\n"
        "        bool everyHasNegative = true;\n"
        "        for (int i = 0; i < iClipPlaneVolumeCount; ++i) {\n"
        "            int first = int(vClipPlaneVolume[i].x);\n"
        "            int count = int(vClipPlaneVolume[i].y);\n"
        "            bool allPositive = true;\n"
        "            bool hasNegative = false;\n"
        "            for (int j = 0; j < 6; ++j) {\n"
        "                if (j < first || j >= first + count)\n"
        "                    continue;\n"
        "                float d = clipDistance(j);\n"
        "                allPositive = allPositive && d > 0.0;\n"
        "                hasNegative = hasNegative || d < 0.0;\n"
        "            }\n"
        "            anyAllPositive = anyAllPositive || allPositive;\n"
        "            everyHasNegative = everyHasNegative && hasNegative;\n"
        "        }\n"
        "        if (isClipAlongNormalPositiveDirectionEnabled ? anyAllPositive : everyHasNegative)\n"
        "            discard;\n"
        "    }\n"
        "#else\n" +
        PlainClipDiscard() +
        "#endif\n"
        "    vec4 cPos = LsPos / LsPos.w;\n"
        "    vec3 L0 = normalize(u_LightDirViewSpace[0]);\n"
        "    float theta = (IsOpenTwoSideLight == 1 || gl_FrontFacing) ? dot(viewNormal, L0) : dot(-viewNormal, "
        "L0);\n"
        "    float bias = clamp(shadowBias * tan(acos(theta)), 0.001, 0.01);\n"
        "    float factor = 0.0;\n"
        "    if (abs(theta) > 0.0017) {\n" +
        PoissonSum("            if (u_TexCount == 1)\n"
                   "                factor += boxCompare(textureMap0, uv, cPos.z, bias);\n"
                   "            else if (u_TexCount == 2)\n"
                   "                factor += boxCompare(textureMap1, uv, cPos.z, bias);\n") +
        "    }\n"
        "    bool fillFace = iClipPlaneCount > 0 && isClipPlaneFillFaceEnable;\n"
        "    vec4 colour = vec4(0.0);\n"
        "    for (int i = 0; i < 8; ++i) {\n"
        "        if (i >= u_LightCount)\n"
        "            break;\n"
        "        vec3 Li = normalize(u_LightDirViewSpace[i]);\n"
        "        vec3 H = normalize(Li + normalize(-viewPos));\n"
        "        vec3 n = viewNormal;\n"
        "        if (!gl_FrontFacing)\n"
        "            n = fillFace ? viewClipPlaneNormal : (IsOpenTwoSideLight == 1 ? viewNormal : -viewNormal);\n"
        "        float kd = max(dot(n, Li), 0.0);\n"
        "        float ks = pow(max(dot(H, n), 0.0), gl_FrontMaterial.shininess);\n"
        "        colour.rgb += clamp(kd * gl_FrontLightProduct[i].diffuse.rgb, 0.0, 1.0);\n"
        "        if (kd > 0.0)\n"
        "            colour.rgb += ks * gl_FrontLightProduct[i].specular.rgb;\n"
        "        colour.rgb += gl_FrontLightProduct[i].ambient.rgb;\n"
        "    }\n"
        "    float lit = clamp(1.0 - factor, 0.0, 1.0);\n"
        "    if (IsOpenTwoSideLight == 1)\n"
        "        colour *= lit;\n"
        "    else if (gl_FrontFacing || !fillFace)\n"
        "        colour = dot(gl_FrontFacing ? viewNormal : -viewNormal, L0) <= 0.0 ? vec4(0.0) : colour * lit;\n"
        "    colour += gl_FrontLightModelProduct.sceneColor;\n"
        "    if (u_TexCount == 2)\n"
        "        colour *= texture2D(textureMap0, texCoord);\n"
        "    if (colour.a == 0.0)\n"
        "        discard;\n"
        "    float depth = -viewPos.z;\n"
        "    float f = 0.0;\n"
        "    if (fogMode == 1)\n"
        "        f = smoothstep(fogNear, fogFar, depth);\n"
        "    else if (fogMode == 2)\n"
        "        f = 1.0 - exp(-fogDensity * depth);\n"
        "    else if (fogMode == 3)\n"
        "        f = 1.0 - exp(-fogDensity * fogDensity * depth * depth);\n"
        "    gl_FragColor = vec4(mix(colour.rgb, fogColor.rgb, f), colour.a);\n";
    return CShaderProgramPartAssemblyHelper::AssemblyShaderProgramString(declarations, functions, body);
}

std::string NormalMapVertexSource()
{
    const std::string declarations = "attribute vec3 attrVertex;\n"
                                     "attribute vec3 attrNormal;\n"
                                     "attribute vec3 attrTangent;\n"
                                     "attribute vec2 attrUV0;\n"
                                     "varying vec4 LsPos;\n"
                                     "varying vec2 texCoord;\n"
                                     "varying vec3 viewPos;\n"
                                     "varying mat3 TBN;\n"
                                     "uniform mat4 mvpMatrix;\n"
                                     "uniform mat4 mvMatrix;\n"
                                     "uniform mat4 lightMVP;\n"
                                     "uniform mat4 modelToWorldMatrix;\n"
                                     "uniform mat3 transposedInversedModelViewMatrix;\n" +
        ClipDeclarations();
    const std::string body = "    vec4 worldPos = modelToWorldMatrix * vec4(attrVertex, 1.0);\n"
                             "    viewPos = (mvMatrix * vec4(attrVertex, 1.0)).xyz;\n"
                             "    gl_Position = mvpMatrix * vec4(attrVertex, 1.0);\n"
                             "    vec3 N = normalize(transposedInversedModelViewMatrix * attrNormal);\n"
                             "    vec3 T = normalize(transposedInversedModelViewMatrix * attrTangent);\n"
                             "    TBN = mat3(T, cross(N, T), N);\n" +
        std::string(c_lightSpaceStep) + ClipStep();
    return CShaderProgramPartAssemblyHelper::AssemblyShaderProgramString(declarations, "\n", body);
}

std::string NormalMapFragmentSource()
{
    const std::string declarations = "varying vec4 LsPos;\n"
                                     "varying vec2 texCoord;\n"
                                     "varying vec3 viewPos;\n"
                                     "varying mat3 TBN;\n"
                                     "uniform sampler2D baseTex;\n"
                                     "uniform sampler2D NormalMap;\n"
                                     "uniform sampler2D DepthMap;\n"
                                     "uniform int u_LightCount;\n"
                                     "uniform vec3 u_LightDirViewSpace[8];\n" +
        std::string(c_shadowUniforms) + "uniform int u_TexCount;\n" + ClipVaryings();
    const std::string body = PlainClipDiscard() +
        "    vec4 cPos = LsPos / LsPos.w;\n"
        "    vec3 L0 = normalize(u_LightDirViewSpace[0]);\n"
        "    vec3 n = TBN * normalize(2.0 * texture2D(NormalMap, texCoord).xyz - 1.0);\n"
        "    if (!gl_FrontFacing)\n"
        "        n = -n;\n"
        "    float theta = dot(n, L0);\n"
        "    float bias = clamp(shadowBias * tan(acos(theta)), 0.001, 0.01);\n"
        "    float factor = 0.0;\n"
        "    if (abs(theta) > 0.0017) {\n" +
        PoissonSum("            factor += boxCompare(DepthMap, uv, cPos.z, bias);\n") +
        "    }\n"
        "    vec4 colour = vec4(0.0);\n"
        "    for (int i = 0; i < 8; ++i) {\n"
        "        if (i >= u_LightCount)\n"
        "            break;\n"
        "        vec3 Li = normalize(u_LightDirViewSpace[i]);\n"
        "        vec3 H = normalize(Li + normalize(-viewPos));\n"
        "        float kd = max(dot(n, Li), 0.0);\n"
        "        float ks = pow(max(dot(H, n), 0.0), gl_FrontMaterial.shininess);\n"
        "        colour += vec4(vec3(clamp(kd, 0.0, 1.0)), 0.0);\n"
        "        if (kd > 0.0)\n"
        "            colour.rgb += ks * gl_FrontLightProduct[i].specular.rgb;\n"
        "        colour.rgb += gl_FrontLightProduct[i].ambient.rgb;\n"
        "    }\n"
        "    colour *= clamp(1.0 - factor, 0.0, 1.0);\n"
        "    colour += gl_FrontLightModelProduct.sceneColor;\n"
        "    colour *= texture2D(baseTex, texCoord);\n"
        "    if (colour.a == 0.0)\n"
        "        discard;\n"
        "    gl_FragColor = colour;\n";
    return CShaderProgramPartAssemblyHelper::AssemblyShaderProgramString(declarations, c_boxCompare, body);
}

void AddClipUniforms(CShader& vertex)
{
    using S = CShaderUniform;
    vertex.AddAutoLinkUniform("iClipPlaneCount", S::ALST_CLIP_PLANE_COUNT);
    for (unsigned int k = 0; k < 6; ++k)
        vertex.AddAutoLinkUniform("vClipPlane" + std::to_string(k), S::ALST_CLIP_PLANE, k);
}

/// Whether new or found, the program projects with the light camera and binds attributes by name.
CRefPtr<CShaderProgram> FinishProgram(CShaderProgram* program)
{
    if (!program)
        return nullptr;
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
    m_plainProgram = FinishProgram(CPostProcessHelper::BuildProgram(PlainRecipe()));
    m_normalMapProgram = FinishProgram(CPostProcessHelper::BuildProgram(NormalMapRecipe()));
}

CShadowTechniquePCF::CShadowmapHandler::~CShadowmapHandler()
{
    CPostProcessHelper::RemoveProgram(PlainRecipe());
    CPostProcessHelper::RemoveProgram(NormalMapRecipe());
}

CPostProcessHelper::CProgramRecipe CShadowTechniquePCF::CShadowmapHandler::PlainRecipe() const
{
    CPostProcessHelper::CProgramRecipe recipe{L"kbe_shadowmap_pcf_receiver_glsl" + m_suffix,
                                              L"kbe_shadowmap_pcf_receiver_vs" + m_suffix,
                                              {{}, PlainVertexSource()},
                                              L"kbe_shadowmap_pcf_receiver_fs" + m_suffix,
                                              {{}, PlainFragmentSource()},
                                              {}};
    recipe.configure = [planes = m_clipPlaneCount, volumes = m_clipVolumeCount](CShader& vertex, CShader& fragment) {
        using S = CShaderUniform;
        vertex.AddAutoLinkUniform("modelViewMatrix", S::ALST_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("transposedInversedModelViewMatrix", S::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX);
        vertex.AddAutoLinkUniform("modelToWorldMatrix", S::ALST_MODEL_MATRIX);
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
        fragment.AddPreprocessDefine(L"iClipPlaneCount", float(planes));
        fragment.AddPreprocessDefine(L"iClipPlaneVolumeCount", float(volumes));
    };
    return recipe;
}

CPostProcessHelper::CProgramRecipe CShadowTechniquePCF::CShadowmapHandler::NormalMapRecipe() const
{
    CPostProcessHelper::CProgramRecipe recipe{L"kbe_shadowmap&normalMap_pcf_receiver_glsl" + m_suffix,
                                              L"kbe_shadowmap&normalMap_pcf_receiver_vs" + m_suffix,
                                              {{}, NormalMapVertexSource()},
                                              L"kbe_shadowmap&normalMap_pcf_receiver_fs" + m_suffix,
                                              {{}, NormalMapFragmentSource()},
                                              {}};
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
    if (!std::isfinite(bias) || bias < 0.0f) {
        Log(L"Shadow bias refused: it must be a number from 0 to 0.01.");
        return;
    }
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
    m_twoSideValue = on ? 1 : 0;
    m_twoSide->SetData(m_twoSideValue);
}

void CShadowTechniquePCF::CShadowmapHandler::SetResolution(const CVec2<int>& size)
{
    m_mapSize->SetData(CVec2<float>(float(size.x), float(size.y)));
    m_mapSizeInv->SetData(CVec2<float>(1.0f / float(size.x), 1.0f / float(size.y)));
}

void CShadowTechniquePCF::CShadowmapHandler::SetClipVolumeParameters(unsigned int planeCount, unsigned int volumeCount)
{
    m_clipPlaneCount = planeCount;
    m_clipVolumeCount = volumeCount;
    if (m_plainProgram)
        m_plainProgram->SetClipVolumeParameters(planeCount, volumeCount);
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    if (CShaderProgram* phong = programs ? programs->GetOrCreate(L"ClipVolumePhongLighting", SL_AUTO) : nullptr;
        phong && phong->IsCompleted())
        phong->SetClipVolumeParameters(planeCount, volumeCount);
}

unsigned int CShadowTechniquePCF::CShadowmapHandler::ChooseVariant(const CRenderable* renderable) const
{
    const auto* node = renderable ? dynamic_cast<const CVisualNode*>(renderable->GetSceneNode()) : nullptr;
    return node && !node->IsShadowReceiver() ? 1 : 0;
}

CRefPtr<CStateSet> CShadowTechniquePCF::CShadowmapHandler::MakeStateSet(unsigned int variant,
                                                                        CStateSet* defaultStateSet)
{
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
        count = clone->GetTextureStates().size();
        clone->SetShaderProgram(count == 2 ? m_normalMapProgram.get() : m_plainProgram.get());
    }

    // A material of its own program may already use every unit the engine drives.
    const bool roomForMap = clone->GetTextureStates().size() < GetUsableTextureUnits();
    if (!roomForMap)
        Log(L"A material uses every texture unit: it draws without its shadow.");
    clone->AddUniform(Stage::ST_FRAGMENT, new CShaderUniform("enableShadow", roomForMap));
    if (roomForMap) {
        if (CTextureState* state = clone->CreateTextureState(m_shadowMap.get(), 0)) {
            // Outside the map reads the white border: depth 1, no shadow.
            state->SetWrap(CTextureState::WM_CLAMP_TO_BORDER);
            state->SetTextureBorderColour(CColor(255, 255, 255, 255));
            state->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
        }
    }
    return clone;
}

} // namespace kbe
