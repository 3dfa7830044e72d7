/*
 * Turns requests for render targets into new target objects, after getting the textures they draw
 * into from the texture manager. Offscreen and texture targets have their colour format or texture
 * type checked first, so such a refusal is logged and answered with null before a texture is asked
 * for. The resource context and the sample limit taken at construction are handed to every target
 * except window targets.
 */
#include "GLRenderTargetManager.h"

#include "GLError.h"
#include "GLRenderTarget.h"
#include "GLTranslate.h"

#include <Brannick/GTexture.h>

#include <algorithm>

namespace kbe {
namespace {

// Whether OpenGL can draw into the colour format; logged when it cannot.
bool IsDrawableColour(EnPixelFormat format, const std::wstring& name)
{
    // A zero internal format means ToGL has no counterpart; IsColour() then turns away formats
    // that have one but hold no colour.
    const CGLPixelFormat gl = ToGL(format);
    if (gl.internalFormat != 0 && gl.IsColour())
        return true;
    LogGLFailure(L"OpenGL: render target #" + name + L"# cannot be made: OpenGL cannot draw into pixel format " +
                 std::to_wstring(int(format)) + L".");
    return false;
}

std::uint64_t DepthExtent(const CRenderTargetDesc& desc)
{
    // A description with depth 0 still needs one layer: 0 gives 1, while 6 stays 6.
    return std::max<std::uint32_t>(desc.depth, 1);
}

} // namespace

CGLRenderTargetManager::CGLRenderTargetManager(std::shared_ptr<const CGLContext> resources, CTextureManager& textures,
                                               GLsizei maxSamples)
    : m_resources(std::move(resources)), m_textures(textures), m_maxSamples(maxSamples)
{ }

CWindowTarget* CGLRenderTargetManager::CreateWindowTargetImpl(CGraphicsContext* context, const std::wstring&)
{
    return new CGLWindowTarget(context);
}

COffscreenBufferTarget* CGLRenderTargetManager::CreateOffscreenBufferTargetImpl(const CRenderTargetDesc& desc,
                                                                                const std::wstring& name)
{
    // PF_UNKNOWN skips the check and is accepted, so a target can be made without naming a colour
    // format.
    if (desc.format != PF_UNKNOWN && !IsDrawableColour(desc.format, name))
        return nullptr;
    return new CGLOffscreenBufferTarget(desc, m_resources, m_maxSamples);
}

CTexture* CGLRenderTargetManager::MakeDepthTexture(const std::wstring& name, EnTextureType type,
                                                   const CRenderTargetDesc& desc)
{
    // Unlike a colour format, a depth format OpenGL lacks does not fail the request: DF_DEFAULT
    // replaces it, so the texture's format can differ from desc.depthFormat.
    const EnDepthFormat format = ToGLDepthFormat(desc.depthFormat) != 0 ? desc.depthFormat : DF_DEFAULT;
    return m_textures.GetOrCreateDepthTexture(name, type, desc.width, desc.height, DepthExtent(desc), format,
                                              PDT_FLOAT);
}

CTextureTarget* CGLRenderTargetManager::CreateTextureTargetImpl(const CRenderTargetDesc& desc,
                                                                const std::wstring& textureName,
                                                                bool useOffscreenBuffer, EnTextureType type,
                                                                FrameBufferType bufferType, bool)
{
    if (ToGL(type, false) == 0) {
        LogGLFailure(L"OpenGL: render target #" + textureName + L"# cannot be made: OpenGL has no texture of type " +
                     std::to_wstring(int(type)) + L".");
        return nullptr;
    }
    CTexture* texture = nullptr;
    // A target that draws depth never has desc.format checked. A refused colour format leaves
    // texture null and ends at the same test as a texture the manager did not deliver.
    if (CGLTextureTarget::DrawsDepthTexture(bufferType))
        texture = MakeDepthTexture(textureName, type, desc);
    else if (IsDrawableColour(desc.format, textureName))
        texture = m_textures.GetOrCreate(textureName, type, desc.width, desc.height, DepthExtent(desc), desc.format,
                                         TU_RENDERTARGET, PDT_UBYTE);
    if (!texture)
        return nullptr;
    return new CGLTextureTarget(textureName, desc, useOffscreenBuffer, type, bufferType, texture, m_resources,
                                m_maxSamples);
}

CMultiTarget* CGLRenderTargetManager::CreateMultiTargetImpl(const CRenderTargetDesc& desc,
                                                            const std::wstring& resourceName,
                                                            const std::wstring& depthTextureName)
{
    // An empty name asks for no depth texture, so null is a failure only when a name was given.
    CTexture* depth = depthTextureName.empty() ? nullptr : MakeDepthTexture(depthTextureName, TEX_TYPE_2D, desc);
    if (!depthTextureName.empty() && !depth)
        return nullptr;
    return new CGLMultiTarget(desc, resourceName, depth, m_textures, m_resources, m_maxSamples);
}

} // namespace kbe
