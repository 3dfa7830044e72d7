// Render targets of the OpenGL backend: the window target, texture targets that later
// passes sample, depth, off-screen and multiple targets, multisampling with its resolve,
// resizing, copies between targets, and targets that outlive the device that drew into
// them. Pictures are checked by reading back the presented window or the textures.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/LogCapture.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GTexture.h>

#include <Orvell/CColor.h>
#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_background = CColor::Gray;

CRenderTargetDesc Desc(unsigned int width, unsigned int height, EnPixelFormat format = PF_R8G8B8A8)
{
    return CRenderTargetDesc(width, height, format, DF_DEFAULT, false, 4, SF_DEFAULT);
}

::testing::AssertionResult IsBgra(const std::uint8_t* pixel, const CColor& colour, int tolerance = 0)
{
    const int expected[4] = {colour.b, colour.g, colour.r, colour.a};
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(pixel[i]) - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                << "BGRA (" << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]) << "," << int(pixel[3])
                << "), expected RGBA (" << int(colour.r) << "," << int(colour.g) << "," << int(colour.b) << ","
                << int(colour.a) << ")";
    return ::testing::AssertionSuccess();
}

// Every pixel of the texture's read-back (bottom row first) against expected(x, y), y
// counted from the bottom.
::testing::AssertionResult TextureShows(CTexture& texture, const std::function<CColor(unsigned, unsigned)>& expected)
{
    const std::vector<std::uint8_t> pixels = ReadBackPixels(texture);
    if (pixels.empty())
        return ::testing::AssertionFailure() << "the texture cannot be read back";
    const unsigned int width = unsigned(texture.GetWidth()), height = unsigned(texture.GetHeight());
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x)
            if (auto result = IsBgra(&pixels[(std::size_t(y) * width + x) * 4], expected(x, y)); !result)
                return result << " at (" << x << "," << y << ") from the bottom left";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TextureFilledWith(CTexture& texture, const CColor& colour)
{
    return TextureShows(texture, [&](unsigned, unsigned) { return colour; });
}

class GLRenderTargets : public GLBackendTest
{
protected:
    GLRenderTargets() { Device().ClearFrameBuffer(c_colourBit | c_depthBit | c_stencilBit, &c_background, 1.0f, 0); }

    CGraphicsDevice& Device() { return m_device.Device(); }
    CRenderTargetManager& Manager() { return *CRenderTargetManager::GetInstance(); }
    CTextureTarget* TextureTarget(const std::wstring& name, const CRenderTargetDesc& desc,
                                  FrameBufferType type = FBT_COLOUR)
    {
        return Manager().CreateTextureTarget(desc, name + L"_texture", name, true, TEX_TYPE_2D, type, false);
    }
    CWindowTarget* Window() { return Manager().CreateWindowTarget(Device().Context(), L"win"); }
    // Clears the target's colour (and depth and stencil) while it is bound for drawing.
    void Clear(CRenderTarget& target, const CColor& colour, int drawIndex = -1)
    {
        target.BeginDrawToTarget(&Device(), drawIndex);
        Device().ClearFrameBuffer(c_colourBit | c_depthBit | c_stencilBit, &colour, 1.0f, 0);
        target.EndDrawToTarget(&Device());
    }
    CGLTestDevice m_device;
};

TEST_F(GLRenderTargets, TheWindowTargetTakesTheWindowsSize)
{
    CGLTestDevice wide(0, 80, 48);
    CWindowTarget* window = Manager().CreateWindowTarget(wide.Device().Context(), L"wide");
    EXPECT_EQ(window->GetWidth(), 80u);
    EXPECT_EQ(window->GetHeight(), 48u);
    EXPECT_TRUE(window->IsValid());
    EXPECT_NE(window->GetResizeCallback(), nullptr);

    CWindowTarget* none = Manager().CreateWindowTarget(nullptr, L"none");
    EXPECT_FALSE(none->IsValid());
    none->BeginDrawToTarget(&Device(), -1);

    EXPECT_THROW(window->BeginDrawToTarget(&Device(), -1), CErrorException);
}

