#pragma once

// How vertex buffers of the selected render system hold colours: render systems 1 and 4 keep
// a CColor's four bytes (and may draw from caller-owned memory), 2 and 3 the packed value of
// CColor::ToIntegerARGB. Engine-only.

#include <Brannick/GRenderConfigManager.h>

#include <Orvell/CColor.h>

#include <cstdint>
#include <cstring>

namespace kbe {

inline bool IsByteColourRenderSystem()
{
    const CRenderConfigManager::RenderSystem rs = CRenderConfigManager::GetInstance()->GetRenderSystem();
    return rs == CRenderConfigManager::RS_OPENGL || rs == CRenderConfigManager::RS_ANGLE;
}

/// The four bytes a vertex buffer holds for the colour.
inline std::uint32_t ToVertexColour(const CColor& colour, bool byteColours)
{
    if (!byteColours)
        return colour.ToIntegerARGB();
    std::uint32_t stored;
    std::memcpy(&stored, &colour, sizeof stored);
    return stored;
}

inline CColor FromVertexColour(std::uint32_t stored, bool byteColours)
{
    if (!byteColours)
        return CColor::FromIntegerARGB(stored);
    unsigned char bytes[4];
    std::memcpy(bytes, &stored, sizeof bytes);
    return CColor(bytes[0], bytes[1], bytes[2], bytes[3]);
}

} // namespace kbe
