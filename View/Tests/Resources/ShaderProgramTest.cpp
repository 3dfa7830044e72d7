// Shader programs: stages, logarithmic depth and clip defines (also on shared stages),
// completeness, uniform routing, the program-kind table and source parts.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestShaders.h"

#include <Brannick/GShaderProgram.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

using U = CShaderUniform;

// Drives shader programs and their stages through test doubles that write their calls to one
// shared log, so the order of work across a program and its stages can be compared as a list of
// strings. The fixture's builders create stages with a source and attach them through the
// program's own setters, which already adjust the stage to the program's settings. The tests then
// change settings, touch or unload, and read back defines, uniforms, state and stage pointers.
// Much of this rests on sharing: a stage used by several programs is copied before an edit. The
// program-kind table and the source-part helper are tested without the fixture.
class ShaderProgram : public ::testing::Test
{
protected:
    // The default source only has to be non-empty, because a stage that is not yet loaded counts
    // as complete once it has one. Pass "" to get an incomplete stage.
    CRefPtr<CTestShader> Stage(CShader::EnShaderType type, const std::wstring& name, const std::string& source = "S")
    {
        CRefPtr<CTestShader> stage = new CTestShader(name, type, m_log);
        stage->LoadShaderFromStr(source);
        return stage;
    }
    CRefPtr<CTestShaderProgram> Program(const std::wstring& name) { return new CTestShaderProgram(name, m_log); }
    // Both setters run even for a null stage. Callers keep their own reference to each stage, and
    // that reference alone does not make the stage count as shared when the program edits it.
    CRefPtr<CTestShaderProgram> Program(const std::wstring& name, CShader* vertex, CShader* fragment)
    {
        CRefPtr<CTestShaderProgram> program = Program(name);
        program->SetVertexShader(vertex);
        program->SetFragmentShader(fragment);
        return program;
    }