// What is cleared into a texture target lands in its texture and nowhere else; the window
// comes back bound afterwards.
TEST_F(GLRenderTargets, DrawingIntoATextureTargetFillsItsTexture)
{
    CTextureTarget* target = TextureTarget(L"tex", Desc(32, 16));
    CTexture* texture = target->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetName(), L"tex_texture");
    Clear(*target, CColor::Red);
    EXPECT_EQ(texture->GetState(), CResource::STATE_LOADED);
    EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_WIDTH), 32);
    EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_HEIGHT), 16);
    EXPECT_TRUE(TextureFilledWith(*texture, CColor::Red));

    Device().ClearFrameBuffer(c_colourBit, &CColor::Blue, 1.0f, 0);
    EXPECT_TRUE(TextureFilledWith(*texture, CColor::Red));
    EXPECT_TRUE(IsFilledWith(m_device.Present(), CColor::Blue, 0));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// Two passes: the first draws a picture into a texture target, the second samples that
// texture with a program while drawing into the window, which then shows the picture.
TEST_F(GLRenderTargets, ALaterPassSamplesATextureTarget)
{
    CTextureTarget* first = TextureTarget(L"first", Desc(32, 32));
    Clear(*first, CColor::Blue);
    first->BeginDrawToTarget(&Device(), -1);
    DrawRectangle(Device(), FlatProgram(CColor::Green), 0, -1, 1, 1, 32, 32);
    first->EndDrawToTarget(&Device());

    CWindowTarget* window = Window();
    window->BeginDrawToTarget(&Device(), -1);
    DrawTextured(Device(), *first->GetTexture());
    window->EndDrawToTarget(&Device());
    EXPECT_TRUE(MatchesPicture(
        m_device.Present(), [](unsigned int x, unsigned int) { return x < 32 ? CColor::Blue : CColor::Green; }, 0));
}

