/*
 * Keeps the sizes, formats and textures of render targets and copies pixels between them. A new
 * window size goes through a target's resize callback, which works out the target's own size and
 * passes it to SetRange; a copy runs one blit between the read calls of the source and the draw
 * calls of the destination. The manager leaves creation to its Impl methods and then files each
 * new target in a set of counted references, which keeps it alive until it is destroyed by name of
 * its pointer or all are dropped. Textures held by a dying target are unloaded and taken out of
 * the texture manager.
 */
#include <Brannick/GRenderTargetManager.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderSystemManager.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe {
namespace {

// The buffers a target keeps, for copies: a texture target those of its type, every other
// kind colour, depth and stencil.
unsigned int KeptBuffers(const CRenderTarget& target)
{
    // The cast rests on the type tag alone: a class that sets TARGET_TEXTURE must derive from
    // CTextureTarget, whose constructor sets it.
    if (target.GetType() == CRenderTarget::TARGET_TEXTURE)
        return unsigned(static_cast<const CTextureTarget&>(target).GetBufferType());
    return FBT_COLOUR | FBT_DEPTH | FBT_STENCIL;
}

// Takes a texture a target held out of the texture manager, when one exists.
void RemoveTexture(const CTexture& texture, bool unload)
{
    CTextureManager* manager = CTextureManager::GetInstance();
    if (!manager)
        return;
    const std::wstring name = texture.GetName();
    // Unload comes before Remove because both go by name and Remove ends the manager's entry. The
    // destructors ask for the unload; RemoveColorBuffer does not.
    if (unload)
        manager->Unload(name);
    manager->Remove(name);
}

} // namespace

CRenderTargetDesc::CRenderTargetDesc(std::uint32_t width, std::uint32_t height, EnPixelFormat format,
                                     EnDepthFormat depthFormat, bool multiSample, std::uint32_t samples,
                                     EnStencilFormat stencilFormat)
    : CRenderTargetDesc(width, height, 1, format, depthFormat, multiSample, samples, stencilFormat)
{ }

CRenderTargetDesc::CRenderTargetDesc(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                     EnPixelFormat format, EnDepthFormat depthFormat, bool multiSample,
                                     std::uint32_t samples, EnStencilFormat stencilFormat)
    : width(width), height(height), depth(depth), format(format), depthFormat(depthFormat),
      stencilFormat(stencilFormat), multiSample(multiSample), samples(samples)
{ }

// ---- Resize callbacks ------------------------------------------------------------------------

void CRenderTarget::CResizeCallback::operator()(CRenderTarget* target, int width, int height)
{
    // The test also stores the size, so a repeated call with the same window size ends here. A
    // range set by hand in between therefore stays until the window changes.
    if (!IsSizeDirty(width, height))
        return;
    int targetWidth = 0, targetHeight = 0;
    ComputeTargetSize(width, height, &targetWidth, &targetHeight);
    // A negative side would wrap around to a huge unsigned size.
    target->SetRange(unsigned(std::max(targetWidth, 0)), unsigned(std::max(targetHeight, 0)));
}

bool CRenderTarget::CResizeCallback::IsSizeDirty(int width, int height)
{
    if (width == m_lastWidth && height == m_lastHeight)
        return false;
    m_lastWidth = width;
    m_lastHeight = height;
    return true;
}

// The casts cut off the fraction: a 1366 by 768 window at ratios of 0.25 gives 341 by 192. A small
// window can give 0, such as 3 * 0.25, and GetIsRangeValid then answers false.
void CDefaultResizeCallback::ComputeTargetSize(int windowWidth, int windowHeight, int* width, int* height)
{
    *width = int(float(windowWidth) * m_widthRatio);
    *height = int(float(windowHeight) * m_heightRatio);
}

// ---- Targets ---------------------------------------------------------------------------------

CRenderTarget::CRenderTarget(unsigned int width, unsigned int height) : CRenderTarget(width, height, 1)
{ }

// A target made from a size alone starts with multisampling on and four samples; other settings
// need the constructor that takes a description.
CRenderTarget::CRenderTarget(unsigned int width, unsigned int height, unsigned int depth)
    : m_desc(width, height, depth, PF_R8G8B8A8, DF_DEFAULT, true, 4, SF_DEFAULT)
{ }

CRenderTarget::CRenderTarget(const CRenderTargetDesc& desc) : m_desc(desc)
{ }

CRenderTarget::~CRenderTarget() = default;

// This changes the description only: no buffer is resized here, and zero is accepted.
void CRenderTarget::SetRange(unsigned int width, unsigned int height)
{
    m_desc.width = width;
    m_desc.height = height;
}

