/*
 * Runs a fixed pool of particles whose births and lives are counted on the CPU, while shaders
 * simulate their motion, size and colour. Update gathers time, Step ages the pool and writes its
 * state into m_stateBuffer, and UploadState sends that to the state texture. The compute pass
 * reads this texture and the previous values in m_targets and writes new values to its own
 * outputs, which the copy passes bring back into m_targets for the next step. The drawing reads
 * the state texture and the outputs.
 */
#include <Brannick/GParticleEmitter.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GComputerPass.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GUniformRandom.h>

#include "Environment/GGpuSimulation.h"

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kbe {

namespace {

using simulation::c_texelFloats;

/// A step takes what has gathered once it reaches this many milliseconds.
constexpr float c_minimumStepMs = 8.0f;
/// The emitter's first calls only count, so that a scene settles before particles are born.
constexpr std::int32_t c_idleCalls = 9;

// Indexed by EnTarget, so the order has to follow that enum; it is not the order of the
// simulation's outputs.
const wchar_t* const c_targetNames[CGpuParticleEmitter::T_COUNT] = {
    L"particle_speed_target", L"particle_pos_target",        L"particle_acc_target",
    L"particle_size_target",  L"particle_colorstart_target", L"particle_colorend_target"};

/// The simulation's outputs by index: the quantity, its define, and the number of the copy
/// pass that writes it back into its target.
struct COutput
{
    CGpuParticleEmitter::EnTarget target;
    const wchar_t* define;
    const wchar_t* copyNumber;
};
// A row's index is both the output's number and the value of its define: SIZE is defined as 3. The
// end colour has to stay last, so that leaving it out does not renumber the others.
const COutput c_outputs[CGpuParticleEmitter::T_COUNT] = {{CGpuParticleEmitter::T_POSITION, L"POSITION", L""},
                                                         {CGpuParticleEmitter::T_SPEED, L"SPEED", L"1"},
                                                         {CGpuParticleEmitter::T_ACCELERATION, L"ACCELERATION", L"5"},
                                                         {CGpuParticleEmitter::T_SIZE, L"SIZE", L"2"},
                                                         {CGpuParticleEmitter::T_COLOR_START, L"COLORSTART", L"3"},
                                                         {CGpuParticleEmitter::T_COLOR_END, L"COLOREND", L"4"}};
constexpr std::size_t c_endColourOutput = 5;

/// The end colour is simulated only with colour animation.
std::size_t OutputCount(const ParticleEmitterProperty& property)
{
    return property.useColorAnim ? std::size_t(CGpuParticleEmitter::T_COUNT) : c_endColourOutput;
}

/// The property switches that select parts of the programs, in the order they are defined.
struct CSwitch
{
    const wchar_t* define;
    bool ParticleEmitterProperty::*flag;
};
// USE_TIME has to stay last, since c_drawingSwitches cuts off the final row. A new switch that the
// drawing needs goes before it.
const CSwitch c_switches[] = {{L"USE_ACCELERATION", &ParticleEmitterProperty::useAcceleration},
                              {L"USE_COLOR_ANIM", &ParticleEmitterProperty::useColorAnim},
                              {L"USE_SIZE_ANIM", &ParticleEmitterProperty::useSizeAnim},
                              {L"USE_SELF_ROTATE", &ParticleEmitterProperty::useSelfRotate},
                              {L"USE_SPRITE_ANIMATION", &ParticleEmitterProperty::useSpriteAnimation},
                              {L"USE_TIME", &ParticleEmitterProperty::useTime}};
/// The drawing takes every switch but the last: the steps' time is the simulation's.
constexpr std::size_t c_drawingSwitches = std::size(c_switches) - 1;

const wchar_t* const c_computePass = L"particle_init_pass";
const wchar_t* const c_copyPass = L"particle_copy_pass";
const wchar_t* const c_copyProgram = L"copy_program";
const wchar_t* const c_copyVertexStage = L"stand_quad_vs";
const wchar_t* const c_copyFragmentStage = L"copy_ps";
const wchar_t* const c_drawingProgram = L"particle_program";
const wchar_t* const c_drawingVertexStage = L"particle_render_vs";
const wchar_t* const c_drawingFragmentStage = L"particle_render_ps";
/// What the compute pass names its program and stages after itself.
const wchar_t* const c_computeProgramSuffix = L"_computer_program";
const wchar_t* const c_computeVertexSuffix = L"_computer_vs";
// Has to match the pass's own naming exactly: CreateComputePass fetches the stage under this name
// before the pass exists, to give it its defines.
const wchar_t* const c_computeStageSuffix = L"_computer_ps";
const wchar_t* const c_computeTargetSuffix = L"_computer_out_rendertarget";

/// The copy passes' numbers, in the order their names are destroyed.
const wchar_t* const c_copyNumbers[] = {L"", L"1", L"2", L"3", L"4", L"5"};

/// The lowest and highest of p + v t + a t² / 2 over t from 0 to life, for p, v and a
/// anywhere in their ranges: the extremes lie at the ranges' ends, and in t at 0, at life, or
/// where the speed turns.
void Reach(float p, float pRange, float v, float vRange, float a, float aRange, float life, float& low, float& high)
{
    const auto farthest = [life](float speed, float acceleration, bool lowest) {
        // Starts at 0, the displacement at t = 0, so a particle's birthplace is within the result.
        float best = 0.0f;
        const auto consider = [&](float t) {
            const float reach = speed * t + 0.5f * acceleration * t * t;
            best = lowest ? std::min(best, reach) : std::max(best, reach);
        };
        consider(life);
        if (acceleration != 0.0f) {
            // The speed v + a t is zero here. With a speed of 10, an acceleration of -10 and a
            // life of 3, the turn at t = 1 reaches 5 and the end of life -15: highest 5, lowest
            // -15. Looking at the end alone would miss the 5.
            const float turn = -speed / acceleration;
            if (turn > 0.0f && turn < life)
                consider(turn);
        }
        return best;
    };
    // A negative range spans the same values as a positive one, but would swap low and high below.
    pRange = std::abs(pRange);
    vRange = std::abs(vRange);
    aRange = std::abs(aRange);
    // As t is not negative, displacement grows with both speed and acceleration, so the lowest
    // values of both give the lowest reach and the highest values the highest.
    low = p - pRange + farthest(v - vRange, a - aRange, true);
    high = p + pRange + farthest(v + vRange, a + aRange, false);
}

} // namespace

CGpuParticleEmitter::CGpuParticleEmitter(const ParticleEmitterProperty& property, const std::wstring& id,
                                         CRenderPassChain* chain)
    : CParticleEmitter(id, chain)
{
    const std::wstring what = L"The particle emitter " + id;
    if (!chain)
        KBE_THROW(what + L" needs a pass chain.");
    simulation::CheckPoolSize(what, property.width, property.height);
    // Checked before anything is made, so that a refused emitter leaves the chain as it was.
    std::vector<std::wstring> passes{id + c_computePass};
    // All six copy names are checked, though without colour animation only five of the passes are
    // made.
    for (const wchar_t* number : c_copyNumbers)
        passes.push_back(id + c_copyPass + number);
    for (const std::wstring& pass : passes)
        if (chain->HasRenderPass(pass))
            KBE_THROW(what + L" needs the pass name " + pass + L": 已经存在同名的对象");
    std::vector<std::wstring> targets{id + c_computePass + c_computeTargetSuffix};
    for (const wchar_t* name : c_targetNames)
        targets.push_back(id + name);
    for (const std::wstring& target : targets)
        if (chain->HasRenderTarget(target))
            KBE_THROW(what + L" needs the target name " + target + L": 已经存在同名的对象");

    SetUpParticles(property);
    // Zeros stand for free particles here, and the same buffer gives the render targets their
    // first contents, so it must be filled before they are made.
    m_stateBuffer.assign(std::size_t(m_particleCount) * c_texelFloats, 0.0f);
    // Milliseconds to seconds: lives of 2000 and 5000 give 5. The 0 in the list keeps negative
    // lives from giving a negative time.
    const float longestLife = float(std::max({property.lifeMin, property.lifeMax, 0})) * 0.001f;
    CVec3<float> low, high;
    for (int axis = 0; axis < 3; ++axis)
        Reach(property.pos[axis], property.posRange[axis], property.speed[axis], property.speedRange[axis],
              property.useAcceleration ? property.accelerate[axis] : 0.0f,
              property.useAcceleration ? property.accelerateRange[axis] : 0.0f, longestLife, low[axis], high[axis]);
    // The corners of a turning sprite stay within half its diagonal of its centre.
    float width = 0.0f, height = 0.0f;
    // The largest width and the largest height are sought separately, as they may come from
    // different sizes. A largest width of 6 and height of 8 give a radius of 5.
    for (const CVec2<float>& size :
         {property.sizeStartMin, property.sizeStartMax, property.sizeEndMin, property.sizeEndMax}) {
        width = std::max(width, std::abs(size.x));
        height = std::max(height, std::abs(size.y));
    }
    const float radius = 0.5f * std::sqrt(width * width + height * height);
    const CVec3<float> margin(radius, radius, radius);
    m_bounds = CBox3<float>(low - margin, high + margin);

    BuildGeometry();
    // A constructor that throws does not get its destructor run, so the named objects already in
    // the chain and the managers have to be removed here before the exception goes on.
    try {
        CreateStateTexture();
        createDefaultRenderTarget();
        createPasses();
    } catch (...) {
        DestroyGpuObjects();
        throw;
    }
}

CGpuParticleEmitter::~CGpuParticleEmitter()
{
    DestroyGpuObjects();
}

std::uint64_t CGpuParticleEmitter::GetManageredMemBytes() const
{
    // The size of this class includes the base part, so that is subtracted to add only what the
    // derived classes contribute.
    return CPrimitiveRenderable::GetManageredMemBytes() + (sizeof(CGpuParticleEmitter) - sizeof(CPrimitiveRenderable));
}

CBox3<float> CGpuParticleEmitter::ComputeBoundingBoxImpl()
{
    // Current positions exist only in textures, so the box is the whole reach worked out in the
    // constructor and does not change as particles move.
    return m_bounds;
}

void CGpuParticleEmitter::BuildGeometry()
{
    // The geometry is built once from the pool's width and height; steps change textures, not
    // these arrays.
    const simulation::CLookupQuads quads = simulation::BuildLookupQuads(m_width, m_height);
    SetPrimitiveType(OT_TRIANGLE_LIST);
    SetVertexArray(quads.positions, false);
    SetTextureArray(0, quads.texcoords);
    SetIndexArray(quads.indices, true);
}

void CGpuParticleEmitter::CreateStateTexture()
{
    CTextureManager* textures = CTextureManager::GetInstance();
    m_stateTexture = textures->GetOrCreate(m_id + L"particleState", TEX_TYPE_2D, std::uint64_t(m_width),
                                           std::uint64_t(m_height), 1, PF_FLOAT32_RGBA, TU_STATIC, PDT_FLOAT);
    if (!m_stateTexture)
        KBE_THROW(L"The particle emitter " + m_id + L" cannot make its state texture.");
    // Gives the texture defined contents, all zeros, before the first step.
    UploadState();
}

void CGpuParticleEmitter::createDefaultRenderTarget()
{
    for (std::size_t t = 0; t < T_COUNT; ++t) {
        m_targets[t] = simulation::CreateFloatTarget(*m_chain, m_id + c_targetNames[t], std::uint32_t(m_width),
                                                     std::uint32_t(m_height), m_stateBuffer.data());
        // Later code uses the targets and their textures without checking them again, so a failure
        // has to stop here.
        if (!m_targets[t] || !m_targets[t]->GetTexture())
            KBE_THROW(L"The particle emitter " + m_id + L" cannot make its render target " + m_id + c_targetNames[t] +
                      L".");
    }
}

void CGpuParticleEmitter::createPasses()
{
    // The compute pass has to come first: the drawing state and the copy passes both look it up by
    // name and take its output textures.
    CreateComputePass();
    CreateDrawingState();
    CreateCopyPasses();
}

void CGpuParticleEmitter::CreateComputePass()
{
    const ParticleEmitterProperty& p = m_property;
    const std::wstring name = m_id + c_computePass;
    const std::size_t outputs = OutputCount(p);
    // The simulation's stage takes its version and defines before Init gives it its file: the
    // pass's effect compiles it as soon as Init sets it, and a stage compiled without them
    // would stay so.
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    if (CShader* stage = programs
            ? programs->GetOrCreateShader(name + c_computeStageSuffix, CShader::ST_FRAGMENT, SL_AUTO)
            : nullptr) {
        stage->AddVersionDefine(L"#version 420");
        for (const CSwitch& each : c_switches)
            if (p.*each.flag)
                stage->AddPreprocessDefine(each.define, 1.0f);
        for (std::size_t i = 0; i < outputs; ++i)
            stage->AddPreprocessDefine(c_outputs[i].define, float(i));
    }
    CComputerPass* pass = m_chain->CreateComputerPass(name, CRenderPass::RPG_FIRST);
    pass->Init(m_width, m_height, CBrannickHelper::GetResourcesPath() + L"Shaders/Particle/particle_init_ps.glsl", true,
               PDT_FLOAT, PF_FLOAT32_RGBA);
    pass->AddAutolinkUniform("eclapseTime", CShaderUniform::ALST_ELAPSED_TIME, 0);
    // One step a new frame: continued draws of a slow frame would otherwise step again.
    pass->SetFlag(CRenderPass::RPF_NEW_FRAME_ONLY);
    // The state comes first, then the previous values in the order of c_outputs. All six are
    // bound, even when the end colour is not simulated. They are read from the targets while the
    // pass writes to its own outputs, because reading a texture that is being drawn into is
    // undefined.
    pass->AddComputeTexture(m_stateTexture.get());
    for (const COutput& output : c_outputs)
        pass->AddComputeTexture(m_targets[output.target]->GetTexture());

    const auto uniform = [pass](CShaderUniform* value) { pass->AddUniform(CShader::ST_FRAGMENT, value); };
    uniform(new CShaderUniform("pos", p.pos));
    uniform(new CShaderUniform("posRange", p.posRange));
    uniform(new CShaderUniform("speed", p.speed));
    uniform(new CShaderUniform("speedRange", p.speedRange));
    uniform(new CShaderUniform("accelerate", p.accelerate));
    uniform(new CShaderUniform("accelerateRange", p.accelerateRange));
    uniform(new CShaderUniform("sizeStartMin", p.sizeStartMin));
    uniform(new CShaderUniform("sizeStartMax", p.sizeStartMax));
    uniform(new CShaderUniform("sizeEndMin", p.sizeEndMin));
    uniform(new CShaderUniform("sizeEndMax", p.sizeEndMax));
    uniform(new CShaderUniform("spinAngleMin", p.spinAngleMin));
    uniform(new CShaderUniform("spinAngleMax", p.spinAngleMax));
    uniform(new CShaderUniform("frameRandomOffset", int(p.frameRandomOffset)));
    uniform(new CShaderUniform("colorStartMin", p.colorStartMin));
    uniform(new CShaderUniform("colorStartMax", p.colorStartMax));
    uniform(new CShaderUniform("colorEndMin", p.colorEndMin));
    uniform(new CShaderUniform("colorEndMax", p.colorEndMax));

    // Must add as many textures as there were defines above, since the defines hold the indices of
    // these outputs.
    for (std::size_t i = 0; i < outputs; ++i)
        pass->AddOutputTexture(PF_FLOAT32_RGBA);
    // The drawing and the copies take the outputs by index: a missing one would shift them.
    if (!pass->GetMultipleTarget() || pass->GetMultipleTarget()->GetColorBufferCount() != outputs)
        KBE_THROW(L"The particle emitter " + m_id + L" cannot make the " + std::to_wstring(outputs) +
                  L" outputs of its simulation.");
    pass->GetEffect()->Touch();
}

void CGpuParticleEmitter::CreateDrawingState()
{
    const ParticleEmitterProperty& p = m_property;
    CRefPtr<CStateSet> states = new CStateSet;
    states->SetShaderProgram(simulation::BuildFileProgram(
        m_id + c_drawingProgram, m_id + c_drawingVertexStage, L"Shaders/Particle/particle_render_vs.glsl",
        m_id + c_drawingFragmentStage, L"Shaders/Particle/particle_render_ps.glsl", [&p](CShader& vertex, CShader&) {
            vertex.AddAutoLinkUniform("cameraPosition", CShaderUniform::ALST_CAMERA_POSITION, 0);
            vertex.AddAutoLinkUniform("transInverseViewMatrix", CShaderUniform::ALST_TRANSPOSED_INVERSED_VIEW_MATRIX,
                                      0);
            vertex.AddAutoLinkUniform("modelMatrix", CShaderUniform::ALST_MODEL_MATRIX, 0);
            vertex.AddAutoLinkUniform("viewProjectMatrix", CShaderUniform::ALST_VIEW_PROJECT_MATRIX, 0);
            for (std::size_t i = 0; i < c_drawingSwitches; ++i)
                if (p.*c_switches[i].flag)
                    vertex.AddPreprocessDefine(c_switches[i].define, 1.0f);
        }));

    // The cast relies on CreateComputePass having made the pass of this name; it is not checked at
    // run time.
    const auto* pass = static_cast<CComputerPass*>(m_chain->GetRenderPass(m_id + c_computePass));
    simulation::AddNearestTexture(*states, m_stateTexture.get());
    // The first five outputs exist with every setting. The sixth texture is chosen below, so the
    // order and number of textures stay the same with and without colour animation.
    for (std::size_t i = 0; i < c_endColourOutput; ++i)
        simulation::AddNearestTexture(*states, pass->getOutputTexture(int(i)));
    // Without colour animation the end colour is never computed: its target keeps zeros.
    simulation::AddNearestTexture(*states,
                                  p.useColorAnim ? pass->getOutputTexture(int(c_endColourOutput))
                                                 : m_targets[T_COLOR_END]->GetTexture());

    const auto uniform = [&states](CShaderUniform* value) { states->AddUniform(CShader::ST_VERTEX, value); };
    uniform(new CShaderUniform("spriteAnimate", p.spriteAnimate));
    uniform(new CShaderUniform("spriteAnimateLoop", p.spriteAnimateLoop));
    uniform(new CShaderUniform("spriteRows", int(p.spriteRows)));
    uniform(new CShaderUniform("spriteColumes", int(p.spriteColumes)));
    uniform(new CShaderUniform("frameCount", int(p.frameCount)));
    uniform(new CShaderUniform("frameRandOffset", int(p.frameRandomOffset)));
    uniform(new CShaderUniform("frameDuration", int(p.frameDuration)));
    uniform(new CShaderUniform("billboardType", int(p.billboardType)));
    uniform(new CShaderUniform("atCameraPos", p.atCameraPos));

    CTexture* sprite =
        CTextureManager::GetInstance()->GetOrCreate(m_id + L"particleDiffuse", TEX_TYPE_2D, PF_UNKNOWN, TU_MIPMAP);
    if (sprite) {
        // An empty or unreadable path leaves the sprite without an image.
        if (CImage* image = p.texturePath.empty() ? nullptr : CImage::CreateImageByFile(p.texturePath))
            sprite->InitByImage(image);
        if (CTextureState* state = states->CreateTextureState(sprite, 0)) {
            state->SetFilter(CTextureState::FM_LINEAR, CTextureState::FM_LINEAR);
            // Keeps linear filtering at a sprite's border from blending in the opposite edge.
            state->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);
        }
    }

    states->SetSceneBlending(p.blendType);
    // Without the depth test, nearer geometry does not hide the sprites.
    states->SetDepthTestEnabled(false);
    SetStateSet(states.get());
}