// A target of depth alone draws into a depth texture.
TEST_F(GLRenderTargets, ADepthTextureTargetKeepsDepth)
{
    CTextureTarget* target = TextureTarget(L"depth", Desc(16, 16), FBT_DEPTH);
    CTexture* texture = target->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFormat(), PF_DEPTH);
    target->BeginDrawToTarget(&Device(), -1);
    Device().ClearFrameBuffer(c_depthBit, nullptr, 0.25f, 0);
    target->EndDrawToTarget(&Device());

    std::vector<float> depth(16 * 16);
    {
        const CRawGL gl(Device());
        glGetTextureImage(GetGLName(texture), 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(depth.size() * sizeof(float)),
                          depth.data());
    }
    EXPECT_TRUE(std::all_of(depth.begin(), depth.end(), [](float d) { return std::fabs(d - 0.25f) < 1e-5f; }))
        << depth.front();
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// A diagonal edge: multisampled, the resolved texture holds pixels of partial coverage;
// single-sampled, every pixel is either colour.
TEST_F(GLRenderTargets, MultisamplingResolvesIntoTheTexture)
{
    const auto partials = [&](CTextureTarget& target) {
        Clear(target, CColor::Black);
        target.BeginDrawToTarget(&Device(), -1);
        Device().SetViewport(0, 0, 32, 32);
        CShapeArrays triangle;
        triangle.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
        CTestShape shape(triangle);
        DrawWith(Device(), *PlainStateSet(CColor::White, FlatProgram(CColor::White)), shape);
        target.EndDrawToTarget(&Device());
        const std::vector<std::uint8_t> pixels = ReadBackPixels(*target.GetTexture());
        int count = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            count += pixels[i] != 0 && pixels[i] != 255;
        return count;
    };
    CTextureTarget* single = TextureTarget(L"single", Desc(32, 32));
    EXPECT_EQ(partials(*single), 0);
    CTextureTarget* multi = TextureTarget(L"multi", Desc(32, 32));
    multi->SetIsEnableMultiSamples(true);
    // Read back, so single-sampled itself.
    EXPECT_GE(partials(*multi), 16);
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// Resized through its callback, a target draws at the new size into a texture of that size.
TEST_F(GLRenderTargets, ResizingFollowsTheCallback)
{
    CTextureTarget* target = TextureTarget(L"half", Desc(8, 8));
    target->SetIsEnableMultiSamples(true);
    Clear(*target, CColor::Red);
    target->SetAutoResize(true, 0.5f, 0.25f);
    (*target->GetResizeCallback())(target, 64, 64);
    ASSERT_EQ(target->GetWidth(), 32u);
    ASSERT_EQ(target->GetHeight(), 16u);
    Clear(*target, CColor::Green);
    EXPECT_EQ(TextureLevelParameter(Device(), *target->GetTexture(), 0, GL_TEXTURE_WIDTH), 32);
    EXPECT_EQ(TextureLevelParameter(Device(), *target->GetTexture(), 0, GL_TEXTURE_HEIGHT), 16);
    EXPECT_TRUE(TextureFilledWith(*target->GetTexture(), CColor::Green));

    // A size of 0 draws nothing and says why.
    CLogCapture log;
    target->SetRange(0, 16);
    target->BeginDrawToTarget(&Device(), -1);
    target->EndDrawToTarget(&Device());
    EXPECT_EQ(log.Count(L"OpenGL: render target #half# cannot be used: its size is 0.", LL_FAILED_OPERATION), 1);
}

// A resized target's textures have the new size at once, in the engine and in OpenGL:
// another pass may sample them, or the host read them, before the target is drawn into.
TEST_F(GLRenderTargets, ResizedTexturesHaveTheNewSizeBeforeTheNextDrawing)
{
    CTextureTarget* colour = TextureTarget(L"colour", Desc(8, 8));
    CTextureTarget* depth = TextureTarget(L"depth", Desc(8, 8), FBT_DEPTH);
    CMultiTarget* multi = Manager().CreateMultiTarget(Desc(8, 8), L"gbuffer", L"mrt", L"gbuffer_depth");
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    const struct
    {
        CRenderTarget* target;
        std::vector<CTexture*> textures;
    } rows[] = {
        {colour, {colour->GetTexture()}},
        {depth, {depth->GetTexture()}},
        {multi, {multi->GetColorBufferTexture(0), multi->GetDepthBufferTexture()}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target->GetName());
        Clear(*row.target, CColor::Red);
        row.target->SetRange(24, 12);
        for (CTexture* texture : row.textures) {
            EXPECT_EQ(texture->GetWidth(), 24u);
            EXPECT_EQ(texture->GetHeight(), 12u);
            EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_WIDTH), 24);
            EXPECT_EQ(TextureLevelParameter(Device(), *texture, 0, GL_TEXTURE_HEIGHT), 12);
        }
        Clear(*row.target, CColor::Green);
    }
    EXPECT_TRUE(TextureFilledWith(*colour->GetTexture(), CColor::Green));
    EXPECT_TRUE(TextureFilledWith(*multi->GetColorBufferTexture(0), CColor::Green));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// Copies between targets: colour, scaled, from and into the window, through a multisampled
