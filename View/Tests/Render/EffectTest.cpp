// Effects: the technique list, compiling it into the best-technique table with its log lines
// and explanation, the best technique per scheme and LOD index (with scheme-not-found
// handlers), and the resource steps passed on to the supported techniques.

#include "Support/TestEffects.h"

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CRecordingSchemeHandler;

// Takes one effect, fx, through building its technique list, compiling it and asking for the best
// technique. Touch and Generate compile a changed list into the supported techniques, a table by
// scheme and LOD level, and the reasons for rejections; GetBestTechnique then reads that table,
// and asks the manager's handlers when the active scheme has no entry. Tests therefore edit the
// list, touch the effect and only then ask. The manager m_effects, the log m_engineLog and the
// helpers AddDrawable and Texture come from the base fixture.
class Effect : public test::EffectFixture
{
protected:
    Effect() : m_effect(m_effects.GetOrCreate(L"fx")) { }

    // A technique that fails the GPU rules on the recording backend (vendor "unknown").
    CTechnique* AddExcluded(const std::wstring& scheme, std::uint16_t lodLevel)
    {
        // Starts from a drawable technique so that the vendor rule is the one reason for its
        // rejection.
        CTechnique* technique = AddDrawable(m_effect, scheme, lodLevel);
        technique->AddGPUVendorRule(GPU_UNKNOWN, GPU_RULE_EXCLUDE);
        return technique;
    }

    // Not an owning pointer: the effect lives in the manager, and removing fx there ends its use.
    CEffect* m_effect;
};

TEST_F(Effect, WithoutTechniquesIsBlank)
{
    m_effect->Touch();
    EXPECT_EQ(m_engineLog.Count(L"Effect fx has no supportable Techniques and will be blank. Explanation: ",
                                LL_FAILED_OPERATION),
              1);
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), nullptr);
    EXPECT_EQ(m_effect->GetNumSupportedTechniques(), 0u);
    // The explanation gathers the reasons of rejected techniques; with no technique there is
    // nothing to reject, so it stays empty although the effect is blank.
    EXPECT_EQ(m_effect->GetUnsupportedTechniquesExplanation(), L"");
}

TEST_F(Effect, CompileLogsEachUnsupportedTechniqueAndKeepsTheReasons)
{
    CTechnique* drawable = AddDrawable(m_effect, L"default", 0);
    m_effect->CreateTechnique();
    AddExcluded(L"default", 1);
    CTechnique* last = AddDrawable(m_effect, L"default", 2);

    m_effect->Touch();
    const std::wstring empty = L"Technique error: StateSet of this technique is empty !\n";
    const std::wstring excluded = L"Excluded GPU vendor: unknown\n";
    EXPECT_EQ(m_engineLog.Count(L"Material fx CTechnique 1 is not supported. " + empty, LL_FAILED_OPERATION), 1);
    EXPECT_EQ(m_engineLog.Count(L"Material fx CTechnique 2 is not supported. " + excluded, LL_FAILED_OPERATION), 1);
    EXPECT_EQ(m_engineLog.Entries().size(), 2u) << "some technique is supported: the effect is not blank";
    // Reasons are joined in list order, each bringing its own line break.
    EXPECT_EQ(m_effect->GetUnsupportedTechniquesExplanation(), empty + excluded);
    ASSERT_EQ(m_effect->GetNumSupportedTechniques(), 2u);
    EXPECT_EQ(m_effect->GetSupportedTechnique(0), drawable);
    // The supported list is packed: the technique at position 3 of the full list is number 1 here,
    // so an index into one list must not be used on the other.
    EXPECT_EQ(m_effect->GetSupportedTechnique(1), last);
}

