/*
 * Keeps a texture's description and source images, and finds or builds textures by name through
 * the manager. Image input passes through SetSingleImage or SetImageArray, which shrink oversized
 * images to the manager's limit, take the dimensions from the result and ask for a reload. Region
 * updates, back buffer copies and pixel reads are checked here and then handed to the Impl
 * methods. The manager's GetOrCreate methods look the name up first, so their other arguments
 * matter only when a texture has to be made.
 */
#include <Brannick/GTexture.h>

#include "Resources/GFreeImageSupport.h"

#include <Brannick/GCryptoResource.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GRenderSystemManager.h>

#include <Orvell/GStdStringTrans.h>

#include <boost/format.hpp>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace kbe {

CTexture::CTexture(CResourceManager* manager, const std::wstring& name, std::uint64_t handle)
    : CResource(manager, name, handle)
{ }

CTexture::~CTexture() = default;

void CTexture::SetTextureType(EnTextureType type)
{
    SetReloading(m_type, type);
}

void CTexture::SetTexturePermanentMemery(bool permanent)
{
    // Only the flag changes here; no reload is requested.
    m_permanentMemory = permanent;
}

void CTexture::SetCompressionHintMode(EnCompressionHintMode mode)
{
    SetReloading(m_compressionHint, mode);
}

void CTexture::SetWidth(std::uint64_t width)
{
    SetReloading(m_width, width);
}

void CTexture::SetHeight(std::uint64_t height)
{
    SetReloading(m_height, height);
}

void CTexture::SetDepth(std::uint64_t depth)
{
    SetReloading(m_depth, depth);
}

void CTexture::SetIsEnableMultiSample(bool enable)
{
    SetReloading(m_multiSample, enable);
}

void CTexture::SetSamplesWhenEnableMultiSample(std::uint32_t samples)
{
    SetReloading(m_samples, samples);
}

void CTexture::SetFormat(EnPixelFormat format)
{
    m_format = format;
    // Requested even when the format is the one already set.
    RequestReload();
}

void CTexture::SetDataType(EnPixelDataType type)
{
    m_dataType = type;
    RequestReload();
}

void CTexture::SetDepthFormat(EnDepthFormat format)
{
    m_depthFormat = format;
    RequestReload();
}

void CTexture::SetUsage(EnTextureUsage usage)
{
    m_usage = usage;
    RequestReload();
}

void CTexture::SetIsDataFromImage(bool fromImage)
{
    m_dataFromImage = fromImage;
    RequestReload();
}

bool CTexture::InitByImage(CImage* image)
{
    // The texture's reference for the length of the call: an image it refuses and nobody
    // else holds is released here instead of being lost.
    const CRefPtr<CImage> held(image);
    return SetSingleImage(image);
}

bool CTexture::UpdateRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                            const void* data)
{
    // The sums are made in 64 bits because 32-bit ones could wrap: x = 0xFFFFFFFF with width 2
    // would give 1 and pass the test. The region may touch the right and bottom edges but not
    // cross them, and the texture must already be loaded.
    if (!data || width == 0 || height == 0 || std::uint64_t(x) + width > m_width ||
        std::uint64_t(y) + height > m_height || GetState() != STATE_LOADED)
        return false;
    return UpdateRegionImpl(x, y, width, height, data);
}

bool CTexture::UpdateRegionImpl(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const void*)
{
    // Refusal is the default, so UpdateRegion reports failure unless a derived class supplies its
    // own upload.
    return false;
}

bool CTexture::InitByImageFile(const std::wstring& fileName)
{
    CImage* image = CImage::CreateImageByFile(fileName);
    return image && InitByImage(image);
}

bool CTexture::InitByImageList(const std::vector<CRefPtr<CImage>>& images)
{
    // A cube map needs exactly one image per face. A 2D array takes any number, and an empty list
    // detaches its images; the other texture types are refused before anything changes.
    if (m_type == TEX_TYPE_CUBE_MAP) {
        if (images.size() != 6)
            return false;
    } else if (m_type != TEX_TYPE_2D_ARRAY) {
        return false;
    }
    return SetImageArray(images);
}

