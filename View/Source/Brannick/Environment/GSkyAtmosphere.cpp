/*
 * Draws a computed sky on a screen quad: each corner gets a world direction, and the fragment
 * stage works out scattered sunlight, clouds or ground along it. Each setting is kept as a member,
 * and the setters of shader values also pass it to its uniform through WriteUniform. SyncCamera
 * refreshes the projection, the aspect ratio and the camera's orientation for a frame. Changes of
 * the sun go through the sun model, whose direction is then written to the shader and used to
 * steer the scene's light.
 */
#include <Brannick/GSkyAtmosphere.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include "Environment/GSunModel.h"
#include "Layers/GScreenQuad.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {
namespace {

// The twenty-two uniforms, in the order of their table; the first four are the vertex
// stage's.
enum EnAtmosphereUniform : std::size_t
{
    AU_VIEW_MATRIX_INVERSE,
    AU_VIEW_MATRIX,
    AU_PROJ_MATRIX,
    AU_ASPECT_RATIO,
    AU_LIGHT_DIR,
    AU_LIGHT_COLOR,
    AU_ESUN,
    AU_KR,
    AU_KM,
    AU_G,
    AU_GAMMA,
    AU_GROUND_COLOR,
    AU_CLOUD_COLOR,
    AU_CLOUD_COVER,
    AU_CLOUD_SHARPNESS,
    AU_NOISE_OFFSET,
    AU_NOISE_NUM_ITERATION,
    AU_NOISE_SCALE,
    AU_NOISE_SCALE_MULTIPLIER,
    AU_NOISE_WEIGHT,
    AU_CLOUD_EFFECT_ENABLE,
    AU_PURE_COLOR_GROUND_ENABLED,
    AU_COUNT,
    // Has the value 4, so indices 0 to 3 go to the vertex stage and 4 to 21 to the fragment stage.
    // A new vertex uniform must stand before AU_LIGHT_DIR, or SetShaderProgram adds it to the
    // wrong stage.
    AU_FIRST_FRAGMENT = AU_LIGHT_DIR
};

constexpr const wchar_t* c_grassTexture = L"MaterialLibrary//textures//1grass_texture_seamless_3.jpg";

/// The quad's projection before any frame: depth flipped and moved, as the program reads it.
const CMatrix4<float> c_fullQuadProjection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 0, 0, -2, 1);

// The quad lies in the y-z plane, so attrVertex.y runs across the screen and attrVertex.z up it.
// The longer side is stretched: at an aspect ratio of 2 the corner y = z = 1 gives the ray (2, 1,
// -2.414), 22.5° up and about 39.6° sideways. At 0.5 it gives (1, 2, -2.414), so the width then
// keeps the 45°.
constexpr const char* c_vertexSource = R"(#version 110
// The atmosphere's screen quad and, for each corner, the world direction of the sky seen
// there: a 45° field of view along the shorter side of the screen, turned by the scene
// camera's orientation.
attribute vec3 attrVertex;
uniform mat4 view_matrix;
uniform mat4 proj_matrix;
uniform mat3 view_matrix_inverse;
uniform float aspectRatio;
varying vec3 vDirection;

void main()
{
    gl_Position = proj_matrix * view_matrix * vec4(attrVertex, 1.0);
    const float depth = 2.41421356; // tan 67.5°
    vec3 ray = aspectRatio >= 1.0 ? vec3(attrVertex.y * aspectRatio, attrVertex.z, -depth)
                                  : vec3(attrVertex.y, attrVertex.z / aspectRatio, -depth);
    vDirection = view_matrix_inverse * normalize(ray);
}
)";

