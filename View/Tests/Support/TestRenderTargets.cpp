/*
 * Gives tests render targets and a manager that write each call they receive into a call log while
 * the engine's base classes do the real bookkeeping. The manager's creation hooks log first, then
 * build a target that shares the same log, or answer null while refusal is switched on.
 * Texture-backed targets fetch their textures from the selected factory's texture manager, so a
 * render system must be registered before one is built. The log is held by reference and must
 * outlive the manager and the targets, whose destructors still write to it.
 */
#include "Support/TestRenderTargets.h"

#include "Support/TestShaders.h"

#include <Brannick/GTexture.h>

#include <stdexcept>

namespace kbe::test {
namespace {

// A loaded render texture of the selected factory's texture manager.
CTexture* MakeTexture(const std::wstring& name, EnTextureType type, const CRenderTargetDesc& desc, EnPixelFormat format)
{
    CTextureManager* manager = CTextureManager::GetInstance();
    if (!manager)
        throw std::logic_error("no render system is registered to make a target's texture");
    CTexture* texture =
        manager->GetOrCreate(name, type, desc.width, desc.height, desc.depth, format, TU_RENDERTARGET, PDT_UBYTE);
    texture->Touch();
    return texture;
}

} // namespace

// The entry is written before the base destructor runs, while the name can still be read. It also
// appears when a derived constructor throws, because this part of the object is already complete
// by then.
template <class Kind>
CTestTarget<Kind>::~CTestTarget()
{
    m_log.Add(Call("~RenderTarget", Utf8(this->GetName())));
}

template <class Kind>
void CTestTarget<Kind>::BeginDrawToTarget(CGraphicsDevice* device, int drawIndex)
{
    // The qualified call runs the engine's version; an unqualified one would come back to this
    // override and recurse without end. Logging afterwards means a call that throws in the engine
    // leaves no entry.
    Kind::BeginDrawToTarget(device, drawIndex);
    m_log.Add(Call("BeginDrawToTarget", Utf8(this->GetName()), drawIndex));
}

template <class Kind>
void CTestTarget<Kind>::EndDrawToTarget(CGraphicsDevice* device)
{
    Kind::EndDrawToTarget(device);
    m_log.Add(Call("EndDrawToTarget", Utf8(this->GetName())));
}

template <class Kind>
void CTestTarget<Kind>::BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex)
{
    Kind::BeginReadFromTarget(device, readIndex);
    m_log.Add(Call("BeginReadFromTarget", Utf8(this->GetName()), readIndex));
}

template <class Kind>
void CTestTarget<Kind>::EndReadFromTarget(CGraphicsDevice* device)
{
    Kind::EndReadFromTarget(device);
    m_log.Add(Call("EndReadFromTarget", Utf8(this->GetName())));
}

// The member definitions live in this source file, so other translation units can link only
// against the kinds instantiated here. Another kind of target needs its own line.
template class CTestTarget<CWindowTarget>;
template class CTestTarget<COffscreenBufferTarget>;
template class CTestTarget<CTextureTarget>;
template class CTestTarget<CMultiTarget>;

CTestTextureTarget::CTestTextureTarget(CCallLog& log, const std::wstring& textureName, const CRenderTargetDesc& desc,
                                       bool useOffscreenBuffer, EnTextureType type, FrameBufferType bufferType)
    : CTestTarget<CTextureTarget>(log, textureName, desc, useOffscreenBuffer, type, bufferType)
{
    // The texture takes the type passed in, so it is two-dimensional only when the caller asks for
    // that.
    m_texture = MakeTexture(textureName, type, desc, desc.format);
}

CTestMultiTarget::CTestMultiTarget(CCallLog& log, const CRenderTargetDesc& desc, const std::wstring& resourceName,
                                   const std::wstring& depthTextureName)
    : CTestTarget<CMultiTarget>(log, desc, resourceName, depthTextureName)
{
    // An empty name means no depth texture. Otherwise it has the description's size, but PF_DEPTH
    // in place of the description's format.
    if (!depthTextureName.empty())
        m_depthTexture = MakeTexture(depthTextureName, TEX_TYPE_2D, desc, PF_DEPTH);
}

