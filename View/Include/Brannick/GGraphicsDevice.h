#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CColor;
class CGraphicsContext;

/// The abstract device everything is drawn through. The concrete device comes from the
/// render-system backend, which sets its graphics context. Frame thread only.
class BRANNICK_API CGraphicsDevice
{
public:
    /// A new device from the selected render system's factory, the window pointer passed on
    /// unchanged; null without a registry or factory. The caller owns the device.
    static CGraphicsDevice* CreateGraphicsDevice(void* window);

    CGraphicsDevice(const CGraphicsDevice&) = delete;
    CGraphicsDevice& operator=(const CGraphicsDevice&) = delete;
    virtual ~CGraphicsDevice();

    /// Clears the buffers of the mask (backend-defined bits) to the colour (when given),
    /// depth and stencil values.
    virtual void ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth, unsigned short stencil) = 0;
    /// Copies the buffers of the mask from the read to the draw target, scaling from the
    /// source to the target size, filtered linearly when asked.
    virtual void BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth, unsigned int sourceHeight,
                                 unsigned int targetWidth, unsigned int targetHeight) = 0;

    /// Finishes the frame (PresentImpl), then shows it through the graphics context.
    void Present(bool flag);

    CGraphicsContext* Context() const { return m_pContext; }

protected:
    CGraphicsDevice();

    virtual void PresentImpl(bool flag) = 0;

    /// Set by the backend once its context exists; the backend owns the context.
    CGraphicsContext* m_pContext = nullptr;
};

} // namespace kbe
