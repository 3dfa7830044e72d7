// The river water effect over the recording backend: the shared state set it builds (its
// texture units, the wave texture's filtering and repeat, "TiledRiver" with its three
// uniforms only when complete), sharing between equal rivers and copies, and the textures it
// holds.

#include "Support/TempDir.h"
#include "Support/TestStateSets.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GRiver.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GTextureState.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

// Each test sets textures and wave values on a river, calls BuildEffect and reads the state set it
// returns. The sets are shared through a manager that belongs to the process, so the tests compare
// pointers to tell sharing from a separate set. The destructor empties that manager, or a set made
// by one test could be found by the next.
class River : public StateFixture
{
protected:
    River() { Device(); }
    // This body runs before the base class is destroyed, so the sets are released while the
    // fixture's backend still exists.
    ~River() override { CSingleton<CStateSetManager>::GetInstance().ClearAll(); }

    static float Uniform(const CStateSet& states, const std::string& name)
    {
        const CShader::UniformMap& uniforms = states.GetUniforms(CShader::ST_FRAGMENT);
        const auto found = uniforms.find(name);
        // A missing uniform gives -1, which no test expects, so it shows as a failed comparison
        // and not as an exception.
        return found == uniforms.end() ? -1.0f : *static_cast<const float*>(found->second->GetData());
    }
    // Base and flow-map textures stay unset and the three wave values stay at 1 unless the test
    // changes them.
    CRefPtr<CRiver> MakeRiver()
    {
        CRefPtr<CRiver> river = new CRiver;
        river->SetEnvironmentTexture(m_environment);
        river->SetWaveTexture(m_waves);
        return river;
    }

    // These initializers run before the constructor's body calls Device().
    CTexture* m_environment = Texture(L"environment");
    CTexture* m_waves = Texture(L"waves");
};

TEST_F(River, ANewRiverHasNoTexturesAndWavesOfOne)
{
    const CRefPtr<CRiver> river = new CRiver;
    EXPECT_EQ(river->GetBaseTexture(), nullptr);
    EXPECT_EQ(river->GetWaveTexture(), nullptr);
    EXPECT_EQ(river->GetFlowMapTexture(), nullptr);
    EXPECT_EQ(river->GetEnvironmentTexture(), nullptr);
    EXPECT_EQ(river->GetWaveLength(), 1.0f);
    EXPECT_EQ(river->GetAmplitude(), 1.0f);
    EXPECT_EQ(river->GetFlowSpeed(), 1.0f);
}

TEST_F(River, TheEffectMirrorsTheEnvironmentAndRepeatsTheWavesWithTiledRiver)
{
    const CRefPtr<CRiver> river = MakeRiver();
    river->SetBaseTexture(Texture(L"base"));
    river->SetFlowMapTexture(Texture(L"flow"));
    // Three different values, all exact in binary: a swapped pair of uniforms would show, and the
    // comparisons need no tolerance.
    river->SetWaveLength(2.5f);
    river->SetAmplitude(0.75f);
    river->SetFlowSpeed(0.125f);
    const CStateSet* states = river->BuildEffect();
    ASSERT_NE(states, nullptr);
    const auto& units = states->GetTextureStates();
    ASSERT_EQ(units.size(), 2u) << "the base and flow-map textures are not drawn";
    EXPECT_EQ(units[0]->GetTexture(), m_environment);
    EXPECT_EQ(units[1]->GetTexture(), m_waves);
    EXPECT_EQ(units[1]->GetFilter(CTextureState::FP_ANISOTROPY), CTextureState::FM_ANISOTROPIC_1);
    EXPECT_EQ(units[1]->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_REPEAT);
    EXPECT_EQ(units[1]->GetWrap(CTextureState::WP_SECOND), CTextureState::WM_REPEAT);
    const CShaderProgram* program = states->GetShaderProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetName(), L"TiledRiver");
    EXPECT_TRUE(program->IsCompleted());
    EXPECT_EQ(Uniform(*states, "waveLength"), 2.5f);
    // The amplitude reaches the shader under the name waveHeight, and the flow speed as speed.
    EXPECT_EQ(Uniform(*states, "waveHeight"), 0.75f);
    EXPECT_EQ(Uniform(*states, "speed"), 0.125f);
}

