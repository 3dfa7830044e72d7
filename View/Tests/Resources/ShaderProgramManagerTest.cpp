// The shader-program manager: the language of the selected render system, registries,
// capabilities, unloading and removing, and what it does when it goes.

#include "Support/TestBackend.h"
#include "Support/TestShaders.h"

#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GShaderProgramManager.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using RS = CRenderConfigManager::RenderSystem;

// Compared character by character with the thrown message, so the wording here has to match it
// exactly.
const std::wstring c_unsupported = L"the input shader language in not supported in this device now!";

// Runs the call and returns the message of the CErrorException it throws. A call that throws
// nothing gives a readable substitute, so the comparison fails with a clear text. Exceptions of
// other types are not caught.
template <class F>
std::wstring ThrownMessage(F&& call)
{
    try {
        call();
    } catch (const CErrorException& e) {
        return e.GetErrorMessage();
    }
    return L"(nothing thrown)";
}

// A recording backend selected under one id, with further factories registered beside it
// before the manager is first asked for.
class Backends
{
public:
    // The selected backend is set up first, as the member is constructed before this body runs,
    // and the extra factories are then registered under their ids. It has to happen before the
    // first call of Manager(), so that the manager finds all of them.
    explicit Backends(RS selected, std::initializer_list<int> others = {}) : m_backend(selected)
    {
        m_factories[int(selected)] = &m_backend.Factory();
        for (int id : others) {
            auto* factory = new CTestRenderSystemFactory;
            CRenderSystemManager::GetInstance()->Register(RS(id), factory);
            m_factories[id] = factory;
        }
    }

    // GetInstance returns null when there is no registry, so this may be called only while the
    // backend exists.
    CShaderProgramManager& Manager() { return *CShaderProgramManager::GetInstance(); }
    // Takes the render system id, not a language. at() throws for an id that was never registered,
    // where operator[] would insert a null pointer and dereference it.
    CCallLog& Log(int id) { return m_factories.at(id)->ShaderLog(); }
    CTestBackend& Backend() { return m_backend; }

private:
    CTestBackend m_backend;
    std::map<int, CTestRenderSystemFactory*> m_factories; // owned by the registry
};

TEST(CShaderProgramManager, GetInstanceIsTheSelectedFactorysManager)
{
    EXPECT_EQ(CShaderProgramManager::GetInstance(), nullptr) << "no registry";
    Backends backends(CRenderConfigManager::RS_OPENGL);
    // Looking for the implementations of render systems that are not there is no use of one:
    // it prints nothing.
    ::testing::internal::CaptureStdout();
    CShaderProgramManager* manager = CShaderProgramManager::GetInstance();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, backends.Backend().Factory().GetShaderProgramManager());
    // The first GetInstance call makes the manager and hands it to the selected factory, here id
    // 1, exactly once.
    EXPECT_EQ(backends.Log(1).Count("SetShaderProgramManager()"), 1);
}

TEST(CShaderProgramManager, AutomaticLanguageFollowsTheSelectedRenderSystem)
{
    // "maker" is the id of the factory expected to create the objects. It can differ from the
    // selected system: with RS_DIRECTX11 selected, the work goes to factory 2.
    const struct
    {
        RS selected;
        std::initializer_list<int> others;
        int maker;
    } cases[] = {
        {CRenderConfigManager::RS_OPENGL, {2, 4}, 1},
        {CRenderConfigManager::RS_DIRECTX9, {1, 4}, 2},
        {CRenderConfigManager::RS_DIRECTX11, {2}, 2},
        {CRenderConfigManager::RS_ANGLE, {1, 2}, 4},
    };
    for (const auto& c : cases) {
        // A new set of backends for each case, so that neither the selection nor a registered
        // program carries over.
        Backends backends(c.selected, c.others);
        CShaderProgramManager& manager = backends.Manager();
        EXPECT_NE(manager.GetOrCreate(L"p", SL_AUTO), nullptr);
        EXPECT_NE(manager.GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO), nullptr);
        EXPECT_NE(manager.GetOrCreateShader(L"f", CShader::ST_FRAGMENT, SL_AUTO), nullptr);
        // The number in the shader entries is the stage type, 0 for vertex and 1 for fragment.
        const std::vector<std::string> made = backends.Log(c.maker).Matching("Create");
        EXPECT_EQ(made, (std::vector<std::string>{"CreateShaderProgram(p)", "CreateShader(v,0)", "CreateShader(f,1)"}))
            << "render system " << c.selected;
        for (int other : c.others) {
            // In the RS_DIRECTX11 case the maker itself is listed among the others, so it has to
            // be left out of the check that nothing else was created.
            if (other != c.maker) {
                EXPECT_EQ(backends.Log(other).Count("Create"), 0) << "render system " << c.selected;
            }
        }
        EXPECT_EQ(manager.GetOrCreate(L"p", SL_AUTO), manager.GetOrCreate(L"p", SL_AUTO));
        EXPECT_EQ(backends.Log(c.maker).Count("CreateShaderProgram"), 1) << "a registered program is not made again";
    }
}

