/*
 * Exercises the resource life cycle and the manager that registers resources, using fakes in place
 * of a real backend. CFakeResource overrides the backend steps, notes each one in a list and
 * returns a result the test can choose, so both the state reached and the steps taken can be
 * compared. CFakeManager creates such resources and hands them its own list, which lets a test
 * follow the steps of everything it manages in one sequence. Tests clear the list after their
 * setup, so that only the operation under examination is left in it.
 */
#include <Brannick/GResource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// A resource whose backend steps succeed or fail on demand and are recorded.
class CFakeResource : public CResource
{
public:
    CFakeResource(CResourceManager* manager, const std::wstring& name, std::uint64_t handle,
                  std::vector<std::string>* calls)
        : CResource(manager, name, handle), m_calls(calls)
    { }

    // The results the matching backend steps will report. A test may change them between calls to
    // make just one step fail.
    bool generateOk = true, loadOk = true, freeOk = true;
    // Returned by CalculateSize. Changing it does not alter GetSize until the resource is loaded
    // again, which the reload test relies on.
    std::uint64_t size = 64;
    using CResource::RequestReload;

protected:
    bool GenerateImpl() override { return Record("Generate", generateOk); }
    bool LoadImpl() override { return Record("Load", loadOk); }
    bool UnloadImpl() override { return Record("Unload", true); }
    bool FreeImpl() override { return Record("Free", freeOk); }
    std::uint64_t CalculateSize() const override { return size; }

private:
    // Notes the step before handing back its result, so a failing step is recorded as well. With a
    // null list nothing is noted.
    bool Record(const char* step, bool ok)
    {
        if (m_calls)
            m_calls->push_back(step);
        return ok;
    }
    // Not owned: the list belongs to the test or to CFakeManager and has to stay alive for as long
    // as the resource can run a backend step.
    std::vector<std::string>* m_calls;
};

class CFakeManager : public CResourceManager
{
public:
    // Makes CreateImpl return null, standing for a backend that cannot create the resource.
    bool refuse = false;
    std::vector<std::string> calls;
    using CResourceManager::AddImpl;

protected:
    CResource* CreateImpl(const std::wstring& name, std::uint64_t handle) override
    {
        // Each resource gets the address of the same list, so the order of steps across several
        // resources can be checked.
        return refuse ? nullptr : new CFakeResource(this, name, handle, &calls);
    }
    void UnloadImpl(CResource* resource) override { resource->Unload(); }
};

TEST(CResource, StateTransitions)
{
    struct Step
    {
        const char* op;
        CResource::EnState before;
        bool ok;
        CResource::EnState after;
        const char* called;
        bool answer;
    };
    // One row per operation, starting state and backend result. "called" is the backend step
    // expected, empty when the state forbids the operation and the backend must not be reached.
    // Load and Unload give no answer to check, so their rows hold true, the value that answer
    // starts with.
    const Step steps[] = {
        {"Generate", CResource::STATE_CREATED, true, CResource::STATE_GENERATED, "Generate", true},
        {"Generate", CResource::STATE_CREATED, false, CResource::STATE_CREATED, "Generate", false},
        {"Generate", CResource::STATE_GENERATED, true, CResource::STATE_GENERATED, "", false},
        {"Load", CResource::STATE_GENERATED, true, CResource::STATE_LOADED, "Load", true},
        {"Load", CResource::STATE_GENERATED, false, CResource::STATE_GENERATED, "Load", true},
        {"Load", CResource::STATE_CREATED, true, CResource::STATE_CREATED, "", true},
        {"Unload", CResource::STATE_LOADED, true, CResource::STATE_GENERATED, "Unload", true},
        {"Unload", CResource::STATE_GENERATED, true, CResource::STATE_GENERATED, "", true},
        {"Free", CResource::STATE_GENERATED, true, CResource::STATE_CREATED, "Free", true},
        {"Free", CResource::STATE_GENERATED, false, CResource::STATE_GENERATED, "Free", false},
        {"Free", CResource::STATE_LOADED, true, CResource::STATE_LOADED, "", false},
    };
    for (const Step& s : steps) {
        std::vector<std::string> calls;
        CRefPtr<CFakeResource> r(new CFakeResource(nullptr, L"r", 1, &calls));
        // Relies on the order CREATED, GENERATED, LOADED of the states: a loaded resource has to
        // be generated first, so both later states pass through here.
        if (s.before >= CResource::STATE_GENERATED)
            r->Generate();
        if (s.before == CResource::STATE_LOADED)
            r->Load();
        // The setup steps are dropped from the list, and the chosen result is set only afterwards.
        // Set any earlier, a failure would keep the resource from reaching its starting state.
        calls.clear();
        r->generateOk = r->loadOk = r->freeOk = s.ok;
        bool answer = true;
        const std::string op = s.op;
        if (op == "Generate")
            answer = r->Generate();
        else if (op == "Load")
            r->Load();
        else if (op == "Unload")
            r->Unload();
        else
            answer = r->Free();
        EXPECT_EQ(r->GetState(), s.after) << op << " from " << s.before;
        EXPECT_EQ(answer, s.answer) << op << " from " << s.before;
        EXPECT_EQ(calls.empty() ? std::string() : calls[0], s.called) << op << " from " << s.before;
    }
}

