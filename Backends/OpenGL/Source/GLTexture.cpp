/*
 * Keeps an engine texture as an OpenGL texture object: it loads, unloads, reads back, updates and
 * fills it from the framebuffer. LoadImpl has Describe turn the settings and images into a shape,
 * Specify allocate the storage, Upload copy the images and Finish set swizzle and mipmaps.
 * CopyFromBackBufferImpl uses Specify and Finish too, with a blit between them. m_shape is
 * recorded once everything has succeeded, and its zero target means that nothing is loaded, which
 * unloading, reading and updating check first. m_name and m_target outlive an unload, so the
 * object can be filled again.
 */
#include "GLTexture.h"

#include "GLError.h"
#include "GLFrameBuffer.h"
#include "GLGraphicsDevice.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>

#include <Orvell/GStdStringTrans.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

namespace kbe {
namespace {

// OpenGL asks for a binding by another constant than the target itself. A target added to the
// backend needs its case here: the default would save the 2D binding and CTextureBinding would put
// that back on the wrong target.
GLenum BindingOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP:
        return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_2D_ARRAY:
        return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_2D_MULTISAMPLE:
        return GL_TEXTURE_BINDING_2D_MULTISAMPLE;
    default:
        return GL_TEXTURE_BINDING_2D;
    }
}

// Binds a texture to its target on the active unit while it lives; the unit's earlier
// binding comes back afterwards, so the bindings the device keeps do not change. OpenGL
// specifies storage that can be specified anew only through a binding.
class CTextureBinding
{
public:
    CTextureBinding(GLenum target, GLuint name) : m_target(target)
    {
        // Must be read before the bind below, or the texture would be saved as its own
        // predecessor.
        glGetIntegerv(BindingOf(target), &m_previous);
        glBindTexture(target, name);
    }
    ~CTextureBinding() { glBindTexture(m_target, GLuint(m_previous)); }
    // A copy would put the earlier binding back a second time, possibly over a newer one.
    CTextureBinding(const CTextureBinding&) = delete;
    CTextureBinding& operator=(const CTextureBinding&) = delete;

private:
    GLenum m_target;
    GLint m_previous = 0;
};

// Pixel transfers between memory and a texture read or write tightly packed rows from
// client memory, whatever alignment and pixel buffer others left set; both come back.
class CPixelTransfer
{
public:
    // pack is true for reading a texture into memory and false for filling one; each direction has
    // its own alignment and buffer.
    explicit CPixelTransfer(bool pack)
        : m_alignmentName(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT),
          m_bufferTarget(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER)
    {
        glGetIntegerv(m_alignmentName, &m_alignment);
        glGetIntegerv(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &m_buffer);
        // At OpenGL's default alignment of 4, a row of 5 pixels with 3 bytes each, 15 bytes, would
        // be stepped as 16 and the rows would shift against each other.
        glPixelStorei(m_alignmentName, 1);
        // While a pixel buffer is bound, OpenGL takes the pointer as an offset into it. Even the
        // null pointer of SpecifyLevel would then mean the start of that buffer and not "no data".
        glBindBuffer(m_bufferTarget, 0);
    }
    ~CPixelTransfer()
    {
        glBindBuffer(m_bufferTarget, GLuint(m_buffer));
        glPixelStorei(m_alignmentName, m_alignment);
    }
    CPixelTransfer(const CPixelTransfer&) = delete;
    CPixelTransfer& operator=(const CPixelTransfer&) = delete;

private:
    GLenum m_alignmentName;
    GLenum m_bufferTarget;
    GLint m_alignment = 4;
    GLint m_buffer = 0;
};

// Does for one read pixel what the texture's swizzle does when a shader samples it. The default
// stands for GL_ONE, the full value.
std::uint8_t Select(GLint selector, const std::uint8_t* rgba)
{
    switch (selector) {
    case GL_RED:
        return rgba[0];
    case GL_GREEN:
        return rgba[1];
    case GL_BLUE:
        return rgba[2];
    case GL_ALPHA:
        return rgba[3];
    case GL_ZERO:
        return 0;
    default:
        return 255;
    }
}

std::wstring Size(std::uint64_t width, std::uint64_t height)
{
    return std::to_wstring(width) + L" x " + std::to_wstring(height);
}

std::wstring FormatName(EnPixelFormat format)
{
    return GStdStringTrans::Utf8ToUnicode(CPixelUtil::GetDescription(format).name);
}

