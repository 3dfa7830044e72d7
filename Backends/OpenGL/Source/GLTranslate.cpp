#include "GLTranslate.h"

#include <algorithm>
#include <initializer_list>

namespace kbe {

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

GLbitfield ToGLBufferMask(unsigned int mask)
{
    GLbitfield bits = 0;
    for (EnFrameBufferBit bit : {FBB_COLOUR, FBB_DEPTH, FBB_STENCIL})
        if (mask & bit)
            bits |= ToGL(bit);
    return bits;
}

GLenum ToGLBufferUsage(EnBufferUsage usage)
{
    return (unsigned(usage) & 2u) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

CGLPixelFormat ToGL(EnPixelFormat format, EnPixelDataType pixelType)
{
    using S = std::array<GLint, 4>;
    const S grey{GL_RED, GL_RED, GL_RED, GL_ONE};
    const S alpha{GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    const S greyAlpha{GL_RED, GL_RED, GL_RED, GL_GREEN};
    // The two-channel formats keep green before red in memory.
    const S greenRed{GL_GREEN, GL_RED, GL_ZERO, GL_ONE};
    const S none{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    switch (format) {
    case PF_L8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, grey};
    case PF_L16:
        if (pixelType == PDT_SHORT)
            return {GL_R16_SNORM, GL_RED, GL_SHORT, grey};
        return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, grey};
    case PF_A8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, alpha};
    case PF_A4L4:
        return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, greyAlpha, PF_BYTE_LA};
    case PF_BYTE_LA:
        return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, greyAlpha};
    case PF_R5G6B5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, none};
    case PF_B5G6R5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, none};
    case PF_A4R4G4B4:
        return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, none};
    case PF_A1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, none};
    case PF_R8G8B8:
        return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, none};
    case PF_B8G8R8:
        return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, none};
    case PF_A8R8G8B8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, none};
    case PF_A8B8G8R8:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, none};
    case PF_B8G8R8A8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, none};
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
    case PF_DEPTH:
        return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, none};
    case PF_SHORT_RGBA:
        return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, none};
    case PF_R3G3B2:
        return {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, none};
    case PF_FLOAT16_R:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT, grey};
    case PF_FLOAT32_R:
        return {GL_R32F, GL_RED, GL_FLOAT, grey};
    case PF_SHORT_GR:
        return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, none};
    case PF_FLOAT16_GR:
        return {GL_RG16F, GL_RG, GL_HALF_FLOAT, greenRed};
    case PF_FLOAT32_GR:
        return {GL_RG32F, GL_RG, GL_FLOAT, greenRed};
    case PF_SHORT_RGB:
        return {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, none};
    case PF_STENCIL:
        return {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, none};
    case PF_DEPTH_STENCIL:
        return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, none};
    // Compressed pictures never come out of the engine's readers, and the driver has no
    // PVRTC at all.
    case PF_UNKNOWN:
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

GLenum ToGLDepthFormat(EnDepthFormat format)
{
    switch (int(format)) {
    case DF_DEFAULT:
        return GL_DEPTH_COMPONENT24;
    case 3:
        return GL_DEPTH_COMPONENT32F;
    case 4:
        return GL_DEPTH24_STENCIL8;
    }
    return 0;
}

