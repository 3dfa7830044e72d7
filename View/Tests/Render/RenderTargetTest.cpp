// Render targets on the engine side: descriptions, the defaults of each kind, size ranges,
// resize callbacks, the multisampling flag and copies between targets, against the
// recording backend.

#include <Brannick/GRenderTargetManager.h>

#include "Support/TestBackend.h"
#include "Support/TestShaders.h"

#include <Brannick/GGraphicsDevice.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CCallLog;

// The depth and stencil formats are compared as integers, which also pins the numeric values of
// their enumerators: 3 for DF_FLOAT32, for example. The checks do not stop at the first mismatch.
void ExpectDesc(const CRenderTargetDesc& d, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                EnPixelFormat format, int depthFormat, bool multiSample, std::uint32_t samples, int stencilFormat)
{
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.height, height);
    EXPECT_EQ(d.depth, depth);
    EXPECT_EQ(d.format, format);
    EXPECT_EQ(int(d.depthFormat), depthFormat);
    EXPECT_EQ(d.multiSample, multiSample);
    EXPECT_EQ(d.samples, samples);
    EXPECT_EQ(int(d.stencilFormat), stencilFormat);
}

TEST(RenderTargetDesc, ConstructorsFillTheFields)
{
    // A default description has depth 0 as well, whereas the constructor with two sides sets depth
    // 1.
    ExpectDesc(CRenderTargetDesc(), 0, 0, 0, PF_UNKNOWN, 0, false, 0, 0);
    ExpectDesc(CRenderTargetDesc(640, 480, PF_R8G8B8A8, DF_FLOAT32, true, 4, SF_DEFAULT), 640, 480, 1, PF_R8G8B8A8, 3,
               true, 4, 6);
    // With three sizes the third is the depth. The same call pins DF_DEPTH24_STENCIL8 to 4 and
    // SF_NONE to 0.
    ExpectDesc(CRenderTargetDesc(32, 16, 8, PF_FLOAT32_RGBA, DF_DEPTH24_STENCIL8, false, 2, SF_NONE), 32, 16, 8,
               PF_FLOAT32_RGBA, 4, false, 2, 0);
}

// A plain target whose range changes are counted.
class CCountingTarget : public COffscreenBufferTarget
{
public:
    // Starts with a valid range of 10 by 10, so an invalid range seen in a test was set by that
    // test.
    CCountingTarget() : COffscreenBufferTarget(CRenderTargetDesc(10, 10, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT))
    { }
    void SetRange(unsigned int width, unsigned int height) override
    {
        // Counts the call even when the size stays the same. That lets a test tell a callback that
        // did nothing from one that set equal sizes again.
        ++ranges;
        COffscreenBufferTarget::SetRange(width, height);
    }
    int ranges = 0;
};

// A host's callback that gives fixed sizes and counts its destruction.
class CFixedResize : public CRenderTarget::CResizeCallback
{
public:
    // The counter is optional. When given, it must outlive the last holder of the callback, since
    // the destructor writes to it.
    CFixedResize(int width, int height, int* destroyed = nullptr)
        : m_width(width), m_height(height), m_destroyed(destroyed)
    { }
    ~CFixedResize() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    // The window size is ignored, so a test can feed the target sides that no ratio would produce,
    // such as -5.
    void ComputeTargetSize(int, int, int* width, int* height) override
    {
        *width = m_width;
        *height = m_height;
    }

private:
    int m_width, m_height;
    int* m_destroyed;
};

