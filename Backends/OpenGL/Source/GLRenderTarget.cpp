/*
 * Describes to the shared buffer code what each kind of render target draws into. The window
 * target binds the surface of its window's context directly. The off-screen, texture and multiple
 * targets fill m_buffers with a colour and depth-stencil layout when they are constructed or
 * changed, and CGLTargetBuffers makes and attaches the OpenGL objects once drawing or reading
 * begins. A buffer entry consists of a format, an optional texture and an optional renderbuffer
 * owned by someone else.
 */
#include "GLRenderTarget.h"

#include "GLError.h"
#include "GLGraphicsContext.h"
#include "GLTranslate.h"

#include <Brannick/GGraphicsDevice.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe {
namespace {

// The depth and stencil renderbuffer of a description; no buffer for neither.
CGLTargetBuffer DepthStencilOf(const CRenderTargetDesc& desc)
{
    return {ToGLDepthStencilFormat(desc.depthFormat, desc.stencilFormat), nullptr, 0};
}

// A depth texture's buffer: drawn in the texture's own format, so that a multisampled
// drawing resolves into it.
CGLTargetBuffer DepthTextureOf(CTexture* texture)
{
    return {ToGLDepthFormat(texture->GetDepthFormat()), texture, 0};
}

} // namespace

// The cast gives null for a context of another backend; the target then keeps its range and its
// binding methods do nothing in OpenGL.
CGLWindowTarget::CGLWindowTarget(CGraphicsContext* context)
    : CWindowTarget(context), m_window(dynamic_cast<CGLGraphicsContext*>(context))
{
    if (m_window)
        SetRange(unsigned(m_window->Surface().Width()), unsigned(m_window->Surface().Height()));
}

CGLGraphicsContext* CGLWindowTarget::Current(CGraphicsDevice* device) const
{
    // This test comes ahead of the device check, so a target without an OpenGL window accepts a
    // null or foreign device without throwing.
    if (!m_window)
        return nullptr;
    if (!device || device->Context() != m_window)
        KBE_THROW(L"OpenGL: window target #" + GetName() + L"# is used with a device of another window.");
    m_window->GLContext().MakeCurrent();
    return m_window;
}

void CGLWindowTarget::BeginDrawToTarget(CGraphicsDevice* device, int drawIndex)
{
    CWindowTarget::BeginDrawToTarget(device, drawIndex);
    if (CGLGraphicsContext* window = Current(device))
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window->Surface().Name());
}

void CGLWindowTarget::BeginReadFromTarget(CGraphicsDevice* device, unsigned int)
{
    // ResolvedSurface supplies the framebuffer to read, which for a multisampled window differs
    // from the one drawn into; EndReadFromTarget puts the drawn surface back.
    if (CGLGraphicsContext* window = Current(device))
        glBindFramebuffer(GL_READ_FRAMEBUFFER, window->ResolvedSurface());
}

void CGLWindowTarget::EndReadFromTarget(CGraphicsDevice* device)
{
    if (CGLGraphicsContext* window = Current(device))
        glBindFramebuffer(GL_READ_FRAMEBUFFER, window->Surface().Name());
}

CGLOffscreenBufferTarget::CGLOffscreenBufferTarget(const CRenderTargetDesc& desc,
                                                   std::shared_ptr<const CGLContext> resources, GLsizei maxSamples)
    : CGLBufferedTarget(std::move(resources), maxSamples, desc)
{
    if (desc.format != PF_UNKNOWN)
        m_buffers.AddColour({ToGL(desc.format).internalFormat, nullptr, 0});
    m_buffers.SetDepthStencil(DepthStencilOf(desc));
}

bool CGLTextureTarget::DrawsDepthTexture(FrameBufferType bufferType)
{
    // Colour wins: a type with both the colour and the depth bit draws into a colour texture and
    // gets its depth from a renderbuffer.
    return !(bufferType & FBT_COLOUR) && (bufferType & FBT_DEPTH);
}