CTexture* CTestMultiTarget::AddOffscreenColorTextureImpl(EnPixelFormat format, bool)
{
    // Logged before the refusal check, so a refused attempt shows up in the log too.
    m_log.Add(Call("AddOffscreenColorTextureImpl", Utf8(GetName()), int(format)));
    if (refuseTextures)
        return nullptr;
    // With the resource name "scene" the textures are called "scene_0", "scene_1" and so on. A
    // refused request uses up no number, and removing a buffer gives none back, so a name is not
    // repeated within one target.
    return MakeTexture(m_resourceName + L"_" + std::to_wstring(m_nextTexture++), TEX_TYPE_2D, m_desc, format);
}

std::uint32_t CTestMultiTarget::AddOffscreenColorBufferImpl(EnPixelFormat format, bool)
{
    m_log.Add(Call("AddOffscreenColorBufferImpl", Utf8(GetName()), int(format)));
    // The format doubles as the buffer's handle, so two buffers of the same format answer the same
    // number.
    return std::uint32_t(format);
}

void CTestMultiTarget::AddBackColorBufferImpl(CGraphicsDevice*)
{
    m_log.Add(Call("AddBackColorBufferImpl", Utf8(GetName())));
    // The current count is the index the next appended buffer will have: with two colour buffers
    // present, the back buffer is recorded at 2.
    m_backBufferIndex = std::uint32_t(m_colorBuffers.size());
}

void CTestMultiTarget::RemoveOffscreenColorBufferImpl(unsigned int index)
{
    m_log.Add(Call("RemoveOffscreenColorBufferImpl", Utf8(GetName()), index));
    // Removing an earlier buffer moves the later ones down: with the back buffer at 2, removing
    // index 0 makes it 1, while removing index 3 leaves it alone. The marker for no back buffer
    // must not be decremented, or it would pass for a real index.
    if (m_backBufferIndex != c_noBackBuffer && index < m_backBufferIndex)
        --m_backBufferIndex;
}

void CTestMultiTarget::RemoveBackColorBufferImpl(unsigned int index)
{
    m_log.Add(Call("RemoveBackColorBufferImpl", Utf8(GetName()), index));
    m_backBufferIndex = c_noBackBuffer;
}

CWindowTarget* CTestRenderTargetManager::CreateWindowTargetImpl(CGraphicsContext* context, const std::wstring& name)
{
    m_log.Add(Call("CreateWindowTargetImpl", Utf8(name)));
    // The name goes only into the log entry; the target's constructor is not given it.
    return refuse ? nullptr : new CTestWindowTarget(m_log, context);
}

COffscreenBufferTarget* CTestRenderTargetManager::CreateOffscreenBufferTargetImpl(const CRenderTargetDesc& desc,
                                                                                  const std::wstring& name)
{
    m_log.Add(Call("CreateOffscreenBufferTargetImpl", Utf8(name), desc.width, desc.height));
    return refuse ? nullptr : new CTestOffscreenBufferTarget(m_log, desc);
}

CTextureTarget* CTestRenderTargetManager::CreateTextureTargetImpl(const CRenderTargetDesc& desc,
                                                                  const std::wstring& textureName,
                                                                  bool useOffscreenBuffer, EnTextureType type,
                                                                  FrameBufferType bufferType, bool flag)
{
    // The last flag is recorded here and has no effect on the target that is built.
    m_log.Add(Call("CreateTextureTargetImpl", Utf8(textureName), useOffscreenBuffer, int(type), int(bufferType), flag));
    return refuse ? nullptr : new CTestTextureTarget(m_log, textureName, desc, useOffscreenBuffer, type, bufferType);
}

CMultiTarget* CTestRenderTargetManager::CreateMultiTargetImpl(const CRenderTargetDesc& desc,
                                                              const std::wstring& resourceName,
                                                              const std::wstring& depthTextureName)
{
    m_log.Add(Call("CreateMultiTargetImpl", Utf8(resourceName), Utf8(depthTextureName)));
    return refuse ? nullptr : new CTestMultiTarget(m_log, desc, resourceName, depthTextureName);
}

} // namespace kbe::test
