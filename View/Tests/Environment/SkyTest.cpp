// The sky base, the sky renderable and the sky imposter over the recording backend: the
// matrices a sky renderable draws with and the order it sets them in, what a sky queues and
// with which camera, and the imposter's fixed quad and corner colours.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"

#include <Brannick/GCamera.h>
#include <Brannick/GFaceMode.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GSky.h>
#include <Brannick/GSkyImposter.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

/// Logs every matrix-stack call in order, beside the draws.
class CMatrixLoggingDevice : public test::CDrawRecordingDevice
{
public:
    using CDrawRecordingDevice::CDrawRecordingDevice;

    // Each override logs its own name and then runs the CGraphicsDevice version, so the matrix
    // stacks really change and the getters stay meaningful. The qualified call matters: an
    // unqualified one would dispatch back to the override and recurse without end.
    void SetWorldMatrix(const CMatrix4f& m) override
    {
        Logged("SetWorldMatrix", [&] { CGraphicsDevice::SetWorldMatrix(m); });
    }
    void PushWorldMatrix() override
    {
        Logged("PushWorldMatrix", [&] { CGraphicsDevice::PushWorldMatrix(); });
    }
    void PopWorldMatrix() override
    {
        Logged("PopWorldMatrix", [&] { CGraphicsDevice::PopWorldMatrix(); });
    }
    void SetViewMatrix(const CMatrix4f& m) override
    {
        Logged("SetViewMatrix", [&] { CGraphicsDevice::SetViewMatrix(m); });
    }
    void PushViewMatrix() override
    {
        Logged("PushViewMatrix", [&] { CGraphicsDevice::PushViewMatrix(); });
    }
    void PopViewMatrix() override
    {
        Logged("PopViewMatrix", [&] { CGraphicsDevice::PopViewMatrix(); });
    }
    void SetProjectionMatrix(const CMatrix4f& m) override
    {
        Logged("SetProjectionMatrix", [&] { CGraphicsDevice::SetProjectionMatrix(m); });
    }
    void PushProjectionMatrix() override
    {
        Logged("PushProjectionMatrix", [&] { CGraphicsDevice::PushProjectionMatrix(); });
    }
    void PopProjectionMatrix() override
    {
        Logged("PopProjectionMatrix", [&] { CGraphicsDevice::PopProjectionMatrix(); });
    }

    // Holds the names in call order, set-up calls included, until a test clears it.
    std::vector<std::string> calls;

private:
    // The name goes in before the call runs, so a matrix call made from inside another would be
    // listed after the one that caused it.
    template <class F>
    void Logged(const char* name, F&& call)
    {
        calls.emplace_back(name);
        call();
    }
};

/// A sky whose camera copies the scene camera's, with the sub-frustum step.
class CTestSky : public CSky
{
public:
    CTestSky() = default;
    // Runs CSky's copy constructor, which is what the sharing test examines; the count in syncs is
    // copied along.
    CTestSky(const CTestSky&) = default;

    using CSky::AddToRenderableArray;
    using CSky::GetCamera;
    using CSky::InitStateSet;

    // Counts SyncCamera calls, which shows how often a sky brings its camera up to date per
    // AddToRenderPool.
    int syncs = 0;

protected:
    // The whole camera is assigned first and narrowed afterwards. In the other order the
    // assignment would overwrite the narrowed projection with the scene camera's full one.
    void SyncCamera(CCamera* camera) override
    {
        ++syncs;
        *GetCamera() = *camera;
        ApplySubFrustum();
    }
};

// Sixteen consecutive values, so a transposed matrix or one taken for another fails the
// comparison. The starts used here give ranges that do not overlap: 1 to 16, 20 to 35, 40 to 55,
// 100 to 115 and 200 to 215.
CMatrix4<float> Numbered(float first)
{
    CMatrix4<float> m;
    for (int i = 0; i < 16; ++i)
        m[i] = first + float(i);
    return m;
}

