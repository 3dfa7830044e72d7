// The effect manager: the process-wide instance, effects by name, the numbering of material
// schemes and the active scheme, the scheme-not-found handler lists, and the memory reports
// it does not offer.

#include "Support/TestEffects.h"

#include <Brannick/GEffectManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CRecordingSchemeHandler;
using test::CTestEffectManager;

// Drives an effect manager through its public calls and reads back scheme numbers, effect
// pointers, reference counts and the order in which handlers were asked. The first test looks at
// the process-wide instance, whose state other code may already have changed, so it asserts on
// index 0 alone; the later tests own a fresh CTestEffectManager, whose numbering starts over. The
// handler tests share a fixture: Handler() builds handlers that write to m_order, Ask() puts one
// missing-technique request to the manager, and m_order then shows who was asked. That log
// accumulates, so a test that asks again clears it first.
TEST(EffectManagerInstance, IsOneForTheProcessWithTheDefaultSchemeFirst)
{
    CEffectManager* instance = CEffectManager::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CEffectManager::GetInstance(), instance);
    EXPECT_EQ(CEffectManager::DEFAULT_SCHEME_NAME, L"default");
    EXPECT_EQ(instance->GetSchemeIndex(L"default"), 0u);
    EXPECT_EQ(instance->GetSchemeName(0), L"default");
}

TEST(EffectManager, StartsWithTheDefaultSchemeActive)
{
    CTestEffectManager manager;
    EXPECT_EQ(manager.GetActiveScheme(), L"default");
    EXPECT_EQ(manager.GetActiveSchemeIndex(), 0u);
    EXPECT_EQ(manager.GetSchemeIndex(CEffectManager::DEFAULT_SCHEME_NAME), 0u);
}

TEST(EffectManager, NumbersSchemesInOrderOfFirstUse)
{
    CTestEffectManager manager;
    manager.SetActiveScheme(L"a");
    EXPECT_EQ(manager.GetActiveScheme(), L"a");
    EXPECT_EQ(manager.GetActiveSchemeIndex(), 1u);
    manager.SetActiveScheme(L"b");
    EXPECT_EQ(manager.GetActiveSchemeIndex(), 2u);
    EXPECT_EQ(manager.GetSchemeIndex(L"a"), 1u);
    manager.SetActiveScheme(L"a");
    EXPECT_EQ(manager.GetActiveSchemeIndex(), 1u);

    // Asking for the index of an unknown name is not a pure lookup: it assigns the next free
    // number. With default 0, a 1 and b 2 taken, c gets 3, so the order of these calls fixes the
    // numbers checked below.
    EXPECT_EQ(manager.GetSchemeIndex(L"c"), 3u);
    EXPECT_EQ(manager.GetActiveScheme(), L"a") << "numbering a name does not activate it";
    EXPECT_EQ(manager.GetSchemeIndex(L""), 4u) << "the empty name is a scheme like any other";
    EXPECT_EQ(manager.GetSchemeIndex(L"A"), 5u) << "names are case-sensitive";

    const std::vector<std::wstring> names = {L"default", L"a", L"b", L"c", L"", L"A"};
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(manager.GetSchemeName(std::uint16_t(i)), names[i]);
    // The six names hold 0 to 5, so 7 is out of range. An empty result could not signal that,
    // since the empty string is itself a scheme name here.
    EXPECT_THROW(manager.GetSchemeName(7), CErrorException);
}

TEST(EffectManager, GetOrCreateMakesOneEffectPerName)
{
    CTestEffectManager manager;
    CEffect* effect = manager.GetOrCreate(L"glass");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(manager.GetOrCreate(L"glass"), effect);
    EXPECT_EQ(manager.GetByName(L"glass"), effect);
    EXPECT_EQ(effect->GetName(), L"glass");
    EXPECT_EQ(effect->GetEffectManager(), &manager);
    EXPECT_EQ(effect->GetState(), CResource::STATE_CREATED);
    EXPECT_EQ(effect->GetNumTechniques(), 0u);

    CEffect* other = manager.GetOrCreate(L"steel");
    EXPECT_NE(other, effect);
    EXPECT_NE(other->GetHandle(), effect->GetHandle());
    EXPECT_EQ(manager.GetByHandle(other->GetHandle()), other);
    // Three GetOrCreate calls named two effects; the repeated name added nothing.
    EXPECT_EQ(manager.GetResourceCount(), 2u);
}

TEST(EffectManager, MemoryReportsAreNotAvailable)
{
    CTestEffectManager manager;
    const CEffectManager& constManager = manager;
    // The call without a stream goes through the base type because name lookup would otherwise
    // start in the derived class, where an overload of the same name hides the base's.
    const CResourceManager& base = manager;
    std::wostringstream out;
    const std::function<void()> reports[] = {
        [&] { constManager.GetManageredMainMemBytes(); },
        [&] { constManager.GetManageredGPUMemBytes(); },
        [&] { constManager.DumpMemoryInfo(out); },
        [&] { base.DumpMemoryInfo(); },
    };
    for (const auto& report : reports) {
        try {
            report();
            ADD_FAILURE() << "no exception";
        } catch (const CErrorException& e) {
            EXPECT_EQ(e.GetErrorMessage(), L"Not implemented.");
            // The message alone could come from another unimplemented method. The file name ties
            // the throw to the effect manager, also for the call made through the base reference.
            EXPECT_NE(e.GetFile().find("GEffectManager"), std::string::npos) << e.GetFile();
        }
    }
    EXPECT_TRUE(out.str().empty());
}

