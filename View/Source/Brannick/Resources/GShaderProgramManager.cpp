/*
 * Keeps, for each of three shader languages, registries of vertex shaders, fragment shaders and
 * programs by name, together with the backend implementation that creates and unloads them. Calls
 * first resolve SL_AUTO to the language of the configured render system, and the lookup helpers
 * write the result back into the caller's variable, so later steps use the same language. Creation
 * asks the implementation, registers the result and adds its size to the memory total. The
 * registries hold references, so removal code keeps its own reference while it still works on a
 * resource.
 */
#include <Brannick/GShaderProgramManager.h>

#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GRenderSystemManager.h>

#include <Orvell/CErrorException.h>

namespace kbe {

namespace {

// An explicit language passes through unchanged. Both DirectX systems map to HLSL; a render system
// with no case here leaves SL_AUTO, which FindLanguage answers with null.
EnShaderLanguage Resolve(EnShaderLanguage language)
{
    if (language != SL_AUTO)
        return language;
    switch (CRenderConfigManager::GetInstance()->GetRenderSystem()) {
    case CRenderConfigManager::RS_OPENGL:
        return SL_GLSL;
    case CRenderConfigManager::RS_DIRECTX9:
    case CRenderConfigManager::RS_DIRECTX11:
        return SL_HLSL;
    case CRenderConfigManager::RS_ANGLE:
        return SL_GLSL_ES;
    }
    return SL_AUTO;
}

// Whether the selected backend's device runs stages of the type.
bool CanCreate(CShader::EnShaderType type)
{
    // Without a context or its capabilities, both flags are false and neither vertex nor fragment
    // stages can be made.
    const CResourceContext* context = CResourceContext::GetInstance();
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    const bool fragment = capabilities && capabilities->HasCapability(CAP_FRAGMENT_PROGRAMS);
    const bool vertex = capabilities && capabilities->HasCapability(CAP_VERTEX_PROGRAMS);
    switch (type) {
    case CShader::ST_VERTEX:
        // A vertex stage also needs fragment support, so a device with vertex programs alone gets
        // neither kind.
        return vertex && fragment;
    case CShader::ST_FRAGMENT:
        return fragment;
    }
    return true;
}

// Swapping with a temporary also frees the old bucket array, which clear() need not do. The
// registry is already empty when the old entries release their references.
template <class Map>
void Empty(Map& registry)
{
    Map().swap(registry);
    registry.rehash(8);
}

} // namespace

// Gives null while no render system factory is selected.
CShaderProgramManager* CShaderProgramManager::GetInstance()
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetShaderProgramManager() : nullptr;
}

CShaderProgramManager::CShaderProgramManager()
{
    for (CLanguage* language : {&m_glsl, &m_hlsl, &m_glslEs}) {
        language->vertexShaders.rehash(8);
        language->fragmentShaders.rehash(8);
        language->programs.rehash(8);
    }
    CRenderSystemManager* registry = CRenderSystemManager::GetInstance();
    if (!registry)
        return;
    // Render system 3 brings no implementation: language 2 takes render system 2's.
    const std::pair<CRenderConfigManager::RenderSystem, CLanguage*> sources[] = {
        {CRenderConfigManager::RS_OPENGL, &m_glsl},
        {CRenderConfigManager::RS_DIRECTX9, &m_hlsl},
        {CRenderConfigManager::RS_ANGLE, &m_glslEs}};
    for (const auto& [id, language] : sources) {
        // A render system without a factory leaves its language without an implementation;
        // GetShaderProgramManagerImpler then throws for that language.
        CRenderSystemFactory* factory = registry->FindRenderSystemFactory(id);
        if (!factory)
            continue;
        language->impler.reset(factory->CreateShaderProgramManagerImpler());
        if (language->impler)
            language->impler->SetShaderProgramManager(this);
    }
}

CShaderProgramManager::~CShaderProgramManager()
{
    const EnShaderLanguage automatic = Resolve(SL_AUTO);
    const CLanguage* language = FindLanguage(automatic);
    // UnloadAndRemoveAll throws when there is no implementation, and an exception leaving a
    // destructor ends the process, hence the test.
    if (language && language->impler)
        UnloadAndRemoveAll(automatic);
    // The implementations go while the registries still exist as members.
    for (CLanguage* each : {&m_glsl, &m_hlsl, &m_glslEs})
        each->impler.reset();
}

std::uint64_t CShaderProgramManager::DumpMemoryInfo(std::wostream&)
{
    KBE_THROW(L"Not implemented.");
}

// Expects a resolved language; SL_AUTO gives null.
CShaderProgramManager::CLanguage* CShaderProgramManager::FindLanguage(EnShaderLanguage language)
{
    switch (language) {
    case SL_GLSL:
        return &m_glsl;
    case SL_HLSL:
        return &m_hlsl;
    case SL_GLSL_ES:
        return &m_glslEs;
    case SL_AUTO:
        break;
    }
    return nullptr;
}

