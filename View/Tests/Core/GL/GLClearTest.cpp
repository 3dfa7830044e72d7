// Clearing the OpenGL device's window surface, checked by reading the pixels back: colour
// through the presented frame, depth and stencil straight from the surface.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestSurface.h"

#include <Orvell/CColor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kbe::test {
namespace {

using GLClear = GLBackendTest;

TEST_F(GLClear, ColourReachesEveryPixelSingleAndMultisampled)
{
    const struct
    {
        unsigned int samples;
        CColor colour;
    } cases[] = {{0, CColor::Red}, {0, CColor(12, 200, 34, 77)}, {4, CColor::Blue}, {4, CColor(250, 5, 128, 3)}};
    for (const auto& c : cases) {
        CGLTestDevice device(c.samples);
        device.Device().ClearFrameBuffer(c_colourBit | kDepthBit | kStencilBit, &c.colour, 1.0f, 0);
        const CFrame& frame = device.Present();
        ASSERT_EQ(frame.width, 64u);
        ASSERT_EQ(frame.height, 64u);
        // A clear writes the same value to every sample, so even the resolve is exact.
        EXPECT_TRUE(IsFilledWith(frame, c.colour, 0, "samples" + std::to_string(c.samples)));
    }
}

// After a clear of everything to (red, 0.25, 5), a second clear with the mask to
// (blue, 0.75, 9) changes exactly the buffers its bits name.
TEST_F(GLClear, MaskSelectsTheBuffers)
{
    for (unsigned int mask :
         {0u, c_colourBit, kDepthBit, kStencilBit, c_colourBit | kDepthBit, c_colourBit | kDepthBit | kStencilBit}) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        CGLTestDevice device;
        device.Device().ClearFrameBuffer(c_colourBit | kDepthBit | kStencilBit, &CColor::Red, 0.25f, 5);
        device.Device().ClearFrameBuffer(mask, &CColor::Blue, 0.75f, 9);

        EXPECT_TRUE(IsFilledWith(device.Present(), mask & c_colourBit ? CColor::Blue : CColor::Red, 0,
                                 "mask" + std::to_string(mask)));
        const CDepthStencil buffers = ReadDepthStencil(device.Device(), 64, 64);
        const float depth = mask & kDepthBit ? 0.75f : 0.25f;
        const unsigned char stencil = mask & kStencilBit ? 9 : 5;
        // 24 depth bits hold these values to within 1e-6.
        EXPECT_TRUE(std::all_of(buffers.depth.begin(), buffers.depth.end(),
                                [&](float d) { return std::fabs(d - depth) < 1e-6f; }))
            << "depth " << buffers.depth.front() << ", expected " << depth;
        EXPECT_TRUE(
            std::all_of(buffers.stencil.begin(), buffers.stencil.end(), [&](unsigned char s) { return s == stencil; }))
            << "stencil " << int(buffers.stencil.front()) << ", expected " << int(stencil);
        EXPECT_EQ(TakeGLError(device.Device()), GLenum(GL_NO_ERROR));
    }
}

TEST_F(GLClear, WithoutColourTheLastClearColourIsUsed)
{
    CGLTestDevice device;
    device.Device().ClearFrameBuffer(c_colourBit, &CColor::Green, 1.0f, 0);
    {
        // Paint the window blue without a clear, so that only a real clear brings green back.
        CGLTestSurface blue(device.Device(), 64, 64);
        blue.Fill(0, 0, 64, 64, CColor::Blue);
        CGLTestSurface::CReadBinding reading(blue);
        device.Device().BlitFrameBuffer(c_colourBit, false, 64, 64, 64, 64);
    }
    EXPECT_TRUE(IsFilledWith(device.Present(), CColor::Blue, 0, "painted"));
    // A colour given to a clear without the colour bit is not remembered either.
    device.Device().ClearFrameBuffer(kDepthBit, &CColor::Red, 1.0f, 0);
    device.Device().ClearFrameBuffer(c_colourBit | kDepthBit, nullptr, 1.0f, 0);
    EXPECT_TRUE(IsFilledWith(device.Present(), CColor::Green, 0, "cleared"));
}

} // namespace
} // namespace kbe::test
