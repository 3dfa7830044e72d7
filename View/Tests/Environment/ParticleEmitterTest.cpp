// GPU particle emitters over the recording backend, with the process's generator seeded: the
// CPU steps (idle calls, the 8 ms threshold, births, lives and the state texture), the
// particle manager, and what an emitter makes on its chain and in the resource managers
// (names, passes and their flags, defines, outputs, texture units, geometry, bounds) and
// takes away again.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"
#include "Support/TestStateSets.h"

#include <Brannick/GComputerPass.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GImage.h>
#include <Brannick/GParticleEmitter.h>
#include <Brannick/GParticleManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GUniformRandom.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Drives GPU particle emitters through their manager and checks the state they leave behind, both
// the texels the CPU uploads and the objects registered by name. Tests build an emitter from a
// property, usually through Make, which keeps the counting reference, as the manager holds none
// that would keep the emitter alive. Stepping tests must first use up nine idle calls, then
// compare the state image before and after a call to see whether a step took place. The structural
// tests look passes, targets and programs up by the emitter id plus a fixed suffix. The registry,
// the random generator and the resource managers are shared by the process, so the fixture resets
// the first two around its tests.
class ParticleEmitter : public StateFixture
{
protected:
    ParticleEmitter()
    {
        Device();
        // Ids are refused while they are registered, so a registry left over from an earlier test
        // could make a later Make with the same id return null.
        CParticleManager::DestroyInstance();
        CUniformRandom::GetInstance().SetSeed(2024);
    }
    ~ParticleEmitter() override
    {
        // Emitters take themselves out of the manager and their passes off the chain when they go.
        // They are released here while both still exist, before the manager is destroyed and the
        // members follow.
        m_emitters.clear();
        CParticleManager::DestroyInstance();
    }

    static ParticleEmitterProperty Property(int width, int height)
    {
        // Fields other than the pool size keep the defaults of ParticleEmitterProperty. The pool
        // holds width times height particles, one per texel, so 4 by 2 means eight.
        ParticleEmitterProperty property;
        property.width = width;
        property.height = height;
        return property;
    }
    // Creates an emitter through the manager on the fixture's chain and stores it in m_emitters,
    // which owns it from then on. The returned raw pointer stays good until that entry is cleared.
    // A refused id gives null, which fails the expectation here and leaves an empty entry in the
    // list.
    CGpuParticleEmitter* Make(const std::wstring& id, const ParticleEmitterProperty& property)
    {
        CPrimitiveRenderable* made = CParticleManager::GetInstance()->CreateParticleEmitter(id, &m_chain, property);
        auto* emitter = dynamic_cast<CGpuParticleEmitter*>(made);
        EXPECT_NE(emitter, nullptr);
        m_emitters.emplace_back(emitter);
        return emitter;
    }
    /// The texels of the state texture as the GPU gets them.
    static std::vector<float> State(const CGpuParticleEmitter& emitter)
    {
        // A texel is four floats: red is the particle's phase, green its total life in ms, blue
        // the life that remains and alpha the seconds of the step. Channel c of texel t is
        // therefore at t * 4 + c, so a 2 by 2 pool gives 16 floats and the last alpha is at index
        // 15.
        const CImage& image = *emitter.GetStateTexture()->GetImageSource().at(0);
        EXPECT_EQ(image.GetPixelFormat(), PF_FLOAT32_RGBA);
        EXPECT_EQ(image.GetPixelType(), PDT_FLOAT);
        std::vector<float> texels(image.Size() / sizeof(float));
        std::memcpy(texels.data(), image.Data(), image.Size());
        return texels;
    }
    // Gives the address of the current image as a mark for a step: a step replaces the image, an
    // idle or gathering call leaves it. The tests only compare this pointer with a later one and
    // do not read through it.
    static const CImage* StateImage(const CGpuParticleEmitter& emitter)
    {
        return emitter.GetStateTexture()->GetImageSource().at(0).get();
    }
    /// Calls until the idle calls are over, without stepping.
    static void PassIdleCalls(CGpuParticleEmitter& emitter)
    {
        // The calls pass 1000 ms, far over the threshold, so it is the number of calls that ends
        // the idle phase and not the time. None of that time is carried over: the birth tests find
        // exactly 16 ms on the remainder after the first real step.
        for (int i = 0; i < 9; ++i)
            emitter.Update(1000.0f);
    }
    // Looks the simulation pass up by id plus suffix. The cast gives null when the pass of that
    // name is not a compute pass.
    CComputerPass* ComputePass(const std::wstring& id) const
    {
        return dynamic_cast<CComputerPass*>(m_chain.GetRenderPass(id + L"particle_init_pass"));
    }
    static CShaderProgramManager& Programs() { return *CShaderProgramManager::GetInstance(); }
    // Returns the state set of the effect's first technique, where a pass keeps its program,
    // textures and constants. It serves the copies and the simulation alike, because CComputerPass
    // converts to CRenderQuadPass. The pass must not be null.
    static CStateSet* EffectStates(const CRenderQuadPass* pass)
    {
        return pass->GetEffect()->GetTechnique(0)->GetStateSet();
    }

    CTempDir m_files;
    CRenderPassChain m_chain{&Device()};
    // Declared after the chain, so the emitters would be destroyed before it even without the
    // explicit clear in the destructor.
    std::vector<CRefPtr<CGpuParticleEmitter>> m_emitters;
};

// ---- CPU steps ------------------------------------------------------------------------------

TEST_F(ParticleEmitter, NineCallsPassIdleThenEveryCallOf16MsSteps)
{
    CGpuParticleEmitter* emitter = Make(L"a", Property(2, 2));
    // The image exists from creation on, so there is something to compare with before the first
    // step.
    const CImage* initial = StateImage(*emitter);
    for (int i = 0; i < 9; ++i) {
        emitter->Update(16.0f);
        EXPECT_EQ(StateImage(*emitter), initial) << "call " << i + 1 << " only counts";
    }
    for (int i = 0; i < 3; ++i) {
        const CImage* before = StateImage(*emitter);
        emitter->Update(16.0f);
        EXPECT_NE(StateImage(*emitter), before) << "call " << i + 10 << " steps and uploads";
        const std::vector<float> state = State(*emitter);
        // The pool has four texels and alpha is the fourth float of each, so the loop reads
        // indices 3, 7, 11 and 15. 16 ms arrive as 0.016 s.
        for (std::size_t texel = 0; texel < 4; ++texel)
            EXPECT_FLOAT_EQ(state[texel * 4 + 3], 0.016f) << "the step's seconds on every texel";
    }
}