class Sky : public ::testing::Test
{
protected:
    Sky()
    {
        // An eye off every axis gives a view matrix far from the identity, so a sky camera that
        // was not synced cannot match it by chance.
        m_camera->LookAt(CVec3<float>(10, -20, 5), CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
        m_camera->SetNearFarDist(2.0f, 500.0f, true);
        m_camera->SetAspectRatio(1.5f);
    }

    /// A renderable with one triangle and a sky state set.
    CRefPtr<CSkyRenderable> Triangle(const CTestSky& sky) const
    {
        CRefPtr<CSkyRenderable> renderable = new CSkyRenderable();
        const CVec3<float> positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        renderable->SetVertexArray(positions, 3, false);
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet();
        // The states come from the sky itself, so the checks made on a renderable's state set are
        // checks of InitStateSet.
        sky.InitStateSet(states.get());
        renderable->SetStateSet(states.get());
        return renderable;
    }

    // Declared before the camera, so it is built first and destroyed last.
    test::CTestBackend m_backend;
    CRefPtr<CCamera> m_camera = new CCamera();
};

TEST_F(Sky, TheRenderableDrawsUnderItsOwnViewAnIdentityWorldAndItsOwnProjection)
{
    CMatrixLoggingDevice device(m_backend.Log());
    const CMatrix4<float> world = Numbered(1), view = Numbered(20), projection = Numbered(40);
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    // The three set-up calls above logged themselves too; left in, they would stand in front of
    // what Render does.
    device.calls.clear();
    CTestSky sky;
    const CRefPtr<CSkyRenderable> renderable = Triangle(sky);
    renderable->SetViewMatrix(Numbered(100));
    renderable->SetProjectionMatrix(Numbered(200));

    renderable->Render(&device);

    // Each push comes directly before its set, so what is saved is the caller's matrix. The pops
    // run in the reverse order of the pushes: projection, world, view.
    const std::vector<std::string> expected = {"PushViewMatrix",      "SetViewMatrix",        "PushWorldMatrix",
                                               "SetWorldMatrix",      "PushProjectionMatrix", "SetProjectionMatrix",
                                               "PopProjectionMatrix", "PopWorldMatrix",       "PopViewMatrix"};
    EXPECT_EQ(device.calls, expected);
    ASSERT_EQ(device.Draws().size(), 1u);
    // The recorded draw holds the matrices in force while drawing, which is why they can still be
    // checked after Render has popped them.
    EXPECT_EQ(device.Draws()[0].view, Numbered(100));
    EXPECT_EQ(device.Draws()[0].world, CMatrix4<float>());
    EXPECT_EQ(device.Draws()[0].projection, Numbered(200));
    EXPECT_EQ(device.Draws()[0].vertices.size(), 3u);
    EXPECT_EQ(device.GetWorldMatrix(), world) << "the device's matrices come back";
    EXPECT_EQ(device.GetViewMatrix(), view);
    EXPECT_EQ(device.GetProjectionMatrix(), projection);
}

TEST_F(Sky, RenderablesAreQueuedInGroupZeroWithTheSkyCamerasMatrices)
{
    CTestSky sky;
    const CRefPtr<CSkyRenderable> first = Triangle(sky), second = Triangle(sky);
    sky.AddToRenderableArray(first.get());
    sky.AddToRenderableArray(second.get());
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);

    sky.AddToRenderPool(pool.get(), m_camera.get());

    // One sync serves both renderables, since they share the sky's camera.
    EXPECT_EQ(sky.syncs, 1);
    // The group's count and the queue's total are both 2, so nothing went into another group.
    ASSERT_EQ(pool->GetRenderableCount(RENDER_QUEUE_SKY), 2);
    EXPECT_EQ(pool->GetRenderableCount(), 2);
    // Within the group the order is that of AddToRenderableArray, and the entry refers to the
    // renderable's own state set instead of a copy.
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_SKY, 0).renderable, first.get());
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_SKY, 1).renderable, second.get());
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_SKY, 0).stateSet, first->GetStateSet());
    // The frustum flag is off by default, so ApplySubFrustum leaves the copied projection alone
    // and both matrices must equal the scene camera's exactly.
    for (const CSkyRenderable* renderable : {first.get(), second.get()}) {
        EXPECT_EQ(renderable->GetViewMatrix(), m_camera->GetViewMatrix());
        EXPECT_EQ(renderable->GetProjectionMatrix(), m_camera->GetProjectionMatrix());
    }
    const CStateSet* states = first->GetStateSet();
    EXPECT_FALSE(states->GetLightingEnabled());
    // With depth test and depth write both off, the sky is not rejected by depth values already
    // present and leaves none behind that could hide the scene.
    EXPECT_FALSE(states->GetDepthTestEnabled());
    EXPECT_FALSE(states->GetDepthWriteEnabled());
    EXPECT_FALSE(states->GetClipPlaneEnabled());
    EXPECT_FALSE(states->GetPolygonModeOverrideable());
    EXPECT_TRUE(states->GetFogOverride()) << "the scene's fog does not reach the sky";
    EXPECT_EQ(states->GetFogMode(), FOG_NONE);
    EXPECT_EQ(states->GetFaceMode(), FM_FRONT_AND_BACK);
}

