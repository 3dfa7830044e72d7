// A whole frame from host to pixels over the OpenGL backend: a pass chain with its window
// target and a scene pass, a scene of visual nodes with primitive renderables, the frame
// drawn with PreparePasses and DrawPasses, presented, and the pixels read back.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPool.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GStreamRenderableBuilder.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <limits>
#include <array>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);

/// Observes the chain's frame-finished events.
class CFrameCounter : public IObserver
{
public:
    void Update(unsigned int event, void*) override { m_frames += event == CRenderPassChain::RPCE_FRAME_FINISHED; }
    int Frames() const { return m_frames; }

private:
    int m_frames = 0;
};

/// The host's side of a frame: a chain over the test window with the main scene pass as its
/// output, looking along +Y from y = -5 at the x-z plane.
class GLScenePass : public GLBackendTest
{
protected:
    GLScenePass()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
        m_chain.Attach(&m_frames);
    }
    ~GLScenePass() override { m_chain.Detach(&m_frames); }

    /// One depth-tested visual node of vertex-coloured triangles in the scene; lit ones face
    /// the camera.
    CVisualNode* AddTriangles(const std::vector<CVec3<float>>& positions, const std::vector<CColor>& colours,
                              bool lit = false)
    {
        const int attributes = CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR |
            (lit ? CPrimitiveRenderable::PRA_NORMAL : 0);
        auto* renderable = new CPrimitiveRenderable(attributes, 0, true);
        std::vector<unsigned> indices(positions.size());
        for (unsigned i = 0; i < indices.size(); ++i)
            indices[i] = i;
        const std::vector<CVec3<float>> normals(lit ? positions.size() : 0, CVec3<float>(0, -1, 0));
        renderable->SetData(indices, positions, normals, colours, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(lit);
        states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
        states->SetDepthTestEnabled(true);
        renderable->SetStateSet(states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
        return node;
    }

    /// Columns × rows of small triangles 0.4 apart, centred on the view, each of its own
    /// colour: red rises by the column step, green by 20 a row. Answers the nodes row by row.
    std::vector<CVisualNode*> AddTriangleGrid(int columns, int rows, int columnStep)
    {
        std::vector<CVisualNode*> nodes;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const float x = -0.2f * float(columns) + 0.4f * float(column);
                const float z = -0.2f * float(rows) + 0.4f * float(row);
                const CColor colour(std::uint8_t(40 + columnStep * column), std::uint8_t(40 + 20 * row), 180);
                nodes.push_back(
                    AddTriangles({{x, 0, z}, {x + 0.35f, 0, z}, {x, 0, z + 0.35f}}, {colour, colour, colour}));
            }
        return nodes;
    }

    /// The frame as the host draws it: prepare, draw until finished, present, end. The
    /// budget counts the vertices drawn by the device's statistics.
    const CFrame& DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    CGraphicsDevice& Device() { return m_window.Device(); }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CFrameCounter m_frames;
};

TEST_F(GLScenePass, ATriangleReachesTheWindowThroughTheWholeFramePath)
{
    const CColor colour(200, 120, 40);
    AddTriangles({{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}}, {colour, colour, colour});

    const CFrame& frame = DrawFrame();

    EXPECT_EQ(m_frames.Frames(), 1);
    ASSERT_EQ(frame.width, 64u);
    EXPECT_EQ(frame.Pixel(32, 32), colour);
    EXPECT_EQ(frame.Pixel(0, 0), c_clear);
    EXPECT_EQ(frame.Pixel(63, 0), c_clear);
}

TEST_F(GLScenePass, DepthKeepsTheNearerOfTwoOverlappingTriangles)
{
    // The far one is added first: without the depth test it would be overdrawn, with it the
    // near one wins whatever the order.
    AddTriangles({{-2, 1, -2}, {2, 1, -2}, {0, 1, 2}}, {CColor::Blue, CColor::Blue, CColor::Blue});
    AddTriangles({{-2, -1, -2}, {2, -1, -2}, {0, -1, 2}}, {CColor::Green, CColor::Green, CColor::Green});
    AddTriangles({{-2, 2, -2}, {2, 2, -2}, {0, 2, 2}}, {CColor::Red, CColor::Red, CColor::Red});

    EXPECT_EQ(DrawFrame().Pixel(32, 32), CColor::Green);
}

