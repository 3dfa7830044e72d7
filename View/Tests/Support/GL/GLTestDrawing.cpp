/*
 * Draws small test pictures through the engine's device: vertex data, a plain state set and a
 * shader program are put together and drawn in one operation. The shaders written here pass
 * gl_Vertex on untransformed, so positions are clip coordinates from -1 to 1. Programs are looked
 * up in the shared manager by name, so a name should stand for one shader text. A render system
 * has to be registered before a program is made; otherwise making one throws.
 */
#include "Support/GL/GLTestDrawing.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GFaceMode.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexIndexDataHelper.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kbe::test {

CTestShape::CTestShape(const CShapeArrays& arrays, EnPrimitiveType type)
    : m_type(type), m_indexed(!arrays.indices.empty())
{
    CVertexBufferDataHelper vertices;
    vertices.SetPositionList(arrays.positions);
    vertices.SetNormalList(arrays.normals);
    vertices.SetColorArray(arrays.colours);
    vertices.SetTextureCoordList(arrays.texCoords);
    vertices.Export(&m_vertices);
    CIndexBufferDataHelper indices;
    indices.SetIndexList(arrays.indices);
    indices.Export(&m_indices);
}

CRenderOperation CTestShape::Operation()
{
    CRenderOperation operation;
    // The operation points at this shape's buffers and owns nothing, so the shape must outlive its
    // use.
    operation.vertexData = &m_vertices;
    operation.primitiveType = m_type;
    operation.useIndexes = m_indexed;
    operation.indexData = m_indexed ? &m_indices : nullptr;
    return operation;
}

void CTestShape::Draw(CGraphicsDevice& device)
{
    device.DrawRenderOperation(Operation());
}

CVec2f PixelCentre(unsigned int x, unsigned int y)
{
    // The numbers fit a 64 × 64 window with y counted from the top: pixel (0, 0) has its centre at
    // (-0.984375, 0.984375), and (63, 63) at (0.984375, -0.984375).
    return {(float(x) + 0.5f) / 32.0f - 1.0f, 1.0f - (float(y) + 0.5f) / 32.0f};
}

std::uint8_t Channel(float fraction)
{
    // Clamping comes before rounding so that the result fits a byte; 0.5 gives 127.5, which lround
    // takes up to 128.
    return std::uint8_t(std::lround(std::clamp(fraction, 0.0f, 1.0f) * 255.0f));
}

CShapeArrays RectangleArrays(float x0, float y0, float x1, float y1, float z)
{
    CShapeArrays arrays;
    // Ordered for a triangle strip: corners 0, 1, 2 and then 1, 2, 3 cover the rectangle without
    // indices.
    arrays.positions = {{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}};
    arrays.texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    return arrays;
}

CRefPtr<CStateSet> PlainStateSet(const CColor& colour, CShaderProgram* program)
{
    CRefPtr<CStateSet> states(new CStateSet);
    states->SetDepthTestEnabled(false);
    states->SetLightingEnabled(false);
    states->SetFaceMode(FM_FRONT_AND_BACK);
    states->SetDiffuse(colour);
    states->SetShaderProgram(program);
    return states;
}

void DrawWith(CGraphicsDevice& device, CStateSet& states, CTestShape& shape)
{
    device.ApplyStateSet(&states, nullptr);
    shape.Draw(device);
    device.ApplyStateSet(nullptr, nullptr);
}

CTexture* MakeTexture(const std::vector<CColor>& colours, std::uint32_t width, std::uint32_t height)
{
    // PF_A8B8G8R8 lays its bytes out red first, as CColor does.
    CRefPtr<CImage> image(new CImage);
    // Only a pointer is passed, so colours must hold width × height entries, 8 for a 4 × 2
    // picture.
    image->SetData(colours.data(), width, height, 1, PF_A8B8G8R8, 0);
    CTexture* texture = CTextureManager::GetInstance()->GetOrCreateByImage(image.get(), TU_STATIC);
    if (!texture)
        throw std::logic_error("the texture manager refuses the picture");
    texture->Touch();
    return texture;
}