// What OpenGL keeps for a texture without images: the texture's own format, a depth
// texture's depth format.
CGLPixelFormat OwnFormat(const CTexture& texture)
{
    CGLPixelFormat format = ToGL(texture.GetFormat());
    // For PF_DEPTH the depth format decides the storage. The packed 24 and 8 bit type goes only
    // with GL_DEPTH_STENCIL, so format and type change together.
    if (texture.GetFormat() == PF_DEPTH) {
        format.internalFormat = ToGLDepthFormat(texture.GetDepthFormat());
        if (format.internalFormat == GL_DEPTH24_STENCIL8)
            format.format = GL_DEPTH_STENCIL, format.type = GL_UNSIGNED_INT_24_8;
    }
    return format;
}

} // namespace

CGLTexture::CGLTexture(CResourceManager* manager, const std::wstring& name, std::uint64_t handle,
                       std::shared_ptr<const CGLContext> context)
    : CTexture(manager, name, handle), m_context(std::move(context))
{ }

CGLTexture::~CGLTexture()
{
    ReleaseShared(
        *m_context, m_name, [](GLuint name) { glDeleteTextures(1, &name); }, L"texture " + GetName());
}

bool CGLTexture::GenerateImpl()
{
    const CGLSharedScope scope(*m_context);
    // This reserves a name only; the object takes its kind at the first bind, in Specify.
    glGenTextures(1, &m_name);
    return m_name != 0;
}

bool CGLTexture::FreeImpl()
{
    const CGLSharedScope scope(*m_context);
    glDeleteTextures(1, &m_name);
    m_name = 0;
    // The next name has no kind yet, so it may be bound to any target.
    m_target = 0;
    m_shape = {};
    return true;
}

bool CGLTexture::UnloadImpl()
{
    // Nothing is loaded, so there is nothing to empty, and that counts as success.
    if (m_shape.target == 0)
        return true;
    // Does not throw: a lost context is reported as a failed unload, and m_shape stays, since the
    // storage is still there.
    const CGLSharedScope scope(*m_context, std::nothrow);
    if (!scope.Active()) {
        LogGLFailure(L"OpenGL: no context of its share group can be made current to unload texture " + GetName() +
                     L".");
        return false;
    }
    // Every level emptied: the driver lets the storage go and the object, bound wherever
    // it is, stays.
    const CTextureBinding binding(m_shape.target, m_name);
    // Needed although no pixels are sent: with a pixel buffer bound, the null pointer would name
    // data in it.
    const CPixelTransfer unpack(false);
    // Finish counted the levels: m_levels of 4 means levels 0 to 3. Each has its own storage, so
    // emptying level 0 alone would leave the mipmaps allocated.
    for (GLint level = 0; level < m_levels; ++level)
        SpecifyLevel(m_shape, level, 0, 0, 0);
    m_shape = {};
    return true;
}

void CGLTexture::Refuse(const std::wstring& refusal)
{
    // A reason equal to the last one is not logged again, so a texture that is tried over and over
    // does not fill the log. A successful load clears it, after which the same reason is logged
    // anew.
    if (refusal != m_lastRefusal)
        LogGLFailure(L"OpenGL: texture " + GetName() + L" cannot be loaded: " + refusal);
    m_lastRefusal = refusal;
}