    static bool HasLogDepth(const CShader& stage) { return stage.GetPreprocessDefines().count("LOG_DEPTH") != 0; }
    // Sorted so that the expected lists do not depend on the order of the uniform container.
    static std::vector<std::string> UniformNames(const CShader& stage)
    {
        std::vector<std::string> names;
        for (const auto& [name, uniform] : stage.GetUniforms())
            names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns -1 for a define that is absent, which keeps it apart from one that is present with
    // the value 0. No test here sets a negative define.
    static float Define(const CShader& stage, const std::string& name)
    {
        const auto it = stage.GetPreprocessDefines().find(name);
        return it == stage.GetPreprocessDefines().end() ? -1.0f : it->second;
    }

    std::shared_ptr<CCallLog> m_log = std::make_shared<CCallLog>();
};

TEST_F(ShaderProgram, FreshProgramDefaults)
{
    const auto program = Program(L"p");
    EXPECT_EQ(program->GetVertexShader(), nullptr);
    EXPECT_EQ(program->GetFragmentShader(), nullptr);
    EXPECT_TRUE(program->GetGLSLAutoAttributeLocationEnabled());
    EXPECT_TRUE(program->GetAngleAutoAttributeLocationEnabled());
    EXPECT_FALSE(program->GetLogDepthEnabled());
    // Without a vertex stage there is nothing to complete.
    EXPECT_FALSE(program->IsCompleted());
    EXPECT_FALSE(program->IsContainAutoLinkUniform());
}

TEST_F(ShaderProgram, VertexOnlyIsCompleteButNeverSupported)
{
    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    const auto program = Program(L"p", vertex.get(), nullptr);
    EXPECT_TRUE(program->IsCompleted());
    EXPECT_FALSE(program->IsSupported());

    // The empty source makes this stage incomplete, so attaching it turns the result from true to
    // false. A fragment stage may be absent, but once present it is checked.
    const auto fragment = Stage(CShader::ST_FRAGMENT, L"f", "");
    program->SetFragmentShader(fragment.get());
    EXPECT_FALSE(program->IsCompleted()) << "a present fragment stage must be complete too";
}

// Each failing row breaks exactly one of the three results, so a check that was dropped from the
// completeness query shows up under its own label.
TEST_F(ShaderProgram, CompletenessOnceLoadedNeedsCompiledStagesAndALink)
{
    const struct
    {
        const char* what;
        bool vertexCompiles, fragmentCompiles, links, complete;
    } cases[] = {
        {"all good", true, true, true, true},
        {"link fails", true, true, false, false},
        {"vertex fails", false, true, true, false},
        {"fragment fails", true, false, true, false},
    };
    for (const auto& c : cases) {
        const auto vertex = Stage(CShader::ST_VERTEX, L"v");
        const auto fragment = Stage(CShader::ST_FRAGMENT, L"f");
        const auto program = Program(L"p", vertex.get(), fragment.get());
        // The results must be set before Touch, since that is when the stages compile and the
        // program links.
        vertex->SetCompileResult(c.vertexCompiles, "vertex error");
        fragment->SetCompileResult(c.fragmentCompiles, "fragment error");
        program->SetLinkResult(c.links, "link error");
        program->Touch();
        // Loaded only says that the load ran. A failed compile or link still ends in this state,
        // so callers have to ask IsCompleted for success.
        EXPECT_EQ(program->GetState(), CResource::STATE_LOADED) << c.what;
        EXPECT_EQ(program->IsCompleted(), c.complete) << c.what;
        // A compile failure in a stage does not appear as a link error of the program. Only the
        // "link fails" row leaves one.
        EXPECT_EQ(program->GetShaderError().IsNoLinkError(), c.links) << c.what;
    }
}

TEST_F(ShaderProgram, TouchAndUnloadCascadeToTheStagesFirst)
{
    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    const auto fragment = Stage(CShader::ST_FRAGMENT, L"f");
    const auto program = Program(L"p", vertex.get(), fragment.get());
    // The program can link only stages that are already compiled, so each stage is generated and
    // loaded, vertex first, before the program generates and links itself.
    program->Touch();
    EXPECT_EQ(m_log->Calls(),
              (std::vector<std::string>{"GenerateShader(v)", "LoadShader(v)", "GenerateShader(f)", "LoadShader(f)",
                                        "GenerateProgram(p)", "LinkProgram(p)"}));
    // Drops the entries from Touch so that the next list holds the unload alone.
    m_log->Clear();
    program->Unload();
    EXPECT_EQ(m_log->Calls(),
              (std::vector<std::string>{"Unload(p)", "UnloadShader(v)", "UnloadShader(f)", "UnloadProgram(p)"}));
    // Unloading takes a stage back to generated, not to created, so it can be loaded again without
    // being generated anew.
    EXPECT_EQ(vertex->GetState(), CResource::STATE_GENERATED);
}

TEST_F(ShaderProgram, LogDepthAddsAndRemovesDefinesAndCameraUniforms)
{
    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    const auto fragment = Stage(CShader::ST_FRAGMENT, L"f");
    const auto program = Program(L"p", vertex.get(), fragment.get());

    program->SetLogDepthEnabled(false);
    EXPECT_EQ(m_log->Count("Unload("), 0) << "switching to the current value does nothing";

    program->SetLogDepthEnabled(true);
    EXPECT_TRUE(program->GetLogDepthEnabled());
    EXPECT_EQ(Define(*vertex, "LOG_DEPTH"), 1.0f);
    EXPECT_EQ(Define(*fragment, "LOG_DEPTH"), 1.0f);
    // The additions differ by stage: the vertex stage gets both camera distances, the fragment
    // stage only the far one.
    EXPECT_EQ(UniformNames(*vertex), (std::vector<std::string>{"Far", "Near"}));
    EXPECT_EQ(UniformNames(*fragment), (std::vector<std::string>{"Far"}));
    EXPECT_EQ(vertex->GetUniforms().at("Near")->GetAutoLinkSourceType(), U::ALST_CAMERA_NEAR_CULLING);
    EXPECT_EQ(vertex->GetUniforms().at("Far")->GetAutoLinkSourceType(), U::ALST_CAMERA_FAR_CULLING);
    EXPECT_EQ(fragment->GetUniforms().at("Far")->GetAutoLinkSourceType(), U::ALST_CAMERA_FAR_CULLING);
    EXPECT_TRUE(program->IsContainAutoLinkUniform());
    // The source has no version line, so the assembled text opens with an empty line before the
    // define.
    EXPECT_EQ(vertex->GetShaderStr(), "\n#define LOG_DEPTH 1\nS");

    // Switching off takes away the uniforms as well as the define. These stages had none of their
    // own, so their maps end up empty.
    program->SetLogDepthEnabled(false);
    for (const CShader* stage : {static_cast<CShader*>(vertex.get()), static_cast<CShader*>(fragment.get())}) {
        EXPECT_FALSE(HasLogDepth(*stage));
        EXPECT_TRUE(stage->GetUniforms().empty());
    }
    // One unload for switching on and one for switching off. The first call, which changed
    // nothing, adds none.
    EXPECT_EQ(m_log->Count("Unload(p)"), 2);
}

TEST_F(ShaderProgram, StagesSetLaterFollowTheSwitch)
{
    const auto program = Program(L"p");
    // No stage is attached yet, so the program has to remember the switch and apply it in the
    // setter.
    program->SetLogDepthEnabled(true);
    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    program->SetVertexShader(vertex.get());
    EXPECT_TRUE(HasLogDepth(*vertex)) << "a stage set after the switch gets the additions";

    const auto other = Program(L"q");
    const auto carried = Stage(CShader::ST_FRAGMENT, L"f");
    // Prepared by hand to look like a stage that comes from a program with the switch on, plus a
    // "Near" uniform that the switch never adds to a fragment stage. Only the define and "Far" are
    // taken away, by name, whoever added them.
    carried->AddPreprocessDefine(L"LOG_DEPTH", 1.0f);
    carried->AddAutoLinkUniform("Far", U::ALST_CAMERA_FAR_CULLING);
    carried->AddAutoLinkUniform("Near", U::ALST_CAMERA_NEAR_CULLING);
    other->SetFragmentShader(carried.get());
    EXPECT_FALSE(HasLogDepth(*carried)) << "a stage set while the switch is off loses the additions";
    EXPECT_EQ(UniformNames(*carried), (std::vector<std::string>{"Near"})) << "a fragment stage keeps other uniforms";

    m_log->Clear();
    other->SetFragmentShader(carried.get());
    EXPECT_TRUE(m_log->Calls().empty()) << "setting the same stage again does nothing";
}

// The plane count is written as at least 6, so 2 becomes 6, 6 stays and 9 stays 9. The volume
// count is written as given, and 0 still produces a define.
TEST_F(ShaderProgram, ClipParametersDefinePlaneAndVolumeCounts)
{
    const struct
    {
        unsigned planes, volumes;
        float vertexPlanes, fragmentPlanes, fragmentVolumes;
    } cases[] = {
        {2, 0, 6, 6, 0},
        {6, 1, 6, 6, 1},
        {9, 3, 9, 9, 3},
    };
    for (const auto& c : cases) {
        const auto vertex = Stage(CShader::ST_VERTEX, L"v");
        const auto fragment = Stage(CShader::ST_FRAGMENT, L"f");
        const auto program = Program(L"p", vertex.get(), fragment.get());
        // Attaching the stages may have logged calls already, and the count below is meant for the
        // parameter change alone.
        m_log->Clear();
        program->SetClipVolumeParameters(c.planes, c.volumes);
        EXPECT_EQ(Define(*vertex, "iClipPlaneCount"), c.vertexPlanes);
        EXPECT_EQ(Define(*fragment, "iClipPlaneCount"), c.fragmentPlanes);
        EXPECT_EQ(Define(*fragment, "iClipPlaneVolumeCount"), c.fragmentVolumes);
        EXPECT_EQ(Define(*vertex, "iClipPlaneVolumeCount"), -1.0f) << "volumes are the fragment stage's";
        // One change of parameters unloads the program once, although it writes three defines on
        // two stages.
        EXPECT_EQ(m_log->Count("Unload(p)"), 1);
    }

    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    const auto lone = Program(L"p", vertex.get(), nullptr);
    lone->SetClipVolumeParameters(7, 2);
    EXPECT_EQ(Define(*vertex, "iClipPlaneCount"), 7.0f) << "a missing fragment stage is left out";
}

// Stages are shared by name: one program's settings must not reach another program that
// uses the same stage.
TEST_F(ShaderProgram, SettingsOfOneProgramLeaveSharedStagesAlone)
{
    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    const auto fragment = Stage(CShader::ST_FRAGMENT, L"f");
    // Stands for a uniform the stage's owner added, to show what a copy of the stage does with it.
    const CRefPtr<CShaderUniform> colour = new CShaderUniform("colour", CColor::Blue);
    vertex->AddInternalUniform(colour.get());
    const auto a = Program(L"a", vertex.get(), fragment.get());
    const auto b = Program(L"b", vertex.get(), fragment.get());

    // Both programs hold the stages by now, so this first edit has to give the program its own
    // copies. The clip parameters that follow go to those copies.
    a->SetLogDepthEnabled(true);
    a->SetClipVolumeParameters(8, 2);
    EXPECT_NE(a->GetVertexShader(), vertex.get()) << "the shared stage was copied for the program";
    EXPECT_NE(a->GetFragmentShader(), fragment.get());
    EXPECT_EQ(b->GetVertexShader(), vertex.get());
    EXPECT_FALSE(HasLogDepth(*vertex));
    EXPECT_TRUE(vertex->GetPreprocessDefines().empty());
    EXPECT_EQ(UniformNames(*vertex), std::vector<std::string>{"colour"});

    // A copy keeps the name, type and source of the shared stage, but starts uncompiled because
    // its defines differ.
    const CShader& own = *a->GetVertexShader();
    EXPECT_EQ(own.GetName(), L"v");
    EXPECT_EQ(own.GetType(), CShader::ST_VERTEX);
    EXPECT_EQ(own.GetOrignalShaderStr(), "S");
    EXPECT_EQ(own.GetState(), CResource::STATE_CREATED) << "the copy compiles on the next Touch";
    // Defines are sorted by bytes, so the uppercase "LOG_DEPTH" comes before "iClipPlaneCount"
    // whatever the order of the calls.
    EXPECT_EQ(own.GetShaderStr(), "\n#define LOG_DEPTH 1\n#define iClipPlaneCount 8\nS");
    EXPECT_EQ(own.GetUniforms().at("colour").get(), colour.get()) << "the owner's uniforms stay shared";
    EXPECT_EQ(Define(*a->GetFragmentShader(), "iClipPlaneVolumeCount"), 2.0f);

    // Kept for comparing addresses: a second copy here would mean that every change of a setting
    // replaces the stage.
    const CShader* ownBefore = a->GetVertexShader();
    a->SetLogDepthEnabled(false);
    EXPECT_EQ(a->GetVertexShader(), ownBefore) << "a stage only this program holds is edited in place";

    // The first program edited the stage it alone held; a later program that shares it and
    // has the switch off gets a copy without the additions.
    const auto alone = Stage(CShader::ST_VERTEX, L"w");
    const auto c = Program(L"c", alone.get(), nullptr);
    // The test's own reference to the stage does not count as another user, so the program edits
    // it in place.
    c->SetLogDepthEnabled(true);
    EXPECT_EQ(c->GetVertexShader(), alone.get());
    // This program wants the stage without the additions while the first one still needs them, so
    // neither can have its way on the same object and the newcomer gets a copy.
    const auto d = Program(L"d", alone.get(), nullptr);
    EXPECT_TRUE(HasLogDepth(*alone)) << "the other program's stage keeps its additions";
    EXPECT_FALSE(HasLogDepth(*d->GetVertexShader()));

    const auto e = Program(L"e");
    // The switch goes on before the stage is set, so the stage already carries what this program
    // wants and no copy is needed, even though another program uses it.
    e->SetLogDepthEnabled(true);
    e->SetVertexShader(alone.get());
    EXPECT_EQ(e->GetVertexShader(), alone.get()) << "a stage that already is as wanted is shared as it is";
}

TEST_F(ShaderProgram, CopiesShareStagesButNotEdits)
{
    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    const auto original = Program(L"p", vertex.get(), nullptr);
    const CRefPtr<CTestShaderProgram> copy = new CTestShaderProgram(*original);
    EXPECT_EQ(copy->GetVertexShader(), vertex.get());
    // The copy starts with a reference count of its own instead of taking over the original's.
    EXPECT_EQ(copy->GetRefCount(), 1);

    // Copying a program makes its stage shared, so an edit through the copy must first part it
    // from the original.
    copy->SetClipVolumeParameters(10, 0);
    EXPECT_NE(copy->GetVertexShader(), vertex.get());
    EXPECT_TRUE(vertex->GetPreprocessDefines().empty());

    original.get()->SetVertexShader(nullptr);
    // With no stage left, setting parameters must cope with two null stages, and the detached
    // stage must not be reached any more.
    original->SetClipVolumeParameters(10, 0);
    EXPECT_TRUE(vertex->GetPreprocessDefines().empty());
}

// The logged call names the stage, the uniform and the program. Stage 0 is the vertex stage and 1
// the fragment stage, while the values 2 and -1 are dropped without a call.
TEST_F(ShaderProgram, UniformsGoToTheNamedStage)
{
    const auto vertex = Stage(CShader::ST_VERTEX, L"v");
    const auto fragment = Stage(CShader::ST_FRAGMENT, L"f");
    const auto program = Program(L"p", vertex.get(), fragment.get());
    const CRefPtr<CShaderUniform> uniform = new CShaderUniform("u", 1.0f);
    const struct
    {
        int stage;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"ApplyUniformData(v,u,p)"}},
        {1, {"ApplyUniformData(f,u,p)"}},
        {2, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        m_log->Clear();
        program->ApplyUniformData(uniform.get(), CShader::EnShaderType(c.stage));
        EXPECT_EQ(m_log->Calls(), c.calls) << "stage " << c.stage;
    }
    // From here the stage value is valid but nothing is attached under it, which is a different
    // path from the unknown values above.
    program->SetFragmentShader(nullptr);
    m_log->Clear();
    program->ApplyUniformData(uniform.get(), CShader::ST_FRAGMENT);
    EXPECT_TRUE(m_log->Calls().empty()) << "a missing stage takes nothing";
}

