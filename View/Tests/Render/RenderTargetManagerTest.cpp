// The render-target manager and the multiple target against the recording backend: the
// backend's creators with the arguments the engine passes, names, the manager's references,
// destruction, and the colour buffers with their textures and errors.

#include <Brannick/GRenderTargetManager.h>

#include "Support/TestBackend.h"
#include "Support/TestShaders.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GTexture.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CCallLog;

// The unequal sides make a swap of width and height show, as in the logged call
// CreateOffscreenBufferTargetImpl(buffer,128,64). The four samples come with multisampling off.
const CRenderTargetDesc c_desc(128, 64, PF_R8G8B8A8, DF_DEFAULT, false, 4, SF_DEFAULT);

class TargetManager : public ::testing::Test
{
protected:
    // Device creation leaves calls of its own in the log, so it is cleared here. The tests can
    // then compare whole call lists with what they did themselves.
    TargetManager() : m_device(CGraphicsDevice::CreateGraphicsDevice(&m_window)) { Log().Clear(); }

    CCallLog& Log() { return m_backend.Log(); }
    // The instance is null without a backend, so this dereference holds just as long as m_backend
    // lives.
    CRenderTargetManager& Manager() { return *CRenderTargetManager::GetInstance(); }
    CTextureManager& Textures() { return m_backend.Factory().TextureManager(); }
    // Textures are named from the key "gbuffer" and logged target calls use the name "mrt". An
    // empty depth name gives a target without a depth texture, whose getter throws.
    CMultiTarget* Multi(const std::wstring& depthName = L"")
    {
        return Manager().CreateMultiTarget(c_desc, L"gbuffer", L"mrt", depthName);
    }

    // The order of these members matters: the backend must exist before the constructor asks for a
    // device, and the device must be destroyed before the backend.
    test::CTestBackend m_backend;
    int m_window = 0;
    std::unique_ptr<CGraphicsDevice> m_device;
};

TEST(TargetManagerInstance, IsTheSelectedFactorysManager)
{
    // Holds just while no backend lives in the process, so a backend kept in a static would break
    // it.
    EXPECT_EQ(CRenderTargetManager::GetInstance(), nullptr);
    test::CTestBackend backend;
    EXPECT_EQ(CRenderTargetManager::GetInstance(), &backend.Factory().TargetManager());
}

// Every creator hands its arguments to the backend and names the target: the texture and
// multiple targets by the target name, not by the texture or resource name.
TEST_F(TargetManager, CreatorsPassTheirArgumentsAndNameTheTarget)
{
    CWindowTarget* window = Manager().CreateWindowTarget(m_device->Context(), L"win");
    COffscreenBufferTarget* buffer = Manager().CreateOffscreenBufferTarget(c_desc, L"buffer");
    // The flags false and true and the buffer type 3 are chosen to be told apart from defaults:
    // the log below must show them as 0, 1 and 3.
    CTextureTarget* texture =
        Manager().CreateTextureTarget(c_desc, L"tex_key", L"tex", false, TEX_TYPE_CUBE_MAP, FrameBufferType(3), true);
    CMultiTarget* multi = Manager().CreateMultiTarget(c_desc, L"mrt_key", L"mrt", L"mrt_key_depth");
    // The whole list is compared in order: a texture is created after its target's own call, under
    // the key. The multiple target starts with its depth texture alone, as it has no colour buffer
    // yet.
    EXPECT_EQ(
        Log().Matching("Create"),
        (std::vector<std::string>{"CreateWindowTargetImpl(win)", "CreateOffscreenBufferTargetImpl(buffer,128,64)",
                                  "CreateTextureTargetImpl(tex_key,0,3,3,1)", "CreateTexture(tex_key)",
                                  "CreateMultiTargetImpl(mrt_key,mrt_key_depth)", "CreateTexture(mrt_key_depth)"}));
    const struct
    {
        CRenderTarget* target;
        const wchar_t* name;
        CRenderTarget::EnTagetType type;
    } made[] = {{window, L"win", CRenderTarget::TARGET_WINDOW},
                {buffer, L"buffer", CRenderTarget::TARGET_OFFSCREEN_BUFFER},
                {texture, L"tex", CRenderTarget::TARGET_TEXTURE},
                {multi, L"mrt", CRenderTarget::TARGET_MULTI}};
    for (const auto& m : made) {
        // Stops the test on a null target, which the next checks would dereference.
        ASSERT_NE(m.target, nullptr) << test::Utf8(m.name);
        EXPECT_EQ(m.target->GetName(), m.name);
        EXPECT_EQ(m.target->GetType(), m.type);
        // The manager's reference.
        EXPECT_EQ(m.target->GetRefCount(), 1) << test::Utf8(m.name);
    }
    EXPECT_EQ(window->GetContext(), m_device->Context());
    EXPECT_EQ(texture->GetTexture(), Textures().GetByName(L"tex_key"));
    EXPECT_EQ(multi->GetDepthBufferTexture(), Textures().GetByName(L"mrt_key_depth"));
}

