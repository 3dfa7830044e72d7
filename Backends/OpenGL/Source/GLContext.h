#pragma once

#include "GLDisplay.h"

#include <GL/gl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace kbe {

/// One OpenGL 4.5 compatibility-profile context without a surface (it draws into
/// framebuffer objects). It keeps the display alive while it lives. Contexts made with a
/// share context belong to its share group and see the group's textures, buffers,
/// renderbuffers, shaders and programs; framebuffer objects and vertex arrays stay with the
/// context that made them. A context is current on at most one thread, and must not be
/// destroyed while it is current on another thread.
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
    /// Throws CErrorException when EGL refuses. Once this backend made a context current on
    /// a thread, it knows that it stays current until the backend makes another current or
    /// releases it there, and asks EGL nothing more: inside the backend a thread's context
    /// changes only through this class. A context handed to code outside the backend, which
    /// may change the thread's context with EGL itself, is made current by
    /// MakeCurrentForHost instead.
    void MakeCurrent() const;
    /// The same for a caller outside the backend (the engine's or the host's MakeCurrent):
    /// the backend asks EGL again when it next needs a context on the thread.
    void MakeCurrentForHost() const;
    /// The same without throwing; false when EGL refused. On refusal no context is left
    /// current, so GL calls that follow touch nothing.
    bool TryMakeCurrent() const noexcept;
    /// Unbinds the context from the calling thread when it is current there.
    void Release() const noexcept;

    const std::shared_ptr<CGLDisplay>& Display() const { return m_display; }
    /// Whether objects made in one context are seen in the other.
    bool SharesObjectsWith(const CGLContext& other) const { return m_shareGroup == other.m_shareGroup; }
    /// Expires when the context is destroyed: for holders of objects that exist in this
    /// context alone (framebuffer objects) and may outlive it.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

    /// The context of this backend that is current on the calling thread, or null.
    static const CGLContext* Current() noexcept;

    /// Deletes a program object of the share group: at once when a context of the group is
    /// current on the thread, else at the next DeleteWaitingPrograms of a context of the
    /// group. Mesa keeps parts of a program that a context drew with beyond glUseProgram(0)
    /// and frees them in that context; a program deleted in another context of the group
    /// (the resource context, borrowed for it) left the drawing context to crash in a later
    /// draw.
    void DeleteProgram(GLuint name) const noexcept;
    /// With this context current: deletes the programs that wait for a context of the
    /// group. Cheap when none waits.
    void DeleteWaitingPrograms() const noexcept;

private:
    friend class CGLCurrentScope;
    struct CShareGroup
    {
        std::mutex mutex;
        std::vector<GLuint> waitingPrograms;
        std::atomic<bool> anyWaiting{false};
    };

    /// EGL_SUCCESS, or the code of the refusal.
    EGLint Bind() const noexcept;

    std::shared_ptr<CGLDisplay> m_display;
    std::shared_ptr<CShareGroup> m_shareGroup;
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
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
    /// Does not throw: Active() tells whether the context became current. Refused, no
    /// context is current for the scope's lifetime.
    CGLCurrentScope(const CGLContext& context, std::nothrow_t) noexcept;
    ~CGLCurrentScope();
    CGLCurrentScope(const CGLCurrentScope&) = delete;
    CGLCurrentScope& operator=(const CGLCurrentScope&) = delete;

    bool Active() const { return m_error == EGL_SUCCESS; }

private:
    EGLDisplay m_display;
    EGLSurface m_draw;
    EGLSurface m_read;
    EGLContext m_context;
    const CGLContext* m_previous;
    bool m_previousWatched;
    EGLDisplay m_ownDisplay;
    EGLint m_error = EGL_SUCCESS;
};

/// Brings a context of a share group to the calling thread for the objects of that group:
/// the thread's current context when it belongs to the group (a device's during a frame),
/// else the group's resource context for the scope's lifetime. Every operation on a shared
/// object (buffer, texture, shader, program) runs inside one.
class CGLSharedScope
{
public:
    /// Throws CErrorException when EGL refuses the resource context.
    explicit CGLSharedScope(const CGLContext& resourceContext);
    /// Does not throw: Active() tells whether a context of the group is current.
    CGLSharedScope(const CGLContext& resourceContext, std::nothrow_t) noexcept;
    CGLSharedScope(const CGLSharedScope&) = delete;
    CGLSharedScope& operator=(const CGLSharedScope&) = delete;

    bool Active() const { return !m_scope || m_scope->Active(); }
    /// Whether the scope brought in the resource context because no context of the group
    /// was current: what it changes reaches a drawing context once that binds it anew.
    bool Borrowed() const { return m_scope.has_value(); }

private:
    static bool GroupIsCurrent(const CGLContext& resourceContext) noexcept;

    std::optional<CGLCurrentScope> m_scope;
};

/// For destructors of shared objects: deletes the object `name` with `release` in a context
/// of the resource context's share group. When none can be made current, the failure is
/// logged with `what` and the object is left to the driver, which frees it with the group.
void ReleaseShared(const CGLContext& resourceContext, GLuint name, void (*release)(GLuint),
                   const std::wstring& what) noexcept;

} // namespace kbe
