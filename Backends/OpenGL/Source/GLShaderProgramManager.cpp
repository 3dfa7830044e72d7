/*
 * Creates GLSL stages and programs in one shared context for the engine's shader manager, and
 * passes its unload requests on to them.
 */
#include "GLShaderProgramManager.h"

#include "GLShader.h"
#include "GLShaderProgram.h"
#include "GLTranslate.h"

namespace kbe {

CShaderProgram* CGLShaderProgramManagerImpler::CreateShaderProgram(const std::wstring& name)
{
    return new CGLShaderProgram(name, m_context);
}

CShader* CGLShaderProgramManagerImpler::CreateShader(const std::wstring& name, CShader::EnShaderType type)
{
    return ToGL(type) ? new CGLShader(name, type, m_context) : nullptr;
}

void CGLShaderProgramManagerImpler::UnloadResource(CResource* resource)
{
    if (resource)
        resource->Unload();
}

void CGLShaderProgramManagerImpler::UnloadAllResources(ShaderHashTable* vertexShaders, ShaderHashTable* fragmentShaders,
                                                       ShaderProgramHashTable* programs)
{
    // Programs go first: unloading a linked one takes it off the stages it registered with, which
    // are then unloaded with no program linked from them.
    for (auto& [name, program] : *programs)
        program->Unload();
    for (ShaderHashTable* stages : {vertexShaders, fragmentShaders})
        for (auto& [name, stage] : *stages)
            stage->Unload();
}

} // namespace kbe
