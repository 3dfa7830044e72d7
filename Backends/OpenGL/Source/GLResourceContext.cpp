/*
 * Creates the OpenGL context whose objects others share, and makes it current before the
 * capabilities are filled from its answers.
 */
#include "GLResourceContext.h"

#include "GLCapabilities.h"

#include <Brannick/GRenderEngineCapabilities.h>

namespace kbe {

CGLResourceContext::CGLResourceContext(std::shared_ptr<CGLDisplay> display)
    : m_context(std::make_shared<const CGLContext>(std::move(display), nullptr))
{
    const CGLCurrentScope current(*m_context);
    m_capabilities = std::make_unique<CRenderEngineCapabilities>();
    FillCapabilities(*m_capabilities);
}

} // namespace kbe