// Turns the texture's settings, or its images when it has them, into target, format and size; on
// false, refusal holds the reason. LoadImpl calls it before it touches the texture object, so a
// refusal here leaves earlier contents as they were.
bool CGLTexture::Describe(CShape& shape, std::wstring& refusal) const
{
    const bool multisample = IsMultisampled();
    shape.target = ToGL(GetTextureType(), multisample);
    if (shape.target == 0) {
        refusal = L"OpenGL has no multisampled texture of this type.";
        return false;
    }
    const std::vector<CRefPtr<CImage>>& images = GetImageSource();
    std::uint64_t width = GetWidth(), height = GetHeight(), depth = 1;
    if (GetIsDataFromImage() && !images.empty()) {
        if (multisample) {
            refusal = L"a multisampled texture cannot take images.";
            return false;
        }
        const CImage& first = *images.front();
        // The images do not set the texture's size; they must agree with the one it already has.
        if (first.Width() != width || first.Height() != height) {
            refusal = L"its images are " + Size(first.Width(), first.Height()) + L", the texture " +
                Size(width, height) + L".";
            return false;
        }
        shape.format = ToGL(CImage::GetLayoutFormat(first.GetPixelFormat()), first.GetPixelType());
        const bool layered = GetTextureType() == TEX_TYPE_CUBE_MAP || GetTextureType() == TEX_TYPE_2D_ARRAY;
        if (GetTextureType() == TEX_TYPE_CUBE_MAP && (images.size() != 6 || width != height)) {
            refusal = L"a cube map takes six square images.";
            return false;
        }
        if (layered) {
            depth = images.size();
            // All layers share one storage, and Upload uses the first image's size and format for
            // each of them, so they must be alike.
            for (const CRefPtr<CImage>& image : images)
                if (image->Width() != first.Width() || image->Height() != first.Height() ||
                    image->GetPixelFormat() != first.GetPixelFormat()) {
                    refusal = L"its images differ in size or pixel format.";
                    return false;
                }
        } else if (GetTextureType() == TEX_TYPE_3D) {
            // A volume comes from one image that holds all its slices, so the first image alone
            // counts.
            depth = first.Depth();
        }
    } else {
        shape.format = OwnFormat(*this);
        switch (GetTextureType()) {
        case TEX_TYPE_3D:
        case TEX_TYPE_2D_ARRAY:
            // A depth that was never set, 0, gives one slice or layer.
            depth = std::max<std::uint64_t>(GetDepth(), 1);
            break;
        case TEX_TYPE_CUBE_MAP:
            depth = 6;
            break;
        case TEX_TYPE_2D:
            break;
        }
        if (width == 0 || height == 0) {
            refusal = L"it has neither images nor a size.";
            return false;
        }
    }
    if (shape.format.internalFormat == 0) {
        // Names the format the shape was derived from: the image's when there are images, else the
        // texture's.
        const EnPixelFormat format =
            GetIsDataFromImage() && !images.empty() ? images.front()->GetPixelFormat() : GetFormat();
        refusal = L"OpenGL has no texture of the pixel format " + FormatName(format) + L".";
        return false;
    }
    // Sizes are 64 bits wide here and GLsizei is a signed int, so this has to precede the casts
    // below. What the driver itself can hold shows in the error check of LoadImpl.
    if (width > INT_MAX || height > INT_MAX || depth > INT_MAX) {
        refusal = L"its size " + Size(width, height) + L" is too large.";
        return false;
    }
    shape.width = GLsizei(width);
    shape.height = GLsizei(height);
    shape.depth = GLsizei(depth);
    return true;
}

// Gives a texture that has a name but no storage yet the target its settings ask for, and
// remembers it. If a later load needs another target, UseTarget replaces the object. 0 means there
// is nothing to bind.
GLenum CGLTexture::BindingTarget()
{
    if (m_name != 0 && m_target == 0)
        m_target = ToGL(GetTextureType(), IsMultisampled());
    return m_name != 0 ? m_target : 0;
}

// A texture object keeps the kind of its first bind for good, so one that was 2D and is now a cube
// map needs a new object. m_name may therefore change here, and a name fetched earlier must be
// fetched again. A context of the share group must be current.
void CGLTexture::UseTarget(GLenum target)
{
    if (m_target != 0 && m_target != target) {
        glDeleteTextures(1, &m_name);
        glGenTextures(1, &m_name);
    }
    m_target = target;
}

void CGLTexture::Specify(const CShape& shape)
{
    // Has to precede the binding, since it may replace m_name.
    UseTarget(shape.target);
    const CTextureBinding binding(shape.target, m_name);
    const CPixelTransfer unpack(false);
    // Allocates the base level; the smaller ones are made from it in Finish.
    SpecifyLevel(shape, 0, shape.width, shape.height, shape.depth);
}

