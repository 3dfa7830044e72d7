/*
 * Turns a render target's list of buffers into OpenGL framebuffers and keeps them in step with the
 * target's description, its textures and the context in use. Drawing and reading both go through
 * Prepare, which rebuilds just what has changed and checks the result before anything is bound. A
 * multisampled target with textures has two framebuffers: drawing goes to multisampled
 * renderbuffers, and EndDrawing resolves them into the textures. Renderbuffers belong to the share
 * group, but framebuffers belong to one context, so a change of device makes new ones.
 */
#include "GLRenderTargetBuffers.h"

#include "GLError.h"
#include "GLGraphicsContext.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderTargetManager.h>

#include <Orvell/CErrorException.h>

#include <algorithm>
#include <array>

namespace kbe {
namespace {

constexpr GLenum c_attachmentPoints[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT, GL_DEPTH_STENCIL_ATTACHMENT};

// Where a depth, stencil or depth-stencil format is attached.
GLenum DepthStencilAttachment(GLenum format)
{
    switch (format) {
    case GL_DEPTH24_STENCIL8:
    case GL_DEPTH32F_STENCIL8:
        return GL_DEPTH_STENCIL_ATTACHMENT;
    case GL_STENCIL_INDEX8:
        return GL_STENCIL_ATTACHMENT;
    // Pure depth formats end here, and so does 0 for no buffer, where AttachDrawn then finds
    // nothing to attach.
    default:
        return GL_DEPTH_ATTACHMENT;
    }
}

// The buffers a blit of a depth-stencil format copies.
GLbitfield DepthStencilBits(GLenum format)
{
    switch (DepthStencilAttachment(format)) {
    case GL_DEPTH_STENCIL_ATTACHMENT:
        return GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    case GL_STENCIL_ATTACHMENT:
        return GL_STENCIL_BUFFER_BIT;
    default:
        return GL_DEPTH_BUFFER_BIT;
    }
}

// Blits go through the scissor test, which the device may have on; it is off while it
// lives.
class CNoScissor
{
public:
    CNoScissor() : m_enabled(glIsEnabled(GL_SCISSOR_TEST)) { glDisable(GL_SCISSOR_TEST); }
    ~CNoScissor()
    {
        // The test is switched back on only if it was on before, so the device's own state
        // survives the blits.
        if (m_enabled)
            glEnable(GL_SCISSOR_TEST);
    }
    CNoScissor(const CNoScissor&) = delete;
    CNoScissor& operator=(const CNoScissor&) = delete;

private:
    GLboolean m_enabled;
};

} // namespace

// Making the context current is part of the job: the callers issue OpenGL calls for this device
// right after it.
CGLGraphicsContext& CurrentContextOf(CGraphicsDevice* device, const CGLContext& resources)
{
    auto* context = device ? dynamic_cast<CGLGraphicsContext*>(device->Context()) : nullptr;
    if (!context || !context->GLContext().SharesObjectsWith(resources))
        KBE_THROW(L"OpenGL: a render target is used with a device that is not one of its render system's.");
    context->GLContext().MakeCurrent();
    return *context;
}

// Answers true when a new framebuffer was made, which has no attachments yet, so the caller must
// attach everything again. The lifetime is tested besides the address because a new context may be
// created where a destroyed one used to be.
bool CGLContextFrameBuffer::Use(const CGLContext& current)
{
    if (m_name != 0 && m_context == &current && !m_lifetime.expired())
        return false;
    // One framebuffer is kept at a time, so a target used by two devices in turn makes a new one
    // at each switch.
    Release();
    glCreateFramebuffers(1, &m_name);
    m_context = &current;
    m_lifetime = current.Lifetime();
    return true;
}

void CGLContextFrameBuffer::Release() noexcept
{
    // A destroyed context took its framebuffer objects with it.
    if (m_name != 0 && !m_lifetime.expired()) {
        // The name is valid in its own context alone, so that context must be current for the
        // deletion. The scope is asked not to throw, since this method is noexcept.
        const CGLCurrentScope scope(*m_context, std::nothrow);
        if (scope.Active())
            glDeleteFramebuffers(1, &m_name);
        else
            LogGLFailure(L"OpenGL: the context of a render target's framebuffer cannot be made current to release it.");
    }
    // The name is forgotten even when the deletion failed, so that it is not used in another
    // context.
    m_name = 0;
    m_context = nullptr;
    m_lifetime.reset();
}

CGLTargetBuffers::CGLTargetBuffers(const CRenderTarget& owner, std::shared_ptr<const CGLContext> resources,
                                   GLsizei maxSamples)
    : m_owner(owner), m_resources(std::move(resources)), m_maxSamples(maxSamples)
{ }

CGLTargetBuffers::~CGLTargetBuffers()
{
    // The owner's name is still available for a log message here: these buffers are a member of a
    // class derived from the target's kind and are destroyed before it.
    DeleteRenderBuffers();
}

// Runs before the list changes, because an entry that is erased or replaced would take the name of
// its renderbuffer with it. Clearing the flag makes the next Prepare create the renderbuffers and
// attach everything again.
void CGLTargetBuffers::Relayout()
{
    DeleteRenderBuffers();
    m_renderBuffersReady = false;
}

void CGLTargetBuffers::AddColour(CGLTargetBuffer buffer)
{
    Relayout();
    m_colours.push_back({std::move(buffer)});
}

// The index must be below the colour count. Colours behind it move down one attachment at the next
// Attach.
void CGLTargetBuffers::RemoveColour(std::size_t index)
{
    Relayout();
    m_colours.erase(m_colours.begin() + std::ptrdiff_t(index));
}

void CGLTargetBuffers::SetDepthStencil(CGLTargetBuffer buffer)
{
    Relayout();
    m_depthStencil = {std::move(buffer)};
}

// Takes over size and sample count from the owner's description and answers whether any of them
// changed. Samples are 0 without multisampling, else at most the limit: 8 wanted with a limit of 4
// give 4.
bool CGLTargetBuffers::FollowDescription()
{
    const CRenderTargetDesc& desc = m_owner.GetRenderTargetDesc();
    const GLsizei samples =
        desc.multiSample ? GLsizei(std::min<std::uint32_t>(desc.samples, std::uint32_t(m_maxSamples))) : 0;
    // GLsizei is signed, so larger values are held at its maximum instead of turning negative.
    const GLsizei width = GLsizei(std::min<std::uint32_t>(desc.width, 0x7FFFFFFF));
    const GLsizei height = GLsizei(std::min<std::uint32_t>(desc.height, 0x7FFFFFFF));
    if (width == m_width && height == m_height && samples == m_samples)
        return false;
    m_width = width;
    m_height = height;
    m_samples = samples;
    ForEachSlot([&](CSlot& slot) {
        if (slot.buffer.texture) {
            slot.buffer.texture->SetWidth(std::uint64_t(width));
            slot.buffer.texture->SetHeight(std::uint64_t(height));
        }
    });
    return true;
}

void CGLTargetBuffers::FollowResize()
{
    if (!FollowDescription())
        return;
    // The renderbuffers are only marked here; Prepare makes them anew when the target is next
    // used. The textures are touched at once, except at a size of 0.
    m_renderBuffersReady = false;
    if (m_width == 0 || m_height == 0)
        return;
    ForEachSlot([](CSlot& slot) {
        if (slot.buffer.texture)
            slot.buffer.texture->Touch();
    });
}

// Multisampled drawing needs a resolve only if a texture is to receive the result; a target made
// of renderbuffers alone is read directly.
bool CGLTargetBuffers::Resolves() const
{
    if (m_samples == 0)
        return false;
    return m_depthStencil.buffer.texture ||
        std::any_of(m_colours.begin(), m_colours.end(), [](const CSlot& slot) { return slot.buffer.texture.valid(); });
}

bool CGLTargetBuffers::NeedsRenderBuffer(const CSlot& slot) const
{
    // A texture is drawn into directly without multisampling. With it, the entry also gets a
    // multisampled renderbuffer that stands in for the texture while drawing.
    return slot.buffer.format != 0 && slot.buffer.external == 0 && (!slot.buffer.texture || m_samples > 0);
}

bool CGLTargetBuffers::MakeRenderBuffers()
{
    DeleteRenderBuffers();
    // Clears errors left by earlier calls, so that the check after the loop reports on these
    // renderbuffers alone.
    TakeGLError();
    ForEachSlot([&](CSlot& slot) {
        if (!NeedsRenderBuffer(slot))
            return;
        glCreateRenderbuffers(1, &slot.renderBuffer);
        // With 0 samples this gives ordinary single-sampled storage, so both cases share the call.
        glNamedRenderbufferStorageMultisample(slot.renderBuffer, m_samples, slot.buffer.format, m_width, m_height);
    });
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        // The ready flag is still false here, so the next Prepare deletes what was made and tries
        // again.
        Fail(L"the driver refuses its buffers of " + std::to_wstring(m_width) + L" x " + std::to_wstring(m_height) +
             L" with " + std::to_wstring(m_samples) + L" samples (" + GLErrorText(error) + L").");
        return false;
    }
    m_renderBuffersReady = true;
    return true;
}