void CGpuParticleEmitter::CreateCopyPasses()
{
    const auto* pass = static_cast<CComputerPass*>(m_chain->GetRenderPass(m_id + c_computePass));
    const std::size_t outputs = OutputCount(m_property);
    for (std::size_t i = 0; i < outputs; ++i) {
        const std::wstring number = c_outputs[i].copyNumber;
        // The copies share one vertex stage name, while program, effect and fragment stage carry
        // the copy's number. They run in a later group than the simulation, so that they bring
        // back its finished outputs, each into the target of its own quantity.
        simulation::CreateCopyPass(
            *m_chain,
            {m_id + c_copyPass + number, m_id + L"copy_effect" + number, m_id + c_copyProgram + number,
             m_id + c_copyVertexStage, m_id + c_copyFragmentStage + number},
            CRenderPass::RPG_THIRD, m_targets[c_outputs[i].target], pass->getOutputTexture(int(i)));
    }
}

void CGpuParticleEmitter::DestroyGpuObjects()
{
    // The passes first: the copies draw into the targets, and the drawing state reads the
    // compute pass's outputs.
    m_chain->DestroyRenderPass(m_id + c_computePass);
    // Goes through all six numbers, whichever copies were made: this also runs from the
    // constructor's catch, when the emitter may be only partly built.
    for (const wchar_t* number : c_copyNumbers)
        m_chain->DestroyRenderPass(m_id + c_copyPass + number);
    for (std::size_t t = 0; t < T_COUNT; ++t) {
        m_chain->DestroyRenderTarget(m_id + c_targetNames[t]);
        m_targets[t] = nullptr;
    }
    // The emitter's own references have to go before the managers are asked at the end to remove
    // what is unreferenced; otherwise the textures would still be in use then.
    SetStateSet(nullptr);
    m_stateTexture = nullptr;
    m_stateImage = nullptr;
    // Removed, not only unloaded: a later emitter of the id builds its programs from its own
    // switches instead of finding these complete.
    simulation::RemoveProgram(m_id + c_drawingProgram, m_id + c_drawingVertexStage, m_id + c_drawingFragmentStage);
    for (const wchar_t* number : c_copyNumbers)
        simulation::RemoveProgram(m_id + c_copyProgram + number, m_id + c_copyVertexStage,
                                  m_id + c_copyFragmentStage + number);
    const std::wstring compute = m_id + c_computePass;
    simulation::RemoveProgram(compute + c_computeProgramSuffix, compute + c_computeVertexSuffix,
                              compute + c_computeStageSuffix);
    CEffectManager::GetInstance()->RemoveUnreferencedResources();
    if (CTextureManager* textures = CTextureManager::GetInstance())
        textures->RemoveUnreferencedResources();
}

