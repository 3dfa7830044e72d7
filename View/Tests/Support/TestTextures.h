#pragma once

// Recording textures for the test backend: they log the resource steps and keep what was
// uploaded, the way a GPU would hold it, so that tests can read it back.

#include "Support/CallLog.h"

#include <Brannick/GTexture.h>

#include <cstdint>
#include <vector>

namespace kbe::test {

/// Pixels as the recording "GPU" stores them: red, green, blue, alpha bytes per texel, the
/// bottom row first.
struct CTestSurface
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class CTestTexture : public CTexture
{
public:
    CTestTexture(CResourceManager* manager, const std::wstring& name, std::uint64_t handle, CCallLog& log);

    /// One surface per source image after the last load (a back-buffer copy fills the first).
    const std::vector<CTestSurface>& Surfaces() const { return m_surfaces; }
    /// The pixel read-back the engine uses, for tests to call directly.
    bool ReadBack(std::vector<std::uint8_t>& pixels)
    {
        pixels.resize(std::size_t(GetWidth() * GetHeight() * 4));
        return ReadPixelsImpl(pixels.data());
    }

protected:
    bool GenerateImpl() override;
    /// Uploads every source image as a GPU would: its bytes read in the layout
    /// CImage::GetLayoutFormat gives, stored as RGBA.
    bool LoadImpl() override;
    bool UnloadImpl() override;
    bool FreeImpl() override;
    /// Converts the pixels from the texture's format into the first surface; false without
    /// one of the texture's size.
    bool UpdateRegionImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                          const void* data) override;
    /// The first surface as blue, green, red, alpha; false without one of the texture's size.
    bool ReadPixelsImpl(std::uint8_t* pixels) override;
    /// Copies the rectangle out of the manager's back buffer; false when it reaches outside.
    bool CopyFromBackBufferImpl(CGraphicsDevice* device, std::int32_t x, std::int32_t y, std::uint32_t width,
                                std::uint32_t height) override;

private:
    CCallLog& m_log;
    std::vector<CTestSurface> m_surfaces;
};

class CTestTextureManager : public CTextureManager
{
public:
    explicit CTestTextureManager(CCallLog& log) : m_log(log) { }
    ~CTestTextureManager() override;

    /// What a back-buffer copy reads; tests fill it.
    CTestSurface& BackBuffer() { return m_backBuffer; }

protected:
    CResource* CreateImpl(const std::wstring& name, std::uint64_t handle) override;
    void UnloadImpl(CResource* resource) override;

private:
    CCallLog& m_log;
    CTestSurface m_backBuffer;
};

} // namespace kbe::test