TEST_F(Sky, AnEmptySkyStillSyncsItsCamera)
{
    CTestSky sky;
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
    sky.AddToRenderPool(pool.get(), m_camera.get());
    EXPECT_EQ(sky.syncs, 1);
    EXPECT_EQ(pool->GetRenderableCount(), 0);
    // The camera is synced even with nothing to queue, so code reading it from an empty sky still
    // sees the current view.
    EXPECT_EQ(sky.GetCamera()->GetViewMatrix(), m_camera->GetViewMatrix());
}

TEST_F(Sky, SubFrustumsOfTheCameraWindow)
{
    CTestSky sky;
    EXPECT_FALSE(sky.GetFrustumFlag());
    // Four fractions of the window: the horizontal range first, then the vertical one. The default
    // 0, 1, 0, 1 is the whole window.
    const float* whole = sky.GetFrustumPara();
    EXPECT_EQ(std::vector<float>(whole, whole + 4), (std::vector<float>{0, 1, 0, 1}));
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);

    // Switching the flag on with the whole window must change nothing beyond rounding. The
    // tolerance below grows with the entry: one of size 4 may be off by 4e-5, one of 0 by 1e-5.
    sky.SetFrustumPara(true, 0, 1, 0, 1);
    sky.AddToRenderPool(pool.get(), m_camera.get());
    const CMatrix4<float>& own = m_camera->GetProjectionMatrix();
    const CMatrix4<float>& full = sky.GetCamera()->GetProjectionMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(full[i], own[i], 1e-5f * std::max(1.0f, std::abs(own[i]))) << i;

    // The right half of the window stretched over the view: a point on the camera's axis
    // lands on the left edge.
    sky.SetFrustumPara(true, 0.5f, 1, 0, 1);
    sky.AddToRenderPool(pool.get(), m_camera.get());
    // Ten units ahead lies between near 2 and far 500. The axis sits at fraction 0.5 of the full
    // window; stretching 0.5 to 1 over -1 to 1 puts it at x = -1, while the untouched vertical
    // range leaves y at 0.
    const CVec3<float> onAxis = m_camera->Position() + m_camera->Direction() * 10.0f;
    const CVec3<float> clip = sky.GetCamera()->GetViewProjectionMatrix().TransformPoint(onAxis);
    EXPECT_NEAR(clip.x, -1.0f, 1e-4f);
    EXPECT_NEAR(clip.y, 0.0f, 1e-4f);
    EXPECT_EQ(std::vector<float>(sky.GetFrustumPara(), sky.GetFrustumPara() + 4), (std::vector<float>{0.5f, 1, 0, 1}));
}

TEST_F(Sky, ACopySharesTheCameraAndTheRenderables)
{
    CRefPtr<CTestSky> original = new CTestSky();
    const CRefPtr<CSkyRenderable> renderable = Triangle(*original);
    original->AddToRenderableArray(renderable.get());
    original->SetFrustumPara(true, 0.25f, 0.75f, 0, 1);
    CRefPtr<CTestSky> copy = new CTestSky(*original);

    // Copying a sky is shallow: both hold the same camera and the same renderable objects. A sync
    // through one therefore shows in the other.
    EXPECT_EQ(copy->GetCamera(), original->GetCamera());
    EXPECT_EQ(copy->GetSkyRenderableArray(), original->GetSkyRenderableArray());
    EXPECT_TRUE(copy->GetFrustumFlag());
    EXPECT_EQ(copy->GetFrustumPara()[0], 0.25f);
    original->GetCamera()->SetPosition(CVec3<float>(7, 8, 9));
    EXPECT_EQ(copy->GetCamera()->Position(), CVec3<float>(7, 8, 9)) << "moving one moves the other";
    original = nullptr;
    // One reference is the local variable and the other is the copy's array. The original's own
    // reference went when it was destroyed.
    EXPECT_EQ(renderable->GetRefCount(), 2) << "the copy still holds the renderable";
}

