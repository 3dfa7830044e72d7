/*
 * Maps the engine's enumerations and flag masks to OpenGL constants and to small format
 * descriptions. The functions keep no state and call nothing in OpenGL, so they need no current
 * context. Most are overloads of ToGL chosen by the argument's type; an enumeration that has
 * several OpenGL meanings, such as the filter mode, gets a separately named function for each. A
 * code without a counterpart comes back as 0, as an empty optional or as an empty description, and
 * callers must test for that before handing the result to OpenGL.
 */
#include "GLTranslate.h"

#include <algorithm>
#include <initializer_list>

namespace kbe {

// A value that is not one of the three bits gives 0, which adds nothing when the results are
// combined with OR.
GLbitfield ToGL(EnFrameBufferBit bit)
{
    switch (bit) {
    case FBB_COLOUR:
        return GL_COLOR_BUFFER_BIT;
    case FBB_DEPTH:
        return GL_DEPTH_BUFFER_BIT;
    case FBB_STENCIL:
        return GL_STENCIL_BUFFER_BIT;
    }
    return 0;
}

// Tests the three known bits one by one, so other bits in the mask are dropped. FBB_COLOUR |
// FBB_STENCIL gives GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, and an empty mask gives 0.
GLbitfield ToGLBufferMask(unsigned int mask)
{
    GLbitfield bits = 0;
    for (EnFrameBufferBit bit : {FBB_COLOUR, FBB_DEPTH, FBB_STENCIL})
        if (mask & bit)
            bits |= ToGL(bit);
    return bits;
}

// The usage is tested as a set of flags: BU_DYNAMIC decides even when it is combined with others,
// and whatever lacks it counts as static.
GLenum ToGLBufferUsage(EnBufferUsage usage)
{
    return (usage & BU_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

// Each description holds the internal format, the transfer format and type that say how the pixels
// lie in memory, and the swizzle that says what a shader reads. Internal format and swizzle must
// be changed together, since the swizzle names channels of the storage. The pixel type matters for
// PF_L16 alone.
CGLPixelFormat ToGL(EnPixelFormat format, EnPixelDataType pixelType)
{
    using S = std::array<GLint, 4>;
    // The four entries are the sources of the red, green, blue and alpha a shader reads. A stored
    // red of 0.5 is read as (0.5, 0.5, 0.5, 1).
    const S grey{GL_RED, GL_RED, GL_RED, GL_ONE};
    // The single stored channel is read as alpha over black: a stored 0.5 gives (0, 0, 0, 0.5).
    const S alpha{GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    // Grey with alpha is a luminance-alpha texture, not a red-green one: the fixed-function
    // texture environment reads a red-green texture as opaque whatever the swizzle says.
    // Read back as RGBA such a texture holds its grey in red only, which the swizzle spreads.
    const S greyAlpha{GL_RED, GL_RED, GL_RED, GL_ALPHA};
    // The two-channel formats keep green before red in memory.
    const S greenRed{GL_GREEN, GL_RED, GL_ZERO, GL_ONE};
    // The identity: each channel is read from itself.
    const S none{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    switch (format) {
    case PF_L8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, grey};
    // The signed variant needs signed storage as well as a signed transfer type: GL_R16 would
    // clamp negative values to 0, while GL_R16_SNORM covers -1 to 1.
    case PF_L16:
        if (pixelType == PDT_SHORT)
            return {GL_R16_SNORM, GL_RED, GL_SHORT, grey};
        return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, grey};
    // Stored exactly like PF_L8; only the swizzle makes it alpha instead of grey.
    case PF_A8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, alpha};
    // The transfer reads two bytes a pixel, the same as for PF_BYTE_LA, which the last member
    // names. Pixels handed over with this description must therefore be in that layout.
    case PF_A4L4:
        return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, greyAlpha, PF_BYTE_LA};
    case PF_BYTE_LA:
        return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, greyAlpha};
    case PF_R5G6B5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, none};
    // The _REV type puts the first component in the lowest bits. The word 0xF800 is full red with
    // the type used for PF_R5G6B5 and full blue with this one.
    case PF_B5G6R5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, none};
    // GL_BGRA with a _REV type puts blue lowest and alpha highest: 0xF84C is alpha 15, red 8,
    // green 4, blue 12.
    case PF_A4R4G4B4:
        return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, none};
    case PF_A1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, none};
    // The name runs from the high byte to the low one, but GL_UNSIGNED_BYTE transfers follow
    // memory order, where blue comes first; hence GL_BGR here and GL_RGB for PF_B8G8R8.
    case PF_R8G8B8:
        return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, none};
    case PF_B8G8R8:
        return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, none};
    case PF_A8R8G8B8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, none};
    case PF_A8B8G8R8:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, none};
    // A packed type reads the pixel as one 32-bit word with the first component on top, whatever
    // the machine's byte order: 0x11223344 is blue 0x11, green 0x22, red 0x33, alpha 0x44.
    case PF_B8G8R8A8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, none};
    // Blue fills the lowest ten bits and alpha the top two; the next case differs in having red
    // lowest.
    case PF_A2R10G10B10:
        return {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, none};
    case PF_A2B10G10R10:
        return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, none};
    case PF_FLOAT16_RGB:
        return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, none};
    case PF_FLOAT16_RGBA:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, none};
    case PF_FLOAT32_RGB:
        return {GL_RGB32F, GL_RGB, GL_FLOAT, none};
    case PF_FLOAT32_RGBA:
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT, none};
    // The fourth byte is unused: a texture without alpha drops it.
    case PF_X8R8G8B8:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, none};
    case PF_X8B8G8R8:
        return {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, none};
    case PF_R8G8B8A8:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, none};
    // The memory side is one float per pixel, which the driver converts to 24-bit fixed point, so
    // values outside 0 to 1 are clamped.
    case PF_DEPTH:
        return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, none};
    case PF_SHORT_RGBA:
        return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, none};
    // Red has the top three bits of the byte and blue the lowest two: 0xE0 is full red, 0x03 full
    // blue.
    case PF_R3G3B2:
        return {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, none};
    case PF_FLOAT16_R:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT, grey};
    case PF_FLOAT32_R:
        return {GL_R32F, GL_RED, GL_FLOAT, grey};
    case PF_SHORT_GR:
        return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, none};
    // Memory order puts green into the texture's red channel, and the swizzle swaps them back: the
    // floats 0.25, 0.75 in memory are read as (0.75, 0.25, 0, 1).
    case PF_FLOAT16_GR:
        return {GL_RG16F, GL_RG, GL_HALF_FLOAT, greenRed};
    case PF_FLOAT32_GR:
        return {GL_RG32F, GL_RG, GL_FLOAT, greenRed};
    case PF_SHORT_RGB:
        return {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, none};
    case PF_STENCIL:
        return {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, none};
    // Each 32-bit word carries the depth in its upper 24 bits and the stencil in its lower 8.
    case PF_DEPTH_STENCIL:
        return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, none};
    // Compressed pictures never come out of the engine's readers, and the driver has no
    // PVRTC at all.
    case PF_UNKNOWN:
    // These are listed instead of using a default label, so that compilers which check switches
    // over enumerations can point out a format added later.
    case PF_DXT1:
    case PF_DXT2:
    case PF_DXT3:
    case PF_DXT4:
    case PF_DXT5:
    case PF_PVRTC_RGB2:
    case PF_PVRTC_RGBA2:
    case PF_PVRTC_RGB4:
    case PF_PVRTC_RGBA4:
        break;
    }
    return {};
}

