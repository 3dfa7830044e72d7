#pragma once

// Reading what a texture of the OpenGL backend holds: through the read-back the engine
// itself uses, and straight from the texture object.

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace kbe {
class CGraphicsDevice;
class CTexture;
} // namespace kbe

namespace kbe::test {

/// The texture's pixel read-back as SaveToFile gets it (blue, green, red, alpha, the bottom
/// row first); empty when the backend refuses.
std::vector<std::uint8_t> ReadBackPixels(CTexture& texture);

/// One level of one face, layer or slice of the texture object, as red, green, blue, alpha
/// bytes of width × height pixels, the bottom row first, read in the device's context with
/// raw OpenGL (the texture swizzle does not apply).
std::vector<std::uint8_t> TextureObjectPixels(CGraphicsDevice& device, const CTexture& texture, GLint level,
                                              GLint layer, GLsizei width, GLsizei height);

/// Level 0 of a 2D texture object as red, green, blue, alpha floats of width × height
/// pixels, the bottom row first, read in the device's context with raw OpenGL.
std::vector<float> TextureObjectFloats(CGraphicsDevice& device, const CTexture& texture, GLsizei width, GLsizei height);

/// A level parameter of the texture object (GL_TEXTURE_WIDTH, GL_TEXTURE_INTERNAL_FORMAT, ...);
/// for a cube map, of its first face.
GLint TextureLevelParameter(CGraphicsDevice& device, const CTexture& texture, GLint level, GLenum parameter);

/// A parameter of the texture object (GL_TEXTURE_TARGET, GL_TEXTURE_MAX_LEVEL, ...).
GLint TextureParameter(CGraphicsDevice& device, const CTexture& texture, GLenum parameter);

} // namespace kbe::test