CGLTextureTarget::CGLTextureTarget(const std::wstring& name, const CRenderTargetDesc& desc, bool useOffscreenBuffer,
                                   EnTextureType type, FrameBufferType bufferType, CTexture* texture,
                                   std::shared_ptr<const CGLContext> resources, GLsizei maxSamples)
    : CGLBufferedTarget(std::move(resources), maxSamples, name, desc, useOffscreenBuffer, type, bufferType)
{
    m_texture = texture;
    if (DrawsDepthTexture(bufferType)) {
        m_buffers.SetDepthStencil(DepthTextureOf(texture));
    } else {
        m_buffers.AddColour({ToGL(texture->GetFormat()).internalFormat, texture, 0});
        m_buffers.SetDepthStencil(DepthStencilOf(desc));
    }
}

// The base class is initialised first and must receive a copy of resources, because the pointer is
// moved into m_resources only afterwards.
CGLMultiTarget::CGLMultiTarget(const CRenderTargetDesc& desc, const std::wstring& resourceName, CTexture* depthTexture,
                               CTextureManager& textures, std::shared_ptr<const CGLContext> resources,
                               GLsizei maxSamples)
    : CGLBufferedTarget(resources, maxSamples, desc, resourceName,
                        depthTexture ? depthTexture->GetName() : std::wstring()),
      m_textures(textures), m_resources(std::move(resources))
{
    m_depthTexture = depthTexture;
    m_buffers.SetDepthStencil(depthTexture ? DepthTextureOf(depthTexture) : DepthStencilOf(desc));
}

GLenum CGLMultiTarget::ColourFormat(EnPixelFormat format) const
{
    const CGLPixelFormat gl = ToGL(format);
    // Both tests are needed: a format may be unknown to OpenGL, or known but meant for depth or
    // stencil, which cannot go on a colour attachment.
    if (gl.internalFormat != 0 && gl.IsColour())
        return gl.internalFormat;
    LogGLFailure(L"OpenGL: multiple render target #" + GetName() +
                 L"# cannot draw into a colour buffer of pixel format " + std::to_wstring(int(format)) + L".");
    return 0;
}

CTexture* CGLMultiTarget::AddOffscreenColorTextureImpl(EnPixelFormat format, bool)
{
    const GLenum internal = ColourFormat(format);
    if (internal == 0)
        return nullptr;
    // The running number is not reused after a removal, so a new texture does not pick up the name
    // of an earlier one of this target. With the resource name "scene" the first two are
    // "scene_colour_0" and "scene_colour_1".
    CTexture* texture =
        m_textures.GetOrCreate(m_resourceName + L"_colour_" + std::to_wstring(m_nextTexture++), TEX_TYPE_2D, GetWidth(),
                               GetHeight(), 1, format, TU_RENDERTARGET, PDT_UBYTE);
    if (texture)
        m_buffers.AddColour({internal, texture, 0});
    return texture;
}

std::uint32_t CGLMultiTarget::AddOffscreenColorBufferImpl(EnPixelFormat format, bool)
{
    // An entry is added even when the format is refused and ColourFormat gives 0. It takes up an
    // index but gets no renderbuffer, so its attachment stays empty.
    m_buffers.AddColour({ColourFormat(format), nullptr, 0});
    return std::uint32_t(format);
}

void CGLMultiTarget::AddBackColorBufferImpl(CGraphicsDevice* device)
{
    const CGLGraphicsContext& window = CurrentContextOf(device, *m_resources);
    // The index is read before the entry is added, so it is the position the new entry will take.
    m_backBufferIndex = std::uint32_t(m_buffers.ColourCount());
    // The colour buffer belongs to the window, so it is entered as external: it gets attached, but
    // is neither created nor deleted here.
    m_buffers.AddColour({GL_RGBA8, nullptr, window.Surface().ColourBuffer()});
}

void CGLMultiTarget::RemoveOffscreenColorBufferImpl(unsigned int index)
{
    m_buffers.RemoveColour(index);
    // Entries behind the removed one move down. With the back buffer at index 2, removing index 0
    // leaves it at 1, while removing index 3 does not move it.
    if (m_backBufferIndex != c_noBackBuffer && index < m_backBufferIndex)
        --m_backBufferIndex;
}

void CGLMultiTarget::RemoveBackColorBufferImpl(unsigned int index)
{
    m_buffers.RemoveColour(index);
    m_backBufferIndex = c_noBackBuffer;
}

} // namespace kbe
