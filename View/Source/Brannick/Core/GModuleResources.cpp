/*
 * Answers resource lookups from a PNG array linked into the library; a pair that does not match
 * gets a null, zero-size result.
 */
#include "Core/GModuleResources.h"

namespace kbe {

// Generated at build time from Share/BrannickResources/BuildinMarkers.png.
extern const std::uint8_t g_buildinMarkersPng[];
extern const std::size_t g_buildinMarkersPngSize;

ModuleResource FindModuleResource(int id, std::wstring_view type)
{
    constexpr int c_buildinMarkersId = 105;
    if (id == c_buildinMarkersId && type == L"PNG")
        return {g_buildinMarkersPng, g_buildinMarkersPngSize};
    return {};
}

} // namespace kbe
