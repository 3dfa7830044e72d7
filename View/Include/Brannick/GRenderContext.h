#pragma once

#include <Brannick/BrannickExport.h>

#include <memory>

namespace kbe {

class CRenderEngineCapabilities;

/// Base of the backend's native context for one window. The window handle is opaque to the
/// engine: the backend defines what it points at.
class BRANNICK_API CGraphicsContext
{
public:
    CGraphicsContext(void* windowId, bool antiAlias) : m_windowId(windowId), m_antiAlias(antiAlias) { }
    CGraphicsContext(const CGraphicsContext&) = delete;
    CGraphicsContext& operator=(const CGraphicsContext&) = delete;

    /// Backend-defined; the engine never calls it.
    virtual void MakeCurrent() = 0;
    /// Shows the finished frame (called by the device's Present).
    virtual void SwapBuffers() = 0;

    void* GetWindowId() const { return m_windowId; }
    bool IsAntiAlias() const { return m_antiAlias; }

protected:
    /// Releases nothing: the backend owns what the handle refers to.
    virtual ~CGraphicsContext() = default;

private:
    void* m_windowId;
    bool m_antiAlias;
};

/// Base of the backend's resource context. It owns the capabilities record the backend
/// creates and fills, and deletes it with itself.
class BRANNICK_API CResourceContext
{
public:
    /// The resource context of the selected render system's factory; null without a
    /// registry or factory. Looked up again on every call.
    static CResourceContext* GetInstance();

    CResourceContext(const CResourceContext&) = delete;
    CResourceContext& operator=(const CResourceContext&) = delete;

    /// Backend-defined; the engine never calls it.
    virtual void MakeCurrent() = 0;
    virtual ~CResourceContext();

    CRenderEngineCapabilities* GetRenderCapabilities() const { return m_capabilities.get(); }

protected:
    CResourceContext() = default;

    /// Set by the backend.
    std::unique_ptr<CRenderEngineCapabilities> m_capabilities;
};

} // namespace kbe
