/*
 * Sets up an OpenGL device on its own context, brings OpenGL to the values the state cache starts
 * from, and carries out clears, framebuffer copies and the end of a frame. The constructor works
 * inside a current-context scope, while clears and copies bind the context themselves. The bound
 * vertex arrays and the write masks are remembered in members rather than queried, so code that
 * changes them in OpenGL must keep those members in step.
 */
#include "GLGraphicsDevice.h"

#include "GLError.h"
#include "GLFrameBuffer.h"
#include "GLTranslate.h"

#include <Orvell/CColor.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <GL/glext.h>

#include <algorithm>

namespace kbe {

// The order matters: the scope makes the new context current for the queries, the unit lists take
// their size from the answers, and only then can InitUnitsAndDefaults walk the units.
CGLGraphicsDevice::CGLGraphicsDevice(void* windowId, const CGLWindowDesc& window, unsigned int samples,
                                     const CGLContext& shareWith)
    : m_context(std::make_unique<CGLGraphicsContext>(windowId, window, samples, shareWith))
{
    m_pContext = m_context.get();
    const CGLCurrentScope current(m_context->GLContext());
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &m_fixedUnits);
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &m_fixedCoordUnits);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    m_units.resize(std::size_t(units));
    m_coordSets.assign(std::size_t(units), 0);
    // Anisotropic filtering is an extension before OpenGL 4.6: where the driver does not
    // know the query, the device filters without it.
    TakeGLError();
    // A failing query leaves this 1.0 untouched. Earlier errors were taken just above, so one
    // found after the query belongs to it.
    GLfloat largest = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest);
    m_largestAnisotropy = TakeGLError() == GL_NO_ERROR ? std::max(largest, 1.0f) : 1.0f;
    m_gpuArrays = std::make_unique<CGLVertexArray>(m_fixedCoordUnits, true);
    m_memoryArrays = std::make_unique<CGLVertexArray>(m_fixedCoordUnits, false);
    InitUnitsAndDefaults();
    InitCacheStates();
}

CGLGraphicsDevice::~CGLGraphicsDevice()
{
    if (!m_context->GLContext().TryMakeCurrent()) {
        LogGLFailure(L"OpenGL: a device context could not be made current to release its vertex array and samplers.");
        return;
    }
    m_context->GLContext().DeleteWaitingPrograms();
    for (const CTextureUnit& unit : m_units)
        glDeleteSamplers(1, &unit.sampler);
    glBindVertexArray(0);
    m_gpuArrays.reset();
}

void CGLGraphicsDevice::InitUnitsAndDefaults()
{
    // The cache starts from these values without sending them; OpenGL is brought to them
    // here, so that a setter given the same value, which the cache drops, finds it in place.
    for (std::size_t unit = 0; unit < m_units.size(); ++unit) {
        // The sampler comes first because the wrapping and border colour set below belong to it,
        // not to a texture. The Impl setters are called directly, as the cache would drop values
        // it already holds.
        glGenSamplers(1, &m_units[unit].sampler);
        glBindSampler(GLuint(unit), m_units[unit].sampler);
        SetTextureWrappingImpl(unit, CTextureState::WM_REPEAT, CTextureState::WM_REPEAT, CTextureState::WM_REPEAT);
        SetTextureBorderColourImpl(unit, CColor::Black);
        SetTextureEnvironmentImpl(unit, CTextureState::EM_REPLACE, CColor::White);
    }
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    GetViewport(x, y, width, height);
    SetViewportImpl(x, y, width, height);
    SetAmbientLightImpl(CColor::Black);
    // World matrices may scale: lighting needs the normals brought back to unit length.
    glEnable(GL_NORMALIZE);
}

CGLVertexArray& CGLGraphicsDevice::Arrays(bool fromMemory)
{
    CGLVertexArray& arrays = fromMemory ? *m_memoryArrays : *m_gpuArrays;
    // The binding is context state and survives a change of thread, so the pointer stays right as
    // long as vertex arrays are bound through here; a bind made elsewhere could make this skip one
    // that is needed.
    if (m_boundArrays != &arrays) {
        arrays.Bind();
        m_boundArrays = &arrays;
    }
    return arrays;
}

void CGLGraphicsDevice::LogUnknownCode(const wchar_t* what, std::int32_t code)
{
    CSingleton<CLogManager>::GetInstance().Log(L"OpenGL: " + std::wstring(what) + L" code " + std::to_wstring(code) +
                                                   L" has no meaning on this render system; the state stays as it was.",
                                               LL_INVALID_ARGUMENT);
}

