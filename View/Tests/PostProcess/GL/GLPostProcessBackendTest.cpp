// What the screen-space techniques rely on in the OpenGL backend: samplers on the units of
// their declaration order, and depth textures sampled as their depth in red by GLSL 1.10 and
// 3.30 programs alike.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/GL/GLTextureChecks.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GLight.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Quillon/CMatrix4.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// GoogleTest builds a new fixture object for each test, so every test runs on its own m_device and
// sets up its own textures, matrices and lights.
class GLPostProcessBackend : public GLBackendTest
{
protected:
    CGraphicsDevice& Device() { return m_device.Device(); }
    CGLTestDevice m_device;
};

TEST_F(GLPostProcessBackend, TheNthDeclaredSamplerReadsUnitN)
{
    // Units are counted over the vertex source first and then the fragment source. The two
    // commented-out samplers take no unit, and the second declaration of heights shares the first
    // one's. An array takes one unit per element, so pair holds 2 and 3 although only pair[1] is
    // read.
    CShaderProgram* program = MakeProgram(
        L"declared samplers",
        "uniform sampler2D heights; // uniform sampler2D commented;\n"
        "void main() { gl_Position = gl_Vertex + texture2D(heights, vec2(0.0)); }\n",
        "/* uniform sampler2D blockComment; */\n"
        "uniform sampler2D second;\n"
        "uniform sampler2D pair[2], after;\n"
        "uniform sampler2D heights;\n"
        "uniform sampler2D last;\n"
        "void main() { gl_FragColor = texture2D(second, vec2(0.0)) + texture2D(pair[1], vec2(0.0))\n"
        "    + texture2D(after, vec2(0.0)) + texture2D(heights, vec2(0.0)) + texture2D(last, vec2(0.0)); }\n");
    const GLuint name = GetGLName(program);
    ASSERT_NE(name, 0u);
    const CRawGL gl(Device());
    const auto unit = [&](const char* sampler) {
        // A sampler the linker dropped has location -1; the query then fails and leaves value
        // untouched, so the result is -1, which matches no expected unit.
        GLint value = -1;
        glGetUniformiv(name, glGetUniformLocation(name, sampler), &value);
        return value;
    };
    EXPECT_EQ(unit("heights"), 0);
    EXPECT_EQ(unit("second"), 1);
    // With heights on 0 and second on 1, pair[0] is 2 and pair[1] is 3, which pushes after to 4.
    EXPECT_EQ(unit("pair[1]"), 3);
    EXPECT_EQ(unit("after"), 4);
    EXPECT_EQ(unit("last"), 5);
}

// A depth texture cleared to 0.25, drawn through each program into an 8-bit target.
TEST_F(GLPostProcessBackend, DepthTexturesAreSampledAsRed)
{
    CRenderTargetManager& targets = *CRenderTargetManager::GetInstance();
    const CRenderTargetDesc desc(16, 16, PF_R8G8B8A8, DF_DEFAULT, false, 4, SF_DEFAULT);
    CTextureTarget* depth =
        targets.CreateTextureTarget(desc, L"depth_red_texture", L"depth_red", true, TEX_TYPE_2D, FBT_DEPTH, false);
    ASSERT_NE(depth, nullptr);
    depth->BeginDrawToTarget(&Device(), -1);
    // Only the depth bit is cleared, hence no colour is passed.
    Device().ClearFrameBuffer(c_depthBit, nullptr, 0.25f, 0);
    depth->EndDrawToTarget(&Device());

    const std::string vertex110 = "varying vec2 uv;\n"
                                  "void main() { uv = gl_Vertex.xy * 0.5 + 0.5; gl_Position = gl_Vertex; }\n";
    // gl_Vertex exists in GLSL 3.30 only under the compatibility profile. The fragment shader uses
    // no built-in of that kind and does without it.
    const std::string vertex330 = "#version 330 compatibility\n"
                                  "out vec2 uv;\n"
                                  "void main() { uv = gl_Vertex.xy * 0.5 + 0.5; gl_Position = gl_Vertex; }\n";
    const struct
    {
        const wchar_t* name;
        std::string vertex;
        std::string fragment;
    } programs[] = {
        {L"depth 110", vertex110,
         "uniform sampler2D depth;\nvarying vec2 uv;\nvoid main() { gl_FragColor = texture2D(depth, uv); }\n"},
        {L"depth 330", vertex330,
         "#version 330\nuniform sampler2D depth;\nin vec2 uv;\nout vec4 colour;\n"
         "void main() { colour = texture(depth, uv); }\n"},
    };
    for (const auto& p : programs) {
        // The wide name is narrowed character by character, which is enough because the names are
        // plain ASCII.
        SCOPED_TRACE(std::string(p.name, p.name + std::wcslen(p.name)));
        CTextureTarget* picture = targets.CreateTextureTarget(desc, std::wstring(p.name) + L"_texture", p.name, true,
                                                              TEX_TYPE_2D, FBT_COLOUR, false);
        CShaderProgram* program = MakeProgram(p.name, p.vertex, p.fragment);
        ASSERT_NE(GetGLName(program), 0u);
        picture->BeginDrawToTarget(&Device(), -1);
        // In the second round the unit may still be left with the depth texture of the first, so
        // it is emptied before the texture is set again.
        Device().SetTexture(0, nullptr);
        Device().SetTexture(0, depth->GetTexture());
        Device().SetTextureFiltering(0, CTextureState::FM_NEAREST, CTextureState::FM_NEAREST,
                                     CTextureState::FM_NEAREST);
        DrawRectangle(Device(), program, -1, -1, 1, 1, 16, 16);
        picture->EndDrawToTarget(&Device());
        const std::vector<std::uint8_t> pixels = TextureObjectPixels(Device(), *picture->GetTexture(), 0, 0, 16, 16);
        // Stops the test before the indexing below could run past a short read-back.
        ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
        // 0.25 × 255 is 63.75, stored as 64, with one level left for rounding. Green and blue must
        // be 0: a depth texture read as luminance would give 64 in all three channels.
        EXPECT_LE(std::abs(int(pixels[0]) - 64), 1);
        EXPECT_EQ(pixels[1], 0);
        EXPECT_EQ(pixels[2], 0);
        EXPECT_EQ(pixels[3], 255);
    }
}

