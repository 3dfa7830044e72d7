/*
 * Textures that hold their pixels in main memory and write each resource step to a log, so tests
 * can check both what was asked for and what ended up stored. A load turns every source image into
 * an RGBA surface; region updates and read-backs then work on the first surface, and a back-buffer
 * copy replaces the whole list with one surface cut from the manager's buffer. The manager passes
 * its own log on to the textures by reference, so the log has to outlive them all.
 */
#include "Support/TestTextures.h"

#include <Brannick/GImage.h>

#include <Orvell/GStdStringTrans.h>

#include <cstring>

namespace kbe::test {

namespace {

std::string Narrow(const std::wstring& name)
{
    return GStdStringTrans::UnicodeToUtf8(name);
}

} // namespace

CTestTexture::CTestTexture(CResourceManager* manager, const std::wstring& name, std::uint64_t handle, CCallLog& log)
    : CTexture(manager, name, handle), m_log(log)
{ }

bool CTestTexture::GenerateImpl()
{
    m_log.Add(Call("GenerateTexture", Narrow(GetName())));
    return true;
}

bool CTestTexture::LoadImpl()
{
    m_log.Add(Call("LoadTexture", Narrow(GetName()), unsigned(GetImageSource().size())));
    m_surfaces.clear();
    for (const CRefPtr<CImage>& image : GetImageSource()) {
        CTestSurface surface{image->Width(), image->Height(), {}};
        // Widened to std::size_t before multiplying, so the byte count cannot wrap in 32 bits; a 4
        // by 2 image takes 32 bytes.
        surface.rgba.resize(std::size_t(surface.width) * surface.height * 4);
        // "PF_A8B8G8R8" is red, green, blue, alpha in memory.
        CPixelUtil::BulkPixelConversion(
            CPixelBox(surface.width, surface.height, image->Data(), CImage::GetLayoutFormat(image->GetPixelFormat())),
            CPixelBox(surface.width, surface.height, surface.rgba.data(), PF_A8B8G8R8));
        m_surfaces.push_back(std::move(surface));
    }
    return true;
}

bool CTestTexture::UpdateRegionImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                    const void* data)
{
    m_log.Add(Call("UpdateRegion", Narrow(GetName()), x, y, width, height));
    // Before a load or after an unload there is no surface, so the call is logged but answers
    // false.
    if (m_surfaces.empty() || m_surfaces.front().width != GetWidth() || m_surfaces.front().height != GetHeight())
        return false;
    CTestSurface& surface = m_surfaces.front();
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    CPixelUtil::BulkPixelConversion(
        CPixelBox(width, height, const_cast<void*>(data), CImage::GetLayoutFormat(GetFormat())),
        CPixelBox(width, height, rgba.data(), PF_A8B8G8R8));
    // The converted rows are packed without gaps, while the surface rows are surface.width texels
    // apart. With a surface 8 wide, x 2 and y 1, row 0 lands at texel 10, byte 40.
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(surface.rgba.data() + (std::size_t(y + row) * surface.width + x) * 4,
                    rgba.data() + std::size_t(row) * width * 4, std::size_t(width) * 4);
    return true;
}

bool CTestTexture::UnloadImpl()
{
    m_log.Add(Call("UnloadTexture", Narrow(GetName())));
    m_surfaces.clear();
    return true;
}

bool CTestTexture::FreeImpl()
{
    m_log.Add(Call("FreeTexture", Narrow(GetName())));
    return true;
}

bool CTestTexture::ReadPixelsImpl(std::uint8_t* pixels)
{
    m_log.Add(Call("ReadPixels", Narrow(GetName())));
    if (m_surfaces.empty() || m_surfaces.front().width != GetWidth() || m_surfaces.front().height != GetHeight())
        return false;
    const CTestSurface& surface = m_surfaces.front();
    // "PF_A8R8G8B8" is blue, green, red, alpha in memory.
    CPixelUtil::BulkPixelConversion(surface.rgba.data(), PF_A8B8G8R8, pixels, PF_A8R8G8B8,
                                    surface.width * surface.height);
    return true;
}

bool CTestTexture::CopyFromBackBufferImpl(CGraphicsDevice*, std::int32_t x, std::int32_t y, std::uint32_t width,
                                          std::uint32_t height)
{
    m_log.Add(Call("CopyFromBackBuffer", Narrow(GetName()), x, y, width, height));
    const CTestSurface& back = static_cast<CTestTextureManager*>(GetResourceManager())->BackBuffer();
    // Negative origins are turned away before the casts to unsigned. The sums are made in 64 bits
    // because x 1 with width 4294967295 would wrap to 0 in 32 bits and pass.
    if (x < 0 || y < 0 || std::uint64_t(x) + width > back.width || std::uint64_t(y) + height > back.height)
        return false;
    CTestSurface surface{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(surface.rgba.data() + std::size_t(row) * width * 4,
                    back.rgba.data() + (std::size_t(y + row) * back.width + std::size_t(x)) * 4,
                    std::size_t(width) * 4);
    m_surfaces.assign(1, std::move(surface));
    // The texture takes the rectangle's size, which ReadPixelsImpl and UpdateRegionImpl compare
    // with the first surface; with the old size they would answer false.
    SetWidth(width);
    SetHeight(height);
    SetDepth(1);
    return true;
}

CTestTextureManager::~CTestTextureManager()
{
    // The textures point back at the manager: let them go while it still exists.
    RemoveAll();
}

CResource* CTestTextureManager::CreateImpl(const std::wstring& name, std::uint64_t handle)
{
    m_log.Add(Call("CreateTexture", Narrow(name)));
    return new CTestTexture(this, name, handle, m_log);
}

void CTestTextureManager::UnloadImpl(CResource* resource)
{
    resource->Unload();
}

} // namespace kbe::test