void CGLTargetBuffers::DeleteRenderBuffers() noexcept
{
    ForEachSlot([&](CSlot& slot) {
        if (slot.renderBuffer == 0)
            return;
        ReleaseShared(
            *m_resources, slot.renderBuffer, [](GLuint name) { glDeleteRenderbuffers(1, &name); },
            L"a renderbuffer of render target #" + m_owner.GetName() + L"#");
        // Zeroing the name makes a repeated call harmless, as happens when Relayout is followed by
        // MakeRenderBuffers.
        slot.renderBuffer = 0;
    });
}

void CGLTargetBuffers::AttachTexture(GLuint frameBuffer, GLenum attachment, CSlot& slot)
{
    const CTexture& texture = *slot.buffer.texture;
    // The name is remembered so that Prepare can tell when the texture has been given another
    // OpenGL object and must be attached again.
    slot.attached = GetGLName(&texture);
    if (texture.GetTextureType() == TEX_TYPE_2D)
        glNamedFramebufferTexture(frameBuffer, attachment, slot.attached, 0);
    else
        glNamedFramebufferTextureLayer(frameBuffer, attachment, slot.attached, 0, m_layer);
}

// The order matters for a multisampled texture entry, which has both a renderbuffer and a texture:
// the renderbuffer must win, as the texture goes on the resolve framebuffer.
void CGLTargetBuffers::AttachDrawn(GLenum attachment, CSlot& slot)
{
    const GLuint draw = m_draw.Name();
    if (slot.buffer.external != 0)
        glNamedFramebufferRenderbuffer(draw, attachment, GL_RENDERBUFFER, slot.buffer.external);
    else if (slot.renderBuffer != 0)
        glNamedFramebufferRenderbuffer(draw, attachment, GL_RENDERBUFFER, slot.renderBuffer);
    else if (slot.buffer.texture)
        AttachTexture(draw, attachment, slot);
}