// The language is an in-out argument: SL_AUTO comes back as the language found. Every stage type
// other than ST_FRAGMENT shares the vertex table.
ShaderHashTable* CShaderProgramManager::GetShaderHashTable(EnShaderLanguage& language, CShader::EnShaderType type)
{
    language = Resolve(language);
    CLanguage* registries = FindLanguage(language);
    if (!registries)
        return nullptr;
    return type == CShader::ST_FRAGMENT ? &registries->fragmentShaders : &registries->vertexShaders;
}

// Never null, unlike GetShaderHashTable: an unresolved language falls to the GLSL ES programs. A
// name can be looked up there, but creating a program for such a language still throws in
// GetShaderProgramManagerImpler.
ShaderProgramHashTable* CShaderProgramManager::GetShaderProgramHashTable(EnShaderLanguage& language)
{
    language = Resolve(language);
    switch (language) {
    case SL_GLSL:
        return &m_glsl.programs;
    case SL_HLSL:
        return &m_hlsl.programs;
    case SL_AUTO:
    case SL_GLSL_ES:
        break;
    }
    return &m_glslEs.programs;
}

// Throws instead of returning null, so code after this call can rely on a resolved language with
// registries and an implementation.
CShaderProgramManagerImpler* CShaderProgramManager::GetShaderProgramManagerImpler(EnShaderLanguage& language)
{
    language = Resolve(language);
    const CLanguage* registries = FindLanguage(language);
    if (!registries || !registries->impler)
        KBE_THROW(L"the input shader language in not supported in this device now!");
    return registries->impler.get();
}

// The entry goes only if it holds this very resource, because a different one may be registered
// under the same name. Erasing can drop the last reference, so a caller that still needs the
// resource must hold it.
template <class T>
void CShaderProgramManager::RemoveEntry(std::unordered_map<std::wstring, CRefPtr<T>>& registry, T* resource)
{
    const auto it = registry.find(resource->GetName());
    if (it != registry.end() && it->second == resource)
        registry.erase(it);
}

CShaderProgram* CShaderProgramManager::GetOrCreate(const std::wstring& name, EnShaderLanguage language)
{
    // This resolves the language in place, so the creation below works on the same registry that
    // was searched.
    ShaderProgramHashTable* programs = GetShaderProgramHashTable(language);
    const auto it = programs->find(name);
    if (it != programs->end())
        return it->second.get();
    return CreateShaderProgram(name, language);
}

CShader* CShaderProgramManager::GetOrCreateShader(const std::wstring& name, CShader::EnShaderType type,
                                                  EnShaderLanguage language)
{
    ShaderHashTable* shaders = GetShaderHashTable(language, type);
    // A language without registries is reported here, before the table is used; one that has
    // registries but no implementation throws in CreateShader, and only when the name is not
    // found.
    if (!shaders)
        KBE_THROW(L"the input shader language in not supported in this device now!");
    const auto it = shaders->find(name);
    if (it != shaders->end())
        return it->second.get();
    return CreateShader(name, type, language);
}

CShaderProgram* CShaderProgramManager::CreateShaderProgram(const std::wstring& name, EnShaderLanguage language)
{
    // Comes first because it throws for an unsupported language and resolves SL_AUTO for the
    // registry access further down.
    CShaderProgramManagerImpler* impler = GetShaderProgramManagerImpler(language);
    // Asking for the vertex type covers both stages, since CanCreate demands fragment support for
    // it too.
    if (!CanCreate(CShader::ST_VERTEX))
        return nullptr;
    CShaderProgram* program = impler->CreateShaderProgram(name);
    if (!program)
        return nullptr;
    // try_emplace: the callers make a program only for a free name, and a taken one must not
    // build a temporary reference that deletes the new program.
    GetShaderProgramHashTable(language)->try_emplace(name, program);
    m_allocatedMemory += program->GetSize();
    return program;
}

CShader* CShaderProgramManager::CreateShader(const std::wstring& name, CShader::EnShaderType type,
                                             EnShaderLanguage language)
{
    CShaderProgramManagerImpler* impler = GetShaderProgramManagerImpler(language);
    if (!CanCreate(type))
        return nullptr;
    CShader* shader = impler->CreateShader(name, type);
    if (!shader)
        return nullptr;
    // The table cannot be null here, as the implementation lookup above has already thrown for a
    // language without registries.
    GetShaderHashTable(language, type)->try_emplace(name, shader);
    m_allocatedMemory += shader->GetSize();
    return shader;
}

