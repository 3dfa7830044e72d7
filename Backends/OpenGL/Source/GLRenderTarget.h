#pragma once

#include "GLRenderTargetBuffers.h"

#include <Brannick/GRenderTargetManager.h>

#include <memory>

namespace kbe {

class CGLGraphicsContext;

/// The window surface of a device's graphics context. It takes the window's size; the
/// surface itself keeps the size the window was made with. Drawing and reading bind the
/// surface (a multisampled one is resolved for reading); a window without a context of this
/// backend binds nothing. Frame thread.
class CGLWindowTarget final : public CWindowTarget
{
public:
    explicit CGLWindowTarget(CGraphicsContext* context);

    /// Throws CErrorException for a device other than the window's.
    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override;
    void BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex) override;
    void EndReadFromTarget(CGraphicsDevice* device) override;

private:
    /// The window's context made current; null for a window without one.
    CGLGraphicsContext* Current(CGraphicsDevice* device) const;

    CGLGraphicsContext* m_window;
};

/// Renderbuffers of the description's colour format (none for PF_UNKNOWN) and of its depth
/// and stencil formats, multisampled when the description says so. Frame thread.
class CGLOffscreenBufferTarget final : public COffscreenBufferTarget
{
public:
    CGLOffscreenBufferTarget(const CRenderTargetDesc& desc, std::shared_ptr<const CGLContext> resources,
                             GLsizei maxSamples);

    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override;
    void EndDrawToTarget(CGraphicsDevice* device) override;
    void BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex) override;
    void EndReadFromTarget(CGraphicsDevice* device) override;

private:
    CGLTargetBuffers m_buffers;
};

/// Draws into its texture through a framebuffer object (whatever the off-screen flag says):
/// a colour texture with renderbuffers for the description's depth and stencil, or, for a
/// buffer type of depth without colour, a depth texture alone. The draw index chooses the
/// face, layer or slice of a cube-map, array or volume texture. Frame thread.
class CGLTextureTarget final : public CTextureTarget
{
public:
    /// The texture is the one it draws into, made by the manager.
    CGLTextureTarget(const std::wstring& name, const CRenderTargetDesc& desc, bool useOffscreenBuffer, EnTextureType type,
                     FrameBufferType bufferType, CTexture* texture, std::shared_ptr<const CGLContext> resources,
                     GLsizei maxSamples);

    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override;
    void EndDrawToTarget(CGraphicsDevice* device) override;
    void BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex) override;
    void EndReadFromTarget(CGraphicsDevice* device) override;

    /// Whether a texture target of the buffer type draws into a depth texture.
    static bool DrawsDepthTexture(FrameBufferType bufferType);

private:
    CGLTargetBuffers m_buffers;
};

/// Draws into all its colour buffers at once (OpenGL draw buffers), or into the one of the
/// draw index. Colour textures are 2D textures of the description's size named after the
/// resource name, "_colour_" and a running number; the depth buffer is a depth texture when
/// the manager was given a name for it, else a renderbuffer of the description's depth and
/// stencil formats. A back colour buffer is the window's colour buffer: the window's device
/// must outlive the target then, and the target needs the window's samples. Frame thread.
class CGLMultiTarget final : public CMultiTarget
{
public:
    CGLMultiTarget(const CRenderTargetDesc& desc, const std::wstring& resourceName, CTexture* depthTexture,
                   CTextureManager& textures, std::shared_ptr<const CGLContext> resources, GLsizei maxSamples);

    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override;
    void EndDrawToTarget(CGraphicsDevice* device) override;
    void BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex) override;
    void EndReadFromTarget(CGraphicsDevice* device) override;

protected:
    /// Null (logged) for a format OpenGL cannot draw into.
    CTexture* AddOffscreenColorTextureImpl(EnPixelFormat format, bool withTexture) override;
    /// Answers the format; one OpenGL cannot draw into is logged and the buffer stays empty.
    std::uint32_t AddOffscreenColorBufferImpl(EnPixelFormat format, bool withTexture) override;
    /// Throws CErrorException for a device of another render system.
    void AddBackColorBufferImpl(CGraphicsDevice* device) override;
    void RemoveOffscreenColorBufferImpl(unsigned int index) override;
    void RemoveBackColorBufferImpl(unsigned int index) override;

private:
    /// The internal format of a colour format OpenGL can draw into; 0 (logged) otherwise.
    GLenum ColourFormat(EnPixelFormat format) const;

    CTextureManager& m_textures;
    std::shared_ptr<const CGLContext> m_resources;
    CGLTargetBuffers m_buffers;
    unsigned int m_nextTexture = 0;
};

} // namespace kbe