// The light is summed at the middles of five equal steps. Straight up, the path is 0.025 long and
// a step 0.005, so the first sample lies at height 1.0025. The density there is exp(160 *
// -0.0025), about 0.67, where 160 is 1 / 0.025 / 0.25. lightDir points the way the light travels,
// hence the -L towards the sun. Directions below the horizon return early with the ground, so
// neither scattering nor clouds are computed for them.
constexpr const char* c_fragmentSource = R"(#version 110
// The colour of the sky in one direction: single scattering of sunlight on the way from the
// eye through a thin atmosphere round a planet of radius 1 (the eye at its surface), clouds of
// fractal simplex noise on a sky dome, and below the horizon the ground.
uniform sampler2D groundTexture;
uniform vec3 lightDir;
uniform vec3 lightColor;
uniform float ESun;
uniform float Kr;
uniform float Km;
uniform float G;
uniform float Gamma;
uniform vec3 groundColor;
uniform vec3 cloudColor;
uniform float cloudCover;
uniform float cloudSharpness;
uniform vec2 noiseOffset;
uniform int noiseNumIteration;
uniform float noiseScale;
uniform float noiseScaleMultiplier;
uniform float noiseWeight;
uniform bool cloudEffectEnable;
uniform bool pureColorGroundEnabled;
varying vec3 vDirection;

const vec3 eye = vec3(0.0, 0.0, 1.0);
const float outerRadius = 1.025;
const float scaleDepth = 0.25;
const int samples = 5;
const float pi = 3.14159265;

// The optical depth of the atmosphere along a ray at an angle to the vertical (its cosine).
float opticScale(float cosine)
{
    float x = 1.0 - cosine;
    return scaleDepth * exp(-0.00287 + x * (0.459 + x * (3.83 + x * (-6.80 + x * 5.25))));
}

// Where the ray from o along d leaves (or first meets) the sphere; false when it misses.
bool hitSphere(vec3 o, vec3 d, vec3 centre, float radius, out vec3 nearPoint)
{
    float b = dot(centre - o, d);
    float k = dot(o - centre, o - centre) - radius * radius;
    float discriminant = b * b - k;
    if (discriminant < 0.0)
        return false;
    float root = sqrt(discriminant);
    float t0 = b - root, t1 = b + root;
    if (t1 >= 0.0 && (t1 < t0 || t0 < 0.0)) {
        nearPoint = o + d * t1;
        return true;
    }
    if (t0 >= 0.0) {
        nearPoint = o + d * t0;
        return true;
    }
    return false;
}

vec3 mod289(vec3 x)
{
    return x - floor(x * (1.0 / 289.0)) * 289.0;
}

vec2 mod289(vec2 x)
{
    return x - floor(x * (1.0 / 289.0)) * 289.0;
}

vec3 permute(vec3 x)
{
    return mod289((x * 34.0 + 1.0) * x);
}

// Two-dimensional simplex noise, about -1 to 1.
float simplex(vec2 v)
{
    const vec4 c = vec4(0.211324865405187, 0.366025403784439, -0.577350269189626, 0.024390243902439);
    vec2 cell = floor(v + dot(v, c.yy));
    vec2 x0 = v - cell + dot(cell, c.xx);
    vec2 middle = x0.x > x0.y ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec4 x12 = x0.xyxy + c.xxzz;
    x12.xy -= middle;
    cell = mod289(cell);
    vec3 p = permute(permute(cell.y + vec3(0.0, middle.y, 1.0)) + cell.x + vec3(0.0, middle.x, 1.0));
    vec3 m = max(0.5 - vec3(dot(x0, x0), dot(x12.xy, x12.xy), dot(x12.zw, x12.zw)), 0.0);
    m = m * m;
    m = m * m;
    vec3 x = 2.0 * fract(p * c.www) - 1.0;
    vec3 h = abs(x) - 0.5;
    vec3 a0 = x - floor(x + 0.5);
    m *= 1.79284291400159 - 0.85373472095314 * (a0 * a0 + h * h);
    vec3 g = vec3(a0.x * x0.x + h.x * x0.y, a0.yz * x12.xz + h.yz * x12.yw);
    return 130.0 * dot(m, g);
}