TEST(CShaderProgramBuffer, NamesAndParkedPrograms)
{
    using B = CShaderProgramBuffer;
    CShaderProgramBuffer buffer;
    const struct
    {
        B::EnShaderType type;
        const wchar_t* name;
    } rows[] = {
        {B::SPT_NONE, L""},
        {B::SPT_THICKNESS_LINE, L"ThicknessLine"},
        {B::SPT_THICKNESS_LINE_DOT, L"ThicknessLineDot"},
        {B::SPT_THICKNESS_LINE_ARC, L"ThicknessLineArc"},
        {B::SPT_TEXT_SHAPE, L"TextShape"},
        {B::SPT_THICKNESS_LINE_SMOOTH, L"ThicknessLineSmooth"},
    };
    // The names are there from construction, while each program slot stays empty until something
    // is added.
    for (const auto& row : rows) {
        EXPECT_EQ(buffer.GetShaderProgramName(row.type), row.name);
        EXPECT_EQ(buffer.GetShaderProgram(row.type), nullptr);
    }

    const auto log = std::make_shared<CCallLog>();
    const CRefPtr<CTestShaderProgram> program = new CTestShaderProgram(L"p", log);
    // Only the first of these three calls stores anything: kind 0 and the value 6 are ignored, so
    // neither writes outside the usable slots.
    buffer.AddToBuffer(B::SPT_TEXT_SHAPE, program.get());
    buffer.AddToBuffer(B::SPT_NONE, program.get());
    buffer.AddToBuffer(static_cast<B::EnShaderType>(6), program.get());
    EXPECT_EQ(buffer.GetShaderProgram(B::SPT_TEXT_SHAPE), program.get());
    EXPECT_EQ(buffer.GetShaderProgram(B::SPT_NONE), nullptr) << "kind 0 holds nothing";
    EXPECT_EQ(buffer.GetShaderProgram(static_cast<B::EnShaderType>(6)), nullptr);
    // Lookups must check the lower bound too, and an unknown kind gives an empty name.
    EXPECT_EQ(buffer.GetShaderProgramName(B::EnShaderType(-1)), L"");
    // The only reference is the test's own. Whoever parks a program must keep it alive for as long
    // as it may be looked up.
    EXPECT_EQ(program->GetRefCount(), 1) << "the table does not hold programs";

    // Copying the table takes over the parked pointers as well as the names, again without owning
    // the programs.
    const CShaderProgramBuffer copy(buffer);
    EXPECT_EQ(copy.GetShaderProgram(B::SPT_TEXT_SHAPE), program.get());
    EXPECT_EQ(copy.GetShaderProgramName(B::SPT_THICKNESS_LINE_ARC), L"ThicknessLineArc");
}

