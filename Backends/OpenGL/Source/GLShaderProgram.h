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
/// whichever program is in use.
///
/// Vertex attributes: a program reads the built-in ones (gl_Vertex, gl_Normal, gl_Color,
/// gl_MultiTexCoordN), or generic ones named after the vertex element they take:
/// "attrVertex" (position), "attrNormal", "attrColor", "attrTangent" and "attrUV0" to
/// "attrUV7" (texture-coordinate sets). With automatic attribute locations on (the
/// default), each name is bound before linking to the location of the element's semantic
/// value (0, 2, 3, 6, 8 to 15), the locations at which OpenGL's built-in attributes alias
/// generic ones; with it off the shader's own layout or the linker decides.
///
/// Samplers: the n-th sampler declared in the stages' texts reads texture unit n, the unit
/// of the state set's n-th texture state (OpenGL itself tells no declaration order). A
/// value the engine sets for a sampler uniform replaces that. Frame thread.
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
    /// Counts the links that succeeded and the values set while no context of the share
    /// group was current (in the resource context): a context using the program sees either
    /// only once it takes the program up anew.
    std::uint64_t Revision() const { return m_revision; }

    /// Semantic values that have an attribute name.
    static constexpr std::size_t c_namedSemantics = 16;
    /// The location of the active generic attribute that takes elements of the semantic
    /// value, or -1 when the linked program has none.
    GLint AttributeLocation(std::uint16_t semanticValue) const
    {
        return semanticValue < c_namedSemantics ? m_attributeLocations[semanticValue] : -1;
    }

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

    static std::array<GLint, c_namedSemantics> NoAttributes();

    /// Whether a stage was replaced or compiled again since the last link.
    bool IsStale() const;
    /// The stages the program would link now, or false with the reason recorded.
    bool CollectStages(std::array<CGLShader*, 2>& stages);
    void ReadActiveUniforms();
    /// The n-th sampler the stages declare (the vertex stage's first, each name once, an
    /// array taking as many units as it has elements) reads texture unit n.
    void BindSamplerUnits(const std::array<CGLShader*, 2>& stages);
    /// Binds the attribute names to their locations, for the next link.
    void BindAttributeNames();
    void ReadAttributeLocations();
    /// Forgets the last link: the stages it used and the active uniforms.
    void Unlink();
    void Report(const CShaderUniform& uniform, CActiveUniform& active);

    std::shared_ptr<const CGLContext> m_context;
    GLuint m_name = 0;
    std::uint64_t m_size = 0;
    std::array<CRefPtr<CShader>, 2> m_linkedStages; // vertex, fragment, as last linked
    std::array<CGLShader*, 2> m_linkedOwn{}; // the same, when they are this backend's
    std::array<std::uint64_t, 2> m_linkedCompiles{};
    bool m_registered = false; // with the linked stages, while linked
    std::unordered_map<std::string, CActiveUniform> m_uniforms;
    std::array<GLint, c_namedSemantics> m_attributeLocations = NoAttributes();
    std::uint64_t m_revision = 0;
    std::vector<float> m_floats; // values converted for float uniforms
    std::vector<double> m_doubles; // values converted for double uniforms
};

} // namespace kbe
