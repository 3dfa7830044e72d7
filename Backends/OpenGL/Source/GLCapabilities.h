#pragma once

namespace kbe {

class CRenderEngineCapabilities;

/// Fills the record from the current context's answers: the driver's texts, counts and
/// sizes (clamped to the record's 16 bits), the capability bits OpenGL 4.5 compatibility
/// implies plus those of the extensions present, the shader profiles ("" for a stage that
/// names none, "glsl" and one "glslNNN" per desktop GLSL version the driver lists) and the
/// dedicated memory.
void FillCapabilities(CRenderEngineCapabilities& capabilities);

} // namespace kbe