TEST_F(Effect, WithOnlyUnsupportedTechniquesIsBlankWithTheExplanation)
{
    m_effect->CreateTechnique();
    AddExcluded(L"default", 0);
    m_effect->Touch();
    EXPECT_EQ(m_engineLog.Count(L"Effect fx has no supportable Techniques and will be blank. Explanation: "
                                L"Technique error: StateSet of this technique is empty !\n"
                                L"Excluded GPU vendor: unknown\n",
                                LL_FAILED_OPERATION),
              1);
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), nullptr);
}

TEST_F(Effect, BestTechniqueByLodIndex)
{
    // The rule is the highest level not above the request, or the lowest level when all lie above
    // it. Levels 1, 3, 5 asked for 4 give 3; levels 2, 4 asked for 1 give 2. The pair 4, 2 shows
    // that the order of creation does not matter.
    const struct
    {
        std::vector<std::uint16_t> levels;
        std::uint16_t request;
        std::uint16_t chosen;
    } cases[] = {
        {{0, 2}, 2, 2}, {{0, 2}, 1, 0}, {{0, 2}, 5, 2}, {{0, 2}, 0, 0}, {{2, 4}, 1, 2},
        {{2, 4}, 3, 2}, {{2, 4}, 4, 4}, {{2, 4}, 9, 4}, {{4, 2}, 3, 2}, {{1, 3, 5}, 4, 3},
    };
    for (const auto& c : cases) {
        std::string levels;
        for (std::uint16_t level : c.levels)
            levels += " " + std::to_string(level);
        SCOPED_TRACE("request " + std::to_string(c.request) + " of levels" + levels);
        // Clears the levels of the previous case, which would otherwise stay candidates, and makes
        // the next Touch compile again.
        m_effect->RemoveAllTechniques();
        for (std::uint16_t level : c.levels)
            AddDrawable(m_effect, L"default", level);
        m_effect->Touch();
        const CTechnique* best = m_effect->GetBestTechnique(c.request, nullptr);
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(best->GetLodLevel(), c.chosen);
    }
}

TEST_F(Effect, FirstTechniqueOfASchemeAndLevelWins)
{
    CTechnique* first = AddDrawable(m_effect, L"default", 0);
    AddDrawable(m_effect, L"default", 0);
    m_effect->Touch();
    EXPECT_EQ(m_effect->GetNumSupportedTechniques(), 2u) << "the second is supported, only never chosen";
    // Requests 1 and 3 come down to level 0 as well, so each of them meets the duplicate pair.
    for (std::uint16_t lod : {0, 1, 3})
        EXPECT_EQ(m_effect->GetBestTechnique(lod, nullptr), first);
}

TEST_F(Effect, ActiveSchemeWithoutTechniqueFallsBackToTheLowestScheme)
{
    // Numbers a before b, while the techniques are created in the opposite order. Falling back to
    // inA thus shows that the scheme number decides; going by creation order would give inB.
    m_effects.GetSchemeIndex(L"a");
    m_effects.GetSchemeIndex(L"b");
    CTechnique* inB = AddDrawable(m_effect, L"b", 0);
    CTechnique* inA = AddDrawable(m_effect, L"a", 0);
    m_effect->Touch();

    const struct
    {
        const wchar_t* active;
        CTechnique* chosen;
    } cases[] = {{L"b", inB}, {L"a", inA}, {L"default", inA}, {L"unheard of", inA}};
    for (const auto& c : cases) {
        m_effects.SetActiveScheme(c.active);
        EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), c.chosen) << "active scheme " << test::Utf8(c.active);
    }
}

