#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GResource.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CGraphicsDevice;

enum EnTextureType : std::int32_t
{
    TEX_TYPE_2D = 1,
    TEX_TYPE_3D = 2, ///< volume
    TEX_TYPE_CUBE_MAP = 3, ///< six faces
    TEX_TYPE_2D_ARRAY = 4 ///< a list of images of any length
};

enum EnTextureUsage : std::int32_t
{
    TU_STATIC = 0,
    TU_MIPMAP = 1,
    TU_RENDERTARGET = 2
};

/// The depth-buffer format of depth textures and targets; the backend gives the values their
/// meaning.
enum EnDepthFormat : std::int32_t
{
    DF_NONE = 0, ///< no depth buffer (a depth texture takes DF_DEFAULT)
    DF_DEFAULT = 2, ///< 24 bits
    DF_FLOAT32 = 3, ///< 32-bit floating point
    DF_DEPTH24_STENCIL8 = 4 ///< 24 bits with 8 stencil bits
};

/// The engine side of one GPU texture: its kind, size, pixel format, usage and the CPU images
/// its data comes from. The backend derives from it and implements the resource steps (create
/// the GPU object, upload the images, read pixels back). Changing a parameter only marks the
/// texture; the reload happens at the next Touch.
///
/// Upload rule for backends: the bytes of a source image are laid out as
/// CImage::GetLayoutFormat(image->GetPixelFormat()) says, the bottom row first.
///
/// Frame thread (and a host thread while loading, not at the same time).
class BRANNICK_API CTexture : public CResource
{
public:
    enum EnCompressionHintMode : std::int32_t
    {
        COMPRESSION_HINT_NONE = 0
    };

    CTexture(CResourceManager* manager, const std::wstring& name, std::uint64_t handle);
    ~CTexture() override;

    virtual void SetTextureType(EnTextureType type);
    /// No reload.
    virtual void SetTexturePermanentMemery(bool permanent);
    /// Attaches one image, scaled down to the maximum texture size when larger; the texture
    /// takes a reference. Null detaches the images (true). An invalid image is refused (false,
    /// nothing changes) and released when nobody else holds it. The image the texture already
    /// starts with changes nothing. An image that others hold too is never scaled in place: a
    /// scaled copy is attached instead.
    virtual bool InitByImage(CImage* image);
    /// Attaches a list: a cube map takes exactly six images, a 2D array any number, other
    /// types none (false). An empty list detaches the images; a list holding a null or invalid
    /// image is refused (false, nothing changes).
    virtual bool InitByImageList(const std::vector<CRefPtr<CImage>>& images);
    /// Fills the texture from a rectangle of the back buffer, generating it first when needed;
    /// the texture then counts as loaded.
    virtual bool LoadDataFromBackBuffer(CGraphicsDevice* device, std::int32_t x, std::int32_t y, std::uint32_t width,
                                        std::uint32_t height);
    virtual bool IsComplete() const { return true; }

    /// Writes a rectangle of pixels in the texture's format, tightly packed, the first data row
    /// at row y (rows counted from the bottom, as v counts). False, nothing written, for null
    /// data, an empty rectangle or one that does not lie inside the texture, a texture that
    /// is not loaded, or when the backend cannot.
    bool UpdateRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, const void* data);
    /// InitByImage with the image of a file; false (nothing changes) when it cannot be read.
    bool InitByImageFile(const std::wstring& fileName);
    /// The first source image through CImage::SaveToFile, or else the read-back pixels.
    bool SaveToFile(const wchar_t* path);

    // Setters that request a reload when the value differs.
    void SetCompressionHintMode(EnCompressionHintMode mode);
    void SetWidth(std::uint64_t width);
    void SetHeight(std::uint64_t height);
    void SetDepth(std::uint64_t depth);
    void SetIsEnableMultiSample(bool enable);
    void SetSamplesWhenEnableMultiSample(std::uint32_t samples);
    // Setters that always request a reload.
    void SetFormat(EnPixelFormat format);
    void SetDataType(EnPixelDataType type);
    void SetDepthFormat(EnDepthFormat format);
    void SetUsage(EnTextureUsage usage);
    void SetIsDataFromImage(bool fromImage);
    /// Stores the pointer (the caller keeps the matrix alive); no reload.
    void SetUseTranform(const CMatrix4<float>* transform) { m_transform = transform; }

    EnTextureType GetTextureType() const { return m_type; }
    EnTextureUsage GetUsage() const { return m_usage; }
    EnCompressionHintMode GetCompressionHintMode() const { return m_compressionHint; }
    const std::vector<CRefPtr<CImage>>& GetImageSource() const { return m_images; }
    std::uint64_t GetWidth() const { return m_width; }
    std::uint64_t GetHeight() const { return m_height; }
    std::uint64_t GetDepth() const { return m_depth; }
    EnPixelFormat GetFormat() const { return m_format; }
    EnPixelDataType GetDataType() const { return m_dataType; }
    bool GetIsDataFromImage() const { return m_dataFromImage; }
    bool GetIsSucceedCompressed() const { return m_succeedCompressed; }
    bool GetTexturePermanentMemery() const { return m_permanentMemory; }
    const CMatrix4<float>* GetUseTranform() const { return m_transform; }
    EnDepthFormat GetDepthFormat() const { return m_depthFormat; }
    bool GetIsEnableMultiSample() const { return m_multiSample; }
    std::uint32_t GetSamplesWhenEnableMultiSample() const { return m_samples; }
    /// 6 for a cube map, else 1.
    std::uint32_t GetNumFaces() const { return m_type == TEX_TYPE_CUBE_MAP ? 6u : 1u; }

    /// max(1, floor(log2(max(width, height, depth)))), 0 when any is 0.
    static std::uint32_t GetMaxMipmaps(std::uint64_t width, std::uint64_t height, std::uint64_t depth);