TEST_F(GLScenePass, ALitSceneLooksTheSameInEveryFrame)
{
    // The pass resets the device's lighting after each frame: the next frame must light its
    // renderables again, not draw them in their bare vertex colours.
    CScene* scene = m_chain.GetDefaultScene();
    scene->SetAmbient(CColor(40, 40, 40, 255));
    CLight* light = scene->CreateLight(L"sun");
    light->SetType(CLight::LT_DIRECTIONAL);
    light->SetDirection(CVec3<float>(0, 1, 0));
    light->SetDiffuse(CColor(128, 128, 128, 255));
    const CColor colour(200, 200, 200);
    AddTriangles({{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}}, {colour, colour, colour}, true);

    const CFrame first = DrawFrame();
    const CFrame& second = DrawFrame();

    EXPECT_NE(first.Pixel(32, 32), colour) << "lit, not the bare vertex colour";
    EXPECT_EQ(second.Pixel(32, 32), first.Pixel(32, 32));
    EXPECT_EQ(second.rgba, first.rgba);
}

TEST_F(GLScenePass, AFrameSplitByTheBudgetEndsAsTheUnsplitFrame)
{
    // 120 small triangles in a 12 x 10 grid, each of its own colour: the renderer looks at the
    // clock every 50 of them, so a budget that is always spent splits the frame 50 + 50 + 20.
    AddTriangleGrid(12, 10, 15);
    const CFrame whole = DrawFrame();
    ASSERT_EQ(m_frames.Frames(), 1);

    const CTickingClock clock;
    SpendTheBudgetAtEveryCheck(m_chain, Device());
    m_chain.PreparePasses(true);
    m_chain.DrawPasses(true);
    EXPECT_FALSE(m_pass->GetBatchFinished());
    m_chain.DrawPasses(false);
    EXPECT_FALSE(m_pass->GetBatchFinished());
    EXPECT_EQ(m_frames.Frames(), 1);
    m_chain.DrawPasses(false);
    EXPECT_TRUE(m_pass->GetBatchFinished());
    EXPECT_EQ(m_frames.Frames(), 2);
    const CFrame& split = m_window.Present();
    m_pass->OnFrameEnd(true);

    ASSERT_EQ(split.rgba.size(), whole.rgba.size());
    EXPECT_EQ(split.rgba, whole.rgba);
    const std::size_t pixels = std::size_t(whole.width) * whole.height;
    EXPECT_GT(pixels - CountPixels(whole, c_clear, 0), pixels / 8);
}