TEST_F(TargetManager, ANullAnswerOfTheBackendIsPassedOn)
{
    // With this flag the backend's creators answer null. The manager must hand that on and not
    // touch the missing target, for example to name it.
    m_backend.Factory().TargetManager().refuse = true;
    EXPECT_EQ(Manager().CreateWindowTarget(m_device->Context(), L"win"), nullptr);
    EXPECT_EQ(Manager().CreateOffscreenBufferTarget(c_desc, L"buffer"), nullptr);
    EXPECT_EQ(Manager().CreateTextureTarget(c_desc, L"t", L"tex", true, TEX_TYPE_2D, FBT_COLOUR, false), nullptr);
    EXPECT_EQ(Multi(), nullptr);
    // The request did reach the backend, so the null came from there and not from an earlier check
    // in the manager.
    EXPECT_EQ(Log().Count("CreateWindowTargetImpl(win)"), 1);
}

TEST_F(TargetManager, DestroyingLetsTheManagersReferenceGo)
{
    CRenderTarget* alone = Manager().CreateOffscreenBufferTarget(c_desc, L"alone");
    // Two references now: the manager's and this one. Destroying through the manager leaves one.
    CRefPtr<CRenderTarget> held(Manager().CreateOffscreenBufferTarget(c_desc, L"held"));
    // The manager held the last reference, so the target is gone at once and the pointer must not
    // be used afterwards.
    Manager().DestoryRenderTarget(alone);
    EXPECT_EQ(Log().Count("~RenderTarget(alone)"), 1);

    // Another holder keeps the target alive; destroying it twice takes nothing more.
    Manager().DestoryRenderTarget(held.get());
    // The manager no longer holds this target. Were a second reference taken here, the count would
    // fall to 0 and leave the holder with a dead pointer.
    Manager().DestoryRenderTarget(held.get());
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(Log().Count("~RenderTarget(held)"), 0);
    held.reset();
    EXPECT_EQ(Log().Count("~RenderTarget(held)"), 1);

    // Null is accepted and changes nothing: the total below still comes out at four, from alone,
    // held, a and b.
    Manager().DestoryRenderTarget(nullptr);
    Manager().CreateOffscreenBufferTarget(c_desc, L"a");
    Manager().CreateWindowTarget(m_device->Context(), L"b");
    Manager().DestoryAll();
    EXPECT_EQ(Log().Count("~RenderTarget"), 4);
}

// Counts its destruction, which comes with the target's.
class CCountedResize : public CRenderTarget::CResizeCallback
{
public:
    // The counter is kept by reference and written in the destructor, so it must outlive the
    // target that holds the callback.
    explicit CCountedResize(int& destroyed) : m_destroyed(destroyed) { }
    ~CCountedResize() override { ++m_destroyed; }
    void ComputeTargetSize(int width, int height, int* targetWidth, int* targetHeight) override
    {
        *targetWidth = width;
        *targetHeight = height;
    }

private:
    int& m_destroyed;
};

// Targets left in the manager go with the backend, a texture target's texture first out of
// the texture manager, which the backend still has then.
TEST(TargetManagerLifetime, TheBackendsManagerReleasesWhatItHolds)
{
    // Lives outside the inner block because the callbacks write to it while the backend is being
    // torn down at the block's end.
    int destroyed = 0;
    {
        test::CTestBackend backend;
        CRenderTargetManager& manager = *CRenderTargetManager::GetInstance();
        // The target is the sole holder of the new callback, so the callback's destruction proves
        // the target's. Nothing here asks the manager to destroy a target.
        manager.CreateOffscreenBufferTarget(c_desc, L"buffer")->SetResizeCallback(new CCountedResize(destroyed));
        manager.CreateTextureTarget(c_desc, L"tex_key", L"tex", true, TEX_TYPE_2D, FBT_COLOUR, false)
            ->SetResizeCallback(new CCountedResize(destroyed));
    }
    EXPECT_EQ(destroyed, 2);
}