// window that is resolved for reading.
TEST_F(GLRenderTargets, CopiesMoveThePixels)
{
    CWindowTarget* window = Window();
    CTextureTarget* texture = TextureTarget(L"copy", Desc(16, 16));
    COffscreenBufferTarget* buffer = Manager().CreateOffscreenBufferTarget(Desc(64, 64), L"buffer");

    Clear(*window, CColor::Green);
    window->CopyToTarget(&Device(), texture, FBT_COLOUR, false, 0, 0);
    EXPECT_TRUE(TextureFilledWith(*texture->GetTexture(), CColor::Green));

    Clear(*texture, CColor::Red);
    texture->CopyToTarget(&Device(), buffer, FBT_COLOUR, true, 0, 0);
    buffer->CopyToTarget(&Device(), window, FBT_COLOUR, false, 0, 0);
    EXPECT_TRUE(IsFilledWith(m_device.Present(), CColor::Red, 0));

    CGLTestDevice multisampled(4, 64, 64);
    CWindowTarget* msWindow = Manager().CreateWindowTarget(multisampled.Device().Context(), L"ms");
    msWindow->BeginDrawToTarget(&multisampled.Device(), -1);
    multisampled.Device().ClearFrameBuffer(c_colourBit, &CColor::Blue, 1.0f, 0);
    msWindow->EndDrawToTarget(&multisampled.Device());
    msWindow->CopyToTarget(&multisampled.Device(), texture, FBT_COLOUR, true, 0, 0);
    EXPECT_TRUE(TextureFilledWith(*texture->GetTexture(), CColor::Blue));
    EXPECT_EQ(TakeGLError(multisampled.Device()), GLenum(GL_NO_ERROR));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// A multisampled target copies into or from a target of another size: OpenGL blits only
// between rectangles of one size when either side is multisampled.
TEST_F(GLRenderTargets, ScaledCopiesReachAndLeaveMultisampledTargets)
{
    CWindowTarget* window = Window();
    CTextureTarget* texture = TextureTarget(L"ms_texture", Desc(16, 16));
    texture->SetIsEnableMultiSamples(true);
    Clear(*window, CColor::Green);
    window->CopyToTarget(&Device(), texture, FBT_COLOUR, true, 0, 0);
    EXPECT_TRUE(TextureFilledWith(*texture->GetTexture(), CColor::Green));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));

    COffscreenBufferTarget* buffer = Manager().CreateOffscreenBufferTarget(Desc(16, 16), L"ms_buffer");
    buffer->SetIsEnableMultiSamples(true);
    Clear(*buffer, CColor::Red);
    buffer->CopyToTarget(&Device(), window, FBT_COLOUR, false, 0, 0);
    EXPECT_TRUE(IsFilledWith(m_device.Present(), CColor::Red, 0));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));

    // Both sides multisampled, depth along with colour.
    CTextureTarget* depthToo = TextureTarget(L"ms_both", Desc(32, 32), FrameBufferType(FBT_COLOUR | FBT_DEPTH));
    depthToo->SetIsEnableMultiSamples(true);
    Clear(*buffer, CColor::Blue);
    buffer->CopyToTarget(&Device(), depthToo, FBT_COLOUR, false, 0, 0);
    EXPECT_TRUE(TextureFilledWith(*depthToo->GetTexture(), CColor::Blue));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// Between two texture targets only the buffers both keep are copied: a depth target and a
