#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kbe {

class CGraphicsContext;
class CGraphicsDevice;

/// The stencil-buffer format of a target; the backend gives the values their meaning.
enum EnStencilFormat : std::int32_t
{
    SF_NONE = 0, ///< no stencil buffer
    SF_DEFAULT = 6
};

/// The buffers of a target, as the bits of the device's clear and blit masks; they combine
/// (3 is colour and depth). A texture target keeps the buffers of its type, and a copy
/// between two targets takes the buffers both keep.
enum FrameBufferType : std::int32_t
{
    FBT_COLOUR = 1,
    FBT_DEPTH = 2,
    FBT_STENCIL = 4
};

/// What a render target or a texture to render into looks like.
struct BRANNICK_API CRenderTargetDesc
{
    /// Every field 0: PF_UNKNOWN, no multisampling.
    CRenderTargetDesc() = default;
    /// A two-dimensional target: depth extent 1.
    CRenderTargetDesc(std::uint32_t width, std::uint32_t height, EnPixelFormat format, EnDepthFormat depthFormat,
                      bool multiSample, std::uint32_t samples, EnStencilFormat stencilFormat);
    CRenderTargetDesc(std::uint32_t width, std::uint32_t height, std::uint32_t depth, EnPixelFormat format,
                      EnDepthFormat depthFormat, bool multiSample, std::uint32_t samples,
                      EnStencilFormat stencilFormat);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// The third extent; 1 for an ordinary two-dimensional target.
    std::uint32_t depth = 0;
    EnPixelFormat format = PF_UNKNOWN;
    EnDepthFormat depthFormat = DF_NONE;
    EnStencilFormat stencilFormat = SF_NONE;
    bool multiSample = false;
    std::uint32_t samples = 0;
};

/// What a pass draws into: the window, an off-screen buffer, a texture or a set of colour
/// buffers drawn at once. The engine keeps the description, size range, multisampling flag
/// and resize callback; the backend derives the concrete targets from the kinds below and
/// binds them in the draw and read operations. Reference counted: the target manager holds
/// every target it made, passes and the pass chain hold them by pointer. Frame thread only.
class BRANNICK_API CRenderTarget : public CReferenced
{
public:
    enum EnTagetType : std::int32_t
    {
        TARGET_WINDOW = 0,
        TARGET_OFFSCREEN_BUFFER = 1,
        TARGET_TEXTURE = 2,
        TARGET_MULTI = 3
    };

    /// Gives a target its size for a window size. Reference counted; the targets that use
    /// it hold it. The host may derive its own.
    class BRANNICK_API CResizeCallback : public CReferenced
    {
    public:
        /// The target size for a window of windowWidth × windowHeight.
        virtual void ComputeTargetSize(int windowWidth, int windowHeight, int* width, int* height) = 0;

        /// Resizes the target to ComputeTargetSize of the window size when that differs from
        /// the size seen last; the same size again changes nothing. A negative computed side
        /// becomes 0 (the target's range is then invalid).
        void operator()(CRenderTarget* target, int width, int height);

    protected:
        /// Stores the size as the last one; true when it differs from it.
        bool IsSizeDirty(int width, int height);

    private:
        int m_lastWidth = -1;
        int m_lastHeight = -1;
    };

    ~CRenderTarget() override;

    virtual void SetRange(unsigned int width, unsigned int height);
    /// Width and height both non-zero.
    virtual bool GetIsRangeValid() const;
    virtual void SetIsEnableMultiSamples(bool enable);
    /// Switches the device's multisampling to the description's flag; the backend's targets
    /// also bind themselves for drawing. The integer is for the backend (a colour buffer,
    /// face or layer; -1 for all or the default).
    virtual void BeginDrawToTarget(CGraphicsDevice* device, int drawIndex);
    virtual void EndDrawToTarget(CGraphicsDevice* device);
    /// readIndex: the colour buffer read from.
    virtual void BeginReadFromTarget(CGraphicsDevice* device, unsigned int readIndex);
    virtual void EndReadFromTarget(CGraphicsDevice* device);

    unsigned int GetWidth() const { return m_desc.width; }
    unsigned int GetHeight() const { return m_desc.height; }
    const CRenderTargetDesc& GetRenderTargetDesc() const { return m_desc; }
    EnTagetType GetType() const { return m_type; }
    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    bool GetIsEnableMultiSamples() const { return m_desc.multiSample; }
    CResizeCallback* GetResizeCallback() const { return m_resizeCallback.get(); }
    /// The valid flag and a valid range.
    bool IsValid() const { return m_valid && GetIsRangeValid(); }

    /// The target takes a reference on the callback (null: none) and lets the old one go.
    void SetResizeCallback(CResizeCallback* callback);
    /// On: a new default callback with the ratios follows the window size. Off: the
    /// callback, whichever it is, goes and none remains.
    void SetAutoResize(bool on, float widthRatio, float heightRatio);

