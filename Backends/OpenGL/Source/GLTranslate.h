#pragma once

#include <Brannick/GFaceMode.h>
#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexDeclaration.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <optional>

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
    /// in red (grey with alpha in luminance and alpha) and spread out by the swizzle.
    std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    /// A format OpenGL cannot take from memory as it is: the pixels are converted to this
    /// one (by CPixelUtil) first. PF_UNKNOWN for the rest.
    EnPixelFormat uploadAs = PF_UNKNOWN;

    bool IsColour() const
    {
        return format != GL_DEPTH_COMPONENT && format != GL_STENCIL_INDEX && format != GL_DEPTH_STENCIL;
    }
};

// The one place where the engine's enumeration codes cross into OpenGL. Every translation
// is a switch without default, so that a value added to an engine enumeration warns here
// until it is mapped.

GLbitfield ToGL(EnFrameBufferBit bit);
/// The GL buffer bits of a mask of EnFrameBufferBit values; other bits are ignored.
GLbitfield ToGLBufferMask(unsigned int mask);

/// BU_DYNAMIC marks a buffer rewritten often (GL_DYNAMIC_DRAW); without it a buffer is
/// written once and drawn many times (GL_STATIC_DRAW).
GLenum ToGLBufferUsage(EnBufferUsage usage);

/// Images hand over their bytes as CImage::GetLayoutFormat says; the table reads that
/// layout. pixelType tells signed from unsigned 16-bit grey pictures.
CGLPixelFormat ToGL(EnPixelFormat format, EnPixelDataType pixelType = PDT_UBYTE);
/// The depth texture format of a depth format; 0 for DF_NONE and unknown values.
GLenum ToGLDepthFormat(EnDepthFormat format);
/// The depth and stencil buffer of a render target: the depth format's, with 8 stencil bits
/// when the stencil format is not SF_NONE (OpenGL keeps the two in one buffer), GL_STENCIL_INDEX8
/// for stencil alone (a depth format OpenGL has no format for), 0 for neither.
GLenum ToGLDepthStencilFormat(EnDepthFormat depth, EnStencilFormat stencil);

/// The texture target of a kind; a multisampled 2D texture has a target of its own. 0 for
/// kinds OpenGL has no texture of.
GLenum ToGL(EnTextureType type, bool multisample);

GLenum ToGL(CShader::EnShaderType type);

// ---- Render-state codes ---------------------------------------------------------------------
// The engine names its state codes once (GStateSet.h, GFaceMode.h, GTextureState.h); these
// functions are what this render system makes of each name. A code outside its list
// translates to nothing (std::nullopt): the device then leaves that state as it was.

std::optional<GLenum> ToGL(EnFragTestFunc function);
std::optional<GLenum> ToGL(EnStencilTestOperation operation);
std::optional<GLenum> ToGL(EnSceneBlendFactor factor);
std::optional<GLenum> ToGL(EnSceneBlendOperation operation);
/// GL_NONE for no fog.
std::optional<GLenum> ToGL(EnFogMode mode);
std::optional<bool> ToGL(EnLogicOperationMode mode);
std::optional<GLenum> ToGL(EnLogicOperationCode code);
std::optional<GLenum> ToGL(EnPolygonMode mode);
/// The faces culled so that the mode's faces are drawn; GL_NONE for no culling.
std::optional<GLenum> ToGLCulledFaces(EnFaceMode mode);
std::optional<GLenum> ToGL(CTextureState::EnWrapMode mode);
std::optional<GLenum> ToGL(CTextureState::EnEnvironmentMode mode);
/// Minification takes every mode but the anisotropic ones, magnification nearest and linear.
std::optional<GLenum> ToGLMinification(CTextureState::EnFilterMode mode);
std::optional<GLenum> ToGLMagnification(CTextureState::EnFilterMode mode);
/// The anisotropy of a filter mode: 2 for mode 7, the driver's largest for mode 8, 1 (none)
/// for the modes that are not anisotropic. It refines filtering between linearly filtered
/// levels, so other minifications take none: drivers may otherwise spread nearest filtering
/// over several texels.
float ToGLAnisotropy(CTextureState::EnFilterMode mode, CTextureState::EnFilterMode minification, float largest);
/// The material colour vertex colours follow (glColorMaterial), GL_NONE for tracking off.
/// OpenGL follows one colour: ambient and diffuse together where both bits are set, else the
/// lowest bit set.
GLenum ToGLColourMaterial(int tracking);

/// Nothing for an unknown primitive type (GL_POINTS is 0).
std::optional<GLenum> ToGL(EnPrimitiveType type);
/// 0 for another width.
GLenum ToGL(EnIndexBit indexBit);

/// How OpenGL reads one vertex element: its components (GL_BGRA for a packed colour whose
/// bytes run blue, green, red, alpha) and their type. Packed colours and four bytes are
/// normalised to 0..1 when they carry a colour.
struct CGLVertexFormat
{
    GLint components = 0; ///< 0 for an unknown element type
    GLenum type = 0;
    bool packedColour = false;
};
CGLVertexFormat ToGL(EnVertexElementType type);

} // namespace kbe
