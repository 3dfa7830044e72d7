#include "Environment/GNamedProgramRegistrar.h"

#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderUniform.h>

#include <functional>

namespace kbe {
namespace {

/// A program of the table: its name and the uniforms its stages link automatically.
struct CNamedProgram
{
    const wchar_t* name;
    std::function<void(CShader& vertex, CShader& fragment)> configure;
};

const CNamedProgram c_programs[] = {
    // The sky box's cube, placed with the sky camera (the sky box links the matrix to it).
    {L"Skybox",
     [](CShader& vertex, CShader&) {
         vertex.AddAutoLinkUniform("mvpMatrix", CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX, 0);
     }},
    // The river's water, flowing with the time since the library loaded.
    {L"TiledRiver",
     [](CShader& vertex, CShader& fragment) {
         vertex.AddAutoLinkUniform("mvpMatrix", CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX, 0);
         fragment.AddAutoLinkUniform("elapsedTime", CShaderUniform::ALST_ELAPSED_TIME, 0);
     }},
};

} // namespace

CShaderProgram* CNamedProgramRegistrar::GetOrCreate(const std::wstring& name)
{
    for (const CNamedProgram& entry : c_programs) {
        if (name != entry.name)
            continue;
        CPostProcessHelper::CProgramRecipe recipe;
        recipe.program = name;
        recipe.vertexShader = name + L"_vs";
        recipe.vertexSource.file = L"Shaders/" + name + L"_vs.glsl";
        recipe.fragmentShader = name + L"_fs";
        recipe.fragmentSource.file = L"Shaders/" + name + L"_fs.glsl";
        recipe.configure = entry.configure;
        return CPostProcessHelper::BuildProgram(recipe);
    }
    return nullptr;
}

} // namespace kbe