// Allocates one level without data, or empties it when the sizes are 0. The caller must have bound
// the texture to the shape's target and cleared the unpack buffer, as Specify and UnloadImpl do.
void CGLTexture::SpecifyLevel(const CShape& shape, GLint level, GLsizei width, GLsizei height, GLsizei depth)
{
    const CGLPixelFormat& f = shape.format;
    const GLint internal = GLint(f.internalFormat);
    switch (shape.target) {
    case GL_TEXTURE_2D:
        glTexImage2D(GL_TEXTURE_2D, level, internal, width, height, 0, f.format, f.type, nullptr);
        break;
    case GL_TEXTURE_CUBE_MAP:
        // The six face targets are consecutive constants, in the order +X, -X, +Y, -Y, +Z, -Z.
        for (GLenum face = 0; face < 6; ++face)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, internal, width, height, 0, f.format, f.type,
                         nullptr);
        break;
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
        glTexImage3D(shape.target, level, internal, width, height, depth, 0, f.format, f.type, nullptr);
        break;
    case GL_TEXTURE_2D_MULTISAMPLE: {
        GLint most = 1;
        glGetIntegerv(f.IsColour() ? GL_MAX_COLOR_TEXTURE_SAMPLES : GL_MAX_DEPTH_TEXTURE_SAMPLES, &most);
        // Asking for more samples than the driver has is an error, so the number is cut: 16 wanted
        // with a limit of 8 gives 8. Colour and depth have limits of their own.
        const GLsizei samples =
            GLsizei(std::min<std::uint64_t>(GetSamplesWhenEnableMultiSample(), std::uint64_t(most)));
        // GL_TRUE fixes the sample positions for all texels; textures attached to one framebuffer
        // must agree in this.
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, f.internalFormat, width, height, GL_TRUE);
        break;
    }
    }
}

bool CGLTexture::Upload(const CShape& shape, std::wstring& refusal)
{
    const std::vector<CRefPtr<CImage>>& images = GetImageSource();
    // A texture without images keeps the storage from Specify with undefined contents, and that is
    // a success.
    if (!GetIsDataFromImage() || images.empty())
        return true;
    const CPixelTransfer unpack(false);
    const bool layered = shape.target == GL_TEXTURE_CUBE_MAP || shape.target == GL_TEXTURE_2D_ARRAY;
    const std::size_t count = layered ? images.size() : 1;
    // A volume's slices lie one after another in its image; every other kind takes one
    // slice per image.
    const GLsizei slices = shape.target == GL_TEXTURE_3D ? shape.depth : 1;
    std::vector<std::uint8_t> converted;
    for (std::size_t i = 0; i < count; ++i) {
        const CImage& image = *images[i];
        const EnPixelFormat layout = CImage::GetLayoutFormat(image.GetPixelFormat());
        const std::uint64_t pixels = std::uint64_t(shape.width) * std::uint64_t(shape.height) * std::uint64_t(slices);
        // The conversion and the driver both read the full size through a plain pointer, so a
        // short image would be read past its end.
        if (image.Size() < CPixelUtil::GetMemorySize(image.Width(), image.Height(), std::uint32_t(slices), layout)) {
            refusal = L"an image holds fewer bytes than its size needs.";
            return false;
        }
        const void* data = image.Data();
        CGLPixelFormat transfer = shape.format;
        // A set uploadAs means the image's layout has to be converted in memory first. Only the
        // transfer's format and type follow the converted pixels; the storage keeps the format
        // Specify gave it. The buffer is reused from layer to layer.
        if (shape.format.uploadAs != PF_UNKNOWN) {
            converted.resize(std::size_t(pixels) * CPixelUtil::GetNumElemBytes(shape.format.uploadAs));
            CPixelUtil::BulkPixelConversion(data, layout, converted.data(), shape.format.uploadAs,
                                            std::uint32_t(pixels));
            data = converted.data();
            transfer = ToGL(shape.format.uploadAs);
        }
        // The third offset is the layer, or the face of a cube map, which this call treats as a
        // layer. For a volume the loop runs once, so the offset is 0 and slices covers its whole
        // depth.
        if (shape.target == GL_TEXTURE_2D)
            glTextureSubImage2D(m_name, 0, 0, 0, shape.width, shape.height, transfer.format, transfer.type, data);
        else
            glTextureSubImage3D(m_name, 0, 0, 0, GLint(i), shape.width, shape.height, slices, transfer.format,
                                transfer.type, data);
    }
    return true;
}

