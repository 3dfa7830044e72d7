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
    /// the origin. A mask of 0 copies nothing; depth and stencil are always copied unfiltered,
    /// as OpenGL allows nothing else, and only between buffers of the same format.
    void BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth, unsigned int sourceHeight,
                         unsigned int targetWidth, unsigned int targetHeight) override;
    /// OpenGL takes the engine's projection as it is, for programs and fixed function alike.
    void ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool forGpuProgram) override;

protected:
    /// Finishes the frame: a multisampled window is resolved and the commands flushed; with
    /// wait true the device also waits until they are drawn.
    void PresentImpl(bool wait) override;

    // The fixed-function states are not mapped to OpenGL yet: the device caches them and
    // the driver keeps its defaults.
    void SetViewportImpl(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void SetMultiSampleEnabledImpl(bool) override {}
    void SetClipPlaneImpl(std::uint32_t, const CVec4<double>&) override {}
    void SetPointSizeImpl(float) override {}
    void SetLineWidthImpl(float) override {}
    void SetLineModeImpl(int, int) override {}
    void SetLineSmoothingImpl(bool) override {}
    void SetPolygonStippleImpl(EnPolygonFillPattern, const unsigned char*) override {}
    void SetPolygonOffsetImpl(float, float) override {}
    void SetFaceModeImpl(EnFaceMode) override {}
    void SetPolygonModeImpl(EnPolygonMode) override {}
    void SetLightingEnabledImpl(bool) override {}
    void SetAmbientLightImpl(const CColor&) override {}
    void SetLightImpl(std::uint32_t, CLight*) override {}
    void SetLightModelImpl(bool) override {}
    void SetSurfaceParamsImpl(const CColor&, const CColor&, const CColor&, const CColor&, float, int) override {}
    void SetDepthTestEnabledImpl(bool) override {}
    void SetDepthWriteEnabledImpl(bool) override {}
    void SetDepthTestFunctionImpl(EnFragTestFunc) override {}
    void SetStencilTestEnabledImpl(bool) override {}
    void SetStencilWriteMaskImpl(unsigned int) override {}
    void SetStencilFunctionImpl(EnFragTestFunc, int, unsigned int) override {}
    void SetStencilOperationImpl(EnStencilTestOperation, EnStencilTestOperation, EnStencilTestOperation) override {}
    void SetColourBufferWriteEnabledImpl(bool) override {}
    void SetBlendColorImpl(const CColor&) override {}
    void SetSceneBlendingImpl(EnSceneBlendFactor, EnSceneBlendFactor, EnSceneBlendOperation) override {}
    void SetAlphaTestSettingsImpl(EnFragTestFunc, float) override {}
    void SetFogImpl(EnFogMode, const CColor&, float, float, float) override {}
    void SetLogicOperationImpl(EnLogicOperationMode, EnLogicOperationCode) override {}
    void SetTextureImpl(std::size_t, CTexture*) override {}
    void SetTextureEnvironmentImpl(std::size_t, CTextureState::EnEnvironmentMode, const CColor&) override {}
    void SetTextureWrappingImpl(std::size_t, CTextureState::EnWrapMode, CTextureState::EnWrapMode,
                                CTextureState::EnWrapMode) override {}
    void SetTextureFilteringImpl(std::size_t, CTextureState::EnFilterMode, CTextureState::EnFilterMode,
                                 CTextureState::EnFilterMode) override {}
    void SetTextureBorderColourImpl(std::size_t, const CColor&) override {}
    void SetTextureMatrixImpl(std::size_t, const CMatrix4<float>*) override {}
    void SetTextureCoordSetIndexImpl(std::size_t, unsigned int) override {}
    void SetShaderProgramImpl(CShaderProgram*) override {}

private:
    std::unique_ptr<CGLGraphicsContext> m_context;
};

} // namespace kbe
