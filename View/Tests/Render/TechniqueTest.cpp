// Techniques: their state set, scheme and LOD tags, the GPU vendor and device rules, the
// checks of the state set against the capabilities record with their exact texts, and the
// resource steps they pass on to textures and programs.

#include "Support/TestEffects.h"

#include <Brannick/GTechnique.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::EffectFixture;

// Fixture that gives each test a fresh effect "fx" and one technique made from it. Tests that need
// a technique without earlier rules, state set or supported flag make another through m_effect,
// because the capabilities record and the effect manager are shared by all techniques of a test.
class Technique : public EffectFixture
{
protected:
    Technique() : m_effect(m_effects.GetOrCreate(L"fx")), m_technique(m_effect->CreateTechnique()) { }

    // Returns the backend's own record by reference, so a change made here is what the next
    // Compile or CheckHardwareSupport reads.
    CRenderEngineCapabilities& Capabilities() { return m_backend.Capabilities(); }
    CTexture* TextureOfType(const std::wstring& name, EnTextureType type)
    {
        return m_backend.Factory().TextureManager().GetOrCreate(name, type, PF_R8G8B8A8, TU_MIPMAP);
    }

    // Must stay declared before m_technique: members are initialised in declaration order, and the
    // technique is created through this pointer.
    CEffect* m_effect;
    CTechnique* m_technique;
};

// The scheme already has a name and index before anything is set, while the supported flag stays
// false until a Compile succeeds.
TEST_F(Technique, StartsInTheDefaultSchemeAtLevelZeroWithoutStateSet)
{
    EXPECT_EQ(m_technique->GetSchemeIndex(), 0u);
    EXPECT_EQ(m_technique->GetSchemeName(), L"default");
    EXPECT_EQ(m_technique->GetLodLevel(), 0u);
    EXPECT_EQ(m_technique->GetStateSet(), nullptr);
    EXPECT_FALSE(m_technique->IsSupported());
    EXPECT_FALSE(m_technique->IsTransparent());
}

// Indices are handed out per distinct name: "default" has 0, "hud" gets 1 on first use and 1 again
// from a second technique, "print" gets 2. Setting a technique's scheme and activating a scheme
// are separate steps, and neither changes the other.
TEST_F(Technique, SchemeNamesAreNumberedByTheEffectManager)
{
    m_technique->SetSchemeName(L"hud");
    EXPECT_EQ(m_technique->GetSchemeIndex(), 1u);
    EXPECT_EQ(m_technique->GetSchemeName(), L"hud");
    EXPECT_EQ(m_effects.GetActiveScheme(), L"default") << "naming a scheme does not activate it";

    CTechnique* other = m_effect->CreateTechnique();
    other->SetSchemeName(L"hud");
    EXPECT_EQ(other->GetSchemeIndex(), 1u);
    other->SetSchemeName(L"print");
    EXPECT_EQ(other->GetSchemeIndex(), 2u);
    m_effects.SetActiveScheme(L"print");
    EXPECT_EQ(m_technique->GetSchemeName(), L"hud") << "a technique names its own scheme, not the active one";
}

// Follows the reference counts through every way of replacing the set. Each local CRefPtr accounts
// for one reference, so a count of 2 means the technique holds the set and 1 means it has let go.
TEST_F(Technique, HoldsOneReferenceToItsStateSet)
{
    const CRefPtr<CStateSet> first = new CStateSet;
    const CRefPtr<CStateSet> second = new CStateSet;
    m_technique->AddStateSet(first.get());
    EXPECT_EQ(first->GetRefCount(), 2);
    // Adding the held set again must neither leak a reference, which would give 3, nor drop the
    // one the technique has, which would give 1.
    m_technique->AddStateSet(first.get());
    EXPECT_EQ(first->GetRefCount(), 2) << "the same set again changes nothing";
    m_technique->AddStateSet(second.get());
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(m_technique->GetStateSet(), second.get());

    // CreateStateSet replaces the held set instead of reusing it, so second falls back to 1 and
    // the new set's only reference is the technique's.
    CStateSet* created = m_technique->CreateStateSet();
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(m_technique->GetStateSet(), created);
    EXPECT_EQ(created->GetRefCount(), 1);
    // Compared with a default-constructed set, so the test holds whatever the default depth
    // function is.
    EXPECT_EQ(created->GetDepthTestFunction(), CStateSet().GetDepthTestFunction());

    // This releases the only reference to created, so that raw pointer must not be used from here
    // on.
    m_technique->AddStateSet(second.get());
    m_technique->RemoveStateSet();
    EXPECT_EQ(m_technique->GetStateSet(), nullptr);
    EXPECT_EQ(second->GetRefCount(), 1);
}

