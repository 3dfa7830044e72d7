/*
 * Reads textures in two ways: ReadBackPixels goes through the engine's own read-back, and the
 * other functions query the texture object by its GL name. These hold a CRawGL during the query,
 * so the thread has no current context once they return.
 */
#include "Support/GL/GLTextureChecks.h"

#include "Support/GL/GLTestSurface.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GTexture.h>

#include <GL/glext.h>

namespace kbe::test {
namespace {

// Reaches the texture's protected read-back the way SaveToFile does; a pointer to a member
// named through a derived class may be called on any texture.
struct CReadBackAccess : CTexture
{
    static bool Read(CTexture& texture, std::uint8_t* pixels)
    {
        return (texture.*(&CReadBackAccess::ReadPixelsImpl))(pixels);
    }
};

} // namespace

std::vector<std::uint8_t> ReadBackPixels(CTexture& texture)
{
    std::vector<std::uint8_t> pixels(std::size_t(texture.GetWidth() * texture.GetHeight() * 4));
    // A refusal empties the buffer, so that a test can tell it from a picture of zero bytes.
    if (!CReadBackAccess::Read(texture, pixels.data()))
        pixels.clear();
    return pixels;
}

std::vector<std::uint8_t> TextureObjectPixels(CGraphicsDevice& device, const CTexture& texture, GLint level,
                                              GLint layer, GLsizei width, GLsizei height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    const CRawGL gl(device);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The layer is passed as the z offset with a depth of 1, which picks one array layer, slice or
    // cube face. The buffer size bounds the write: 4 x 2 pixels allow 32 bytes.
    glGetTextureSubImage(GetGLName(&texture), level, 0, 0, layer, width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         GLsizei(pixels.size()), pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

std::vector<float> TextureObjectFloats(CGraphicsDevice& device, const CTexture& texture, GLsizei width, GLsizei height)
{
    std::vector<float> texels(std::size_t(width) * std::size_t(height) * 4);
    const CRawGL gl(device);
    // This call always reads the whole level, so width and height must cover it. If the buffer is
    // too small, OpenGL raises an error and the floats stay 0.
    glGetTextureImage(GetGLName(&texture), 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * sizeof(float)), texels.data());
    return texels;
}

GLint TextureLevelParameter(CGraphicsDevice& device, const CTexture& texture, GLint level, GLenum parameter)
{
    const CRawGL gl(device);
    GLint value = 0;
    // The query by name has no argument for a face, so a cube map is bound and its positive X face
    // asked instead. The previous binding of the active unit comes back afterwards.
    if (texture.GetTextureType() == TEX_TYPE_CUBE_MAP) {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
        glBindTexture(GL_TEXTURE_CUBE_MAP, GetGLName(&texture));
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, level, parameter, &value);
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(previous));
    } else {
        glGetTextureLevelParameteriv(GetGLName(&texture), level, parameter, &value);
    }
    return value;
}

GLint TextureParameter(CGraphicsDevice& device, const CTexture& texture, GLenum parameter)
{
    const CRawGL gl(device);
    GLint value = 0;
    // A query that OpenGL rejects leaves the value at 0.
    glGetTextureParameteriv(GetGLName(&texture), parameter, &value);
    return value;
}

} // namespace kbe::test
