// Instancing never changes the picture: a grid of batch nodes that share one render source,
// drawn over the OpenGL backend as instances (one instanced draw), as independent batches
// (one draw each) and as plain visual nodes, shows the same pixels, and so does the grid culled
// on the cull workers and prepared on the prepare worker.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_colour(230, 140, 40);
const CColor c_otherColour(40, 200, 90);
// Tilted a little, so that its box has depth and the octree files it below its root, where
// cull workers take it.
const std::vector<CVec3<float>> c_triangle{{-0.3f, 0, -0.3f}, {0.3f, 0, -0.3f}, {0, 0.1f, 0.3f}};
constexpr int c_columns = 6, c_rows = 5;
// Pixels of the shader's placement may round an edge otherwise than the fixed-function
// matrices: at most this many differ, by more than the channel tolerance.
constexpr int c_channelTolerance = 2;
constexpr std::size_t c_edgePixels = 24;

CVec3<float> Place(int i)
{
    return {-2.2f + 0.9f * float(i % c_columns), 0, -1.8f + 0.9f * float(i / c_columns)};
}

CRefPtr<CStateSet> UnlitStates()
{
    CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
    states->SetDepthTestEnabled(true);
    return states;
}

/// The unlit state set that places instances by the matrices of their stream.
CRefPtr<CStateSet> InstancingStates()
{
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    const std::wstring folder = CBrannickHelper::GetResourcesPath() + L"Shaders/Instancing/";
    CShader* vertex = programs->GetOrCreateShader(L"test_instance_vs", CShader::ST_VERTEX, SL_AUTO);
    EXPECT_TRUE(vertex->LoadShaderFromFile(folder + L"instance_unlit_vs.glsl"));
    CShader* fragment = programs->GetOrCreateShader(L"test_instance_fs", CShader::ST_FRAGMENT, SL_AUTO);
    EXPECT_TRUE(fragment->LoadShaderFromFile(folder + L"instance_fs.glsl"));
    CShaderProgram* program = programs->GetOrCreate(L"test_instance_program", SL_AUTO);
    program->SetVertexShader(vertex);
    program->SetFragmentShader(fragment);
    CRefPtr<CStateSet> states = UnlitStates();
    states->SetShaderProgram(program);
    return states;
}

std::size_t DifferentPixels(const CFrame& a, const CFrame& b)
{
    std::size_t count = 0;
    for (unsigned y = 0; y < a.height; ++y)
        for (unsigned x = 0; x < a.width; ++x) {
            const CColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            if (std::abs(int(p.r) - int(q.r)) > c_channelTolerance ||
                std::abs(int(p.g) - int(q.g)) > c_channelTolerance ||
                std::abs(int(p.b) - int(q.b)) > c_channelTolerance)
                ++count;
        }
    return count;
}

class GLInstanceDraw : public GLBackendTest
{
protected:
    GLInstanceDraw()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
    }

    CScene& Scene() { return *m_chain.GetDefaultScene(); }

    void AddPlainGrid(const CColor& colour = c_colour, const CVec3<float>& shift = {}, int count = c_columns * c_rows)
    {
        for (int i = 0; i < count; ++i) {
            auto* renderable =
                new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
            renderable->SetData({0, 1, 2}, c_triangle, {}, std::vector<CColor>(3, colour), {}, {});
            renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
            renderable->SetStateSet(UnlitStates().get());
            auto* node = new CVisualNode;
            node->AddRenderable(renderable);
            node->SetPosition(Place(i % (c_columns * c_rows)) + shift);
            Scene().AttachObject(node);
        }
    }

    std::vector<CBatchRenderable*> AddSharedGrid(CScene* scene = nullptr)
    {
        const CRefPtr<CMeshSource> source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
        const std::vector<CColor> colours(3, c_colour);
        const unsigned indices[] = {0, 1, 2};
        source->Initialise(c_triangle.data(), 3, nullptr, nullptr, colours.data(), nullptr, indices, 3);
        source->SetStateSet(UnlitStates().get());
        source->SetInstanceStateSet(InstancingStates().get());
        std::vector<CBatchRenderable*> batches;
        for (int i = 0; i < c_columns * c_rows; ++i) {
            auto* node = new CBatchNode;
            node->SetPosition(Place(i));
            CBatchRenderable* batch = node->CreateBatchRenderable();
            batch->SetPrimitiveType(OT_TRIANGLE_LIST);
            batch->SetRenderSource(CRefPtr<CRenderSource>(source.get()));
            batches.push_back(batch);
            // Filed once it has its geometry.
            (scene ? *scene : Scene()).GetRootOcttreeNode()->AddChild(node);
        }
        return batches;
    }

    CFrame DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        m_stats = m_window.Device().GetStats();
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    GraphicsStats m_stats;
};

