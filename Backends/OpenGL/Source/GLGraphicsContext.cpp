#include "GLGraphicsContext.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>

namespace kbe {

CGLGraphicsContext::CGLGraphicsContext(void* windowId, const CGLWindowDesc& window, unsigned int samples,
                                       const CGLContext& shareWith)
    : CGraphicsContext(windowId, samples > 0), m_window(window), m_context(shareWith.Display(), &shareWith)
{
    const CGLCurrentScope current(m_context);
    const GLsizei width = GLsizei(window.width), height = GLsizei(window.height);
    try {
        m_surface = std::make_unique<CGLFrameBuffer>(width, height, GLsizei(samples), true);
        if (samples > 0)
            m_resolved = std::make_unique<CGLFrameBuffer>(width, height, 0, false);
    } catch (...) {
        // Deleted while this context is still current, before the scope ends.
        m_surface.reset();
        throw;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_surface->Name());
}

CGLGraphicsContext::~CGLGraphicsContext()
{
    // The surfaces' objects are deleted in this context; when it cannot be made current,
    // no context is, and the driver frees them with the context.
    if (!m_context.TryMakeCurrent())
        CSingleton<CLogManager>::GetInstance().Log(
            std::wstring(L"OpenGL: a device context could not be made current to release its window surface."),
            LL_FAILED_OPERATION);
    m_resolved.reset();
    m_surface.reset();
}

GLuint CGLGraphicsContext::ResolvedSurface()
{
    if (!m_resolved)
        return m_surface->Name();
    glBlitNamedFramebuffer(m_surface->Name(), m_resolved->Name(), 0, 0, m_surface->Width(), m_surface->Height(), 0, 0,
                           m_resolved->Width(), m_resolved->Height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return m_resolved->Name();
}

void CGLGraphicsContext::FinishFrame(bool wait)
{
    m_context.MakeCurrent();
    ResolvedSurface();
    if (wait)
        glFinish();
    else
        glFlush();
}

void CGLGraphicsContext::SwapBuffers()
{
    if (m_window.receiver)
        ReadFrame();
    // A context stays bound to the thread that drew with it, which then has it to itself;
    // unbound after every frame, the next frame may be drawn on another thread, and a thread
    // that ends after presenting leaves no context behind.
    m_context.Release();
    if (m_window.receiver)
        m_window.receiver(unsigned(Shown().Width()), unsigned(Shown().Height()), m_pixels.data());
}

void CGLGraphicsContext::ReadFrame()
{
    m_context.MakeCurrent();
    const CGLFrameBuffer& shown = Shown();
    const std::size_t width = std::size_t(shown.Width()), height = std::size_t(shown.Height());
    const std::size_t stride = width * 4;
    m_pixels.resize(stride * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, shown.Name());
    glReadPixels(0, 0, shown.Width(), shown.Height(), GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_surface->Name());
    // OpenGL reads the bottom row first; the host gets the top row first.
    for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(m_pixels.begin() + std::ptrdiff_t(top * stride),
                         m_pixels.begin() + std::ptrdiff_t((top + 1) * stride),
                         m_pixels.begin() + std::ptrdiff_t(bottom * stride));
}

} // namespace kbe
