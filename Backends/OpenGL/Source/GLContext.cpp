#include "GLContext.h"

#include <Orvell/CErrorException.h>

#include <EGL/eglext.h>

namespace kbe {

CGLContext::CGLContext(std::shared_ptr<CGLDisplay> display, const CGLContext* shareWith)
    : m_display(std::move(display))
{
    // The bound API is per thread, so it is set for every context a thread makes.
    if (!eglBindAPI(EGL_OPENGL_API))
        KBE_THROW(L"EGL: desktop OpenGL is not available (" + EglErrorText(eglGetError()) + L").");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    m_context = eglCreateContext(m_display->Handle(), EGL_NO_CONFIG_KHR,
                                 shareWith ? shareWith->m_context : EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT)
        KBE_THROW(L"EGL: the driver gives no OpenGL 4.5 compatibility-profile context (" + EglErrorText(eglGetError()) + L").");
}

CGLContext::~CGLContext()
{
    Release();
    eglDestroyContext(m_display->Handle(), m_context);
}

void CGLContext::Release() const noexcept
{
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display->Handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void CGLContext::MakeCurrent() const
{
    const EGLint error = Bind();
    if (error != EGL_SUCCESS)
        KBE_THROW(L"EGL: an OpenGL context cannot be made current (" + EglErrorText(error) + L").");
}

bool CGLContext::TryMakeCurrent() const noexcept
{
    return Bind() == EGL_SUCCESS;
}

EGLint CGLContext::Bind() const noexcept
{
    if (eglGetCurrentContext() == m_context)
        return EGL_SUCCESS;
    if (eglMakeCurrent(m_display->Handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
        return EGL_SUCCESS;
    const EGLint error = eglGetError();
    // A refused switch leaves the previous context current; unbind it so that the caller's
    // GL calls cannot reach another context's objects.
    eglMakeCurrent(m_display->Handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return error;
}

CGLCurrentScope::CGLCurrentScope(const CGLContext& context)
    : m_display(eglGetCurrentDisplay()), m_draw(eglGetCurrentSurface(EGL_DRAW)), m_read(eglGetCurrentSurface(EGL_READ)),
      m_context(eglGetCurrentContext()), m_ownDisplay(context.Display()->Handle())
{
    context.MakeCurrent();
}

CGLCurrentScope::~CGLCurrentScope()
{
    if (m_context == EGL_NO_CONTEXT)
        eglMakeCurrent(m_ownDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    else
        eglMakeCurrent(m_display, m_draw, m_read, m_context);
}

} // namespace kbe