void main()
{
    vec3 d = normalize(vDirection);
    vec3 L = normalize(lightDir);
    vec3 skyEnd;
    if (!hitSphere(eye, d, vec3(0.0), outerRadius, skyEnd)) {
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    if (d.z < 0.0) {
        gl_FragColor = pureColorGroundEnabled ? vec4(groundColor, 1.0)
                                              : texture2D(groundTexture, clamp(d.xy / d.z, -800.0, 800.0));
        return;
    }

    vec3 weights = 1.0 / pow(lightColor, vec3(4.0));
    float kr4Pi = Kr * 4.0 * pi, krESun = Kr * ESun, km4Pi = Km * 4.0 * pi, kmESun = Km * ESun;
    float scale = 1.0 / (outerRadius - 1.0);
    float scaleOverDepth = scale / scaleDepth;
    float startHeight = length(eye);
    float startOptic = exp(scaleOverDepth * (1.0 - startHeight)) * opticScale(dot(d, eye) / startHeight);
    float stepLength = length(skyEnd - eye) / float(samples);
    vec3 point = eye + d * (stepLength * 0.5);
    vec3 colour = vec3(0.0);
    for (int i = 0; i < samples; ++i) {
        float height = length(point);
        float density = exp(scaleOverDepth * (1.0 - height));
        float optic = startOptic + density * (opticScale(dot(-L, point) / height) - opticScale(dot(d, point) / height));
        colour += exp(-optic * (weights * kr4Pi + km4Pi)) * (density * stepLength * scale);
        point += d * stepLength;
    }
    float c = dot(L, d);
    float g2 = G * G;
    colour = colour * weights * krESun * 0.75 * (1.0 + c * c) +
        colour * kmESun * 1.5 * (1.0 - g2) / (2.0 + g2) * (1.0 + c * c) / pow(1.0 + g2 - 2.0 * G * c, 1.5);

    if (cloudEffectEnable) {
        vec3 dome;
        hitSphere(eye, d, eye - vec3(0.0, 0.0, 99.99), 100.0, dome);
        float sum = 0.0, weight = 1.0, frequency = noiseScale;
        for (int i = 0; i < 8; ++i) {
            if (i >= noiseNumIteration)
                break;
            sum += weight * simplex(dome.xy * frequency + noiseOffset);
            weight *= noiseWeight;
            frequency *= noiseScaleMultiplier;
        }
        float n = clamp(0.5 + 0.5 * sum, 0.0, 1.0);
        float cloud = 1.0 - pow(cloudSharpness, max(n - cloudCover, 0.0));
        vec3 toDome = dome - eye;
        cloud *= pow(0.95, 100.0 * dot(toDome, toDome));
        float intensity = clamp(11.0 * max(dot(L, vec3(0.0, 0.0, -1.0)), 0.0), 0.0, 1.0);
        colour = colour * (1.0 - cloud) + cloudColor * cloud * intensity;
    }
    gl_FragColor = vec4(pow(colour, vec3(1.0 / Gamma)), 1.0);
}
)";

CPostProcessHelper::CProgramRecipe AtmosphereRecipe()
{
    CPostProcessHelper::CProgramRecipe recipe;
    // The program and its stages are registered under these names, and their source is the text
    // above instead of files.
    recipe.program = L"mySky";
    recipe.vertexShader = L"kbe_atmosphere_vs";
    recipe.vertexSource.text = c_vertexSource;
    recipe.fragmentShader = L"kbe_atmosphere_fs";
    recipe.fragmentSource.text = c_fragmentSource;
    recipe.configure = [](CShader& vertex, CShader&) {
        vertex.AddAutoLinkUniform("resolution", CShaderUniform::ALST_VIEWPORT_SIZE, 0);
    };
    // The stages are GLSL as the program is, whatever the render system's own language.
    recipe.language = SL_GLSL;
    return recipe;
}

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

} // namespace

