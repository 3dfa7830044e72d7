// Making and destroying the OpenGL factory: the process's EGL display lives exactly as long
// as something uses it, and registration fails with a clear message when EGL or OpenGL 4.5
// compatibility is missing.

#include "Support/ChildProcess.h"
#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestSurface.h"

#include <BrannickGL/GLRenderSystemFactory.h>

#include <Brannick/GRenderSystemManager.h>

#include <Orvell/CColor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace kbe::test {
namespace {

// Draws one frame through a device of the factory and checks it.
void DrawWith(CGLRenderSystemFactory& factory, const CColor& colour)
{
    CGLTestWindow window(16, 16);
    std::unique_ptr<CGraphicsDevice> device(factory.CreateGraphicsDevice(window.Handle()));
    device->ClearFrameBuffer(c_colourBit, &colour, 1.0f, 0);
    device->Present(true);
    EXPECT_TRUE(IsFilledWith(window.LastFrame(), colour, 0));
}

TEST(GLFactoryLifecycle, ConstructsAndDestructsCleanlyManyTimes)
{
    ASSERT_FALSE(IsSurfacelessDisplayInitialised());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CGLRenderSystemFactory factory;
        EXPECT_TRUE(IsSurfacelessDisplayInitialised());
        DrawWith(factory, round % 2 ? CColor::Red : CColor::Blue);
    }
    EXPECT_FALSE(IsSurfacelessDisplayInitialised());
}

TEST(GLFactoryLifecycle, TheDisplayStaysUntilItsLastUserGoes)
{
    auto first = std::make_unique<CGLRenderSystemFactory>();
    auto second = std::make_unique<CGLRenderSystemFactory>();
    first.reset();
    ASSERT_TRUE(IsSurfacelessDisplayInitialised());
    DrawWith(*second, CColor::Green);

    // A device keeps what it needs even when its factory goes first.
    CGLTestWindow window(8, 8);
    std::unique_ptr<CGraphicsDevice> device(second->CreateGraphicsDevice(window.Handle()));
    second.reset();
    ASSERT_TRUE(IsSurfacelessDisplayInitialised());
    device->ClearFrameBuffer(c_colourBit, &CColor::Sienna, 1.0f, 0);
    device->Present(true);
    EXPECT_TRUE(IsFilledWith(window.LastFrame(), CColor::Sienna, 0));
    device.reset();
    EXPECT_FALSE(IsSurfacelessDisplayInitialised());
}

TEST(GLFactoryLifecycle, TheRegistryDeletesTheFactory)
{
    CRenderSystemManager::CreateInstance();
    ASSERT_TRUE(
        CRenderSystemManager::GetInstance()->Register(CRenderConfigManager::RS_OPENGL, new CGLRenderSystemFactory));
    EXPECT_TRUE(IsSurfacelessDisplayInitialised());
    CRenderSystemManager::DestroyInstance();
    EXPECT_FALSE(IsSurfacelessDisplayInitialised());
}

// Sets an environment variable for the child processes started while it lives.
class CScopedEnvironment
{
public:
    CScopedEnvironment(const char* name, const char* value) : m_name(name) { ::setenv(name, value, 1); }
    ~CScopedEnvironment() { ::unsetenv(m_name); }
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

private:
    const char* m_name;
};

// GLVND finds no EGL vendor through a missing vendor file, and Mesa caps its OpenGL version
// on request: the two ways a machine can lack what the backend needs.
TEST(GLFactoryLifecycle, RegistrationNamesWhatIsMissing)
{
    const struct
    {
        const char* variable;
        const char* value;
        int exitCode;
        const char* output;
    } cases[] = {
        {"BRANNICK_UNUSED", "1", 0, "constructed\n"},
        {"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/no_vendor.json", 1,
         "error: EGL: Mesa's surfaceless platform (EGL_MESA_platform_surfaceless) is not available"},
        {"MESA_GL_VERSION_OVERRIDE", "3.3COMPAT", 1,
         "error: EGL: the driver gives no OpenGL 4.5 compatibility-profile context (EGL_BAD_MATCH 0x3009)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        CScopedEnvironment environment(c.variable, c.value);
        const ChildResult result = RunChild(BinaryFolder() / "GLRegistrationProbe");
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output.rfind(c.output, 0), 0u) << result.output;
    }
}

} // namespace
} // namespace kbe::test