TEST_F(ParticleEmitter, FiveMsCallsStepTenMsEverySecondCallForEachEmitter)
{
    ParticleEmitterProperty property = Property(1, 1);
    property.emitRate = 0;
    CGpuParticleEmitter* first = Make(L"first", property);
    CGpuParticleEmitter* second = Make(L"second", property);
    // Nine calls of 5 ms make 45 ms, well over the threshold. If idle time were gathered, the
    // first call of the next loop would already step.
    for (int i = 0; i < 9; ++i)
        CParticleManager::GetInstance()->Update(5.0f);
    for (int call = 0; call < 6; ++call) {
        const CImage* before[2] = {StateImage(*first), StateImage(*second)};
        CParticleManager::GetInstance()->Update(5.0f);
        // Call 0 brings the gathered time to 5 ms, below the 8 ms threshold, and call 1 brings it
        // to 10 ms, which steps and starts the gathering again. Each emitter must gather for
        // itself: one sum shared by both would reach 10 ms within a single manager call, and the
        // even calls would step too.
        const bool steps = call % 2 == 1;
        EXPECT_EQ(StateImage(*first) != before[0], steps) << "call " << call;
        EXPECT_EQ(StateImage(*second) != before[1], steps) << "call " << call;
        if (steps) {
            // The step covers the whole 10 ms that were gathered, not the 5 ms of the last call
            // nor the 8 ms of the threshold. With a pool of one texel, index 3 is its alpha.
            EXPECT_FLOAT_EQ(State(*first)[3], 0.010f);
            EXPECT_FLOAT_EQ(State(*second)[3], 0.010f);
        }
    }
}

TEST_F(ParticleEmitter, TenBirthsASecondOverSixteenMsStepsGiveTheFirstOnTheSeventhStep)
{
    ParticleEmitterProperty property = Property(4, 1);
    property.emitRate = 10;
    CGpuParticleEmitter* emitter = Make(L"a", property);
    // The interval is 1000 ms divided by the rate, here 1000 / 10.
    EXPECT_FLOAT_EQ(emitter->GetEmissionInterval(), 100.0f);
    PassIdleCalls(*emitter);
    for (int step = 1; step <= 6; ++step) {
        emitter->Update(16.0f);
        EXPECT_EQ(emitter->GetLiveCount(), 0u) << "step " << step;
        // Time that does not fill an interval stays on the remainder, so it grows by 16 a step up
        // to 96 ms after the sixth.
        EXPECT_FLOAT_EQ(emitter->GetEmissionRemainder(), 16.0f * float(step));
    }
    emitter->Update(16.0f);
    EXPECT_EQ(emitter->GetLiveCount(), 1u);
    // The seventh step brings the remainder to 112 ms. One interval of 100 is taken off for the
    // birth and 12 stay for the next one, so the rate holds on average although births fall on
    // step boundaries.
    EXPECT_FLOAT_EQ(emitter->GetEmissionRemainder(), 12.0f);
    EXPECT_EQ(emitter->GetParticles()[0].phase, CParticleEmitter::PP_NEWBORN) << "the lowest free index first";
    EXPECT_EQ(emitter->GetParticles()[1].phase, CParticleEmitter::PP_FREE);
}

TEST_F(ParticleEmitter, AFullPoolDropsTheBirthsThatFellDue)
{
    ParticleEmitterProperty property = Property(2, 1);
    property.emitRate = 1000; // one birth a millisecond
    // A life of 100000 ms outlasts the test, so no slot becomes free and both births of the first
    // step keep the pool full.
    property.lifeMin = property.lifeMax = 100000;
    CGpuParticleEmitter* emitter = Make(L"a", property);
    PassIdleCalls(*emitter);
    emitter->Update(16.5f);
    EXPECT_EQ(emitter->GetLiveCount(), 2u) << "sixteen fell due, two were free";
    // 16.5 ms at one birth a millisecond make 16 births due, and their time is used up even though
    // 14 of them find no slot. If the time were kept, the dropped births would pile up and burst
    // out as soon as slots came free.
    EXPECT_FLOAT_EQ(emitter->GetEmissionRemainder(), 0.5f) << "only the part below one interval stays";
    emitter->Update(16.0f);
    EXPECT_EQ(emitter->GetLiveCount(), 2u);
    // 0.5 left over plus 16.0 is 16.5 again: sixteen births are due, none finds a slot and 0.5
    // stays.
    EXPECT_FLOAT_EQ(emitter->GetEmissionRemainder(), 0.5f);
}

TEST_F(ParticleEmitter, ZeroBirthsASecondBearsNothing)
{
    ParticleEmitterProperty property = Property(2, 2);
    // A rate of zero has no interval, as 1000 / 0 has no usable value. The emitter must leave out
    // the birth step, and the remainder stays at exactly zero through two seconds of steps.
    property.emitRate = 0;
    CGpuParticleEmitter* emitter = Make(L"a", property);
    PassIdleCalls(*emitter);
    for (int i = 0; i < 20; ++i)
        emitter->Update(100.0f);
    EXPECT_EQ(emitter->GetLiveCount(), 0u);
    EXPECT_EQ(emitter->GetEmissionRemainder(), 0.0f);
}

TEST_F(ParticleEmitter, ANewbornShowsRedTwoTwiceThenOneUntilItsLifeIsUsedUp)
{
    ParticleEmitterProperty property = Property(1, 1);
    // Births fall due on every 16 ms step, so the single slot is filled as soon as a step finds it
    // free.
    property.emitRate = 1000;
    property.lifeMin = property.lifeMax = 40;
    CGpuParticleEmitter* emitter = Make(L"a", property);
    PassIdleCalls(*emitter);
    // Steps of 16 ms: born, newborn, alive at 40, then 24, 8, and free.
    const float reds[] = {2, 2, 1, 1, 1, 0};
    const float remaining[] = {40, 40, 40, 24, 8, 0};
    const float total[] = {40, 40, 40, 40, 40, 0};
    for (std::size_t step = 0; step < std::size(reds); ++step) {
        emitter->Update(16.0f);
        const std::vector<float> state = State(*emitter);
        EXPECT_EQ(state[0], reds[step]) << "step " << step;
        EXPECT_EQ(state[1], total[step]) << "step " << step;
        EXPECT_EQ(state[2], remaining[step]) << "step " << step;
    }
    // Births were due in the last step as well, yet the slot is still empty after it: a slot freed
    // in a step is not filled before the next one. The shader thus sees a texel with red 0 between
    // two particles.
    EXPECT_EQ(emitter->GetLiveCount(), 0u);
    emitter->Update(16.0f);
    EXPECT_EQ(State(*emitter)[0], 2.0f) << "the free slot is taken by the next birth";
}

