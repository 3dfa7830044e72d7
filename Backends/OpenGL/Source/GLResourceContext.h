#pragma once

#include "GLContext.h"

#include <Brannick/GRenderContext.h>

#include <memory>

namespace kbe {

/// The backend's resource context: the OpenGL context whose objects every device's context
/// shares, and the capabilities record filled from its answers. Owned by the factory; host
/// thread. The OpenGL context itself is shared with every buffer, texture, shader and
/// program made through the factory's managers, so that they can release their objects
/// even after the factory has gone.
class CGLResourceContext : public CResourceContext
{
public:
    /// Fills the record from the new context's answers. Throws CErrorException when the
    /// driver gives no context.
    explicit CGLResourceContext(std::shared_ptr<CGLDisplay> display);

    /// Makes the resource context current on the calling thread.
    void MakeCurrent() override { m_context->MakeCurrentForHost(); }

    const std::shared_ptr<const CGLContext>& Context() const { return m_context; }

private:
    std::shared_ptr<const CGLContext> m_context;
};

} // namespace kbe
