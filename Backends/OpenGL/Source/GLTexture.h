#pragma once

#include "GLContext.h"
#include "GLTranslate.h"

#include <Brannick/GTexture.h>

#include <GL/gl.h>

#include <array>
#include <memory>
#include <string>

namespace kbe {

/// A texture object of the resource context's share group. Loading specifies the storage
/// anew and unloading gives it up; the object, and its name, stay from generation to free
/// (only a change of target, by type or multisampling, brings a new one). Loading uploads the source images: one image
/// for a 2D texture, six faces for a cube map (in the list's order: +x, -x, +y, -y, +z, -z), one layer per image for a
/// 2D array, the slices of the first image for a volume. The GPU copy takes the layout of the images
/// (CImage::GetLayoutFormat) and their size, which must be the texture's; without images it is the texture's size and
/// format, uninitialised (for targets and copies). Mipmapped textures get their levels from the driver; others keep a
/// single level. A load that fails logs why (once, until a load succeeds) and leaves the
/// texture generated. Frame thread (or a host thread while loading, not at the same time);
/// each step runs in the thread's context when it belongs to the share group, else in the
/// resource context.
class CGLTexture final : public CTexture
{
public:
    CGLTexture(CResourceManager* manager, const std::wstring& name, std::uint64_t handle,
               std::shared_ptr<const CGLContext> context);
    ~CGLTexture() override;

    /// 0 until generated.
    GLuint Name() const { return m_name; }
    /// The target to bind the object to: the one it has, or for an object not bound yet the
    /// one of the texture's type, which the object then keeps. 0 before the texture is
    /// generated and for a type OpenGL has no texture of.
    GLenum BindingTarget();

protected:
    bool GenerateImpl() override;
    bool LoadImpl() override;
    /// Gives the storage up; the object stays until the texture is freed.
    bool UnloadImpl() override;
    bool FreeImpl() override;
    /// The first face, layer or slice of the first level, as blue, green, red, alpha bytes
    /// and the bottom row first, as a shader would read it; false for a texture that is not
    /// loaded, has no colour, is multisampled or has another size than the texture says.
    bool ReadPixelsImpl(std::uint8_t* pixels) override;
    /// glTexSubImage of level 0 of a 2D texture in the transfer format of its GPU copy; the
    /// other levels are made again. False for other kinds of texture and for a GPU copy whose
    /// format OpenGL cannot take from memory as it is.
    bool UpdateRegionImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                          const void* data) override;
    /// Copies the rectangle, x and y from the bottom left, of the framebuffer the device
    /// reads from (its window, or the target bound for reading), resolving a multisampled
    /// one, into a 2D texture of that size in the texture's colour format. False for
    /// another device, another kind of texture or a rectangle that does not lie inside.
    bool CopyFromBackBufferImpl(CGraphicsDevice* device, std::int32_t x, std::int32_t y, std::uint32_t width,
                                std::uint32_t height) override;

private:
    /// The texture's target, size, and how it keeps its pixels.
    struct CShape
    {
        GLenum target = 0;
        GLsizei width = 0;
        GLsizei height = 0;
        GLsizei depth = 1; ///< slices of a volume, layers of an array, 6 for a cube map
        CGLPixelFormat format;
    };

    bool IsMultisampled() const { return GetIsEnableMultiSample() && GetSamplesWhenEnableMultiSample() > 0; }
    /// The shape a load gives the texture, or the reason it cannot have one.
    bool Describe(CShape& shape, std::wstring& refusal) const;
    /// An object for the target: a new one when the current one has another target.
    void UseTarget(GLenum target);
    /// Specifies level 0 of every face, layer or slice anew, uninitialised.
    void Specify(const CShape& shape);
    /// One level of the bound texture at the size given.
    void SpecifyLevel(const CShape& shape, GLint level, GLsizei width, GLsizei height, GLsizei depth);
    bool Upload(const CShape& shape, std::wstring& refusal);
    /// Levels and swizzle after the storage was specified.
    void Finish(const CShape& shape);
    /// Logs the reason of a failed load when it differs from the last one.
    void Refuse(const std::wstring& refusal);

    std::shared_ptr<const CGLContext> m_context;
    GLuint m_name = 0;
    GLenum m_target = 0; // 0 until the object was first bound
    CShape m_shape; // of the GPU copy; target 0 while it has none
    GLint m_levels = 0; // of the GPU copy
    std::wstring m_lastRefusal;
};

/// The OpenGL backend's texture registry; makes CGLTexture objects. Owned by the factory.
/// Frame thread.
class CGLTextureManager final : public CTextureManager
{
public:
    explicit CGLTextureManager(std::shared_ptr<const CGLContext> context) : m_context(std::move(context)) { }
    /// The textures point back at the manager: they go while it still exists.
    ~CGLTextureManager() override;

protected:
    CResource* CreateImpl(const std::wstring& name, std::uint64_t handle) override;
    void UnloadImpl(CResource* resource) override;

private:
    std::shared_ptr<const CGLContext> m_context;
};

} // namespace kbe