TEST_F(ParticleEmitter, LivesAreDrawnBetweenTheLimitsFromTheSeededGenerator)
{
    ParticleEmitterProperty property = Property(8, 8);
    // The interval is 0.01 ms, so 1600 births fall due in the first 16 ms step and fill all 64
    // slots at once. One step is then enough to draw every life of the pool.
    property.emitRate = 100000;
    property.lifeMin = 500;
    property.lifeMax = 1500;
    const auto lives = [&](const std::wstring& id) {
        // The seed is set before the emitter is made, so whatever draws come before the lives are
        // repeated in the second run too.
        CUniformRandom::GetInstance().SetSeed(7);
        CGpuParticleEmitter* emitter = Make(id, property);
        PassIdleCalls(*emitter);
        emitter->Update(16.0f);
        std::vector<float> drawn;
        for (const CParticleEmitter::ParticleRecord& particle : emitter->GetParticles())
            drawn.push_back(particle.totalLife);
        return drawn;
    };
    const std::vector<float> first = lives(L"a");
    ASSERT_EQ(first.size(), 64u);
    for (float life : first) {
        EXPECT_GE(life, 500.0f);
        EXPECT_LE(life, 1500.0f);
    }
    // A few equal values among 64 draws are allowed for. A constant or a coarse generator would
    // stay far below the limit of 60.
    EXPECT_GT(std::set<float>(first.begin(), first.end()).size(), 60u) << "the lives are spread";
    // The second run needs an id of its own, because the first emitter is still held by the
    // fixture and its id would be refused.
    EXPECT_EQ(lives(L"b"), first) << "the same seed gives the same lives";
}

TEST_F(ParticleEmitter, WithoutTheTimeFlagAlphaStaysZero)
{
    ParticleEmitterProperty property = Property(2, 2);
    property.emitRate = 1000;
    property.useTime = false;
    CGpuParticleEmitter* emitter = Make(L"a", property);
    PassIdleCalls(*emitter);
    for (int i = 0; i < 4; ++i) {
        emitter->Update(16.0f);
        const std::vector<float> state = State(*emitter);
        for (std::size_t texel = 0; texel < 4; ++texel) {
            EXPECT_EQ(state[texel * 4 + 3], 0.0f);
            // Red differs from zero for newborn and living particles alike, so this holds in all
            // four steps. It shows that the flag affects only the alpha channel and not the births
            // or the phases.
            EXPECT_NE(state[texel * 4], 0.0f) << "the particles are born all the same";
        }
    }
}

// ---- The manager -----------------------------------------------------------------------------

TEST_F(ParticleEmitter, TheManagerFindsRemovesAndStepsEmittersByID)
{
    CParticleManager& manager = *CParticleManager::GetInstance();
    CGpuParticleEmitter* a = Make(L"a", Property(1, 1));
    CGpuParticleEmitter* b = Make(L"b", Property(1, 1));
    EXPECT_EQ(manager.GetParticleEmitterByID(L"a"), a);
    EXPECT_EQ(manager.GetParticleEmitterByID(L"b"), b);
    EXPECT_EQ(manager.GetParticleEmitterByID(L"c"), nullptr);

    // Removal takes the emitter out of the registry only. The object lives on in m_emitters, which
    // is why its state can still be read below.
    manager.RemoveParticleEmitterByID(L"a");
    // An id the manager does not know is passed over without an exception.
    manager.RemoveParticleEmitterByID(L"unknown");
    EXPECT_EQ(manager.GetParticleEmitterByID(L"a"), nullptr);
    const CImage* stateOfA = StateImage(*a);
    // Twelve calls are nine idle ones and three that would step, so an emitter still registered
    // would have replaced its image by now.
    for (int i = 0; i < 12; ++i)
        manager.Update(16.0f);
    EXPECT_EQ(StateImage(*a), stateOfA) << "a removed emitter is not stepped";
    EXPECT_NE(StateImage(*b), nullptr);
    EXPECT_TRUE(m_chain.HasRenderPass(L"aparticle_init_pass")) << "its passes stay";

    manager.Clear();
    EXPECT_EQ(manager.GetParticleEmitterByID(L"b"), nullptr);
}