void CTexture::DetachImages()
{
    // Width, height and depth keep their last values, so the texture stays describable without its
    // images.
    m_images.clear();
    m_dataFromImage = false;
    RequestReload();
}

bool CTexture::SetSingleImage(CImage* image)
{
    // A null image is a valid request to detach, not an error.
    if (!image) {
        DetachImages();
        return true;
    }
    if (!image->IsValid())
        return false;
    // Attaching the image that is already first changes nothing and causes no reload. An image
    // that had to be cloned for scaling is not recognised here, since the list holds the clone.
    if (!m_images.empty() && m_images.front() == image)
        return true;
    // InitByImage holds one reference during this call, so a count above 1 means that somebody
    // else uses the image too. In that case an oversized image is cloned before scaling, and the
    // other owner's pixels stay as they are.
    CRefPtr<CImage> attached = GetRestrictedImage(image, image->GetRefCount() > 1);
    m_images.assign(1, attached);
    m_width = attached->Width();
    m_height = attached->Height();
    m_depth = attached->Depth();
    m_dataFromImage = true;
    RequestReload();
    return true;
}

bool CTexture::SetImageArray(const std::vector<CRefPtr<CImage>>& images)
{
    if (images.empty()) {
        DetachImages();
        return true;
    }
    // The whole list is checked before any member is touched, so one null or invalid image leaves
    // the previous images attached.
    if (std::any_of(images.begin(), images.end(), [](const CRefPtr<CImage>& i) { return !i || !i->IsValid(); }))
        return false;
    std::vector<CRefPtr<CImage>> attached;
    attached.reserve(images.size());
    // The caller's list holds the images, so none is scaled in place.
    for (const CRefPtr<CImage>& image : images)
        attached.push_back(GetRestrictedImage(image.get(), true));
    m_images = std::move(attached);
    // The first image alone supplies the dimensions, read after any scaling.
    m_width = m_images.front()->Width();
    m_height = m_images.front()->Height();
    m_depth = m_images.front()->Depth();
    m_dataFromImage = true;
    RequestReload();
    return true;
}

CRefPtr<CImage> CTexture::GetRestrictedImage(CImage* image, bool shared)
{
    // The texture's own manager decides the limit; the selected render system's manager stands in
    // when the resource manager is of another type.
    CTextureManager* manager = dynamic_cast<CTextureManager*>(GetResourceManager());
    if (!manager)
        manager = CTextureManager::GetInstance();
    const std::uint32_t limit = manager ? manager->GetMaxTextureSize() : 0xFFFFu;
    if (image->Width() <= limit && image->Height() <= limit)
        return image;
    // Each side is limited on its own, so the proportions can change: with a limit of 4096, an
    // image of 8192 by 1024 becomes 4096 by 1024.
    const std::uint32_t width = std::min(image->Width(), limit), height = std::min(image->Height(), limit);
    if (!shared) {
        image->Scale(width, height);
        return image;
    }
    CRefPtr<CImage> copy(image->Clone());
    copy->Scale(width, height);
    return copy;
}

bool CTexture::LoadDataFromBackBuffer(CGraphicsDevice* device, std::int32_t x, std::int32_t y, std::uint32_t width,
                                      std::uint32_t height)
{
    // A texture that was only created needs its backend object before pixels can be copied into
    // it. It is marked as loaded only after the copy succeeds, so a failure does not leave it
    // looking filled.
    if (GetState() == STATE_CREATED && !Generate())
        return false;
    if (!CopyFromBackBufferImpl(device, x, y, width, height))
        return false;
    MarkLoaded();
    return true;
}

std::uint64_t CTexture::CalculateSize() const
{
    // The size helper is given 32-bit sides. Clamping keeps a huge 64-bit side huge, where a plain
    // cast could turn it into a small number.
    const auto clamp32 = [](std::uint64_t v) { return std::uint32_t(std::min<std::uint64_t>(v, UINT32_MAX)); };
    const std::uint64_t faceBytes =
        CPixelUtil::GetMemorySize(clamp32(m_width), clamp32(m_height), clamp32(m_depth), m_format);
    return m_type == TEX_TYPE_CUBE_MAP ? faceBytes * 6 : faceBytes;
}

