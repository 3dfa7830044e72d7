/*
 * Compiles GLSL stages into shader objects and keeps their errors, compile count and linked
 * programs. GenerateImpl must have made the object before LoadImpl compiles into it; FreeImpl
 * deletes it. Programs register through AttachProgram, which lets ApplyAutoLinkUniforms find the
 * one in use and pass it the stage's uniforms.
 */
#include "GLShader.h"

#include "GLError.h"
#include "GLShaderProgram.h"
#include "GLTranslate.h"

#include <Orvell/GStdStringTrans.h>

#include <GL/glext.h>

#include <algorithm>
#include <climits>

namespace kbe {

// Builds a new record from the kinds to keep; create and load errors always stay. With (true,
// false), as LoadImpl calls it, only the compile errors go.
CShaderError WithoutErrors(const CShaderError& record, bool compile, bool linkAndParameters)
{
    CShaderError kept;
    for (const std::string& text : record.GetCreateErrors())
        kept.AddCreateError(text);
    for (const std::string& text : record.GetLoadErrors())
        kept.AddLoadError(text);
    if (!compile)
        for (const std::string& text : record.GetCompileErrors())
            kept.AddCompileError(text);
    if (!linkAndParameters) {
        for (const std::string& text : record.GetLinkErrors())
            kept.AddLinkError(text);
        for (const auto& [name, text] : record.GetParameterErrors())
            kept.AddParameterError(name, text);
    }
    return kept;
}

std::string InfoLog(GLuint object, bool program)
{
    GLint length = 0;
    (program ? glGetProgramiv : glGetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 0)), '\0');
    GLsizei written = 0;
    if (length > 0)
        (program ? glGetProgramInfoLog : glGetShaderInfoLog)(object, length, &written, log.data());
    // The queried length counts the terminating null, written does not: for "error\n" they are 7
    // and 6, and trimming leaves 5 characters. With length 0 nothing is fetched and the fixed text
    // is returned.
    log.resize(std::size_t(written));
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == ' '))
        log.pop_back();
    return log.empty() ? std::string("The driver gives no reason.") : log;
}

CGLShader::CGLShader(const std::wstring& name, EnShaderType type, std::shared_ptr<const CGLContext> context)
    : CShader(name, type), m_context(std::move(context))
{ }

CGLShader::~CGLShader()
{
    ReleaseShared(*m_context, m_name, glDeleteShader, L"shader stage " + GetName());
}

CShader* CGLShader::CreateSibling(const std::wstring& name) const
{
    return new CGLShader(name, GetType(), m_context);
}

bool CGLShader::GenerateImpl()
{
    const GLenum type = ToGL(GetType());
    // A type without an OpenGL counterpart fails here without an entry in the error record.
    if (type == 0)
        return false;
    const CGLSharedScope scope(*m_context);
    m_name = glCreateShader(type);
    if (m_name == 0) {
        GetShaderError().AddCreateError("The driver gives no shader object (" +
                                        GStdStringTrans::UnicodeToUtf8(GLErrorText(TakeGLError())) + ").");
        return false;
    }
    return true;
}

bool CGLShader::LoadImpl()
{
    const std::string text = GetShaderStr();
    // Dropped before compiling, so that the last compile error read below belongs to this load.
    GetShaderError() = WithoutErrors(GetShaderError(), true, false);
    bool compiled = false;
    // OpenGL takes the length as a signed int, so a longer text could not be passed on correctly.
    if (text.size() > std::size_t(INT_MAX)) {
        GetShaderError().AddCompileError("The source is too long.");
    } else {
        const CGLSharedScope scope(*m_context);
        const GLchar* source = text.c_str();
        const GLint length = GLint(text.size());
        glShaderSource(m_name, 1, &source, &length);
        glCompileShader(m_name);
        GLint status = GL_FALSE;
        glGetShaderiv(m_name, GL_COMPILE_STATUS, &status);
        compiled = status == GL_TRUE;
        if (!compiled)
            GetShaderError().AddCompileError(InfoLog(m_name, false));
    }
    // Both ways to fail have added a compile error by now, so back() has an element to read.
    if (!compiled)
        LogGLFailure(L"OpenGL: shader stage " + GetName() + L" does not compile: " +
                     GStdStringTrans::Utf8ToUnicode(GetShaderError().GetCompileErrors().back()));
    SetCompiled(compiled);
    SetShaderLanguage(SL_GLSL);
    m_size = text.size();
    // Counts failed loads too, so a linked program notices that the stage's state changed even
    // when the new source does not compile.
    ++m_compileCount;
    return true;
}

bool CGLShader::UnloadImpl()
{
    // The shader object and the count stay; the next load compiles into the same object.
    SetCompiled(false);
    return true;
}

bool CGLShader::FreeImpl()
{
    const CGLSharedScope scope(*m_context);
    glDeleteShader(m_name);
    // Cleared so that the destructor does not pass on a name already deleted.
    m_name = 0;
    return true;
}

void CGLShader::ApplyUniformData(CShaderUniform* uniform, CShaderProgram* program)
{
    if (auto* own = dynamic_cast<CGLShaderProgram*>(program); own && uniform)
        own->SetUniform(*uniform);
}

void CGLShader::ApplyAutoLinkUniforms()
{
    // Program names mean something only within one share group: in an unrelated context, the same
    // number could be another program, so the lookup by name below would be wrong.
    const CGLContext* current = CGLContext::Current();
    if (m_programs.empty() || GetUniforms().empty() || !current || !current->SharesObjectsWith(*m_context))
        return;
    GLint inUse = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
    const auto program = std::find_if(m_programs.begin(), m_programs.end(),
                                      [inUse](const CGLShaderProgram* p) { return p->Name() == GLuint(inUse); });
    if (program == m_programs.end())
        return;
    for (const auto& [name, uniform] : GetUniforms())
        (*program)->SetUniform(*uniform);
}

void CGLShader::AttachProgram(CGLShaderProgram* program)
{
    // One entry per program, however often it attaches. The pointers are not owned: a program must
    // detach before it is destroyed, or ApplyAutoLinkUniforms would read a dangling pointer.
    if (std::find(m_programs.begin(), m_programs.end(), program) == m_programs.end())
        m_programs.push_back(program);
}

void CGLShader::DetachProgram(CGLShaderProgram* program)
{
    // Detaching a program that is not in the list changes nothing.
    m_programs.erase(std::remove(m_programs.begin(), m_programs.end(), program), m_programs.end());
}

} // namespace kbe
