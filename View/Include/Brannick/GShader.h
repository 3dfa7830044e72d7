#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GResource.h>
#include <Brannick/GShaderUniform.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace kbe {

class CShaderProgram;

/// A shader language. Each real language is a single bit; 0 asks for the language of the
/// selected render system (1 -> 1, 2 and 3 -> 2, 4 -> 4).
enum EnShaderLanguage : std::int32_t
{
    SL_AUTO = 0,
    SL_GLSL = 1,
    SL_HLSL = 2,
    SL_GLSL_ES = 4
};

/// The errors a stage or program collected while it was created, read, compiled and linked,
/// and per named parameter. Empty texts are not recorded.
class BRANNICK_API CShaderError
{
public:
    void AddCreateError(const std::string& text);
    void AddLoadError(const std::string& text);
    void AddCompileError(const std::string& text);
    void AddLinkError(const std::string& text);
    /// Replaces an earlier text of the parameter; ignored when the name or text is empty.
    void AddParameterError(const std::string& name, const std::string& text);

    const std::vector<std::string>& GetCreateErrors() const { return m_createErrors; }
    const std::vector<std::string>& GetLoadErrors() const { return m_loadErrors; }
    const std::vector<std::string>& GetCompileErrors() const { return m_compileErrors; }
    const std::vector<std::string>& GetLinkErrors() const { return m_linkErrors; }
    const std::map<std::string, std::string>& GetParameterErrors() const { return m_parameterErrors; }

    bool IsNoLoadError() const { return m_loadErrors.empty(); }
    bool IsNoCompileError() const { return m_compileErrors.empty(); }
    bool IsNoLinkError() const { return m_linkErrors.empty(); }
    bool IsNoParameterError() const { return m_parameterErrors.empty(); }
    /// No load, compile, link or parameter error; create errors do not count.
    bool IsNoError() const;

private:
    std::vector<std::string> m_createErrors;
    std::vector<std::string> m_loadErrors;
    std::vector<std::string> m_compileErrors;
    std::vector<std::string> m_linkErrors;
    std::map<std::string, std::string> m_parameterErrors;
};

/// One stage (vertex or fragment) of a shader program: a managed resource from which the
/// backend derives its class. The engine side holds what makes up the stage before
/// compilation: the source (from a file or a string), a version line, numeric defines and
/// the stage's uniforms; GetShaderStr assembles the text the backend compiles when the
/// resource loads. Changes reach the GPU only with the next load. Stages are shared by
/// name through the shader-program manager and held by programs through CRefPtr.
/// Frame thread only.
class BRANNICK_API CShader : public CResource
{
public:
    enum EnShaderType : std::int32_t
    {
        ST_VERTEX = 0,
        ST_FRAGMENT = 1
    };

    using UniformMap = std::unordered_map<std::string, CRefPtr<CShaderUniform>>;
    using DefineMap = std::map<std::string, float>;

    /// Copies every engine-side field; the uniforms are then shared by both stages. The copy
    /// belongs to no program.
    CShader(const CShader& other);
    CShader& operator=(const CShader& other);
    ~CShader() override;

    /// Replaces the source with the file's content up to its first NUL byte. A file that
    /// cannot be read is logged (LL_FAILED_OPERATION) and answers false; the source stays.
    bool LoadShaderFromFile(const std::wstring& path);
    void LoadShaderFromStr(const char* text);
    void LoadShaderFromStr(const std::string& text);

    /// The version line, without its line end ("#version 120").
    void AddVersionDefine(const std::wstring& version);
    /// Adds the define or replaces its value.
    void AddPreprocessDefine(const std::wstring& name, float value);
    void RemovePreprocessCode(const std::wstring& name);
    const DefineMap& GetPreprocessDefines() const { return m_defines; }

    /// A new uniform filled by the auto-linker from the source, stored under the name in
    /// place of any uniform there; the stage holds it.
    CShaderUniform* AddAutoLinkUniform(const std::string& name, CShaderUniform::EnAutoLinkSourceType source,
                                       unsigned int index = 0);
    /// Stores the owner's uniform under its name in place of any uniform there; null is
    /// ignored.
    void AddInternalUniform(CShaderUniform* uniform);
    /// Removes the uniform of that name, of either kind.
    void RemoveAutoLinkUniform(const std::string& name);

    /// The text the backend compiles: the source alone without defines and version;
    /// otherwise the version line, one "#define NAME VALUE" line per define in byte order of
    /// the names, then the source. A "#version" directive that opens the source itself is
    /// moved up to stand first (an explicit version line takes its place), since the
    /// compiler accepts it nowhere else.
    std::string GetShaderStr() const;
    const std::string& GetOrignalShaderStr() const { return m_source; }
    const UniformMap& GetUniforms() const { return m_uniforms; }
    const std::string& GetProfile() const { return m_profile; }
    void SetProfile(const std::string& profile) { m_profile = profile; }
    EnShaderType GetType() const { return m_type; }
    EnShaderLanguage GetShaderLanguage() const { return m_language; }
    CShaderError& GetShaderError() { return m_error; }
    const CShaderError& GetShaderError() const { return m_error; }

    /// Before loading: the stage has source text; once loaded: it compiled.
    bool IsCompleted() const;
    /// The stage has uniforms of any kind.
    bool IsContainAutoLinkUniform() const { return !m_uniforms.empty(); }
    /// No compile error, and the selected backend lists the stage's profile; false without a
    /// backend.
    bool IsSupported() const;

    /// Sets one uniform's current value in the program (backend).
    virtual void ApplyUniformData(CShaderUniform* uniform, CShaderProgram* program) = 0;
    /// The stage's uniform values have been refreshed; the backend applies them.
    virtual void ApplyAutoLinkUniforms() = 0;

protected:
    CShader(const std::wstring& name, EnShaderType type);

    /// A new, empty, unloaded stage of the backend's own class with this stage's type; the
    /// caller takes the first reference. Programs use it to get a stage of their own before
    /// they edit one that other programs share.
    virtual CShader* CreateSibling(const std::wstring& name) const = 0;

    /// Backend: the outcome of compiling.
    void SetCompiled(bool compiled) { m_compiled = compiled; }
    void SetShaderLanguage(EnShaderLanguage language) { m_language = language; }

private:
    friend class CShaderProgram;

    /// A stage of the backend's class with this stage's source, version, defines, profile
    /// and (shared) uniforms, not yet loaded.
    CShader* Clone() const;

    std::string m_source;
    EnShaderType m_type;
    std::string m_profile;
    bool m_compiled = false;
    CShaderError m_error;
    DefineMap m_defines;
    std::string m_version;
    UniformMap m_uniforms;
    EnShaderLanguage m_language = SL_AUTO;
    unsigned int m_programCount = 0; // programs that hold this stage
};

} // namespace kbe
