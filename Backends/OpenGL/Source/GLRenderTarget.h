#pragma once

#include "GLRenderTargetBuffers.h"

#include <Brannick/GRenderTargetManager.h>

#include <algorithm>
#include <memory>
#include <utility>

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

/// A target kind that draws through buffers of its own (CGLTargetBuffers): its kind's part
/// of drawing first (the device's multisampling), then the buffers bound.
template <class Kind>
class CGLBufferedTarget : public Kind
{
public:
    void SetRange(unsigned int width, unsigned int height) override
    {
        Kind::SetRange(width, height);
        m_buffers.FollowResize();
    }
    void EndDrawToTarget(CGraphicsDevice* device) override { m_buffers.EndDrawing(device); }
    void BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex) override
    {
        m_buffers.BeginReading(device, readIndex);
    }
    void EndReadFromTarget(CGraphicsDevice* device) override { m_buffers.EndReading(device); }

protected:
    template <class... Args>
    CGLBufferedTarget(std::shared_ptr<const CGLContext> resources, GLsizei maxSamples, Args&&... kindArgs)
        : Kind(std::forward<Args>(kindArgs)...), m_buffers(*this, std::move(resources), maxSamples)
    { }

    /// BeginDrawToTarget of a kind: drawing into the colour buffer (negative: all) and the
    /// layer.
    void BeginDrawing(CGraphicsDevice* device, int drawIndex, int colour, GLint layer)
    {
        Kind::BeginDrawToTarget(device, drawIndex);
        m_buffers.BeginDrawing(device, colour, layer);
    }

    CGLTargetBuffers m_buffers;
};

/// Renderbuffers of the description's colour format (none for PF_UNKNOWN) and of its depth
/// and stencil formats, multisampled when the description says so. Frame thread.
class CGLOffscreenBufferTarget final : public CGLBufferedTarget<COffscreenBufferTarget>
{
public:
    CGLOffscreenBufferTarget(const CRenderTargetDesc& desc, std::shared_ptr<const CGLContext> resources,
                             GLsizei maxSamples);

    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override { BeginDrawing(device, drawIndex, -1, 0); }
};

/// Draws into its texture through a framebuffer object (whatever the off-screen flag says):
/// a colour texture with renderbuffers for the description's depth and stencil, or, for a
/// buffer type of depth without colour, a depth texture alone. The draw index chooses the
/// face, layer or slice of a cube-map, array or volume texture. Frame thread.
class CGLTextureTarget final : public CGLBufferedTarget<CTextureTarget>
{
public:
    /// The texture is the one it draws into, made by the manager.
    CGLTextureTarget(const std::wstring& name, const CRenderTargetDesc& desc, bool useOffscreenBuffer,
                     EnTextureType type, FrameBufferType bufferType, CTexture* texture,
                     std::shared_ptr<const CGLContext> resources, GLsizei maxSamples);

    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override
    {
        BeginDrawing(device, drawIndex, -1, std::max(drawIndex, 0));
    }

    /// Whether a texture target of the buffer type draws into a depth texture.
    static bool DrawsDepthTexture(FrameBufferType bufferType);
};

/// Draws into all its colour buffers at once (OpenGL draw buffers), or into the one of the
/// draw index. Colour textures are 2D textures of the description's size named after the
/// resource name, "_colour_" and a running number; the depth buffer is a depth texture when
/// the manager was given a name for it, else a renderbuffer of the description's depth and
/// stencil formats. A back colour buffer is the window's colour buffer: the window's device
/// must outlive the target then, and the target needs the window's samples. Frame thread.
class CGLMultiTarget final : public CGLBufferedTarget<CMultiTarget>
{
public:
    CGLMultiTarget(const CRenderTargetDesc& desc, const std::wstring& resourceName, CTexture* depthTexture,
                   CTextureManager& textures, std::shared_ptr<const CGLContext> resources, GLsizei maxSamples);

    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override
    {
        BeginDrawing(device, drawIndex, drawIndex, 0);
    }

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
    unsigned int m_nextTexture = 0;
};

} // namespace kbe
