/*
 * Simulates and draws a pool of raindrops on the GPU. The constructor scatters width times height
 * drops and builds one quad for each; their positions and speeds go as float textures into a
 * compute pass. The drawing program reads that pass's output, and a copy pass then writes it back
 * into the first input, so that the next step continues from it. Passes, programs and textures
 * have fixed names, so one rain lives at a time and DestroyGpuObjects can take them away by name.
 */
#include <Brannick/GRainRenderable.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GComputerPass.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GUniformRandom.h>

#include "Environment/GGpuSimulation.h"

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cmath>
#include <cstring>
#include <cwchar>

namespace kbe {

namespace {

using simulation::c_texelFloats;

const wchar_t* const c_computePass = L"rain_computer_pass";
const wchar_t* const c_copyPass = L"rain_copy_pass";
const wchar_t* const c_copyEffect = L"rain_copy_effect";
const wchar_t* const c_quadVertexStage = L"rain_computer_vs";
const wchar_t* const c_drawingProgram = L"rain_program";
const wchar_t* const c_drawingVertexStage = L"rain_render_vs";
const wchar_t* const c_drawingFragmentStage = L"rain_render_ps";
const wchar_t* const c_copyProgram = L"rain_copy_program";
const wchar_t* const c_copyFragmentStage = L"rain_copy_ps";
/// What the compute pass names after itself.
const wchar_t* const c_computeProgramSuffix = L"_computer_program";
const wchar_t* const c_computeVertexSuffix = L"_computer_vs";
const wchar_t* const c_computeFragmentSuffix = L"_computer_ps";
// Joined to the pass name this gives rain_computer_pass_computer_out_rendertarget, and the next
// suffix gives names such as rain_position_computer_in_rendertarget. TargetNames must spell them
// as the compute pass does, or the constructor's check for taken names looks for the wrong ones.
const wchar_t* const c_computeTargetSuffix = L"_computer_out_rendertarget";
const wchar_t* const c_inputTargetSuffix = L"_computer_in_rendertarget";

/// The inputs of the compute pass, on units 0 to 2. Named after the rain, so that another
/// compute pass of the chain may take data of the same names.
const wchar_t* const c_inputs[] = {L"rain_position", L"rain_positionInit", L"rain_speed"};

/// The five sets of ten streak pictures, by the camera's angle over the drops.
struct CStreakSet
{
    const wchar_t* texture;
    // A swprintf pattern whose number runs from 0 to 9: cv20_osc%d.png stands for cv20_osc0.png to
    // cv20_osc9.png.
    const wchar_t* pattern;
};
const CStreakSet c_streakSets[] = {{L"rainCV0", L"cv0_osc%d.png"},
                                   {L"rainCV20", L"cv20_osc%d.png"},
                                   {L"rainCV40", L"cv40_osc%d.png"},
                                   {L"rainCV60", L"cv60_osc%d.png"},
                                   {L"rainCV80", L"cv80_osc%d.png"}};
constexpr int c_streaksPerSet = 10;

/// The rain that lives now: the names are fixed, so a second one would take them over.
const CRainRenderable* g_liveRain = nullptr;

std::vector<unsigned char> Bytes(const std::vector<float>& texels)
{
    // The compute pass takes its data as bytes, so the floats are copied bit for bit: a texel of
    // four floats becomes 16 bytes.
    std::vector<unsigned char> bytes(texels.size() * sizeof(float));
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    return bytes;
}

/// The names the rain makes on its chain.
std::vector<std::wstring> PassNames()
{
    return {c_computePass, c_copyPass};
}
std::vector<std::wstring> TargetNames()
{
    std::vector<std::wstring> names{std::wstring(c_computePass) + c_computeTargetSuffix};
    for (const wchar_t* input : c_inputs)
        names.push_back(std::wstring(input) + c_inputTargetSuffix);
    return names;
}

} // namespace

CRainRenderable::CRainRenderable(CRenderPassChain* chain, RainProperty& property)
    : CPrimitiveRenderable(PRA_POSITION | PRA_NORMAL | PRA_COLOR, 1, true), m_chain(chain)
{
    // A throw from here leaves the living rain alone, since no destructor runs for an object whose
    // constructor has failed.
    if (g_liveRain) {
        CSingleton<CLogManager>::GetInstance().Log(L"A second rain is not made while one lives: 已经存在同名的对象",
                                                   LL_INVALID_ARGUMENT);
        KBE_THROW(L"A rain lives already: its passes, programs and textures take the rain's names.");
    }
    if (!chain)
        KBE_THROW(L"The rain needs a pass chain.");
    simulation::CheckPoolSize(L"The rain", property.width, property.height);
    // The names are checked before anything is made and outside the try block below, so a refused
    // rain never destroys passes that belong to somebody else.
    for (const std::wstring& pass : PassNames())
        if (chain->HasRenderPass(pass))
            KBE_THROW(L"The rain needs the pass name " + pass + L": 已经存在同名的对象");
    for (const std::wstring& target : TargetNames())
        if (chain->HasRenderTarget(target))
            KBE_THROW(L"The rain needs the target name " + target + L": 已经存在同名的对象");

    // Widened before the product, which could overflow as an int.
    const std::size_t count = std::size_t(property.width) * std::size_t(property.height);
    CUniformRandom& random = CUniformRandom::GetInstance();
    std::vector<float> positions, speeds;
    positions.reserve(count * c_texelFloats);
    speeds.reserve(count * c_texelFloats);
    std::vector<CVec3<float>> normals;
    normals.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Centred on the origin: with a range of 200 on an axis, a draw of 0.75 gives 50 and a
        // draw of 0.25 gives -50.
        for (int axis = 0; axis < 3; ++axis)
            positions.push_back((random.Next() - 0.5f) * property.range[axis]);
        positions.push_back(1.0f);
        // One draw serves all three axes, so the speeds lie on the line from speedMin to speedMax
        // and a drop that falls faster also drifts in proportion.
        const float t = random.Next();
        for (int axis = 0; axis < 3; ++axis)
            speeds.push_back(property.speedMin[axis] + t * (property.speedMax[axis] - property.speedMin[axis]));
        speeds.push_back(1.0f);
        const float e = random.Next();
        // About a fifth of evenly spread draws enlarge their drop: 0.9 gives a scale of 1.9, while
        // 0.8 or less leaves it at 1.
        const float scale = e > 0.8f ? 1.0f + e : 1.0f;
        // A whole number from 1 to 8 for draws below 1: 0.5 gives floor(5.0), so 5.
        const float frame = std::floor(8.0f * random.Next() + 1.0f);
        // The normal array carries the frame and the scale instead of a direction. The four
        // corners of a quad get the same pair, so that they agree on picture and size.
        normals.insert(normals.end(), 4, CVec3<float>(frame, scale, 0.0f));
    }
    const auto channel = [&random] { return std::uint8_t(random.Next() * 255.0f); };
    // Drawn once, so the whole rain has one colour.
    const std::uint8_t red = channel(), green = channel(), blue = channel();
    const simulation::CLookupQuads quads = simulation::BuildLookupQuads(property.width, property.height);
    SetPrimitiveType(OT_TRIANGLE_LIST);
    SetVertexArray(quads.positions, false);
    SetNormalArray(normals);
    SetColorArray(std::vector<CColor>(quads.positions.size(), CColor(red, green, blue, 255)));
    SetTextureArray(0, quads.texcoords);
    SetIndexArray(quads.indices, true);