    /// Copies this target into the destination: the buffers both keep (a texture target
    /// keeps the buffers of its type, every other kind all three), from the colour buffer
    /// readIndex into the draw index's, scaled to the destination's size, filtered
    /// linearly when asked. The buffer type is not used. Throws CErrorException for a
    /// null device or destination.
    void CopyToTarget(CGraphicsDevice* device, CRenderTarget* destination, FrameBufferType type, bool filter,
                      unsigned int readIndex, int drawIndex);

protected:
    /// R8G8B8A8, DF_DEFAULT, SF_DEFAULT, multisampled with 4 samples.
    CRenderTarget(unsigned int width, unsigned int height);
    CRenderTarget(unsigned int width, unsigned int height, unsigned int depth);
    explicit CRenderTarget(const CRenderTargetDesc& desc);
    /// An all-zero description.
    CRenderTarget() = default;

    CRenderTargetDesc m_desc;
    EnTagetType m_type = TARGET_WINDOW;
    bool m_valid = true;

private:
    CRefPtr<CResizeCallback> m_resizeCallback;
    std::wstring m_name;
};

/// Follows the window size scaled by two ratios.
class BRANNICK_API CDefaultResizeCallback : public CRenderTarget::CResizeCallback
{
public:
    CDefaultResizeCallback(float widthRatio, float heightRatio) : m_widthRatio(widthRatio), m_heightRatio(heightRatio)
    { }

    /// windowWidth × width ratio and windowHeight × height ratio, truncated.
    void ComputeTargetSize(int windowWidth, int windowHeight, int* width, int* height) override;

private:
    float m_widthRatio;
    float m_heightRatio;
};

/// The window of a graphics context: 1 × 1 with the target defaults until resized, and
/// resized with the window (ratios 1 and 1). Valid only with a context.
class BRANNICK_API CWindowTarget : public CRenderTarget
{
public:
    /// The context is the device's, which outlives the target.
    explicit CWindowTarget(CGraphicsContext* context);

    CGraphicsContext* GetContext() const { return m_context; }

private:
    CGraphicsContext* m_context;
};

/// A buffer drawn into off screen.
class BRANNICK_API COffscreenBufferTarget : public CRenderTarget
{
public:
    explicit COffscreenBufferTarget(const CRenderTargetDesc& desc);
};

/// A target drawn into a texture that later passes sample. The backend makes the texture
/// (named as it is told, of the texture type it is given) and sets it; the target holds it
/// and takes it out of the texture manager when it goes.
class BRANNICK_API CTextureTarget : public CRenderTarget
{
public:
    /// The name and the texture type are the backend's to use.
    CTextureTarget(const std::wstring& name, const CRenderTargetDesc& desc, bool useOffscreenBuffer, EnTextureType type,
                   FrameBufferType bufferType);
    /// Unloads the texture and removes it from the texture manager by its name.
    ~CTextureTarget() override;

    /// The colour texture, or for a target of depth alone its depth texture; null until the
    /// backend sets it.
    CTexture* GetTexture() const { return m_texture.get(); }
    FrameBufferType GetBufferType() const { return m_bufferType; }
    void SetBufferType(FrameBufferType type) { m_bufferType = type; }
    bool GetIsUseOffscreenBuffer() const { return m_useOffscreenBuffer; }

protected:
    CRefPtr<CTexture> m_texture;

private:
    FrameBufferType m_bufferType;
    bool m_useOffscreenBuffer;
};

/// Up to 8 colour buffers drawn at once, each an off-screen buffer, a texture or the back
/// buffer of the window, and a depth buffer that may be a texture. The backend adds and
/// removes the buffers themselves (the pure operations) and sets the back-buffer index and
/// the depth texture; the target holds the textures and takes them out of the texture
/// manager when they go.
class BRANNICK_API CMultiTarget : public CRenderTarget
{
public:
    static constexpr std::size_t c_maxColorBuffers = 8;
    static constexpr std::uint32_t c_noBackBuffer = 0xFFFFFFFF;

    struct ColorBuffer
    {
        bool isBackBuffer = false;
        /// The texture's EnPixelFormat, the value the backend answered for a buffer without
        /// texture, or 0 for the back buffer.
        std::uint32_t format = 0;
        CRefPtr<CTexture> texture;
    };

    /// The last name is not kept.
    CMultiTarget(const CRenderTargetDesc& desc, const std::wstring& resourceName, const std::wstring& depthTextureName);
    /// Unloads every texture, the depth texture too, and removes it from the texture manager
    /// by its name.
    ~CMultiTarget() override;

