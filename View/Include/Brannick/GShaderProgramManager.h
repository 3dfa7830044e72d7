#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>

namespace kbe {

class CResource;
class CShaderProgramManager;

/// Registries of one shader language, by name.
using ShaderHashTable = std::unordered_map<std::wstring, CRefPtr<CShader>>;
using ShaderProgramHashTable = std::unordered_map<std::wstring, CRefPtr<CShaderProgram>>;

/// The backend's maker of stages and programs for one shader language. The manager owns it
/// and deletes it with itself.
class BRANNICK_API CShaderProgramManagerImpler
{
public:
    CShaderProgramManagerImpler() = default;
    CShaderProgramManagerImpler(const CShaderProgramManagerImpler&) = delete;
    CShaderProgramManagerImpler& operator=(const CShaderProgramManagerImpler&) = delete;
    virtual ~CShaderProgramManagerImpler() = default;

    /// Called once, right after creation, with the owning manager.
    virtual void SetShaderProgramManager(CShaderProgramManager* manager) = 0;
    /// A new program object of the backend (count 0).
    virtual CShaderProgram* CreateShaderProgram(const std::wstring& name) = 0;
    /// A new stage object of the backend (count 0).
    virtual CShader* CreateShader(const std::wstring& name, CShader::EnShaderType type) = 0;
    /// Unloads one stage or program.
    virtual void UnloadResource(CResource* resource) = 0;
    /// Unloads everything in the three registries of the language.
    virtual void UnloadAllResources(ShaderHashTable* vertexShaders, ShaderHashTable* fragmentShaders,
                                    ShaderProgramHashTable* programs) = 0;
};

/// The registry through which the engine obtains shader stages and programs by name, with
/// registries and a backend implementation for each shader language (1, 2 and 4). The
/// backend constructs it (once every render system it serves is registered, since the
/// implementations are taken at construction) and hands it out through its render-system
/// factory; engine code reaches it through GetInstance and nearly always asks with
/// SL_AUTO. Registration never replaces an entry. Frame thread only.
class BRANNICK_API CShaderProgramManager
{
public:
    /// The manager of the selected render system's factory, asked anew on every call; null
    /// without a registry or factory.
    static CShaderProgramManager* GetInstance();

    /// Takes an implementation from the factories of render systems 1, 2 and 4 that are
    /// registered now.
    CShaderProgramManager();
    CShaderProgramManager(const CShaderProgramManager&) = delete;
    CShaderProgramManager& operator=(const CShaderProgramManager&) = delete;
    /// Unloads and removes everything of the selected render system's language, then
    /// deletes the implementations.
    virtual ~CShaderProgramManager();

    /// Not available: always throws CErrorException ("Not implemented.").
    virtual std::uint64_t DumpMemoryInfo(std::wostream& out);

    /// The registered program, created when absent; null when the device cannot run
    /// programs. Throws CErrorException when a program must be made and the language has no
    /// implementation.
    CShaderProgram* GetOrCreate(const std::wstring& name, EnShaderLanguage language);
    /// The registered stage of the type, created when absent; null when the device cannot
    /// run the stage. Throws CErrorException for a language without registries or
    /// implementation.
    CShader* GetOrCreateShader(const std::wstring& name, CShader::EnShaderType type, EnShaderLanguage language);
    /// A new program of the two stages, registered with the stages (each under its own
    /// name, unless that name is taken). When a program is registered under the name
    /// already, that program is answered and nothing changes.
    CShaderProgram* AddInternalShaderProgram(CShader* vertex, CShader* fragment, const std::wstring& name,
                                             EnShaderLanguage language);

    /// Unloads the program, and its stages first when withShaders is set.
    void Unload(const std::wstring& name, bool withShaders, EnShaderLanguage language);
    /// As Unload, also removing the entries.
    void UnloadAndRemove(const std::wstring& name, bool withShaders, EnShaderLanguage language);
    void UnloadShader(const std::wstring& name, CShader::EnShaderType type, EnShaderLanguage language);
    void UnloadAndRemoveShader(const std::wstring& name, CShader::EnShaderType type, EnShaderLanguage language);
    void UnloadAll(EnShaderLanguage language);
    /// As UnloadAll, then empties the language's registries and resets the memory count.
    void UnloadAndRemoveAll(EnShaderLanguage language);

    /// The summed sizes of the stages and programs made since the last full removal.
    std::uint64_t GetAllocatedMainMemSize() const { return m_allocatedMemory; }

protected:
    CShaderProgram* CreateShaderProgram(const std::wstring& name, EnShaderLanguage language);
    CShader* CreateShader(const std::wstring& name, CShader::EnShaderType type, EnShaderLanguage language);

    /// The lookups resolve SL_AUTO and write the resolved language back. Shader registries
    /// exist for languages 1, 2 and 4 (null otherwise); any language but 1 and 2 selects the
    /// language-4 program registry; a language without implementation throws.
    ShaderHashTable* GetShaderHashTable(EnShaderLanguage& language, CShader::EnShaderType type);
    ShaderProgramHashTable* GetShaderProgramHashTable(EnShaderLanguage& language);
    CShaderProgramManagerImpler* GetShaderProgramManagerImpler(EnShaderLanguage& language);

private:
    struct CLanguage
    {
        ShaderHashTable vertexShaders;
        ShaderHashTable fragmentShaders;
        ShaderProgramHashTable programs;
        std::unique_ptr<CShaderProgramManagerImpler> impler;
    };

    /// The language's registries, or null for a language that has none.
    CLanguage* FindLanguage(EnShaderLanguage language);
    /// Removes the registry entry under the resource's name when it holds that very
    /// resource (another of the same name may be registered in its place).
    template <class T>
    static void RemoveEntry(std::unordered_map<std::wstring, CRefPtr<T>>& registry, T* resource);

    CLanguage m_glsl;
    CLanguage m_hlsl;
    CLanguage m_glslEs;
    std::uint64_t m_allocatedMemory = 0;
};

} // namespace kbe