TEST(RenderTarget, KindsStartWithTheirDefaults)
{
    int window = 0;
    CCallLog log;
    // Declared before the targets so that it outlives them: they keep a plain pointer to it.
    test::CTestGraphicsContext context(&window, log);
    CRefPtr<CWindowTarget> win(new CWindowTarget(&context));
    EXPECT_EQ(win->GetContext(), &context);
    EXPECT_EQ(win->GetType(), CRenderTarget::TARGET_WINDOW);
    // A window target takes no description and begins at 1 by 1 by 1 with four samples on. Both
    // sides are non-zero, so it is valid before its first resize.
    ExpectDesc(win->GetRenderTargetDesc(), 1, 1, 1, PF_R8G8B8A8, 2, true, 4, 6);
    EXPECT_TRUE(win->IsValid());
    EXPECT_TRUE(win->GetName().empty());
    // A window target has a resize callback from the start, unlike the offscreen buffer below. The
    // check guards the dereference that follows.
    ASSERT_NE(win->GetResizeCallback(), nullptr);
    // Ratios 1 and 1: the window size itself.
    (*win->GetResizeCallback())(win.get(), 320, 200);
    EXPECT_EQ(win->GetWidth(), 320u);
    EXPECT_EQ(win->GetHeight(), 200u);

    // The range is fine at 1 by 1, yet the target is invalid: a window target needs a context as
    // well.
    CRefPtr<CWindowTarget> contextless(new CWindowTarget(nullptr));
    EXPECT_TRUE(contextless->GetIsRangeValid());
    EXPECT_FALSE(contextless->IsValid());

    const CRenderTargetDesc desc(64, 32, PF_B8G8R8, DF_FLOAT32, false, 0, SF_NONE);
    CRefPtr<COffscreenBufferTarget> buffer(new COffscreenBufferTarget(desc));
    EXPECT_EQ(buffer->GetType(), CRenderTarget::TARGET_OFFSCREEN_BUFFER);
    ExpectDesc(buffer->GetRenderTargetDesc(), 64, 32, 1, PF_B8G8R8, 3, false, 0, 0);
    EXPECT_EQ(buffer->GetResizeCallback(), nullptr);

    // Made directly and not by a manager, so no texture exists yet and the getter answers null.
    // The buffer type is a set of bits, here colour and depth: 1 + 2 = 3.
    CRefPtr<CTextureTarget> texture(new CTextureTarget(L"t", desc, false, TEX_TYPE_2D, FrameBufferType(3)));
    EXPECT_EQ(texture->GetType(), CRenderTarget::TARGET_TEXTURE);
    EXPECT_EQ(int(texture->GetBufferType()), 3);
    EXPECT_FALSE(texture->GetIsUseOffscreenBuffer());
    EXPECT_EQ(texture->GetTexture(), nullptr);
    texture->SetBufferType(FBT_DEPTH);
    EXPECT_EQ(texture->GetBufferType(), FBT_DEPTH);
}

TEST(RenderTarget, ARangeIsValidWhenBothSidesAreNonZero)
{
    CRefPtr<CCountingTarget> target(new CCountingTarget);
    // One target goes through all the rows, from invalid to valid, so validity has to follow the
    // current range and not stick. One zero side is enough to make it invalid.
    const struct
    {
        unsigned int width, height;
        bool valid;
    } cases[] = {{0, 600, false}, {800, 0, false}, {0, 0, false}, {800, 600, true}, {1, 1, true}};
    for (const auto& c : cases) {
        target->SetRange(c.width, c.height);
        EXPECT_EQ(target->GetIsRangeValid(), c.valid) << c.width << " x " << c.height;
        EXPECT_EQ(target->IsValid(), c.valid) << c.width << " x " << c.height;
        EXPECT_EQ(target->GetWidth(), c.width);
        EXPECT_EQ(target->GetHeight(), c.height);
    }
}

TEST(ResizeCallback, DefaultRatiosScaleAndTruncate)
{
    // The products are cut, not rounded: 801 * 0.5 = 400.5 gives 400, 333 * 0.3 = 99.9 gives 99,
    // and 3 * 0.25 = 0.75 gives 0. A very small window can thus yield an empty range.
    const struct
    {
        float widthRatio, heightRatio;
        int windowWidth, windowHeight;
        unsigned int width, height;
    } cases[] = {{0.5f, 0.5f, 801, 600, 400, 300},
                 {1.0f, 1.0f, 1024, 768, 1024, 768},
                 {0.3f, 2.0f, 333, 100, 99, 200},
                 {0.25f, 0.25f, 3, 3, 0, 0}};
    for (const auto& c : cases) {
        // A new target per row, because a callback remembers the last window size and skips a
        // repeated one.
        CRefPtr<CCountingTarget> target(new CCountingTarget);
        target->SetAutoResize(true, c.widthRatio, c.heightRatio);
        (*target->GetResizeCallback())(target.get(), c.windowWidth, c.windowHeight);
        EXPECT_EQ(target->GetWidth(), c.width) << c.windowWidth << " x " << c.widthRatio;
        EXPECT_EQ(target->GetHeight(), c.height) << c.windowHeight << " x " << c.heightRatio;
    }
}

TEST(ResizeCallback, ActsOnlyWhenTheWindowSizeChanges)
{
    CRefPtr<CCountingTarget> target(new CCountingTarget);
    target->SetAutoResize(true, 0.5f, 0.5f);
    // The reference stays good as long as the target keeps this callback. Replacing it would leave
    // the reference dangling.
    CRenderTarget::CResizeCallback& resize = *target->GetResizeCallback();
    resize(target.get(), 800, 600);
    resize(target.get(), 800, 600);
    // Two calls with one size set the range once.
    EXPECT_EQ(target->ranges, 1);
    // One more pixel is a new window size, though the result is the same height: 601 * 0.5 = 300.5
    // is cut to 300. The comparison is thus made on the window size and not on the computed one.
    resize(target.get(), 800, 601);
    EXPECT_EQ(target->ranges, 2);
    EXPECT_EQ(target->GetHeight(), 300u);
    // The first size a callback sees is compared with -1, -1.
    resize(target.get(), -1, -1);
    resize(target.get(), -1, -1);
    // The pair -1, -1 counts as a change once, after 800 by 601, and its repetition does nothing:
    // 2 + 1 = 3.
    EXPECT_EQ(target->ranges, 3);
}

