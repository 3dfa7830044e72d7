// Large scenes as a host builds them through the public API, side by side with a raw OpenGL
// floor: the drawn box grid of Support/SceneGenerator.h (N lit boxes of one material under one
// sun), seen whole from straight above and drawn into a 512 x 512 window over the OpenGL
// backend, headless on Mesa, with the frame budget off and culling on one thread.
//
// Kinds: 0 plain, a visual node per box with a reference renderable of one shared box; 1
// static, a batch node per box with a box of its own, packed into static batches; 2 instances,
// a batch node per box, each an instance of one render source; 3 combined, the plain boxes
// merged by render combining; 4 floor, no engine nodes but one renderable that draws the grid
// baked into one world-space vertex buffer with 16-bit indices, 100 boxes a GL draw, by plain
// GL calls (the same camera, lights, target and presenting as the others); 5 draws, the plain
// kind's floor: no engine nodes either, but one GL draw a box of one shared box by plain GL
// calls, each after loading the box's matrix, so that the plain kind's distance from it is the
// engine's own cost a draw.
//
// The time is a steady frame's (prepare, draw, present waiting for the driver). Counters:
// "build s" building the scene and its first batch or combine step; "heap/box" what the
// engine keeps of it on the heap (its operator new, Shared/HeapCounter.h) over the boxes;
// "bytes/box" the same with the driver's buffers (all that malloc hands out); "peak MB" how
// far the process's resident memory rises while it builds and draws the scene
// (Shared/PeakMemory.h); "cull ms" a frame's preparation alone; "draws" the frame's render
// operations (a package, an instanced draw each count one; for the floor its GL draws);
// "GL calls/draw" the GL and EGL calls of a steady frame (Shared/GLCallCounter.h) over its
// draws; "teardown s" releasing the scene; "pixels off %" the pixels more than two steps off the
// floor's picture of the same grid.
//
// Arguments: kind; number of boxes. The million-box cases run with --large.

#include "Shared/GLCallCounter.h"
#include "Shared/HeapCounter.h"
#include "Shared/LargeCases.h"
#include "Shared/PeakMemory.h"
#include "Shared/PreparingPass.h"
#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/SceneGenerator.h"
#include "Support/TestCameras.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

enum EnKind
{
    PLAIN,
    STATIC,
    INSTANCES,
    COMBINED,
    FLOOR,
    DRAWS
};

constexpr unsigned c_side = 512;
constexpr std::size_t c_boxesPerFloorDraw = 100;

using CClock = std::chrono::steady_clock;

double Seconds(CClock::time_point since)
{
    return std::chrono::duration<double>(CClock::now() - since).count();
}

/// The bytes malloc has handed out and not taken back, the driver's included.
std::int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