TEST(CResource, TouchGeneratesLoadsAndReloadsThroughUnload)
{
    std::vector<std::string> calls;
    CRefPtr<CFakeResource> r(new CFakeResource(nullptr, L"r", 1, &calls));
    r->Touch();
    EXPECT_EQ(calls, (std::vector<std::string>{"Generate", "Load"}));
    EXPECT_EQ(r->GetSize(), 64u);

    calls.clear();
    r->Touch();
    EXPECT_TRUE(calls.empty()) << "a loaded resource without a reload request is left alone";

    r->size = 128;
    r->RequestReload();
    r->Touch();
    // A requested reload goes through Unload and Load without a second Generate, since unloading
    // falls back to GENERATED only. The new size of 128 is picked up by this reload.
    EXPECT_EQ(calls, (std::vector<std::string>{"Unload", "Load"}));
    EXPECT_FALSE(r->IsReloadRequested());
    EXPECT_EQ(r->GetSize(), 128u);
    EXPECT_EQ(r->GetState(), CResource::STATE_LOADED);

    calls.clear();
    r->generateOk = false;
    CRefPtr<CFakeResource> failing(new CFakeResource(nullptr, L"f", 2, &calls));
    failing->generateOk = false;
    failing->Touch();
    // When Generate fails, Touch must stop there: no Load is recorded and the state stays CREATED.
    EXPECT_EQ(calls, (std::vector<std::string>{"Generate"}));
    EXPECT_EQ(failing->GetState(), CResource::STATE_CREATED);
}

TEST(CResourceManager, FailedCreateConsumesNoHandle)
{
    CFakeManager m;
    m.refuse = true;
    EXPECT_EQ(m.Create(L"a"), nullptr);
    m.refuse = false;
    CResource* a = m.Create(L"a");
    ASSERT_NE(a, nullptr);
    // The refused attempt before this one must not use up a number, so the first resource that
    // really exists gets handle 1.
    EXPECT_EQ(a->GetHandle(), 1u);
    EXPECT_EQ(a->GetRefCount(), CResourceManager::RESOURCE_SYSTEM_NUM_REFERENCE_COUNTS);
    EXPECT_EQ(a->GetResourceManager(), &m);
}

TEST(CResourceManager, DuplicateNamesKeepTheFirstEntry)
{
    CFakeManager m;
    CResource* first = m.Create(L"same");
    CResource* second = m.Create(L"same");
    // The handles are read now because Remove may destroy the resources, after which the pointers
    // could no longer be used.
    const std::uint64_t firstHandle = first->GetHandle();
    const std::uint64_t secondHandle = second->GetHandle();
    // Both resources are registered by handle, but the name keeps pointing to the first one.
    EXPECT_EQ(m.GetByName(L"same"), first);
    EXPECT_EQ(m.GetByHandle(secondHandle), second);

    m.Remove(second);
    EXPECT_EQ(m.GetByName(L"same"), first) << "removing the second must not erase the first's name entry";
    EXPECT_EQ(m.GetByHandle(secondHandle), nullptr);

    // The name still belongs to the first resource when the third is created, so removing by name
    // takes out the first. The third never gets a name entry, which leaves it reachable by handle
    // alone.
    m.Create(L"same");
    m.Remove(L"same");
    EXPECT_EQ(m.GetByHandle(firstHandle), nullptr);
    EXPECT_EQ(m.GetByName(L"same"), nullptr);
    EXPECT_EQ(m.GetResourceCount(), 1u) << "the third stays reachable by handle";
}

TEST(CResourceManager, ExistsAnswersTrueWhenTheLookupFails)
{
    CFakeManager m;
    EXPECT_TRUE(m.ResourceExists(L"none"));
    EXPECT_TRUE(m.ResourceExists(std::uint64_t(1)));
    m.Create(L"x");
    EXPECT_FALSE(m.ResourceExists(L"x"));
    EXPECT_FALSE(m.ResourceExists(std::uint64_t(1)));
}

TEST(CResourceManager, RemoveUnreferencedKeepsWhatOthersHold)
{
    CFakeManager m;
    // This pointer adds a reference to those of the manager, and that is what must protect the
    // resource. "loose" has only the manager's own references and is removed.
    CRefPtr<CResource> held = m.Create(L"held");
    m.Create(L"loose")->Touch();
    m.calls.clear();
    m.RemoveUnreferencedResources();
    EXPECT_EQ(m.GetByName(L"loose"), nullptr);
    EXPECT_EQ(m.GetByName(L"held"), held.get());
    // "loose" was loaded by Touch and so is unloaded on removal; "held" was never loaded and is
    // not removed, hence the single step.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"Unload"}));
}

TEST(CResourceManager, UnloadAllUnloadsAndFreesInHandleOrder)
{
    CFakeManager m;
    m.Create(L"a")->Touch();
    m.Create(L"b")->Touch();
    m.calls.clear();
    m.UnloadAll();
    // Each resource is unloaded and freed before the next one is begun. The entries stay
    // registered, back in the CREATED state.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"Unload", "Free", "Unload", "Free"}));
    EXPECT_EQ(m.GetByName(L"a")->GetState(), CResource::STATE_CREATED);
}

TEST(CResourceManager, MemoryFigureOfTheBase)
{
    CFakeManager m;
    for (int i = 0; i < 5; ++i)
        m.Create(L"r" + std::to_wstring(i));
    EXPECT_EQ(m.GetManageredMainMemBytes(), 384u);
    EXPECT_EQ(m.GetManageredGPUMemBytes(), 0u);
}

TEST(CResourceManager, CopyListsTheSameResources)
{
    CFakeManager m;
    CResource* r = m.Create(L"r");
    {
        // The copy lists the same object, not a clone, and takes two references of its own on top
        // of the original's two. The inner block destroys the copy so that giving them back can be
        // checked.
        CFakeManager copy(m);
        EXPECT_EQ(copy.GetByName(L"r"), r);
        EXPECT_EQ(r->GetRefCount(), 4);
    }
    EXPECT_EQ(r->GetRefCount(), 2);
}

} // namespace
} // namespace kbe
