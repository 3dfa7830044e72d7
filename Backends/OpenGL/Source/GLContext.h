#pragma once

#include "GLDisplay.h"

#include <memory>

namespace kbe {

/// One OpenGL 4.5 compatibility-profile context without a surface (it draws into
/// framebuffer objects). It keeps the display alive while it lives. Contexts made with a
/// share context see that context's textures, buffers, renderbuffers and programs;
/// framebuffer objects and vertex arrays stay with the context that made them. A context is
/// current on at most one thread.
class CGLContext
{
public:
    /// Throws CErrorException when the driver gives no such context.
    CGLContext(std::shared_ptr<CGLDisplay> display, const CGLContext* shareWith);
    /// Unbinds the context from the calling thread when it is current there.
    ~CGLContext();
    CGLContext(const CGLContext&) = delete;
    CGLContext& operator=(const CGLContext&) = delete;

    /// Makes the context current on the calling thread (nothing when it already is).
    /// Throws CErrorException when EGL refuses.
    void MakeCurrent() const;
    /// The same without throwing; false when EGL refused. On refusal no context is left
    /// current, so GL calls that follow touch nothing.
    bool TryMakeCurrent() const noexcept;
    /// Unbinds the context from the calling thread when it is current there.
    void Release() const noexcept;

    const std::shared_ptr<CGLDisplay>& Display() const { return m_display; }

private:
    /// EGL_SUCCESS, or the code of the refusal.
    EGLint Bind() const noexcept;

    std::shared_ptr<CGLDisplay> m_display;
    EGLContext m_context = EGL_NO_CONTEXT;
};

/// Makes a context current for its lifetime and then puts back what was current on the
/// thread before, so that making an object leaves no context bound to the thread that made
/// it (the thread that draws may be another one).
class CGLCurrentScope
{
public:
    /// Throws CErrorException when EGL refuses.
    explicit CGLCurrentScope(const CGLContext& context);
    ~CGLCurrentScope();
    CGLCurrentScope(const CGLCurrentScope&) = delete;
    CGLCurrentScope& operator=(const CGLCurrentScope&) = delete;

private:
    EGLDisplay m_display;
    EGLSurface m_draw;
    EGLSurface m_read;
    EGLContext m_context;
    EGLDisplay m_ownDisplay;
};

} // namespace kbe