CSkyAtmosphere::CSkyAtmosphere(CViewport* viewport, bool renderedBySunLight, CAnimationManager*)
    : m_quadProjection(c_fullQuadProjection), m_sun(std::make_unique<CSunModel>(viewport, renderedBySunLight))
{
    // Ties the enumeration to the length of m_uniforms, so that a new entry without a larger array
    // does not compile.
    static_assert(AU_COUNT == c_uniformCount);
    // The whole screen in the -1 to 1 units that this class keeps its window in; SetFrustumPara
    // converts to them.
    m_frustum[0] = m_frustum[2] = -1.0f;
    m_frustum[1] = m_frustum[3] = 1.0f;
    // Placed before its view matrix is read. The quad keeps this fixed view; the scene camera
    // reaches the shader only as an orientation, through view_matrix_inverse.
    CScreenQuad::PlaceCamera(*GetCamera());
    m_quadView = GetCamera()->GetViewMatrix();
    CRefPtr<CSkyRenderable> quad = new CSkyRenderable();
    quad->SetPrimitiveType(OT_TRIANGLE_STRIP);
    quad->SetVertexArray(CScreenQuad::c_positions.data(), unsigned(CScreenQuad::c_positions.size()), false);
    const CColor grey[4] = {CColor::Gray, CColor::Gray, CColor::Gray, CColor::Gray};
    quad->SetColorArray(grey, 4);
    CRefPtr<CStateSet> states = new CStateSet();
    InitStateSet(states.get());
    quad->SetStateSet(states.get());
    // The quad needs its state set and its place in the array before SetShaderProgram runs,
    // because SetGroundTexture finds both through GetRenderable(0).
    AddToRenderableArray(quad.get());
    SetShaderProgram(states.get());
}

CSkyAtmosphere::~CSkyAtmosphere() = default;

void CSkyAtmosphere::SetShaderProgram(CStateSet* stateSet)
{
    CShaderProgram* program = CPostProcessHelper::BuildProgram(AtmosphereRecipe());
    // The uniforms are made from the members' current values, and before the program is checked,
    // so the setters have something to write to even when the program could not be built.
    m_uniforms[AU_VIEW_MATRIX_INVERSE] = new CShaderUniform("view_matrix_inverse", m_viewInverse);
    m_uniforms[AU_VIEW_MATRIX] = new CShaderUniform("view_matrix", m_quadView);
    m_uniforms[AU_PROJ_MATRIX] = new CShaderUniform("proj_matrix", m_quadProjection);
    m_uniforms[AU_ASPECT_RATIO] = new CShaderUniform("aspectRatio", m_aspectRatio);
    m_uniforms[AU_LIGHT_DIR] = new CShaderUniform("lightDir", m_sun->Direction());
    m_uniforms[AU_LIGHT_COLOR] = new CShaderUniform("lightColor", m_sunColor);
    m_uniforms[AU_ESUN] = new CShaderUniform("ESun", m_sunEnergy);
    m_uniforms[AU_KR] = new CShaderUniform("Kr", m_kRayleigh);
    m_uniforms[AU_KM] = new CShaderUniform("Km", m_kMie);
    m_uniforms[AU_G] = new CShaderUniform("G", m_mieG);
    m_uniforms[AU_GAMMA] = new CShaderUniform("Gamma", m_gamma);
    m_uniforms[AU_GROUND_COLOR] = new CShaderUniform("groundColor", m_groundColor);
    m_uniforms[AU_CLOUD_COLOR] = new CShaderUniform("cloudColor", m_cloudColor);
    m_uniforms[AU_CLOUD_COVER] = new CShaderUniform("cloudCover", m_cloudCover);
    m_uniforms[AU_CLOUD_SHARPNESS] = new CShaderUniform("cloudSharpness", m_cloudSharpness);
    m_uniforms[AU_NOISE_OFFSET] = new CShaderUniform("noiseOffset", m_noiseOffset);
    m_uniforms[AU_NOISE_NUM_ITERATION] = new CShaderUniform("noiseNumIteration", m_noiseOctaves);
    m_uniforms[AU_NOISE_SCALE] = new CShaderUniform("noiseScale", m_noiseScale);
    m_uniforms[AU_NOISE_SCALE_MULTIPLIER] = new CShaderUniform("noiseScaleMultiplier", m_noiseScaleMultiplier);
    m_uniforms[AU_NOISE_WEIGHT] = new CShaderUniform("noiseWeight", m_noiseWeight);
    m_uniforms[AU_CLOUD_EFFECT_ENABLE] = new CShaderUniform("cloudEffectEnable", m_cloudEffect);
    m_uniforms[AU_PURE_COLOR_GROUND_ENABLED] = new CShaderUniform("pureColorGroundEnabled", m_pureColorGround);
    for (std::size_t i = 0; i < AU_COUNT; ++i)
        stateSet->AddUniform(i < AU_FIRST_FRAGMENT ? CShader::ST_VERTEX : CShader::ST_FRAGMENT, m_uniforms[i].get());
    // An incomplete program leaves the state set with its uniforms, but without a program or a
    // ground texture.
    if (!program || !program->IsCompleted())
        return;
    SetGroundTexture(CBrannickHelper::GetResourcesPath() + c_grassTexture);
    // Without its texture the ground is drawn in its colour, not from an empty unit.
    if (stateSet->GetTextureStates().empty())
        SetPureColorGround(true);
    stateSet->SetShaderProgram(program);
}