void CGpuParticleEmitter::Update(float elapsedMs)
{
    // From a count of 0, nine calls return here and the tenth goes on. The time of those nine is
    // dropped, and the count stops at 10.
    if (m_callCount <= c_idleCalls) {
        ++m_callCount;
        if (m_callCount <= c_idleCalls)
            return;
    }
    m_stepAccumulator += elapsedMs;
    // Short frames are gathered: with calls 5 ms apart, the first waits and the second steps by
    // the full 10 ms. Nothing is carried over, as the step takes the whole sum.
    if (!(m_stepAccumulator >= c_minimumStepMs))
        return;
    const float stepMs = m_stepAccumulator;
    m_stepAccumulator = 0.0f;
    Step(stepMs);
    UploadState();
}

void CGpuParticleEmitter::Step(float stepMs)
{
    // The shader's step time is in seconds, while lives and emission are counted in milliseconds.
    const float stepSeconds = stepMs * 0.001f;
    std::uint32_t births = 0;
    // A rate of 0 stops new births, but particles already born go on ageing below.
    if (m_emitRate != 0) {
        m_emissionRemainder += stepMs;
        // Compared as a double first: a remainder of many intervals stays in range.
        const double due = std::floor(double(m_emissionRemainder) / double(m_emissionInterval));
        const std::uint32_t freeCount = std::uint32_t(m_particleCount) - m_liveCount;
        // With an interval of 4 ms, a remainder of 3 and a step of 10, 13 ms are due: three
        // births, and 1 ms stays for the next step. Births beyond the free places are lost, not
        // postponed, because the remainder keeps less than one interval.
        births = due >= double(freeCount) ? freeCount : due > 0.0 ? std::uint32_t(due) : 0u;
        // An interval of 0 makes due infinite and fills the free places; fmod by 0 would then turn
        // the remainder into NaN.
        if (due >= 1.0 && m_emissionInterval > 0.0f)
            m_emissionRemainder = std::fmod(m_emissionRemainder, m_emissionInterval);
    }
    // Widened before subtracting, since the difference of two 32-bit lives may not fit in 32 bits.
    const float lifeSpan = float(std::int64_t(m_lifeMax) - std::int64_t(m_lifeMin));
    CUniformRandom& random = CUniformRandom::GetInstance();
    // Moves on in step with m_particles, so a particle's texel has the same index as its record.
    float* texel = m_stateBuffer.data();
    for (ParticleRecord& particle : m_particles) {
        switch (particle.phase) {
        case PP_NEWBORN:
            // A particle born in one step is still newborn in the next and becomes alive in the
            // one after, so two uploads show it as newborn. Its life does not run down during that
            // time.
            if (particle.countdown == 2) {
                particle.countdown = 1;
            } else if (particle.countdown == 1) {
                particle.phase = PP_ALIVE;
                particle.countdown = 0;
                texel[0] = float(PP_ALIVE);
            }
            break;
        case PP_ALIVE:
            particle.remainingLife -= stepMs;
            if (particle.remainingLife > 0.0f) {
                texel[2] = particle.remainingLife;
            } else {
                // The place is free from the next step on, as a particle passes through one case
                // in a step. The births were limited by the count taken before the loop, so they
                // do not depend on places freed here.
                particle.phase = PP_FREE;
                texel[0] = texel[1] = texel[2] = 0.0f;
                --m_liveCount;
            }
            break;
        case PP_FREE:
            // The break leaves only the switch; the step time and the move to the next texel still
            // follow.
            if (births == 0)
                break;
            --births;
            // Newborn particles count as live from here on, so m_liveCount is the number of places
            // that are not free.
            ++m_liveCount;
            particle.phase = PP_NEWBORN;
            particle.countdown = 2;
            // For lives from 2000 to 4000, a random value of 0.5 gives 3000 ms.
            particle.totalLife = particle.remainingLife = float(m_lifeMin) + random.Next() * lifeSpan;
            texel[0] = float(PP_NEWBORN);
            texel[1] = particle.totalLife;
            texel[2] = particle.remainingLife;
            break;
        }
        // Written for free particles too, so the whole texture carries the same step time. Without
        // the switch this channel keeps its zeros.
        if (m_useTime)
            texel[3] = stepSeconds;
        texel += c_texelFloats;
    }
}

void CGpuParticleEmitter::UploadState()
{
    // The whole pool is sent, free places included, with one texel for a particle.
    m_stateImage = simulation::FloatImage(m_stateBuffer.data(), std::uint32_t(m_width), std::uint32_t(m_height));
    m_stateTexture->InitByImage(m_stateImage.get());
}

} // namespace kbe
