#pragma once

#include "GLGraphicsContext.h"

#include <Brannick/GGraphicsDevice.h>

#include <memory>

namespace kbe {

/// The OpenGL device: draws through its own context into its window surface, or into the
/// framebuffers a render target binds. Buffer masks are EnFrameBufferBit values. Created by
/// the factory, owned by the host. One thread draws a frame, from its first operation to
/// Present; the next frame may come from another thread.
class CGLGraphicsDevice : public CGraphicsDevice
{
public:
    /// windowId is the host's handle, the address of window; samples already fits the
    /// driver. Throws CErrorException when the driver refuses the context or the surface.
    CGLGraphicsDevice(void* windowId, const CGLWindowDesc& window, unsigned int samples, const CGLContext& shareWith);
    ~CGLGraphicsDevice() override;

    /// Clears the bound draw framebuffer; without a colour, colour is cleared to the colour
    /// of the last clear.
    void ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth, unsigned short stencil) override;
    /// Copies from the bound read to the bound draw framebuffer, both rectangles starting at
    /// the origin. A mask of 0 copies colour; depth and stencil are always copied unfiltered,
    /// as OpenGL allows nothing else.
    void BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth, unsigned int sourceHeight,
                         unsigned int targetWidth, unsigned int targetHeight) override;
    /// OpenGL takes the engine's projection as it is, for programs and fixed function alike.
    void ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool forGpuProgram) override;

protected:
    /// Finishes the frame: a multisampled window is resolved and the commands flushed; with
    /// wait true the device also waits until they are drawn.
    void PresentImpl(bool wait) override;

private:
    std::unique_ptr<CGLGraphicsContext> m_context;
};

} // namespace kbe