template <class T>
void CSkyAtmosphere::WriteUniform(std::size_t index, const T& value)
{
    // Before the uniform exists a setter only changes its member, from which SetShaderProgram
    // later takes the starting value.
    if (m_uniforms[index])
        m_uniforms[index]->SetData(value);
}

void CSkyAtmosphere::SetPureColorGround(bool pure)
{
    m_pureColorGround = pure;
    WriteUniform(AU_PURE_COLOR_GROUND_ENABLED, m_pureColorGround);
}

void CSkyAtmosphere::SetGroundTexture(const std::wstring& path)
{
    CSkyRenderable* quad = GetRenderable(0);
    if (!quad)
        return;
    CTextureManager* textures = CTextureManager::GetInstance();
    CTexture* texture = textures ? textures->GetOrCreateByFile(path, TU_MIPMAP) : nullptr;
    // A failed load changes nothing else: the earlier texture and the choice between texture and
    // plain colour both stay.
    if (!texture) {
        Log(L"CSkyAtmosphere - the ground texture #" + path + L"# cannot be loaded.", LL_REPORT);
        return;
    }
    CStateSet* states = quad->GetStateSet();
    // The first texture creates the state and later ones replace its texture, so the ground stays
    // on one unit.
    if (states->GetTextureStates().empty())
        states->CreateTextureState(texture, 0);
    else
        states->GetTextureState(0)->SetTexture(texture);
    // A loaded texture ends the plain ground that SetGroundColor may have switched on.
    SetPureColorGround(false);
}

void CSkyAtmosphere::SyncCamera(CCamera* camera)
{
    if (m_frustumEnabled) {
        // Stretches the chosen window over the whole screen. For the left half, l = -1 and r = 0,
        // the scale is 2 and the shift 1, so x = -1 stays at -1 and x = 0 moves to 1. Left must
        // differ from right and bottom from top, since their differences are divisors.
        const float l = m_frustum[0], r = m_frustum[1], b = m_frustum[2], t = m_frustum[3];
        m_quadProjection = CMatrix4<float>(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -2.0f, 0,
                                           -(r + l) / (r - l), -(t + b) / (t - b), -2.0f, 1.0f);
    } else {
        m_quadProjection = c_fullQuadProjection;
        // Taken from the camera only when the whole picture is drawn. With a window, the ratio
        // given to SetAspectRatio stays, because the rays must be spread for the full picture of
        // which the window is a part.
        m_aspectRatio = camera->AspectRatio();
    }
    WriteUniform(AU_ASPECT_RATIO, m_aspectRatio);
    WriteUniform(AU_PROJ_MATRIX, m_quadProjection);
    CMatrix4<float> inverse = camera->GetViewMatrix();
    inverse.Invert();
    // Turns directions from camera space to world space. The camera's position is left out, so the
    // sky looks the same from everywhere.
    m_viewInverse = inverse.GetUpper3x3();
    WriteUniform(AU_VIEW_MATRIX_INVERSE, m_viewInverse);
}