void CGLTexture::Finish(const CShape& shape)
{
    // Set before the early returns below, so that a multisampled or plain texture counts its one
    // level and not those of an earlier load.
    m_levels = 1;
    if (shape.target == GL_TEXTURE_2D_MULTISAMPLE)
        return;
    glTextureParameteriv(m_name, GL_TEXTURE_SWIZZLE_RGBA, shape.format.swizzle.data());
    // A depth texture is sampled as its depth in red, (d, 0, 0, 1), by every language
    // version: GLSL 1.10 programs would otherwise see the compatibility profile's luminance.
    if (!shape.format.IsColour())
        glTextureParameteri(m_name, GL_DEPTH_TEXTURE_MODE, GL_RED);
    glTextureParameteri(m_name, GL_TEXTURE_BASE_LEVEL, 0);
    const bool mipmapped = GetUsage() == TU_MIPMAP && shape.format.IsColour();
    // Must be set before the mipmaps are made, as they are generated up to this level; 1000 is
    // OpenGL's own default. Without mipmaps it is 0, since a mipmapping filter would otherwise
    // find levels missing and the texture incomplete.
    glTextureParameteri(m_name, GL_TEXTURE_MAX_LEVEL, mipmapped ? 1000 : 0);
    if (!mipmapped)
        return;
    glGenerateTextureMipmap(m_name);
    // Layers and faces are not halved; the slices of a volume are.
    const GLsizei depth = shape.target == GL_TEXTURE_3D ? shape.depth : 1;
    // The added one is the base level: 8 x 8 has the levels 8, 4, 2 and 1, three mipmaps and the
    // base. UnloadImpl empties this many levels.
    m_levels = GLint(GetMaxMipmaps(std::uint64_t(shape.width), std::uint64_t(shape.height), std::uint64_t(depth))) + 1;
}

bool CGLTexture::LoadImpl()
{
    CShape shape;
    std::wstring refusal;
    if (!Describe(shape, refusal)) {
        Refuse(refusal);
        return false;
    }
    const CGLSharedScope scope(*m_context);
    // Takes errors left by earlier calls, so that the check after Finish speaks of this load
    // alone.
    TakeGLError();
    Specify(shape);
    if (!Upload(shape, refusal)) {
        Refuse(refusal);
        // Specify has already replaced the earlier storage, so the old shape no longer holds.
        m_shape = {};
        return false;
    }
    Finish(shape);
    // One check covers all the calls since the errors were cleared; running out of memory and a
    // size beyond the driver's limit both show up here.
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        Refuse(L"the driver refuses " + Size(std::uint64_t(shape.width), std::uint64_t(shape.height)) + L" (" +
               GLErrorText(error) + L"); its largest texture is " + std::to_wstring(largest) + L".");
        m_shape = {};
        return false;
    }
    // Recorded last, so the other methods never find the shape of a load that failed.
    m_shape = shape;
    m_lastRefusal.clear();
    return true;
}

// Writes the base level as 4 bytes a pixel in the order blue, green, red, alpha. pixels must have
// room for width x height x 4 bytes, 8192 for 64 x 32. For a volume, an array or a cube map it
// reads the first slice.
bool CGLTexture::ReadPixelsImpl(std::uint8_t* pixels)
{
    // The texture's size may have been set anew since the load; pixels would then be filled for a
    // size other than the one the texture now reports.
    if (m_shape.target == 0 || m_shape.target == GL_TEXTURE_2D_MULTISAMPLE || !m_shape.format.IsColour() ||
        std::uint64_t(m_shape.width) != GetWidth() || std::uint64_t(m_shape.height) != GetHeight())
        return false;
    const std::size_t count = std::size_t(m_shape.width) * std::size_t(m_shape.height);
    const CGLSharedScope scope(*m_context);
    const CPixelTransfer pack(true);
    TakeGLError();
    glGetTextureSubImage(m_name, 0, 0, 0, 0, m_shape.width, m_shape.height, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         GLsizei(count * 4), pixels);
    if (TakeGLError() != GL_NO_ERROR)
        return false;
    // Reading back gives the channels as stored, without the swizzle, so it is applied here. A
    // grey texture kept in red, with the swizzle red, red, red, one, turns a stored 90 into 90,
    // 90, 90, 255.
    const std::array<GLint, 4>& swizzle = m_shape.format.swizzle;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = pixels + i * 4;
        // A copy, because the writes below would overwrite channels that are still to be read.
        const std::uint8_t rgba[4] = {p[0], p[1], p[2], p[3]};
        p[0] = Select(swizzle[2], rgba);
        p[1] = Select(swizzle[1], rgba);
        p[2] = Select(swizzle[0], rgba);
        p[3] = Select(swizzle[3], rgba);
    }
    return true;
}