std::uint32_t CTexture::GetMaxMipmaps(std::uint64_t width, std::uint64_t height, std::uint64_t depth)
{
    if (width == 0 || height == 0 || depth == 0)
        return 0;
    const std::uint64_t largest = std::max({width, height, depth});
    // This is the whole part of the base 2 logarithm of the largest side, raised to at least 1.
    // For 1024 the bit width is 11 and the result 10; 600 gives 9; a 1 by 1 texture gives 0, which
    // becomes 1.
    return std::max(1u, std::uint32_t(std::bit_width(largest) - 1));
}

bool CTexture::SaveToFile(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    // An attached image is saved directly, which avoids reading pixels back. For arrays and cube
    // maps this writes the first image only.
    if (!m_images.empty())
        return m_images.front()->SaveToFile(path);
    // FreeImage takes int sizes. The tighter bound on width also keeps the row length of width
    // times 4 bytes within an int.
    if (m_width == 0 || m_height == 0 || m_width > std::uint64_t(INT_MAX / 4) || m_height > std::uint64_t(INT_MAX))
        return false;
    // The file type is settled first, so an unwritable one costs neither a bitmap nor a read of
    // the pixels.
    const FREE_IMAGE_FORMAT format = freeimage::FormatFromFileName(path);
    if (!freeimage::IsWritable(format))
        return false;
    const int width = int(m_width), height = int(m_height);
    const freeimage::BitmapPtr bitmap(FreeImage_Allocate(width, height, 32));
    if (!bitmap)
        return false;
    Touch();
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * std::size_t(height));
    if (!ReadPixelsImpl(pixels.data()))
        return false;
    // FreeImage counts scanlines from the bottom, so the first row read becomes the lowest row of
    // the picture.
    for (int row = 0; row < height; ++row)
        std::memcpy(FreeImage_GetScanLine(bitmap.get(), row), pixels.data() + rowBytes * std::size_t(row), rowBytes);
    // Each depth the format takes, largest first, until one saves: some formats claim 32 bits
    // and then refuse them.
    const std::string nativePath = freeimage::NativePath(path);
    for (unsigned bits : {32u, 24u, 8u})
        if (freeimage::SaveAtDepth(bitmap.get(), format, nativePath, bits))
            return true;
    return false;
}

CTextureManager* CTextureManager::GetInstance()
{
    CRenderSystemFactory* factory = CRenderSystemManager::GetSelectedFactory();
    return factory ? factory->GetTextureManager() : nullptr;
}

std::uint16_t CTextureManager::GetMaxTextureSize() const
{
    // The custom limit can lower what the hardware allows but not raise it. Without a context or
    // capabilities it applies alone.
    std::uint16_t limit = m_customMaxTextureSize;
    if (const CResourceContext* context = CResourceContext::GetInstance())
        if (const CRenderEngineCapabilities* capabilities = context->GetRenderCapabilities())
            limit = std::min(limit, capabilities->GetMaxTextureSize());
    return limit;
}

CTexture* CTextureManager::GetOrCreate(const std::wstring& name, EnTextureType type, std::uint64_t width,
                                       std::uint64_t height, std::uint64_t depth, EnPixelFormat format,
                                       EnTextureUsage usage, EnPixelDataType dataType)
{
    // An existing texture is returned as it is, even if its type, size or format differs from the
    // arguments.
    if (CTexture* texture = Find(name))
        return texture;
    CTexture* texture = CreateTexture(name);
    if (!texture)
        return nullptr;
    texture->SetTextureType(type);
    texture->SetFormat(format);
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetDepth(depth);
    texture->SetUsage(usage);
    texture->SetDataType(dataType);
    return texture;
}

