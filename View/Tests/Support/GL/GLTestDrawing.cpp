#include "Support/GL/GLTestDrawing.h"

#include "Support/GL/GLTestSurface.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <stdexcept>

namespace kbe::test {

CShaderProgram* MakeProgram(const std::wstring& name, const std::string& vertex, const std::string& fragment)
{
    CShaderProgramManager* manager = CShaderProgramManager::GetInstance();
    if (!manager)
        throw std::logic_error("no render system is registered");
    CShaderProgram* program = manager->GetOrCreate(name, SL_AUTO);
    const auto stage = [&](const std::string& text, const wchar_t* suffix, CShader::EnShaderType type) -> CShader* {
        if (text.empty())
            return nullptr;
        CShader* shader = manager->GetOrCreateShader(name + suffix, type, SL_AUTO);
        shader->LoadShaderFromStr(text);
        return shader;
    };
    program->SetVertexShader(stage(vertex, L"_v", CShader::ST_VERTEX));
    program->SetFragmentShader(stage(fragment, L"_f", CShader::ST_FRAGMENT));
    program->Touch();
    return program;
}

void DrawRectangle(CGraphicsDevice& device, unsigned int program, float x0, float y0, float x1, float y1, int width,
                   int height)
{
    const CRawGL gl(device);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glEnd();
    glUseProgram(0);
}

void DrawTextured(CGraphicsDevice& device, const CTexture& texture, int width, int height)
{
    CShaderProgram* program = MakeProgram(L"textured",
                                          "varying vec2 uv;\n"
                                          "void main() { uv = gl_Vertex.xy * 0.5 + 0.5; gl_Position = gl_Vertex; }\n",
                                          "uniform sampler2D picture;\n"
                                          "varying vec2 uv;\n"
                                          "void main() { gl_FragColor = texture2D(picture, uv); }\n");
    if (GetGLName(program) == 0)
        throw std::runtime_error("the sampling program does not link");
    const CRefPtr<CShaderUniform> unit(new CShaderUniform("picture", 0));
    program->ApplyUniformData(unit.get(), CShader::ST_FRAGMENT);
    {
        const CRawGL gl(device);
        const GLuint name = GetGLName(&texture);
        glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTextureUnit(0, name);
    }
    DrawRectangle(device, GetGLName(program), -1, -1, 1, 1, width, height);
}

} // namespace kbe::test