void CGLTargetBuffers::Attach()
{
    const bool resolves = Resolves();
    // Whatever was attached before goes: buffers may have been removed.
    for (GLuint frameBuffer : {m_draw.Name(), resolves ? m_resolve.Name() : 0u}) {
        if (frameBuffer == 0)
            continue;
        for (GLenum i = 0; i < CMultiTarget::c_maxColorBuffers; ++i)
            glNamedFramebufferRenderbuffer(frameBuffer, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, 0);
        // All three points are cleared because the previous depth-stencil format may have used a
        // different one from the present format. Attaching renderbuffer 0 detaches a texture as
        // well.
        for (GLenum point : c_attachmentPoints)
            glNamedFramebufferRenderbuffer(frameBuffer, point, GL_RENDERBUFFER, 0);
    }
    for (std::size_t i = 0; i < m_colours.size(); ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(i);
        AttachDrawn(attachment, m_colours[i]);
        // Colours keep the same attachment number in both framebuffers, which lets Resolve copy
        // number i to number i.
        if (resolves && m_colours[i].buffer.texture)
            AttachTexture(m_resolve.Name(), attachment, m_colours[i]);
    }
    const GLenum depthPoint = DepthStencilAttachment(m_depthStencil.buffer.format);
    AttachDrawn(depthPoint, m_depthStencil);
    if (resolves && m_depthStencil.buffer.texture)
        AttachTexture(m_resolve.Name(), depthPoint, m_depthStencil);
    // A new framebuffer draws to colour attachment 0, which may be empty here; Resolve selects the
    // buffer for each colour it copies.
    if (resolves)
        glNamedFramebufferDrawBuffer(m_resolve.Name(), GL_NONE);
}

