#pragma once

// The recording backend's render targets and their manager. Every call that reaches them is
// logged in the factory's log with the target's name, as in "BeginDrawToTarget(win,-1)";
// textures come from the factory's recording texture manager, so their steps are logged
// there too.

#include "Support/CallLog.h"

#include <Brannick/GRenderTargetManager.h>

#include <string>

namespace kbe::test {

/// Logs the draw and read operations of a target after the engine's own part, and its
/// destruction as "~RenderTarget(name)".
template <class Kind>
class CTestTarget : public Kind
{
public:
    template <class... Args>
    explicit CTestTarget(CCallLog& log, Args&&... args) : Kind(std::forward<Args>(args)...), m_log(log)
    { }
    ~CTestTarget() override;

    void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex) override;
    void EndDrawToTarget(CGraphicsDevice* device) override;
    void BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex) override;
    void EndReadFromTarget(CGraphicsDevice* device) override;

protected:
    CCallLog& m_log;
};

using CTestWindowTarget = CTestTarget<CWindowTarget>;
using CTestOffscreenBufferTarget = CTestTarget<COffscreenBufferTarget>;

/// Its texture is a 2D texture of the description's size and format from the texture
/// manager, named as the manager was told, and loaded.
class CTestTextureTarget : public CTestTarget<CTextureTarget>
{
public:
    CTestTextureTarget(CCallLog& log, const std::wstring& textureName, const CRenderTargetDesc& desc,
                       bool useOffscreenBuffer, EnTextureType type, FrameBufferType bufferType);
};

/// Texture colour buffers are loaded textures named after the resource name and a running
/// number; a buffer without texture answers its format. A depth texture is made when the
/// manager was given a name for it. Logged as "AddOffscreenColorTextureImpl(name,format)",
/// "AddOffscreenColorBufferImpl(name,format)", "AddBackColorBufferImpl(name)",
/// "RemoveOffscreenColorBufferImpl(name,index)", "RemoveBackColorBufferImpl(name,index)".
class CTestMultiTarget : public CTestTarget<CMultiTarget>
{
public:
    CTestMultiTarget(CCallLog& log, const CRenderTargetDesc& desc, const std::wstring& resourceName,
                     const std::wstring& depthTextureName);

    /// While set, AddOffscreenColorTextureImpl makes no texture (answers null).
    bool refuseTextures = false;

    std::uint32_t BackBufferIndex() const { return m_backBufferIndex; }
    const ColorBuffer& Buffer(unsigned int index) const { return GetColorBuffer(index); }

protected:
    CTexture* AddOffscreenColorTextureImpl(EnPixelFormat format, bool withTexture) override;
    std::uint32_t AddOffscreenColorBufferImpl(EnPixelFormat format, bool withTexture) override;
    void AddBackColorBufferImpl(CGraphicsDevice* device) override;
    void RemoveOffscreenColorBufferImpl(unsigned int index) override;
    void RemoveBackColorBufferImpl(unsigned int index) override;

private:
    unsigned int m_nextTexture = 0;
};

/// Logged as "CreateWindowTargetImpl(name)", "CreateOffscreenBufferTargetImpl(name,width,height)",
/// "CreateTextureTargetImpl(textureName,useOffscreenBuffer,type,bufferType,flag)" and
/// "CreateMultiTargetImpl(resourceName,depthTextureName)".
class CTestRenderTargetManager : public CRenderTargetManager
{
public:
    explicit CTestRenderTargetManager(CCallLog& log) : m_log(log) { }

    /// While set, every creation answers null.
    bool refuse = false;

protected:
    CWindowTarget* CreateWindowTargetImpl(CGraphicsContext* context, const std::wstring& name) override;
    COffscreenBufferTarget* CreateOffscreenBufferTargetImpl(const CRenderTargetDesc& desc,
                                                            const std::wstring& name) override;
    CTextureTarget* CreateTextureTargetImpl(const CRenderTargetDesc& desc, const std::wstring& textureName,
                                            bool useOffscreenBuffer, EnTextureType type, FrameBufferType bufferType,
                                            bool flag) override;
    CMultiTarget* CreateMultiTargetImpl(const CRenderTargetDesc& desc, const std::wstring& resourceName,
                                        const std::wstring& depthTextureName) override;

private:
    CCallLog& m_log;
};

} // namespace kbe::test