TEST(CShaderProgramManager, LanguagesWithoutImplementationThrow)
{
    // Only the RS_DIRECTX11 factory is registered, while the language chosen for that system is
    // served by factory 2, so no implementation can be found.
    Backends backends(CRenderConfigManager::RS_DIRECTX11);
    CShaderProgramManager& manager = backends.Manager();
    EXPECT_EQ(ThrownMessage([&] { manager.GetOrCreate(L"p", SL_AUTO); }), c_unsupported);
    EXPECT_EQ(ThrownMessage([&] { manager.GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO); }), c_unsupported);
    EXPECT_EQ(ThrownMessage([&] { manager.GetOrCreateShader(L"f", CShader::ST_FRAGMENT, SL_AUTO); }), c_unsupported);
    EXPECT_EQ(ThrownMessage([&] { manager.GetOrCreate(L"p", SL_GLSL); }), c_unsupported);
    // The unloading calls throw as well, although nothing called "p" was ever registered: the
    // language is checked before the name can matter.
    EXPECT_EQ(ThrownMessage([&] { manager.Unload(L"p", true, SL_AUTO); }), c_unsupported);
    EXPECT_EQ(ThrownMessage([&] { manager.UnloadAll(SL_AUTO); }), c_unsupported);
    EXPECT_EQ(ThrownMessage([&] { manager.UnloadAndRemoveShader(L"v", CShader::ST_VERTEX, SL_AUTO); }), c_unsupported);
    EXPECT_EQ(
        ThrownMessage([&] { manager.GetOrCreateShader(L"v", CShader::ST_VERTEX, static_cast<EnShaderLanguage>(8)); }),
        c_unsupported);
}

// A render system the engine gives no language to leaves the language unresolved, which
// finds programs in the language-4 registry but cannot make any.
TEST(CShaderProgramManager, UnresolvedLanguageOnlyFindsLanguageFourPrograms)
{
    Backends backends(RS(7), {4});
    CShaderProgramManager& manager = backends.Manager();
    // Naming SL_GLSL_ES outright reaches factory 4 even though render system 7 is selected, and
    // registers "p" there for the lookup that follows.
    CShaderProgram* program = manager.GetOrCreate(L"p", SL_GLSL_ES);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(manager.GetOrCreate(L"p", SL_AUTO), program);
    // "q" is not registered yet, so it would have to be created, and that needs a resolved
    // language.
    EXPECT_EQ(ThrownMessage([&] { manager.GetOrCreate(L"q", SL_AUTO); }), c_unsupported);
    EXPECT_EQ(ThrownMessage([&] { manager.GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO); }), c_unsupported);
}

