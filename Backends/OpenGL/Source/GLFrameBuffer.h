#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace kbe {

/// A framebuffer object with an RGBA8 colour renderbuffer and, when asked, a 24-bit depth and
/// 8-bit stencil renderbuffer, multisampled when samples > 0. Made and destroyed with its
/// context current: the framebuffer object exists in that context alone (the renderbuffers
/// are shared objects). Making it changes no binding.
class CGLFrameBuffer
{
public:
    /// Throws CErrorException when the driver cannot complete it.
    CGLFrameBuffer(GLsizei width, GLsizei height, GLsizei samples, bool depthStencil);
    ~CGLFrameBuffer();
    CGLFrameBuffer(const CGLFrameBuffer&) = delete;
    CGLFrameBuffer& operator=(const CGLFrameBuffer&) = delete;

    GLuint Name() const { return m_frameBuffer; }
    /// The colour renderbuffer, a shared object.
    GLuint ColourBuffer() const { return m_colour; }
    GLsizei Width() const { return m_width; }
    GLsizei Height() const { return m_height; }
    /// The samples the driver gave; 0 when single-sampled.
    GLsizei Samples() const { return m_samples; }

private:
    /// Deletes the objects (names of 0 are skipped by GL).
    void Release() noexcept;

    GLsizei m_width;
    GLsizei m_height;
    GLsizei m_samples = 0;
    GLuint m_frameBuffer = 0;
    GLuint m_colour = 0;
    GLuint m_depthStencil = 0;
};

/// The size of the colour buffer the current context reads from (its read framebuffer's
/// read buffer); false when it reads from none, or from one whose size OpenGL cannot tell.
bool ReadFramebufferSize(GLsizei& width, GLsizei& height);

} // namespace kbe
