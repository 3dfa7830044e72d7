// The backend contract as the engine relies on it, checked in the same way against the
// recording test backend and the OpenGL backend.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GTexture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kbe::test {
namespace {

struct RecordingBackend
{
    CTestBackend backend;
    int window = 0; // any address: the recording device only keeps it
    void* Window() { return &window; }
    int Presented() { return backend.Log().Count("SwapBuffers"); }

    // One round of initial states reached the backend.
    void ExpectInitialStates(CGraphicsDevice&)
    {
        EXPECT_EQ(backend.Log().Count("SetMultiSampleEnabledImpl"), 1);
        EXPECT_EQ(backend.Log().Count("SetDepthTestFunctionImpl(3)"), 1);
    }
    void ExpectDepthFunction(CGraphicsDevice&, int function)
    {
        const std::vector<std::string> sent = backend.Log().Matching("SetDepthTestFunctionImpl");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), Call("SetDepthTestFunctionImpl", function));
    }
};

struct OpenGLBackend
{
    CGLTestBackend backend;
    CGLTestWindow window;
    void* Window() { return window.Handle(); }
    int Presented() { return window.FrameCount(); }

    // The driver holds the initial state set's states where they differ from its own
    // defaults: depth function 3 and lighting.
    void ExpectInitialStates(CGraphicsDevice& device)
    {
        const CRawGL gl(device);
        GLint function = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        EXPECT_EQ(function, GL_LEQUAL);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    }
    void ExpectDepthFunction(CGraphicsDevice& device, int function)
    {
        const CRawGL gl(device);
        GLint actual = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &actual);
        EXPECT_EQ(actual, GL_NEVER + function);
    }
};

template <class Backend>
class BackendContract : public ::testing::Test
{
protected:
    CRenderSystemFactory& Factory() { return *CRenderSystemManager::GetSelectedFactory(); }

    Backend m_backend;
};

struct BackendNames
{
    template <class Backend>
    static std::string GetName(int)
    {
        return std::is_same_v<Backend, OpenGLBackend> ? "OpenGL" : "Recording";
    }
};

using Backends = ::testing::Types<RecordingBackend, OpenGLBackend>;
TYPED_TEST_SUITE(BackendContract, Backends, BackendNames);

TYPED_TEST(BackendContract, GettersAnswerTheSameObjectOnEveryCall)
{
    CRenderSystemFactory& f = this->Factory();
    const std::vector<std::pair<const char*, std::function<const void*()>>> getters = {
        {"GetHardwareBufferManager", [&] { return f.GetHardwareBufferManager(); }},
        {"GetShaderProgramManager", [&] { return f.GetShaderProgramManager(); }},
        {"GetTextureManager", [&] { return f.GetTextureManager(); }},
        {"GetRenderTargetManager", [&] { return f.GetRenderTargetManager(); }},
        {"GetVertexDeclarationManager", [&] { return f.GetVertexDeclarationManager(); }},
        {"GetResourceContext", [&] { return f.GetResourceContext(); }},
        {"GetRenderSourceManager", [&] { return f.GetRenderSourceManager(); }},
        {"GetInstancePackageManager", [&] { return f.GetInstancePackageManager(); }},
        {"GetVertexBufferBindingManager", [&] { return f.GetVertexBufferBindingManager(); }},
    };
    for (const auto& [name, get] : getters) {
        const void* first = get();
        EXPECT_EQ(get(), first) << name;
        EXPECT_EQ(get(), first) << name;
    }
    ASSERT_NE(f.GetResourceContext(), nullptr);
    EXPECT_EQ(CResourceContext::GetInstance(), f.GetResourceContext());
}

// The engine asks for the buffer manager without a null test; the texture and program
// managers and the render-source manager are there on both backends, and each manager's lookup finds the factory's.
TYPED_TEST(BackendContract, ManagersAreThereAndFoundThroughTheLookups)
{
    CRenderSystemFactory& f = this->Factory();
    ASSERT_NE(f.GetHardwareBufferManager(), nullptr);
    ASSERT_NE(f.GetTextureManager(), nullptr);
    ASSERT_NE(f.GetShaderProgramManager(), nullptr);
    ASSERT_NE(f.GetRenderSourceManager(), nullptr);
    ASSERT_NE(f.GetInstancePackageManager(), nullptr);
    EXPECT_EQ(&CHardwareBufferManager::GetInstance(), f.GetHardwareBufferManager());
    EXPECT_EQ(CInstancePackageManager::GetInstance(), f.GetInstancePackageManager());
    EXPECT_EQ(CRenderSourceManager::GetInstancePtr(), f.GetRenderSourceManager());
    EXPECT_EQ(CTextureManager::GetInstance(), f.GetTextureManager());
    EXPECT_EQ(CShaderProgramManager::GetInstance(), f.GetShaderProgramManager());
}

