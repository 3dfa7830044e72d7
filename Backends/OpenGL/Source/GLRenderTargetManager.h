#pragma once

#include "GLContext.h"

#include <Brannick/GRenderTargetManager.h>

#include <GL/gl.h>

#include <memory>

namespace kbe {

class CTextureManager;

/// The OpenGL backend's render targets (GLRenderTarget.h): framebuffer objects over
/// textures and renderbuffers of the resource context's share group, and the window
/// surfaces of devices. A target whose pixel format OpenGL cannot draw into, or whose
/// texture type it has no texture of, is not made: the creator answers null and the reason
/// is logged (level 0). Owned by the factory, which must outlive the targets that add
/// colour buffers; frame thread.
class CGLRenderTargetManager final : public CRenderTargetManager
{
public:
    /// textures: the factory's texture manager, which makes the targets' textures.
    CGLRenderTargetManager(std::shared_ptr<const CGLContext> resources, CTextureManager& textures, GLsizei maxSamples);

protected:
    CWindowTarget* CreateWindowTargetImpl(CGraphicsContext* context, const std::wstring& name) override;
    COffscreenBufferTarget* CreateOffscreenBufferTargetImpl(const CRenderTargetDesc& desc,
                                                            const std::wstring& name) override;
    /// The last flag is not used.
    CTextureTarget* CreateTextureTargetImpl(const CRenderTargetDesc& desc, const std::wstring& textureName,
                                            bool useOffscreenBuffer, EnTextureType type, FrameBufferType bufferType,
                                            bool flag) override;
    CMultiTarget* CreateMultiTargetImpl(const CRenderTargetDesc& desc, const std::wstring& resourceName,
                                        const std::wstring& depthTextureName) override;

private:
    /// A depth texture of the description's size and depth format (format 2 for one OpenGL
    /// has no depth format for).
    CTexture* MakeDepthTexture(const std::wstring& name, EnTextureType type, const CRenderTargetDesc& desc);

    std::shared_ptr<const CGLContext> m_resources;
    CTextureManager& m_textures;
    GLsizei m_maxSamples;
};

} // namespace kbe
