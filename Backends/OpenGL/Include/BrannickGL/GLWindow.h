#pragma once

#include <functional>

namespace kbe {

/// The window of the OpenGL backend, an off-screen surface: its address is the window
/// handle the host passes to CGraphicsDevice::CreateGraphicsDevice, and the device's
/// graphics context answers that same address from GetWindowId(). The host owns the
/// description and keeps it alive as long as the device; size and samples are read once,
/// when the device is made.
struct CGLWindowDesc
{
    /// Receives one presented frame: width × height pixels of four bytes (red, green, blue,
    /// alpha), rows packed, top row first. Called on the presenting thread from within
    /// CGraphicsContext::SwapBuffers; the bytes are valid until it returns.
    using FrameReceiver = std::function<void(unsigned int width, unsigned int height, const unsigned char* rgba)>;

    unsigned int width = 0;
    unsigned int height = 0;
    /// 0 draws single-sampled; more draws multisampled (at most as many samples as the
    /// driver offers) and resolves when the frame is presented.
    unsigned int samples = 0;
    /// May be empty: frames are then finished but not read back.
    FrameReceiver receiver;
};

} // namespace kbe