TEST_F(River, WithoutAnEnvironmentTheWavesTakeTheFirstUnit)
{
    const CRefPtr<CRiver> river = MakeRiver();
    // Units are packed without gaps: the waves move from unit 1 to unit 0 and have to take their
    // repeat setting with them.
    river->SetEnvironmentTexture(nullptr);
    const CStateSet* states = river->BuildEffect();
    ASSERT_EQ(states->GetTextureStates().size(), 1u);
    EXPECT_EQ(states->GetTextureStates()[0]->GetTexture(), m_waves);
    EXPECT_EQ(states->GetTextureStates()[0]->GetWrap(CTextureState::WP_FIRST), CTextureState::WM_REPEAT);
    river->SetWaveTexture(nullptr);
    // With no texture left, BuildEffect still returns a set, only without units.
    EXPECT_TRUE(river->BuildEffect()->GetTextureStates().empty());
}

TEST_F(River, EqualRiversAndCopiesShareOneStateSet)
{
    const CRefPtr<CRiver> first = MakeRiver(), second = MakeRiver();
    first->SetAmplitude(3.0f);
    second->SetAmplitude(3.0f);
    // Equal content must give the same object, so the pointers are compared and not the values.
    CStateSet* shared = first->BuildEffect();
    EXPECT_EQ(second->BuildEffect(), shared);
    const CRefPtr<CRiver> copy = new CRiver(*first);
    EXPECT_EQ(copy->BuildEffect(), shared);
    // Assignment is tried on a river built with the defaults, so it has to carry over textures and
    // values alike.
    const CRefPtr<CRiver> assigned = new CRiver;
    *assigned = *first;
    EXPECT_EQ(assigned->BuildEffect(), shared);

    // Only the second river changes; the first still has 3 and keeps the old set until it is set
    // to 4 too, when both meet again in one set.
    second->SetAmplitude(4.0f);
    EXPECT_NE(second->BuildEffect(), shared) << "another wave height is another set";
    first->SetAmplitude(4.0f);
    EXPECT_EQ(first->BuildEffect(), second->BuildEffect()) << "the uniforms carry the values of the call";
}

TEST_F(River, WithoutACompleteProgramTheSetHoldsOnlyTheTextures)
{
    // A resource folder without the program's files.
    CTempDir empty;
    // The path is a static that other tests use as well. It is put back straight after the build,
    // before any check, so a failing one cannot leave it changed.
    const std::wstring resources = CBrannickHelper::ms_strResourcesPath;
    // The slash is needed because file names are appended directly to this path.
    CBrannickHelper::ms_strResourcesPath = empty.Path().wstring() + L"/";
    const CRefPtr<CRiver> river = MakeRiver();
    const CStateSet* states = river->BuildEffect();
    CBrannickHelper::ms_strResourcesPath = resources;
    EXPECT_EQ(states->GetShaderProgram(), nullptr);
    EXPECT_TRUE(states->GetUniforms(CShader::ST_FRAGMENT).empty());
    EXPECT_EQ(states->GetTextureStates().size(), 2u);
}

TEST_F(River, TheRiverHoldsItsTextures)
{
    CTextureManager& textures = m_backend.Factory().TextureManager();
    const CRefPtr<CRiver> river = new CRiver;
    river->SetWaveTexture(textures.GetOrCreate(L"own waves", TEX_TYPE_2D, PF_R8G8B8A8, TU_MIPMAP));
    // By now the river is the one expected to keep the texture in use; without its reference the
    // manager would drop it here and the lookup by name could not match.
    textures.RemoveUnreferencedResources();
    const CResource* kept = textures.GetByName(L"own waves");
    EXPECT_EQ(kept, river->GetWaveTexture()) << "the manager let nothing go that the river uses";
    EXPECT_EQ(river->BuildEffect()->GetTextureStates().at(0)->GetTexture(), kept);
}

} // namespace
} // namespace kbe::test