TEST_F(Effect, HandlersOfferATechniqueUntilTheEffectHasOneForTheScheme)
{
    AddDrawable(m_effect, L"default", 0);
    m_effect->Touch();
    // Activated after the compile, so the table has an entry for default and none for night, which
    // is what sends the request to the handlers.
    m_effects.SetActiveScheme(L"night");

    std::vector<std::string> order;
    const CRefPtr<CRecordingSchemeHandler> specific = new CRecordingSchemeHandler([&](const auto&) {
        order.push_back("night");
        return nullptr;
    });
    const CRefPtr<CRecordingSchemeHandler> general =
        new CRecordingSchemeHandler([&](const CRecordingSchemeHandler::Request& request) {
            order.push_back("every");
            // The handler adds its technique to the very effect being asked about. This is
            // possible during the search because creating a technique leaves the compiled table
            // alone.
            CTechnique* technique = request.effect->CreateTechnique();
            technique->SetSchemeName(request.scheme);
            technique->CreateStateSet();
            return technique;
        });
    // The general handler is registered first, yet the one for night is asked before it.
    m_effects.AddHandler(general.get(), L"");
    m_effects.AddHandler(specific.get(), L"night");

    const CRenderable* renderable = reinterpret_cast<const CRenderable*>(&order);
    CTechnique* offered = m_effect->GetBestTechnique(3, renderable);
    EXPECT_EQ(order, (std::vector<std::string>{"night", "every"}));
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered, m_effect->GetTechnique(1)) << "the offer is answered before any compile";
    // A caller can thus receive a technique that has not been found supported; the handler's offer
    // bypasses that check.
    EXPECT_FALSE(offered->IsSupported());
    ASSERT_EQ(general->requests.size(), 1u);
    for (const auto* handler : {specific.get(), general.get()}) {
        const CRecordingSchemeHandler::Request& request = handler->requests.at(0);
        EXPECT_EQ(request.scheme, L"night");
        EXPECT_EQ(request.effect, m_effect);
        EXPECT_EQ(request.lodIndex, 3u);
        EXPECT_EQ(request.renderable, renderable);
    }

    // The handler's technique changed the list, so this Touch compiles it and files it under
    // night.
    m_effect->Touch();
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), offered);
    EXPECT_EQ(general->requests.size(), 1u) << "the table holds the scheme now: no handler is asked";
    EXPECT_EQ(specific->requests.size(), 1u);
}

TEST_F(Effect, HandlersThatOfferNothingLeaveTheFallback)
{
    CTechnique* drawable = AddDrawable(m_effect, L"default", 0);
    m_effect->Touch();
    const CRefPtr<CRecordingSchemeHandler> handler = new CRecordingSchemeHandler;
    m_effects.AddHandler(handler.get(), L"");
    m_effects.SetActiveScheme(L"night");
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), drawable);
    EXPECT_EQ(handler->requests.size(), 1u);
}

TEST_F(Effect, HandlerThatRemovesTheTechniquesLeavesNothingToChoose)
{
    AddDrawable(m_effect, L"default", 0);
    m_effect->Touch();
    // The handler empties the table in the middle of the lookup. The fallback has to be read after
    // the handlers return; a technique or table position picked beforehand would refer to
    // something removed.
    const CRefPtr<CRecordingSchemeHandler> handler = new CRecordingSchemeHandler([](const auto& request) {
        request.effect->RemoveAllTechniques();
        return nullptr;
    });
    m_effects.AddHandler(handler.get(), L"night");
    m_effects.SetActiveScheme(L"night");
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), nullptr);
}

TEST_F(Effect, CompilesAgainOnlyAfterTheTechniqueListChanges)
{
    CTechnique* technique = AddDrawable(m_effect, L"default", 0);
    m_effect->Touch();
    ASSERT_EQ(m_effect->GetNumSupportedTechniques(), 1u);

    // Without its state set the technique would fail a compile, and at level 4 it would be filed
    // elsewhere. Both results below stay as they were, which shows that the second Touch did not
    // compile.
    technique->RemoveStateSet();
    technique->SetLodLevel(4);
    m_effect->Touch();
    EXPECT_EQ(m_effect->GetNumSupportedTechniques(), 1u) << "edits of a technique do not recompile";
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), technique) << "the table keeps the level it was filed under";

    // A new technique marks the list as changed. The next Touch then judges the old one again as
    // well, rejects it for its missing state set, and leaves the new one, at list index 1, as the
    // first supported.
    m_effect->CreateTechnique()->CreateStateSet();
    EXPECT_EQ(m_effect->GetNumSupportedTechniques(), 1u) << "creating leaves the last compile in place";
    m_effect->Touch();
    ASSERT_EQ(m_effect->GetNumSupportedTechniques(), 1u);
    EXPECT_EQ(m_effect->GetSupportedTechnique(0), m_effect->GetTechnique(1));
    EXPECT_EQ(m_engineLog.Count(L"Material fx CTechnique 0 is not supported. "
                                L"Technique error: StateSet of this technique is empty !\n",
                                LL_FAILED_OPERATION),
              1);
}