TEST_F(ParticleEmitter, ADuplicateIDIsRefusedBeforeAnythingIsMade)
{
    ParticleEmitterProperty property = Property(2, 2);
    // The two properties differ in the colour switch, so a second emitter that got as far as
    // making passes would give itself away by an end colour copy, which the first one does not
    // have.
    property.useColorAnim = false;
    CGpuParticleEmitter* first = Make(L"dup", property);
    const std::size_t passes = m_chain.GetActivePasses().size();
    const CStateSet* states = first->GetStateSet();

    CLogCapture log;
    property.useColorAnim = true;
    // A registered id is answered with null and one log entry that names it, whereas a name taken
    // on the chain or a bad pool size throws. Callers need to handle both ways.
    EXPECT_EQ(CParticleManager::GetInstance()->CreateParticleEmitter(L"dup", &m_chain, property), nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_NE(log.Entries()[0].message.find(L"dup"), std::wstring::npos);
    EXPECT_EQ(CParticleManager::GetInstance()->GetParticleEmitterByID(L"dup"), first);
    EXPECT_FALSE(m_chain.HasRenderPass(L"dupparticle_copy_pass4")) << "nothing of the second one";
    // The same state set pointer shows that the refused call did not rebuild the first emitter's
    // drawing state.
    EXPECT_EQ(first->GetStateSet(), states);
    m_chain.PreparePasses(true);
    // Six passes are the simulation and five copies, as the first emitter has no end colour copy.
    // The active list is filled by PreparePasses, so the count taken earlier serves as the base.
    EXPECT_EQ(m_chain.GetActivePasses().size(), passes + 6);
}

TEST_F(ParticleEmitter, AChainThatHoldsANameOfTheEmitterRefusesItUntouched)
{
    // The name taken in advance is that of one of the later copies, not of the first pass. An
    // emitter that found the clash only on reaching this name would have left its simulation pass
    // and some targets behind.
    m_chain.CreateRenderQuadPass(L"xparticle_copy_pass3", CRenderPass::RPG_THIRD);
    CEffectManager::GetInstance()->RemoveUnreferencedResources();
    EXPECT_THROW(CParticleManager::GetInstance()->CreateParticleEmitter(L"x", &m_chain, Property(2, 2)),
                 CErrorException);
    // The names must be checked before anything is made: neither the simulation pass, nor a
    // target, nor the state texture exists after the exception.
    EXPECT_FALSE(m_chain.HasRenderPass(L"xparticle_init_pass"));
    EXPECT_FALSE(m_chain.HasRenderTarget(L"xparticle_pos_target"));
    EXPECT_EQ(CTextureManager::GetInstance()->GetByName(L"xparticleState"), nullptr);
}

TEST_F(ParticleEmitter, APoolSizeOutsideWhatATextureTakesIsRefused)
{
    const int largest = CTextureManager::GetInstance()->GetMaxTextureSize();
    // Zero and negative sizes are tried on either side, as is one texel more than the largest
    // texture on each axis.
    for (const auto& [width, height] :
         {std::pair(0, 4), std::pair(4, 0), std::pair(-1, 4), std::pair(largest + 1, 1), std::pair(1, largest + 1)}) {
        EXPECT_THROW(CParticleManager::GetInstance()->CreateParticleEmitter(L"bad", &m_chain, Property(width, height)),
                     CErrorException)
            << width << " x " << height;
        // The id must be free again after the exception. The loop itself depends on it: with a
        // leftover registration the next size would get null for a duplicate id instead of the
        // expected exception.
        EXPECT_EQ(CParticleManager::GetInstance()->GetParticleEmitterByID(L"bad"), nullptr);
        EXPECT_TRUE(m_chain.GetRenderPassGroupVector()[0]->GetRenderPasses().empty());
    }
}

TEST_F(ParticleEmitter, AnEmitterLeavesTheManagerWhenItGoes)
{
    CParticleManager& manager = *CParticleManager::GetInstance();
    Make(L"a", Property(1, 1));
    Make(L"b", Property(1, 1));
    // Drops the last counting reference to the emitter "a", which destroys it.
    m_emitters.front() = nullptr;
    EXPECT_EQ(manager.GetParticleEmitterByID(L"a"), nullptr);
    // The updates run past the idle calls, so the manager would touch the destroyed emitter if it
    // had kept a pointer to it.
    for (int i = 0; i < 12; ++i)
        manager.Update(16.0f);
    EXPECT_NE(manager.GetParticleEmitterByID(L"b"), nullptr);

    // An emitter of a reused id that was dropped from the registry leaves the newer one.
    CGpuParticleEmitter* old = m_emitters.back().get();
    manager.RemoveParticleEmitterByID(L"b");
    CRefPtr<CVisualNode> node = new CVisualNode;
    // A second chain is needed, because the old emitter is alive and its passes still hold the
    // names on m_chain. Creating "b" there again would throw.
    CRenderPassChain other(&Device());
    // The node is the sole owner of the new emitter, so the test can end its life apart from that
    // of the old one.
    node->AddRenderable(manager.CreateParticleEmitter(L"b", &other, Property(1, 1)));
    CParticleEmitter* newer = manager.GetParticleEmitterByID(L"b");
    ASSERT_NE(newer, old);
    // Destroys the old emitter while the newer one is registered under the same id. Leaving the
    // registry must compare the emitter itself: erasing by id alone would remove the newer one.
    m_emitters.clear();
    EXPECT_EQ(manager.GetParticleEmitterByID(L"b"), newer);
    // Releases the newer emitter while its chain still exists. The chain is declared after the
    // node and would otherwise be destroyed first at the end of the scope.
    node = nullptr;
    EXPECT_EQ(manager.GetParticleEmitterByID(L"b"), nullptr);
}

// ---- Passes, targets and programs -------------------------------------------------------------

TEST_F(ParticleEmitter, TheSimulationRunsInGroupZeroAndCopiesBackInGroupTwoOncePerNewFrame)
{
    Make(L"e", Property(3, 2));
    const auto& groups = m_chain.GetRenderPassGroupVector();
    ASSERT_EQ(groups[0]->GetRenderPasses().size(), 1u);
    CComputerPass* compute = ComputePass(L"e");
    ASSERT_NE(compute, nullptr);
    EXPECT_EQ(groups[0]->GetRenderPasses()[0], compute);
    // The simulation and the copies carry the same flag. They have to run equally often, since a
    // copy hands the result of one simulation to the next as its input.
    EXPECT_EQ(compute->GetFlag(), CRenderPass::RPF_NEW_FRAME_ONLY);
    EXPECT_EQ(compute->GetWidth(), 3u);
    EXPECT_EQ(compute->GetHeight(), 2u);

    // The order is that of the outputs, which the suffixes do not follow: output 2, the
    // acceleration, is copied by copy_pass5 and output 3, the size, by copy_pass2. Index i of both
    // arrays is thus the output index and the position within the group.
    const wchar_t* copies[] = {L"eparticle_copy_pass",  L"eparticle_copy_pass1", L"eparticle_copy_pass5",
                               L"eparticle_copy_pass2", L"eparticle_copy_pass3", L"eparticle_copy_pass4"};
    const wchar_t* targets[] = {L"eparticle_pos_target",  L"eparticle_speed_target",      L"eparticle_acc_target",
                                L"eparticle_size_target", L"eparticle_colorstart_target", L"eparticle_colorend_target"};
    ASSERT_EQ(groups[2]->GetRenderPasses().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        auto* copy = dynamic_cast<CRenderQuadPass*>(groups[2]->GetRenderPasses()[std::size_t(i)]);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetPassName(), copies[i]);
        EXPECT_EQ(copy->GetFlag(), CRenderPass::RPF_NEW_FRAME_ONLY);
        auto* target = dynamic_cast<CTextureTarget*>(m_chain.GetRenderTarget(targets[i]));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(copy->GetRenderTarget(), target);
        // The targets are as large as the pool, one texel per particle. Following the window size
        // would break the match between texel and particle.
        EXPECT_EQ(target->GetResizeCallback(), nullptr) << "the targets do not follow the window";
        EXPECT_EQ(target->GetRenderTargetDesc().format, PF_FLOAT32_RGBA);
        EXPECT_EQ(target->GetWidth(), 3u);
        // Each copy draws output i into its target, and the simulation reads the target on
        // unit i + 1.
        const CStateSet* copyStates = EffectStates(copy);
        ASSERT_EQ(copyStates->GetTextureStates().size(), 1u);
        EXPECT_EQ(copyStates->GetTextureStates()[0]->GetTexture(), compute->getOutputTexture(i));
        // The simulation does not read the textures it draws into. It reads the targets filled by
        // the copies, shifted by one unit because unit 0 holds the state texture.
        EXPECT_EQ(EffectStates(compute)->GetTextureStates()[std::size_t(i) + 1]->GetTexture(), target->GetTexture());
    }
    EXPECT_EQ(EffectStates(compute)->GetTextureStates()[0]->GetTexture(),
              CTextureManager::GetInstance()->GetByName(L"eparticleState"));
    for (const auto& state : EffectStates(compute)->GetTextureStates()) {
        // A texel holds one particle's values, not a colour to be smoothed. Linear filtering would
        // mix the positions or speeds of neighbouring particles.
        EXPECT_EQ(state->GetFilter(CTextureState::FP_MIN), CTextureState::FM_NEAREST);
        EXPECT_EQ(state->GetFilter(CTextureState::FP_MAG), CTextureState::FM_NEAREST);
        EXPECT_EQ(state->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_CLAMP_TO_EDGE);
    }
}

