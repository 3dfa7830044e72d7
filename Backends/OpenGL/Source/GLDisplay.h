#pragma once

#include <EGL/egl.h>

#include <memory>
#include <string>

namespace kbe {

/// The process's one EGL display on Mesa's surfaceless platform. Everyone that needs it
/// (the resource context, every device context) holds a reference; the display is
/// initialised for the first holder and terminated when the last one lets go. Any thread
/// may acquire and release it.
class CGLDisplay
{
public:
    /// The display, initialised on first use. Throws CErrorException naming what is
    /// missing when the surfaceless platform, EGL 1.5 or an extension the backend needs is
    /// not available.
    static std::shared_ptr<CGLDisplay> Acquire();

    ~CGLDisplay();
    CGLDisplay(const CGLDisplay&) = delete;
    CGLDisplay& operator=(const CGLDisplay&) = delete;

    EGLDisplay Handle() const { return m_display; }

private:
    explicit CGLDisplay(EGLDisplay display) : m_display(display) { }

    EGLDisplay m_display;
};

/// The name and code of an EGL error, as in "EGL_BAD_MATCH 0x3009".
std::wstring EglErrorText(EGLint code);

} // namespace kbe