TEST_F(Technique, TransparentWhenItsStateSetIs)
{
    m_technique->CreateStateSet();
    EXPECT_FALSE(m_technique->IsTransparent());
    m_technique->GetStateSet()->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    EXPECT_TRUE(m_technique->IsTransparent());
}

// One row of the GPU rule table. The text is the whole error output, trailing blanks and line
// breaks included, and is empty for rows that pass.
struct RuleCase
{
    const char* what;
    EnGPUVendor gpuVendor;
    std::vector<GpuVendorRule> vendorRules;
    std::vector<GpuDeviceRule> deviceRules;
    bool passes;
    std::wstring text;
};

TEST_F(Technique, GpuVendorAndDeviceRules)
{
    // The recording backend's device is called "Recording test device".
    const std::wstring device = L"Recording test device";
    // One matching include is enough, and without includes everything not excluded passes. An
    // exclude of the own vendor beats an include on either side of it. A failed include lists
    // every pattern, each followed by a blank, as in "nvidia ati ", whereas an exclude names only
    // the one that matched. Vendor rules are judged first, so the last row reports no device text
    // although its device rule would exclude too.
    const RuleCase cases[] = {
        {"no rules", GPU_INTEL, {}, {}, true, L""},
        {"include matches", GPU_INTEL, {{GPU_NVIDIA, GPU_RULE_INCLUDE}, {GPU_INTEL, GPU_RULE_INCLUDE}}, {}, true, L""},
        {"includes of two other vendors",
         GPU_INTEL,
         {{GPU_NVIDIA, GPU_RULE_INCLUDE}, {GPU_ATI, GPU_RULE_INCLUDE}},
         {},
         false,
         L"Failed to match GPU vendor: nvidia ati \n"},
        {"exclude of the own vendor wins over a later include",
         GPU_INTEL,
         {{GPU_INTEL, GPU_RULE_EXCLUDE}, {GPU_INTEL, GPU_RULE_INCLUDE}},
         {},
         false,
         L"Excluded GPU vendor: intel\n"},
        {"exclude of the own vendor after an include that matched",
         GPU_INTEL,
         {{GPU_INTEL, GPU_RULE_INCLUDE}, {GPU_INTEL, GPU_RULE_EXCLUDE}},
         {},
         false,
         L"Excluded GPU vendor: intel\n"},
        {"any kind but 0 excludes",
         GPU_ATI,
         {{GPU_ATI, static_cast<EnGpuRuleKind>(7)}},
         {},
         false,
         L"Excluded GPU vendor: ati\n"},
        {"exclude of another vendor", GPU_INTEL, {{GPU_NVIDIA, GPU_RULE_EXCLUDE}}, {}, true, L""},
        {"device include matches exactly", GPU_INTEL, {}, {{device, GPU_RULE_INCLUDE, true}}, true, L""},
        {"device pattern in another letter case",
         GPU_INTEL,
         {},
         {{L"recording test device", GPU_RULE_INCLUDE, false}},
         false,
         L"Failed to match GPU device: recording test device \n"},
        {"device pattern is no wildcard",
         GPU_INTEL,
         {},
         {{L"Recording*", GPU_RULE_INCLUDE, true}},
         false,
         L"Failed to match GPU device: Recording* \n"},
        {"device includes list every pattern",
         GPU_INTEL,
         {},
         {{L"A", GPU_RULE_INCLUDE, true}, {L"B", GPU_RULE_INCLUDE, true}},
         false,
         L"Failed to match GPU device: A B \n"},
        {"device exclude matches",
         GPU_INTEL,
         {},
         {{L"other", GPU_RULE_INCLUDE, true}, {device, GPU_RULE_EXCLUDE, true}},
         false,
         L"Excluded GPU device: Recording test device\n"},
        {"device exclude in another letter case",
         GPU_INTEL,
         {},
         {{L"RECORDING TEST DEVICE", GPU_RULE_EXCLUDE, false}},
         true,
         L""},
        {"vendor failure stops before the device rules",
         GPU_INTEL,
         {{GPU_NVIDIA, GPU_RULE_INCLUDE}},
         {{device, GPU_RULE_EXCLUDE, true}},
         false,
         L"Failed to match GPU vendor: nvidia \n"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Capabilities().SetVendor(c.gpuVendor);
        // A new technique per row, because rules accumulate on a technique and those of earlier
        // rows would otherwise still apply.
        CTechnique* technique = m_effect->CreateTechnique();
        // Rules are added in table order, which the two rows mixing include and exclude of the
        // same vendor depend on.
        for (const GpuVendorRule& rule : c.vendorRules)
            technique->AddGPUVendorRule(rule.vendor, rule.kind);
        for (const GpuDeviceRule& rule : c.deviceRules)
            technique->AddGPUDeviceRule(rule.devicePattern, rule.kind, rule.caseSensitive);
        std::wstringstream errors;
        EXPECT_EQ(technique->CheckGPURules(errors), c.passes);
        EXPECT_EQ(errors.str(), c.text);
    }
}

// One row of the hardware table. The setUp function may change both the technique and the
// capabilities, and runs just before the check. Result and text are separate because a refusal can
// come without any message.
struct HardwareCase
{
    const char* what;
    std::function<void(CTechnique&)> setUp;
    bool passes;
    std::wstring text;
};

TEST_F(Technique, HardwareSupportOfTheStateSet)
{
    // Reuses the set if there is one. Calling CreateStateSet each time would replace it, and a row
    // that adds textures and then a program would lose the textures.
    const auto stateSet = [](CTechnique& t) { return t.GetStateSet() ? t.GetStateSet() : t.CreateStateSet(); };
    const auto textures = [this, stateSet](CTechnique& t, int count) {
        for (int i = 0; i < count; ++i)
            stateSet(t)->CreateTextureState(Texture(L"tex" + std::to_wstring(i)), 0);
    };
    const auto program = [this, stateSet](CTechnique& t) {
        stateSet(t)->SetShaderProgram(SupportedProgram(L"prog").get());
    };
    // Must be a reference: the rows capture it to edit the backend's record, and restoring it in
    // the loop has to write to that same record.
    CRenderEngineCapabilities& caps = Capabilities();
    const HardwareCase cases[] = {
        {"no state set", [](CTechnique&) {}, false, L"Technique error: StateSet of this technique is empty !\n"},
        {"default state set", [stateSet](CTechnique& t) { stateSet(t); }, true, L""},
        {"blend operation without the capability is refused silently",
         [stateSet](CTechnique& t) { stateSet(t)->SetSceneBlendingOperation(SBO_SUBTRACT); }, false, L""},
        {"blend operation with the capability",
         [&caps, stateSet](CTechnique& t) {
             // The operation is set before the capability is granted and still passes, so the
             // requirement is judged at check time and not when the operation is set.
             stateSet(t)->SetSceneBlendingOperation(SBO_MIN);
             caps.SetCapability(CAP_ADVANCED_BLEND_OPERATIONS);
         },
         true, L""},
        {"fixed function with more textures than units",
         [&caps, textures](CTechnique& t) {
             // Three textures against two units is over the limit; the next row has two against
             // two, which shows that the limit itself is allowed.
             textures(t, 3);
             caps.SetNumTextureUnits(2);
         },
         false, L"Technique error: Too many texture units for the current hardware.\n"},
        {"fixed function with as many textures as units",
         [&caps, textures](CTechnique& t) {
             textures(t, 2);
             caps.SetNumTextureUnits(2);
         },
         true, L""},
        {"a program is not held to the unit count",
         [&caps, textures, program](CTechnique& t) {
             // The same three textures against two units as in the refused row, but with a program
             // set the unit limit no longer applies.
             textures(t, 3);
             program(t);
             caps.SetNumTextureUnits(2);
         },
         true, L""},
        {"unsupported program",
         [&caps, program](CTechnique& t) {
             // The program is attached while its profile is still available and the profile is
             // removed afterwards, so support is decided by the capabilities at the time of the
             // check.
             program(t);
             caps.RemoveShaderProfile(c_profile);
         },
         false, L": Shader program prog cannot be used - \n"},
        {"texture types are only checked with a program",
         [this, stateSet](CTechnique& t) {
             // Without a program the check does not look at the texture type; the next test covers
             // cube maps with one.
             stateSet(t)->CreateTextureState(TextureOfType(L"cube", TEX_TYPE_CUBE_MAP), 0);
         },
         true, L""},
        {"a texture state without texture is skipped",
         [program, stateSet](CTechnique& t) {
             program(t);
             // Leaves a texture state with no texture in it, which the type check has to step over
             // instead of reading a type from it.
             stateSet(t)->CreateTextureState();
         },
         true, L""},
    };
    // Taken before any row runs, since the rows lower unit counts, add capabilities and remove a
    // profile. Restoring it per row keeps the rows independent of their order.
    const CRenderEngineCapabilities initial = caps;
    for (const HardwareCase& c : cases) {
        SCOPED_TRACE(c.what);
        caps = initial;
        CTechnique* technique = m_effect->CreateTechnique();
        c.setUp(*technique);
        std::wstringstream errors;
        EXPECT_EQ(technique->CheckHardwareSupport(errors), c.passes);
        EXPECT_EQ(errors.str(), c.text);
    }
}

// Covers the type check that runs only when a program is set. The unit in the message is the
// position of the texture state within the set, counted from 0.
TEST_F(Technique, TextureTypesNeedTheirCapabilityWhenAProgramDraws)
{
    const struct
    {
        EnTextureType type;
        std::size_t unit;
        EnCapabilities capability;
        bool granted;
        // Also decides the expected result: an empty text means the check must pass. The 2D array
        // row passes with volume textures switched off, so that capability is not required for
        // arrays.
        std::wstring text;
    } cases[] = {
        {TEX_TYPE_CUBE_MAP, 2, CAP_CUBE_MAPPING, false,
         L"Technique  Tex 2: Cube maps not supported by current environment.\n"},
        {TEX_TYPE_CUBE_MAP, 0, CAP_CUBE_MAPPING, true, L""},
        {TEX_TYPE_3D, 1, CAP_VOLUME_TEXTURES, false,
         L"Technique  Tex 1: Volume textures not supported by current environment.\n"},
        {TEX_TYPE_3D, 0, CAP_VOLUME_TEXTURES, true, L""},
        {TEX_TYPE_2D_ARRAY, 0, CAP_VOLUME_TEXTURES, false, L""},
    };
    const CRefPtr<test::CTestShaderProgram> program = SupportedProgram(L"prog");
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " on unit " + std::to_string(c.unit));
        // Set or unset explicitly in each row, because the record outlives the row: the second row
        // grants cube mapping, and that would otherwise remain.
        if (c.granted)
            Capabilities().SetCapability(c.capability);
        else
            Capabilities().UnsetCapability(c.capability);
        CTechnique* technique = m_effect->CreateTechnique();
        CStateSet* stateSet = technique->CreateStateSet();
        stateSet->SetShaderProgram(program.get());
        // Fills the lower units with plain textures so that the typed one lands on the wanted
        // unit. For unit 2, plain textures take 0 and 1, and the typed one becomes "Tex 2".
        for (std::size_t unit = 0; unit < c.unit; ++unit)
            stateSet->CreateTextureState(Texture(L"plain"), 0);
        // The type number is part of the name, so textures of different types never share a name.
        stateSet->CreateTextureState(TextureOfType(L"typed" + std::to_wstring(c.type), c.type), 0);
        std::wstringstream errors;
        EXPECT_EQ(technique->CheckHardwareSupport(errors), c.text.empty());
        EXPECT_EQ(errors.str(), c.text);
    }
}

