#pragma once

#include <GL/gl.h>

#include <string>

namespace kbe {

/// The first error the current context recorded since the last call, GL_NO_ERROR when
/// none; the errors after it are dropped, so that the next call reports only what follows.
GLenum TakeGLError() noexcept;

/// The name and code of an OpenGL error, as in "GL_OUT_OF_MEMORY 0x0505".
std::wstring GLErrorText(GLenum code);

/// A name with its code in hexadecimal, as error texts give them: "NAME 0x0505".
std::wstring NamedCodeText(const wchar_t* name, unsigned int code);

/// Logs a failure of the backend at level 0 (a failed operation).
void LogGLFailure(const std::wstring& message);

} // namespace kbe
