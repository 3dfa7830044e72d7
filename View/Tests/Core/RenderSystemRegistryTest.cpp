/*
 * Checks how a registry of render system factories, keyed by id, serves the lookups for resource
 * contexts, graphics devices and the hardware buffer manager. A lookup takes the id currently
 * selected in the configuration and asks the factory registered under it, so both the registration
 * and the selection have to be in place first. Registry and selection are shared by the whole
 * process, which is why the fixture tears both down after each case. Registered factories belong
 * to the registry, which deletes them on removal or when it is destroyed itself. The last test
 * drives a device through a test backend and checks the order of the calls it makes.
 */
#include "Support/TestBackend.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderSystemManager.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <memory>

namespace kbe::test {
namespace {

// Compared with the captured output as a whole, so wording and line break both count.
const char c_notLoaded[] = "The specific device hasn't be loaded, please check your device setting!\n";
const char c_notUnloaded[] = "The specific device hasn't be unloaded!\n";

// Every case starts and ends without a registry and with render system 1 selected.
class RenderSystemRegistry : public ::testing::Test
{
protected:
    // A registry left behind by another test would falsify the results; a fatal failure here skips
    // the test body, though TearDown still runs.
    void SetUp() override { ASSERT_EQ(CRenderSystemManager::GetInstance(), nullptr); }
    void TearDown() override
    {
        CRenderSystemManager::DestroyInstance();
        // The selection lives in a separate object and survives the registry, so it needs its own
        // reset.
        CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
    }
    static CRenderSystemManager& Registry()
    {
        // Tests call this repeatedly and rely on earlier registrations, so creating must leave an
        // existing registry as it is.
        CRenderSystemManager::CreateInstance();
        return *CRenderSystemManager::GetInstance();
    }
};

// Having no registry is a silent null, unlike a registry that lacks the selected id, which prints
// a message.
TEST_F(RenderSystemRegistry, WithoutRegistryLookupsAnswerNullSilently)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CResourceContext::GetInstance(), nullptr);
    EXPECT_EQ(CGraphicsDevice::CreateGraphicsDevice(nullptr), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(RenderSystemRegistry, MissingIdPrintsOncePerLookup)
{
    // Registered under an id that is not selected, so the registry exists but the lookups below
    // find nothing.
    Registry().Register(CRenderConfigManager::RS_DIRECTX9, new CTestRenderSystemFactory);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CResourceContext::GetInstance(), nullptr);
    EXPECT_EQ(CGraphicsDevice::CreateGraphicsDevice(nullptr), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c_notLoaded) + c_notLoaded);
}

TEST_F(RenderSystemRegistry, SecondRegisterOfAnIdKeepsTheFirst)
{
    auto* first = new CTestRenderSystemFactory;
    // A refused factory stays with the caller, hence the unique_ptr; the first is a raw pointer
    // because the registry takes it over.
    auto second = std::make_unique<CTestRenderSystemFactory>();
    EXPECT_TRUE(Registry().Register(CRenderConfigManager::RS_OPENGL, first));
    EXPECT_FALSE(Registry().Register(CRenderConfigManager::RS_OPENGL, second.get()));
    EXPECT_EQ(Registry().GetAutoRenderSystemFactory(), first);
    EXPECT_EQ(CResourceContext::GetInstance(), first->GetResourceContext());
}

TEST_F(RenderSystemRegistry, UnRegisterDeletesOnceAndDestroyDoesNotAgain)
{
    // Declared outside the factories because they count into it when deleted; both are gone before
    // it leaves scope.
    int deletions = 0;
    Registry().Register(CRenderConfigManager::RS_OPENGL, new CTestRenderSystemFactory(&deletions));
    Registry().Register(CRenderConfigManager::RS_ANGLE, new CTestRenderSystemFactory(&deletions));
    EXPECT_TRUE(Registry().UnRegister(CRenderConfigManager::RS_OPENGL));
    EXPECT_EQ(deletions, 1);

    ::testing::internal::CaptureStdout();
    // The entry is already gone, so this reports failure and prints, and must not delete a second
    // time.
    EXPECT_FALSE(Registry().UnRegister(CRenderConfigManager::RS_OPENGL));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c_notUnloaded);

    CRenderSystemManager::DestroyInstance();
    EXPECT_EQ(deletions, 2) << "the one still registered goes with the registry";
    CRenderSystemManager::DestroyInstance();
    EXPECT_EQ(deletions, 2);
}