void CSkyAtmosphere::SetFrustumPara(bool enable, float left, float right, float bottom, float top)
{
    // Callers give fractions of the screen from 0 to 1, and the class keeps -1 to 1: 0.5 becomes 0
    // and 0.75 becomes 0.5.
    CSky::SetFrustumPara(enable, 2.0f * left - 1.0f, 2.0f * right - 1.0f, 2.0f * bottom - 1.0f, 2.0f * top - 1.0f);
}

void CSkyAtmosphere::SetCloudCover(float cover)
{
    // Written as a negated test so that NaN, which fails every comparison, is refused too; the
    // other range checks do the same. Noise must exceed the cover to make cloud, so a larger value
    // gives a clearer sky: with cover 0.5 and sharpness 0.1, noise of 0.7 gives 1 - 0.1^0.2, about
    // 0.37.
    if (!(cover >= 0.0f && cover <= 1.0f))
        return;
    m_cloudCover = cover;
    WriteUniform(AU_CLOUD_COVER, m_cloudCover);
}

void CSkyAtmosphere::SetCloudSharpness(float sharpness)
{
    // The sharpness is the base of a power, so a smaller one makes cloud thicken faster: noise 0.2
    // above the cover gives about 0.37 at 0.1 but 0.84 at 0.0001. Zero is kept out because pow(0,
    // 0), which cloudless spots would need, is undefined in GLSL.
    if (!(sharpness >= 0.0001f && sharpness <= 0.1f))
        return;
    m_cloudSharpness = sharpness;
    WriteUniform(AU_CLOUD_SHARPNESS, m_cloudSharpness);
}

void CSkyAtmosphere::SetNoiseNumIteration(int octaves)
{
    // The shader's noise loop has a fixed bound of 8 and breaks off at this count, so a larger
    // number could add nothing.
    if (octaves < 1 || octaves > 8)
        return;
    m_noiseOctaves = octaves;
    WriteUniform(AU_NOISE_NUM_ITERATION, m_noiseOctaves);
}

void CSkyAtmosphere::SetNoiseScale(float scale)
{
    // The frequency of the first octave; each later one is multiplied by the noise scale
    // multiplier. A scale of 16 with a multiplier of 2.5 gives 16, 40, 100 and so on.
    if (!(scale >= 0.0f && scale <= 32.0f))
        return;
    m_noiseScale = scale;
    WriteUniform(AU_NOISE_SCALE, m_noiseScale);
}

void CSkyAtmosphere::SetNoiseScaleMultiplier(float multiplier)
{
    if (!(multiplier >= 0.0f && multiplier <= 8.0f))
        return;
    m_noiseScaleMultiplier = multiplier;
    WriteUniform(AU_NOISE_SCALE_MULTIPLIER, m_noiseScaleMultiplier);
}

void CSkyAtmosphere::SetNoiseWeight(float weight)
{
    // Each octave counts this much of the one before: 0.65 gives 1, 0.65, 0.4225. Up to 1, fine
    // detail never outweighs the large shapes.
    if (!(weight >= 0.0f && weight <= 1.0f))
        return;
    m_noiseWeight = weight;
    WriteUniform(AU_NOISE_WEIGHT, m_noiseWeight);
}

void CSkyAtmosphere::SetKMie(float km)
{
    if (!(double(km) >= 0.0 && double(km) <= 0.01))
        return;
    m_kMie = km;
    WriteUniform(AU_KM, m_kMie);
}