CShaderProgram* CShaderProgramManager::AddInternalShaderProgram(CShader* vertex, CShader* fragment,
                                                                const std::wstring& name, EnShaderLanguage language)
{
    // A taken name keeps its program; a second one made here would belong to nobody.
    ShaderProgramHashTable* programs = GetShaderProgramHashTable(language);
    const auto found = programs->find(name);
    // In this case the stages passed in are neither attached nor registered.
    if (found != programs->end())
        return found->second.get();
    CShaderProgram* program = CreateShaderProgram(name, language);
    if (!program)
        return nullptr;
    program->SetVertexShader(vertex);
    program->SetFragmentShader(fragment);
    const std::pair<CShader*, CShader::EnShaderType> stages[] = {{vertex, CShader::ST_VERTEX},
                                                                 {fragment, CShader::ST_FRAGMENT}};
    // Each stage is registered under its own name, not the program's. A missing stage is skipped,
    // and a stage name already taken keeps its earlier entry.
    for (const auto& [stage, type] : stages) {
        if (!stage)
            continue;
        GetShaderHashTable(language, type)->try_emplace(stage->GetName(), stage);
        m_allocatedMemory += stage->GetSize();
    }
    return program;
}

// The entries stay registered, so the program can still be found by name afterwards. An unknown
// name does nothing, but an unsupported language throws.
void CShaderProgramManager::Unload(const std::wstring& name, bool withShaders, EnShaderLanguage language)
{
    CShaderProgramManagerImpler* impler = GetShaderProgramManagerImpler(language);
    ShaderProgramHashTable* programs = GetShaderProgramHashTable(language);
    const auto it = programs->find(name);
    if (it == programs->end())
        return;
    CShaderProgram* program = it->second.get();
    // The stages are unloaded ahead of the program, and other programs that share them are
    // affected as well.
    if (withShaders) {
        if (CShader* vertex = program->GetVertexShader())
            impler->UnloadResource(vertex);
        if (CShader* fragment = program->GetFragmentShader())
            impler->UnloadResource(fragment);
    }
    impler->UnloadResource(program);
}

void CShaderProgramManager::UnloadAndRemove(const std::wstring& name, bool withShaders, EnShaderLanguage language)
{
    CShaderProgramManagerImpler* impler = GetShaderProgramManagerImpler(language);
    ShaderProgramHashTable* programs = GetShaderProgramHashTable(language);
    const auto it = programs->find(name);
    if (it == programs->end())
        return;
    // Held here: the registry entry may be the program's last reference.
    const CRefPtr<CShaderProgram> program = it->second;
    if (withShaders) {
        const std::pair<CShader*, CShader::EnShaderType> stages[] = {
            {program->GetVertexShader(), CShader::ST_VERTEX}, {program->GetFragmentShader(), CShader::ST_FRAGMENT}};
        // The program held above keeps its stages referenced, so a stage outlives the removal of
        // its own registry entry.
        for (const auto& [stage, type] : stages) {
            if (!stage)
                continue;
            impler->UnloadResource(stage);
            RemoveEntry(*GetShaderHashTable(language, type), stage);
        }
    }
    impler->UnloadResource(program.get());
    RemoveEntry(*programs, program.get());
}

void CShaderProgramManager::UnloadShader(const std::wstring& name, CShader::EnShaderType type,
                                         EnShaderLanguage language)
{
    CShaderProgramManagerImpler* impler = GetShaderProgramManagerImpler(language);
    ShaderHashTable* shaders = GetShaderHashTable(language, type);
    const auto it = shaders->find(name);
    if (it != shaders->end())
        impler->UnloadResource(it->second.get());
}

void CShaderProgramManager::UnloadAndRemoveShader(const std::wstring& name, CShader::EnShaderType type,
                                                  EnShaderLanguage language)
{
    CShaderProgramManagerImpler* impler = GetShaderProgramManagerImpler(language);
    ShaderHashTable* shaders = GetShaderHashTable(language, type);
    const auto it = shaders->find(name);
    if (it == shaders->end())
        return;
    // Keeps the shader alive through the unload and until its entry is gone.
    const CRefPtr<CShader> shader = it->second;
    impler->UnloadResource(shader.get());
    shaders->erase(it);
}

void CShaderProgramManager::UnloadAll(EnShaderLanguage language)
{
    CShaderProgramManagerImpler* impler = GetShaderProgramManagerImpler(language);
    // Not null: the call above has resolved the language and thrown if it had no registries.
    CLanguage* registries = FindLanguage(language);
    impler->UnloadAllResources(&registries->vertexShaders, &registries->fragmentShaders, &registries->programs);
}

void CShaderProgramManager::UnloadAndRemoveAll(EnShaderLanguage language)
{
    // The result is dropped on purpose; the call resolves the local language variable. UnloadAll
    // takes its argument by value, so without this line SL_AUTO would reach FindLanguage below and
    // give null.
    GetShaderProgramManagerImpler(language);
    UnloadAll(language);
    CLanguage* registries = FindLanguage(language);
    // The resources were unloaded just before, while the registries still listed them. Programs
    // hold references to their stages, so a stage may be destroyed only when its own table is
    // emptied.
    Empty(registries->programs);
    Empty(registries->vertexShaders);
    Empty(registries->fragmentShaders);
    m_allocatedMemory = 0;
}

} // namespace kbe