TEST(CShaderProgramManager, CreationNeedsTheProgramCapabilities)
{
    // The first two columns are the capabilities, the other three say what may then be created. A
    // fragment shader needs only the fragment capability, while a vertex shader and a program need
    // both.
    const struct
    {
        bool vertexPrograms, fragmentPrograms, program, vertex, fragment;
    } cases[] = {
        {true, true, true, true, true},
        {false, true, false, false, true},
        {true, false, false, false, false},
        {false, false, false, false, false},
    };
    for (const auto& c : cases) {
        Backends backends(CRenderConfigManager::RS_OPENGL);
        // The capabilities are changed before the manager is asked for, and a refused creation
        // gives null, not an exception.
        CRenderEngineCapabilities& caps = backends.Backend().Capabilities();
        if (!c.vertexPrograms)
            caps.UnsetCapability(CAP_VERTEX_PROGRAMS);
        if (!c.fragmentPrograms)
            caps.UnsetCapability(CAP_FRAGMENT_PROGRAMS);
        CShaderProgramManager& manager = backends.Manager();
        // Labels a failure with two digits, vertex then fragment: "10" means vertex programs only.
        const std::string what = std::to_string(c.vertexPrograms) + std::to_string(c.fragmentPrograms);
        EXPECT_EQ(manager.GetOrCreate(L"p", SL_AUTO) != nullptr, c.program) << what;
        EXPECT_EQ(manager.GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO) != nullptr, c.vertex) << what;
        EXPECT_EQ(manager.GetOrCreateShader(L"f", CShader::ST_FRAGMENT, SL_AUTO) != nullptr, c.fragment) << what;
        // A refused request must not reach the backend, so the number of creations equals the
        // number of allowed ones: 3 in the first case, 1 in the second and 0 in the others.
        EXPECT_EQ(backends.Log(1).Count("Create"), int(c.program) + int(c.vertex) + int(c.fragment)) << what;
    }
}

// Gives each test a new RS_OPENGL backend, so registries and logs start empty.
class ShaderProgramManager : public ::testing::Test
{
protected:
    // A program "p" of the stages "pv" and "pf", registered under their names.
    CShaderProgram* MakeProgram(const std::wstring& name = L"p")
    {
        CShaderProgram* program = Manager().GetOrCreate(name, SL_AUTO);
        program->SetVertexShader(Manager().GetOrCreateShader(name + L"v", CShader::ST_VERTEX, SL_AUTO));
        program->SetFragmentShader(Manager().GetOrCreateShader(name + L"f", CShader::ST_FRAGMENT, SL_AUTO));
        return program;
    }
    CShaderProgramManager& Manager() { return m_backends.Manager(); }
    CCallLog& Log() { return m_backends.Log(1); }

    Backends m_backends{CRenderConfigManager::RS_OPENGL};
};

TEST_F(ShaderProgramManager, UnloadKeepsEntriesUnloadAndRemoveDropsProgramAndStages)
{
    CShaderProgram* program = MakeProgram();
    // Touch loads the program, which gives the following Unload something to undo. The log is then
    // cleared of everything the setup caused.
    program->Touch();
    Log().Clear();
    Manager().Unload(L"p", true, SL_AUTO);
    // The two stages are unloaded before the program that uses them.
    EXPECT_EQ(Log().Matching("UnloadResource"),
              (std::vector<std::string>{"UnloadResource(pv)", "UnloadResource(pf)", "UnloadResource(p)"}));
    // Unloading goes back one step, to GENERATED, and the program stays registered, so the same
    // pointer is found again.
    EXPECT_EQ(program->GetState(), CResource::STATE_GENERATED);
    EXPECT_EQ(Manager().GetOrCreate(L"p", SL_AUTO), program);

    Log().Clear();
    Manager().Unload(L"p", false, SL_AUTO);
    EXPECT_EQ(Log().Matching("UnloadResource"), std::vector<std::string>{"UnloadResource(p)"});

    // These references keep the old objects alive after their removal. Without them the pointers
    // would dangle, and a new object might even get the same address, which would make the
    // EXPECT_NE comparisons below meaningless.
    const CRefPtr<CShaderProgram> held = program;
    const CRefPtr<CShader> vertex = program->GetVertexShader();
    Manager().UnloadAndRemove(L"p", true, SL_AUTO);
    EXPECT_EQ(held->GetRefCount(), 1) << "the registry let go of the program";
    // One reference is the variable here, the other belongs to the program, which still uses the
    // stage.
    EXPECT_EQ(vertex->GetRefCount(), 2) << "the registry let go of the stage";
    Log().Clear();
    EXPECT_NE(Manager().GetOrCreate(L"p", SL_AUTO), program);
    EXPECT_NE(Manager().GetOrCreateShader(L"pv", CShader::ST_VERTEX, SL_AUTO), vertex.get());
    EXPECT_NE(Manager().GetOrCreateShader(L"pf", CShader::ST_FRAGMENT, SL_AUTO), held->GetFragmentShader());
    // The program and both stages had left their registries, so each of the three requests above
    // made a new object.
    EXPECT_EQ(Log().Count("Create"), 3);

    // Names that are not registered must be ignored; an exception here would fail the test.
    Manager().UnloadAndRemove(L"absent", true, SL_AUTO);
    Manager().Unload(L"absent", true, SL_AUTO);
}

