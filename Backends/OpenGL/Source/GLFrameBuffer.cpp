#include "GLFrameBuffer.h"

#include <Orvell/CErrorException.h>

#include <cwchar>

namespace kbe {
namespace {

GLuint MakeRenderBuffer(GLenum format, GLsizei width, GLsizei height, GLsizei samples)
{
    GLuint name = 0;
    glCreateRenderbuffers(1, &name);
    glNamedRenderbufferStorageMultisample(name, samples, format, width, height);
    return name;
}

} // namespace

CGLFrameBuffer::CGLFrameBuffer(GLsizei width, GLsizei height, GLsizei samples, bool depthStencil)
    : m_width(width), m_height(height)
{
    glCreateFramebuffers(1, &m_frameBuffer);
    m_colour = MakeRenderBuffer(GL_RGBA8, width, height, samples);
    glNamedFramebufferRenderbuffer(m_frameBuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    if (depthStencil) {
        m_depthStencil = MakeRenderBuffer(GL_DEPTH24_STENCIL8, width, height, samples);
        glNamedFramebufferRenderbuffer(m_frameBuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
    }
    GLint given = 0;
    glGetNamedRenderbufferParameteriv(m_colour, GL_RENDERBUFFER_SAMPLES, &given);
    m_samples = given;

    const GLenum status = glCheckNamedFramebufferStatus(m_frameBuffer, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        wchar_t text[96];
        std::swprintf(text, sizeof text / sizeof text[0],
                      L"OpenGL: a %d x %d surface with %d samples cannot be made (framebuffer status 0x%04X).", int(width),
                      int(height), int(samples), unsigned(status));
        Release();
        KBE_THROW(text);
    }
}

CGLFrameBuffer::~CGLFrameBuffer()
{
    Release();
}

void CGLFrameBuffer::Release() noexcept
{
    glDeleteFramebuffers(1, &m_frameBuffer);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depthStencil);
    m_frameBuffer = m_colour = m_depthStencil = 0;
}

} // namespace kbe