TEST_F(RenderSystemRegistry, SelectionSwitchesTheNextLookup)
{
    auto* one = new CTestRenderSystemFactory;
    auto* two = new CTestRenderSystemFactory;
    Registry().Register(CRenderConfigManager::RS_OPENGL, one);
    Registry().Register(CRenderConfigManager::RS_DIRECTX9, two);
    EXPECT_EQ(CResourceContext::GetInstance(), one->GetResourceContext());
    // Nothing is registered again: the next lookup has to follow the new selection and not a
    // remembered factory.
    CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_DIRECTX9);
    EXPECT_EQ(CResourceContext::GetInstance(), two->GetResourceContext());
}

TEST_F(RenderSystemRegistry, NullFactoryIsStoredAndAnswersNull)
{
    // A null factory still occupies its id. Lookups therefore find an entry and answer null
    // without the message, and a second registration is refused.
    EXPECT_TRUE(Registry().Register(CRenderConfigManager::RS_OPENGL, nullptr));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CResourceContext::GetInstance(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(Registry().Register(CRenderConfigManager::RS_OPENGL, nullptr));
}

TEST_F(RenderSystemRegistry, AnyIdIsAKey)
{
    auto* odd = new CTestRenderSystemFactory;
    // The cast makes an id from a number instead of a named constant; the same value then has to
    // work for registering and selecting.
    const auto id = CRenderConfigManager::RenderSystem(77);
    EXPECT_TRUE(Registry().Register(id, odd));
    CRenderConfigManager::GetInstance()->SetRenderSystem(id);
    EXPECT_EQ(Registry().GetAutoRenderSystemFactory(), odd);
}

TEST_F(RenderSystemRegistry, HardwareBufferManagerWithoutBackendThrows)
{
    ::testing::internal::CaptureStdout();
    // Goes through three failing states in turn: no registry, an empty one, and one whose factory
    // has another id. GetInstance throws in them, whereas GetInstancePtr answers null, so code
    // that can do without a manager should ask for the pointer.
    EXPECT_THROW(CHardwareBufferManager::GetInstance(), CErrorException);
    EXPECT_EQ(CHardwareBufferManager::GetInstancePtr(), nullptr);
    // Called for its effect of creating the registry, which is still empty at this point.
    Registry();
    EXPECT_THROW(CHardwareBufferManager::GetInstance(), CErrorException);
    auto* factory = new CTestRenderSystemFactory;
    Registry().Register(CRenderConfigManager::RS_DIRECTX9, factory);
    EXPECT_THROW(CHardwareBufferManager::GetInstance(), CErrorException) << "no factory for the selected render system";
    EXPECT_EQ(CHardwareBufferManager::GetInstancePtr(), nullptr);
    ::testing::internal::GetCapturedStdout();

    CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_DIRECTX9);
    EXPECT_EQ(&CHardwareBufferManager::GetInstance(), factory->GetHardwareBufferManager());
    EXPECT_EQ(CHardwareBufferManager::GetInstancePtr(), factory->GetHardwareBufferManager());
}

TEST(RenderSystemBackend, DevicePassesTheWindowThroughAndPresentSwaps)
{
    // Declared before the device so that it is destroyed after it. The device must also be created
    // while the backend exists, since that call answers null without a registry.
    CTestBackend backend;
    int window = 0;
    std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(&window));
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->Context(), nullptr);
    EXPECT_EQ(device->Context()->GetWindowId(), &window);
    // Drops the calls made while creating the device, so the comparison sees just those from
    // Present: first PresentImpl with true shown as 1, then the swap.
    backend.Log().Clear();
    device->Present(true);
    EXPECT_EQ(backend.Log().Calls(), (std::vector<std::string>{"PresentImpl(1)", "SwapBuffers()"}));
}

} // namespace
} // namespace kbe::test
