#pragma once

// Drawing with raw OpenGL through the engine's programs, until the engine's own draw path
// exists: programs made from GLSL texts through the shader-program manager, and rectangles
// drawn with them.

#include <string>

namespace kbe {
class CGraphicsDevice;
class CShaderProgram;
class CTexture;
} // namespace kbe

namespace kbe::test {

/// A program of the selected backend's manager with stages named after it (name + "_v",
/// name + "_f"; an empty text leaves that stage out), touched: compiled and linked.
CShaderProgram* MakeProgram(const std::wstring& name, const std::string& vertex, const std::string& fragment);

/// Draws the rectangle between the clip-space corners (x0, y0) and (x1, y1) into the device's
/// bound framebuffer of width × height pixels, with the program object `program` (0: the
/// fixed-function pipeline) and the vertex positions as gl_Vertex.
void DrawRectangle(CGraphicsDevice& device, unsigned int program, float x0, float y0, float x1, float y1,
                   int width = 64, int height = 64);

/// Draws a 2D texture over the whole bound framebuffer of width × height pixels, its first
/// row at the bottom, sampled by a program of the selected backend through unit 0 with the
/// nearest texel (the texture's filters are set so). Throws std::runtime_error when the
/// program does not link.
void DrawTextured(CGraphicsDevice& device, const CTexture& texture, int width = 64, int height = 64);

} // namespace kbe::test
