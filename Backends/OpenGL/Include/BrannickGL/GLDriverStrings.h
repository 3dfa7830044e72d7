#pragma once

#include <BrannickGL/BrannickGLExport.h>

#include <string>

namespace kbe {

class CRenderEngineCapabilities;

/// The texts an OpenGL driver describes itself with (GL_VENDOR, GL_RENDERER, GL_VERSION,
/// GL_SHADING_LANGUAGE_VERSION).
struct CGLDriverStrings
{
    std::string vendor;
    std::string renderer;
    std::string version;
    std::string shadingLanguageVersion;
};

/// Records what the texts say: the vendor (the whole vendor text, else its first word, in
/// lower case; "AMD" counts as ATI), the renderer as device name, the driver version (the
/// last word of the version text that starts with a digit: "4.5 (Compatibility Profile)
/// Mesa 22.3.6" gives 22.3.6), the shading-language version ("4.50" gives 4 and 50) and
/// whether the version or vendor text names Mesa. The resource context applies it to the
/// running driver's texts; it is public so that the rules can be checked with the texts of
/// other drivers.
BRANNICKGL_API void ApplyDriverStrings(const CGLDriverStrings& strings, CRenderEngineCapabilities& capabilities);

} // namespace kbe