void CSkyAtmosphere::SetKRayleigh(float kr)
{
    // The comparison is made in double, where 0.2f is slightly more than 0.2, so the largest value
    // accepted is the float just below it.
    if (!(double(kr) >= 0.0 && double(kr) <= 0.2))
        return;
    m_kRayleigh = kr;
    WriteUniform(AU_KR, m_kRayleigh);
}

void CSkyAtmosphere::SetMieG(float g)
{
    // Negative because lightDir points away from the sun: looking at the sun, its product with the
    // view direction is -1. With g = -0.95 the divisor's base is then 1 + 0.9025 - 1.9 = 0.0025,
    // and the small divisor makes the glow round the sun. At -1 it would be zero, so both ends are
    // left out.
    if (!(double(g) > -1.0 && double(g) < 0.0))
        return;
    m_mieG = g;
    WriteUniform(AU_G, m_mieG);
}

void CSkyAtmosphere::SetGamma(float gamma)
{
    // The shader raises the colour to 1 / gamma: at 2.2 a value of 0.5 comes out as about 0.73.
    // From 1 upwards, values between 0 and 1 are never darkened.
    if (!(double(gamma) >= 1.0 && double(gamma) <= 4.0))
        return;
    m_gamma = gamma;
    WriteUniform(AU_GAMMA, m_gamma);
}

void CSkyAtmosphere::SetCloudSpeed(const CVec2<float>& speed)
{
    if (!(speed.x >= -0.03f && speed.x <= 0.03f && speed.y >= -0.03f && speed.y <= 0.03f))
        return;
    m_cloudSpeed = speed;
}

void CSkyAtmosphere::SetSunEnergy(float energy)
{
    // This range is only reported: a value outside it is still stored and sent, unlike in the
    // setters above that return.
    if (!(energy >= 0.0f && energy <= 100.0f))
        Log(L"The reasonable range of parameters is [0, 100]!", LL_INVALID_ARGUMENT);
    m_sunEnergy = energy;
    WriteUniform(AU_ESUN, m_sunEnergy);
}

void CSkyAtmosphere::SetSunColor(const CVec3<float>& colour)
{
    // The shader uses the components like wavelengths, as 1 / c^4, so a smaller one scatters more
    // strongly: 0.65 gives about 5.6 and 0.475 about 19.6, which makes the sky blue. Components
    // must be above zero, since they are divided by.
    m_sunColor = colour;
    WriteUniform(AU_LIGHT_COLOR, m_sunColor);
}

void CSkyAtmosphere::SetCloudColor(const CVec3<float>& colour)
{
    // The shader dims this colour with the sun's height: it is full from about 5° above the
    // horizon, where 11 times the sine reaches 1, and black once the sun has set.
    m_cloudColor = colour;
    WriteUniform(AU_CLOUD_COLOR, m_cloudColor);
}

void CSkyAtmosphere::SetNoiseOffset(CVec2<float> offset)
{
    // Added after the frequency, so one offset moves coarse octaves further across the sky than
    // fine ones: 0.16 shifts the octave of frequency 16 by 0.01 and that of 40 by 0.004. The
    // clouds therefore change shape as they drift.
    m_noiseOffset = offset;
    WriteUniform(AU_NOISE_OFFSET, m_noiseOffset);
}

void CSkyAtmosphere::SetCloudEffectEnable(bool enable)
{
    // The clouds lie on a dome 0.01 above the eye at its top and about 1.41 away at eye level.
    // There the fade 0.95^(100 * 2) leaves almost nothing, so they vanish before the horizon.
    m_cloudEffect = enable;
    WriteUniform(AU_CLOUD_EFFECT_ENABLE, m_cloudEffect);
}

void CSkyAtmosphere::SetGroundColor(const CVec3<float>& colour)
{
    m_groundColor = colour;
    WriteUniform(AU_GROUND_COLOR, m_groundColor);
    // Choosing a colour also shows it; a later successful SetGroundTexture brings the texture
    // back.
    SetPureColorGround(true);
}