GLenum ToGLDepthStencilFormat(EnDepthFormat depth, EnStencilFormat stencil)
{
    const GLenum depthFormat = ToGLDepthFormat(depth);
    if (stencil == 0)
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

std::optional<GLenum> ToGL(EnFragTestFunc function)
{
    switch (EnGLCompareCode(function)) {
    case EnGLCompareCode::NEVER:
        return GL_NEVER;
    case EnGLCompareCode::LESS:
        return GL_LESS;
    case EnGLCompareCode::EQUAL:
        return GL_EQUAL;
    case EnGLCompareCode::LESS_EQUAL:
        return GL_LEQUAL;
    case EnGLCompareCode::GREATER:
        return GL_GREATER;
    case EnGLCompareCode::NOT_EQUAL:
        return GL_NOTEQUAL;
    case EnGLCompareCode::GREATER_EQUAL:
        return GL_GEQUAL;
    case EnGLCompareCode::ALWAYS:
        return GL_ALWAYS;
    }
    return std::nullopt;
}

std::optional<GLenum> ToGL(EnStencilTestOperation operation)
{
    switch (EnGLStencilOperationCode(operation)) {
    case EnGLStencilOperationCode::KEEP:
        return GL_KEEP;
    case EnGLStencilOperationCode::ZERO:
        return GL_ZERO;
    case EnGLStencilOperationCode::REPLACE:
        return GL_REPLACE;
    case EnGLStencilOperationCode::INCREMENT:
        return GL_INCR;
    case EnGLStencilOperationCode::DECREMENT:
        return GL_DECR;
    case EnGLStencilOperationCode::INVERT:
        return GL_INVERT;
    case EnGLStencilOperationCode::INCREMENT_WRAP:
        return GL_INCR_WRAP;
    case EnGLStencilOperationCode::DECREMENT_WRAP:
        return GL_DECR_WRAP;
    }
    return std::nullopt;
}

std::optional<GLenum> ToGL(EnSceneBlendFactor factor)
{
    switch (EnGLBlendFactorCode(factor)) {
    case EnGLBlendFactorCode::DESTINATION_ALPHA:
        return GL_DST_ALPHA;
    case EnGLBlendFactorCode::DESTINATION_COLOUR:
        return GL_DST_COLOR;
    case EnGLBlendFactorCode::ONE:
        return GL_ONE;
    case EnGLBlendFactorCode::ONE_MINUS_DESTINATION_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case EnGLBlendFactorCode::ONE_MINUS_DESTINATION_COLOUR:
        return GL_ONE_MINUS_DST_COLOR;
    case EnGLBlendFactorCode::ONE_MINUS_SOURCE_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case EnGLBlendFactorCode::ONE_MINUS_SOURCE_COLOUR:
        return GL_ONE_MINUS_SRC_COLOR;
    case EnGLBlendFactorCode::SOURCE_ALPHA:
        return GL_SRC_ALPHA;
    case EnGLBlendFactorCode::SOURCE_ALPHA_SATURATE:
        return GL_SRC_ALPHA_SATURATE;
    case EnGLBlendFactorCode::SOURCE_COLOUR:
        return GL_SRC_COLOR;
    case EnGLBlendFactorCode::ZERO:
        return GL_ZERO;
    }
    return std::nullopt;
}

std::optional<GLenum> ToGL(EnSceneBlendOperation operation)
{
    switch (EnGLBlendOperationCode(operation)) {
    case EnGLBlendOperationCode::ADD:
        return GL_FUNC_ADD;
    case EnGLBlendOperationCode::SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case EnGLBlendOperationCode::REVERSE_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case EnGLBlendOperationCode::MIN:
        return GL_MIN;
    case EnGLBlendOperationCode::MAX:
        return GL_MAX;
    }
    return std::nullopt;
}

std::optional<GLenum> ToGL(EnFogMode mode)
{
    switch (EnGLFogModeCode(mode)) {
    case EnGLFogModeCode::NONE:
        return GL_NONE;
    case EnGLFogModeCode::EXP:
        return GL_EXP;
    case EnGLFogModeCode::EXP2:
        return GL_EXP2;
    case EnGLFogModeCode::LINEAR:
        return GL_LINEAR;
    }
    return std::nullopt;
}

std::optional<bool> ToGL(EnLogicOperationMode mode)
{
    switch (EnGLLogicModeCode(mode)) {
    case EnGLLogicModeCode::OFF:
        return false;
    case EnGLLogicModeCode::ON:
        return true;
    }
    return std::nullopt;
}

std::optional<GLenum> ToGL(EnLogicOperationCode code)
{
    switch (EnGLLogicCode(code)) {
    case EnGLLogicCode::CLEAR:
        return GL_CLEAR;
    case EnGLLogicCode::SET:
        return GL_SET;
    case EnGLLogicCode::COPY:
        return GL_COPY;
    case EnGLLogicCode::COPY_INVERTED:
        return GL_COPY_INVERTED;
    case EnGLLogicCode::NOOP:
        return GL_NOOP;
    case EnGLLogicCode::INVERT:
        return GL_INVERT;
    case EnGLLogicCode::AND:
        return GL_AND;
    case EnGLLogicCode::NAND:
        return GL_NAND;
    case EnGLLogicCode::OR:
        return GL_OR;
    case EnGLLogicCode::NOR:
        return GL_NOR;
    case EnGLLogicCode::XOR:
        return GL_XOR;
    case EnGLLogicCode::EQUIVALENT:
        return GL_EQUIV;
    case EnGLLogicCode::AND_REVERSE:
        return GL_AND_REVERSE;
    case EnGLLogicCode::AND_INVERTED:
        return GL_AND_INVERTED;
    case EnGLLogicCode::OR_REVERSE:
        return GL_OR_REVERSE;
    case EnGLLogicCode::OR_INVERTED:
        return GL_OR_INVERTED;
    }
    return std::nullopt;
}

std::optional<GLenum> ToGL(EnPolygonMode mode)
{
    switch (EnGLPolygonModeCode(mode)) {
    case EnGLPolygonModeCode::POINTS:
        return GL_POINT;
    case EnGLPolygonModeCode::LINES:
        return GL_LINE;
    case EnGLPolygonModeCode::FILL:
        return GL_FILL;
    }
    return std::nullopt;
}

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

std::optional<GLenum> ToGL(CTextureState::EnWrapMode mode)
{
    switch (EnGLWrapCode(mode)) {
    case EnGLWrapCode::CLAMP_TO_BORDER:
        return GL_CLAMP_TO_BORDER;
    case EnGLWrapCode::CLAMP_TO_EDGE:
        return GL_CLAMP_TO_EDGE;
    case EnGLWrapCode::REPEAT:
        return GL_REPEAT;
    case EnGLWrapCode::MIRRORED_REPEAT:
        return GL_MIRRORED_REPEAT;
    }
    return std::nullopt;
}

std::optional<GLenum> ToGL(CTextureState::EnEnvironmentMode mode)
{
    switch (EnGLEnvironmentCode(mode)) {
    case EnGLEnvironmentCode::ADD:
        return GL_ADD;
    case EnGLEnvironmentCode::REPLACE:
        return GL_REPLACE;
    case EnGLEnvironmentCode::DECAL:
        return GL_DECAL;
    case EnGLEnvironmentCode::MODULATE:
        return GL_MODULATE;
    case EnGLEnvironmentCode::BLEND:
        return GL_BLEND;
    }
    return std::nullopt;
}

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

float ToGLAnisotropy(CTextureState::EnFilterMode mode, CTextureState::EnFilterMode minification, float largest)
{
    using T = CTextureState;
    if (minification != T::FM_LINEAR_MIPMAP_NEAREST && minification != T::FM_LINEAR_MIPMAP_LINEAR)
        return 1.0f;
    switch (mode) {
    case T::FM_ANISOTROPIC_1:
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

GLenum ToGLColourMaterial(int tracking)
{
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

GLenum ToGL(EnIndexBit indexBit)
{
    switch (indexBit) {
    case IB_16BIT:
        return GL_UNSIGNED_SHORT;
    case IB_32BIT:
        return GL_UNSIGNED_INT;
    }
    return 0;
}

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
    case VET_COLOUR_ARGB:
        return {GL_BGRA, GL_UNSIGNED_BYTE, true};
    }
    return {};
}

} // namespace kbe
