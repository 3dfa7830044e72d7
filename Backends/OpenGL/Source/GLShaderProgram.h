#pragma once

#include "GLContext.h"
#include "GLShader.h"

#include <Brannick/GShaderProgram.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kbe {

/// A GLSL program: a program object of the resource context's share group, linked from its
/// present stages when it loads (a program without a fragment stage leaves the fragments to
/// the fixed-function pipeline). A program whose stages did not compile, or that does not
/// link, still counts as loaded, not linked: its link error says why and it is never used
/// (GetGLName answers 0). Touching a loaded program links it again when a stage was
/// replaced or has compiled again since. Uniform values go to the program object directly,
/// whichever program is in use. Frame thread.
class CGLShaderProgram final : public CShaderProgram
{
public:
    CGLShaderProgram(const std::wstring& name, std::shared_ptr<const CGLContext> context);
    ~CGLShaderProgram() override;

    void Touch() override;

    /// Sets the uniform's current value in the program when the program has an active
    /// uniform of that name; an array sets as many elements as both have. A value whose type
    /// does not fit the program's uniform is not set and recorded once per link as a
    /// parameter error (and logged at level 3). No allocation once the program has seen the
    /// value's type.
    void SetUniform(const CShaderUniform& uniform);

    GLuint Name() const { return m_name; }
    /// The program object once it is linked, else 0.
    GLuint UsableName() const { return GetState() == STATE_LOADED && IsCompleted() ? m_name : 0; }

protected:
    bool GenerateImpl() override;
    bool LoadImpl() override;
    bool UnloadImpl() override;
    bool FreeImpl() override;
    /// The bytes of the linked program's binary.
    std::uint64_t CalculateSize() const override { return m_size; }

private:
    /// One active uniform of the linked program; arrays are found by the name without "[0]".
    struct CActiveUniform
    {
        GLint location = -1;
        GLenum type = 0;
        GLint size = 1;
        bool reported = false; ///< a value that does not fit was recorded
    };

    /// Whether a stage was replaced or compiled again since the last link.
    bool IsStale() const;
    /// The stages the program would link now, or false with the reason recorded.
    bool CollectStages(std::array<CGLShader*, 2>& stages);
    void ReadActiveUniforms();
    /// Forgets the last link: the stages it used and the active uniforms.
    void Unlink();
    void Report(const CShaderUniform& uniform, CActiveUniform& active);

    std::shared_ptr<const CGLContext> m_context;
    GLuint m_name = 0;
    std::uint64_t m_size = 0;
    std::array<CRefPtr<CShader>, 2> m_linkedStages; // vertex, fragment, as last linked
    std::array<CGLShader*, 2> m_linkedOwn{};         // the same, when they are this backend's
    std::array<std::uint64_t, 2> m_linkedCompiles{};
    bool m_registered = false; // with the linked stages, while linked
    std::unordered_map<std::string, CActiveUniform> m_uniforms;
    std::vector<float> m_floats;   // values converted for float uniforms
    std::vector<double> m_doubles; // values converted for double uniforms
};

} // namespace kbe
