// Shader stages: the assembled source, reading files, uniforms, the error record and the
// completeness and support queries.

#include "Support/CommaLocale.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestShaders.h"

#include <Brannick/GShader.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kbe::test {
namespace {

// Checks a single shader stage through a test double, without a graphics context. A stage keeps
// its original source, version and defines apart and assembles the final text from them, so most
// tests change one of these and compare the text. Others follow the uniform map, the reference
// counts and the error record. Completeness depends on the source until the stage is loaded and on
// the compile result after that, while support also needs a backend that lists the stage's
// profile.
CRefPtr<CTestShader> MakeStage(CShader::EnShaderType type = CShader::ST_VERTEX, std::wstring name = L"stage")
{
    return new CTestShader(name, type, std::make_shared<CCallLog>());
}

// The text is the version line, the defines in byte order, then the source. A source that starts
// with its own version line gives that line up to the top, losing blank space before it and having
// "\r\n" turned into "\n". With nothing added, the source passes through byte for byte.
TEST(CShader, AssemblesVersionDefinesAndSource)
{
    const struct
    {
        const char* what;
        std::wstring version;
        // A vector rather than a map, because the sorting and the last-value rule can only be seen
        // if the order of the calls is kept.
        std::vector<std::pair<std::wstring, float>> defines; // in the order added
        std::string source;
        std::string expected;
    } cases[] = {
        {"source alone, byte for byte", L"", {}, "void main() {}\r\n\t", "void main() {}\r\n\t"},
        {"source with its own version, nothing added", L"", {}, "#version 330\nbody", "#version 330\nbody"},
        {"version alone", L"#version 120", {}, "S", "#version 120\nS"},
        {"defines sort by bytes, uppercase first",
         L"V",
         {{L"b", 2.0f}, {L"A", 0.25f}},
         "S",
         "V\n#define A 0.25\n#define b 2\nS"},
        {"defines without a version start with an empty line", L"", {{L"X", 1.0f}}, "S", "\n#define X 1\nS"},
        {"values as a default stream writes them",
         L"V",
         {{L"a", 1000000.0f}, {L"b", 0.5f}, {L"c", 6.0f}, {L"d", 1.23456789f}, {L"e", -3.0f}},
         "",
         "V\n#define a 1e+06\n#define b 0.5\n#define c 6\n#define d 1.23457\n#define e -3\n"},
        {"setting a define twice keeps the last value", L"V", {{L"N", 1.0f}, {L"N", 4.0f}}, "S", "V\n#define N 4\nS"},
        // The compiler takes "#version" only first: defines go after the source's own line.
        {"the source's version line stays first",
         L"",
         {{L"LOG_DEPTH", 1.0f}},
         "#version 330\nvoid main() {}\n",
         "#version 330\n#define LOG_DEPTH 1\nvoid main() {}\n"},
        {"blank space before the source's version line",
         L"",
         {{L"A", 1.0f}},
         "\n  \r\n# version 150 compatibility\r\nbody",
         "# version 150 compatibility\n#define A 1\nbody"},
        {"a source that is only a version line", L"", {{L"A", 1.0f}}, "#version 110", "#version 110\n#define A 1\n"},
        {"an explicit version replaces the source's", L"#version 120", {}, "#version 330\nbody", "#version 120\nbody"},
        {"a word that only starts like the directive is source",
         L"",
         {{L"A", 1.0f}},
         "#versions\nbody",
         "\n#define A 1\n#versions\nbody"},
    };
    for (const auto& c : cases) {
        const CRefPtr<CTestShader> stage = MakeStage();
        stage->LoadShaderFromStr(c.source);
        // The guard keeps rows without a version free of any version call, so they test a stage
        // where none was set.
        if (!c.version.empty())
            stage->AddVersionDefine(c.version);
        for (const auto& [name, value] : c.defines)
            stage->AddPreprocessDefine(name, value);
        EXPECT_EQ(stage->GetShaderStr(), c.expected) << c.what;
        // Assembly must not write back into the source, or a second assembly would repeat the
        // version line and defines.
        EXPECT_EQ(stage->GetOrignalShaderStr(), c.source) << c.what;
    }
}

// The text follows the current defines each time it is asked for, and removing a name that was
// never added changes nothing.
TEST(CShader, RemovedDefinesLeaveTheTextAndComeBack)
{
    const CRefPtr<CTestShader> stage = MakeStage();
    stage->LoadShaderFromStr("S");
    stage->AddVersionDefine(L"V");
    stage->AddPreprocessDefine(L"A", 1.0f);
    stage->RemovePreprocessCode(L"A");
    stage->RemovePreprocessCode(L"never added");
    EXPECT_EQ(stage->GetShaderStr(), "V\nS");
    stage->AddPreprocessDefine(L"A", 1.0f);
    EXPECT_EQ(stage->GetShaderStr(), "V\n#define A 1\nS");
}

// A stream that follows the process locale could write 0.25 as "0,25", which is not a number in
// shader source.
TEST(CShader, DefineValuesIgnoreTheProcessLocale)
{
    // Must stay in scope until the text has been read, since the locale has to be in force while
    // the value is written.
    const CCommaStreamLocale comma;
    const CRefPtr<CTestShader> stage = MakeStage();
    stage->AddPreprocessDefine(L"A", 0.25f);
    EXPECT_EQ(stage->GetShaderStr(), "\n#define A 0.25\n");
}

TEST(CShader, LoadsFilesUpToTheirFirstNul)
{
    CTempDir dir;
    const struct
    {
        const char* what;
        // Explicit length: "before" is 6 bytes, the NUL 1 and "after" 5, which makes 12. Without
        // it the string would end at the NUL and the row would test nothing.
        std::string bytes;
        std::string source;
    } cases[] = {
        {"whole file", "line 1\r\nline 2\n", "line 1\r\nline 2\n"},
        {"cut at a NUL byte", std::string("before\0after", 12), "before"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        const auto path = dir.WriteFile("Shaders/case.glsl", c.bytes);
        const CRefPtr<CTestShader> stage = MakeStage();
        // Gives the stage an earlier source, so the empty file shows that loading replaces it with
        // nothing and still reports success.
        stage->LoadShaderFromStr("previous");
        EXPECT_TRUE(stage->LoadShaderFromFile(path.wstring())) << c.what;
        EXPECT_EQ(stage->GetOrignalShaderStr(), c.source) << c.what;
    }

    const CRefPtr<CTestShader> empty = MakeStage();
    empty->LoadShaderFromFile(dir.WriteFile("empty.glsl", "").wstring());
    EXPECT_FALSE(empty->IsCompleted()) << "an empty source is not complete before loading";
}

TEST(CShader, UnreadableFilesAreLoggedAndKeepTheSource)
{
    CTempDir dir;
    for (const auto& file : dir.UnreadableFiles(".glsl")) {
        const std::wstring path = file.wstring();
        // A new capture for each file, so that the counts of one entry below belong to this file
        // alone.
        CLogCapture log;
        const CRefPtr<CTestShader> stage = MakeStage();
        stage->LoadShaderFromStr("kept");
        EXPECT_FALSE(stage->LoadShaderFromFile(path));
        EXPECT_EQ(stage->GetOrignalShaderStr(), "kept");
        EXPECT_EQ(log.Count(L"Open File Failed: " + path, LL_FAILED_OPERATION), 1);
        // Together with the line above, this makes the expected message the only one logged.
        EXPECT_EQ(log.Entries().size(), 1u);
        EXPECT_TRUE(stage->GetShaderError().IsNoError()) << "the record is the backend's";
    }
}

TEST(CShader, StringSourcesEndAtTheirNul)
{
    const CRefPtr<CTestShader> stage = MakeStage();
    // A plain literal is read up to its first NUL, so "def" is lost before the stage stores
    // anything.
    stage->LoadShaderFromStr("abc\0def");
    EXPECT_EQ(stage->GetOrignalShaderStr(), "abc");
    // The length of 7 covers 3 letters, the NUL and 3 letters. Unlike a file's contents, a string
    // is not cut at the NUL.
    stage->LoadShaderFromStr(std::string("abc\0def", 7));
    EXPECT_EQ(stage->GetOrignalShaderStr().size(), 7u) << "a string is taken unchanged";
}

TEST(CShader, UniformsAreOnePerNameOfEitherKind)
{
    const CRefPtr<CTestShader> stage = MakeStage();
    EXPECT_FALSE(stage->IsContainAutoLinkUniform());

    const CRefPtr<CShaderUniform> internal = new CShaderUniform("colour", CColor::Red);
    stage->AddInternalUniform(internal.get());
    stage->AddInternalUniform(nullptr);
    // One reference is the test's and one the stage's. The null added before must leave no entry
    // behind.
    EXPECT_EQ(internal->GetRefCount(), 2);
    EXPECT_TRUE(stage->IsContainAutoLinkUniform()) << "internal uniforms count";

    // The returned pointer is borrowed: the stage owns the uniform and releases it when the name
    // is removed or replaced. Here the new uniform takes the place of the internal one with the
    // same name.
    CShaderUniform* linked = stage->AddAutoLinkUniform("colour", CShaderUniform::ALST_MATERIAL_DIFFUSE, 3);
    EXPECT_EQ(stage->GetUniforms().size(), 1u);
    EXPECT_EQ(stage->GetUniforms().at("colour").get(), linked);
    EXPECT_EQ(internal->GetRefCount(), 1) << "the replaced uniform was released";
    EXPECT_EQ(linked->GetAutoLinkSourceType(), CShaderUniform::ALST_MATERIAL_DIFFUSE);
    EXPECT_EQ(linked->GetAutoLinkSourceIndex(), 3u);
    // No data type was passed, so the uniform gets it from the kind of source it is linked to.
    EXPECT_EQ(linked->GetDataType(), CShaderUniform::DT_FLOAT_VEC4);

    stage->AddAutoLinkUniform("far", CShaderUniform::ALST_CAMERA_FAR_CULLING);
    stage->RemoveAutoLinkUniform("colour");
    // Removing an unknown name is harmless and leaves "far" in place.
    stage->RemoveAutoLinkUniform("absent");
    EXPECT_TRUE(stage->IsContainAutoLinkUniform());
    stage->RemoveAutoLinkUniform("far");
    EXPECT_FALSE(stage->IsContainAutoLinkUniform());
}

TEST(CShader, CopiesShareUniforms)
{
    const CRefPtr<CTestShader> stage = MakeStage(CShader::ST_FRAGMENT, L"f");
    stage->LoadShaderFromStr("S");
    stage->AddPreprocessDefine(L"A", 1.0f);
    stage->SetProfile("p");
    CShaderUniform* uniform = stage->AddAutoLinkUniform("u", CShaderUniform::ALST_FOG_END);
    // The copy gets its own text settings but points at the same uniform objects, so a change made
    // to a uniform through one stage is seen by the other.
    const CRefPtr<CTestShader> copy = new CTestShader(*stage);
    EXPECT_EQ(copy->GetShaderStr(), stage->GetShaderStr());
    EXPECT_EQ(copy->GetType(), CShader::ST_FRAGMENT);
    EXPECT_EQ(copy->GetProfile(), "p");
    EXPECT_EQ(copy->GetName(), L"f");
    EXPECT_EQ(copy->GetUniforms().at("u").get(), uniform);
    // One reference for each stage. The local pointer does not count.
    EXPECT_EQ(uniform->GetRefCount(), 2);
}

TEST(CShaderError, RecordsNonEmptyTextsAndCountsAllButCreateErrors)
{
    CShaderError record;
    EXPECT_TRUE(record.IsNoError());
    record.AddCreateError("no object");
    record.AddLoadError("");
    // A parameter error needs both a name and a text, so neither of these two calls records
    // anything.
    record.AddParameterError("", "text");
    record.AddParameterError("name", "");
    EXPECT_TRUE(record.IsNoError()) << "create errors and empty texts do not count";
    EXPECT_EQ(record.GetCreateErrors().size(), 1u);

    // Pairs the call that adds one kind of error with the query for that kind. Lambdas without
    // captures convert to the plain function pointer, and the query is a member pointer called on
    // the record.
    const struct
    {
        const char* what;
        void (*add)(CShaderError&);
        bool (CShaderError::*none)() const;
    } kinds[] = {
        {"load", [](CShaderError& e) { e.AddLoadError("l"); }, &CShaderError::IsNoLoadError},
        {"compile", [](CShaderError& e) { e.AddCompileError("c"); }, &CShaderError::IsNoCompileError},
        {"link", [](CShaderError& e) { e.AddLinkError("k"); }, &CShaderError::IsNoLinkError},
        {"parameter", [](CShaderError& e) { e.AddParameterError("p", "t"); }, &CShaderError::IsNoParameterError},
    };
    for (const auto& kind : kinds) {
        CShaderError e;
        kind.add(e);
        EXPECT_FALSE((e.*kind.none)()) << kind.what;
        EXPECT_FALSE(e.IsNoError()) << kind.what;
        // A copied record must carry its errors along, or a failed stage would look fine after
        // copying.
        const CShaderError copy(e);
        EXPECT_FALSE(copy.IsNoError()) << kind.what;
    }

    CShaderError parameters;
    parameters.AddParameterError("u", "first");
    parameters.AddParameterError("u", "second");
    // Parameter errors are kept by name, so the second text replaces the first.
    EXPECT_EQ(parameters.GetParameterErrors(), (std::map<std::string, std::string>{{"u", "second"}}));
}

TEST(CShader, CompletenessFollowsTheSourceThenTheCompile)
{
    const CRefPtr<CTestShader> stage = MakeStage();
    EXPECT_FALSE(stage->IsCompleted());
    stage->LoadShaderFromStr("S");
    EXPECT_TRUE(stage->IsCompleted());
    stage->Generate();
    EXPECT_TRUE(stage->IsCompleted()) << "generated is still before loading";

    // Set before Load, which is when the stage compiles.
    stage->SetCompileResult(false, "0:1: syntax error");
    stage->Load();
    EXPECT_EQ(stage->GetState(), CResource::STATE_LOADED);
    EXPECT_FALSE(stage->IsCompleted());
    EXPECT_EQ(stage->GetShaderError().GetCompileErrors(), std::vector<std::string>{"0:1: syntax error"});

    // The stage has to leave the loaded state before it can compile again. The earlier failure
    // must not stick, so the second load makes it complete.
    stage->Unload();
    stage->SetCompileResult(true);
    stage->Load();
    EXPECT_TRUE(stage->IsCompleted());
}

TEST(CShader, SupportNeedsNoCompileErrorAndAListedProfile)
{
    const CRefPtr<CTestShader> stage = MakeStage();
    stage->SetProfile("glsl_120");
    EXPECT_FALSE(stage->IsSupported()) << "no backend, no resource context";

    // From here a backend exists, but its profile list is still empty, so the stage stays
    // unsupported until the profile is added.
    CTestBackend backend;
    EXPECT_FALSE(stage->IsSupported());
    backend.Capabilities().AddShaderProfile("glsl_120");
    EXPECT_TRUE(stage->IsSupported());

    // Written straight into the record without compiling. The profile is still listed, so the
    // error alone turns the answer to false.
    stage->GetShaderError().AddCompileError("failed");
    EXPECT_FALSE(stage->IsSupported());
}

} // namespace
} // namespace kbe::test
