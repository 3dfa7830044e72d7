#include "GLGraphicsDevice.h"

#include "GLTranslate.h"

#include <Orvell/CColor.h>

namespace kbe {

CGLGraphicsDevice::CGLGraphicsDevice(void* windowId, const CGLWindowDesc& window, unsigned int samples,
                                     const CGLContext& shareWith)
    : m_context(std::make_unique<CGLGraphicsContext>(windowId, window, samples, shareWith))
{
    m_pContext = m_context.get();
    const CGLCurrentScope current(m_context->GLContext());
    InitCacheStates();
}

CGLGraphicsDevice::~CGLGraphicsDevice() = default;

void CGLGraphicsDevice::ClearFrameBuffer(unsigned int buffers, const CColor* colour, float depth, unsigned short stencil)
{
    const GLbitfield mask = ToGLBufferMask(buffers);
    if (mask == 0)
        return;
    m_context->MakeCurrent();
    if (colour && (mask & GL_COLOR_BUFFER_BIT)) {
        float rgba[4];
        colour->MakeFloatArray(rgba);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    if (mask & GL_DEPTH_BUFFER_BIT)
        glClearDepth(depth);
    if (mask & GL_STENCIL_BUFFER_BIT)
        glClearStencil(stencil);
    glClear(mask);
}

void CGLGraphicsDevice::BlitFrameBuffer(unsigned int buffers, bool linearFilter, unsigned int sourceWidth,
                                        unsigned int sourceHeight, unsigned int targetWidth, unsigned int targetHeight)
{
    const GLbitfield mask = ToGLBufferMask(buffers);
    if (mask == 0)
        return;
    m_context->MakeCurrent();
    const auto blit = [&](GLbitfield bits, GLenum filter) {
        glBlitFramebuffer(0, 0, GLint(sourceWidth), GLint(sourceHeight), 0, 0, GLint(targetWidth), GLint(targetHeight),
                          bits, filter);
    };
    if (mask & GL_COLOR_BUFFER_BIT)
        blit(GL_COLOR_BUFFER_BIT, linearFilter ? GL_LINEAR : GL_NEAREST);
    if (const GLbitfield depthStencil = mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))
        blit(depthStencil, GL_NEAREST);
}

void CGLGraphicsDevice::PresentImpl(bool wait)
{
    m_context->FinishFrame(wait);
}

void CGLGraphicsDevice::ConvertProjectionMatrix(const CMatrix4f& in, CMatrix4f& out, bool)
{
    out = in;
}

} // namespace kbe
