/*
 * Sets up the OpenGL backend for tests and takes it down again, with off-screen windows that copy
 * each presented frame. The backend object comes first and goes last: devices are created from the
 * render system it registers and selects, and its destructor destroys the registry. A device's
 * present reaches the window's receiver, which stores the picture the test then reads.
 */
#include "Support/GL/GLTestBackend.h"

#include <BrannickGL/GLRenderSystemFactory.h>

#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <stdexcept>

namespace kbe::test {

CGLTestBackend::CGLTestBackend(CRenderConfigManager::RenderSystem id)
{
    auto* factory = new CGLRenderSystemFactory;
    CRenderSystemManager::CreateInstance();
    // A refused factory still belongs to this constructor, so it is deleted before the throw.
    if (!CRenderSystemManager::GetInstance()->Register(id, factory)) {
        delete factory;
        throw std::logic_error("render system id already registered");
    }
    CRenderConfigManager::GetInstance()->SetRenderSystem(id);
}

CGLTestBackend::~CGLTestBackend()
{
    // A host's teardown: the text caches let go of the backend's objects first.
    if (CTextStateSetManager* textStateSets = CTextStateSetManager::GetExistingInstance())
        textStateSets->RemoveAll();
    if (CTextGeometryManager* textGeometry = CTextGeometryManager::GetExistingInstance())
        textGeometry->RemoveAll();
    CRenderSystemManager::DestroyInstance();
    CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
}

CGLTestWindow::CGLTestWindow(unsigned int width, unsigned int height, unsigned int samples)
{
    m_desc.width = width;
    m_desc.height = height;
    m_desc.samples = samples;
    // The receiver holds this window's address, so the window must stay where it is. Four bytes a
    // pixel are copied: 64 × 64 gives 16384.
    m_desc.receiver = [this](unsigned int w, unsigned int h, const unsigned char* rgba) {
        m_frame.width = w;
        m_frame.height = h;
        m_frame.rgba.assign(rgba, rgba + std::size_t(w) * h * 4);
        ++m_frames;
    };
}

CGLTestDevice::CGLTestDevice(unsigned int samples, unsigned int width, unsigned int height)
    : m_window(width, height, samples), m_device(CGraphicsDevice::CreateGraphicsDevice(m_window.Handle()))
{
    if (!m_device)
        throw std::logic_error("no render system is registered to create a device");
}

const CFrame& CGLTestDevice::Present(bool wait)
{
    m_device->Present(wait);
    // The reference is to the window's own frame, which the next frame received overwrites.
    return m_window.LastFrame();
}

} // namespace kbe::test