TEST_F(ShaderProgramManager, UnloadAndRemoveWithoutStagesKeepsThem)
{
    CShaderProgram* program = MakeProgram();
    CShader* vertex = program->GetVertexShader();
    // With false only the program leaves its registry. The stage's own entry keeps it alive and is
    // found under the same pointer.
    Manager().UnloadAndRemove(L"p", false, SL_AUTO);
    EXPECT_EQ(Manager().GetOrCreateShader(L"pv", CShader::ST_VERTEX, SL_AUTO), vertex);
}

TEST_F(ShaderProgramManager, SingleStagesUnloadAndRemove)
{
    CShader* vertex = Manager().GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO);
    // The same name is used on purpose, to show that the stage type is part of the lookup.
    CShader* fragment = Manager().GetOrCreateShader(L"v", CShader::ST_FRAGMENT, SL_AUTO);
    EXPECT_NE(vertex, fragment) << "each stage type has its own registry";
    Manager().UnloadShader(L"v", CShader::ST_FRAGMENT, SL_AUTO);
    // Only one of the two stages called "v" is unloaded, and the next line shows that its entry
    // survives.
    EXPECT_EQ(Log().Count("UnloadResource(v)"), 1);
    EXPECT_EQ(Manager().GetOrCreateShader(L"v", CShader::ST_FRAGMENT, SL_AUTO), fragment);

    Manager().UnloadAndRemoveShader(L"v", CShader::ST_FRAGMENT, SL_AUTO);
    Manager().UnloadAndRemoveShader(L"absent", CShader::ST_FRAGMENT, SL_AUTO);
    // Removing the fragment stage must not take away the vertex stage of the same name.
    EXPECT_EQ(Manager().GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO), vertex);
    EXPECT_EQ(Log().Count("CreateShader(v,1)"), 1);
    Manager().GetOrCreateShader(L"v", CShader::ST_FRAGMENT, SL_AUTO);
    // The count rises from 1 to 2 because the removed stage has to be made anew.
    EXPECT_EQ(Log().Count("CreateShader(v,1)"), 2);
}

TEST_F(ShaderProgramManager, InternalProgramsRegisterTheirStagesWithoutReplacing)
{
    // Occupies the name "v" so that the vertex stage created below meets a taken name, while "f"
    // is still free.
    CShader* registered = Manager().GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO);
    // The stages made by hand write to a log of their own, which keeps them out of the counts
    // taken from the factory's log.
    const auto log = std::make_shared<CCallLog>();
    const CRefPtr<CTestShader> vertex = new CTestShader(L"v", CShader::ST_VERTEX, log);
    const CRefPtr<CTestShader> fragment = new CTestShader(L"f", CShader::ST_FRAGMENT, log);
    fragment->LoadShaderFromStr("fragment source");
    // Loading gives the fragment stage its size, the 15 characters of its source, and that has to
    // happen before it is added for the memory figure to include it.
    fragment->Touch();
    const std::uint64_t before = Manager().GetAllocatedMainMemSize();

    CShaderProgram* program = Manager().AddInternalShaderProgram(vertex.get(), fragment.get(), L"internal", SL_AUTO);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetVertexShader(), vertex.get());
    EXPECT_EQ(program->GetFragmentShader(), fragment.get());
    EXPECT_EQ(Manager().GetOrCreate(L"internal", SL_AUTO), program);
    EXPECT_EQ(Manager().GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO), registered)
        << "a taken stage name keeps its earlier entry";
    EXPECT_EQ(Manager().GetOrCreateShader(L"f", CShader::ST_FRAGMENT, SL_AUTO), fragment.get());
    // Both stages count towards the memory figure, including the vertex stage that did not get a
    // registry entry because its name was taken.
    EXPECT_EQ(Manager().GetAllocatedMainMemSize(), before + fragment->GetSize() + vertex->GetSize());
    EXPECT_EQ(fragment->GetSize(), std::string("fragment source").size());

    // Removing the program with its stages leaves the other stage that has the name.
    Manager().UnloadAndRemove(L"internal", true, SL_AUTO);
    // The removal has to compare the stage itself and not just the name; otherwise the unrelated
    // stage registered as "v" would be dropped.
    EXPECT_EQ(Manager().GetOrCreateShader(L"v", CShader::ST_VERTEX, SL_AUTO), registered);
    Log().Clear();
    Manager().GetOrCreateShader(L"f", CShader::ST_FRAGMENT, SL_AUTO);
    EXPECT_EQ(Log().Count("CreateShader(f,1)"), 1) << "the program's own stage left the registry";
}

