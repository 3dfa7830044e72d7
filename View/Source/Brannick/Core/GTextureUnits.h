#pragma once

#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>

#include <algorithm>
#include <cstddef>

namespace kbe {

/// The engine drives at most this many texture units, whatever the GPU offers.
inline constexpr std::size_t c_maxTextureUnits = 16;

/// The texture units state sets and the device may use: the selected render system's count,
/// at most c_maxTextureUnits; c_maxTextureUnits while no render system is there to ask.
inline std::size_t GetUsableTextureUnits()
{
    const CResourceContext* context = CResourceContext::GetInstance();
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    return capabilities ? std::min<std::size_t>(capabilities->GetNumTextureUnits(), c_maxTextureUnits)
                        : c_maxTextureUnits;
}

} // namespace kbe