    /// Appends the window's back buffer; false (nothing changes) when the target has one
    /// already, holds 8 colour buffers or the device is null.
    bool AddBackColorBuffer(CGraphicsDevice* device);
    /// Appends an off-screen colour buffer, a texture when asked; false (nothing changes)
    /// when the target holds 8 colour buffers, or when the backend makes no texture.
    bool AddOffsreenColorBuffer(EnPixelFormat format, bool withTexture);
    /// Removes the colour buffer (a texture also from the texture manager); the later ones
    /// move down. False for an index beyond the buffers.
    bool RemoveColorBuffer(unsigned int index);
    /// Throws CErrorException for an index beyond the buffers or a buffer without texture.
    CTexture* GetColorBufferTexture(unsigned int index) const;
    /// Throws CErrorException when the depth buffer is not a texture.
    CTexture* GetDepthBufferTexture() const;
    std::size_t GetColorBufferCount() const { return m_colorBuffers.size(); }

protected:
    /// Throws std::out_of_range for an index beyond the buffers.
    const ColorBuffer& GetColorBuffer(unsigned int index) const { return m_colorBuffers.at(index); }

    // The backend's side of the colour buffers. The buffer being added goes after the
    // present ones; the one being removed is still in the list.
    virtual CTexture* AddOffscreenColorTextureImpl(EnPixelFormat format, bool withTexture) = 0;
    virtual std::uint32_t AddOffscreenColorBufferImpl(EnPixelFormat format, bool withTexture) = 0;
    virtual void AddBackColorBufferImpl(CGraphicsDevice* device) = 0;
    virtual void RemoveOffscreenColorBufferImpl(unsigned int index) = 0;
    virtual void RemoveBackColorBufferImpl(unsigned int index) = 0;

    std::vector<ColorBuffer> m_colorBuffers;
    /// Set by the backend.
    CRefPtr<CTexture> m_depthTexture;
    std::wstring m_resourceName;
    /// The back buffer's place among the colour buffers; set by the backend.
    std::uint32_t m_backBufferIndex = c_noBackBuffer;
};

/// The render system's maker and keeper of render targets, supplied by the backend (one per
/// render system). It holds a reference to every target it made until the target is
/// destroyed through it; it does not look targets up by name (the pass chain does). Frame
/// thread only.
class BRANNICK_API CRenderTargetManager
{
public:
    /// The selected render system's target manager; null without a registry or factory.
    /// Asked again on every call.
    static CRenderTargetManager* GetInstance();

    CRenderTargetManager(const CRenderTargetManager&) = delete;
    CRenderTargetManager& operator=(const CRenderTargetManager&) = delete;
    /// Releases every target it holds.
    virtual ~CRenderTargetManager();

    // Each makes the target through the backend, names it and keeps it; a null answer of
    // the backend is passed on and nothing is kept.
    CWindowTarget* CreateWindowTarget(CGraphicsContext* context, const std::wstring& name);
    COffscreenBufferTarget* CreateOffscreenBufferTarget(const CRenderTargetDesc& desc, const std::wstring& name);
    CTextureTarget* CreateTextureTarget(const CRenderTargetDesc& desc, const std::wstring& textureName,
                                        const std::wstring& targetName, bool useOffscreenBuffer, EnTextureType type,
                                        FrameBufferType bufferType, bool flag);
    CMultiTarget* CreateMultiTarget(const CRenderTargetDesc& desc, const std::wstring& resourceName,
                                    const std::wstring& targetName, const std::wstring& depthTextureName);

    /// Lets the manager's reference go; the target is destroyed when nobody else holds it
    /// (also one the manager did not make). Null does nothing.
    void DestoryRenderTarget(CRenderTarget* target);
    /// Lets every target go.
    void DestoryAll();

protected:
    CRenderTargetManager() = default;

    virtual CWindowTarget* CreateWindowTargetImpl(CGraphicsContext* context, const std::wstring& name) = 0;
    virtual COffscreenBufferTarget* CreateOffscreenBufferTargetImpl(const CRenderTargetDesc& desc,
                                                                    const std::wstring& name) = 0;
    /// The last flag is the backend's to use.
    virtual CTextureTarget* CreateTextureTargetImpl(const CRenderTargetDesc& desc, const std::wstring& textureName,
                                                    bool useOffscreenBuffer, EnTextureType type,
                                                    FrameBufferType bufferType, bool flag) = 0;
    virtual CMultiTarget* CreateMultiTargetImpl(const CRenderTargetDesc& desc, const std::wstring& resourceName,
                                                const std::wstring& depthTextureName) = 0;

private:
    struct ByAddress
    {
        using is_transparent = void;
        bool operator()(const CRenderTarget* a, const CRenderTarget* b) const
        {
            return std::less<const CRenderTarget*>()(a, b);
        }
    };

    /// Names the new target and keeps it; answers it (null stays null).
    template <class Target>
    Target* Keep(Target* target, const std::wstring& name);

    std::set<CRefPtr<CRenderTarget>, ByAddress> m_targets;
};

} // namespace kbe