bool CRenderTarget::GetIsRangeValid() const
{
    return m_desc.width != 0 && m_desc.height != 0;
}

// The device learns of the change at the next BeginDrawToTarget, not here.
void CRenderTarget::SetIsEnableMultiSamples(bool enable)
{
    m_desc.multiSample = enable;
}

void CRenderTarget::BeginDrawToTarget(CGraphicsDevice* device, int)
{
    if (!device)
        KBE_THROW(L"CRenderTarget::BeginDrawToTarget: the device is null.");
    device->SetMultiSampleEnabled(m_desc.multiSample);
}

// The multisample switch set at the begin is not put back; the next target's begin sets its own.
void CRenderTarget::EndDrawToTarget(CGraphicsDevice*)
{ }

void CRenderTarget::BeginReadFromTarget(CGraphicsDevice*, unsigned int)
{ }

void CRenderTarget::EndReadFromTarget(CGraphicsDevice*)
{ }

void CRenderTarget::SetResizeCallback(CResizeCallback* callback)
{
    m_resizeCallback = callback;
}

// Turning this on replaces the callback in use, a custom one included. Turning it off drops the
// callback and leaves the target at its last size.
void CRenderTarget::SetAutoResize(bool on, float widthRatio, float heightRatio)
{
    if (on)
        SetResizeCallback(new CDefaultResizeCallback(widthRatio, heightRatio));
    else
        m_resizeCallback.reset();
}

// The buffer type passed in has no effect: the blit takes the buffers both sides keep. A
// colour-only texture target copied to a window target thus copies colour, though the window also
// has depth and stencil.
void CRenderTarget::CopyToTarget(CGraphicsDevice* device, CRenderTarget* destination, FrameBufferType, bool filter,
                                 unsigned int readIndex, int drawIndex)
{
    if (!device || !destination)
        KBE_THROW(L"CRenderTarget::CopyToTarget: the device or the destination is null.");
    // Both ends must be open before the blit; they are closed in reverse order after it.
    BeginReadFromTarget(device, readIndex);
    destination->BeginDrawToTarget(device, drawIndex);
    device->BlitFrameBuffer(KeptBuffers(*this) & KeptBuffers(*destination), filter, GetWidth(), GetHeight(),
                            destination->GetWidth(), destination->GetHeight());
    destination->EndDrawToTarget(device);
    EndReadFromTarget(device);
}

// The 1 by 1 size is a placeholder until the first resize; ratios of 1 then make the target as
// large as the window. Without a context the target is marked invalid.
CWindowTarget::CWindowTarget(CGraphicsContext* context) : CRenderTarget(1, 1), m_context(context)
{
    m_type = TARGET_WINDOW;
    m_valid = context != nullptr;
    SetAutoResize(true, 1.0f, 1.0f);
}

COffscreenBufferTarget::COffscreenBufferTarget(const CRenderTargetDesc& desc) : CRenderTarget(desc)
{
    m_type = TARGET_OFFSCREEN_BUFFER;
}

// No texture is made here, and the name and texture type are not kept, so m_texture needs a null
// test until something sets it.
CTextureTarget::CTextureTarget(const std::wstring&, const CRenderTargetDesc& desc, bool useOffscreenBuffer,
                               EnTextureType, FrameBufferType bufferType)
    : CRenderTarget(desc), m_bufferType(bufferType), m_useOffscreenBuffer(useOffscreenBuffer)
{
    m_type = TARGET_TEXTURE;
}

CTextureTarget::~CTextureTarget()
{
    if (m_texture)
        RemoveTexture(*m_texture, true);
}

// ---- Multiple targets ------------------------------------------------------------------------

CMultiTarget::CMultiTarget(const CRenderTargetDesc& desc, const std::wstring& resourceName, const std::wstring&)
    : CRenderTarget(desc), m_resourceName(resourceName)
{
    m_type = TARGET_MULTI;
}

CMultiTarget::~CMultiTarget()
{
    // Entries without a texture, such as the back buffer, have nothing to take out of the texture
    // manager.
    for (const ColorBuffer& buffer : m_colorBuffers)
        if (buffer.texture)
            RemoveTexture(*buffer.texture, true);
    if (m_depthTexture)
        RemoveTexture(*m_depthTexture, true);
}

bool CMultiTarget::AddBackColorBuffer(CGraphicsDevice* device)
{
    if (m_backBufferIndex != c_noBackBuffer || m_colorBuffers.size() >= c_maxColorBuffers || !device)
        return false;
    // While this call runs, the size of m_colorBuffers is still the index the new entry will get.
    AddBackColorBufferImpl(device);
    m_colorBuffers.push_back({true, 0, nullptr});
    return true;
}

