#pragma once

// Drawing through the engine in GL tests: shapes made from plain arrays by the engine's data
// helpers and drawn with CGraphicsDevice::DrawRenderOperation, programs made from GLSL texts
// through the shader-program manager, and a state set that draws a shape as it is.

#include "Support/GL/GLTestBackend.h"

#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {
class CGraphicsDevice;
class CShaderProgram;
class CTexture;
} // namespace kbe

namespace kbe::test {

/// The attribute lists of a shape; empty lists are left out.
struct CShapeArrays
{
    std::vector<CVec3f> positions;
    std::vector<CVec3f> normals;
    std::vector<CColor> colours;
    std::vector<CVec2f> texCoords;
    std::vector<std::uint32_t> indices;
};

/// The arrays as vertex and index data (CVertexBufferDataHelper, CIndexBufferDataHelper):
/// one main-memory buffer per attribute, 32-bit indices when there are any. Needs the
/// registered backend while it lives.
class CTestShape
{
public:
    explicit CTestShape(const CShapeArrays& arrays, EnPrimitiveType type = OT_TRIANGLE_LIST);
    CTestShape(const CTestShape&) = delete;
    CTestShape& operator=(const CTestShape&) = delete;

    /// The draw of the whole shape, indexed when it has indices.
    CRenderOperation Operation();
    void Draw(CGraphicsDevice& device);

    CVertexBufferData& Vertices() { return m_vertices; }

private:
    CVertexBufferData m_vertices;
    CIndexBufferData m_indices;
    EnPrimitiveType m_type;
    bool m_indexed;
};

/// The centre of a pixel of a 64 × 64 frame (y counted from the top) in clip coordinates,
/// where a draw with identity matrices puts it.
CVec2f PixelCentre(unsigned int x, unsigned int y);

/// A fraction of full intensity as an 8-bit channel, rounded as OpenGL stores it.
std::uint8_t Channel(float fraction);

/// The rectangle between the corners (x0, y0) and (x1, y1) at depth z, counter-clockwise, as
/// a triangle strip of four vertices; texture coordinates run from 0 at the first corner to
/// 1 at the second.
CShapeArrays RectangleArrays(float x0, float y0, float x1, float y1, float z = 0.0f);

/// A state set that draws a shape as it is: no depth test, no lighting, no culling, the
/// diffuse colour given, and the program (null: the fixed-function pipeline).
CRefPtr<CStateSet> PlainStateSet(const CColor& colour = CColor::White, CShaderProgram* program = nullptr);

/// Applies the state set, draws the shape and forgets the set again, so that the set may go.
void DrawWith(CGraphicsDevice& device, CStateSet& states, CTestShape& shape);

/// A 2D texture of the selected backend's manager from width × height colours, the bottom
/// row first, loaded; static usage, so it has a single level.
CTexture* MakeTexture(const std::vector<CColor>& colours, std::uint32_t width, std::uint32_t height);

/// A test that draws into a 64 × 64 window through the engine's device, with the OpenGL
/// backend registered: the window starts cleared to the background (depth 1, stencil 0) and
/// the viewport covers it; matrices are the identity, so positions are clip coordinates.
class GLDrawingTest : public GLBackendTest
{
protected:
    static constexpr unsigned int c_size = 64;

    GLDrawingTest() { Clear(); }

    CGraphicsDevice& Device() { return m_window.Device(); }
    /// Presents and answers the frame.
    const CFrame& Present() { return m_window.Present(); }
    void Clear(const CColor& background = CColor::Black);
    /// Applies the set, draws the shape, forgets the set again.
    void Draw(CStateSet& states, CTestShape& shape) { DrawWith(Device(), states, shape); }

    CGLTestDevice m_window;
};

/// A program of the selected backend's manager with stages named after it (name + "_v",
/// name + "_f"; an empty text leaves that stage out), touched: compiled and linked.
CShaderProgram* MakeProgram(const std::wstring& name, const std::string& vertex, const std::string& fragment);

/// A program of the selected backend that draws positions as given in one colour.
CShaderProgram* FlatProgram(const CColor& colour);

/// Draws the rectangle between the clip-space corners (x0, y0) and (x1, y1) through the
/// device with identity matrices, a viewport of width × height pixels and the plain state
/// set of the program (null: the fixed-function pipeline, in white).
void DrawRectangle(CGraphicsDevice& device, CShaderProgram* program, float x0, float y0, float x1, float y1,
                   int width = 64, int height = 64);

/// Draws a 2D texture over the whole bound framebuffer of width × height pixels, its first
/// row at the bottom, sampled by a program of the selected backend through unit 0 with the
/// nearest texel (the unit's filters are set so). Throws std::runtime_error when the program
/// does not link.
void DrawTextured(CGraphicsDevice& device, CTexture& texture, int width = 64, int height = 64);

} // namespace kbe::test