TEST_F(Technique, CompileChecksTheHardwareOnlyAfterTheGpuRulesPass)
{
    // Excludes whatever vendor the record currently reports, so the rule is sure to match. As the
    // technique has no state set either, a hardware check that ran as well would add its own
    // message to the text.
    m_technique->AddGPUVendorRule(Capabilities().GetVendor(), GPU_RULE_EXCLUDE);
    EXPECT_EQ(m_technique->Compile(), L"Excluded GPU vendor: unknown\n")
        << "no state set either, but the hardware check must not run";
    EXPECT_FALSE(m_technique->IsSupported());

    // Takes one technique through failure, success and failure again, to show that each Compile
    // replaces the flag left by the one before.
    CTechnique* plain = m_effect->CreateTechnique();
    EXPECT_EQ(plain->Compile(), L"Technique error: StateSet of this technique is empty !\n");
    EXPECT_FALSE(plain->IsSupported());
    plain->CreateStateSet();
    EXPECT_EQ(plain->Compile(), L"");
    EXPECT_TRUE(plain->IsSupported());
    // Losing the state set leaves the flag stale until the next Compile, so callers must compile
    // again after changing the set.
    plain->RemoveStateSet();
    EXPECT_TRUE(plain->IsSupported()) << "the flag changes only in Compile";
    plain->Compile();
    EXPECT_FALSE(plain->IsSupported());
}

