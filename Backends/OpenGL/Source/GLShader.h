#pragma once

#include "GLContext.h"

#include <Brannick/GShader.h>

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CGLShaderProgram;

/// A GLSL stage: a shader object of the resource context's share group, compiled from
/// GetShaderStr() when the stage loads. A stage that does not compile still counts as
/// loaded, not compiled: its compile error holds the driver's log (the previous load's
/// compile errors are replaced) and the next load, after its source or defines changed,
/// compiles again. Frame thread.
class CGLShader final : public CShader
{
public:
    CGLShader(const std::wstring& name, EnShaderType type, std::shared_ptr<const CGLContext> context);
    ~CGLShader() override;

    /// Sets the uniform's current value in the program, when it is one of this backend's.
    void ApplyUniformData(CShaderUniform* uniform, CShaderProgram* program) override;
    /// Sets every uniform of the stage in the program that the calling thread's context
    /// uses now, when that program was linked with this stage; nothing otherwise.
    void ApplyAutoLinkUniforms() override;

    GLuint Name() const { return m_name; }
    /// Counts the compiles, so that a program can tell that a stage it was linked with has
    /// compiled again.
    std::uint64_t CompileCount() const { return m_compileCount; }
    /// A program linked with this stage registers while it stays linked.
    void AttachProgram(CGLShaderProgram* program);
    void DetachProgram(CGLShaderProgram* program);

protected:
    bool GenerateImpl() override;
    bool LoadImpl() override;
    bool UnloadImpl() override;
    bool FreeImpl() override;
    /// The bytes of the text it was compiled from.
    std::uint64_t CalculateSize() const override { return m_size; }
    CShader* CreateSibling(const std::wstring& name) const override;

private:
    std::shared_ptr<const CGLContext> m_context;
    GLuint m_name = 0;
    std::uint64_t m_compileCount = 0;
    std::uint64_t m_size = 0;
    std::vector<CGLShaderProgram*> m_programs; // linked with this stage; they detach themselves
};

/// The record without its compile errors, link errors or parameter errors (as asked), the
/// others kept: what a new compile or link starts from.
CShaderError WithoutErrors(const CShaderError& record, bool compile, bool linkAndParameters);

/// An object's information log (glGetShaderInfoLog or glGetProgramInfoLog), without the
/// line ends at its end; a fixed text when the driver gives none.
std::string InfoLog(GLuint object, bool program);

} // namespace kbe