    // Claimed before the passes are made, so that the clean-up after a failure also gives the
    // claim back.
    g_liveRain = this;
    try {
        CreatePasses(property, positions, speeds);
    } catch (...) {
        // The destructor will not run after this throw, so whatever CreatePasses had already made
        // is taken away here.
        DestroyGpuObjects();
        throw;
    }
}

CRainRenderable::~CRainRenderable()
{
    DestroyGpuObjects();
}

void CRainRenderable::CreatePasses(const RainProperty& property, const std::vector<float>& positions,
                                   const std::vector<float>& speeds)
{
    const std::wstring& resources = CBrannickHelper::GetResourcesPath();
    // The step belongs to the first pass group and the copy back to the third. CreateDrawingState
    // comes between them because it binds the compute pass's output, which must exist by then.
    m_computePass = m_chain->CreateComputerPass(c_computePass, CRenderPass::RPG_FIRST);
    m_computePass->Init(property.width, property.height, resources + L"Shaders/Rain/computer_ps.glsl", false, PDT_FLOAT,
                        PF_FLOAT32_RGBA);
    // One step a new frame: continued draws of a slow frame would otherwise move the drops
    // again.
    m_computePass->SetFlag(CRenderPass::RPF_NEW_FRAME_ONLY);
    const std::vector<unsigned char> start = Bytes(positions), speed = Bytes(speeds);
    // The first two inputs start out equal. The copy pass overwrites input 0 after a step, while
    // input 1 goes on holding the starting positions.
    m_computePass->AddComputeDate(c_inputs[0], start.data(), start.size());
    m_computePass->AddComputeDate(c_inputs[1], start.data(), start.size());
    m_computePass->AddComputeDate(c_inputs[2], speed.data(), speed.size());
    m_computePass->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("disappearValue", property.disappearValue));

    CreateDrawingState(property, speeds);

    // A pass cannot reliably read the texture it is drawing into, so the step writes to a target
    // of its own and this pass carries the result back to input 0.
    m_copyPass = simulation::CreateCopyPass(
        *m_chain, {c_copyPass, c_copyEffect, c_copyProgram, c_quadVertexStage, c_copyFragmentStage},
        CRenderPass::RPG_THIRD, m_computePass->GetInputRenderTarget(0), Output());
}

