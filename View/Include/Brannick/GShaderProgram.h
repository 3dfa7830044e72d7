#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GResource.h>
#include <Brannick/GShader.h>

#include <Orvell/CRefPtr.h>

#include <array>
#include <cstdint>
#include <string>

namespace kbe {

class CShaderUniform;

/// A vertex and a fragment stage that the backend links into one program: a managed
/// resource from which the backend derives its class. The engine side holds the stages, the
/// error record, the link result, switches the backend reads, and two features that work by
/// editing the stages' defines and uniforms: logarithmic depth and the clip-plane and
/// clip-volume counts. A program edits only stages no other program holds: before it
/// changes a shared stage it takes a copy of its own, so settings of one program never
/// reach another. Shared by name through the shader-program manager; held by state sets.
/// Frame thread only.
class BRANNICK_API CShaderProgram : public CResource
{
public:
    /// The stages are shared with the copy.
    CShaderProgram(const CShaderProgram& other);
    CShaderProgram& operator=(const CShaderProgram& other);
    ~CShaderProgram() override;

    /// Unloads the vertex stage, the fragment stage, then the program.
    void Unload() override;
    /// Touches the vertex stage, the fragment stage, then the program.
    void Touch() override;

    /// A different stage replaces the current one and gets the logarithmic-depth additions
    /// (or loses them, with the switch off).
    void SetVertexShader(CShader* shader);
    void SetFragmentShader(CShader* shader);
    CShader* GetVertexShader() const { return m_vertexShader.get(); }
    CShader* GetFragmentShader() const { return m_fragmentShader.get(); }

    CShaderError& GetShaderError() { return m_error; }
    const CShaderError& GetShaderError() const { return m_error; }
    EnShaderLanguage GetShaderLanguage() const { return m_language; }

    /// Read by the backend only.
    void SetGLSLAutoAttributeLocationEnabled(bool on) { m_glslAutoAttributeLocation = on; }
    bool GetGLSLAutoAttributeLocationEnabled() const { return m_glslAutoAttributeLocation; }
    void SetAngleAutoAttributeLocationEnabled(bool on) { m_angleAutoAttributeLocation = on; }
    bool GetAngleAutoAttributeLocationEnabled() const { return m_angleAutoAttributeLocation; }

    /// A change unloads the program and sets (on) or removes (off) the define "LOG_DEPTH"
    /// and the camera uniforms "Near" and "Far" of the vertex stage and "Far" of the fragment
    /// stage; the next Touch recompiles.
    void SetLogDepthEnabled(bool on);
    bool GetLogDepthEnabled() const { return m_logDepth; }
    /// Unloads the program and defines "iClipPlaneCount" (at least 6) on both stages and
    /// "iClipPlaneVolumeCount" on the fragment stage; a missing stage is left out.
    void SetClipVolumeParameters(unsigned int clipPlaneCount, unsigned int clipVolumeCount);

    /// Before loading: a complete vertex stage and a complete or no fragment stage; once
    /// loaded: every stage complete and the program linked.
    bool IsCompleted() const;
    /// Either stage has uniforms.
    bool IsContainAutoLinkUniform() const;
    /// Both stages present and supported.
    bool IsSupported() const;

    /// Has the named stage (0 vertex, 1 fragment) set the uniform's value in this program;
    /// nothing for another value or a missing stage.
    virtual void ApplyUniformData(CShaderUniform* uniform, CShader::EnShaderType stage);

protected:
    explicit CShaderProgram(const std::wstring& name);

    /// Apply or remove the logarithmic-depth additions on one stage.
    void UpdateVertexShader();
    void UpdateFragmentShader();

    /// Backend: the outcome of linking.
    void SetLinked(bool linked) { m_linked = linked; }
    void SetShaderLanguage(EnShaderLanguage language) { m_language = language; }

private:
    void SetStage(CRefPtr<CShader>& slot, CShader* stage);
    /// The slot's stage, first replaced by a copy of its own when another program holds it.
    CShader& OwnStage(CRefPtr<CShader>& slot);
    void UpdateLogDepth(CRefPtr<CShader>& slot, bool withNear);
    void SetDefine(CRefPtr<CShader>& slot, const std::wstring& name, float value);

    CRefPtr<CShader> m_vertexShader;
    CRefPtr<CShader> m_fragmentShader;
    CShaderError m_error;
    bool m_linked = false;
    bool m_glslAutoAttributeLocation = true;
    bool m_angleAutoAttributeLocation = true;
    bool m_logDepth = false;
    EnShaderLanguage m_language = SL_AUTO;
};

/// A fixed table of named program kinds in which a host can park programs. Not owning.
class BRANNICK_API CShaderProgramBuffer
{
public:
    enum EnShaderType : std::int32_t
    {
        SPT_NONE = 0,
        SPT_THICKNESS_LINE = 1,
        SPT_THICKNESS_LINE_DOT = 2,
        SPT_THICKNESS_LINE_ARC = 3,
        SPT_TEXT_SHAPE = 4,
        SPT_THICKNESS_LINE_SMOOTH = 5
    };

    CShaderProgramBuffer();

    /// Kind 0, or a value outside the table, is ignored.
    void AddToBuffer(EnShaderType type, CShaderProgram* program);
    /// Null when none was stored (or for a value outside the table).
    CShaderProgram* GetShaderProgram(EnShaderType type) const;
    /// Empty for kind 0 (or a value outside the table).
    std::wstring GetShaderProgramName(EnShaderType type) const;

private:
    static constexpr std::size_t c_kinds = 6;
    std::array<std::wstring, c_kinds> m_names;
    std::array<CShaderProgram*, c_kinds> m_programs{};
};

/// Builds stage sources from parts.
class BRANNICK_API CShaderProgramPartAssemblyHelper
{
public:
    /// The two parts as they are (callers end them with line ends), then "void main() {",
    /// a line end, the body, "}" and a line end.
    static std::string AssemblyShaderProgramString(const std::string& first, const std::string& second,
                                                   const std::string& body);
    /// The file's content and one added line end, or, when it holds a NUL byte, the content
    /// before it without the line end; empty when the file cannot be read (not logged).
    static std::string LoadShaderPartStringFromFile(const std::wstring& path);

    CShaderProgramPartAssemblyHelper() = delete;
};

} // namespace kbe