// DF_NONE and unknown values give 0, which ToGLDepthStencilFormat relies on to recognise a missing
// depth part.
GLenum ToGLDepthFormat(EnDepthFormat format)
{
    switch (format) {
    case DF_DEFAULT:
        return GL_DEPTH_COMPONENT24;
    case DF_FLOAT32:
        return GL_DEPTH_COMPONENT32F;
    case DF_DEPTH24_STENCIL8:
        return GL_DEPTH24_STENCIL8;
    case DF_NONE:
        break;
    }
    return 0;
}

// Picks one format for both parts. DF_DEFAULT with a stencil becomes GL_DEPTH24_STENCIL8, DF_NONE
// with a stencil is stencil only, and neither gives 0. Any stencil format other than SF_NONE
// yields eight bits.
GLenum ToGLDepthStencilFormat(EnDepthFormat depth, EnStencilFormat stencil)
{
    const GLenum depthFormat = ToGLDepthFormat(depth);
    // Without a stencil request the depth format stands as it is, so DF_DEPTH24_STENCIL8 still
    // brings its stencil bits along.
    if (stencil == SF_NONE)
        return depthFormat;
    switch (depthFormat) {
    case 0:
        return GL_STENCIL_INDEX8;
    case GL_DEPTH_COMPONENT32F:
        return GL_DEPTH32F_STENCIL8;
    default:
        return GL_DEPTH24_STENCIL8;
    }
}

