#pragma once

#include "GLContext.h"

#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe {

class CGLGraphicsContext;
class CGraphicsDevice;
class CRenderTarget;

/// The graphics context of a device of this backend whose context shares the objects of
/// the resource context, made current on the calling thread. Throws CErrorException for a
/// null device or one of another backend or factory.
CGLGraphicsContext& CurrentContextOf(CGraphicsDevice* device, const CGLContext& resources);

/// A framebuffer object of one context (framebuffer objects are not shared). It is made in
/// the context that uses it; used from another context, or after its context was
/// destroyed, it is made anew there. Deleted in its context while that still exists.
class CGLContextFrameBuffer
{
public:
    CGLContextFrameBuffer() = default;
    ~CGLContextFrameBuffer() { Release(); }
    CGLContextFrameBuffer(const CGLContextFrameBuffer&) = delete;
    CGLContextFrameBuffer& operator=(const CGLContextFrameBuffer&) = delete;

    /// Makes the object in the current context when it has none there; true when it is new
    /// (and has no attachments).
    bool Use(const CGLContext& current);
    GLuint Name() const { return m_name; }
    void Release() noexcept;

private:
    GLuint m_name = 0;
    const CGLContext* m_context = nullptr;
    std::weak_ptr<const void> m_lifetime;
};

/// One buffer of a render target.
struct CGLTargetBuffer
{
    /// The internal format OpenGL keeps the pixels in: a colour format, or a depth, stencil
    /// or depth-stencil format. 0: the buffer has no storage and nothing is drawn into it.
    GLenum format = 0;
    /// The texture later passes sample, which the target draws into; null for a buffer that
    /// is drawn into only.
    CRefPtr<CTexture> texture;
    /// A renderbuffer of someone else's that is attached as it is (the window's colour
    /// buffer); 0 for none.
    GLuint external = 0;
};

/// The buffers one render target draws into and reads from: up to 8 colour buffers and a
/// depth-stencil buffer, each a texture, a renderbuffer of the target's own or someone
/// else's, joined by a framebuffer object in the context of the device that draws. Size
/// and multisampling follow the target's description, read at every binding; textures take
/// the size too. Multisampled, the target draws into multisampled renderbuffers of its own
/// and resolves them into its textures after drawing; reading then reads the textures. A
/// change takes effect at the next binding, where renderbuffers are made anew and
/// attachments refreshed as needed; textures are brought up to date (Touch) at every
/// binding. A buffer that cannot be made, a size of 0 or an incomplete framebuffer is
/// logged (level 0, once until it changes) and binds nothing: the drawing is lost. Owned
/// by its target; frame thread.
class CGLTargetBuffers
{
public:
    /// resources: the factory's resource context, whose share group the textures and the
    /// renderbuffers belong to; maxSamples: the driver's most.
    CGLTargetBuffers(const CRenderTarget& owner, std::shared_ptr<const CGLContext> resources, GLsizei maxSamples);
    ~CGLTargetBuffers();
    CGLTargetBuffers(const CGLTargetBuffers&) = delete;
    CGLTargetBuffers& operator=(const CGLTargetBuffers&) = delete;

    void AddColour(CGLTargetBuffer buffer);
    void RemoveColour(std::size_t index);
    std::size_t ColourCount() const { return m_colours.size(); }
    void SetDepthStencil(CGLTargetBuffer buffer);
    /// Takes a new size or sample count of the description now rather than at the next
    /// binding: a texture that is sampled or read before the target is drawn into again has
    /// the new size (and, when the size is not 0, storage of it).
    void FollowResize();

    /// Binds the framebuffer for drawing: into every colour buffer when colour is negative,
    /// else into that one alone. layer: the face of a cube map, the layer of an array or the
    /// slice of a volume that the textures are drawn into. Throws CErrorException for a
    /// colour index beyond the buffers.
    void BeginDrawing(CGraphicsDevice* device, int colour, GLint layer);
    /// Resolves a multisampled drawing into the textures and binds the window again.
    void EndDrawing(CGraphicsDevice* device);
    /// Binds the framebuffer for reading from the colour buffer (none for a target without
    /// colour). Throws CErrorException for a colour index beyond the buffers.
    void BeginReading(CGraphicsDevice* device, unsigned int colour);
    /// Binds the window for reading again.
    void EndReading(CGraphicsDevice* device);

private:
    /// One buffer with what the target made for it.
    struct CSlot
    {
        CGLTargetBuffer buffer;
        GLuint renderBuffer = 0; ///< own: for a buffer without texture, or when multisampled
        GLuint attached = 0; ///< the texture object attached last
    };

    /// Brings the buffers and framebuffers up to date in the current context; false (logged)
    /// when the target cannot be drawn into.
    bool Prepare(const CGLContext& current, GLint layer);
    /// Takes the description's size and samples; false when they are those in use.
    bool FollowDescription();
    bool MakeRenderBuffers();
    void DeleteRenderBuffers() noexcept;
    /// A layout change: the renderbuffers go and are made anew at the next binding.
    void Relayout();
    /// Attaches every buffer: the draw framebuffer takes the renderbuffers of a
    /// multisampled target, the resolve framebuffer its textures.
    void Attach();
    /// Whether the textures are drawn through renderbuffers and resolved into afterwards.
    bool Resolves() const;
    bool NeedsRenderBuffer(const CSlot& slot) const;
    void AttachDrawn(GLenum attachment, CSlot& slot);
    void AttachTexture(GLuint frameBuffer, GLenum attachment, CSlot& slot);
    void Resolve();
    GLuint ReadFrameBuffer(unsigned int colour) const;
    /// Throws CErrorException for an index beyond the colour buffers.
    void CheckColour(std::size_t colour) const;
    bool IsComplete(GLuint frameBuffer);
    void Fail(const std::wstring& reason);

    template <class F>
    void ForEachSlot(F&& f)
    {
        for (CSlot& slot : m_colours)
            f(slot);
        f(m_depthStencil);
    }

    const CRenderTarget& m_owner;
    std::shared_ptr<const CGLContext> m_resources;
    GLsizei m_maxSamples;
    GLsizei m_width = 0;
    GLsizei m_height = 0;
    GLsizei m_samples = 0;
    GLint m_layer = 0;
    std::vector<CSlot> m_colours;
    CSlot m_depthStencil;
    CGLContextFrameBuffer m_draw;
    CGLContextFrameBuffer m_resolve;
    bool m_renderBuffersReady = false;
    bool m_attached = false;
    bool m_complete = false;
    std::wstring m_lastFailure;
};

} // namespace kbe