void CGLGraphicsDevice::ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth,
                                         unsigned short stencil)
{
    const GLbitfield mask = ToGLBufferMask(buffers);
    if (mask == 0)
        return;
    Bind();
    if (colour && (mask & GL_COLOR_BUFFER_BIT)) {
        float rgba[4];
        colour->MakeFloatArray(rgba);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    if (mask & GL_DEPTH_BUFFER_BIT)
        glClearDepth(depth);
    if (mask & GL_STENCIL_BUFFER_BIT)
        glClearStencil(stencil);
    // OpenGL clears only what the write masks let through; a clear asks for whole buffers.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFFFFFFF);
    glClear(mask);
    // The masks come back from the device's members, so their setters must record what they send.
    // With a stencil write mask of 0x0F, a clear without the widening above would keep the upper
    // four bits of each stencil value.
    const GLboolean colourWrite = m_colourWrite ? GL_TRUE : GL_FALSE;
    glColorMask(colourWrite, colourWrite, colourWrite, colourWrite);
    glDepthMask(m_depthWrite ? GL_TRUE : GL_FALSE);
    glStencilMask(m_stencilWriteMask);
}

void CGLGraphicsDevice::BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth,
                                        unsigned int sourceHeight, unsigned int targetWidth, unsigned int targetHeight)
{
    const GLbitfield mask = ToGLBufferMask(buffers);
    if (mask == 0)
        return;
    Bind();
    // Queried because a render target may have bound framebuffers other than the window surface.
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    const GLsizei sw = GLsizei(sourceWidth), sh = GLsizei(sourceHeight);
    const GLsizei tw = GLsizei(targetWidth), th = GLsizei(targetHeight);
    // Colour goes separately because GL_LINEAR is an error for depth and stencil and would make
    // OpenGL drop the whole copy, colour included.
    const auto blit = [&](GLuint from, GLuint to, GLsizei fromWidth, GLsizei fromHeight, GLsizei toWidth,
                          GLsizei toHeight) {
        if (mask & GL_COLOR_BUFFER_BIT)
            glBlitNamedFramebuffer(from, to, 0, 0, fromWidth, fromHeight, 0, 0, toWidth, toHeight, GL_COLOR_BUFFER_BIT,
                                   linearFilter ? GL_LINEAR : GL_NEAREST);
        if (const GLbitfield depthStencil = mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))
            glBlitNamedFramebuffer(from, to, 0, 0, fromWidth, fromHeight, 0, 0, toWidth, toHeight, depthStencil,
                                   GL_NEAREST);
    };
    const auto multisampled = [](GLint frameBuffer) {
        GLint sampleBuffers = 0;
        if (frameBuffer != 0)
            glGetNamedFramebufferParameteriv(GLuint(frameBuffer), GL_SAMPLE_BUFFERS, &sampleBuffers);
        return sampleBuffers > 0;
    };
    const bool readSampled = multisampled(read), drawSampled = multisampled(draw);
    // One step is enough for equal sizes or two single-sampled sides. Going from 800 x 600
    // multisampled to 400 x 300 single-sampled meets neither condition: the source is resolved at
    // 800 x 600, then scaled to 400 x 300.
    if ((sw == tw && sh == th) || (!readSampled && !drawSampled)) {
        blit(GLuint(read), GLuint(draw), sw, sh, tw, th);
        return;
    }
    // OpenGL blits a multisampled side only between rectangles of one size: the samples are
    // resolved at the source's size, scaled single-sampled, and spread at the target's size.
    GLuint from = GLuint(read);
    // Declared outside the if so that the framebuffer named by from lives until the scaling blit
    // is issued.
    std::unique_ptr<CGLFrameBuffer> resolved;
    if (readSampled) {
        resolved = std::make_unique<CGLFrameBuffer>(sw, sh, 0, true);
        blit(from, resolved->Name(), sw, sh, sw, sh);
        from = resolved->Name();
    }
    if (!drawSampled) {
        blit(from, GLuint(draw), sw, sh, tw, th);
        return;
    }
    const CGLFrameBuffer scaled(tw, th, 0, true);
    blit(from, scaled.Name(), sw, sh, tw, th);
    blit(scaled.Name(), GLuint(draw), tw, th, tw, th);
}

// SwapBuffers reads the resolved twin without resolving again, so this has to run before it.
void CGLGraphicsDevice::PresentImpl(bool wait)
{
    m_context->FinishFrame(wait);
}

void CGLGraphicsDevice::ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool)
{
    out = in;
}

} // namespace kbe