// GLSL 1.10 programs of the techniques read the draw's matrices, material and lights from
// the built-ins: the device keeps them there whether or not a program draws.
TEST_F(GLPostProcessBackend, GLSL110ProgramsReadTheDevicesMatricesMaterialAndLights)
{
    CGLTestDevice& window = m_device;
    // The black clear supplies the colour that the final check expects everywhere outside the
    // rectangle.
    Device().ClearFrameBuffer(c_colourBit | c_depthBit, &CColor::Black, 1.0f, 0);
    Device().SetViewport(0, 0, 64, 64);
    // Row vectors: the rectangle (-0.5 .. 0.5) moves right by 0.5 and is halved.
    Device().SetWorldMatrix(CMatrix4f::MakeTranslation({0.5f, 0, 0}));
    Device().SetViewMatrix(CMatrix4f());
    // World applies before projection: x from -0.5 .. 0.5 becomes 0 .. 1, then 0 .. 0.5, which is
    // pixels 32 to 48 of 64. In the opposite order it would be 0.25 .. 0.75, pixels 40 to 56.
    Device().SetProjectionMatrix(CMatrix4f::MakeScale({0.5f, 0.5f, 0.5f}));
    CLight light(nullptr, L"built-in light");
    light.SetType(CLight::LT_DIRECTIONAL);
    light.SetDiffuse(CColor(128, 255, 64));
    Device().SetLight(0, &light);

    // Red and green come straight from the material and blue from the light product, so one pixel
    // shows whether both built-ins were filled.
    CShaderProgram* program =
        MakeProgram(L"built-ins 110", "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n",
                    "void main() { gl_FragColor = vec4(gl_FrontMaterial.diffuse.rg,\n"
                    "                                  gl_FrontLightProduct[0].diffuse.b, 1.0); }\n");
    ASSERT_NE(GetGLName(program), 0u);
    const CColor material(200, 100, 255);
    CTestShape rectangle(RectangleArrays(-0.5f, -0.5f, 0.5f, 0.5f), OT_TRIANGLE_STRIP);
    DrawWith(Device(), *PlainStateSet(material, program), rectangle);
    // The light is a local while the device belongs to the fixture and outlives it, so slot 0 is
    // emptied before the test body ends.
    Device().SetLight(0, nullptr);

    // Blue: the material's 255 times the light's 64.
    const CColor inside(200, 100, 64);
    // y runs from -0.25 to 0.25 after the projection, rows 24 to 40. That span is symmetric about
    // the middle, so the check holds whichever end rows are counted from.
    EXPECT_TRUE(MatchesPicture(
        window.Present(),
        [&](unsigned int x, unsigned int y) { return x >= 32 && x < 48 && y >= 24 && y < 40 ? inside : CColor::Black; },
        1));
}

} // namespace
} // namespace kbe::test