/// The grid drawn by plain GL calls, in one of two ways. The floor: every box in world space
/// in one vertex buffer of positions and normals, and one 16-bit index list of a run of boxes,
/// drawn run by run with a base vertex. One draw a box: the box once in local space, as the
/// plain nodes share it (32-bit indices, as the engine's box has), drawn once for each box
/// after loading that box's modelview matrix, the least the fixed-function pipeline needs to
/// move a draw. The first box goes through the device first, which leaves the state set,
/// lights and matrices of the frame in force for the plain calls.
class CRawGrid : public CRenderable
{
public:
    CRawGrid(std::size_t boxes, bool drawPerBox, CStateSet* states)
        : m_boxes(boxes), m_perBox(drawPerBox), m_primer(new CPrimitiveRenderable(3, 0, true))
    {
        const test::CFlatBox& box = test::DrawnBox();
        const std::size_t perBox = box.positions.size();
        m_vertices.reserve((m_perBox ? 1 : boxes) * perBox * 6);
        m_worlds.reserve(m_perBox ? boxes : 0);
        for (std::size_t i = 0; i < boxes; ++i) {
            const CMatrix4<float> transform = test::DrawnBoxTransform(i, boxes);
            if (m_perBox)
                m_worlds.push_back(transform);
            for (std::size_t v = 0; v < perBox; ++v)
                m_box.Merge(transform.TransformPoint(box.positions[v]));
            if (m_perBox && i > 0)
                continue;
            for (std::size_t v = 0; v < perBox; ++v) {
                const CVec3<float> p = m_perBox ? box.positions[v] : transform.TransformPoint(box.positions[v]);
                // Each face's normal lies along an axis the scale keeps: the matrix turns it as
                // its inverse transpose does.
                const CVec3<float> n =
                    m_perBox ? box.normals[v] : transform.TransformVector(box.normals[v]).Normalized();
                m_vertices.insert(m_vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
            }
        }
        for (std::size_t i = 0; i < (m_perBox ? 1 : c_boxesPerFloorDraw); ++i)
            for (const unsigned index : box.indices)
                m_indices.push_back(GLuint(i * perBox + index));
        m_primer->SetData(box.indices, box.positions, box.normals, {}, {}, {});
        m_primer->SetPrimitiveType(OT_TRIANGLE_LIST);
        SetStateSet(states);
        SetPrimitiveType(OT_TRIANGLE_LIST);
    }

    /// The GL objects, in the device's context.
    void Release(CGraphicsDevice& device)
    {
        const test::CRawGL gl(device);
        glDeleteVertexArrays(1, &m_array);
        glDeleteBuffers(2, m_buffers);
    }

    /// The GL draws a frame makes.
    std::size_t Draws() const
    {
        return 1 + (m_perBox ? m_boxes : (m_boxes + c_boxesPerFloorDraw - 1) / c_boxesPerFloorDraw);
    }

    void Render(CGraphicsDevice* device) override
    {
        device->PushWorldMatrix();
        device->SetWorldMatrix(CMatrix4<float>());
        CRenderOperation primer;
        m_primer->GetRenderOperation(primer);
        device->DrawRenderOperation(primer);
        GLint array = 0, buffer = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &array);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        if (m_array == 0)
            MakeObjects();
        glBindVertexArray(m_array);
        const std::size_t perBox = test::DrawnBox().positions.size(), indicesPerBox = test::DrawnBox().indices.size();
        if (m_perBox) {
            // The modelview matrices are made once for the camera of the frame, as a host
            // whose boxes do not move would keep them.
            if (m_modelViews.empty() || device->GetViewMatrix() != m_view) {
                m_view = device->GetViewMatrix();
                m_modelViews.clear();
                for (const CMatrix4<float>& world : m_worlds)
                    m_modelViews.push_back(world * m_view);
            }
            for (const CMatrix4<float>& modelView : m_modelViews) {
                glLoadMatrixf(modelView.m);
                glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, GLuint(perBox - 1), GLsizei(indicesPerBox),
                                              GL_UNSIGNED_INT, nullptr, 0);
            }
        } else {
            for (std::size_t first = 0; first < m_boxes; first += c_boxesPerFloorDraw) {
                const std::size_t run = std::min(c_boxesPerFloorDraw, m_boxes - first);
                glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, GLuint(run * perBox - 1), GLsizei(run * indicesPerBox),
                                              GL_UNSIGNED_SHORT, nullptr, GLint(first * perBox));
            }
        }
        glBindVertexArray(GLuint(array));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
        device->PopWorldMatrix();
    }
    void GetRenderOperation(CRenderOperation&) const override { }
    CBox3<float> ComputeBoundingBoxImpl() override { return m_box; }