// colour target have none in common.
TEST_F(GLRenderTargets, CopiesTakeOnlyTheBuffersBothKeep)
{
    CTextureTarget* colour = TextureTarget(L"colour", Desc(16, 16));
    CTextureTarget* depth = TextureTarget(L"depth", Desc(16, 16), FBT_DEPTH);
    Clear(*colour, CColor::Red);
    depth->CopyToTarget(&Device(), colour, FBT_COLOUR, false, 0, 0);
    EXPECT_TRUE(TextureFilledWith(*colour->GetTexture(), CColor::Red));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

// Multiple render targets: a program's outputs go to the colour buffers in order; a draw
// index draws into one of them alone; the back colour buffer is the window's.
TEST_F(GLRenderTargets, MultipleTargetsDrawIntoEveryColourBuffer)
{
    CMultiTarget* multi = Manager().CreateMultiTarget(Desc(16, 16), L"gbuffer", L"mrt", L"gbuffer_depth");
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_FLOAT32_RGBA, true));
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, false));
    CTexture* first = multi->GetColorBufferTexture(0);
    CTexture* second = multi->GetColorBufferTexture(1);
    EXPECT_EQ(first->GetName(), L"gbuffer_colour_0");
    EXPECT_EQ(second->GetFormat(), PF_FLOAT32_RGBA);
    EXPECT_EQ(multi->GetDepthBufferTexture()->GetFormat(), PF_DEPTH);

    CShaderProgram* outputs = MakeProgram(L"two outputs", "void main() { gl_Position = gl_Vertex; }\n",
                                          "void main() { gl_FragData[0] = vec4(1.0, 0.0, 0.0, 1.0);\n"
                                          "              gl_FragData[1] = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    ASSERT_NE(GetGLName(outputs), 0u);
    Clear(*multi, CColor::Black);
    multi->BeginDrawToTarget(&Device(), -1);
    DrawRectangle(Device(), outputs, -1, -1, 1, 1, 16, 16);
    multi->EndDrawToTarget(&Device());
    EXPECT_TRUE(TextureFilledWith(*first, CColor::Red));
    EXPECT_TRUE(TextureFilledWith(*second, CColor::Green));

    Clear(*multi, CColor::Blue, 1);
    EXPECT_TRUE(TextureFilledWith(*first, CColor::Red));
    EXPECT_TRUE(TextureFilledWith(*second, CColor::Blue));
    EXPECT_THROW(multi->BeginDrawToTarget(&Device(), 3), CErrorException);

    // Removing the first buffer moves the second into its place.
    ASSERT_TRUE(multi->RemoveColorBuffer(0));
    Clear(*multi, CColor::White, 0);
    EXPECT_TRUE(TextureFilledWith(*second, CColor::White));

    // Attachments of other sizes draw where they overlap: the bottom left 16 × 16 pixels.
    ASSERT_TRUE(multi->AddBackColorBuffer(&Device()));
    Clear(*multi, CColor::Red, 2);
    EXPECT_TRUE(MatchesPicture(
        m_device.Present(),
        [](unsigned int x, unsigned int y) { return x < 16 && y >= 48 ? CColor::Red : c_background; }, 0));
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

TEST_F(GLRenderTargets, TargetsOpenGLCannotDrawAreNotMade)
{
    CLogCapture log;
    EXPECT_EQ(TextureTarget(L"compressed", Desc(16, 16, PF_DXT1)), nullptr);
    EXPECT_EQ(Manager().CreateOffscreenBufferTarget(Desc(16, 16, PF_DXT5), L"buffer"), nullptr);
    EXPECT_EQ(Manager().CreateTextureTarget(Desc(16, 16), L"t", L"unknown", true, static_cast<EnTextureType>(9),
                                            FBT_COLOUR, false),
              nullptr);
    EXPECT_EQ(log.Entries().size(), 3u);
    CMultiTarget* multi = Manager().CreateMultiTarget(Desc(16, 16), L"gbuffer", L"mrt", L"");
    EXPECT_FALSE(multi->AddOffsreenColorBuffer(PF_DXT1, true));
    EXPECT_EQ(multi->GetColorBufferCount(), 0u);
}

// A target outlives the device it drew with: its framebuffer went with that device's
// context, and the next device makes one of its own.
TEST_F(GLRenderTargets, ATargetOutlivesItsDevice)
{
    CTextureTarget* target = TextureTarget(L"kept", Desc(16, 16));
    {
        CGLTestDevice first;
        target->BeginDrawToTarget(&first.Device(), -1);
        first.Device().ClearFrameBuffer(c_colourBit, &CColor::Red, 1.0f, 0);
        target->EndDrawToTarget(&first.Device());
        first.Present();
    }
    EXPECT_TRUE(TextureFilledWith(*target->GetTexture(), CColor::Red));
    Clear(*target, CColor::Green);
    EXPECT_TRUE(TextureFilledWith(*target->GetTexture(), CColor::Green));

    CTextureManager& textures = *CTextureManager::GetInstance();
    Manager().DestoryRenderTarget(target);
    EXPECT_EQ(textures.GetByName(L"kept_texture"), nullptr);
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace kbe::test