bool CGLTargetBuffers::IsComplete(GLuint frameBuffer)
{
    const GLenum status = glCheckNamedFramebufferStatus(frameBuffer, GL_DRAW_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    Fail(L"its framebuffer is incomplete (" + NamedCodeText(L"status", status) + L").");
    return false;
}

void CGLTargetBuffers::Fail(const std::wstring& reason)
{
    // A target that fails each frame for the same reason logs it once. A successful Prepare clears
    // the remembered reason, so a later relapse is logged again.
    if (reason != m_lastFailure)
        LogGLFailure(L"OpenGL: render target #" + m_owner.GetName() + L"# cannot be used: " + reason);
    m_lastFailure = reason;
}

// Brings everything up to date for drawing or reading in the current context. The steps depend on
// each other: size and samples decide the renderbuffers, and textures, renderbuffers and
// framebuffers must all exist before Attach. On failure m_complete stays false, which keeps
// EndDrawing from resolving.
bool CGLTargetBuffers::Prepare(const CGLContext& current, GLint layer)
{
    m_complete = false;
    if (FollowDescription())
        m_renderBuffersReady = false;
    if (m_width == 0 || m_height == 0) {
        Fail(L"its size is 0.");
        return false;
    }
    bool texturesReady = true;
    ForEachSlot([&](CSlot& slot) {
        if (!slot.buffer.texture)
            return;
        slot.buffer.texture->Touch();
        if (slot.buffer.texture->GetState() != CResource::STATE_LOADED || GetGLName(slot.buffer.texture.get()) == 0) {
            // The loop goes on after a failure, so the remaining textures are touched too.
            texturesReady = false;
        } else if (GetGLName(slot.buffer.texture.get()) != slot.attached) {
            m_attached = false;
        }
    });
    if (!texturesReady) {
        Fail(L"a texture of it cannot be loaded.");
        return false;
    }
    if (!m_renderBuffersReady) {
        if (!MakeRenderBuffers())
            return false;
        m_attached = false;
    }
    // Attachments are stored in the framebuffer, so a new one starts without any.
    if (m_draw.Use(current))
        m_attached = false;
    if (Resolves() && m_resolve.Use(current))
        m_attached = false;
    if (layer != m_layer) {
        // The layer is part of the attachment, so another face or slice means attaching again;
        // drawing repeatedly into the same one does not.
        m_layer = layer;
        m_attached = false;
    }
    if (!m_attached) {
        Attach();
        m_attached = true;
    }
    if (!IsComplete(m_draw.Name()) || (Resolves() && !IsComplete(m_resolve.Name())))
        return false;
    m_lastFailure.clear();
    m_complete = true;
    return true;
}

void CGLTargetBuffers::CheckColour(std::size_t colour) const
{
    if (colour >= m_colours.size())
        KBE_THROW(L"OpenGL: render target #" + m_owner.GetName() + L"# has no colour buffer " +
                  std::to_wstring(colour) + L".");
}

void CGLTargetBuffers::BeginDrawing(CGraphicsDevice* device, int colour, GLint layer)
{
    // A bad index throws before the context or any binding has been changed.
    if (colour >= 0)
        CheckColour(std::size_t(colour));
    const CGLGraphicsContext& context = CurrentContextOf(device, *m_resources);
    if (!Prepare(context.GLContext(), layer)) {
        // Without this, drawing would go on into whichever framebuffer was bound before.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        return;
    }
    // The array has c_maxColorBuffers places, which the number of colours must not exceed.
    std::array<GLenum, CMultiTarget::c_maxColorBuffers> buffers{};
    GLsizei count = 0;
    if (colour >= 0)
        buffers[count++] = GL_COLOR_ATTACHMENT0 + GLenum(colour);
    else
        for (std::size_t i = 0; i < m_colours.size(); ++i)
            buffers[count++] = GL_COLOR_ATTACHMENT0 + GLenum(i);
    if (count == 0)
        glNamedFramebufferDrawBuffer(m_draw.Name(), GL_NONE);
    else
        glNamedFramebufferDrawBuffers(m_draw.Name(), count, buffers.data());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_draw.Name());
}

