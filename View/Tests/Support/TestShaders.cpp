/*
 * Provides shaders, programs and a manager backend that compile and link nothing: they log each
 * step and report the outcome a test has chosen. The factory creates the program manager on demand
 * and hands out the backend, which in turn creates the shaders and programs. All of them share
 * ownership of one log, so entries can still be written while objects are being destroyed.
 */
#include "Support/TestShaders.h"

#include "Support/TestBackend.h"

#include <Orvell/GStdStringTrans.h>

namespace kbe::test {

std::string Utf8(const std::wstring& text)
{
    return GStdStringTrans::UnicodeToUtf8(text);
}

CShaderProgram* CompletedStandardShader()
{
    CShaderProgramManager* manager = CShaderProgramManager::GetInstance();
    CShaderProgram* program = manager->GetOrCreate(L"StandardShader", SL_AUTO);
    program->SetVertexShader(manager->GetOrCreateShader(L"StandardShader_v", CShader::ST_VERTEX, SL_AUTO));
    program->SetFragmentShader(manager->GetOrCreateShader(L"StandardShader_f", CShader::ST_FRAGMENT, SL_AUTO));
    // Both shaders have to be attached before this, since the completeness check below looks at
    // the program as a whole.
    program->Touch();
    return program->IsCompleted() ? program : nullptr;
}

CTestShader::CTestShader(const std::wstring& name, EnShaderType type, std::shared_ptr<CCallLog> log)
    : CShader(name, type), m_log(std::move(log))
{ }

void CTestShader::SetCompileResult(bool compiles, std::string message)
{
    // Only stored here; it takes effect when LoadImpl next runs, so a shader that is already
    // loaded keeps its state.
    m_compiles = compiles;
    m_message = std::move(message);
}

void CTestShader::ApplyUniformData(CShaderUniform* uniform, CShaderProgram* program)
{
    // No value is applied. A null uniform or program is accepted and logged as "null".
    m_log->Add(Call("ApplyUniformData", Utf8(GetName()), uniform ? uniform->GetName() : std::string("null"),
                    program ? Utf8(program->GetName()) : std::string("null")));
}

void CTestShader::ApplyAutoLinkUniforms()
{
    m_log->Add(Call("ApplyAutoLinkUniforms", Utf8(GetName())));
}

bool CTestShader::GenerateImpl()
{
    m_log->Add(Call("GenerateShader", Utf8(GetName())));
    return true;
}

bool CTestShader::LoadImpl()
{
    m_log->Add(Call("LoadShader", Utf8(GetName())));
    // Keeps the source as it was at this load, so later edits to the shader text do not alter what
    // counts as compiled.
    m_compiledText = GetShaderStr();
    SetCompiled(m_compiles);
    if (!m_compiles)
        GetShaderError().AddCompileError(m_message);
    // Loading succeeds even when compilation is set to fail; the failure shows only in the
    // compiled flag and the error text.
    return true;
}

bool CTestShader::UnloadImpl()
{
    m_log->Add(Call("UnloadShader", Utf8(GetName())));
    return true;
}

bool CTestShader::FreeImpl()
{
    m_log->Add(Call("FreeShader", Utf8(GetName())));
    return true;
}

CShader* CTestShader::CreateSibling(const std::wstring& name) const
{
    // The sibling shares the type and the log but not the compile result set on this shader, and
    // the caller receives a newly allocated object.
    return new CTestShader(name, GetType(), m_log);
}

CTestShaderProgram::CTestShaderProgram(const std::wstring& name, std::shared_ptr<CCallLog> log)
    : CShaderProgram(name), m_log(std::move(log))
{ }

void CTestShaderProgram::SetLinkResult(bool links, std::string message)
{
    m_links = links;
    m_message = std::move(message);
}

void CTestShaderProgram::Unload()
{
    // Logged ahead of the engine's part, so whatever that part logs comes after this entry.
    m_log->Add(Call("Unload", Utf8(GetName())));
    CShaderProgram::Unload();
}

bool CTestShaderProgram::GenerateImpl()
{
    m_log->Add(Call("GenerateProgram", Utf8(GetName())));
    return true;
}

bool CTestShaderProgram::LoadImpl()
{
    m_log->Add(Call("LinkProgram", Utf8(GetName())));
    // As with shaders, a failed link is reported through the flag and the error text, not through
    // the return value.
    SetLinked(m_links);
    if (!m_links)
        GetShaderError().AddLinkError(m_message);
    return true;
}

bool CTestShaderProgram::UnloadImpl()
{
    m_log->Add(Call("UnloadProgram", Utf8(GetName())));
    return true;
}

bool CTestShaderProgram::FreeImpl()
{
    m_log->Add(Call("FreeProgram", Utf8(GetName())));
    return true;
}

CTestShaderProgramManagerImpler::CTestShaderProgramManagerImpler(std::shared_ptr<CCallLog> log) : m_log(std::move(log))
{ }

CTestShaderProgramManagerImpler::~CTestShaderProgramManagerImpler()
{
    m_log->Add("~Impler()");
}

void CTestShaderProgramManagerImpler::SetShaderProgramManager(CShaderProgramManager* manager)
{
    m_log->Add("SetShaderProgramManager()");
    m_manager = manager;
}

CShaderProgram* CTestShaderProgramManagerImpler::CreateShaderProgram(const std::wstring& name)
{
    m_log->Add(Call("CreateShaderProgram", Utf8(name)));
    return new CTestShaderProgram(name, m_log);
}

CShader* CTestShaderProgramManagerImpler::CreateShader(const std::wstring& name, CShader::EnShaderType type)
{
    m_log->Add(Call("CreateShader", Utf8(name), int(type)));
    return new CTestShader(name, type, m_log);
}

void CTestShaderProgramManagerImpler::UnloadResource(CResource* resource)
{
    m_log->Add(Call("UnloadResource", Utf8(resource->GetName())));
    // The backend's own entry comes first, followed by those the resource writes while unloading.
    resource->Unload();
}

void CTestShaderProgramManagerImpler::UnloadAllResources(ShaderHashTable* vertexShaders,
                                                         ShaderHashTable* fragmentShaders,
                                                         ShaderProgramHashTable* programs)
{
    // The sizes are logged in the order vertex shaders, fragment shaders, programs: two, one and
    // one give "UnloadAllResources(2,1,1)".
    m_log->Add(Call("UnloadAllResources", vertexShaders->size(), fragmentShaders->size(), programs->size()));
    // Programs go before the shaders they use. The tables keep their entries, as only the
    // resources are unloaded.
    for (auto& [name, program] : *programs)
        program->Unload();
    for (ShaderHashTable* shaders : {vertexShaders, fragmentShaders})
        for (auto& [name, shader] : *shaders)
            shader->Unload();
}

CShaderProgramManager* CTestRenderSystemFactory::GetShaderProgramManager()
{
    // Created on the first request; later calls answer the same manager, which the factory owns.
    if (!m_shaderProgramManager)
        m_shaderProgramManager = std::make_unique<CShaderProgramManager>();
    return m_shaderProgramManager.get();
}

CShaderProgramManagerImpler* CTestRenderSystemFactory::CreateShaderProgramManagerImpler()
{
    // Each call allocates a new backend, all writing to the factory's one shader log.
    return new CTestShaderProgramManagerImpler(m_shaderLog);
}

} // namespace kbe::test