// Only the plain 2D type has a multisampled target here; the others give 0 when multisampling is
// asked for, as does an unknown type.
GLenum ToGL(EnTextureType type, bool multisample)
{
    switch (type) {
    case TEX_TYPE_2D:
        return multisample ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    case TEX_TYPE_3D:
        return multisample ? 0 : GL_TEXTURE_3D;
    case TEX_TYPE_CUBE_MAP:
        return multisample ? 0 : GL_TEXTURE_CUBE_MAP;
    case TEX_TYPE_2D_ARRAY:
        return multisample ? 0 : GL_TEXTURE_2D_ARRAY;
    }
    return 0;
}

// 0 is no shader type in OpenGL, so it can mark an unknown stage.
GLenum ToGL(CShader::EnShaderType type)
{
    switch (type) {
    case CShader::ST_VERTEX:
        return GL_VERTEX_SHADER;
    case CShader::ST_FRAGMENT:
        return GL_FRAGMENT_SHADER;
    }
    return 0;
}

// The tables below map names, but hosts and stored state streams pass the codes as numbers:
// each list of names must keep the numbers 0, 1, 2 ... that they were written against.
namespace {

// Compares each name with its position in the list: values 0, 1, 3 fail at the third, where 2 is
// expected. It cannot notice a name missing from the end of the list, so a new enumerator has to
// be added there by hand.
template <class E>
constexpr bool NumberedFromZero(std::initializer_list<E> names)
{
    std::int32_t expected = 0;
    for (const E name : names)
        if (std::int32_t(name) != expected++)
            return false;
    return true;
}

} // namespace

// Reordering the enumeration stops the build here instead of silently changing what a stored
// number means: 0 stays FTF_NEVER and 7 stays FTF_ALWAYS_PASS.
static_assert(NumberedFromZero<EnFragTestFunc>({FTF_NEVER, FTF_LESS, FTF_EQUAL, FTF_LESS_EQUAL, FTF_GREATER,
                                                FTF_NOT_EQUAL, FTF_GREATER_EQUAL, FTF_ALWAYS_PASS}));

