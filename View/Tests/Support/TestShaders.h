#pragma once

// The recording backend's shader stages, programs and their per-language maker. Every call
// that reaches them is logged in the factory's shader log; what compiling and linking
// answer is up to the test.

#include "Support/CallLog.h"

#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>

#include <memory>
#include <string>

namespace kbe::test {

/// A wide name as UTF-8, the form the log entries use.
std::string Utf8(const std::wstring& text);

/// "StandardShader" with its two stages, loaded through the recording backend: what view nodes
/// take on render system 4 once it is complete. Null when it did not complete.
CShaderProgram* CompletedStandardShader();

/// Loading compiles GetShaderStr(); by default it compiles. Logged as "GenerateShader(name)",
/// "LoadShader(name)", "UnloadShader(name)", "FreeShader(name)", "ApplyUniformData(name,uniform)",
/// "ApplyAutoLinkUniforms(name)".
class CTestShader : public CShader
{
public:
    CTestShader(const std::wstring& name, EnShaderType type, std::shared_ptr<CCallLog> log);

    /// What the next loads answer; a failure adds the message as a compile error.
    void SetCompileResult(bool compiles, std::string message = {});
    /// The text the last load compiled.
    const std::string& CompiledText() const { return m_compiledText; }

    void ApplyUniformData(CShaderUniform* uniform, CShaderProgram* program) override;
    void ApplyAutoLinkUniforms() override;

protected:
    bool GenerateImpl() override;
    bool LoadImpl() override;
    bool UnloadImpl() override;
    bool FreeImpl() override;
    std::uint64_t CalculateSize() const override { return m_compiledText.size(); }
    CShader* CreateSibling(const std::wstring& name) const override;

private:
    std::shared_ptr<CCallLog> m_log;
    bool m_compiles = true;
    std::string m_message;
    std::string m_compiledText;
};

/// Loading links; by default it links. Logged as "Unload(name)" (every call of the
/// program's Unload), "GenerateProgram(name)", "LinkProgram(name)", "UnloadProgram(name)",
/// "FreeProgram(name)".
class CTestShaderProgram : public CShaderProgram
{
public:
    CTestShaderProgram(const std::wstring& name, std::shared_ptr<CCallLog> log);

    /// What the next loads answer; a failure adds the message as a link error.
    void SetLinkResult(bool links, std::string message = {});

    void Unload() override;

protected:
    bool GenerateImpl() override;
    bool LoadImpl() override;
    bool UnloadImpl() override;
    bool FreeImpl() override;
    std::uint64_t CalculateSize() const override { return 1; }

private:
    std::shared_ptr<CCallLog> m_log;
    bool m_links = true;
    std::string m_message;
};

/// Makes the recording stages and programs. Logged as "SetShaderProgramManager()",
/// "CreateShaderProgram(name)", "CreateShader(name,type)", "UnloadResource(name)",
/// "UnloadAllResources(vertices,fragments,programs)" (the registries' sizes) and
/// "~Impler()".
class CTestShaderProgramManagerImpler : public CShaderProgramManagerImpler
{
public:
    explicit CTestShaderProgramManagerImpler(std::shared_ptr<CCallLog> log);
    ~CTestShaderProgramManagerImpler() override;

    void SetShaderProgramManager(CShaderProgramManager* manager) override;
    CShaderProgram* CreateShaderProgram(const std::wstring& name) override;
    CShader* CreateShader(const std::wstring& name, CShader::EnShaderType type) override;
    void UnloadResource(CResource* resource) override;
    void UnloadAllResources(ShaderHashTable* vertexShaders, ShaderHashTable* fragmentShaders,
                            ShaderProgramHashTable* programs) override;

    CShaderProgramManager* Manager() const { return m_manager; }

private:
    std::shared_ptr<CCallLog> m_log; // shared: the manager may outlive the factory that made this
    CShaderProgramManager* m_manager = nullptr;
};

} // namespace kbe::test