TEST_F(GLScenePass, NodesWithoutAFiniteBoxLeaveTheNearAndFarFitAlone)
{
    // 100 small triangles in a 10 x 10 grid, drawn alone first.
    AddTriangleGrid(10, 10, 20);
    const CFrame alone = DrawFrame();
    const std::size_t pixels = std::size_t(alone.width) * alone.height;
    ASSERT_GT(pixels - CountPixels(alone, c_clear, 0), pixels / 8);

    // An infinite box, a NaN box, and a triangle placed at (-inf, inf, 0).
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    CScene* scene = m_chain.GetDefaultScene();
    for (const CBox3<float>& box :
         {CBox3<float>({-inf, -inf, -inf}, {inf, inf, inf}), CBox3<float>({nan, nan, nan}, {nan, nan, nan}),
          CBox3<float>({-inf, 0, 0}, {1, 1, 1})}) {
        auto* node = new CVisualNode;
        scene->AttachObject(node);
        node->SetBoundingBox(box);
    }
    AddTriangles({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {CColor::Red, CColor::Red, CColor::Red})
        ->SetPosition(CVec3<float>(-inf, inf, 0));
    EXPECT_TRUE(scene->GetBoundingBox().IsFinite());

    const CFrame& withThem = DrawFrame();
    ASSERT_EQ(withThem.rgba.size(), alone.rgba.size());
    EXPECT_EQ(withThem.rgba, alone.rgba);
}

TEST_F(GLScenePass, TheRenderTreeDrawsTheQueuesPictureWithFewerStateChanges)
{
    // 40 triangles whose state sets alternate between two depth functions (the same picture,
    // as no two overlap), and a see-through one over them. The queue applies the sets in
    // address order, switching the depth function at nearly every set; the tree switches it
    // once per render-state node.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 8; ++column) {
            const float x = -2.0f + 0.5f * float(column), z = -1.5f + 0.6f * float(row);
            const CColor colour(std::uint8_t(50 + 25 * column), std::uint8_t(60 + 30 * row), 120);
            CVisualNode* node =
                AddTriangles({{x, 0, z}, {x + 0.45f, 0, z}, {x, 0, z + 0.5f}}, {colour, colour, colour});
            node->GetRenderable(0)->GetStateSet()->SetDepthTestFunction((row + column) % 2 ? FTF_LESS : FTF_LESS_EQUAL);
        }
    const CColor glassColour(255, 255, 255, 128);
    CVisualNode* glass = AddTriangles({{-1, -1, -1}, {1, -1, -1}, {0, -1, 1}}, {glassColour, glassColour, glassColour});
    CStateSet* glassStates = glass->GetRenderable(0)->GetStateSet();
    glassStates->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    glassStates->SetDepthWriteEnabled(false);

    // The second frame of each, when nothing is left over from the first.
    DrawFrame();
    const CFrame queued = DrawFrame();
    const std::uint64_t queueChanges = Device().GetStats().stateChanges;
    m_chain.SetIsUseRenderTree(true);
    DrawFrame();
    const CFrame& tree = DrawFrame();
    const std::uint64_t treeChanges = Device().GetStats().stateChanges;

    EXPECT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_TREE);
    EXPECT_GT(m_pass->GetManageredMemBytes(), 0u);
    ASSERT_EQ(tree.rgba.size(), queued.rgba.size());
    EXPECT_EQ(tree.rgba, queued.rgba);
    EXPECT_NE(tree.Pixel(32, 32), c_clear);
    EXPECT_LT(treeChanges, queueChanges);
    RecordProperty("queueStateChanges", std::to_string(queueChanges));
    RecordProperty("treeStateChanges", std::to_string(treeChanges));

    m_chain.SetIsUseRenderTree(false);
    EXPECT_EQ(DrawFrame().rgba, queued.rgba);
    EXPECT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_QUEUE);
}

// Command streams carry no state set: the render tree draws them as the queue does, among
// entries it files by their state sets, to the queue's picture.
TEST_F(GLScenePass, StreamsDrawTheQueuesPictureThroughTheRenderTree)
{
    const std::array<CColor, 3> colours{CColor(230, 60, 40), CColor(60, 200, 90), CColor(70, 90, 230)};
    for (int i = 0; i < 6; ++i) {
        const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
        {
            CStreamRenderableBuilder builder;
            builder.SetCurStreamRenderable(stream.get());
            builder.SetColor(colours[std::size_t(i % 3)]);
            const float x = -2.0f + 0.7f * float(i), y = 0.1f * float(i);
            builder.SetPrimitiveType(OT_TRIANGLE_LIST);
            builder.AddPrimitiveData({{x, y, -1}, {x + 0.6f, y, -1}, {x + 0.6f, y, 0}, {x, y, 0}},
                                     std::vector<unsigned>{0, 1, 2, 0, 2, 3});
            builder.SetColor(colours[std::size_t(i + 1) % 3]);
            builder.SetPrimitiveType(OT_LINE_LIST);
            builder.AddPrimitiveData({{x, -0.5f, 0.5f}, {x + 0.6f, -0.5f, 1.5f}});
        }
        auto* node = new CVisualNode;
        node->AddRenderable(stream.get());
        m_chain.GetDefaultScene()->AttachObject(node);
    }
    const CColor grey(150, 150, 150);
    AddTriangles({{-2, 0.3f, -2}, {2, 0.3f, -2}, {0, 0.3f, 2}}, {grey, grey, grey});

    DrawFrame();
    const CFrame queued = DrawFrame();
    m_chain.SetIsUseRenderTree(true);
    DrawFrame();
    const CFrame& tree = DrawFrame();

    ASSERT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_TREE);
    EXPECT_EQ(queued.Pixel(13, 37), CColor(230, 60, 40)) << "the first stream shows";
    EXPECT_EQ(tree.rgba, queued.rgba);
}

