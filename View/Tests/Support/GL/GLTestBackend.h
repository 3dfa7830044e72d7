#pragma once

// The OpenGL backend as GL test suites use it: registered as a render system, off-screen
// windows that keep what was presented to them, and a device over such a window.

#include "Support/GL/PictureCheck.h"

#include <BrannickGL/GLWindow.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderConfigManager.h>

#include <gtest/gtest.h>

#include <memory>

namespace kbe::test {

/// The bits of the buffer masks the OpenGL device's clear and blit take.
constexpr unsigned int c_colourBit = 1, kDepthBit = 2, kStencilBit = 4;

/// Registers a new OpenGL factory under an id and selects it for its lifetime; the registry
/// is created when missing and destroyed afterwards, and render system 1 is selected again.
class CGLTestBackend
{
public:
    explicit CGLTestBackend(CRenderConfigManager::RenderSystem id = CRenderConfigManager::RS_OPENGL);
    ~CGLTestBackend();
    CGLTestBackend(const CGLTestBackend&) = delete;
    CGLTestBackend& operator=(const CGLTestBackend&) = delete;
};

/// A test with the OpenGL backend registered as render system 1.
class GLBackendTest : public ::testing::Test
{
protected:
    CGLTestBackend m_backend;
};

/// An off-screen window whose receiver keeps the last presented frame.
class CGLTestWindow
{
public:
    explicit CGLTestWindow(unsigned int width = 64, unsigned int height = 64, unsigned int samples = 0);
    CGLTestWindow(const CGLTestWindow&) = delete;
    CGLTestWindow& operator=(const CGLTestWindow&) = delete;

    /// The handle to pass to CGraphicsDevice::CreateGraphicsDevice.
    void* Handle() { return &m_desc; }
    CGLWindowDesc& Desc() { return m_desc; }

    const CFrame& LastFrame() const { return m_frame; }
    int FrameCount() const { return m_frames; }

private:
    CGLWindowDesc m_desc;
    CFrame m_frame;
    int m_frames = 0;
};

/// A window and a device over it from the selected render system (a backend must be
/// registered). The device is destroyed before the window.
class CGLTestDevice
{
public:
    explicit CGLTestDevice(unsigned int samples = 0, unsigned int width = 64, unsigned int height = 64);

    CGraphicsDevice& Device() { return *m_device; }
    CGLTestWindow& Window() { return m_window; }
    /// Presents and answers the frame the window received.
    const CFrame& Present(bool wait = true);

private:
    CGLTestWindow m_window;
    std::unique_ptr<CGraphicsDevice> m_device;
};

} // namespace kbe::test