void CSkyAtmosphere::SetAspectRatio(float aspect)
{
    // Reaches the shader with the next SyncCamera, which keeps it only while a window is set and
    // otherwise replaces it with the camera's own ratio.
    m_aspectRatio = aspect;
}

void CSkyAtmosphere::SetViewPort(CViewport* viewport)
{
    m_sun->SetViewport(viewport);
}

void CSkyAtmosphere::DetachFromViewport()
{
    m_sun->SetViewport(nullptr);
}

const CVec3<float>& CSkyAtmosphere::GetSunDirection() const
{
    return m_sun->Direction();
}

float CSkyAtmosphere::GetSunVerticalAngle() const
{
    return m_sun->VerticalAngle();
}

float CSkyAtmosphere::GetSunHorizontalAngle() const
{
    return m_sun->HorizontalAngle();
}

void CSkyAtmosphere::SetSunDirection(const CVec3<float>& direction)
{
    m_sun->SetDirection(direction);
    // Read back from the sun model, so that the shader and the light both follow the direction it
    // holds.
    WriteUniform(AU_LIGHT_DIR, m_sun->Direction());
    OnLightSourceChanged();
}

void CSkyAtmosphere::SetSunVerticalAngle(float angle)
{
    // The direction is worked out again only when the model returns true for the angle; otherwise
    // the shader and the light stay as they are.
    if (m_sun->SetVerticalAngle(angle))
        CalculateSunDirection();
}

void CSkyAtmosphere::SetSunHorizontalAngle(float angle)
{
    if (m_sun->SetHorizontalAngle(angle))
        CalculateSunDirection();
}

void CSkyAtmosphere::CalculateSunDirection()
{
    // The angles must become a direction first, because both the uniform and the light's colour
    // are taken from it.
    m_sun->DirectionFromAngles();
    WriteUniform(AU_LIGHT_DIR, m_sun->Direction());
    OnLightSourceChanged();
}

CColor CSkyAtmosphere::UpdateLightColorWithDirection() const
{
    return CSunModel::LightColorOf(m_sun->Direction());
}

void CSkyAtmosphere::OnLightSourceChanged()
{
    m_sun->SteerLight(UpdateLightColorWithDirection());
}

void CSkyAtmosphere::SetSunLightSourceByName(const std::wstring& name)
{
    m_sun->SetLightName(name);
}

void CSkyAtmosphere::SetIsRenderedBySunLight(bool on)
{
    m_sun->SetDrivesLight(on);
    // Steers the light at once, instead of leaving it as it was until the sun next moves.
    if (on)
        OnLightSourceChanged();
}

bool CSkyAtmosphere::IsRenderedBySunLight() const
{
    return m_sun->DrivesLight();
}

void CSkyAtmosphere::ResetSetting()
{
    // Light travelling straight down, so the sun stands overhead. The defaults go through the
    // setters, so that the uniforms and the light change with the members.
    SetSunDirection(CVec3<float>(0.0f, 0.0f, -1.0f));
    SetSunColor(CVec3<float>(0.65f, 0.57f, 0.475f));
    SetSunEnergy(15.0f);
    SetKMie(0.0015f);
    SetKRayleigh(0.0025f);
    SetMieG(-0.95f);
    SetGamma(2.2f);
    // Also leaves the ground in plain colour, even when a ground texture is loaded.
    SetGroundColor(CVec3<float>(0.5f, 0.5f, 0.5f));
    SetCloudColor(CVec3<float>(1.0f, 1.0f, 1.0f));
    SetCloudCover(0.5f);
    SetCloudSharpness(0.1f);
    SetCloudSpeed(CVec2<float>(0.0f, 0.0f));
    SetNoiseNumIteration(8);
    SetNoiseScale(16.0f);
    SetNoiseScaleMultiplier(2.5f);
    SetNoiseWeight(0.65f);
    SetCloudEffectEnable(true);
}

} // namespace kbe
