#pragma once

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GTexture.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>

namespace kbe {

/// The bits of the buffer masks the device's ClearFrameBuffer and BlitFrameBuffer take.
enum EnFrameBufferBit : unsigned int
{
    FBB_COLOUR = 1,
    FBB_DEPTH = 2,
    FBB_STENCIL = 4
};

/// How OpenGL keeps and receives the pixels of one pixel format.
struct CGLPixelFormat
{
    /// The texture's internal format; 0 when OpenGL has no texture of the format.
    GLenum internalFormat = 0;
    /// The pixel transfer of memory in the format (glTexSubImage's format and type).
    GLenum format = 0;
    GLenum type = 0;
    /// What a shader reads for red, green, blue and alpha: grey and alpha formats are kept
    /// in red (and green) and spread out by the swizzle.
    std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    /// A format OpenGL cannot take from memory as it is: the pixels are converted to this
    /// one (by CPixelUtil) first. PF_UNKNOWN for the rest.
    EnPixelFormat uploadAs = PF_UNKNOWN;

    bool IsColour() const { return format != GL_DEPTH_COMPONENT && format != GL_STENCIL_INDEX && format != GL_DEPTH_STENCIL; }
};

// The one place where the engine's enumeration codes cross into OpenGL. Every translation
// is a switch without default, so that a value added to an engine enumeration warns here
// until it is mapped.

GLbitfield ToGL(EnFrameBufferBit bit);
/// The GL buffer bits of a mask of EnFrameBufferBit values; other bits are ignored.
GLbitfield ToGLBufferMask(unsigned int mask);

/// Usage values are bit sets: 2 marks a buffer rewritten often (GL_DYNAMIC_DRAW); without
/// it a buffer is written once and drawn many times (GL_STATIC_DRAW).
GLenum ToGLBufferUsage(EnBufferUsage usage);

/// Images hand over their bytes as CImage::GetLayoutFormat says; the table reads that
/// layout. pixelType tells signed from unsigned 16-bit grey pictures.
CGLPixelFormat ToGL(EnPixelFormat format, EnPixelDataType pixelType = PDT_UBYTE);
/// Depth textures: 2 (the default) 24 bits, 3 32-bit floating point, 4 24 bits with 8
/// stencil bits; 0 for other values.
GLenum ToGLDepthFormat(EnDepthFormat format);
/// The depth and stencil buffer of a render target: the depth format's, with 8 stencil bits
/// when the stencil format is not 0 (OpenGL keeps the two in one buffer), GL_STENCIL_INDEX8
/// for stencil alone (a depth format OpenGL has no format for), 0 for neither.
GLenum ToGLDepthStencilFormat(EnDepthFormat depth, EnStencilFormat stencil);

/// The texture target of a kind; a multisampled 2D texture has a target of its own. 0 for
/// kinds OpenGL has no texture of.
GLenum ToGL(EnTextureType type, bool multisample);

GLenum ToGL(CShader::EnShaderType type);

} // namespace kbe