TEST_F(Effect, RemovingATechniqueEmptiesTheTableUntilTheNextCompile)
{
    AddDrawable(m_effect, L"default", 0);
    CTechnique* second = AddDrawable(m_effect, L"default", 1);
    m_effect->Touch();

    m_effect->RemoveTechnique(0);
    EXPECT_EQ(m_effect->GetNumTechniques(), 1u);
    EXPECT_EQ(m_effect->GetTechnique(0), second);
    // Unlike creating, removing drops the compiled results at once, so that they cannot name a
    // technique that is gone. Even the remaining technique is not found until the next Touch.
    EXPECT_EQ(m_effect->GetNumSupportedTechniques(), 0u);
    EXPECT_EQ(m_effect->GetBestTechnique(1, nullptr), nullptr);
    m_effect->Touch();
    // The survivor has level 1 and the request is 0: with no level at or below it, the lowest one
    // serves.
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), second);

    m_effect->RemoveAllTechniques();
    EXPECT_EQ(m_effect->GetNumTechniques(), 0u);
    EXPECT_EQ(m_effect->GetBestTechnique(0, nullptr), nullptr);
}

TEST_F(Effect, IndicesBeyondTheListsThrow)
{
    AddDrawable(m_effect, L"default", 0);
    EXPECT_THROW(m_effect->GetTechnique(1), CErrorException);
    EXPECT_THROW(m_effect->GetSupportedTechnique(0), CErrorException) << "nothing is compiled yet";
    EXPECT_THROW(m_effect->RemoveTechnique(1), CErrorException);
    // The failed removal left the list untouched.
    EXPECT_EQ(m_effect->GetNumTechniques(), 1u);
}

TEST_F(Effect, TransparentWhenAnyTechniqueIs)
{
    EXPECT_FALSE(m_effect->IsTransparent());
    // A technique without a state set has no blending to ask about, and the scan has to step over
    // it.
    m_effect->CreateTechnique();
    AddDrawable(m_effect, L"default", 0);
    EXPECT_FALSE(m_effect->IsTransparent());
    // No compile has run in this test, so the answer comes from the full technique list and not
    // from the supported one.
    AddExcluded(L"default", 1)->GetStateSet()->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    EXPECT_TRUE(m_effect->IsTransparent()) << "unsupported techniques count too";
}

