/*
 * Makes framebuffers that draw into renderbuffers, and measures the one bound for reading. The
 * objects are created and filled by name, so no binding of the context changes. Construction and
 * destruction both call OpenGL and need a context that holds the objects to be current.
 */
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
    // The driver may give more samples than asked for, say 4 for 3, so the real number is read
    // back.
    GLint given = 0;
    glGetNamedRenderbufferParameteriv(m_colour, GL_RENDERBUFFER_SAMPLES, &given);
    m_samples = given;

    const GLenum status = glCheckNamedFramebufferStatus(m_frameBuffer, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        wchar_t text[96];
        std::swprintf(text, sizeof text / sizeof text[0],
                      L"OpenGL: a %d x %d surface with %d samples cannot be made (framebuffer status 0x%04X).",
                      int(width), int(height), int(samples), unsigned(status));
        // The destructor does not run for an object whose constructor throws, so the names are
        // freed here.
        Release();
        KBE_THROW(text);
    }
}

bool ReadFramebufferSize(GLsizei& width, GLsizei& height)
{
    GLint frameBuffer = 0, readBuffer = GL_NONE;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &frameBuffer);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    // The default framebuffer has no attached object to measure. This return leaves width and
    // height unwritten, while the one at the end sets them even when it answers false.
    if (frameBuffer == 0 || readBuffer == GL_NONE)
        return false;
    const auto attachment = [&](GLenum parameter) {
        GLint value = 0;
        // A read buffer such as GL_COLOR_ATTACHMENT0 is also the name of the attachment, so it is
        // passed on as it is.
        glGetNamedFramebufferAttachmentParameteriv(GLuint(frameBuffer), GLenum(readBuffer), parameter, &value);
        return value;
    };
    const GLint type = attachment(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    const GLuint object = GLuint(attachment(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    GLint w = 0, h = 0;
    if (type == GL_RENDERBUFFER) {
        glGetNamedRenderbufferParameteriv(object, GL_RENDERBUFFER_WIDTH, &w);
        glGetNamedRenderbufferParameteriv(object, GL_RENDERBUFFER_HEIGHT, &h);
    } else if (type == GL_TEXTURE) {
        // The attached level decides the size: level 2 of a texture 256 wide is 64 wide.
        const GLint level = attachment(GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
        glGetTextureLevelParameteriv(object, level, GL_TEXTURE_WIDTH, &w);
        glGetTextureLevelParameteriv(object, level, GL_TEXTURE_HEIGHT, &h);
    }
    width = w;
    height = h;
    return w > 0 && h > 0;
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
    // OpenGL ignores name 0 when deleting, so a second Release finds nothing to delete.
    m_frameBuffer = m_colour = m_depthStencil = 0;
}

} // namespace kbe