// data holds tightly packed rows in the format the texture was loaded with. Formats that need
// converting before upload are refused, since nothing is converted here. The sums are made in 64
// bits: x = 4294967295 with width 1 gives 4294967296 and is refused, where 32 bits would wrap to
// 0.
bool CGLTexture::UpdateRegionImpl(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                  const void* data)
{
    if (m_shape.target != GL_TEXTURE_2D || m_name == 0 || m_shape.format.uploadAs != PF_UNKNOWN ||
        std::uint64_t(x) + width > std::uint64_t(m_shape.width) ||
        std::uint64_t(y) + height > std::uint64_t(m_shape.height))
        return false;
    const CGLSharedScope scope(*m_context);
    const CPixelTransfer unpack(false);
    TakeGLError();
    glTextureSubImage2D(m_name, 0, GLint(x), GLint(y), GLsizei(width), GLsizei(height), m_shape.format.format,
                        m_shape.format.type, data);
    // The smaller levels were made from the old base level and would still show it.
    if (m_levels > 1)
        glGenerateTextureMipmap(m_name);
    return TakeGLError() == GL_NO_ERROR;
}

bool CGLTexture::CopyFromBackBufferImpl(CGraphicsDevice* device, std::int32_t x, std::int32_t y, std::uint32_t width,
                                        std::uint32_t height)
{
    const bool multisample = IsMultisampled();
    const CShape shape{GL_TEXTURE_2D, GLsizei(width), GLsizei(height), 1, OwnFormat(*this)};
    if (!dynamic_cast<CGLGraphicsDevice*>(device) || GetTextureType() != TEX_TYPE_2D || multisample ||
        shape.format.internalFormat == 0 || !shape.format.IsColour() || x < 0 || y < 0 || width == 0 || height == 0 ||
        width > INT_MAX || height > INT_MAX)
        return false;
    // The framebuffer to read belongs to the device's context, as framebuffers are not shared
    // between contexts, so this method works there and not in a shared scope.
    device->Context()->MakeCurrent();
    // A device of another factory draws in another share group, where this texture does
    // not exist.
    if (!CGLContext::Current() || !CGLContext::Current()->SharesObjectsWith(*m_context))
        return false;
    GLsizei readWidth = 0, readHeight = 0;
    // Pixels outside the framebuffer would be undefined, so the whole rectangle must lie inside
    // it.
    if (!ReadFramebufferSize(readWidth, readHeight) || std::uint64_t(x) + width > std::uint64_t(readWidth) ||
        std::uint64_t(y) + height > std::uint64_t(readHeight))
        return false;
    GLint source = 0;
    // The blit names its source, so whatever framebuffer is bound for reading now is the one
    // copied.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &source);
    TakeGLError();
    Specify(shape);
    // A blit, unlike a copy, also resolves a multisampled window; it is clipped by the
    // scissor, which the device may have on.
    GLuint target = 0;
    // A framebuffer made for this one copy; the calls by name leave the device's own framebuffer
    // bindings as they are.
    glCreateFramebuffers(1, &target);
    glNamedFramebufferTexture(target, GL_COLOR_ATTACHMENT0, m_name, 0);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(GLuint(source), target, x, y, x + GLint(width), y + GLint(height), 0, 0, GLint(width),
                           GLint(height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glDeleteFramebuffers(1, &target);
    Finish(shape);
    if (TakeGLError() != GL_NO_ERROR) {
        // The earlier storage is gone since Specify, so the texture counts as holding nothing.
        m_shape = {};
        return false;
    }
    m_shape = shape;
    // The engine's size follows the copied rectangle, which also keeps it equal to m_shape, as
    // ReadPixelsImpl requires.
    SetWidth(width);
    SetHeight(height);
    SetDepth(1);
    return true;
}

CGLTextureManager::~CGLTextureManager()
{
    // Done here and not left to the base class, whose destructor runs when this class's overrides
    // and m_context are already gone.
    RemoveAll();
}

CResource* CGLTextureManager::CreateImpl(const std::wstring& name, std::uint64_t handle)
{
    return new CGLTexture(this, name, handle, m_context);
}

void CGLTextureManager::UnloadImpl(CResource* resource)
{
    resource->Unload();
}

unsigned int GetGLName(const CTexture* texture)
{
    // A null texture or one of another render system gives a null cast and so the name 0.
    const auto* own = dynamic_cast<const CGLTexture*>(texture);
    return own ? own->Name() : 0;
}

} // namespace kbe
