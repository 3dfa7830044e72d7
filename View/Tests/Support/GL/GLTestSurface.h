#pragma once

// Raw OpenGL for what the engine cannot reach yet: a framebuffer that stands in for a render
// target as the source of blits, reading back depth and stencil, and raw calls in a
// device's context that check what reached the GPU.

#include <Orvell/CColor.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

namespace kbe {
class CGraphicsDevice;
}

namespace kbe::test {

/// A framebuffer object with an RGBA8 colour and a 24/8 depth-stencil buffer, made in the
/// device's context (framebuffer objects belong to one context). Its methods make that
/// context current first.
class CGLTestSurface
{
public:
    CGLTestSurface(CGraphicsDevice& device, GLsizei width, GLsizei height);
    ~CGLTestSurface();
    CGLTestSurface(const CGLTestSurface&) = delete;
    CGLTestSurface& operator=(const CGLTestSurface&) = delete;

    /// Fills a rectangle, x and y counted from the bottom left as OpenGL counts them.
    void Fill(GLint x, GLint y, GLsizei width, GLsizei height, const CColor& colour);
    void FillDepthStencil(float depth, GLint stencil);

    /// Binds the surface for reading while it lives, as a render target does between its
    /// begin and end of reading; the previous binding comes back afterwards.
    class CReadBinding
    {
    public:
        explicit CReadBinding(const CGLTestSurface& surface);
        ~CReadBinding();
        CReadBinding(const CReadBinding&) = delete;
        CReadBinding& operator=(const CReadBinding&) = delete;

    private:
        GLint m_previous = 0;
    };

private:
    CGraphicsDevice& m_device;
    GLuint m_frameBuffer = 0;
    GLuint m_colour = 0;
    GLuint m_depthStencil = 0;
};

/// Depth and stencil of every pixel of the device's bound draw framebuffer, bottom row
/// first; readable only from a single-sampled framebuffer.
struct CDepthStencil
{
    std::vector<float> depth;
    std::vector<unsigned char> stencil;
};
CDepthStencil ReadDepthStencil(CGraphicsDevice& device, GLsizei width, GLsizei height);

/// Makes the device's context current for raw OpenGL calls while it lives; afterwards the
/// thread has no current context, as after a presented frame, so that what follows must
/// bring its own.
class CRawGL
{
public:
    explicit CRawGL(CGraphicsDevice& device);
    ~CRawGL();
    CRawGL(const CRawGL&) = delete;
    CRawGL& operator=(const CRawGL&) = delete;
};

/// The GL error of the device's context since the last call (GL_NO_ERROR when none).
GLenum TakeGLError(CGraphicsDevice& device);

/// Whether the process's surfaceless EGL display is initialised now.
bool IsSurfacelessDisplayInitialised();

} // namespace kbe::test