private:
    void MakeObjects()
    {
        glGenVertexArrays(1, &m_array);
        glBindVertexArray(m_array);
        glGenBuffers(2, m_buffers);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_vertices.size() * sizeof(float)), m_vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
        if (m_perBox) {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size() * sizeof(GLuint)), m_indices.data(),
                         GL_STATIC_DRAW);
        } else {
            const std::vector<GLushort> narrow(m_indices.begin(), m_indices.end());
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(narrow.size() * sizeof(GLushort)), narrow.data(),
                         GL_STATIC_DRAW);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), nullptr);
        glNormalPointer(GL_FLOAT, 6 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
        m_vertices = {};
    }

    std::size_t m_boxes;
    bool m_perBox;
    CRefPtr<CPrimitiveRenderable> m_primer;
    std::vector<float> m_vertices;
    std::vector<GLuint> m_indices;
    std::vector<CMatrix4<float>> m_worlds, m_modelViews;
    CMatrix4<float> m_view;
    CBox3<float> m_box;
    GLuint m_array = 0;
    GLuint m_buffers[2] = {0, 0};
};

/// One kind of the grid in a scene of its own, drawn by a main scene pass into its window.
class CLargeScene
{
public:
    CLargeScene(EnKind kind, std::size_t boxes)
    {
        CHardwareBufferManager::GetInstance().SetIsVBOEnabled(true);
        m_pass = m_chain.CreatePreparingPass();
        m_chain.SetMinFramePerSecond(0);
        m_states->SetLightingEnabled(true);
        m_states->SetDepthTestEnabled(true);
        m_states->SetMaterial(CColor(200, 150, 90));
        CScene& scene = *m_chain.GetDefaultScene();
        CBox3<float> bounds;
        if (kind == FLOOR || kind == DRAWS) {
            m_raw = new CRawGrid(boxes, kind == DRAWS, m_states.get());
            auto* node = new CVisualNode;
            node->AddRenderable(m_raw.get());
            scene.GetRootOcttreeNode()->AddChild(node);
            bounds = node->GetBoundingBox();
        } else {
            const CRefPtr<CStateSet> instancing = new CStateSet;
            instancing->SetLightingEnabled(true);
            instancing->SetDepthTestEnabled(true);
            instancing->SetMaterial(m_states->GetDiffuse());
            if (kind == INSTANCES)
                instancing->SetShaderProgram(view::CDemoScene::LitInstancingProgram());
            const test::EnBoxNodeKind node = kind == STATIC ? test::EnBoxNodeKind::STATIC_BATCH
                : kind == INSTANCES                         ? test::EnBoxNodeKind::INSTANCE
                                                            : test::EnBoxNodeKind::REFERENCE;
            bounds = test::AddDrawnBoxGrid(scene, boxes, node, m_states.get(), nullptr, false,
                                           kind == INSTANCES ? instancing.get() : nullptr);
        }
        scene.SetAmbient(CColor(60, 60, 70, 255));
        CLight* sun = scene.CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(CVec3<float>(0.4f, 0.7f, -1.0f));
        sun->SetDiffuse(CColor(230, 230, 220, 255));
        const float side = std::max(bounds.GetSize().x, bounds.GetSize().y);
        const CVec3<float> centre = bounds.GetCenter();
        m_camera = test::MakeCamera(CCamera::CT_PERSPECTIVE, {centre.x, centre.y, 4.0 + side}, {0, 0, -1}, {0, 1, 0}, 1,
                                    1, 8.0 * side, 1.2, 1);
        m_pass->SetCamera(m_camera.get());
        if (kind == COMBINED) {
            CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true);
            scene.RenderableCombine(scene.GetRootNode(), false, false, true);
        } else {
            scene.PackBatchPackage();
        }
    }
    ~CLargeScene()
    {
        if (m_raw)
            m_raw->Release(m_window.Device());
        CSingleton<CRenderCmbGlobalManage>::GetInstance().Clear();
    }
    CLargeScene(const CLargeScene&) = delete;
    CLargeScene& operator=(const CLargeScene&) = delete;

    /// One frame as the host draws it; answers its render operations (the floor's GL draws).
    std::uint64_t Frame()
    {
        test::DrawHostFrame(m_window, m_chain, *m_pass);
        return m_raw ? m_raw->Draws() : m_window.Device().GetStats().renderOperations;
    }
    void Prepare() { m_pass->Prepare(); }
    const test::CFrame& Picture() { return m_window.Window().LastFrame(); }