TEST_F(ParticleEmitter, TheSimulationGetsItsDefinesAndTheSeventeenConstantsOfTheProperty)
{
    ParticleEmitterProperty property = Property(2, 2);
    property.pos = CVec3<float>(1, 2, 3);
    property.speedRange = CVec3<float>(0.5f, 0, 0);
    property.colorEndMax = CVec4<float>(0.25f, 0.5f, 0.75f, 1.0f);
    property.frameRandomOffset = 3;
    property.spinAngleMax = 1.5f;
    Make(L"e", property);
    const CShader* fragment = EffectStates(ComputePass(L"e"))->GetShaderProgram()->GetFragmentShader();
    ASSERT_NE(fragment, nullptr);
    const std::string text = fragment->GetShaderStr();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // GLSL requires the version directive ahead of the code, so the defines have to be inserted
    // after it.
    EXPECT_EQ(text.rfind("#version 420\n", 0), 0u) << "the version goes first";
    // Six switches have the value 1 and six outputs have their index from 0 to 5. The indices must
    // agree with the order in which the compute pass attaches its outputs.
    EXPECT_EQ(fragment->GetPreprocessDefines(),
              (CShader::DefineMap{{"USE_ACCELERATION", 1.0f},
                                  {"USE_COLOR_ANIM", 1.0f},
                                  {"USE_SIZE_ANIM", 1.0f},
                                  {"USE_SELF_ROTATE", 1.0f},
                                  {"USE_SPRITE_ANIMATION", 1.0f},
                                  {"USE_TIME", 1.0f},
                                  {"POSITION", 0.0f},
                                  {"SPEED", 1.0f},
                                  {"ACCELERATION", 2.0f},
                                  {"SIZE", 3.0f},
                                  {"COLORSTART", 4.0f},
                                  {"COLOREND", 5.0f}}));
    // The difference counts the directives added in front of the shader file, so those in the file
    // itself do not matter: 1 + 6 + 6 = 13.
    EXPECT_EQ(std::count(text.begin(), text.end(), '#') -
                  std::count(fragment->GetOrignalShaderStr().begin(), fragment->GetOrignalShaderStr().end(), '#'),
              13)
        << "one version line and twelve defines before the file";
    ASSERT_TRUE(fragment->GetUniforms().count("eclapseTime"));
    // The time comes from a source linked to the shader, not from the property, so it is missing
    // from the constants counted below.
    EXPECT_EQ(fragment->GetUniforms().at("eclapseTime")->GetAutoLinkSourceType(), CShaderUniform::ALST_ELAPSED_TIME);

    const CStateSet* states = EffectStates(ComputePass(L"e"));
    const auto& uniforms = states->GetUniforms(CShader::ST_FRAGMENT);
    // Together with the search for the seventeen names, the exact size shows that there is no
    // other constant.
    EXPECT_EQ(uniforms.size(), 17u);
    // Gives null for an unknown name, so a missing constant is reported by its name instead of
    // ending the test through an exception from at().
    const auto find = [&uniforms](const std::string& name) -> const CShaderUniform* {
        const auto found = uniforms.find(name);
        return found == uniforms.end() ? nullptr : found->second.get();
    };
    for (const char* name : {"pos", "posRange", "speed", "speedRange", "accelerate", "accelerateRange", "sizeStartMin",
                             "sizeStartMax", "sizeEndMin", "sizeEndMax", "spinAngleMin", "spinAngleMax",
                             "frameRandomOffset", "colorStartMin", "colorStartMax", "colorEndMin", "colorEndMax"})
        EXPECT_NE(find(name), nullptr) << name;
    // GetData returns an untyped pointer, so the cast has to name the type the uniform was made
    // with. A changed uniform type needs a change here as well.
    EXPECT_EQ(*static_cast<const CVec3<float>*>(find("pos")->GetData()), CVec3<float>(1, 2, 3));
    EXPECT_EQ(*static_cast<const CVec3<float>*>(find("speedRange")->GetData()), CVec3<float>(0.5f, 0, 0));
    EXPECT_EQ(*static_cast<const CVec4<float>*>(find("colorEndMax")->GetData()), CVec4<float>(0.25f, 0.5f, 0.75f, 1));
    EXPECT_EQ(*static_cast<const int*>(find("frameRandomOffset")->GetData()), 3);
    EXPECT_EQ(*static_cast<const float*>(find("spinAngleMax")->GetData()), 1.5f);
}