void CGLTargetBuffers::Resolve()
{
    const CNoScissor noScissor;
    const GLuint draw = m_draw.Name(), resolve = m_resolve.Name();
    const auto blit = [&](GLbitfield bits) {
        // Both rectangles are the same size, as a multisample resolve requires, and depth and
        // stencil may be copied with GL_NEAREST only.
        glBlitNamedFramebuffer(draw, resolve, 0, 0, m_width, m_height, 0, 0, m_width, m_height, bits, GL_NEAREST);
    };
    for (std::size_t i = 0; i < m_colours.size(); ++i) {
        if (!m_colours[i].buffer.texture)
            continue;
        // A blit reads one colour buffer and writes to all selected draw buffers, so each texture
        // needs its own pair and its own blit.
        glNamedFramebufferReadBuffer(draw, GL_COLOR_ATTACHMENT0 + GLenum(i));
        glNamedFramebufferDrawBuffer(resolve, GL_COLOR_ATTACHMENT0 + GLenum(i));
        blit(GL_COLOR_BUFFER_BIT);
    }
    glNamedFramebufferDrawBuffer(resolve, GL_NONE);
    if (m_depthStencil.buffer.texture)
        blit(DepthStencilBits(m_depthStencil.buffer.format));
}

void CGLTargetBuffers::EndDrawing(CGraphicsDevice* device)
{
    // The device should be the one given to BeginDrawing, since the framebuffers to resolve belong
    // to its context.
    CGLGraphicsContext& context = CurrentContextOf(device, *m_resources);
    if (m_complete && Resolves())
        Resolve();
    // Drawing returns to the window's surface, even when the target could not be prepared.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context.Surface().Name());
}

GLuint CGLTargetBuffers::ReadFrameBuffer(unsigned int colour) const
{
    if (!Resolves())
        return m_draw.Name();
    // The choice is made for each colour: a textured one is read from its resolved copy, while one
    // with a renderbuffer alone exists just in the drawn framebuffer. Without colours the depth
    // buffer decides.
    const CSlot& read = m_colours.empty() ? m_depthStencil : m_colours[colour];
    return read.buffer.texture ? m_resolve.Name() : m_draw.Name();
}

void CGLTargetBuffers::BeginReading(CGraphicsDevice* device, unsigned int colour)
{
    if (!m_colours.empty())
        CheckColour(colour);
    const CGLGraphicsContext& context = CurrentContextOf(device, *m_resources);
    // Passing the layer of the last use keeps the attachments as they are, so that layer is the
    // one read.
    if (!Prepare(context.GLContext(), m_layer)) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return;
    }
    const GLuint frameBuffer = ReadFrameBuffer(colour);
    // Without colours the index is ignored and no colour buffer is selected, which leaves depth
    // and stencil to be read.
    glNamedFramebufferReadBuffer(frameBuffer, m_colours.empty() ? GL_NONE : GL_COLOR_ATTACHMENT0 + GLenum(colour));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer);
}

void CGLTargetBuffers::EndReading(CGraphicsDevice* device)
{
    CGLGraphicsContext& context = CurrentContextOf(device, *m_resources);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context.Surface().Name());
}

} // namespace kbe