TEST_F(GLScenePass, AFrameOfTheRenderTreeSplitByTheBudgetEndsAsTheUnsplitFrame)
{
    // 120 triangles over three depth functions: a resumed walk sends the program, render state
    // and texture passes again before it goes on, so the split frame is the whole one.
    const std::array<EnFragTestFunc, 3> functions{FTF_LESS, FTF_LESS_EQUAL, FTF_ALWAYS_PASS};
    const std::vector<CVisualNode*> nodes = AddTriangleGrid(12, 10, 15);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->GetRenderable(0)->GetStateSet()->SetDepthTestFunction(functions[i % 3]);
    m_chain.SetIsUseRenderTree(true);
    const CFrame whole = DrawFrame();

    const CTickingClock clock;
    SpendTheBudgetAtEveryCheck(m_chain, Device());
    m_chain.PreparePasses(true);
    m_chain.DrawPasses(true);
    EXPECT_FALSE(m_pass->GetBatchFinished());
    int calls = 1;
    for (; !m_pass->GetBatchFinished() && calls < 10; ++calls)
        m_chain.DrawPasses(false);
    const CFrame& split = m_window.Present();
    m_pass->OnFrameEnd(true);

    EXPECT_EQ(calls, 3) << "50 + 50 + 20 triangles";
    ASSERT_EQ(split.rgba.size(), whole.rgba.size());
    EXPECT_EQ(split.rgba, whole.rgba);
}

TEST_F(GLScenePass, ACullOnEightThreadsDrawsTheSameFrame)
{
    // Overlapping triangles at distinct depths, spread so that the octree has cells for every
    // worker; the first frame also brings their resources into use, which the workers leave
    // to the frame thread.
    for (int i = 0; i < 400; ++i) {
        const float x = float(i % 20) * 0.2f - 2.0f;
        const float z = float(i / 20) * 0.2f - 2.0f;
        const float y = float((i * 7) % 13) * 0.1f;
        const CColor colour(std::uint8_t(40 + i % 200), std::uint8_t(250 - i % 180), std::uint8_t(i % 256));
        AddTriangles({{x, y, z}, {x + 0.5f, y, z}, {x, y, z + 0.5f}}, {colour, colour, colour});
    }
    m_pass->SetMultiThreadCulling(true);
    ASSERT_TRUE(m_pass->IsMultiThreadCulling());
    const CFrame parallel = DrawFrame();
    m_pass->SetMultiThreadCulling(false);
    ASSERT_FALSE(m_pass->IsMultiThreadCulling());
    const CFrame single = DrawFrame();
    m_pass->SetMultiThreadCulling(true);
    const CFrame& again = DrawFrame();

    EXPECT_NE(single.Pixel(32, 32), c_clear);
    EXPECT_EQ(parallel.rgba, single.rgba);
    EXPECT_EQ(again.rgba, single.rgba);
}