void CRainRenderable::CreateDrawingState(const RainProperty& property, const std::vector<float>& speeds)
{
    const std::wstring folder = CBrannickHelper::GetResourcesPath() + L"MaterialLibrary/textures/rainTexturesAmbient/";
    CTextureManager* textures = CTextureManager::GetInstance();
    std::vector<CTexture*> streaks;
    for (const CStreakSet& set : c_streakSets) {
        // A texture array holds a set's ten pictures as layers, so all five sets take only five
        // texture states.
        CTexture* texture = textures->GetOrCreate(set.texture, TEX_TYPE_2D_ARRAY, PF_UNKNOWN, TU_MIPMAP);
        std::vector<CRefPtr<CImage>> images;
        for (int k = 0; k < c_streaksPerSet; ++k) {
            wchar_t name[50];
            std::swprintf(name, std::size(name), set.pattern, k);
            images.emplace_back(CImage::CreateImageByFile(folder + name));
        }
        // A set with a picture that cannot be read stays without pictures.
        if (texture)
            texture->InitByImageList(images);
        streaks.push_back(texture);
    }

    CRefPtr<CStateSet> states = new CStateSet;
    states->SetShaderProgram(simulation::BuildFileProgram(
        c_drawingProgram, c_drawingVertexStage, L"Shaders/Rain/rain_render_ambient_vs.glsl", c_drawingFragmentStage,
        L"Shaders/Rain/rain_render_ambient_ps.glsl", [&property](CShader& vertex, CShader& fragment) {
            vertex.AddAutoLinkUniform("vColor", CShaderUniform::ALST_MATERIAL_DIFFUSE, 0);
            vertex.AddAutoLinkUniform("mvpMatrix", CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX, 0);
            vertex.AddAutoLinkUniform("normalMat", CShaderUniform::ALST_TRANSPOSED_INVERSED_MODEL_VIEW_MATRIX, 0);
            vertex.AddAutoLinkUniform("cameraPosition", CShaderUniform::ALST_CAMERA_POSITION, 0);
            // The lambda holds property by reference, so it has to run while the caller's property
            // still exists.
            vertex.AddInternalUniform(new CShaderUniform("rainSpriteWidth", property.rainSpriteWidth));
            vertex.AddInternalUniform(new CShaderUniform("rainSpriteHeight", property.rainSpriteHeight));
            fragment.AddInternalUniform(new CShaderUniform("ambientLightColor", property.ambientLightColor));
            fragment.AddInternalUniform(new CShaderUniform("alphaDivide", property.alphaDivide));
        }));

    // The texture states are made in a fixed order: positions, speeds, then the five streak sets
    // from the lowest angle up. Positions and speeds hold one drop to a texel, so they are sampled
    // without filtering; blending neighbours would mix unrelated drops.
    simulation::AddNearestTexture(*states, Output());
    CTexture* speedTexture = textures->GetOrCreate(L"rainSpeedTexture", TEX_TYPE_2D, PF_UNKNOWN, TU_STATIC);
    if (speedTexture)
        speedTexture->InitByImage(
            simulation::FloatImage(speeds.data(), std::uint32_t(property.width), std::uint32_t(property.height)).get());
    simulation::AddNearestTexture(*states, speedTexture);
    for (CTexture* streak : streaks)
        if (CTextureState* state = states->CreateTextureState(streak, 0)) {
            // These are real pictures, unlike the two data textures before them, so smoothing
            // between their texels is wanted.
            state->SetFilter(CTextureState::FM_LINEAR, CTextureState::FM_LINEAR);
            state->SetWrap(CTextureState::WM_REPEAT);
        }
    // Without depth writes a transparent streak cannot cut out the streaks behind it, and without
    // the depth test the scene's geometry does not hide the rain.
    states->SetDepthTestEnabled(false);
    states->SetDepthWriteEnabled(false);
    states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    SetStateSet(states.get());
}

