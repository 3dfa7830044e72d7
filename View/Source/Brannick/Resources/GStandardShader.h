#pragma once

// The shader program that 2D and simple geometry without a program of its own gets on the
// ANGLE-based render system: "StandardShader", which the backend or the host registers and
// builds (the library holds no source for it).

#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>

namespace kbe {

class CStateSet;

/// The program when render system 4 is selected and a completed program of that name exists;
/// null otherwise.
inline CShaderProgram* StandardShaderForRenderSystem()
{
    if (CRenderConfigManager::GetInstance()->GetRenderSystem() != CRenderConfigManager::RS_ANGLE)
        return nullptr;
    CShaderProgramManager* manager = CShaderProgramManager::GetInstance();
    CShaderProgram* program = manager ? manager->GetOrCreate(L"StandardShader", SL_AUTO) : nullptr;
    return program && program->IsCompleted() ? program : nullptr;
}

/// Gives the state set that program when there is one; otherwise the set keeps what it has.
void SetStandardShaderForRenderSystem(CStateSet& states);

} // namespace kbe