// Stages keep the empty profile unless told otherwise; both backends list it, so that a
// stage is supported unless it fails to compile.
TYPED_TEST(BackendContract, AStageWithoutAProfileIsSupported)
{
    CShader* stage = CShaderProgramManager::GetInstance()->GetOrCreateShader(L"plain", CShader::ST_FRAGMENT, SL_AUTO);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetProfile(), "");
    EXPECT_TRUE(stage->IsSupported());
    stage->SetProfile("no such profile");
    EXPECT_FALSE(stage->IsSupported());
}

// The shader-program manager takes ownership of a new implementer per call.
TYPED_TEST(BackendContract, ImplementerIsNewPerCall)
{
    std::unique_ptr<CShaderProgramManagerImpler> first(this->Factory().CreateShaderProgramManagerImpler());
    std::unique_ptr<CShaderProgramManagerImpler> second(this->Factory().CreateShaderProgramManagerImpler());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
}

// The device caches states from the record as soon as it exists, so the record must be
// complete when the factory is registered.
TYPED_TEST(BackendContract, CapabilitiesAreFilledBeforeAnyDevice)
{
    const CRenderEngineCapabilities* caps = CResourceContext::GetInstance()->GetRenderCapabilities();
    ASSERT_NE(caps, nullptr);
    EXPECT_GT(caps->GetNumTextureUnits(), 0);
    EXPECT_GT(caps->GetMaxTextureSize(), 0);
    EXPECT_GT(caps->GetMaxRenderBufferSize(), 0);
    EXPECT_GT(caps->GetDedicatedVRAMKB(), 0u);
    std::uint32_t major = 0, minor = 0;
    caps->GetShadingLanguageVersion(major, minor);
    EXPECT_GE(major, 1u);
    for (EnCapabilities c :
         {CAP_VERTEX_PROGRAMS, CAP_FRAGMENT_PROGRAMS, CAP_HW_VERTEX_INDEX_BUFFERS, CAP_FIXED_FUNCTION})
        EXPECT_TRUE(caps->HasCapability(c)) << std::hex << c;
}

TYPED_TEST(BackendContract, DeviceCarriesItsContextAndTheWindowUnchanged)
{
    std::unique_ptr<CGraphicsDevice> first(CGraphicsDevice::CreateGraphicsDevice(this->m_backend.Window()));
    std::unique_ptr<CGraphicsDevice> second(CGraphicsDevice::CreateGraphicsDevice(this->m_backend.Window()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    ASSERT_NE(first->Context(), nullptr);
    EXPECT_NE(first->Context(), second->Context());
    EXPECT_EQ(first->Context()->GetWindowId(), this->m_backend.Window());
    EXPECT_EQ(second->Context()->GetWindowId(), this->m_backend.Window());
}

// The backend calls InitCacheStates once its device exists and the capabilities are filled:
// the device has one texture-unit record per usable unit of the record, the initial states
// reached the backend once, and frames do not start them over.
TYPED_TEST(BackendContract, InitCacheStatesRunsOnceWithTheFilledCapabilities)
{
    const std::wstring tooMany = L"纹理数目超过最大支持的纹理数";
    const CRenderEngineCapabilities& caps = *CResourceContext::GetInstance()->GetRenderCapabilities();
    const std::size_t units = std::min<std::size_t>(caps.GetNumTextureUnits(), 16);
    ASSERT_GT(units, 0u);
    CLogCapture log;
    std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(this->m_backend.Window()));
    this->m_backend.ExpectInitialStates(*device);
    device->SetTexture(units - 1, nullptr);
    EXPECT_FALSE(log.Contains(tooMany));
    device->SetTexture(units, nullptr);
    EXPECT_EQ(log.Count(tooMany, LL_FAILED_OPERATION), 1);

    device->SetDepthBuffer(true, true, FTF_LESS);
    device->Present(true);
    device->ClearFrameBuffer(c_colourBit, nullptr, 1.0f, 0);
    this->m_backend.ExpectDepthFunction(*device, 1);
}

TYPED_TEST(BackendContract, PresentShowsTheFrameThroughTheContext)
{
    std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(this->m_backend.Window()));
    device->Present(true);
    device->Present(false);
    EXPECT_EQ(this->m_backend.Presented(), 2);
}

} // namespace
} // namespace kbe::test