// The second field of an entry has two meanings: without a texture it is the value the Impl method
// returned, with one it is the texture's format. When no texture can be made the list stays as it
// was.
bool CMultiTarget::AddOffsreenColorBuffer(EnPixelFormat format, bool withTexture)
{
    if (m_colorBuffers.size() >= c_maxColorBuffers)
        return false;
    if (!withTexture) {
        m_colorBuffers.push_back({false, AddOffscreenColorBufferImpl(format, false), nullptr});
        return true;
    }
    CTexture* texture = AddOffscreenColorTextureImpl(format, true);
    if (!texture)
        return false;
    m_colorBuffers.push_back({false, std::uint32_t(texture->GetFormat()), texture});
    return true;
}

bool CMultiTarget::RemoveColorBuffer(unsigned int index)
{
    if (index >= m_colorBuffers.size())
        return false;
    // The Impl methods run while the entry is still in the list, so the index they get still
    // points to it.
    if (m_colorBuffers[index].isBackBuffer)
        RemoveBackColorBufferImpl(index);
    else
        RemoveOffscreenColorBufferImpl(index);
    // This reference lives inside the list, so the texture must be removed before the erase below.
    // The erase moves later entries down: after removing 1 of 0, 1 and 2, the old 2 is found at 1.
    if (const CRefPtr<CTexture>& texture = m_colorBuffers[index].texture)
        RemoveTexture(*texture, false);
    m_colorBuffers.erase(m_colorBuffers.begin() + std::ptrdiff_t(index));
    return true;
}

// A bad index and a buffer without a texture both throw, so the result is never null.
CTexture* CMultiTarget::GetColorBufferTexture(unsigned int index) const
{
    if (index >= m_colorBuffers.size())
        KBE_THROW(L"the input index is invalid! ");
    if (!m_colorBuffers[index].texture)
        KBE_THROW(L"the input index of offscreen color buffer is not binded with a texture! ");
    return m_colorBuffers[index].texture.get();
}

CTexture* CMultiTarget::GetDepthBufferTexture() const
{
    if (!m_depthTexture)
        KBE_THROW(L"the depth buffer is not binded with a texture! ");
    return m_depthTexture.get();
}

// ---- The manager -----------------------------------------------------------------------------

CRenderTargetManager* CRenderTargetManager::GetInstance()
{
    // Null until a render system is selected, so callers must test the result.
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetRenderTargetManager() : nullptr;
}

CRenderTargetManager::~CRenderTargetManager() = default;

// A null from an Impl method passes through unnamed and unfiled, so the Create methods can return
// null. The pointer they return is not counted: a caller that outlasts the set's reference must
// hold its own.
template <class Target>
Target* CRenderTargetManager::Keep(Target* target, const std::wstring& name)
{
    if (target) {
        target->SetName(name);
        m_targets.insert(CRefPtr<CRenderTarget>(target));
    }
    return target;
}

CWindowTarget* CRenderTargetManager::CreateWindowTarget(CGraphicsContext* context, const std::wstring& name)
{
    return Keep(CreateWindowTargetImpl(context, name), name);
}

COffscreenBufferTarget* CRenderTargetManager::CreateOffscreenBufferTarget(const CRenderTargetDesc& desc,
                                                                          const std::wstring& name)
{
    return Keep(CreateOffscreenBufferTargetImpl(desc, name), name);
}

CTextureTarget* CRenderTargetManager::CreateTextureTarget(const CRenderTargetDesc& desc,
                                                          const std::wstring& textureName,
                                                          const std::wstring& targetName, bool useOffscreenBuffer,
                                                          EnTextureType type, FrameBufferType bufferType, bool flag)
{
    return Keep(CreateTextureTargetImpl(desc, textureName, useOffscreenBuffer, type, bufferType, flag), targetName);
}

CMultiTarget* CRenderTargetManager::CreateMultiTarget(const CRenderTargetDesc& desc, const std::wstring& resourceName,
                                                      const std::wstring& targetName,
                                                      const std::wstring& depthTextureName)
{
    return Keep(CreateMultiTargetImpl(desc, resourceName, depthTextureName), targetName);
}

void CRenderTargetManager::DestoryRenderTarget(CRenderTarget* target)
{
    if (!target)
        return;
    // Keeps the target alive through the erase, so that its destructor runs only after the set has
    // let go of it. Others who still hold a reference keep it alive longer.
    const CRefPtr<CRenderTarget> held(target);
    if (const auto it = m_targets.find(target); it != m_targets.end())
        m_targets.erase(it);
}

void CRenderTargetManager::DestoryAll()
{
    // Targets referenced from elsewhere survive this; they are only no longer kept here.
    m_targets.clear();
}

} // namespace kbe
