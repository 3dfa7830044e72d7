#pragma once

#include "GLContext.h"

#include <Brannick/GShaderProgramManager.h>

#include <memory>

namespace kbe {

/// Makes the GLSL stages (CGLShader) and programs (CGLShaderProgram) of shader language 1
/// for the shader-program manager, which owns it. What it makes lives in the share group of
/// the factory's resource context, and keeps that context alive, so the manager may outlive
/// the factory that made this. Frame thread.
class CGLShaderProgramManagerImpler final : public CShaderProgramManagerImpler
{
public:
    explicit CGLShaderProgramManagerImpler(std::shared_ptr<const CGLContext> context)
        : m_context(std::move(context)) { }

    /// The stages and programs need nothing of the manager.
    void SetShaderProgramManager(CShaderProgramManager*) override { }
    CShaderProgram* CreateShaderProgram(const std::wstring& name) override;
    /// Null for a type OpenGL has no stage of.
    CShader* CreateShader(const std::wstring& name, CShader::EnShaderType type) override;
    void UnloadResource(CResource* resource) override;
    /// Unloads the programs, then the stages.
    void UnloadAllResources(ShaderHashTable* vertexShaders, ShaderHashTable* fragmentShaders,
                            ShaderProgramHashTable* programs) override;

private:
    std::shared_ptr<const CGLContext> m_context;
};

} // namespace kbe