CTexture* CRainRenderable::Output() const
{
    // Needs the compute pass to exist; the result is null when that pass has no target.
    const auto* target = static_cast<const CTextureTarget*>(m_computePass->GetRenderTarget());
    return target ? target->GetTexture() : nullptr;
}

// Serves both the destructor and a constructor that failed half way, so each pass may still be
// null. A pass is destroyed only while the chain returns this very pointer under its name; if the
// chain has dropped or replaced it, the pointer is just forgotten.
void CRainRenderable::DestroyGpuObjects()
{
    // The copy first: it draws into the compute pass's first input.
    if (m_copyPass && m_chain->GetRenderPass(c_copyPass) == m_copyPass)
        m_chain->DestroyRenderPass(c_copyPass);
    if (m_computePass && m_chain->GetRenderPass(c_computePass) == m_computePass)
        m_chain->DestroyRenderPass(c_computePass);
    m_copyPass = nullptr;
    m_computePass = nullptr;
    // The renderable lets go of its state set before the program that the set uses is removed by
    // name.
    SetStateSet(nullptr);
    // Removed, not only unloaded, with the copy's effect: the next rain builds them afresh
    // instead of drawing with this one's textures.
    simulation::RemoveProgram(c_drawingProgram, c_drawingVertexStage, c_drawingFragmentStage);
    simulation::RemoveProgram(c_copyProgram, c_quadVertexStage, c_copyFragmentStage);
    const std::wstring compute = c_computePass;
    simulation::RemoveProgram(compute + c_computeProgramSuffix, compute + c_computeVertexSuffix,
                              compute + c_computeFragmentSuffix);
    CEffectManager::GetInstance()->Remove(c_copyEffect);
    // Only the rain that holds the claim may give it up.
    if (g_liveRain == this)
        g_liveRain = nullptr;
}

} // namespace kbe