void GLDrawingTest::Clear(const CColor& background)
{
    // All three buffers are cleared, depth to 1, the far end, and stencil to 0, so that earlier
    // draws do not affect the next.
    Device().ClearFrameBuffer(c_colourBit | kDepthBit | kStencilBit, &background, 1.0f, 0);
    Device().SetViewport(0, 0, c_size, c_size);
}

CShaderProgram* MakeProgram(const std::wstring& name, const std::string& vertex, const std::string& fragment)
{
    CShaderProgramManager* manager = CShaderProgramManager::GetInstance();
    if (!manager)
        throw std::logic_error("no render system is registered");
    CShaderProgram* program = manager->GetOrCreate(name, SL_AUTO);
    const auto stage = [&](const std::string& text, const wchar_t* suffix, CShader::EnShaderType type) -> CShader* {
        if (text.empty())
            return nullptr;
        // The stages get names of their own, "flat_v" and "flat_f" for a program "flat", and the
        // text is loaded on each call, even when the name was used before.
        CShader* shader = manager->GetOrCreateShader(name + suffix, type, SL_AUTO);
        shader->LoadShaderFromStr(text);
        return shader;
    };
    program->SetVertexShader(stage(vertex, L"_v", CShader::ST_VERTEX));
    program->SetFragmentShader(stage(fragment, L"_f", CShader::ST_FRAGMENT));
    program->Touch();
    return program;
}

CShaderProgram* FlatProgram(const CColor& colour)
{
    float rgba[4];
    colour.MakeFloatArray(rgba);
    const std::string value = "vec4(" + std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," +
        std::to_string(rgba[2]) + "," + std::to_string(rgba[3]) + ")";
    // The colour's integer form is part of the name, which keeps programs of different colours
    // apart in the manager.
    return MakeProgram(L"flat" + std::to_wstring(colour.ToInteger()), "void main() { gl_Position = gl_Vertex; }\n",
                       "void main() { gl_FragColor = " + value + "; }\n");
}

void DrawRectangle(CGraphicsDevice& device, CShaderProgram* program, float x0, float y0, float x1, float y1, int width,
                   int height)
{
    device.SetViewport(0, 0, std::uint32_t(width), std::uint32_t(height));
    CTestShape rectangle(RectangleArrays(x0, y0, x1, y1), OT_TRIANGLE_STRIP);
    const CRefPtr<CStateSet> states = PlainStateSet(CColor::White, program);
    DrawWith(device, *states, rectangle);
}

void DrawTextured(CGraphicsDevice& device, CTexture& texture, int width, int height)
{
    CShaderProgram* program = MakeProgram(L"textured",
                                          "varying vec2 uv;\n"
                                          "void main() { uv = gl_Vertex.xy * 0.5 + 0.5; gl_Position = gl_Vertex; }\n",
                                          "uniform sampler2D picture;\n"
                                          "varying vec2 uv;\n"
                                          "void main() { gl_FragColor = texture2D(picture, uv); }\n");
    if (GetGLName(program) == 0)
        throw std::runtime_error("the sampling program does not link");
    // The sampler's value is a texture unit: 0, the one the texture is bound to below.
    const CRefPtr<CShaderUniform> unit(new CShaderUniform("picture", 0));
    program->ApplyUniformData(unit.get(), CShader::ST_FRAGMENT);
    // Bound anew: the texture may have taken another object since the unit last held it.
    device.SetTexture(0, nullptr);
    device.SetTexture(0, &texture);
    // Nearest sampling gives unblended texels. Drawn at the texture's own size, each pixel hits a
    // texel's centre: 4 wide, the first pixel is at x = -0.75, so u = 0.125, the middle of texel
    // 0.
    device.SetTextureFiltering(0, CTextureState::FM_NEAREST, CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
    DrawRectangle(device, program, -1, -1, 1, 1, width, height);
}

} // namespace kbe::test