// A copy takes a reference to the same state set and does not clone it: the count is 2, one for
// the original and one for the copy. A change to the set through one is therefore seen by the
// other.
TEST_F(Technique, CopiesKeepTheRulesAndShareTheStateSet)
{
    m_technique->CreateStateSet();
    m_technique->AddGPUDeviceRule(L"Recording test device", GPU_RULE_EXCLUDE);
    const CTechnique copy(*m_technique);
    EXPECT_EQ(copy.GetStateSet(), m_technique->GetStateSet());
    EXPECT_EQ(copy.GetStateSet()->GetRefCount(), 2);
    // Compile updates the supported flag, so it runs on a non-const copy. The device rule has by
    // now been carried through two copies.
    CTechnique assigned = copy;
    EXPECT_EQ(assigned.Compile(), L"Excluded GPU device: Recording test device\n");
}

TEST_F(Technique, GenerateAndLoadReachTheTexturesAndTheProgram)
{
    EXPECT_FALSE(m_technique->Generate()) << "nothing to generate without a state set";
    // Loading without a state set has to be harmless; there is no result to check.
    m_technique->Load();

    CStateSet* stateSet = m_technique->CreateStateSet();
    CTexture* first = Texture(L"first");
    CTexture* second = Texture(L"second");
    stateSet->CreateTextureState(first, 0);
    // An empty texture state between two filled ones: the walk over the states must skip it and
    // still reach the second texture.
    stateSet->CreateTextureState();
    stateSet->CreateTextureState(second, 0);
    const CRefPtr<test::CTestShaderProgram> program = SupportedProgram(L"prog");
    stateSet->SetShaderProgram(program.get());
    // Cleared after the setup so that the logs hold only the calls made by Generate. The exact
    // comparison then also catches repeated calls and a changed texture order.
    Log().Clear();
    ShaderLog().Clear();

    EXPECT_TRUE(m_technique->Generate());
    EXPECT_EQ(Log().Matching("GenerateTexture"),
              (std::vector<std::string>{"GenerateTexture(first)", "GenerateTexture(second)"}));
    EXPECT_EQ(ShaderLog().Matching("GenerateProgram"), std::vector<std::string>{"GenerateProgram(prog)"});
    EXPECT_TRUE(m_technique->Generate()) << "the answers of the resources do not count";

    // Load reaches both textures and the program, which the three state checks confirm one by one.
    m_technique->Load();
    EXPECT_EQ(first->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(second->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(program->GetState(), CResource::STATE_LOADED);

    m_technique->Unload();
    EXPECT_EQ(first->GetState(), CResource::STATE_LOADED) << "unloading a technique leaves its resources alone";
    EXPECT_TRUE(m_technique->Free());
}

TEST_F(Technique, TouchLoadsWhatTheStateSetUses)
{
    // The first Touch runs without a state set and must simply do nothing; the second has a
    // texture to load.
    m_technique->Touch();
    CTexture* texture = Texture(L"touched");
    m_technique->CreateStateSet()->CreateTextureState(texture, 0);
    m_technique->Touch();
    EXPECT_EQ(texture->GetState(), CResource::STATE_LOADED);
}

// Uses no fixture, because the fixture brings a backend with a capabilities record and this test
// needs an effect manager without one.
TEST(TechniqueWithoutRenderSystem, IsUnsupportedWithAReason)
{
    // Declared before the manager so that it is destroyed after it and covers the manager's whole
    // lifetime.
    const test::CLogCapture log;
    test::CTestEffectManager effects;
    CTechnique* technique = effects.GetOrCreate(L"fx")->CreateTechnique();
    // With a state set present, the missing capabilities are the only reason left for the refusal,
    // and both Compile and the direct check must report it.
    technique->CreateStateSet();
    EXPECT_EQ(technique->Compile(), L"Technique error: no render system capabilities to check against.\n");
    EXPECT_FALSE(technique->IsSupported());
    std::wstringstream errors;
    EXPECT_FALSE(technique->CheckHardwareSupport(errors));
    EXPECT_EQ(errors.str(), L"Technique error: no render system capabilities to check against.\n");
}

} // namespace
} // namespace kbe