TEST_F(Effect, ResourceStepsReachTheSupportedTechniques)
{
    CTexture* supported = Texture(L"supported");
    CTexture* unsupported = Texture(L"unsupported");
    AddDrawable(m_effect, L"default", 0)->GetStateSet()->CreateTextureState(supported, 0);
    // Same scheme and level as the drawable one, so support alone decides which texture moves on.
    AddExcluded(L"default", 0)->GetStateSet()->CreateTextureState(unsupported, 0);

    EXPECT_TRUE(m_effect->Generate()) << "generating compiles first";
    EXPECT_EQ(m_effect->GetNumSupportedTechniques(), 1u);
    EXPECT_EQ(supported->GetState(), CResource::STATE_GENERATED);
    EXPECT_EQ(unsupported->GetState(), CResource::STATE_CREATED);

    m_effect->Load();
    EXPECT_EQ(m_effect->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(supported->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(unsupported->GetState(), CResource::STATE_CREATED);

    m_effects.Unload(L"fx");
    EXPECT_EQ(m_effect->GetState(), CResource::STATE_GENERATED);
    // Unloading takes the effect back one step, but its textures may be shared and keep their
    // state.
    EXPECT_EQ(supported->GetState(), CResource::STATE_LOADED) << "others may still draw with it";
    EXPECT_TRUE(m_effect->Free());
    EXPECT_EQ(m_effect->GetState(), CResource::STATE_CREATED);
}

TEST_F(Effect, GenerateFailsWhenASupportedTechniqueCannotGenerate)
{
    CTechnique* technique = AddDrawable(m_effect, L"default", 0);
    // Compiles while the technique is still sound, so that it enters the supported list. Unload
    // and Free then take the effect back to created, and removing the state set does not cause a
    // new compile: Generate meets a technique listed as supported that cannot generate. Without
    // this Touch, the compile inside Generate would reject it first.
    m_effect->Touch();
    m_effect->Unload();
    m_effect->Free();
    technique->RemoveStateSet();
    EXPECT_FALSE(m_effect->Generate());
    EXPECT_EQ(m_effect->GetState(), CResource::STATE_CREATED);
}

TEST_F(Effect, TouchCompilesAndLoadsEveryTechniquesResources)
{
    CTexture* supported = Texture(L"supported");
    CTexture* unsupported = Texture(L"unsupported");
    AddDrawable(m_effect, L"default", 0)->GetStateSet()->CreateTextureState(supported, 0);
    AddExcluded(L"default", 0)->GetStateSet()->CreateTextureState(unsupported, 0);
    m_effect->Touch();
    EXPECT_EQ(m_effect->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(m_effect->GetNumSupportedTechniques(), 1u);
    EXPECT_EQ(supported->GetState(), CResource::STATE_LOADED);
    // Generate and Load pass over unsupported techniques, whereas Touch goes through the full
    // list, so even a texture that is not drawn with gets loaded.
    EXPECT_EQ(unsupported->GetState(), CResource::STATE_LOADED) << "every technique is touched";
}

TEST_F(Effect, MemoryFigure)
{
    const std::uint64_t entry = sizeof(CEffect::BestTechniqueTable::value_type);
    // The figure for an effect without techniques is not zero: it includes a fixed five table
    // entries, which the sum below has to take off again.
    EXPECT_EQ(m_effect->GetManageredMemBytes(), 5 * entry);

    AddDrawable(m_effect, L"default", 0);
    AddDrawable(m_effect, L"b", 0);
    AddDrawable(m_effect, L"b", 1);
    m_effect->Touch();
    // Takes off the techniques and the table to leave the two pointer lists. Multiplying the first
    // technique's figure by 3 relies on the three being built alike. The table counts one entry
    // per scheme, here default and b, hence 2 + 5 and not 3 + 5.
    const std::uint64_t lists =
        m_effect->GetManageredMemBytes() - 3 * m_effect->GetTechnique(0)->GetManageredMemBytes() - (2 + 5) * entry;
    EXPECT_EQ(lists % sizeof(void*), 0u);
    // Three techniques, all supported, fill three slots in both lists, so at least 6 pointers. A
    // lower bound is used because a vector may reserve more slots than it fills.
    EXPECT_GE(lists / sizeof(void*), 2 * 3u) << "a pointer for each slot of both lists";
}

TEST_F(Effect, ReleasesTheStateSetsOfItsTechniquesWhenDestroyed)
{
    const CRefPtr<CStateSet> stateSet = AddDrawable(m_effect, L"default", 0)->GetStateSet();
    m_effect->Touch();
    // One reference is the technique's and one the local pointer's. Compiling and loading keep
    // none of their own, so removing the effect brings the count down to 1.
    EXPECT_EQ(stateSet->GetRefCount(), 2);
    m_effects.Remove(L"fx");
    EXPECT_EQ(stateSet->GetRefCount(), 1);
}

} // namespace
} // namespace kbe
