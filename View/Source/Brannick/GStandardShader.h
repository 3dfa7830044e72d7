#pragma once

namespace kbe {

class CStateSet;

/// On render system 4, which draws nothing without a program, gives the state set the
/// program "StandardShader" when the backend or the host has built one of that name; on
/// every other render system, and while no such program is complete, the set keeps none.
void SetStandardShaderForRenderSystem(CStateSet& states);

} // namespace kbe