TEST_F(ParticleEmitter, WithEverySwitchOffTheSimulationGetsOnlyTheVersionAndTheFiveOutputs)
{
    ParticleEmitterProperty property = Property(2, 2);
    property.useAcceleration = property.useSpriteAnimation = property.useSizeAnim = property.useColorAnim =
        property.useSelfRotate = property.useTime = false;
    CGpuParticleEmitter* emitter = Make(L"off", property);
    CComputerPass* compute = ComputePass(L"off");
    const CShader* fragment = EffectStates(compute)->GetShaderProgram()->GetFragmentShader();
    // Switching off the end colour takes its output and its define away. The acceleration and the
    // size keep theirs with their switches off, so the indices of the remaining outputs do not
    // move.
    EXPECT_EQ(fragment->GetPreprocessDefines(),
              (CShader::DefineMap{
                  {"POSITION", 0.0f}, {"SPEED", 1.0f}, {"ACCELERATION", 2.0f}, {"SIZE", 3.0f}, {"COLORSTART", 4.0f}}));
    EXPECT_EQ(fragment->GetShaderStr().rfind("#version 420\n", 0), 0u);
    ASSERT_NE(compute->GetMultipleTarget(), nullptr);
    EXPECT_EQ(compute->GetMultipleTarget()->GetColorBufferCount(), 5u);
    EXPECT_FALSE(m_chain.HasRenderPass(L"offparticle_copy_pass4"));
    // One copy for each of the five outputs that are left.
    EXPECT_EQ(m_chain.GetRenderPassGroupVector()[2]->GetRenderPasses().size(), 5u);
    // The drawing reads the end colour from its target, which nothing writes.
    const CStateSet* drawing = emitter->GetStateSet();
    EXPECT_EQ(drawing->GetTextureStates()[6]->GetTexture(),
              emitter->GetTarget(CGpuParticleEmitter::T_COLOR_END)->GetTexture());
    // The output indices belong to the simulation. The drawing's vertex shader gets only switches,
    // so nothing is left here.
    EXPECT_TRUE(drawing->GetShaderProgram()->GetVertexShader()->GetPreprocessDefines().empty());
}

TEST_F(ParticleEmitter, TheDrawingStateReadsTheOutputsOnUnitsOneToSixAndTheSpriteOnSeven)
{
    // A real picture is written to the temporary folder, so its width of 4 can prove further down
    // that the file was loaded.
    const std::filesystem::path sprite = WritePicture(m_files.Path() / "sprite.png", FIF_PNG, 4, 4, 32, Pattern);
    ParticleEmitterProperty property = Property(2, 2);
    property.texturePath = sprite.wstring();
    property.blendType = SBT_ADD;
    property.billboardType = 2;
    property.atCameraPos = true;
    property.frameCount = 6;
    property.useTime = false;
    CGpuParticleEmitter* emitter = Make(L"d", property);
    const CComputerPass* compute = ComputePass(L"d");
    const CStateSet* states = emitter->GetStateSet();
    ASSERT_NE(states, nullptr);
    const auto& textures = states->GetTextureStates();
    ASSERT_EQ(textures.size(), 8u);
    EXPECT_EQ(textures[0]->GetTexture(), emitter->GetStateTexture());
    // The drawing reads the simulation's outputs themselves, not the copied targets, which are the
    // simulation's input. Unit 6 is the exception when the end colour is switched off: there it
    // takes the target.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(textures[std::size_t(i) + 1]->GetTexture(), compute->getOutputTexture(i)) << "unit " << i + 1;
    // Units 0 to 6 hold particle data and must be read unfiltered, while the sprite on unit 7 is a
    // picture and is smoothed.
    for (std::size_t unit = 0; unit < 7; ++unit)
        EXPECT_EQ(textures[unit]->GetFilter(CTextureState::FP_MAG), CTextureState::FM_NEAREST) << unit;
    const CTexture* spriteTexture = textures[7]->GetTexture();
    EXPECT_EQ(spriteTexture, CTextureManager::GetInstance()->GetByName(L"dparticleDiffuse"));
    ASSERT_EQ(spriteTexture->GetImageSource().size(), 1u);
    EXPECT_EQ(spriteTexture->GetImageSource()[0]->Width(), 4u);
    EXPECT_EQ(textures[7]->GetFilter(CTextureState::FP_MIN), CTextureState::FM_LINEAR);
    EXPECT_EQ(textures[7]->GetFilter(CTextureState::FP_MAG), CTextureState::FM_LINEAR);
    EXPECT_EQ(textures[7]->GetWrap(CTextureState::WP_SECOND), CTextureState::WM_CLAMP_TO_EDGE);

    EXPECT_TRUE(states->IsTransparent());
    // SBT_ADD gives the factors one and one: the particle's colour is added to what is there, so
    // the result does not depend on the order in which the quads are drawn.
    EXPECT_EQ(states->GetSourceBlendFactor(), SBF_ONE);
    EXPECT_EQ(states->GetDestBlendFactor(), SBF_ONE);
    EXPECT_FALSE(states->GetDepthTestEnabled());

    const CShaderProgram* program = states->GetShaderProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetName(), L"dparticle_program");
    const CShader* vertex = program->GetVertexShader();
    EXPECT_EQ(vertex->GetName(), L"dparticle_render_vs");
    EXPECT_EQ(program->GetFragmentShader()->GetName(), L"dparticle_render_ps");
    EXPECT_EQ(vertex->GetPreprocessDefines(),
              (CShader::DefineMap{{"USE_ACCELERATION", 1.0f},
                                  {"USE_COLOR_ANIM", 1.0f},
                                  {"USE_SIZE_ANIM", 1.0f},
                                  {"USE_SELF_ROTATE", 1.0f},
                                  {"USE_SPRITE_ANIMATION", 1.0f}}))
        << "no USE_TIME for the drawing";
    // These matrices and the camera position are fetched by the renderer from their linked
    // sources, so they do not appear among the constants set by the emitter.
    const std::pair<const char*, CShaderUniform::EnAutoLinkSourceType> linked[] = {
        {"cameraPosition", CShaderUniform::ALST_CAMERA_POSITION},
        {"transInverseViewMatrix", CShaderUniform::ALST_TRANSPOSED_INVERSED_VIEW_MATRIX},
        {"modelMatrix", CShaderUniform::ALST_MODEL_MATRIX},
        {"viewProjectMatrix", CShaderUniform::ALST_VIEW_PROJECT_MATRIX}};
    for (const auto& [name, source] : linked) {
        ASSERT_TRUE(vertex->GetUniforms().count(name)) << name;
        EXPECT_EQ(vertex->GetUniforms().at(name)->GetAutoLinkSourceType(), source) << name;
    }
    const auto& constants = states->GetUniforms(CShader::ST_VERTEX);
    std::set<std::string> names;
    for (const auto& [name, uniform] : constants)
        names.insert(name);
    // Comparing whole sets catches surplus names as well as missing ones. The spelling is that of
    // the uniforms: the drawing uses frameRandOffset where the simulation uses frameRandomOffset.
    EXPECT_EQ(names,
              (std::set<std::string>{"spriteAnimate", "spriteAnimateLoop", "spriteRows", "spriteColumes", "frameCount",
                                     "frameRandOffset", "frameDuration", "billboardType", "atCameraPos"}));
    EXPECT_EQ(*static_cast<const int*>(constants.at("frameCount")->GetData()), 6);
    EXPECT_EQ(*static_cast<const int*>(constants.at("billboardType")->GetData()), 2);
    EXPECT_TRUE(*static_cast<const bool*>(constants.at("atCameraPos")->GetData()));
}

