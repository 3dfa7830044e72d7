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
    /// in red (and green) and spread out by the swizzle.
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

// ---- Render-state codes ---------------------------------------------------------------------
// The engine passes its state codes through unchanged; these lists are what this render
// system makes of them (the README repeats them for hosts). The defaults of state sets and
// of the device read here as: depth function 3 less or equal, stencil and alpha function 7
// always, stencil operations 0 keep, blending (2, 10) one and zero, that is opaque, blend
// operation 0 add, fog mode 0 none, polygon mode 2 fill, logic operation mode 0 off with
// code 2 copy, wrap mode 2 repeat, environment mode 1 replace. A code outside its list
// translates to nothing (std::nullopt): the device then leaves that state as it was.

enum class EnGLCompareCode : std::int32_t
{
    NEVER = 0,
    LESS = 1,
    EQUAL = 2,
    LESS_EQUAL = 3,
    GREATER = 4,
    NOT_EQUAL = 5,
    GREATER_EQUAL = 6,
    ALWAYS = 7
};

enum class EnGLStencilOperationCode : std::int32_t
{
    KEEP = 0,
    ZERO = 1,
    REPLACE = 2,
    INCREMENT = 3, ///< stops at the largest value
    DECREMENT = 4, ///< stops at 0
    INVERT = 5,
    INCREMENT_WRAP = 6,
    DECREMENT_WRAP = 7
};

/// Blending presets of the state set: 0 alpha (7, 5), 1 colour (9, 6), 2 adding (2, 2), 3
/// modulating (1, 10), others replacing (2, 10); 0, 1, 3 and 4 read the destination, which is
/// what makes a set with destination factor 10 transparent.
enum class EnGLBlendFactorCode : std::int32_t
{
    DESTINATION_ALPHA = 0,
    DESTINATION_COLOUR = 1,
    ONE = 2,
    ONE_MINUS_DESTINATION_ALPHA = 3,
    ONE_MINUS_DESTINATION_COLOUR = 4,
    ONE_MINUS_SOURCE_ALPHA = 5,
    ONE_MINUS_SOURCE_COLOUR = 6,
    SOURCE_ALPHA = 7,
    SOURCE_ALPHA_SATURATE = 8,
    SOURCE_COLOUR = 9,
    ZERO = 10
};

enum class EnGLBlendOperationCode : std::int32_t
{
    ADD = 0,
    SUBTRACT = 1,
    REVERSE_SUBTRACT = 2,
    MIN = 3,
    MAX = 4
};

enum class EnGLFogModeCode : std::int32_t
{
    NONE = 0,
    EXP = 1,
    EXP2 = 2,
    LINEAR = 3
};

enum class EnGLLogicModeCode : std::int32_t
{
    OFF = 0,
    ON = 1
};

enum class EnGLLogicCode : std::int32_t
{
    CLEAR = 0,
    SET = 1,
    COPY = 2,
    COPY_INVERTED = 3,
    NOOP = 4,
    INVERT = 5,
    AND = 6,
    NAND = 7,
    OR = 8,
    NOR = 9,
    XOR = 10,
    EQUIVALENT = 11,
    AND_REVERSE = 12,
    AND_INVERTED = 13,
    OR_REVERSE = 14,
    OR_INVERTED = 15
};

enum class EnGLPolygonModeCode : std::int32_t
{
    POINTS = 0,
    LINES = 1,
    FILL = 2
};

enum class EnGLWrapCode : std::int32_t
{
    CLAMP_TO_BORDER = 0,
    CLAMP_TO_EDGE = 1,
    REPEAT = 2,
    MIRRORED_REPEAT = 3
};

/// How a texture unit combines the texel with the incoming colour (fixed-function drawing).
enum class EnGLEnvironmentCode : std::int32_t
{
    ADD = 0,
    REPLACE = 1,
    DECAL = 2,
    MODULATE = 3,
    BLEND = 4 ///< with the environment colour
};

/// Vertex-colour tracking is a set of bits naming the material colours that vertex colours
/// replace while lighting is on.
enum EnGLColourTrackingBit : int
{
    CTB_AMBIENT = 1,
    CTB_DIFFUSE = 2,
    CTB_SPECULAR = 4,
    CTB_EMISSIVE = 8
};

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
