/*
 * Makes, fills and reads framebuffers with raw OpenGL inside a device's context. Framebuffer names
 * mean something only in the context that made them, so the work on a surface starts by making the
 * device's context current. Most calls name their object directly and leave the engine's bindings
 * alone; where a binding must change, it is read first and put back. CRawGL differs in that it
 * leaves the thread without a context at its end.
 */
#include "Support/GL/GLTestSurface.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderContext.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stdexcept>

namespace kbe::test {
namespace {

GLuint MakeRenderBuffer(GLenum format, GLsizei width, GLsizei height)
{
    GLuint name = 0;
    glCreateRenderbuffers(1, &name);
    glNamedRenderbufferStorage(name, format, width, height);
    return name;
}

void MakeCurrent(CGraphicsDevice& device)
{
    device.Context()->MakeCurrent();
}

} // namespace

CGLTestSurface::CGLTestSurface(CGraphicsDevice& device, GLsizei width, GLsizei height) : m_device(device)
{
    MakeCurrent(m_device);
    glCreateFramebuffers(1, &m_frameBuffer);
    m_colour = MakeRenderBuffer(GL_RGBA8, width, height);
    m_depthStencil = MakeRenderBuffer(GL_DEPTH24_STENCIL8, width, height);
    glNamedFramebufferRenderbuffer(m_frameBuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glNamedFramebufferRenderbuffer(m_frameBuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
    // Completeness is asked for reading, the use CReadBinding puts the surface to.
    if (glCheckNamedFramebufferStatus(m_frameBuffer, GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("the test surface is incomplete");
}

CGLTestSurface::~CGLTestSurface()
{
    MakeCurrent(m_device);
    glDeleteFramebuffers(1, &m_frameBuffer);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depthStencil);
}

void CGLTestSurface::Fill(GLint x, GLint y, GLsizei width, GLsizei height, const CColor& colour)
{
    MakeCurrent(m_device);
    float rgba[4];
    colour.MakeFloatArray(rgba);
    // Clears obey the scissor box, which is what limits this one to the rectangle. The test is off
    // afterwards, whatever it was before.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearNamedFramebufferfv(m_frameBuffer, GL_COLOR, 0, rgba);
    glDisable(GL_SCISSOR_TEST);
}

void CGLTestSurface::FillDepthStencil(float depth, GLint stencil)
{
    MakeCurrent(m_device);
    glClearNamedFramebufferfi(m_frameBuffer, GL_DEPTH_STENCIL, 0, depth, stencil);
}

CGLTestSurface::CReadBinding::CReadBinding(const CGLTestSurface& surface)
{
    MakeCurrent(surface.m_device);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, surface.m_frameBuffer);
}

CGLTestSurface::CReadBinding::~CReadBinding()
{
    // Restores into whichever context is current now, so the surface's device must still be
    // current when the binding ends.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_previous));
}

CDepthStencil ReadDepthStencil(CGraphicsDevice& device, GLsizei width, GLsizei height)
{
    MakeCurrent(device);
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // glReadPixels takes its source from the read binding, so the draw framebuffer is bound there
    // for the two reads.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(draw));
    CDepthStencil result;
    result.depth.resize(std::size_t(width) * std::size_t(height));
    result.stencil.resize(result.depth.size());
    // Stencil rows hold one byte per pixel. With the default alignment of 4, a width of 5 would be
    // written as 8 bytes per row and run past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, result.depth.data());
    glReadPixels(0, 0, width, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, result.stencil.data());
    // Puts back OpenGL's default of 4, not a value queried beforehand.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    return result;
}

CRawGL::CRawGL(CGraphicsDevice& device)
{
    MakeCurrent(device);
}

CRawGL::~CRawGL()
{
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

GLenum TakeGLError(CGraphicsDevice& device)
{
    MakeCurrent(device);
    // Reading the error also resets it, so a second call reports only what happened in between.
    return glGetError();
}

bool IsSurfacelessDisplayInitialised()
{
    // Getting the display does not initialise it. The version query then answers null on a display
    // that is not initialised.
    const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    const bool initialised = display != EGL_NO_DISPLAY && eglQueryString(display, EGL_VERSION) != nullptr;
    // Clears the error a failed query leaves, so that it does not show up in a later EGL check.
    eglGetError();
    return initialised;
}

} // namespace kbe::test