private:
    test::CGLTestDevice m_window{0, c_side, c_side};
    bench::CPreparingChain m_chain{&m_window.Device()};
    bench::CPreparingPass* m_pass = nullptr;
    CRefPtr<CCamera> m_camera;
    CRefPtr<CStateSet> m_states = new CStateSet;
    CRefPtr<CRawGrid> m_raw;
};

/// The floor's picture of each grid size drawn so far.
std::map<std::size_t, test::CFrame>& FloorPictures()
{
    static std::map<std::size_t, test::CFrame> pictures;
    return pictures;
}

double PercentOff(const test::CFrame& picture, const test::CFrame& floor)
{
    if (floor.rgba.size() != picture.rgba.size() || picture.rgba.empty())
        return -1;
    std::size_t off = 0;
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (std::abs(int(picture.rgba[i + c]) - int(floor.rgba[i + c])) > 2) {
                ++off;
                break;
            }
    return 100.0 * double(off) / double(picture.rgba.size() / 4);
}

void BM_LargeScene(benchmark::State& state)
{
    const auto kind = EnKind(state.range(0));
    const auto boxes = std::size_t(state.range(1));
    const test::CGLTestBackend backend;
    const bench::CPeakMemory peak;
    const std::int64_t heapBefore = HeapInUse(), engineBefore = bench::EngineHeap().liveBytes;
    const CClock::time_point buildStart = CClock::now();
    auto scene = std::make_unique<CLargeScene>(kind, boxes);
    state.counters["build s"] = Seconds(buildStart);
    state.counters["heap/box"] = double(bench::EngineHeap().liveBytes - engineBefore) / double(boxes);
    state.counters["bytes/box"] = double(HeapInUse() - heapBefore) / double(boxes);
    scene->Frame();
    std::uint64_t draws = 0;
    const std::uint64_t callsBefore = bench::GLCalls();
    for (auto _ : state) {
        const CClock::time_point start = CClock::now();
        draws = scene->Frame();
        state.SetIterationTime(Seconds(start));
    }
    // Read before the counters are filled, which allocate.
    const std::uint64_t calls = bench::GLCalls() - callsBefore;
    if (bench::GLCallsCounted())
        state.counters["GL calls/draw"] =
            double(calls) / double(state.iterations()) / double(std::max<std::uint64_t>(draws, 1));
    std::vector<double> culls;
    for (int i = 0; i < 3; ++i) {
        const CClock::time_point start = CClock::now();
        scene->Prepare();
        culls.push_back(Seconds(start) * 1000.0);
    }
    std::sort(culls.begin(), culls.end());
    state.counters["cull ms"] = culls[1];
    state.counters["draws"] = double(draws);
    state.counters["peak MB"] = peak.Rise();
    if (kind == FLOOR)
        FloorPictures()[boxes] = scene->Picture();
    else if (const auto floor = FloorPictures().find(boxes); floor != FloorPictures().end())
        state.counters["pixels off %"] = PercentOff(scene->Picture(), floor->second);
    const CClock::time_point teardownStart = CClock::now();
    scene.reset();
    state.counters["teardown s"] = Seconds(teardownStart);
}

// The floor first: the others compare their pictures with its.
const std::vector<std::int64_t> c_kinds{FLOOR, PLAIN, STATIC, INSTANCES, COMBINED, DRAWS};

void Settings(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"kind", "boxes"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_LargeScene)->Apply(Settings)->ArgsProduct({c_kinds, {100000}});

} // namespace

void bench::RegisterLargeCases()
{
    benchmark::RegisterBenchmark("BM_LargeScene", BM_LargeScene)->Apply(Settings)->ArgsProduct({c_kinds, {1000000}});
}

} // namespace kbe