protected:
    std::uint32_t GetMaxMipmaps() const { return GetMaxMipmaps(m_width, m_height, m_depth); }
    /// The image, scaled down to the maximum texture size when it is larger (width and height
    /// clamped on their own, the aspect ratio not kept): in place, or when others may hold the
    /// image (shared) as a scaled copy.
    CRefPtr<CImage> GetRestrictedImage(CImage* image, bool shared);
    /// The caller holds one reference to the image while calling; any further one makes it
    /// shared.
    bool SetSingleImage(CImage* image);
    bool SetImageArray(const std::vector<CRefPtr<CImage>>& images);
    /// Bytes of all faces, in 64 bits.
    std::uint64_t CalculateSize() const override;
    void SetIsSucceedCompressed(bool succeeded) { m_succeedCompressed = succeeded; }

    /// UpdateRegion of a rectangle already checked to lie inside the loaded texture. The
    /// base class writes nothing (false).
    virtual bool UpdateRegionImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                  const void* data);
    /// Fills width × height pixels of 4 bytes, blue, green, red, alpha in memory and the bottom
    /// row first (FreeImage's order), from the GPU copy; false when it cannot.
    virtual bool ReadPixelsImpl(std::uint8_t* pixels) = 0;
    /// Copies the rectangle of the device's back buffer into the GPU copy.
    virtual bool CopyFromBackBufferImpl(CGraphicsDevice* device, std::int32_t x, std::int32_t y, std::uint32_t width,
                                        std::uint32_t height) = 0;

private:
    /// Drops the images and marks the texture as no longer filled from them.
    void DetachImages();

    EnTextureType m_type = TEX_TYPE_2D;
    EnTextureUsage m_usage = TU_MIPMAP;
    EnCompressionHintMode m_compressionHint = COMPRESSION_HINT_NONE;
    std::vector<CRefPtr<CImage>> m_images;
    std::uint64_t m_width = 0;
    std::uint64_t m_height = 0;
    std::uint64_t m_depth = 0;
    EnPixelFormat m_format = PF_R8G8B8A8;
    EnPixelDataType m_dataType = PDT_UBYTE;
    bool m_dataFromImage = false;
    bool m_succeedCompressed = false;
    bool m_permanentMemory = false;
    const CMatrix4<float>* m_transform = nullptr; // the caller's
    EnDepthFormat m_depthFormat = DF_DEFAULT;
    bool m_multiSample = false;
    std::uint32_t m_samples = 0;
};

/// The backend's texture registry: finds textures by name and makes them from descriptions,
/// files (plain or in the resource container), images, depth formats and height maps. The
/// backend derives from it and creates its own textures in CreateImpl. Frame thread.
class BRANNICK_API CTextureManager : public CResourceManager
{
public:
    using TextureDataCallback = bool (*)(const std::uint8_t* data, std::uint32_t length, void* userData);

    /// The selected render system's texture manager; null without a registry or factory. Asked
    /// again on every call.
    static CTextureManager* GetInstance();

    /// The smaller of the capabilities' maximum texture size (when a resource context exists)
    /// and the custom maximum.
    std::uint16_t GetMaxTextureSize() const;
    void SetCustomMaxTextureSize(std::uint16_t size) { m_customMaxTextureSize = size; }
    std::uint16_t GetCustomMaxTextureSize() const { return m_customMaxTextureSize; }

    // Each answers the texture registered under the name unchanged, or a new one with the
    // given settings; null when the manager cannot make one.
    virtual CTexture* GetOrCreate(const std::wstring& name, EnTextureType type, std::uint64_t width,
                                  std::uint64_t height, std::uint64_t depth, EnPixelFormat format, EnTextureUsage usage,
                                  EnPixelDataType dataType);
    virtual CTexture* GetOrCreate(const std::wstring& name, EnTextureType type, EnPixelFormat format,
                                  EnTextureUsage usage);
    virtual CTexture* GetOrCreateDepthTexture(const std::wstring& name, EnTextureType type, std::uint64_t width,
                                              std::uint64_t height, std::uint64_t depth, EnDepthFormat depthFormat,
                                              EnPixelDataType dataType);
    /// Named by the file name; the file may be a resource container. Null when it cannot be
    /// read or decoded. An existing texture keeps its usage.
    virtual CTexture* GetOrCreateByFile(const std::wstring& fileName, EnTextureUsage usage);
    /// Named by GenerateDefaultImageName; null for a null or invalid image.
    virtual CTexture* GetOrCreateByImage(CImage* image, EnTextureUsage usage);
    virtual CTexture* GetNormalMapFromFile(const std::wstring& fileName, float heightScale, float sampleRadius);

    /// "Image" followed by the image's address.
    static std::wstring GenerateDefaultImageName(const CImage* image);
    /// Reads a file (plain or a container) and hands its bytes to the callback; false for a
    /// null callback, an empty path or a file that cannot be read, else the callback's answer.
    static bool TextureHelper(const std::string& path, TextureDataCallback callback, void* userData);

protected:
    CTextureManager() = default;

private:
    CTexture* Find(const std::wstring& name) const { return static_cast<CTexture*>(GetByName(name)); }
    CTexture* CreateTexture(const std::wstring& name) { return static_cast<CTexture*>(Create(name)); }
    /// Create and attach the image; the new texture is removed again when it refuses it.
    CTexture* CreateFromImage(const std::wstring& name, CImage* image);

    std::uint16_t m_customMaxTextureSize = 0xFFFF;
};

} // namespace kbe