TEST_F(Sky, TheImposterQuadFillsTheViewAtTheFarPlaneWhateverTheSceneCamera)
{
    CRefPtr<CSkyImposter> imposter = new CSkyImposter();
    ASSERT_EQ(imposter->GetSkyRenderableArray().size(), 1u);
    // The pointer stays good for both passes below: queueing updates this quad's matrices in
    // place.
    CSkyRenderable* quad = imposter->GetSkyRenderableArray()[0].get();
    EXPECT_EQ(quad->PrimitiveType(), OT_TRIANGLE_STRIP);
    std::vector<CVec3<float>> positions;
    // Read once, ahead of both scene cameras: the vertices are fixed, so the quad's matrices have
    // to put them on the corners each time.
    quad->GetVertexArray(positions);
    ASSERT_EQ(positions.size(), 4u);
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
    for (const CVec3<float>& eye : {CVec3<float>(0, -5, 0), CVec3<float>(300, 40, -20)}) {
        m_camera->LookAt(eye, CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
        // Without this the second pass would find two entries in the group.
        pool->Clear();
        imposter->AddToRenderPool(pool.get(), m_camera.get());
        ASSERT_EQ(pool->GetRenderableCount(RENDER_QUEUE_SKY), 1);
        // View stands on the left because points are transformed as row vectors, view first and
        // projection second.
        const CMatrix4<float> viewProjection = quad->GetViewMatrix() * quad->GetProjectionMatrix();
        // Top left, bottom left, top right, bottom right.
        const CVec3<float> corners[4] = {{-1, 1, 1}, {-1, -1, 1}, {1, 1, 1}, {1, -1, 1}};
        for (std::size_t i = 0; i < 4; ++i) {
            // A clip z of 1 is the far plane. In strip order the first triangle is top left,
            // bottom left, top right, and the second shares its slanted edge.
            const CVec3<float> clip = viewProjection.TransformPoint(positions[i]);
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(clip[axis], corners[i][axis], 1e-6f) << i;
        }
    }
    EXPECT_EQ(quad->GetStateSet()->GetShaderProgram(), nullptr) << "no program outside render system 4";
}

TEST_F(Sky, TheImposterKeepsItsCornerColoursInVertexOrder)
{
    CRefPtr<CSkyImposter> imposter = new CSkyImposter();
    // Reads the colours afresh at each call, so the same lambda serves before and after a change.
    const auto colours = [&] {
        std::vector<CColor> read;
        imposter->GetSkyRenderableArray()[0]->GetColorArray(read);
        return read;
    };
    EXPECT_EQ(colours(), std::vector<CColor>(4, CColor::Gray));
    const CColor a(1, 2, 3), b(4, 5, 6), c(7, 8, 9), d(10, 11, 12);
    imposter->SetBackgroundColors(a, b, c, d);
    CColor bottomLeft, bottomRight, topRight, topLeft;
    imposter->GetBackgroundColors(bottomLeft, bottomRight, topRight, topLeft);
    EXPECT_EQ(std::vector<CColor>({bottomLeft, bottomRight, topRight, topLeft}), std::vector<CColor>({a, b, c, d}));
    // The setter runs round the quad from bottom left (a) through bottom right (b) and top right
    // (c) to top left (d), while the strip starts at top left. That turns a, b, c, d into d, a, c,
    // b.
    EXPECT_EQ(colours(), std::vector<CColor>({d, a, c, b})) << "top left, bottom left, top right, bottom right";
    imposter->SetBackgroundColors(CColor::Red);
    EXPECT_EQ(colours(), std::vector<CColor>(4, CColor::Red));

    CViewport viewport(nullptr, 0, 0, 1, 1);
    // The viewport takes its colours in another order than the imposter: top left, top right,
    // bottom left, bottom right. Red, green, blue, white therefore read back in vertex order as
    // red, blue, green, white.
    viewport.SetBackgroundImposterColor(CColor::Red, CColor::Green, CColor::Blue, CColor::White);
    // The viewport made this sky itself, and GetSky hands it out as a base pointer, hence the cast
    // and the null check.
    auto* made = dynamic_cast<CSkyImposter*>(viewport.GetSky());
    ASSERT_NE(made, nullptr);
    std::vector<CColor> read;
    made->GetSkyRenderableArray()[0]->GetColorArray(read);
    EXPECT_EQ(read, std::vector<CColor>({CColor::Red, CColor::Blue, CColor::Green, CColor::White}));
}

} // namespace
} // namespace kbe