TEST_F(ParticleEmitter, AnEmptyOrUnreadableSpritePathGivesASpriteWithoutAnImage)
{
    ParticleEmitterProperty property = Property(1, 1);
    CGpuParticleEmitter* empty = Make(L"empty", property);
    property.texturePath = (m_files.Path() / "missing.png").wstring();
    // Takes in whatever loading the missing file logs. The test asks only that the emitter is made
    // without an exception.
    CLogCapture log;
    CGpuParticleEmitter* missing = Make(L"missing", property);
    for (const CGpuParticleEmitter* emitter : {empty, missing}) {
        // Unit 7 is occupied even without a picture, so the drawing state keeps its eight units
        // whatever the path is.
        const CTexture* sprite = emitter->GetStateSet()->GetTextureStates().at(7)->GetTexture();
        ASSERT_NE(sprite, nullptr);
        EXPECT_TRUE(sprite->GetImageSource().empty());
    }
}

TEST_F(ParticleEmitter, TwoEmittersOnOneChainGetDisjointNames)
{
    const auto names = [this](const std::wstring& prefix) {
        std::set<std::wstring> found;
        for (const auto& group : m_chain.GetRenderPassGroupVector())
            for (const CRenderPass* pass : group->GetRenderPasses())
                if (pass->GetPassName().rfind(prefix, 0) == 0)
                    found.insert(pass->GetPassName());
        return found;
    };
    CGpuParticleEmitter* a = Make(L"one", Property(2, 2));
    CGpuParticleEmitter* b = Make(L"two", Property(2, 2));
    // Seven passes per emitter: the simulation and six copies.
    EXPECT_EQ(names(L"one").size(), 7u);
    EXPECT_EQ(names(L"two").size(), 7u);
    for (std::uint32_t t = 0; t < CGpuParticleEmitter::T_COUNT; ++t) {
        const auto target = CGpuParticleEmitter::EnTarget(t);
        EXPECT_NE(a->GetTarget(target), b->GetTarget(target));
        EXPECT_NE(a->GetTarget(target)->GetTexture(), b->GetTarget(target)->GetTexture());
    }
    // Textures, programs and effects live in managers that look them up by name and serve the
    // whole process. With a name in common, two emitters would get the same object and overwrite
    // each other's state.
    EXPECT_NE(a->GetStateTexture(), b->GetStateTexture());
    EXPECT_NE(a->GetStateSet()->GetShaderProgram(), b->GetStateSet()->GetShaderProgram());
    EXPECT_NE(EffectStates(ComputePass(L"one"))->GetShaderProgram(),
              EffectStates(ComputePass(L"two"))->GetShaderProgram());
    const auto* copyA = dynamic_cast<CRenderQuadPass*>(m_chain.GetRenderPass(L"oneparticle_copy_pass"));
    const auto* copyB = dynamic_cast<CRenderQuadPass*>(m_chain.GetRenderPass(L"twoparticle_copy_pass"));
    EXPECT_NE(copyA->GetEffect(), copyB->GetEffect());
    EXPECT_NE(EffectStates(copyA)->GetShaderProgram(), EffectStates(copyB)->GetShaderProgram());
}

TEST_F(ParticleEmitter, DestructionLeavesNoPassTargetProgramOrTextureOfTheEmitter)
{
    ParticleEmitterProperty property = Property(2, 2);
    Make(L"keep", property);
    // The emitter to be destroyed lacks the end colour copy, yet it has the end colour target, so
    // the clean-up must not depend on the switch. That target is among those checked below.
    property.useColorAnim = false;
    Make(L"gone", property);
    // Puts the passes of both emitters on the active list before one emitter goes, so the count
    // afterwards shows that they were really taken off it.
    m_chain.PreparePasses(true);
    const std::size_t keptPasses = 7;
    // Releases "gone", the last one made, while "keep" lives on with its seven passes on the same
    // chain.
    m_emitters.back() = nullptr;

    m_chain.PreparePasses(true);
    EXPECT_EQ(m_chain.GetActivePasses().size(), keptPasses);
    for (const auto& group : m_chain.GetRenderPassGroupVector())
        for (const CRenderPass* pass : group->GetRenderPasses())
            EXPECT_EQ(pass->GetPassName().rfind(L"gone", 0), std::wstring::npos) << pass->GetPassName();
    for (const wchar_t* target : {L"goneparticle_pos_target", L"goneparticle_colorend_target",
                                  L"goneparticle_init_pass_computer_out_rendertarget"})
        EXPECT_FALSE(m_chain.HasRenderTarget(target)) << target;
    EXPECT_TRUE(m_chain.HasRenderTarget(L"keepparticle_pos_target"));
    for (const wchar_t* program : {L"goneparticle_program", L"gonecopy_program", L"gonecopy_program5",
                                   L"goneparticle_init_pass_computer_program"}) {
        // GetOrCreate would make an empty one again: a new program has no stages.
        const CShaderProgram* again = Programs().GetOrCreate(program, SL_AUTO);
        EXPECT_EQ(again->GetVertexShader(), nullptr) << program;
        // Takes away the empty program that the check itself has just made, so it does not stay in
        // the manager for later tests.
        Programs().UnloadAndRemove(program, true, SL_AUTO);
    }
    // The counterpart to the checks above: the program of the living emitter still has its stages,
    // so an empty program there does mean that the old one was removed.
    EXPECT_NE(Programs().GetOrCreate(L"keepparticle_program", SL_AUTO)->GetVertexShader(), nullptr);
    for (const wchar_t* texture : {L"goneparticleState", L"goneparticleDiffuse"})
        EXPECT_EQ(CTextureManager::GetInstance()->GetByName(texture), nullptr) << texture;
    EXPECT_EQ(CEffectManager::GetInstance()->GetByName(L"gonecopy_effect"), nullptr);
    EXPECT_NE(CEffectManager::GetInstance()->GetByName(L"keepcopy_effect"), nullptr);
}

