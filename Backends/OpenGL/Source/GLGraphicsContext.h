#pragma once

#include "GLContext.h"
#include "GLFrameBuffer.h"

#include <BrannickGL/GLWindow.h>

#include <Brannick/GRenderContext.h>

#include <memory>
#include <vector>

namespace kbe {

/// A device's native context: its own OpenGL context (sharing the resource context's
/// objects) and the off-screen window surface it draws into, a framebuffer object with an
/// RGBA8 colour and a depth-stencil buffer; a multisampled surface has a single-sampled
/// twin it is resolved into. The window surface is bound for drawing and reading except
/// while an operation binds another framebuffer. Owned by its device. One thread draws a
/// frame; the context is bound to it from the frame's first operation until the frame is
/// presented, so successive frames may come from different threads.
class CGLGraphicsContext : public CGraphicsContext
{
public:
    /// windowId is the host's handle, the address of window. Throws CErrorException when the
    /// driver refuses the context or the surface.
    CGLGraphicsContext(void* windowId, const CGLWindowDesc& window, unsigned int samples, const CGLContext& shareWith);
    ~CGLGraphicsContext() override;

    /// Makes the device's context current on the calling thread.
    void MakeCurrent() override { m_context.MakeCurrentForHost(); }
    /// Reads the finished frame back, unbinds the context from the calling thread and hands
    /// the frame to the window's receiver (when there is one).
    void SwapBuffers() override;

    /// Resolves a multisampled surface into its twin, then flushes; with wait, also waits
    /// until the driver has drawn everything.
    void FinishFrame(bool wait);

    const CGLContext& GLContext() const { return m_context; }
    /// The window surface, which the context binds for drawing and reading between the
    /// operations that bind another framebuffer.
    const CGLFrameBuffer& Surface() const { return *m_surface; }
    /// The surface as it can be read and scaled from: a multisampled one resolved into its
    /// twin first, whose name is answered then. The context must be current.
    GLuint ResolvedSurface();

private:
    /// Reads the shown surface into m_pixels, top row first.
    void ReadFrame();
    /// The surface a finished frame is read from.
    const CGLFrameBuffer& Shown() const { return m_resolved ? *m_resolved : *m_surface; }

    const CGLWindowDesc& m_window; // the host's
    CGLContext m_context; // destroyed after the surfaces, which need it current
    std::unique_ptr<CGLFrameBuffer> m_surface;
    std::unique_ptr<CGLFrameBuffer> m_resolved;
    std::vector<unsigned char> m_pixels;
};

} // namespace kbe
