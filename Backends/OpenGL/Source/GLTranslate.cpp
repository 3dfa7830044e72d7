#include "GLTranslate.h"

#include <initializer_list>

namespace kbe {

GLbitfield ToGL(EnFrameBufferBit bit)
{
    switch (bit) {
    case FBB_COLOUR: return GL_COLOR_BUFFER_BIT;
    case FBB_DEPTH: return GL_DEPTH_BUFFER_BIT;
    case FBB_STENCIL: return GL_STENCIL_BUFFER_BIT;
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
    case PF_L8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, grey};
    case PF_L16:
        if (pixelType == PDT_SHORT)
            return {GL_R16_SNORM, GL_RED, GL_SHORT, grey};
        return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, grey};
    case PF_A8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, alpha};
    case PF_A4L4: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, greyAlpha, PF_BYTE_LA};
    case PF_BYTE_LA: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, greyAlpha};
    case PF_R5G6B5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, none};
    case PF_B5G6R5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, none};
    case PF_A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, none};
    case PF_A1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, none};
    case PF_R8G8B8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, none};
    case PF_B8G8R8: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, none};
    case PF_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, none};
    case PF_A8B8G8R8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, none};
    case PF_B8G8R8A8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, none};
    case PF_A2R10G10B10: return {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, none};
    case PF_A2B10G10R10: return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, none};
    case PF_FLOAT16_RGB: return {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, none};
    case PF_FLOAT16_RGBA: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, none};
    case PF_FLOAT32_RGB: return {GL_RGB32F, GL_RGB, GL_FLOAT, none};
    case PF_FLOAT32_RGBA: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, none};
    // The fourth byte is unused: a texture without alpha drops it.
    case PF_X8R8G8B8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, none};
    case PF_X8B8G8R8: return {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, none};
    case PF_R8G8B8A8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, none};
    case PF_DEPTH: return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, none};
    case PF_SHORT_RGBA: return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, none};
    case PF_R3G3B2: return {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, none};
    case PF_FLOAT16_R: return {GL_R16F, GL_RED, GL_HALF_FLOAT, grey};
    case PF_FLOAT32_R: return {GL_R32F, GL_RED, GL_FLOAT, grey};
    case PF_SHORT_GR: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, none};
    case PF_FLOAT16_GR: return {GL_RG16F, GL_RG, GL_HALF_FLOAT, greenRed};
    case PF_FLOAT32_GR: return {GL_RG32F, GL_RG, GL_FLOAT, greenRed};
    case PF_SHORT_RGB: return {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, none};
    case PF_STENCIL: return {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, none};
    case PF_DEPTH_STENCIL: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, none};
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
    case DF_DEFAULT: return GL_DEPTH_COMPONENT24;
    case 3: return GL_DEPTH_COMPONENT32F;
    case 4: return GL_DEPTH24_STENCIL8;
    }
    return 0;
}

GLenum ToGLDepthStencilFormat(EnDepthFormat depth, EnStencilFormat stencil)
{
    const GLenum depthFormat = ToGLDepthFormat(depth);
    if (stencil == 0)
        return depthFormat;
    switch (depthFormat) {
    case 0: return GL_STENCIL_INDEX8;
    case GL_DEPTH_COMPONENT32F: return GL_DEPTH32F_STENCIL8;
    default: return GL_DEPTH24_STENCIL8;
    }
}

GLenum ToGL(EnTextureType type, bool multisample)
{
    switch (type) {
    case TEX_TYPE_2D: return multisample ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    case TEX_TYPE_3D: return multisample ? 0 : GL_TEXTURE_3D;
    case TEX_TYPE_CUBE_MAP: return multisample ? 0 : GL_TEXTURE_CUBE_MAP;
    case TEX_TYPE_2D_ARRAY: return multisample ? 0 : GL_TEXTURE_2D_ARRAY;
    }
    return 0;
}

GLenum ToGL(CShader::EnShaderType type)
{
    switch (type) {
    case CShader::ST_VERTEX: return GL_VERTEX_SHADER;
    case CShader::ST_FRAGMENT: return GL_FRAGMENT_SHADER;
    }
    return 0;
}

} // namespace kbe
