/*
 * Creates surfaceless EGL contexts, binds them to threads and puts back what was bound before.
 * Bind does each switch to a context and notes it in a thread-local record, which lets later calls
 * skip EGL while the record is watched. The scopes build on that: one saves and restores the
 * thread's binding, the other borrows the resource context only when no context of the share group
 * is current. Program deletions take a detour through a list shared by the group, guarded by its
 * mutex, until a context of the group empties it.
 */
#include "GLContext.h"

#include "GLError.h"

#include <Orvell/CErrorException.h>

#include <EGL/eglext.h>

namespace kbe {
namespace {

// Which of this backend's contexts the thread made current last. Current() checks it
// against EGL's answer, so a context made current by anyone else reads as none of ours.
// Watched: the backend made it current and nobody outside the backend was handed it since,
// so it is still current and making it current needs no question to EGL (which every draw
// would ask otherwise).
struct CBound
{
    const CGLContext* context = nullptr;
    // Kept beside the pointer so that Current() can compare it with EGL's answer without touching
    // the context object.
    EGLContext handle = EGL_NO_CONTEXT;
    bool watched = false;
};
thread_local CBound t_bound;

} // namespace

// A context made with a share partner takes over its share-group record, so SharesObjectsWith only
// compares pointers; one without a partner starts a new group. When the constructor throws, no EGL
// context exists yet, so nothing is left to destroy.
CGLContext::CGLContext(std::shared_ptr<CGLDisplay> display, const CGLContext* shareWith)
    : m_display(std::move(display)), m_shareGroup(shareWith ? shareWith->m_shareGroup : std::make_shared<CShareGroup>())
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
    // No config is named because the context is never bound to a surface whose format it would
    // have to match.
    m_context = eglCreateContext(m_display->Handle(), EGL_NO_CONFIG_KHR,
                                 shareWith ? shareWith->m_context : EGL_NO_CONTEXT, attributes);
    if (m_context == EGL_NO_CONTEXT)
        KBE_THROW(L"EGL: the driver gives no OpenGL 4.5 compatibility-profile context (" + EglErrorText(eglGetError()) +
                  L").");
}

CGLContext::~CGLContext()
{
    // EGL only marks a context for destruction while it is current, so it is unbound first. This
    // also clears the thread's record, which would otherwise point to a destroyed object.
    Release();
    eglDestroyContext(m_display->Handle(), m_context);
}

void CGLContext::Release() const noexcept
{
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display->Handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Tested apart from EGL's answer: code outside may have bound another context while the record
    // still names this one.
    if (t_bound.context == this)
        t_bound = {};
}

const CGLContext* CGLContext::Current() noexcept
{
    if (t_bound.watched)
        return t_bound.context;
    return t_bound.context && eglGetCurrentContext() == t_bound.handle ? t_bound.context : nullptr;
}

// Safe to call with any context or none current, as only the calling thread's binding decides
// between deleting now and queueing.
void CGLContext::DeleteProgram(GLuint name) const noexcept
{
    if (name == 0)
        return;
    const CGLContext* current = Current();
    if (current && current->SharesObjectsWith(*this)) {
        glDeleteProgram(name);
        return;
    }
    try {
        const std::lock_guard lock(m_shareGroup->mutex);
        m_shareGroup->waitingPrograms.push_back(name);
        m_shareGroup->anyWaiting = true;
    } catch (const std::bad_alloc&) {
        // The list could not grow, so the program is deleted right away, in a borrowed context if
        // need be, rather than lost.
        ReleaseShared(*this, name, glDeleteProgram, L"a shader program");
    }
}

void CGLContext::DeleteWaitingPrograms() const noexcept
{
    // The flag is only a hint that spares the lock on every draw. The list itself is read under
    // the mutex, and a program whose flag is not seen yet waits for the next call.
    if (!m_shareGroup->anyWaiting.load(std::memory_order_relaxed))
        return;
    const std::lock_guard lock(m_shareGroup->mutex);
    for (const GLuint name : m_shareGroup->waitingPrograms)
        glDeleteProgram(name);
    m_shareGroup->waitingPrograms.clear();
    m_shareGroup->anyWaiting = false;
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

void CGLContext::MakeCurrentForHost() const
{
    MakeCurrent();
    // From here on Bind and Current() ask EGL again, since the caller may switch contexts
    // unnoticed.
    t_bound.watched = false;
}

EGLint CGLContext::Bind() const noexcept
{
    if (t_bound.watched && t_bound.context == this)
        return EGL_SUCCESS;
    if (eglGetCurrentContext() != m_context &&
        !eglMakeCurrent(m_display->Handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
        // Read before the unbinding below, because eglGetError reports only the latest EGL call.
        const EGLint error = eglGetError();
        // A refused switch leaves the previous context current; unbind it so that the
        // caller's GL calls cannot reach another context's objects.
        eglMakeCurrent(m_display->Handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_bound = {};
        return error;
    }
    t_bound = {this, m_context, true};
    return EGL_SUCCESS;
}

CGLCurrentScope::CGLCurrentScope(const CGLContext& context, std::nothrow_t) noexcept
    : m_display(eglGetCurrentDisplay()), m_draw(eglGetCurrentSurface(EGL_DRAW)), m_read(eglGetCurrentSurface(EGL_READ)),
      m_context(eglGetCurrentContext()), m_previous(CGLContext::Current()),
      m_previousWatched(m_previous && t_bound.watched), m_ownDisplay(context.Display()->Handle())
{
    // Comes after all the saved state is taken, because Bind overwrites both EGL's binding and the
    // thread's record.
    m_error = context.Bind();
}

CGLCurrentScope::CGLCurrentScope(const CGLContext& context) : CGLCurrentScope(context, std::nothrow)
{
    // The delegated constructor has finished, so the object counts as built and throwing here
    // still runs the destructor, which puts the previous context back.
    if (!Active())
        KBE_THROW(L"EGL: an OpenGL context cannot be made current (" + EglErrorText(m_error) + L").");
}

CGLCurrentScope::~CGLCurrentScope()
{
    // With nothing bound before, the saved display is no display at all, so the unbinding goes
    // through the context's own.
    if (m_context == EGL_NO_CONTEXT)
        eglMakeCurrent(m_ownDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    else
        eglMakeCurrent(m_display, m_draw, m_read, m_context);
    // A foreign context is bound again in EGL but recorded as none of ours. For one of ours the
    // watched flag returns as it was, so a context handed to the host stays unwatched.
    t_bound = m_previous ? CBound{m_previous, m_context, m_previousWatched} : CBound{};
}

bool CGLSharedScope::GroupIsCurrent(const CGLContext& resourceContext) noexcept
{
    const CGLContext* current = CGLContext::Current();
    return current && current->SharesObjectsWith(resourceContext);
}

CGLSharedScope::CGLSharedScope(const CGLContext& resourceContext)
{
    if (!GroupIsCurrent(resourceContext))
        m_scope.emplace(resourceContext);
}

CGLSharedScope::CGLSharedScope(const CGLContext& resourceContext, std::nothrow_t) noexcept
{
    if (!GroupIsCurrent(resourceContext))
        m_scope.emplace(resourceContext, std::nothrow);
}

void ReleaseShared(const CGLContext& resourceContext, GLuint name, void (*release)(GLuint),
                   const std::wstring& what) noexcept
{
    if (name == 0)
        return;
    // The non-throwing scope is used because destructors call this.
    const CGLSharedScope scope(resourceContext, std::nothrow);
    if (scope.Active())
        release(name);
    else
        LogGLFailure(L"OpenGL: no context of its share group can be made current to release " + what + L".");
}

} // namespace kbe
