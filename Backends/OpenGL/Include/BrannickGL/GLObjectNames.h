#pragma once

#include <BrannickGL/BrannickGLExport.h>

namespace kbe {

class CHardwareBuffer;
class CShaderProgram;
class CTexture;

// The OpenGL objects behind the engine's resources that this backend made, for a host that
// draws with OpenGL calls of its own next to the engine. The names belong to the share group
// of the factory's resource context: every device's context of that factory may use them.
// Each answers 0 for an object of another backend or without an OpenGL object.

/// The buffer object of a GPU buffer (location 2).
BRANNICKGL_API unsigned int GetGLName(const CHardwareBuffer* buffer);
/// The texture object; it stays the same from generation to free, through reloads and
/// unloads, unless the texture's type or multisampling changes.
BRANNICKGL_API unsigned int GetGLName(const CTexture* texture);
/// The program object, once it is linked; 0 for a program that did not link, so that it is
/// never used.
BRANNICKGL_API unsigned int GetGLName(const CShaderProgram* program);

} // namespace kbe
