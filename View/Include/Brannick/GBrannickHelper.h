#pragma once

#include <Brannick/BrannickExport.h>

#include <string>

namespace kbe {

/// The run-time data folders, found when the library loads: the first folder "Share"
/// walking up from the executable's folder, plus "BrannickResources/" (shaders, textures,
/// sky data) or "Fonts/". Both end in a separator, or are empty when no "Share" exists.
class BRANNICK_API CBrannickHelper
{
public:
    static std::wstring ms_strResourcesPath;
    static std::wstring ms_strFontsPath;

    static const std::wstring& GetResourcesPath() { return ms_strResourcesPath; }
    static const std::wstring& GetFontsPath() { return ms_strFontsPath; }
};

} // namespace kbe
