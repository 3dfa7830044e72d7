// Creating OpenGL devices over off-screen windows and presenting their frames to the host.

#include "Support/GL/GLTestBackend.h"

#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>

#include <Orvell/CColor.h>
#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <thread>

namespace kbe::test {
namespace {

using GLPresent = GLBackendTest;

// Present is called on the device itself rather than through the helper, so the count shows that
// one call delivers one frame with either value of its flag.
TEST_F(GLPresent, EveryPresentHandsOneFrameOfTheWindowSize)
{
    CGLTestDevice device(0, 40, 24);
    device.Device().ClearFrameBuffer(c_colourBit, &CColor::Sienna, 1.0f, 0);
    device.Device().Present(false);
    EXPECT_EQ(device.Window().FrameCount(), 1);
    device.Device().Present(true);
    EXPECT_EQ(device.Window().FrameCount(), 2);
    const CFrame& frame = device.Window().LastFrame();
    EXPECT_EQ(frame.width, 40u);
    EXPECT_EQ(frame.height, 24u);
    EXPECT_TRUE(IsFilledWith(frame, CColor::Sienna, 0));
}

// The multisampled surface is resolved anew for every frame.
TEST_F(GLPresent, MultisampledWindowResolvesEachFrame)
{
    CGLTestDevice device(4);
    EXPECT_TRUE(device.Device().Context()->IsAntiAlias());
    // Three clears in a row on one device: a resolve made just once would keep handing out red. A
    // clear gives the samples of a pixel one colour, so averaging them loses nothing and tolerance
    // 0 holds.
    for (const CColor& colour : {CColor::Red, CColor::Green, CColor(10, 20, 30, 40)}) {
        device.Device().ClearFrameBuffer(c_colourBit | kDepthBit | kStencilBit, &colour, 1.0f, 0);
        EXPECT_TRUE(IsFilledWith(device.Present(), colour, 0, std::to_string(colour.ToInteger())));
    }
}

// Each device draws through its own context; switching between them must not mix up
// their surfaces.
TEST_F(GLPresent, InterleavedDevicesKeepTheirOwnSurfaces)
{
    CGLTestDevice first(0, 64, 64), second(4, 32, 16);
    EXPECT_FALSE(first.Device().Context()->IsAntiAlias());
    // Both clears come before either present, so the first device has to return to its own context
    // after the second has drawn. Later rounds repeat the switch with both contexts already in
    // use.
    for (int frame = 0; frame < 3; ++frame) {
        first.Device().ClearFrameBuffer(c_colourBit, &CColor::Red, 1.0f, 0);
        second.Device().ClearFrameBuffer(c_colourBit, &CColor::Blue, 1.0f, 0);
        EXPECT_TRUE(IsFilledWith(first.Present(), CColor::Red, 0, "first"));
        EXPECT_TRUE(IsFilledWith(second.Present(), CColor::Blue, 0, "second"));
    }
    EXPECT_EQ(second.Window().LastFrame().width, 32u);
    EXPECT_EQ(second.Window().LastFrame().height, 16u);
}

// A host may make the device on one thread and draw on another: making it leaves no context
// bound to the making thread.
TEST_F(GLPresent, DrawsOnAThreadOtherThanTheOneThatMadeIt)
{
    CGLTestDevice device;
    std::thread drawer([&] {
        device.Device().ClearFrameBuffer(c_colourBit, &CColor::Blue, 1.0f, 0);
        device.Device().Present(true);
    });
    // The join orders the drawer's writes before the read of the last frame here, so no lock is
    // needed.
    drawer.join();
    EXPECT_TRUE(IsFilledWith(device.Window().LastFrame(), CColor::Blue, 0));
}

TEST_F(GLPresent, WindowWithoutReceiverPresentsQuietly)
{
    CGLTestWindow window;
    // The receiver is removed before the device is created, so no frame can be handed over:
    // Present must return normally and the count stay 0.
    window.Desc().receiver = nullptr;
    std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(window.Handle()));
    device->ClearFrameBuffer(c_colourBit, &CColor::Red, 1.0f, 0);
    device->Present(true);
    EXPECT_EQ(window.FrameCount(), 0);
}

TEST_F(GLPresent, MoreSamplesThanTheDriverOffersGiveItsMost)
{
    // The sample count is a request, not a requirement: creation must succeed with fewer, and the
    // context must still report anti-aliasing.
    CGLTestDevice device(4096);
    EXPECT_TRUE(device.Device().Context()->IsAntiAlias());
    device.Device().ClearFrameBuffer(c_colourBit, &CColor::Green, 1.0f, 0);
    EXPECT_TRUE(IsFilledWith(device.Present(), CColor::Green, 0));
}

TEST_F(GLPresent, BadWindowsAreRefusedWithAMessage)
{
    // One above the reported limit is the smallest size to refuse: a limit of 16384 would give
    // 16385. Each bad value is tried as width and as height beside a valid 64.
    const unsigned int tooLarge =
        unsigned(CResourceContext::GetInstance()->GetRenderCapabilities()->GetMaxRenderBufferSize()) + 1;
    const struct
    {
        unsigned int width, height;
    } sizes[] = {{0, 64}, {64, 0}, {tooLarge, 64}, {64, tooLarge}};
    for (const auto& size : sizes) {
        CGLTestWindow window(size.width, size.height);
        try {
            // The delete matters only when creation wrongly succeeds; it frees the device before
            // the failure is recorded.
            delete CGraphicsDevice::CreateGraphicsDevice(window.Handle());
            ADD_FAILURE() << size.width << " x " << size.height << " was accepted";
        } catch (const CErrorException& e) {
            // The message must name both sizes, so the first case looks for "window size 0 x 64".
            EXPECT_NE(e.GetErrorMessage().find(L"window size " + std::to_wstring(size.width) + L" x " +
                                               std::to_wstring(size.height)),
                      std::wstring::npos)
                << e.what();
        }
    }
    try {
        delete CGraphicsDevice::CreateGraphicsDevice(nullptr);
        ADD_FAILURE() << "a null window was accepted";
    } catch (const CErrorException& e) {
        EXPECT_NE(e.GetErrorMessage().find(L"the window is null"), std::wstring::npos) << e.what();
    }
}

} // namespace
} // namespace kbe::test