TEST_F(ParticleEmitter, ANewEmitterOfAnIDBuildsFromItsOwnSwitches)
{
    ParticleEmitterProperty property = Property(2, 2);
    Make(L"again", property);
    // The first emitter must be gone before its id is used again, or the manager would refuse the
    // second.
    m_emitters.clear();
    property.useAcceleration = false;
    CGpuParticleEmitter* emitter = Make(L"again", property);
    // Programs are found by name, and both emitters use the same names. A program left behind
    // would be handed out again with USE_ACCELERATION still defined, despite the changed switch.
    EXPECT_EQ(
        emitter->GetStateSet()->GetShaderProgram()->GetVertexShader()->GetPreprocessDefines().count("USE_ACCELERATION"),
        0u);
    EXPECT_EQ(EffectStates(ComputePass(L"again"))
                  ->GetShaderProgram()
                  ->GetFragmentShader()
                  ->GetPreprocessDefines()
                  .count("USE_ACCELERATION"),
              0u);
}

// ---- Geometry and bounds ----------------------------------------------------------------------

TEST_F(ParticleEmitter, EachParticleIsAQuadOfFourLookupVertices)
{
    // A pool size, the index of one particle in it and the texture coordinate at which its
    // vertices look up the state.
    struct Case
    {
        int width, height;
        std::size_t particle;
        CVec2<float> lookup;
    };
    for (const Case& c :
         {Case{4, 2, 5, {0.375f, 0.75f}}, Case{1, 1, 0, {0.5f, 0.5f}}, Case{3, 5, 14, {5.0f / 6, 0.9f}}}) {
        // Frees the id "g" and its names on the chain for the next size.
        m_emitters.clear();
        CGpuParticleEmitter* emitter = Make(L"g", Property(c.width, c.height));
        std::vector<CVec3<float>> positions;
        std::vector<CVec2<float>> texcoords;
        std::vector<unsigned> indices;
        emitter->GetVertexArray(positions);
        emitter->GetTextureArray(0, texcoords);
        emitter->GetIndexArray(indices);
        const std::size_t count = std::size_t(c.width * c.height);
        ASSERT_EQ(positions.size(), 4 * count);
        ASSERT_EQ(texcoords.size(), 4 * count);
        ASSERT_EQ(indices.size(), 6 * count);
        EXPECT_EQ(emitter->PrimitiveType(), OT_TRIANGLE_LIST);
        const CVec2<float> corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (unsigned corner = 0; corner < 4; ++corner) {
            const CVec3<float>& p = positions[c.particle * 4 + corner];
            EXPECT_FLOAT_EQ(p.x, c.lookup.x);
            EXPECT_FLOAT_EQ(p.y, c.lookup.y);
            // The position holds no place in space: x and y are the lookup and z is the corner
            // number from 1 to 4, the same lookup being repeated for all four corners.
            EXPECT_EQ(p.z, float(corner + 1));
            EXPECT_EQ(texcoords[c.particle * 4 + corner], corners[corner]);
        }
        const unsigned first = unsigned(c.particle * 4);
        EXPECT_EQ(std::vector<unsigned>(indices.begin() + std::ptrdiff_t(c.particle * 6),
                                        indices.begin() + std::ptrdiff_t(c.particle * 6 + 6)),
                  (std::vector<unsigned>{first, first + 3, first + 1, first + 1, first + 3, first + 2}));
    }
}

TEST_F(ParticleEmitter, TheBoundsCoverWhereParticlesCanBeNotTheLookupVertices)
{
    ParticleEmitterProperty property = Property(2, 2);
    property.pos = CVec3<float>(10, 20, 30);
    property.posRange = CVec3<float>(1, 0, 0);
    property.speed = CVec3<float>(0, 0, 4);
    property.speedRange = CVec3<float>(0, 2, 0);
    property.accelerate = CVec3<float>(0, 0, -8); // turns at 0.5 s, 1 above the birth
    property.lifeMin = 500;
    property.lifeMax = 2000;
    // Half the diagonal, 0.5, is added on every side, which covers a quad of this size however it
    // is turned.
    property.sizeStartMax = CVec2<float>(0.6f, 0.8f); // a diagonal of 1
    CGpuParticleEmitter* emitter = Make(L"b", property);
    const CBox3<float> box = emitter->ComputeBoundingBoxImpl();
    // x: 10 ± 1; y: 20 ± 2 × 2 s; z: from 30 + 4 t - 4 t², 1 at most above and 8 below at 2 s.
    const CBox3<float> expected(CVec3<float>(8.5f, 15.5f, 21.5f), CVec3<float>(11.5f, 24.5f, 31.5f));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FLOAT_EQ(box.Min[axis], expected.Min[axis]) << axis;
        EXPECT_FLOAT_EQ(box.Max[axis], expected.Max[axis]) << axis;
    }
    property.useAcceleration = false;
    CGpuParticleEmitter* straight = Make(L"s", property);
    // Without the acceleration z grows evenly: 4 a second over the longest life of 2 s is 8, and
    // half the diagonal comes on top.
    EXPECT_FLOAT_EQ(straight->ComputeBoundingBoxImpl().Max.z, 30 + 8 + 0.5f) << "no acceleration when switched off";

    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(emitter);
    EXPECT_FLOAT_EQ(node->GetBoundingBox().Min.x, 8.5f) << "the node's box is the emitter's";
}

TEST_F(ParticleEmitter, MemoryIsTheRenderablesBytesAndTheEmittersFields)
{
    CGpuParticleEmitter* emitter = Make(L"m", Property(2, 2));
    EXPECT_EQ(emitter->GetManageredMemBytes(),
              emitter->CPrimitiveRenderable::GetManageredMemBytes() +
                  (sizeof(CGpuParticleEmitter) - sizeof(CPrimitiveRenderable)));
}

TEST_F(ParticleEmitter, AnEmitterDestroyedBeforeTheUpdateIsNotReached)
{
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(CParticleManager::GetInstance()->CreateParticleEmitter(L"short", &m_chain, Property(2, 2)));
    // The node was the only owner, so the emitter is destroyed here, before the manager has
    // updated it even once.
    node = nullptr;
    for (int i = 0; i < 12; ++i)
        CParticleManager::GetInstance()->Update(16.0f);
    EXPECT_EQ(CParticleManager::GetInstance()->GetParticleEmitterByID(L"short"), nullptr);
}

} // namespace
} // namespace kbe::test