TEST_F(GLInstanceDraw, InstancedIndependentAndPlainGridsShowTheSamePixels)
{
    AddPlainGrid();
    const CFrame plain = DrawFrame();
    ASSERT_GT(CountPixels(plain, c_colour, 0), 100u);

    Scene().Clear();
    const std::vector<CBatchRenderable*> batches = AddSharedGrid();
    DrawFrame(); // gives the batches their implementations
    const CFrame instanced = DrawFrame();
    ASSERT_NE(batches[0]->GetBatchImplement(), nullptr);
    EXPECT_EQ(batches[0]->GetBatchImplement()->GetBatchType(), BT_INSTANCE);
    EXPECT_EQ(m_stats.instancedDraws, 1u);
    EXPECT_EQ(m_stats.instances, std::uint64_t(c_columns * c_rows));
    const std::size_t differ = DifferentPixels(instanced, plain);
    EXPECT_LE(differ, c_edgePixels);
    if (differ > c_edgePixels) { // writes the picture
        EXPECT_TRUE(MatchesPicture(
            instanced, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, c_channelTolerance, "instanced"));
    }
    EXPECT_GT(CountPixels(instanced, c_colour, c_channelTolerance), CountPixels(plain, c_colour, 0) - c_edgePixels);

    for (CBatchRenderable* batch : batches)
        batch->SetBatchType(BT_INDEPENDENT);
    const CFrame independent = DrawFrame();
    EXPECT_EQ(m_stats.instancedDraws, 0u);
    EXPECT_TRUE(MatchesPicture(
        independent, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, "independent"));
}

// Eight cull workers and the prepare worker hand their instances to the one thread that may
// fill the instanced draws: the frames look as the single-thread one does.
TEST_F(GLInstanceDraw, InstancesCulledOnWorkersDrawTheSingleThreadPicture)
{
    AddSharedGrid();
    DrawFrame();
    const CFrame single = DrawFrame();
    ASSERT_GT(CountPixels(single, c_colour, c_channelTolerance), 100u);
    m_pass->SetMultiThreadCulling(true);
    const CFrame culled = DrawFrame();
    EXPECT_EQ(m_stats.instances, std::uint64_t(c_columns * c_rows));
    m_pass->SetMultiThreadRenderEnable(true);
    DrawFrame();
    const CFrame prepared = DrawFrame();
    m_pass->SetMultiThreadCulling(false);
    const CFrame preparedAlone = DrawFrame();
    m_pass->SetMultiThreadRenderEnable(false);
    EXPECT_EQ(culled.rgba, single.rgba);
    EXPECT_EQ(prepared.rgba, single.rgba);
    EXPECT_EQ(preparedAlone.rgba, single.rgba);
}

// The first frame prepared on a just started worker is whole: its instances and its plain
// nodes are those the frame thread draws, with the cull workers or without.
TEST_F(GLInstanceDraw, TheFirstFrameOfTheWorkerDrawsTheSingleThreadPicture)
{
    AddPlainGrid(c_otherColour, {0, 3, 0});
    AddSharedGrid();
    DrawFrame(); // gives the batches their implementations
    const CFrame single = DrawFrame();
    const GraphicsStats singleStats = m_stats;
    ASSERT_EQ(singleStats.instancedDraws, 1u);
    ASSERT_GT(CountPixels(single, c_otherColour, 0), 100u);
    for (const bool culledOnWorkers : {false, true}) {
        SCOPED_TRACE(culledOnWorkers ? "cull workers" : "no cull workers");
        m_pass->SetMultiThreadCulling(culledOnWorkers);
        m_pass->SetMultiThreadRenderEnable(true);
        const CFrame first = DrawFrame();
        m_pass->SetMultiThreadRenderEnable(false);
        m_pass->SetMultiThreadCulling(false);
        EXPECT_EQ(m_stats.instancedDraws, singleStats.instancedDraws);
        EXPECT_EQ(m_stats.instances, singleStats.instances);
        EXPECT_EQ(first.rgba, single.rgba);
    }
}

