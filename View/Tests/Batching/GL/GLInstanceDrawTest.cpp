// Instancing never changes the picture: a grid of batch nodes that share one render source,
// drawn over the OpenGL backend as instances (one instanced draw), as independent batches
// (one draw each) and as plain visual nodes, shows the same pixels, and so does the grid culled
// on the cull workers and prepared on the prepare worker. An octree cell wholly inside the
// frustum files its instances as a kept run and draws what visiting its nodes draws.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GOcclusionCullVisitor.h>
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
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

/// A batch node that counts the walks that hand it on: none while its cell files it in a run.
class CCountedBatchNode : public CBatchNode
{
public:
    explicit CCountedBatchNode(int& visits) : m_visits(visits) { }
    void AddToRender(CVisibleObjectCollection* collection) override
    {
        ++m_visits;
        CBatchNode::AddToRender(collection);
    }

private:
    int& m_visits;
};

/// The scene pass's visitor, handing every node of a wholly inside cell on by itself.
class CPerNodeCullVisitor : public COcclusionCullVisitor
{
public:
    bool MayFileCellRuns() const override { return false; }
};

// Public: the changes of the test's table reach into it.
class GLInstanceRun : public GLInstanceDraw
{
public:
    using GLInstanceDraw::AddPlainGrid;

    GLInstanceRun()
    {
        m_source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
        const std::vector<CColor> colours(3, c_colour);
        const unsigned indices[] = {0, 1, 2};
        m_source->Initialise(c_triangle.data(), 3, nullptr, nullptr, colours.data(), nullptr, indices, 3);
        m_source->SetStateSet(m_states.get());
        m_source->SetInstanceStateSet(m_instanceStates.get());
        for (int i = 0; i < c_columns * c_rows; ++i) {
            auto* node = new CCountedBatchNode(m_visits);
            node->SetPosition(Place(i));
            CBatchRenderable* batch = node->CreateBatchRenderable();
            batch->SetPrimitiveType(OT_TRIANGLE_LIST);
            batch->SetRenderSource(CRefPtr<CRenderSource>(m_source.get()));
            m_nodes.push_back(node);
            Scene().GetRootOcttreeNode()->AddChild(node);
        }
    }

    /// The frame the scene pass's own cull draws, and the visits it made.
    CFrame DrawCounted(int& visits)
    {
        m_visits = 0;
        const CFrame frame = DrawFrame();
        visits = m_visits;
        return frame;
    }

    CFrame DrawPerNode()
    {
        CCullVisitor* own = m_pass->GetCullVisitor();
        m_pass->SetCullVisitor(new CPerNodeCullVisitor);
        const CFrame frame = DrawFrame();
        const std::unique_ptr<CCullVisitor> perNode(m_pass->GetCullVisitor());
        m_pass->SetCullVisitor(own);
        return frame;
    }

    int m_visits = 0;
    CRefPtr<CStateSet> m_states = UnlitStates();
    CRefPtr<CStateSet> m_instanceStates = InstancingStates();
    CRefPtr<CMeshSource> m_source;
    std::vector<CBatchNode*> m_nodes;
};

struct RunChange
{
    const char* name;
    std::function<void(GLInstanceRun&)> change;
};

// Each change to what a kept run holds (a node, its batch, the state sets in place, the cell's
// other nodes) shows in the very next frame exactly as the per-node cull draws it, and again
// once the run is made anew.
TEST_F(GLInstanceRun, AKeptRunDrawsWhatVisitingTheNodesDraws)
{
    const RunChange changes[] = {
        {"nothing", [](GLInstanceRun&) {}},
        {"a node hidden", [](GLInstanceRun& t) { t.m_nodes[3]->SetVisible(false); }},
        {"a node moved", [](GLInstanceRun& t) { t.m_nodes[7]->SetPosition(Place(7) + CVec3<float>(0.3f, 0.2f, 0)); }},
        // Turned half round in place: its box and cell stay and, as the last of the cell's list,
        // the order of the cell's batches; only the node's matrix differs.
        {"the last node of a cell turned in place",
         [](GLInstanceRun& t) {
             const auto* cell = static_cast<const COcttreeNode*>(t.m_nodes[9]->GetOctContainer());
             ASSERT_NE(cell, nullptr);
             CSceneNode* last = cell->GetDataList().back().get();
             const auto index = std::find(t.m_nodes.begin(), t.m_nodes.end(), last) - t.m_nodes.begin();
             const CVec3<float> at = Place(int(index));
             last->SetTransform(CMatrix4<float>(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, at.x, at.y, at.z, 1));
             EXPECT_EQ(last->GetOctContainer(), cell);
             EXPECT_EQ(cell->GetDataList().back().get(), last);
         }},
        {"a node selected", [](GLInstanceRun& t) { t.m_nodes[11]->SetSelectEnable(true); }},
        {"a batch drawn independently",
         [](GLInstanceRun& t) {
             static_cast<CBatchRenderable*>(t.m_nodes[5]->GetRenderable(0))->SetBatchType(BT_INDEPENDENT);
         }},
        {"a plain node joining the cells",
         [](GLInstanceRun& t) {
             t.AddPlainGrid(c_otherColour, {0.1f, 0.05f, 0}, 4);
         }},
        // The last two leave nothing instanced.
        {"the batches' state set made transparent in place",
         [](GLInstanceRun& t) { t.m_states->SetSceneBlending(SBT_TRANSPARENT_ALPHA); }},
        {"the instance program taken away in place",
         [](GLInstanceRun& t) {
             t.m_states->SetSceneBlending(SBT_REPLACE);
             t.m_instanceStates->SetShaderProgram(nullptr);
         }},
    };
    DrawFrame(); // gives the batches their implementations
    DrawFrame(); // clears the nodes' first-frame flags
    int visits = -1;
    const CFrame kept = DrawCounted(visits);
    ASSERT_GT(CountPixels(kept, c_colour, c_channelTolerance), 100u);
    // Every cell the grid lies in is wholly inside: no node is visited by itself.
    ASSERT_EQ(visits, 0);
    ASSERT_EQ(m_stats.instances, std::uint64_t(c_columns * c_rows));
    EXPECT_EQ(DrawPerNode().rgba, kept.rgba);

    for (const RunChange& c : changes) {
        SCOPED_TRACE(c.name);
        c.change(*this);
        const CFrame next = DrawFrame();
        const GraphicsStats nextStats = m_stats;
        const CFrame again = DrawFrame();
        const CFrame perNode = DrawPerNode();
        EXPECT_EQ(next.rgba, perNode.rgba);
        EXPECT_EQ(again.rgba, perNode.rgba);
        // What is instanced, too: a batch now drawn otherwise may give the same pixels.
        EXPECT_EQ(nextStats.instances, m_stats.instances);
        EXPECT_EQ(nextStats.draws, m_stats.draws);
    }
}

} // namespace
} // namespace kbe::test