// A texture target takes its texture out of the texture manager when it goes.
TEST_F(TargetManager, ATextureTargetRemovesItsTexture)
{
    CTextureTarget* target =
        Manager().CreateTextureTarget(c_desc, L"tex_key", L"tex", true, TEX_TYPE_2D, FBT_COLOUR, false);
    // A reference of the test's own keeps the texture readable after its target is gone.
    CRefPtr<CTexture> texture(target->GetTexture());
    ASSERT_TRUE(texture.valid());
    EXPECT_EQ(texture->GetWidth(), 128u);
    EXPECT_EQ(texture->GetState(), CResource::STATE_LOADED);
    // One call must do three things: unload the texture, take it out of the texture manager and
    // drop the target's reference. A reference left behind would show as a count above 1 below.
    Manager().DestoryRenderTarget(target);
    EXPECT_EQ(Log().Count("UnloadTexture(tex_key)"), 1);
    EXPECT_EQ(Textures().GetByName(L"tex_key"), nullptr);
    // The target's own reference went too: only ours is left.
    EXPECT_EQ(texture->GetRefCount(), 1);
}

TEST_F(TargetManager, MultiTargetAddsUpToEightColourBuffers)
{
    CMultiTarget* multi = Multi();
    // The backend's own class opens the slots and the back buffer index to the test. The cast is
    // unchecked and relies on the backend creating this type.
    auto& test = static_cast<test::CTestMultiTarget&>(*multi);
    EXPECT_EQ(test.BackBufferIndex(), CMultiTarget::c_noBackBuffer);
    // A null device is refused and takes no slot: the back buffer added later still gets index 2,
    // after two offscreen buffers.
    EXPECT_FALSE(multi->AddBackColorBuffer(nullptr));
    // The second argument chooses between a texture (true) and a plain buffer (false), which are
    // different calls of the backend.
    EXPECT_TRUE(multi->AddOffsreenColorBuffer(PF_FLOAT32_RGBA, true));
    EXPECT_TRUE(multi->AddOffsreenColorBuffer(PF_B8G8R8, false));
    EXPECT_TRUE(multi->AddBackColorBuffer(m_device.get()));
    // A target takes one back buffer at a time, so the second is refused although slots are free.
    EXPECT_FALSE(multi->AddBackColorBuffer(m_device.get()));
    EXPECT_EQ(test.BackBufferIndex(), 2u);
    // Three additions are logged for five requests: the two refused ones were stopped before the
    // backend was called.
    EXPECT_EQ(Log().Matching("Add"),
              (std::vector<std::string>{"AddOffscreenColorTextureImpl(mrt," + std::to_string(PF_FLOAT32_RGBA) + ")",
                                        "AddOffscreenColorBufferImpl(mrt," + std::to_string(PF_B8G8R8) + ")",
                                        "AddBackColorBufferImpl(mrt)"}));

    // The slots in the order of adding. The back buffer has neither a format of its own nor a
    // texture, hence 0 and false.
    const struct
    {
        bool isBackBuffer;
        std::uint32_t format;
        bool texture;
    } expected[] = {
        {false, std::uint32_t(PF_FLOAT32_RGBA), true}, {false, std::uint32_t(PF_B8G8R8), false}, {true, 0, false}};
    ASSERT_EQ(multi->GetColorBufferCount(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(test.Buffer(i).isBackBuffer, expected[i].isBackBuffer) << i;
        EXPECT_EQ(test.Buffer(i).format, expected[i].format) << i;
        EXPECT_EQ(test.Buffer(i).texture.valid(), expected[i].texture) << i;
    }
    EXPECT_EQ(multi->GetColorBufferTexture(0), Textures().GetByName(L"gbuffer_0"));

    // Fills slots 3 to 7, so 3 + 5 = 8 buffers. Slots 4 and 6 get textures and 3, 5 and 7 plain
    // buffers, so both kinds count towards the limit.
    for (int i = 3; i < 8; ++i)
        EXPECT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, i % 2 == 0));
    Log().Clear();
    // The limit must be tested before the backend is asked: the log stays free of additions for
    // both kinds.
    EXPECT_FALSE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    EXPECT_FALSE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, false));
    EXPECT_EQ(multi->GetColorBufferCount(), 8u);
    EXPECT_TRUE(Log().Matching("Add").empty());

    // With eight buffers and no back buffer, a back buffer is refused too.
    EXPECT_TRUE(multi->RemoveColorBuffer(2));
    // Slot 2 held the back buffer, so this makes eight again with none among them. The refusal
    // that follows can then come from the limit alone, not from a back buffer already present.
    EXPECT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, false));
    EXPECT_FALSE(multi->AddBackColorBuffer(m_device.get()));
}

TEST_F(TargetManager, MultiTargetWithoutATextureFromTheBackendAddsNothing)
{
    CMultiTarget* multi = Multi();
    // The target itself is created, but the backend now fails to supply a texture. The failed
    // addition must not leave an empty slot behind, so the count stays 0.
    static_cast<test::CTestMultiTarget*>(multi)->refuseTextures = true;
    EXPECT_FALSE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    EXPECT_EQ(multi->GetColorBufferCount(), 0u);
}

