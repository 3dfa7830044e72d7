/*
 * Puts the standard shader program into a state set, when one is available.
 */
#include "Resources/GStandardShader.h"

#include <Brannick/GStateSet.h>

namespace kbe {

void SetStandardShaderForRenderSystem(CStateSet& states)
{
    if (CShaderProgram* program = StandardShaderForRenderSystem())
        states.SetShaderProgram(program);
}

} // namespace kbe
