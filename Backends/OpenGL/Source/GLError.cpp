/*
 * Collects OpenGL errors and words them for messages. OpenGL keeps an error until it is asked for,
 * so a caller that wants to judge one call empties the record with TakeGLError before it and reads
 * it with TakeGLError after it.
 */
#include "GLError.h"

#include <GL/glext.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cwchar>

namespace kbe {

GLenum TakeGLError() noexcept
{
    const GLenum first = glGetError();
    // A lost context keeps answering an error; a bounded drain cannot loop forever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) { }
    return first;
}

std::wstring GLErrorText(GLenum code)
{
    const wchar_t* name = L"unknown error";
    switch (code) {
    case GL_NO_ERROR:
        name = L"GL_NO_ERROR";
        break;
    case GL_INVALID_ENUM:
        name = L"GL_INVALID_ENUM";
        break;
    case GL_INVALID_VALUE:
        name = L"GL_INVALID_VALUE";
        break;
    case GL_INVALID_OPERATION:
        name = L"GL_INVALID_OPERATION";
        break;
    case GL_STACK_OVERFLOW:
        name = L"GL_STACK_OVERFLOW";
        break;
    case GL_STACK_UNDERFLOW:
        name = L"GL_STACK_UNDERFLOW";
        break;
    case GL_OUT_OF_MEMORY:
        name = L"GL_OUT_OF_MEMORY";
        break;
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        name = L"GL_INVALID_FRAMEBUFFER_OPERATION";
        break;
    }
    return NamedCodeText(name, code);
}

std::wstring NamedCodeText(const wchar_t* name, unsigned int code)
{
    wchar_t hex[16];
    // swprintf takes the size in characters, not bytes. Four digits are the least, so 0x505
    // becomes 0x0505; the eight digits of a 32-bit code still fit.
    std::swprintf(hex, sizeof hex / sizeof hex[0], L"0x%04X", code);
    return std::wstring(name) + L" " + hex;
}

void LogGLFailure(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

} // namespace kbe