TEST_F(TargetManager, RemovingAColourBufferMovesTheLaterOnesDown)
{
    CMultiTarget* multi = Multi();
    auto& test = static_cast<test::CTestMultiTarget&>(*multi);
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    ASSERT_TRUE(multi->AddBackColorBuffer(m_device.get()));
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_FLOAT32_RGBA, true));
    // Kept to compare after the removal: slots 0, 1 and 2 now hold a texture, the back buffer and
    // this texture.
    CTexture* third = multi->GetColorBufferTexture(2);
    Log().Clear();

    // Three buffers use the indices 0 to 2, so 3 is just past the end. It is refused without a
    // backend call, as the exact log below shows.
    EXPECT_FALSE(multi->RemoveColorBuffer(3));
    EXPECT_TRUE(multi->RemoveColorBuffer(0));
    // Removed from the texture manager, not unloaded first.
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"RemoveOffscreenColorBufferImpl(mrt,0)"});
    EXPECT_EQ(Textures().GetByName(L"gbuffer_0"), nullptr);
    ASSERT_EQ(multi->GetColorBufferCount(), 2u);
    // The back buffer moved from slot 1 to 0 and the third buffer from 2 to 1. The stored back
    // buffer index has to move along, or it would point at the wrong slot.
    EXPECT_TRUE(test.Buffer(0).isBackBuffer);
    EXPECT_EQ(multi->GetColorBufferTexture(1), third);
    EXPECT_EQ(test.BackBufferIndex(), 0u);

    // Slot 0 is the back buffer now, so the other removal call of the backend is expected.
    EXPECT_TRUE(multi->RemoveColorBuffer(0));
    EXPECT_EQ(Log().Count("RemoveBackColorBufferImpl(mrt,0)"), 1);
    EXPECT_EQ(test.BackBufferIndex(), CMultiTarget::c_noBackBuffer);
    // Succeeds because the index was reset on removal. A stale index would make the target refuse
    // a new back buffer.
    EXPECT_TRUE(multi->AddBackColorBuffer(m_device.get()));
}

::testing::AssertionResult ThrowsWith(const std::function<void()>& call, const std::wstring& message)
{
    // Other exception types are not caught here and go on to the test framework.
    try {
        call();
    } catch (const CErrorException& e) {
        if (e.GetErrorMessage() != message)
            return ::testing::AssertionFailure() << "message " << e.what();
        // The text alone could come from elsewhere, so the place it was raised is checked too.
        if (e.GetFile().find("GRenderTargetManager") == std::string::npos)
            return ::testing::AssertionFailure() << "raised in " << e.GetFile();
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "nothing thrown";
}

TEST_F(TargetManager, MultiTargetTextureGettersThrowWithTheirTexts)
{
    CMultiTarget* multi = Multi();
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, false));
    // Index 8 is past the capacity and 2 is within it but unused, as two buffers exist. Both give
    // the same text.
    EXPECT_TRUE(ThrowsWith([&] { multi->GetColorBufferTexture(8); }, L"the input index is invalid! "));
    EXPECT_TRUE(ThrowsWith([&] { multi->GetColorBufferTexture(2); }, L"the input index is invalid! "));
    // Slot 1 is in use but holds a plain buffer, so the text differs from that of a bad index.
    EXPECT_TRUE(ThrowsWith([&] { multi->GetColorBufferTexture(1); },
                           L"the input index of offscreen color buffer is not binded with a texture! "));
    EXPECT_TRUE(
        ThrowsWith([&] { multi->GetDepthBufferTexture(); }, L"the depth buffer is not binded with a texture! "));
    EXPECT_NE(multi->GetColorBufferTexture(0), nullptr);
    EXPECT_NE(Multi(L"depth")->GetDepthBufferTexture(), nullptr);
}

TEST_F(TargetManager, MultiTargetUnloadsAndRemovesAllItsTextures)
{
    CMultiTarget* multi = Multi(L"gbuffer_depth");
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, false));
    // This texture sits in slot 2 but is called gbuffer_1 below: the plain buffer in slot 1 takes
    // no number.
    ASSERT_TRUE(multi->AddOffsreenColorBuffer(PF_R8G8B8A8, true));
    Log().Clear();
    Manager().DestoryRenderTarget(multi);
    for (const wchar_t* name : {L"gbuffer_0", L"gbuffer_1", L"gbuffer_depth"}) {
        // Exactly one unload per texture, the depth texture included. Unloading and removing are
        // separate steps, so both are checked.
        EXPECT_EQ(Log().Count("UnloadTexture(" + test::Utf8(name) + ")"), 1) << test::Utf8(name);
        EXPECT_EQ(Textures().GetByName(name), nullptr) << test::Utf8(name);
    }
}

} // namespace
} // namespace kbe