// A negative computed side would wrap to a huge unsigned size; it becomes 0 instead.
TEST(ResizeCallback, NegativeSizesBecomeZero)
{
    CRefPtr<CCountingTarget> target(new CCountingTarget);
    // The sides are treated separately: -5 becomes 0 while 40 passes unchanged.
    target->SetResizeCallback(new CFixedResize(-5, 40));
    (*target->GetResizeCallback())(target.get(), 100, 100);
    EXPECT_EQ(target->GetWidth(), 0u);
    EXPECT_EQ(target->GetHeight(), 40u);
    EXPECT_FALSE(target->IsValid());

    // A window of -1 × -1 (none) after a real one.
    target->SetAutoResize(true, 1.0f, 1.0f);
    (*target->GetResizeCallback())(target.get(), 100, 100);
    (*target->GetResizeCallback())(target.get(), -1, -1);
    // The ratio callback computes -1 * 1.0 = -1 for both sides. The call with 100 by 100 came
    // first because a fresh callback would have taken -1, -1 for an unchanged size.
    EXPECT_EQ(target->GetWidth(), 0u);
    EXPECT_EQ(target->GetHeight(), 0u);
}

TEST(ResizeCallback, TargetsHoldTheirCallback)
{
    int destroyed = 0;
    CRefPtr<CCountingTarget> target(new CCountingTarget);
    CRefPtr<CFixedResize> host(new CFixedResize(7, 9, &destroyed));
    target->SetResizeCallback(host.get());
    // Setting the same callback again must neither add a reference nor free it on the way: the
    // count stays at 2, the test's and the target's.
    target->SetResizeCallback(host.get());
    EXPECT_EQ(host->GetRefCount(), 2);
    EXPECT_EQ(target->GetResizeCallback(), host.get());

    // Off removes the host's callback as well.
    target->SetAutoResize(false, 1.0f, 1.0f);
    EXPECT_EQ(target->GetResizeCallback(), nullptr);
    EXPECT_EQ(host->GetRefCount(), 1);

    // Replacing or destroying releases the callback, which goes with its last holder.
    target->SetResizeCallback(host.get());
    // The target is now the last holder, so the callback must survive this.
    host.reset();
    EXPECT_EQ(destroyed, 0);
    // Switching the automatic resize on installs another callback and so releases the host's,
    // which dies here.
    target->SetAutoResize(true, 1.0f, 1.0f);
    EXPECT_EQ(destroyed, 1);
    // Handed over without a holder in the test, so it goes together with the target: the second
    // destruction.
    target->SetResizeCallback(new CFixedResize(1, 1, &destroyed));
    target.reset();
    EXPECT_EQ(destroyed, 2);
}

// Targets and a device of the recording backend, whose calls are logged.
class TargetCopies : public ::testing::Test
{
protected:
    // The members are built in the order backend, window, device, because a device can be made
    // just once a backend is there. The clearing drops the calls of that creation.
    TargetCopies() : m_device(CGraphicsDevice::CreateGraphicsDevice(&m_window)) { Log().Clear(); }

    CCallLog& Log() { return m_backend.Log(); }
    CRenderTargetManager& Manager() { return *CRenderTargetManager::GetInstance(); }
    // The buffer type is an int so that combinations of bits such as 3 and 7 can be passed. The
    // texture's key differs from the target's name, and the manager keeps the target, so the
    // caller gets a plain pointer.
    CRenderTarget* Texture(const std::wstring& name, int bufferType, unsigned int size = 64)
    {
        return Manager().CreateTextureTarget(
            CRenderTargetDesc(size, size, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT), name + L"_texture", name,
            true, TEX_TYPE_2D, FrameBufferType(bufferType), false);
    }
    CRenderTarget* Window(const std::wstring& name, unsigned int width, unsigned int height)
    {
        CRenderTarget* window = Manager().CreateWindowTarget(m_device->Context(), name);
        // A window target starts at 1 by 1, so the size a copy should report has to be set.
        window->SetRange(width, height);
        return window;
    }
    std::vector<std::string> Blits() { return Log().Matching("BlitFrameBuffer"); }

    test::CTestBackend m_backend;
    int m_window = 0;
    std::unique_ptr<CGraphicsDevice> m_device;
};

