// Blits from a framebuffer bound for reading (standing in for a render target) into the
// device's window surface, checked by reading the presented pixels back.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestSurface.h"

#include <Orvell/CColor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kbe::test {
namespace {

const CColor c_white = CColor::White, c_background = CColor::Gray;

class GLBlit : public GLBackendTest
{
protected:
    GLBlit() { m_device.Device().ClearFrameBuffer(c_colourBit | kDepthBit | kStencilBit, &c_background, 1.0f, 0); }

    // A source whose quadrants differ, in OpenGL's bottom-up rows: red bottom left, green
    // bottom right, blue top left, white top right.
    std::unique_ptr<CGLTestSurface> Quadrants(GLsizei size)
    {
        auto surface = std::make_unique<CGLTestSurface>(m_device.Device(), size, size);
        const GLsizei half = size / 2;
        surface->Fill(0, 0, half, half, CColor::Red);
        surface->Fill(half, 0, half, half, CColor::Green);
        surface->Fill(0, half, half, half, CColor::Blue);
        surface->Fill(half, half, half, half, c_white);
        return surface;
    }

    void Blit(const CGLTestSurface& source, unsigned int mask, bool linear, unsigned int sourceSize,
              unsigned int targetSize)
    {
        CGLTestSurface::CReadBinding reading(source);
        m_device.Device().BlitFrameBuffer(mask, linear, sourceSize, sourceSize, targetSize, targetSize);
    }

    CGLTestDevice m_device;
};

// The quadrant colour a frame pixel shows when the source covered size × size pixels from
// the top left of the picture (frame rows count from the top).
CColor QuadrantAt(unsigned int x, unsigned int y, unsigned int size)
{
    if (x >= size || y >= size)
        return c_background;
    const bool right = x >= size / 2, top = y < size / 2;
    return top ? (right ? c_white : CColor::Blue) : (right ? CColor::Green : CColor::Red);
}

// Scaling up and down. The frame's top row is the source's top row, so orientation is
// checked too.
TEST_F(GLBlit, ColourScalesIntoTheTargetRectangle)
{
    const struct
    {
        unsigned int mask, sourceSize, targetSize;
    } cases[] = {{c_colourBit, 16, 64}, {c_colourBit, 64, 32}, {c_colourBit, 64, 64}};
    for (const auto& c : cases) {
        const std::string label =
            "mask" + std::to_string(c.mask) + "_" + std::to_string(c.sourceSize) + "to" + std::to_string(c.targetSize);
        SCOPED_TRACE(label);
        m_device.Device().ClearFrameBuffer(c_colourBit, &c_background, 1.0f, 0);
        const auto source = Quadrants(GLsizei(c.sourceSize));
        Blit(*source, c.mask, false, c.sourceSize, c.targetSize);
        // The picture is 64 pixels high: a smaller target fills its bottom left, which is
        // rows 64 - size to 63 from the top.
        const unsigned int offset = 64 - c.targetSize;
        EXPECT_TRUE(MatchesPicture(
            m_device.Present(),
            [&](unsigned int x, unsigned int y) {
                return y < offset ? c_background : QuadrantAt(x, y - offset, c.targetSize);
            },
            0, label));
    }
}

// Two source pixels, red and blue, stretched over the width: nearest keeps hard halves,
// linear blends between the pixel centres.
TEST_F(GLBlit, LinearFilterBlendsAndNearestDoesNot)
{
    CGLTestSurface source(m_device.Device(), 2, 2);
    source.Fill(0, 0, 1, 2, CColor::Red);
    source.Fill(1, 0, 1, 2, CColor::Blue);

    Blit(source, c_colourBit, false, 2, 64);
    EXPECT_TRUE(MatchesPicture(
        m_device.Present(), [](unsigned int x, unsigned int) { return x < 32 ? CColor::Red : CColor::Blue; }, 0,
        "nearest"));

    Blit(source, c_colourBit, true, 2, 64);
    const CFrame& frame = m_device.Present();
    EXPECT_EQ(frame.Pixel(0, 10), CColor::Red);
    EXPECT_EQ(frame.Pixel(63, 10), CColor::Blue);
    // Frame column x samples the source at (x + 0.5) / 32, between the centres 0.5 and 1.5.
    for (unsigned int x = 16; x < 48; ++x) {
        const float blue = std::clamp((x + 0.5f) / 32.0f - 0.5f, 0.0f, 1.0f);
        const CColor pixel = frame.Pixel(x, 10);
        EXPECT_NEAR(pixel.r, 255 * (1 - blue), 2) << "column " << x;
        EXPECT_NEAR(pixel.b, 255 * blue, 2) << "column " << x;
    }
}

// Depth and stencil are copied unfiltered even when a linear filter is asked for (OpenGL
// refuses to filter them); colour stays untouched unless its bit is set, and a mask of 0
// copies nothing.
TEST_F(GLBlit, DepthAndStencilCopyWithoutFilter)
{
    const struct
    {
        unsigned int mask;
        bool linear;
    } cases[] = {{0, false},
                 {kDepthBit, false},
                 {kStencilBit, false},
                 {kDepthBit | kStencilBit, true},
                 {c_colourBit | kDepthBit | kStencilBit, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask) + (c.linear ? " linear" : " nearest"));
        m_device.Device().ClearFrameBuffer(c_colourBit | kDepthBit | kStencilBit, &c_background, 1.0f, 0);
        CGLTestSurface source(m_device.Device(), 64, 64);
        source.Fill(0, 0, 64, 64, CColor::Red);
        source.FillDepthStencil(0.375f, 7);
        Blit(source, c.mask, c.linear, 64, 64);
        EXPECT_EQ(TakeGLError(m_device.Device()), GLenum(GL_NO_ERROR));

        const CDepthStencil buffers = ReadDepthStencil(m_device.Device(), 64, 64);
        const float depth = c.mask & kDepthBit ? 0.375f : 1.0f;
        const unsigned char stencil = c.mask & kStencilBit ? 7 : 0;
        EXPECT_TRUE(std::all_of(buffers.depth.begin(), buffers.depth.end(),
                                [&](float d) { return std::fabs(d - depth) < 1e-6f; }))
            << "depth " << buffers.depth.front() << ", expected " << depth;
        EXPECT_TRUE(
            std::all_of(buffers.stencil.begin(), buffers.stencil.end(), [&](unsigned char s) { return s == stencil; }))
            << "stencil " << int(buffers.stencil.front()) << ", expected " << int(stencil);
        EXPECT_TRUE(IsFilledWith(m_device.Present(), c.mask & c_colourBit ? CColor::Red : c_background, 0,
                                 "mask" + std::to_string(c.mask)));
    }
}

} // namespace
} // namespace kbe::test
