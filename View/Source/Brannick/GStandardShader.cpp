/*
 * Looks up one named program for the render system that needs it and hands it to the state set.
 */
#include "GStandardShader.h"

#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>

namespace kbe {

void SetStandardShaderForRenderSystem(CStateSet& states)
{
    if (CRenderConfigManager::GetInstance()->GetRenderSystem() != CRenderConfigManager::RS_ANGLE)
        return;
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    CShaderProgram* program = programs ? programs->GetOrCreate(L"StandardShader", SL_AUTO) : nullptr;
    // A program that was just created may have no code yet, so only a complete one is set.
    if (program && program->IsCompleted())
        states.SetShaderProgram(program);
}

} // namespace kbe