CTexture* CTextureManager::GetOrCreate(const std::wstring& name, EnTextureType type, EnPixelFormat format,
                                       EnTextureUsage usage)
{
    if (CTexture* texture = Find(name))
        return texture;
    // No size is set here; it has to come later, from the setters or from an attached image.
    CTexture* texture = CreateTexture(name);
    if (!texture)
        return nullptr;
    texture->SetTextureType(type);
    texture->SetFormat(format);
    texture->SetUsage(usage);
    return texture;
}

CTexture* CTextureManager::GetOrCreateDepthTexture(const std::wstring& name, EnTextureType type, std::uint64_t width,
                                                   std::uint64_t height, std::uint64_t depth, EnDepthFormat depthFormat,
                                                   EnPixelDataType dataType)
{
    if (CTexture* texture = Find(name))
        return texture;
    CTexture* texture = CreateTexture(name);
    if (!texture)
        return nullptr;
    texture->SetTextureType(type);
    texture->SetDepthFormat(depthFormat);
    // The colour format is fixed to the depth marker, while the real precision is carried by the
    // depth format. Usage is likewise fixed to render target.
    texture->SetFormat(PF_DEPTH);
    texture->SetDataType(dataType);
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetDepth(depth);
    texture->SetUsage(TU_RENDERTARGET);
    return texture;
}

CTexture* CTextureManager::CreateFromImage(const std::wstring& name, CImage* image)
{
    CTexture* texture = CreateTexture(name);
    if (!texture) {
        // Releases an image nobody holds.
        const CRefPtr<CImage> released(image);
        return nullptr;
    }
    // Without the removal, the failed texture would stay registered and a later lookup of the name
    // could return it. A null image does not fail: it yields a texture with no image attached.
    if (!texture->InitByImage(image)) {
        Remove(texture);
        return nullptr;
    }
    return texture;
}

CTexture* CTextureManager::GetOrCreateByFile(const std::wstring& fileName, EnTextureUsage usage)
{
    if (CTexture* texture = Find(fileName))
        return texture;
    CryptoResourceReader reader;
    // A file that reads correctly but holds no bytes is treated like a missing one, before any
    // decoding.
    if (!reader.Read(fileName) || reader.GetDataLength() == 0)
        return nullptr;
    CImage* image = CImage::CreateImageByMemory(reader.GetData(), reader.GetDataLength());
    if (!image)
        return nullptr;
    // CreateFromImage takes over the fresh image on both paths, so nothing has to be released here
    // when it returns null.
    CTexture* texture = CreateFromImage(fileName, image);
    if (texture)
        texture->SetUsage(usage);
    return texture;
}

CTexture* CTextureManager::GetOrCreateByImage(CImage* image, EnTextureUsage usage)
{
    if (!image)
        return nullptr;
    // The name is built from the image's address, so asking again with the same object finds the
    // texture made the first time.
    const std::wstring name = GenerateDefaultImageName(image);
    if (CTexture* texture = Find(name))
        return texture;
    CTexture* texture = CreateFromImage(name, image);
    if (texture)
        texture->SetUsage(usage);
    return texture;
}

CTexture* CTextureManager::GetNormalMapFromFile(const std::wstring& fileName, float heightScale, float sampleRadius)
{
    // The height scale and sample radius count only when the texture is made; the name does not
    // include them, so other values give back the same texture.
    if (CTexture* texture = Find(fileName))
        return texture;
    CImage* image = CImage::CreateNormalMapFromFile(fileName, heightScale, sampleRadius);
    return image ? CreateFromImage(fileName, image) : nullptr;
}

std::wstring CTextureManager::GenerateDefaultImageName(const CImage* image)
{
    return (boost::wformat(L"Image%p") % static_cast<const void*>(image)).str();
}

bool CTextureManager::TextureHelper(const std::string& path, TextureDataCallback callback, void* userData)
{
    if (!callback || path.empty())
        return false;
    CryptoResourceReader reader;
    if (!reader.Read(GStdStringTrans::StringToWString(path)))
        return false;
    // The reader ends with this call, so the callback must copy what it wants to keep. Its result
    // becomes the return value, and an empty file still reaches it.
    return callback(reader.GetData(), reader.GetDataLength(), userData);
}

} // namespace kbe
