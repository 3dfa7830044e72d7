// GLSL stages and programs of the OpenGL backend: they compile, link and draw with the values
// of their uniforms; broken stages and programs give the driver's texts in the engine's error
// records and are never used; programs link again when their stages change.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/LogCapture.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>

#include <Orvell/CColor.h>

#include <Quillon/CMatrix4.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const std::string c_passThrough = "void main() { gl_Position = gl_Vertex; }\n";
const std::string c_colourFragment = "uniform vec4 colour;\n"
                                     "void main() { gl_FragColor = colour; }\n";
const CColor c_background = CColor::Black;

CShaderProgramManager& Manager()
{
    return *CShaderProgramManager::GetInstance();
}

bool Mentions(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

class GLShaderPrograms : public GLBackendTest
{
protected:
    GLShaderPrograms() { Device().ClearFrameBuffer(c_colourBit, &c_background, 1.0f, 0); }

    CGraphicsDevice& Device() { return m_device.Device(); }
    const CFrame& DrawWindow(CShaderProgram* program)
    {
        DrawRectangle(Device(), program, -1, -1, 1, 1);
        return m_device.Present();
    }

    CGLTestDevice m_device;
    CLogCapture m_log;
};

TEST_F(GLShaderPrograms, CompilesLinksAndDrawsWithItsColourUniform)
{
    CShaderProgram* program = MakeProgram(L"flat", c_passThrough, c_colourFragment);
    ASSERT_EQ(program->GetState(), CResource::STATE_LOADED);
    EXPECT_TRUE(program->IsCompleted());
    EXPECT_TRUE(program->IsSupported());
    EXPECT_TRUE(program->GetShaderError().IsNoError());
    EXPECT_EQ(program->GetShaderLanguage(), SL_GLSL);
    EXPECT_EQ(program->GetFragmentShader()->GetShaderLanguage(), SL_GLSL);
    EXPECT_GT(program->GetSize(), 0u);
    ASSERT_NE(GetGLName(program), 0u);

    // The state set's way: the program hands the value to its fragment stage, which sets it.
    const CRefPtr<CShaderUniform> colour(new CShaderUniform("colour", CColor::Sienna));
    program->ApplyUniformData(colour.get(), CShader::ST_FRAGMENT);
    EXPECT_TRUE(IsFilledWith(DrawWindow(program), CColor::Sienna, 1));
    colour->SetData(CColor(20, 200, 120));
    program->ApplyUniformData(colour.get(), CShader::ST_FRAGMENT);
    EXPECT_TRUE(IsFilledWith(DrawWindow(program), CColor(20, 200, 120), 1));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// The auto-linker writes a stage's uniforms and asks the stage to apply them: they go to the
// program the context uses, and only to it, even when programs share the stage.
TEST_F(GLShaderPrograms, AutoLinkedUniformsGoToTheProgramInUse)
{
    CShaderProgram* left = MakeProgram(L"left", c_passThrough, c_colourFragment);
    CShaderProgram* right = Manager().GetOrCreate(L"right", SL_AUTO);
    right->SetVertexShader(left->GetVertexShader());
    right->SetFragmentShader(left->GetFragmentShader());
    right->Touch();
    ASSERT_NE(GetGLName(right), 0u);
    CShader* fragment = left->GetFragmentShader();
    CShaderUniform* colour = fragment->AddAutoLinkUniform("colour", CShaderUniform::ALST_MATERIAL_DIFFUSE, 0);

    const auto drawWith = [&](CShaderProgram* program, const CColor& value, float x0, float x1) {
        colour->SetData(value);
        Device().SetShaderProgram(program);
        fragment->ApplyAutoLinkUniforms();
        DrawRectangle(Device(), program, x0, -1, x1, 1);
    };
    drawWith(left, CColor::Red, -1, 0);
    drawWith(right, CColor::Blue, 0, 1);
    // Applied while no program of this stage is in use, the values go nowhere.
    Device().SetShaderProgram(nullptr);
    colour->SetData(CColor::Green);
    fragment->ApplyAutoLinkUniforms();
    DrawRectangle(Device(), left, -1, -1, -0.5f, 1);
    EXPECT_TRUE(MatchesPicture(
        m_device.Present(), [](unsigned x, unsigned) { return x < 32 ? CColor::Red : CColor::Blue; }, 1));
}

// Matrices go to GLSL as they are stored (translation in elements 12 to 14), read as M * v;
// double values reach float uniforms converted.
TEST_F(GLShaderPrograms, MatricesReachGlslUnchanged)
{
    CShaderProgram* program = MakeProgram(L"moved",
                                          "uniform mat4 transform;\n"
                                          "void main() { gl_Position = transform * gl_Vertex; }\n",
                                          c_colourFragment);
    const CRefPtr<CShaderUniform> colour(new CShaderUniform("colour", CColor::White));
    program->ApplyUniformData(colour.get(), CShader::ST_FRAGMENT);
    const CRefPtr<CShaderUniform> single(
        new CShaderUniform("transform", CMatrix4<float>::MakeTranslation(CVec3<float>(0.5f, 0, 0))));
    const CRefPtr<CShaderUniform> precise(
        new CShaderUniform("transform", CMatrix4<double>::MakeTranslation(CVec3<double>(0.5, 0, 0))));
    for (CShaderUniform* transform : {single.get(), precise.get()}) {
        SCOPED_TRACE(transform == single.get() ? "float matrix" : "double matrix");
        Device().ClearFrameBuffer(c_colourBit, &c_background, 1.0f, 0);
        program->ApplyUniformData(transform, CShader::ST_VERTEX);
        DrawRectangle(Device(), program, -1, -1, 0, 1); // the left half, moved a quarter right
        EXPECT_TRUE(MatchesPicture(
            m_device.Present(), [](unsigned x, unsigned) { return x >= 16 && x < 48 ? CColor::White : c_background; },
            0));
    }
}

TEST_F(GLShaderPrograms, ABrokenStageGivesTheDriverTextAndIsNeverUsed)
{
    CShaderProgram* program = MakeProgram(L"broken", c_passThrough, "void main() { gl_FragColor = vec4(1.0) oops; }\n");
    CShader* fragment = program->GetFragmentShader();
    const CShaderError& stageErrors = fragment->GetShaderError();
    ASSERT_EQ(stageErrors.GetCompileErrors().size(), 1u);
    EXPECT_TRUE(Mentions(stageErrors.GetCompileErrors(), "error")) << stageErrors.GetCompileErrors()[0];
    EXPECT_EQ(fragment->GetState(), CResource::STATE_LOADED);
    EXPECT_FALSE(fragment->IsCompleted());
    EXPECT_FALSE(fragment->IsSupported());
    EXPECT_FALSE(program->IsCompleted());
    EXPECT_FALSE(program->IsSupported());
    EXPECT_TRUE(Mentions(program->GetShaderError().GetLinkErrors(), "The fragment stage broken_f does not compile."));
    EXPECT_EQ(GetGLName(program), 0u);

    // Drawing on does not compile again: the errors and the log stay as they were.
    const std::size_t logged = m_log.Entries().size();
    program->Touch();
    program->Touch();
    EXPECT_EQ(stageErrors.GetCompileErrors().size(), 1u);
    EXPECT_EQ(m_log.Entries().size(), logged);

    // Mended and unloaded, the next touch compiles and links it, and the old texts go.
    fragment->LoadShaderFromStr(c_colourFragment);
    program->Unload();
    program->Touch();
    EXPECT_TRUE(stageErrors.IsNoError());
    EXPECT_TRUE(program->GetShaderError().IsNoError());
    EXPECT_TRUE(program->IsSupported());
    EXPECT_NE(GetGLName(program), 0u);
}

TEST_F(GLShaderPrograms, AProgramThatDoesNotLinkGivesTheDriverTextAndIsNeverUsed)
{
    CShaderProgram* program = MakeProgram(L"unlinked", c_passThrough,
                                          "vec4 shade();\n"
                                          "void main() { gl_FragColor = shade(); }\n");
    EXPECT_TRUE(program->GetFragmentShader()->GetShaderError().IsNoCompileError());
    const std::vector<std::string>& errors = program->GetShaderError().GetLinkErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(Mentions(errors, "shade")) << errors[0];
    EXPECT_FALSE(program->IsCompleted());
    EXPECT_EQ(GetGLName(program), 0u);
    EXPECT_TRUE(m_log.Contains(L"OpenGL: shader program unlinked does not link: " +
                               std::wstring(errors[0].begin(), errors[0].end())));
    EXPECT_TRUE(IsFilledWith(DrawWindow(program), CColor::White, 0)) << "0 is the fixed-function pipeline";
}

// A value of another type is not set; the program records it once and no OpenGL error
// follows.
TEST_F(GLShaderPrograms, ValuesThatDoNotFitAreRecorded)
{
    CShaderProgram* program = MakeProgram(L"typed", c_passThrough, c_colourFragment);
    const CRefPtr<CShaderUniform> colour(new CShaderUniform("colour", CColor::Green));
    program->ApplyUniformData(colour.get(), CShader::ST_FRAGMENT);
    const CRefPtr<CShaderUniform> wrong(new CShaderUniform("colour", CVec3<float>(1, 0, 0)));
    program->ApplyUniformData(wrong.get(), CShader::ST_FRAGMENT);
    program->ApplyUniformData(wrong.get(), CShader::ST_FRAGMENT);
    const auto& parameters = program->GetShaderError().GetParameterErrors();
    ASSERT_EQ(parameters.count("colour"), 1u);
    int reports = 0;
    for (const CLogCapture::Entry& entry : m_log.Entries())
        reports += entry.level == LL_INVALID_ARGUMENT && entry.message.find(L"uniform colour") != std::wstring::npos;
    EXPECT_EQ(reports, 1);
    const CRefPtr<CShaderUniform> unknown(new CShaderUniform("nothing", 1.0f));
    program->ApplyUniformData(unknown.get(), CShader::ST_FRAGMENT);
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(IsFilledWith(DrawWindow(program), CColor::Green, 1));
}

// Logarithmic depth on a program whose stages another program shares: it gets stages of its
// own, OpenGL stages that compile with the define, and both programs still link.
TEST_F(GLShaderPrograms, OwnStagesOfAProgramAreOpenGLStages)
{
    const std::string fragment = "#ifdef LOG_DEPTH\n"
                                 "uniform float Far;\n"
                                 "#endif\n" +
        c_colourFragment;
    CShaderProgram* first = MakeProgram(L"shared", c_passThrough, fragment);
    CShaderProgram* second = Manager().GetOrCreate(L"sharer", SL_AUTO);
    second->SetVertexShader(first->GetVertexShader());
    second->SetFragmentShader(first->GetFragmentShader());
    CShader* shared = first->GetFragmentShader();
    first->SetLogDepthEnabled(true);
    first->Touch();
    second->Touch();
    ASSERT_NE(first->GetFragmentShader(), shared);
    EXPECT_NE(first->GetFragmentShader()->GetShaderStr().find("#define LOG_DEPTH 1"), std::string::npos);
    EXPECT_TRUE(first->GetFragmentShader()->IsCompleted());
    EXPECT_NE(GetGLName(first), 0u);
    EXPECT_NE(GetGLName(second), 0u);
}

// A loaded program links again when one of its stages compiled anew or was replaced.
TEST_F(GLShaderPrograms, ProgramsFollowTheirStages)
{
    CShaderProgram* program =
        MakeProgram(L"follows", c_passThrough, "void main() { gl_FragColor = vec4(1, 0, 0, 1); }\n");
    EXPECT_TRUE(IsFilledWith(DrawWindow(program), CColor::Red, 0));

    program->GetFragmentShader()->LoadShaderFromStr("void main() { gl_FragColor = vec4(0, 1, 0, 1); }\n");
    Manager().UnloadShader(L"follows_f", CShader::ST_FRAGMENT, SL_AUTO);
    program->Touch();
    EXPECT_TRUE(IsFilledWith(DrawWindow(program), CColor::Green, 0));

    CShader* blue = Manager().GetOrCreateShader(L"blue", CShader::ST_FRAGMENT, SL_AUTO);
    blue->LoadShaderFromStr("void main() { gl_FragColor = vec4(0, 0, 1, 1); }\n");
    program->SetFragmentShader(blue);
    program->Touch();
    EXPECT_TRUE(IsFilledWith(DrawWindow(program), CColor::Blue, 0));
}

TEST_F(GLShaderPrograms, TheManagerUnloadsAndMakesThemAgain)
{
    CShaderProgram* program = MakeProgram(L"managed", c_passThrough, c_colourFragment);
    ASSERT_NE(GetGLName(program), 0u);
    Manager().UnloadAll(SL_AUTO);
    EXPECT_EQ(program->GetState(), CResource::STATE_GENERATED);
    EXPECT_EQ(program->GetVertexShader()->GetState(), CResource::STATE_GENERATED);
    EXPECT_EQ(GetGLName(program), 0u);
    program->Touch();
    EXPECT_NE(GetGLName(program), 0u);
    EXPECT_EQ(Manager().GetOrCreateShader(L"odd", static_cast<CShader::EnShaderType>(2), SL_AUTO), nullptr)
        << "OpenGL has no such stage";
}

// A program made and removed while no drawing context is current (so in the resource
// context), after the device drew into a texture target with its generic attributes: the
// device's later draws stay sound. (Deleted in the resource context, the program left Mesa
// to crash in a later draw of the drawing context.)
TEST_F(GLShaderPrograms, AProgramRemovedBetweenFramesLeavesLaterDrawsSound)
{
    CShapeArrays arrays = RectangleArrays(-1, -1, 1, 1);
    arrays.normals.assign(4, CVec3f(0, 0, 1));
    arrays.indices = {0, 1, 2, 2, 1, 3};
    CTestShape rectangle(arrays, OT_TRIANGLE_LIST);
    const CRefPtr<CStateSet> fixed = PlainStateSet(CColor::Green);
    m_device.Present();
    const wchar_t* const name = L"generic attributes";
    CRefPtr<CStateSet> programmed =
        PlainStateSet(CColor::White,
                      MakeProgram(name,
                                  "attribute vec3 attrVertex;\n"
                                  "attribute vec3 attrNormal;\n"
                                  "varying vec3 normal;\n"
                                  "void main() { normal = attrNormal; gl_Position = vec4(attrVertex, 1.0); }\n",
                                  "varying vec3 normal;\n"
                                  "void main() { gl_FragColor = vec4(abs(normal), 1.0); }\n"));
    ASSERT_NE(GetGLName(programmed->GetShaderProgram()), 0u);
    CTextureTarget* target = CRenderTargetManager::GetInstance()->CreateTextureTarget(
        CRenderTargetDesc(64, 64, PF_R8G8B8A8, DF_DEFAULT, false, 4, SF_DEFAULT), L"generic_texture", L"generic", true,
        TEX_TYPE_2D, FBT_COLOUR, false);
    target->BeginDrawToTarget(&Device(), -1);
    Device().SetViewport(0, 0, 64, 64);
    DrawWith(Device(), *programmed, rectangle);
    target->EndDrawToTarget(&Device());
    const std::vector<std::uint8_t> drawn = ReadBackPixels(*target->GetTexture());
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(drawn.begin(), drawn.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}))
        << "blue, as BGRA";
    DrawWith(Device(), *fixed, rectangle);
    m_device.Present();

    programmed = nullptr;
    Manager().UnloadAndRemove(name, true, SL_AUTO);
    for (int frame = 0; frame < 3; ++frame) {
        DrawWith(Device(), *fixed, rectangle);
        EXPECT_TRUE(IsFilledWith(m_device.Present(), CColor::Green, 0)) << frame;
    }
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace kbe::test
