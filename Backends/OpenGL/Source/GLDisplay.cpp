/*
 * Opens EGL's display once and shares it by reference count. Acquire hands out the live display
 * through a weak pointer or has Initialise open one, which checks for the platform before it asks
 * for a display, and for the version and extensions after. A failed step throws, with the EGL
 * error in the text where a call failed. EglErrorText turns such codes into names and shares its
 * number format with the OpenGL errors.
 */
#include "GLDisplay.h"

#include "GLError.h"

#include <Orvell/CErrorException.h>
#include <Orvell/GStdStringTrans.h>

#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

namespace kbe {
namespace {

// Extension lists are blank-separated names; a plain substring search would take
// "EGL_KHR_create_context" for "EGL_KHR_create_context_no_error".
bool HasExtension(const char* extensions, const char* name)
{
    // eglQueryString answers null when it fails, so a list that cannot be had counts as lacking
    // the extension.
    if (!extensions)
        return false;
    const std::size_t length = std::strlen(name);
    // A hit inside a longer name is skipped and the search goes on behind it, as the exact name
    // may still follow.
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

[[noreturn]] void ThrowEgl(const std::wstring& what)
{
    // eglGetError reports on the latest EGL call of this thread, so no other EGL call may come
    // between the failed one and this.
    KBE_THROW(L"EGL: " + what + L" (" + EglErrorText(eglGetError()) + L").");
}

EGLDisplay Initialise()
{
    // Asked without a display, EGL lists the extensions of the library itself, which tell whether
    // the platform can be requested at all.
    if (!HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        KBE_THROW(L"EGL: Mesa's surfaceless platform (EGL_MESA_platform_surfaceless) is not available; "
                  L"the OpenGL backend needs Mesa's EGL (package libegl-mesa0).");
    const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        ThrowEgl(L"no display on the surfaceless platform");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        ThrowEgl(L"the surfaceless display cannot be initialised");

    const char* missing = nullptr;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    for (const char* name : {"EGL_KHR_surfaceless_context", "EGL_KHR_no_config_context"})
        if (!HasExtension(extensions, name))
            missing = name;
    // Version 1.4 fails, 1.5 and 2.0 pass. If both extensions are absent, missing holds the
    // second, and the message names it rather than the version.
    if (major < 1 || (major == 1 && minor < 5) || missing) {
        // No CGLDisplay owns the display yet, so it is terminated here before the exception
        // leaves.
        eglTerminate(display);
        eglReleaseThread();
        KBE_THROW(missing ? L"EGL: the display lacks " + GStdStringTrans::Utf8ToUnicode(missing) + L"."
                          : L"EGL: version " + std::to_wstring(major) + L"." + std::to_wstring(minor) +
                          L" is below the 1.5 the backend needs.");
    }
    return display;
}

// Guards the display's initialisation and termination: EGL answers the same handle for
// every request, so a new first holder must wait until the last one has terminated it.
std::mutex& DisplayMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::shared_ptr<CGLDisplay> CGLDisplay::Acquire()
{
    static std::weak_ptr<CGLDisplay> current;
    std::lock_guard<std::mutex> lock(DisplayMutex());
    std::shared_ptr<CGLDisplay> display = current.lock();
    if (!display) {
        // If Initialise throws, nothing has been stored and the next Acquire tries again from the
        // start.
        display.reset(new CGLDisplay(Initialise()), [](CGLDisplay* last) {
            std::lock_guard<std::mutex> terminating(DisplayMutex());
            delete last;
        });
        current = display;
    }
    return display;
}

CGLDisplay::~CGLDisplay()
{
    eglTerminate(m_display);
    // Termination keeps this thread's EGL state until it is released.
    eglReleaseThread();
}

std::wstring EglErrorText(EGLint code)
{
    const wchar_t* name = L"unknown error";
    switch (code) {
    case EGL_SUCCESS:
        name = L"EGL_SUCCESS";
        break;
    case EGL_NOT_INITIALIZED:
        name = L"EGL_NOT_INITIALIZED";
        break;
    case EGL_BAD_ACCESS:
        name = L"EGL_BAD_ACCESS";
        break;
    case EGL_BAD_ALLOC:
        name = L"EGL_BAD_ALLOC";
        break;
    case EGL_BAD_ATTRIBUTE:
        name = L"EGL_BAD_ATTRIBUTE";
        break;
    case EGL_BAD_CONFIG:
        name = L"EGL_BAD_CONFIG";
        break;
    case EGL_BAD_CONTEXT:
        name = L"EGL_BAD_CONTEXT";
        break;
    case EGL_BAD_CURRENT_SURFACE:
        name = L"EGL_BAD_CURRENT_SURFACE";
        break;
    case EGL_BAD_DISPLAY:
        name = L"EGL_BAD_DISPLAY";
        break;
    case EGL_BAD_MATCH:
        name = L"EGL_BAD_MATCH";
        break;
    case EGL_BAD_NATIVE_PIXMAP:
        name = L"EGL_BAD_NATIVE_PIXMAP";
        break;
    case EGL_BAD_NATIVE_WINDOW:
        name = L"EGL_BAD_NATIVE_WINDOW";
        break;
    case EGL_BAD_PARAMETER:
        name = L"EGL_BAD_PARAMETER";
        break;
    case EGL_BAD_SURFACE:
        name = L"EGL_BAD_SURFACE";
        break;
    case EGL_CONTEXT_LOST:
        name = L"EGL_CONTEXT_LOST";
        break;
    }
    // A code outside the list still shows its number, after "unknown error".
    return NamedCodeText(name, unsigned(code));
}

} // namespace kbe