// A number outside the enumeration matches no case and falls through to the empty optional.
std::optional<GLenum> ToGL(EnFragTestFunc function)
{
    switch (function) {
    case FTF_NEVER:
        return GL_NEVER;
    case FTF_LESS:
        return GL_LESS;
    case FTF_EQUAL:
        return GL_EQUAL;
    case FTF_LESS_EQUAL:
        return GL_LEQUAL;
    case FTF_GREATER:
        return GL_GREATER;
    case FTF_NOT_EQUAL:
        return GL_NOTEQUAL;
    case FTF_GREATER_EQUAL:
        return GL_GEQUAL;
    case FTF_ALWAYS_PASS:
        return GL_ALWAYS;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<EnStencilTestOperation>({STO_KEEP, STO_ZERO, STO_REPLACE, STO_INCREMENT, STO_DECREMENT,
                                                        STO_INVERT, STO_INCREMENT_WRAP, STO_DECREMENT_WRAP}));

// GL_ZERO is 0 and a valid answer, so failure needs the empty optional. The plain steps stop at
// the ends of the range and the _WRAP ones go round: in an eight-bit buffer 255 incremented stays
// 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
std::optional<GLenum> ToGL(EnStencilTestOperation operation)
{
    switch (operation) {
    case STO_KEEP:
        return GL_KEEP;
    case STO_ZERO:
        return GL_ZERO;
    case STO_REPLACE:
        return GL_REPLACE;
    case STO_INCREMENT:
        return GL_INCR;
    case STO_DECREMENT:
        return GL_DECR;
    case STO_INVERT:
        return GL_INVERT;
    case STO_INCREMENT_WRAP:
        return GL_INCR_WRAP;
    case STO_DECREMENT_WRAP:
        return GL_DECR_WRAP;
    }
    return std::nullopt;
}

// The numbering does not start with the neutral factors: 0 is SBF_DEST_ALPHA, SBF_ONE is 2 and
// SBF_ZERO is 10, so zero-filled state does not mean a factor of zero.
static_assert(NumberedFromZero<EnSceneBlendFactor>({SBF_DEST_ALPHA, SBF_DEST_COLOUR, SBF_ONE, SBF_ONE_MINUS_DEST_ALPHA,
                                                    SBF_ONE_MINUS_DEST_COLOUR, SBF_ONE_MINUS_SOURCE_ALPHA,
                                                    SBF_ONE_MINUS_SOURCE_COLOUR, SBF_SOURCE_ALPHA,
                                                    SBF_SOURCE_ALPHA_SATURATE, SBF_SOURCE_COLOUR, SBF_ZERO}));

std::optional<GLenum> ToGL(EnSceneBlendFactor factor)
{
    switch (factor) {
    case SBF_DEST_ALPHA:
        return GL_DST_ALPHA;
    case SBF_DEST_COLOUR:
        return GL_DST_COLOR;
    case SBF_ONE:
        return GL_ONE;
    case SBF_ONE_MINUS_DEST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case SBF_ONE_MINUS_DEST_COLOUR:
        return GL_ONE_MINUS_DST_COLOR;
    case SBF_ONE_MINUS_SOURCE_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case SBF_ONE_MINUS_SOURCE_COLOUR:
        return GL_ONE_MINUS_SRC_COLOR;
    case SBF_SOURCE_ALPHA:
        return GL_SRC_ALPHA;
    case SBF_SOURCE_ALPHA_SATURATE:
        return GL_SRC_ALPHA_SATURATE;
    case SBF_SOURCE_COLOUR:
        return GL_SRC_COLOR;
    case SBF_ZERO:
        return GL_ZERO;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<EnSceneBlendOperation>({SBO_ADD, SBO_SUBTRACT, SBO_REVERSE_SUBTRACT, SBO_MIN, SBO_MAX}));

std::optional<GLenum> ToGL(EnSceneBlendOperation operation)
{
    switch (operation) {
    case SBO_ADD:
        return GL_FUNC_ADD;
    case SBO_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case SBO_REVERSE_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case SBO_MIN:
        return GL_MIN;
    case SBO_MAX:
        return GL_MAX;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<EnFogMode>({FOG_NONE, FOG_EXP, FOG_EXP2, FOG_LINEAR}));

// GL_NONE is a valid result meaning no fog, but glFog does not accept it as a mode; the caller has
// to treat it separately.
std::optional<GLenum> ToGL(EnFogMode mode)
{
    switch (mode) {
    case FOG_NONE:
        return GL_NONE;
    case FOG_EXP:
        return GL_EXP;
    case FOG_EXP2:
        return GL_EXP2;
    case FOG_LINEAR:
        return GL_LINEAR;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<EnLogicOperationMode>({LOM_OFF, LOM_ON}));

// The optional tells whether the code is known, and the bool inside tells whether it is on.
// Testing the optional alone would take LOM_OFF for on.
std::optional<bool> ToGL(EnLogicOperationMode mode)
{
    switch (mode) {
    case LOM_OFF:
        return false;
    case LOM_ON:
        return true;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<EnLogicOperationCode>({LOC_CLEAR, LOC_SET, LOC_COPY, LOC_COPY_INVERTED, LOC_NOOP,
                                                      LOC_INVERT, LOC_AND, LOC_NAND, LOC_OR, LOC_NOR, LOC_XOR,
                                                      LOC_EQUIVALENT, LOC_AND_REVERSE, LOC_AND_INVERTED, LOC_OR_REVERSE,
                                                      LOC_OR_INVERTED}));

// OpenGL numbers these operations in another order (GL_SET is its last, LOC_SET is 1), so the
// codes cannot be turned into constants by adding an offset.
std::optional<GLenum> ToGL(EnLogicOperationCode code)
{
    switch (code) {
    case LOC_CLEAR:
        return GL_CLEAR;
    case LOC_SET:
        return GL_SET;
    case LOC_COPY:
        return GL_COPY;
    case LOC_COPY_INVERTED:
        return GL_COPY_INVERTED;
    case LOC_NOOP:
        return GL_NOOP;
    case LOC_INVERT:
        return GL_INVERT;
    case LOC_AND:
        return GL_AND;
    case LOC_NAND:
        return GL_NAND;
    case LOC_OR:
        return GL_OR;
    case LOC_NOR:
        return GL_NOR;
    case LOC_XOR:
        return GL_XOR;
    case LOC_EQUIVALENT:
        return GL_EQUIV;
    case LOC_AND_REVERSE:
        return GL_AND_REVERSE;
    case LOC_AND_INVERTED:
        return GL_AND_INVERTED;
    case LOC_OR_REVERSE:
        return GL_OR_REVERSE;
    case LOC_OR_INVERTED:
        return GL_OR_INVERTED;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<EnPolygonMode>({PM_POINTS, PM_LINES, PM_FILL}));

std::optional<GLenum> ToGL(EnPolygonMode mode)
{
    switch (mode) {
    case PM_POINTS:
        return GL_POINT;
    case PM_LINES:
        return GL_LINE;
    case PM_FILL:
        return GL_FILL;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<EnFaceMode>({FM_FRONT, FM_BACK, FM_FRONT_AND_BACK}));

// The mode names the faces that stay visible, so the result is the opposite side: FM_FRONT culls
// GL_BACK. With both kept the result is GL_NONE, which glCullFace does not accept; culling has to
// be disabled then.
std::optional<GLenum> ToGLCulledFaces(EnFaceMode mode)
{
    switch (mode) {
    case FM_FRONT:
        return GL_BACK;
    case FM_BACK:
        return GL_FRONT;
    case FM_FRONT_AND_BACK:
        return GL_NONE;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<CTextureState::EnWrapMode>({CTextureState::WM_CLAMP_TO_BORDER,
                                                           CTextureState::WM_CLAMP_TO_EDGE, CTextureState::WM_REPEAT,
                                                           CTextureState::WM_MIRRORED_REPEAT}));

// For a coordinate of 1.25, repeat samples at 0.25, mirrored repeat at 0.75, clamp to edge at the
// last texel, and clamp to border takes the border colour.
std::optional<GLenum> ToGL(CTextureState::EnWrapMode mode)
{
    switch (mode) {
    case CTextureState::WM_CLAMP_TO_BORDER:
        return GL_CLAMP_TO_BORDER;
    case CTextureState::WM_CLAMP_TO_EDGE:
        return GL_CLAMP_TO_EDGE;
    case CTextureState::WM_REPEAT:
        return GL_REPEAT;
    case CTextureState::WM_MIRRORED_REPEAT:
        return GL_MIRRORED_REPEAT;
    }
    return std::nullopt;
}

static_assert(NumberedFromZero<CTextureState::EnEnvironmentMode>({CTextureState::EM_ADD, CTextureState::EM_REPLACE,
                                                                  CTextureState::EM_DECAL, CTextureState::EM_MODULATE,
                                                                  CTextureState::EM_BLEND}));

std::optional<GLenum> ToGL(CTextureState::EnEnvironmentMode mode)
{
    switch (mode) {
    case CTextureState::EM_ADD:
        return GL_ADD;
    case CTextureState::EM_REPLACE:
        return GL_REPLACE;
    case CTextureState::EM_DECAL:
        return GL_DECAL;
    case CTextureState::EM_MODULATE:
        return GL_MODULATE;
    case CTextureState::EM_BLEND:
        return GL_BLEND;
    }
    return std::nullopt;
}

// The first part of a mipmap mode's name is the filter within a level, the second the one between
// levels. Anisotropy is a separate setting in OpenGL, so those two modes give no filter here;
// ToGLAnisotropy handles them.
std::optional<GLenum> ToGLMinification(CTextureState::EnFilterMode mode)
{
    using T = CTextureState;
    switch (mode) {
    case T::FM_NEAREST:
        return GL_NEAREST;
    case T::FM_LINEAR:
        return GL_LINEAR;
    case T::FM_NEAREST_MIPMAP_NEAREST:
        return GL_NEAREST_MIPMAP_NEAREST;
    case T::FM_NEAREST_MIPMAP_LINEAR:
        return GL_NEAREST_MIPMAP_LINEAR;
    case T::FM_LINEAR_MIPMAP_NEAREST:
        return GL_LINEAR_MIPMAP_NEAREST;
    case T::FM_LINEAR_MIPMAP_LINEAR:
        return GL_LINEAR_MIPMAP_LINEAR;
    case T::FM_ANISOTROPIC_1:
    case T::FM_ANISOTROPIC_2:
        break;
    }
    return std::nullopt;
}

// OpenGL magnifies from the base level only and accepts just these two filters, so mipmap modes
// are refused rather than reduced to their first part.
std::optional<GLenum> ToGLMagnification(CTextureState::EnFilterMode mode)
{
    using T = CTextureState;
    switch (mode) {
    case T::FM_NEAREST:
        return GL_NEAREST;
    case T::FM_LINEAR:
        return GL_LINEAR;
    case T::FM_NEAREST_MIPMAP_NEAREST:
    case T::FM_NEAREST_MIPMAP_LINEAR:
    case T::FM_LINEAR_MIPMAP_NEAREST:
    case T::FM_LINEAR_MIPMAP_LINEAR:
    case T::FM_ANISOTROPIC_1:
    case T::FM_ANISOTROPIC_2:
        break;
    }
    return std::nullopt;
}

// Needs both an anisotropic mode and a minification filter that is linear within mipmap levels;
// otherwise the result is 1, which means no anisotropy. With a largest value of 16,
// FM_ANISOTROPIC_1 gives 2 and FM_ANISOTROPIC_2 gives 16.
float ToGLAnisotropy(CTextureState::EnFilterMode mode, CTextureState::EnFilterMode minification, float largest)
{
    using T = CTextureState;
    if (minification != T::FM_LINEAR_MIPMAP_NEAREST && minification != T::FM_LINEAR_MIPMAP_LINEAR)
        return 1.0f;
    switch (mode) {
    case T::FM_ANISOTROPIC_1:
        // The limit keeps the result within what the caller says is supported: with a largest
        // value of 1 it stays 1.
        return std::min(2.0f, largest);
    case T::FM_ANISOTROPIC_2:
        return largest;
    case T::FM_NEAREST:
    case T::FM_LINEAR:
    case T::FM_NEAREST_MIPMAP_NEAREST:
    case T::FM_NEAREST_MIPMAP_LINEAR:
    case T::FM_LINEAR_MIPMAP_NEAREST:
    case T::FM_LINEAR_MIPMAP_LINEAR:
        break;
    }
    return 1.0f;
}

// OpenGL tracks a single material parameter, with ambient and diffuse as the one combined choice,
// so the first match wins and the rest is dropped: CTB_DIFFUSE | CTB_SPECULAR gives GL_DIFFUSE.
GLenum ToGLColourMaterial(int tracking)
{
    // Must come before the single tests, or the ambient one would match first and lose diffuse.
    if ((tracking & CTB_AMBIENT) && (tracking & CTB_DIFFUSE))
        return GL_AMBIENT_AND_DIFFUSE;
    if (tracking & CTB_AMBIENT)
        return GL_AMBIENT;
    if (tracking & CTB_DIFFUSE)
        return GL_DIFFUSE;
    if (tracking & CTB_SPECULAR)
        return GL_SPECULAR;
    if (tracking & CTB_EMISSIVE)
        return GL_EMISSION;
    return GL_NONE;
}

// GL_POINTS is 0, so only the empty optional can tell an unknown type from a point list.
std::optional<GLenum> ToGL(EnPrimitiveType type)
{
    switch (type) {
    case OT_POINT_LIST:
        return GL_POINTS;
    case OT_LINE_LIST:
        return GL_LINES;
    case OT_LINE_STRIP:
        return GL_LINE_STRIP;
    case OT_TRIANGLE_LIST:
        return GL_TRIANGLES;
    case OT_TRIANGLE_STRIP:
        return GL_TRIANGLE_STRIP;
    case OT_TRIANGLE_FAN:
        return GL_TRIANGLE_FAN;
    }
    return std::nullopt;
}

// IB_NONE gives 0, which is not an index type that a draw call accepts.
GLenum ToGL(EnIndexBit indexBit)
{
    switch (indexBit) {
    case IB_16BIT:
        return GL_UNSIGNED_SHORT;
    case IB_32BIT:
        return GL_UNSIGNED_INT;
    case IB_NONE:
        break;
    }
    return 0;
}

// Gives the component count, the component type and, for colours, the request to normalise, so
// that a byte of 255 reaches the shader as 1.0. An unknown type gives the empty description.
CGLVertexFormat ToGL(EnVertexElementType type)
{
    switch (type) {
    case VET_FLOAT1:
        return {1, GL_FLOAT};
    case VET_FLOAT2:
        return {2, GL_FLOAT};
    case VET_FLOAT3:
        return {3, GL_FLOAT};
    case VET_FLOAT4:
        return {4, GL_FLOAT};
    case VET_SHORT1:
        return {1, GL_SHORT};
    case VET_SHORT2:
        return {2, GL_SHORT};
    case VET_SHORT3:
        return {3, GL_SHORT};
    case VET_SHORT4:
        return {4, GL_SHORT};
    case VET_UBYTE4:
        return {4, GL_UNSIGNED_BYTE};
    // A colour left unresolved is this render system's best colour: red first in memory.
    case VET_COLOUR:
    case VET_COLOUR_ABGR:
        return {4, GL_UNSIGNED_BYTE, true};
    // Blue comes first in memory. OpenGL takes GL_BGRA in place of the count 4 to swap red and
    // blue, and for unsigned bytes only when they are normalised.
    case VET_COLOUR_ARGB:
        return {GL_BGRA, GL_UNSIGNED_BYTE, true};
    }
    return {};
}

} // namespace kbe