TEST_F(GLScenePass, AFramePreparedOnTheWorkerLooksLikeTheSingleThreadFrame)
{
    for (int i = 0; i < 300; ++i) {
        const float x = float(i % 20) * 0.2f - 2.0f;
        const float z = float(i / 20) * 0.25f - 2.0f;
        const float y = float((i * 5) % 11) * 0.1f;
        const CColor colour(std::uint8_t(i % 256), std::uint8_t(60 + i % 190), std::uint8_t(200 - i % 150));
        AddTriangles({{x, y, z}, {x + 0.5f, y, z}, {x, y, z + 0.5f}}, {colour, colour, colour});
    }
    const CFrame single = DrawFrame();
    m_pass->SetMultiThreadRenderEnable(true);
    ASSERT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_MULTI_THREAD);
    // The first frame on the worker brings in what its nodes need of the frame thread.
    DrawFrame();
    const CFrame parallel = DrawFrame();
    m_pass->SetMultiThreadCulling(true);
    const CFrame both = DrawFrame();
    m_pass->SetMultiThreadRenderEnable(false);
    ASSERT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_QUEUE);
    const CFrame after = DrawFrame();

    EXPECT_NE(single.Pixel(32, 32), c_clear);
    EXPECT_EQ(parallel.rgba, single.rgba);
    EXPECT_EQ(both.rgba, single.rgba);
    EXPECT_EQ(after.rgba, single.rgba);
}

// The worker files entries in the order its walk meets them, here changing state sets at
// every entry; each buffer the frame thread takes is drawn by state set, so that the states
// change about as often as in the single-thread frame, and the picture stays the same.
TEST_F(GLScenePass, AFramePreparedOnTheWorkerAppliesEachStateSetOnceABuffer)
{
    std::array<CRefPtr<CStateSet>, 4> sets;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        sets[i] = new CStateSet;
        sets[i]->SetLightingEnabled(false);
        sets[i]->SetVertexColourTracking(3);
        sets[i]->SetDepthTestEnabled(true);
        sets[i]->SetDepthTestFunction(i % 2 ? FTF_LESS : FTF_LESS_EQUAL);
        sets[i]->SetPointSize(float(1 + i / 2));
    }
    constexpr int c_columns = 50, c_rows = 40;
    for (int row = 0; row < c_rows; ++row)
        for (int column = 0; column < c_columns; ++column) {
            const float x = -2.5f + 0.1f * float(column), z = -2.0f + 0.1f * float(row);
            const CColor colour(std::uint8_t(40 + 4 * column), std::uint8_t(40 + 5 * row), 180);
            CVisualNode* node =
                AddTriangles({{x, 0, z}, {x + 0.09f, 0, z}, {x, 0, z + 0.09f}}, {colour, colour, colour});
            node->GetRenderable(0)->SetStateSet(sets[std::size_t(row + column) % sets.size()].get());
        }
    // The second frame of each, when nothing is left over from the first.
    DrawFrame();
    const CFrame single = DrawFrame();
    const GraphicsStats plain = Device().GetStats();
    m_pass->SetMultiThreadRenderEnable(true);
    DrawFrame();
    const CFrame parallel = DrawFrame();
    const GraphicsStats worker = Device().GetStats();
    m_pass->SetMultiThreadRenderEnable(false);

    ASSERT_EQ(m_pass->GetRenderPoolID(), RENDER_POOL_QUEUE);
    EXPECT_EQ(worker.renderOperations, plain.renderOperations);
    EXPECT_EQ(parallel.rgba, single.rgba);
    // Fewer than a tenth of one a draw, and at most twice the single-thread frame's: the frame
    // thread takes at most two buffers while the worker files these 2000 entries.
    EXPECT_LT(worker.stateChanges, worker.renderOperations / 10);
    EXPECT_LE(worker.stateChanges, 2 * plain.stateChanges);
    RecordProperty("singleThreadStateChanges", std::to_string(plain.stateChanges));
    RecordProperty("workerStateChanges", std::to_string(worker.stateChanges));
}

TEST_F(GLScenePass, APassDestroyedWhileItsWorkerPreparesStopsIt)
{
    for (int i = 0; i < 50; ++i)
        AddTriangles({{float(i) * 0.01f, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {CColor::Red, CColor::Red, CColor::Red});
    m_pass->SetMultiThreadRenderEnable(true);
    Device().StartStats();
    Device().BeginCurrentFrame();
    m_chain.PreparePasses(true);
    m_chain.DrawPasses(true);
    // No frame end: the pass goes with its worker under way.
    m_chain.DestroyRenderPass(L"kbe_main_pass");
    m_pass = nullptr;
}

} // namespace
} // namespace kbe::test