TEST_F(ShaderProgramManager, InternalProgramUnderATakenNameIsTheRegisteredOne)
{
    CShaderProgram* existing = MakeProgram(L"p");
    CShader* vertex = Manager().GetOrCreateShader(L"other", CShader::ST_VERTEX, SL_AUTO);
    Log().Clear();
    // The registered program comes back unchanged. The stage passed in is not attached to it, as
    // the next check shows, and nothing new is created.
    EXPECT_EQ(Manager().AddInternalShaderProgram(vertex, nullptr, L"p", SL_AUTO), existing);
    EXPECT_EQ(existing->GetVertexShader(), Manager().GetOrCreateShader(L"pv", CShader::ST_VERTEX, SL_AUTO));
    EXPECT_EQ(Log().Count("Create"), 0);
}

TEST_F(ShaderProgramManager, UnloadAllKeepsEntriesUnloadAndRemoveAllStartsOver)
{
    // Only "a" is loaded; "b" is registered but never touched.
    MakeProgram(L"a")->Touch();
    MakeProgram(L"b");
    Log().Clear();
    Manager().UnloadAll(SL_AUTO);
    // The figures are the numbers of vertex shaders, fragment shaders and programs handed over:
    // two programs with one stage of each type.
    EXPECT_EQ(Log().Matching("UnloadAllResources"), std::vector<std::string>{"UnloadAllResources(2,2,2)"});
    EXPECT_EQ(Log().Count("UnloadProgram(a)"), 1);

    CShader* loaded = Manager().GetOrCreateShader(L"loaded", CShader::ST_FRAGMENT, SL_AUTO);
    loaded->LoadShaderFromStr("source");
    loaded->Touch();
    // A program may be added with a missing stage. The loaded fragment stage makes the memory
    // figure rise above 0, so the reset to 0 further down proves something.
    Manager().AddInternalShaderProgram(nullptr, loaded, L"c", SL_AUTO);
    EXPECT_GT(Manager().GetAllocatedMainMemSize(), 0u);

    Manager().UnloadAndRemoveAll(SL_AUTO);
    EXPECT_EQ(Manager().GetAllocatedMainMemSize(), 0u);
    Log().Clear();
    Manager().GetOrCreate(L"a", SL_AUTO);
    // The registries are empty after the removal, so "a" is created again and not found.
    EXPECT_EQ(Log().Matching("Create"), std::vector<std::string>{"CreateShaderProgram(a)"});
}

TEST_F(ShaderProgramManager, MemoryReportIsNotAvailable)
{
    std::wostringstream out;
    EXPECT_EQ(ThrownMessage([&] { Manager().DumpMemoryInfo(out); }), L"Not implemented.");
}

TEST(CShaderProgramManager, DestructionUnloadsTheAutomaticLanguageAndDeletesImplementations)
{
    Backends backends(CRenderConfigManager::RS_OPENGL, {2});
    {
        // A manager of its own rather than the shared instance, in a block so that its destructor
        // runs before the logs are read. The logs are cleared inside the block, which leaves only
        // what the destructor causes.
        CShaderProgramManager manager;
        manager.GetOrCreate(L"glsl", SL_GLSL);
        manager.GetOrCreate(L"hlsl", SL_HLSL);
        backends.Log(1).Clear();
        backends.Log(2).Clear();
    }
    // With RS_OPENGL selected the automatic language is served by factory 1, so its single program
    // is unloaded before the implementation is deleted. Factory 2 sees only the deletion, without
    // any unloading of "hlsl".
    EXPECT_EQ(backends.Log(1).Calls(),
              (std::vector<std::string>{"UnloadAllResources(0,0,1)", "Unload(glsl)", "~Impler()"}));
    EXPECT_EQ(backends.Log(2).Calls(), std::vector<std::string>{"~Impler()"});
}

} // namespace
} // namespace kbe::test