TEST_F(TargetCopies, ReadAndDrawAroundOneBlit)
{
    CRenderTarget* window = Window(L"win", 800, 600);
    CRenderTarget* texture = Texture(L"tex", FBT_COLOUR, 256);
    // Creating the targets logs calls with "Target" in their names, which the filter below would
    // pick up.
    Log().Clear();
    window->CopyToTarget(m_device.get(), texture, FBT_DEPTH, true, 2, 5);
    std::vector<std::string> calls;
    // Keeps the target and blit calls alone, so device state that changes on the way does not
    // matter to the expected order.
    for (const std::string& call : Log().Calls())
        if (call.find("Target") != std::string::npos || call.find("Blit") != std::string::npos)
            calls.push_back(call);
    // The 2 and the 5 reach the read and the draw side respectively. The blit gets mask 1, the
    // filter flag, then source and destination sizes. The mask is colour although depth was
    // passed, and the two ends close in reverse order.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"BeginReadFromTarget(win,2)", "BeginDrawToTarget(tex,5)",
                                        "BlitFrameBuffer(1,1,800,600,256,256)", "EndDrawToTarget(tex)",
                                        "EndReadFromTarget(win)"}));
}

// The buffers both targets keep: a texture target those of its type, the others all
// three. A window copied into a colour texture thus copies colour (mask 1), not nothing.
TEST_F(TargetCopies, MaskIsWhatBothTargetsKeep)
{
    CRenderTarget* window = Window(L"win", 64, 64);
    CRenderTarget* buffer = Manager().CreateOffscreenBufferTarget(
        CRenderTargetDesc(64, 64, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT), L"buffer");
    // The mask is the bitwise AND of both sides: 7 & 1 = 1 for a window into a colour texture, 3 &
    // 1 = 1 for colour and depth into colour, and 2 & 1 = 0 for depth into colour.
    const struct
    {
        CRenderTarget* source;
        CRenderTarget* destination;
        unsigned int mask;
    } cases[] = {
        {window, Texture(L"colour", FBT_COLOUR), 1},
        {window, Texture(L"depth", FBT_DEPTH), 2},
        {Texture(L"all", 7), window, 7},
        {window, buffer, 7},
        {Texture(L"colourdepth", 3), Texture(L"colour2", FBT_COLOUR), 1},
        {Texture(L"depth2", FBT_DEPTH), Texture(L"colour3", FBT_COLOUR), 0},
    };
    for (const auto& c : cases) {
        Log().Clear();
        // The type passed is colour in all the rows, yet masks 2 and 7 come out, so it does not
        // decide the mask. With mask 0 the blit is still called.
        c.source->CopyToTarget(m_device.get(), c.destination, FBT_COLOUR, false, 0, 0);
        EXPECT_EQ(Blits(), std::vector<std::string>{"BlitFrameBuffer(" + std::to_string(c.mask) + ",0,64,64,64,64)"})
            << test::Utf8(c.source->GetName()) << " into " << test::Utf8(c.destination->GetName());
    }
}

TEST_F(TargetCopies, NullDeviceOrDestinationIsRefused)
{
    CRenderTarget* window = Window(L"win", 64, 64);
    EXPECT_THROW(window->CopyToTarget(m_device.get(), nullptr, FBT_COLOUR, false, 0, 0), CErrorException);
    // The destination is valid here, so the missing device alone causes the refusal. Both errors
    // come before a blit is issued.
    EXPECT_THROW(window->CopyToTarget(nullptr, window, FBT_COLOUR, false, 0, 0), CErrorException);
    EXPECT_TRUE(Blits().empty());
}

// Drawing switches the device's multisampling to the target's flag; the device forwards
// only changes.
TEST_F(TargetCopies, DrawingSetsTheDeviceMultisampling)
{
    CRenderTarget* texture = Texture(L"tex", FBT_COLOUR);
    EXPECT_FALSE(texture->GetIsEnableMultiSamples());
    // This logs a 0, and the device forwards changes alone, so multisampling was on in the device
    // until now.
    texture->BeginDrawToTarget(m_device.get(), -1);
    texture->EndDrawToTarget(m_device.get());
    texture->SetIsEnableMultiSamples(true);
    EXPECT_TRUE(texture->GetIsEnableMultiSamples());
    // The flag lives in the target's description, so the setter and the description cannot
    // disagree.
    EXPECT_TRUE(texture->GetRenderTargetDesc().multiSample);
    texture->BeginDrawToTarget(m_device.get(), -1);
    // The flag is the same as in the draw before, so the device forwards nothing: two calls are
    // logged for three draws.
    texture->BeginDrawToTarget(m_device.get(), -1);
    EXPECT_EQ(Log().Matching("SetMultiSampleEnabledImpl"),
              (std::vector<std::string>{"SetMultiSampleEnabledImpl(0)", "SetMultiSampleEnabledImpl(1)"}));
    EXPECT_THROW(texture->BeginDrawToTarget(nullptr, -1), CErrorException);
}

} // namespace
} // namespace kbe