// The two parts come first, in the order given, then the body wrapped in main, which is written
// even for an empty body. Parts must bring their own line ends: "b" without one runs straight into
// "void main".
TEST(CShaderProgramPartAssemblyHelper, AssemblesPartsAroundTheMainBody)
{
    using H = CShaderProgramPartAssemblyHelper;
    EXPECT_EQ(H::AssemblyShaderProgramString("", "", "x = 1;\n"), "void main() {\nx = 1;\n}\n");
    EXPECT_EQ(H::AssemblyShaderProgramString("uniform float a;\n", "float f() { return a; }\n", ""),
              "uniform float a;\nfloat f() { return a; }\nvoid main() {\n}\n");
    EXPECT_EQ(H::AssemblyShaderProgramString("a", "b", "c"), "abvoid main() {\nc}\n") << "no separator is added";
}

// Reading adds the line end that assembly relies on, so a part file need not end with one. A NUL
// byte stops the reading before that line end is added.
TEST(CShaderProgramPartAssemblyHelper, ReadsPartFilesWithALineEnd)
{
    using H = CShaderProgramPartAssemblyHelper;
    CTempDir dir;
    const struct
    {
        const char* what;
        // Built with an explicit length where the bytes contain a NUL, as a plain literal would
        // lose everything after it.
        std::string bytes;
        std::string part;
    } cases[] = {
        {"a part", "float f();", "float f();\n"},
        {"an empty file", "", "\n"},
        {"a NUL ends the part without a line end", std::string("abc\0def", 7), "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(H::LoadShaderPartStringFromFile(dir.WriteFile("part.glsl", c.bytes).wstring()), c.part) << c.what;

    CLogCapture log;
    // A missing file gives an empty string, unlike an empty file, which gives a single line end.
    EXPECT_EQ(H::LoadShaderPartStringFromFile((dir.Path() / "missing.glsl").wstring()), "");
    EXPECT_TRUE(log.Entries().empty()) << "a missing part is not logged";
}

} // namespace
} // namespace kbe::test