class EffectManagerHandlers : public ::testing::Test
{
protected:
    // A handler that appends its label to the shared order and answers the technique.
    CRefPtr<CRecordingSchemeHandler> Handler(std::string label, CTechnique* answer = nullptr)
    {
        // Label and answer are copied into the lambda, but the order is reached through the
        // fixture, so a handler must not be asked after the fixture is gone.
        return new CRecordingSchemeHandler([this, label, answer](const auto&) {
            m_order.push_back(label);
            return answer;
        });
    }
    CTechnique* Ask() { return m_manager.HandleMissingTechniqueForActiveScheme(m_effect, 2, nullptr); }

    CTestEffectManager m_manager;
    // Initialised from m_manager, which therefore has to be declared before it.
    CEffect* m_effect = m_manager.GetOrCreate(L"fx");
    std::vector<std::string> m_order;
};

TEST_F(EffectManagerHandlers, SchemeHandlersComeBeforeThoseForEveryScheme)
{
    // A bare technique is enough for an offer: the manager passes on the handler's pointer without
    // asking for a state set or a compile.
    CTechnique* offer = m_effect->CreateTechnique();
    const auto every = Handler("every", offer);
    const auto nightFirst = Handler("night 1");
    const auto nightSecond = Handler("night 2");
    const auto day = Handler("day", offer);
    // Registered first but expected last: the active scheme's list goes before this one. Within a
    // list, registration order counts, so night 1 precedes night 2 although day was added in
    // between.
    m_manager.AddHandler(every.get(), L"");
    m_manager.AddHandler(nightFirst.get(), L"night");
    m_manager.AddHandler(day.get(), L"day");
    m_manager.AddHandler(nightSecond.get(), L"night");

    m_manager.SetActiveScheme(L"night");
    EXPECT_EQ(Ask(), offer);
    EXPECT_EQ(m_order, (std::vector<std::string>{"night 1", "night 2", "every"}));
    for (const auto* handler : {nightFirst.get(), nightSecond.get(), every.get()}) {
        ASSERT_EQ(handler->requests.size(), 1u);
        EXPECT_EQ(handler->requests[0].scheme, L"night") << "every handler hears the active scheme";
        EXPECT_EQ(handler->requests[0].lodIndex, 2u);
    }

    m_order.clear();
    m_manager.SetActiveScheme(L"day");
    EXPECT_EQ(Ask(), offer);
    EXPECT_EQ(m_order, std::vector<std::string>{"day"}) << "the first offer ends the search";

    m_order.clear();
    m_manager.SetActiveScheme(L"dusk");
    EXPECT_EQ(Ask(), offer);
    EXPECT_EQ(m_order, std::vector<std::string>{"every"});
}

TEST_F(EffectManagerHandlers, AnswerNullWhenNoHandlerOffers)
{
    EXPECT_EQ(Ask(), nullptr);
    const auto silent = Handler("silent");
    m_manager.AddHandler(silent.get(), L"default");
    // The same handler now sits in both lists that apply to the default scheme, and one request
    // reaches it twice; the manager does not merge duplicates.
    m_manager.AddHandler(silent.get(), L"");
    EXPECT_EQ(Ask(), nullptr);
    EXPECT_EQ(m_order, (std::vector<std::string>{"silent", "silent"}));
}

TEST_F(EffectManagerHandlers, HoldAReferenceToEachEntry)
{
    const auto handler = Handler("twice");
    m_manager.AddHandler(handler.get(), L"night");
    m_manager.AddHandler(handler.get(), L"night");
    m_manager.AddHandler(handler.get(), L"");
    // One reference is the local pointer's and three belong to the entries, including the repeated
    // one under night: 1 + 3 = 4.
    EXPECT_EQ(handler->GetRefCount(), 4);

    m_manager.RemoveHandler(handler.get(), L"night");
    EXPECT_EQ(handler->GetRefCount(), 2) << "both entries under the name go";
    m_manager.SetActiveScheme(L"night");
    Ask();
    EXPECT_EQ(m_order, std::vector<std::string>{"twice"}) << "only the entry for every scheme is left";

    // Removing under a name without entries changes nothing. The count falls from 2 to 1 through
    // the next call, which leaves the local pointer as the sole holder.
    m_manager.RemoveHandler(handler.get(), L"never registered");
    m_manager.RemoveHandlers(L"");
    EXPECT_EQ(handler->GetRefCount(), 1);
    m_order.clear();
    EXPECT_EQ(Ask(), nullptr);
    EXPECT_TRUE(m_order.empty());

    m_manager.AddHandler(nullptr, L"night");
    EXPECT_EQ(Ask(), nullptr) << "a null handler is not registered";
}

TEST_F(EffectManagerHandlers, AHandlerMayRemoveItselfWhileItIsAsked)
{
    // Declared outside the block because the lambda captures it by reference and reads it when
    // asked, after it has been set below.
    CRecordingSchemeHandler* raw = nullptr;
    {
        const CRefPtr<CRecordingSchemeHandler> handler = new CRecordingSchemeHandler([this, &raw](const auto&) {
            m_manager.RemoveHandler(raw, L"");
            // Still alive while it runs: the manager holds it for the call.
            m_order.push_back("removed after " + std::to_string(raw->requests.size()));
            return nullptr;
        });
        raw = handler.get();
        m_manager.AddHandler(raw, L"");
    }
    // The block has released the test's own reference, so the manager's entry was what kept the
    // handler alive, and the handler drops that entry during this call. The count of 1 it logs
    // shows that a request is recorded before the callback runs. After this call raw must not be
    // dereferenced.
    EXPECT_EQ(Ask(), nullptr);
    EXPECT_EQ(m_order, std::vector<std::string>{"removed after 1"});
    EXPECT_EQ(Ask(), nullptr);
    EXPECT_EQ(m_order.size(), 1u);
}

} // namespace
} // namespace kbe