struct SecondPassCase
{
    const char* name;
    const wchar_t* passName;
    /// Else a scene of its own with the main grid's twin: its instances hide nothing.
    bool emptyScene;
    bool multiThread;
};

// Another scene pass, prepared between two draws of a main pass that the frame budget split,
// neither empties nor refills the main pass's instanced draws, on the frame thread or while
// the main pass's prepare worker fills them.
TEST_F(GLInstanceDraw, AnotherScenePassBetweenTwoBudgetedDrawsKeepsTheInstances)
{
    // More entries than the renderer draws between two looks at the clock: the frame takes
    // several draw calls.
    AddPlainGrid(c_otherColour, {0, 3, 0}, 4 * c_columns * c_rows);
    AddSharedGrid();
    const CTickingClock clock;
    SpendTheBudgetAtEveryCheck(m_chain, m_window.Device());
    DrawFrame();
    const CFrame alone = DrawFrame();
    ASSERT_GT(CountPixels(alone, c_colour, c_channelTolerance), 100u);
    ASSERT_GT(CountPixels(alone, c_otherColour, 0), 0u);
    ASSERT_EQ(m_stats.instances, std::uint64_t(c_columns * c_rows));

    const CRefPtr<CScene> empty = new CScene;
    const CRefPtr<CScene> twin = new CScene;
    AddSharedGrid(twin.get());
    const CRefPtr<CCamera> camera = FrontCamera();
    const SecondPassCase cases[] = {
        {"an empty scene", L"second", true, false},
        {"an empty scene, the main pass prepared on its worker", L"second", true, true},
        {"the temporary node pass with instances, the main pass prepared on its worker", L"kbe_temp_node_pass", false,
         true},
    };
    for (const SecondPassCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderScenePass* second = m_chain.CreateRenderScenePass(c.passName, CRenderPass::RPG_SECOND);
        second->SetScene(c.emptyScene ? empty.get() : twin.get());
        second->SetCamera(camera.get());
        second->SetRenderTarget(m_pass->GetRenderTarget());
        second->SetClearBuffers(0);
        second->SetFlag(CRenderPass::RPF_NO_FRAME_BUDGET);
        m_pass->SetMultiThreadRenderEnable(c.multiThread);
        m_pass->SetMultiThreadCulling(c.multiThread);
        DrawFrame(); // the first frame of the prepare worker

        CGraphicsDevice& device = m_window.Device();
        device.StartStats();
        device.BeginCurrentFrame();
        int calls = 1;
        m_pass->Draw(true);
        second->Draw(true);
        // Each draw returns at once with the budget spent, so a loaded machine's worker may
        // need many of them; the deadline only keeps a lost frame from hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (; !m_pass->GetBatchFinished() && std::chrono::steady_clock::now() < deadline; ++calls) {
            m_pass->Draw(false);
            std::this_thread::yield();
        }
        ASSERT_TRUE(m_pass->GetBatchFinished());
        m_window.Present();
        m_stats = device.GetStats();
        m_pass->OnFrameEnd(true);
        second->OnFrameEnd(true);
        EXPECT_GT(calls, 2);
        EXPECT_EQ(m_stats.instances, std::uint64_t((c.emptyScene ? 1 : 2) * c_columns * c_rows));
        EXPECT_EQ(m_window.Window().LastFrame().rgba, alone.rgba);
        m_chain.DestroyRenderPass(c.passName);
    }
    m_pass->SetMultiThreadRenderEnable(false);
    m_pass->SetMultiThreadCulling(false);
}

} // namespace
} // namespace kbe::test
