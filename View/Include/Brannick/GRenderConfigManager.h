#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>

namespace kbe {

/// Which render system the engine uses. Backends are looked up by this id on every use,
/// so a change reaches only later lookups.
class BRANNICK_API CRenderConfigManager
{
public:
    /// A backend id. The engine gives meaning to 1 to 4 (shader language, packed colour
    /// types, and the BGR/RGB reorder of the ANGLE-based system 4); any other value is only
    /// a registry key.
    enum RenderSystem : std::int32_t
    {
        RS_OPENGL = 1,
        RS_DIRECTX9 = 2,
        RS_DIRECTX11 = 3,
        RS_ANGLE = 4
    };

    /// The one instance, built on first use (thread-safe) and destroyed at unload.
    static CRenderConfigManager* GetInstance();

    RenderSystem GetRenderSystem() const { return m_renderSystem; }
    void SetRenderSystem(RenderSystem renderSystem) { m_renderSystem = renderSystem; }

    CRenderConfigManager(const CRenderConfigManager&) = delete;
    CRenderConfigManager& operator=(const CRenderConfigManager&) = delete;

protected:
    CRenderConfigManager() = default;
    ~CRenderConfigManager() = default;

private:
    RenderSystem m_renderSystem = RS_OPENGL;
};

} // namespace kbe
