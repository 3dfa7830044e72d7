// BrannickView: the host program. Loads the engine, reports the settings it read, starts the
// engine with the OpenGL render system, builds the sample scene and a pass chain whose main
// scene pass draws it into an off-screen window, draws frames and writes the last as a PNG.

#include "AnimatedScene.h"
#include "LayerDemo.h"
#include "LightingDemo.h"
#include "ModelExport.h"
#include "ModelScene.h"
#include "FlagDemo.h"
#include "ParticleDemo.h"
#include "RainDemo.h"
#include "RiverDemo.h"
#include "PostEffects.h"
#include "SceneReport.h"
#include "SkyDemo.h"
#include "StreamScene.h"
#include "GridScene.h"
#include "LegendScene.h"
#include "TextScene.h"
#include "ViewAids.h"
#include "FrameFile.h"
#include "ViewOptions.h"

#include <BrannickDemo/DemoScene.h>

#include <BrannickGL/GLRenderSystemFactory.h>
#include <BrannickGL/GLWindow.h>

#include <Brannick/GBrannick.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GFindNearestPointFromCameraInBox.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>
#include <Orvell/CStopwatch.h>
#include <Orvell/GStdStringTrans.h>
#include <Orvell/GSubject.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kbe;

const CColor c_background(30, 34, 46);

void PrintSettings()
{
    std::printf("Brannick settings read at load:\n");
    std::printf("  MultiThreadRender   %s\n", s_bMultiThreadRender ? "on" : "off");
    std::printf("  MinFPS              %d\n", s_nMinFPS);
    std::printf("  ExtraDiagnosticPath \"%s\"\n", GStdStringTrans::UnicodeToUtf8(s_extraDiagnosticPath).c_str());
    std::printf("  Resource folder     \"%s\"\n",
                GStdStringTrans::UnicodeToUtf8(CBrannickHelper::GetResourcesPath()).c_str());
}

/// The engine from start to stop in the order it asks for: the pager, the render-system
/// registry with the OpenGL render system registered and selected, then (in the members'
/// order) the device over the off-screen window and the pass chain; stopped in reverse.
class CEngine
{
public:
    explicit CEngine(CGLWindowDesc& window)
    {
        InitlizePager();
        CRenderSystemManager::CreateInstance();
        auto factory = std::make_unique<CGLRenderSystemFactory>();
        if (!CRenderSystemManager::GetInstance()->Register(CRenderConfigManager::RS_OPENGL, factory.get()))
            KBE_THROW(L"BrannickView: render system 1 is registered already.");
        factory.release(); // the registry owns it now
        CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
        m_device.reset(CGraphicsDevice::CreateGraphicsDevice(&window));
        m_chain = std::make_unique<CRenderPassChain>(m_device.get());
    }
    ~CEngine()
    {
        m_chain.reset();
        m_device.reset();
        // What holds backend objects goes while the backend is there: text caches, then fonts.
        if (CTextStateSetManager* textStateSets = CTextStateSetManager::GetExistingInstance())
            textStateSets->RemoveAll();
        if (CTextGeometryManager* textGeometry = CTextGeometryManager::GetExistingInstance())
            textGeometry->RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFonts();
        CRenderSystemManager::DestroyInstance();
        UninitlizePager();
    }
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    CGraphicsDevice& Device() { return *m_device; }
    CRenderPassChain& Chain() { return *m_chain; }

private:
    std::unique_ptr<CGraphicsDevice> m_device;
    std::unique_ptr<CRenderPassChain> m_chain;
};

/// Hears the chain say that a frame is finished.
class CFrameFinished : public IObserver
{
public:
    void Update(unsigned int event, void*) override
    {
        m_finished = m_finished || event == CRenderPassChain::RPCE_FRAME_FINISHED;
    }
    bool Take()
    {
        const bool finished = m_finished;
        m_finished = false;
        return finished;
    }

private:
    bool m_finished = false;
};

/// What one frame took.
struct CFrameRecord
{
    double milliseconds = 0;
    std::uint64_t draws = 0;
    std::uint64_t vertices = 0;
    std::uint64_t stateChanges = 0;
    std::uint64_t instancedDraws = 0;
    std::uint64_t instances = 0;
};

/// The frames' times, and the counts of the last frame: what a view settles to once its
/// first frames have filled caches and occlusion answers.
void Report(const std::vector<CFrameRecord>& records)
{
    std::vector<double> times;
    for (const CFrameRecord& record : records)
        times.push_back(record.milliseconds);
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    const double median = times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    std::printf("Frames: %zu, frame time median %.3f ms, minimum %.3f ms, maximum %.3f ms\n", times.size(), median,
                times.front(), times.back());
    const CFrameRecord& last = records.back();
    std::printf("Per frame: %llu draw calls, %llu vertices, %llu state changes (the last frame)\n",
                static_cast<unsigned long long>(last.draws), static_cast<unsigned long long>(last.vertices),
                static_cast<unsigned long long>(last.stateChanges));
    // The draw calls count every instance; an instanced draw is one call of the device.
    if (last.instancedDraws > 0)
        std::printf("Instanced: %llu instances in %llu instanced draw calls\n",
                    static_cast<unsigned long long>(last.instances),
                    static_cast<unsigned long long>(last.instancedDraws));
}

/// Moves the camera along its line of sight until the box fills the view. The fit works in
/// float: around a far origin it is done on the box as seen from that origin, and the eye is
/// moved out again in double, so that a far grid is framed exactly as at the world origin.
void FitCamera(CCamera& camera, const CBox3<float>& box, const CVec3<double>& origin, unsigned int width,
               unsigned int height)
{
    const auto shifted = [](const CVec3<float>& corner, const CVec3<double>& by) {
        return CVec3<float>(CVec3<double>(corner) + by);
    };
    camera.SetPositiond(camera.Positiond() - origin);
    CCameraHelper::ZoomToBox(&camera, CBox3<float>(shifted(box.Min, -origin), shifted(box.Max, -origin)), int(width),
                             int(height));
    camera.SetPositiond(camera.Positiond() + origin);
}

/// The nearest depth of the scene in the middle tenth of the view, as the camera last saw it.
void ReportNearest(CScene& scene, CCamera& camera)
{
    CFrustum frustum(4);
    CCameraHelper::GetFullFrustum(&camera, frustum);
    CFindNearestPointFromCameraInBox finder(frustum, {-0.1f, -0.1f}, {0.1f, 0.1f}, camera.GetViewProjectionMatrix());
    scene.GetRootNode()->AcceptVisitor(&finder);
    if (finder.IsInterectingWithObjects())
        std::printf("Nearest depth in the middle of the view: %.6f\n", double(finder.GetNearestZ()));
    else
        std::printf("Nearest depth in the middle of the view: nothing there\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<view::CViewOptions> options = view::ParseOptions(argc, argv, error);
    if (!options) {
        if (!error.empty()) {
            std::fprintf(stderr, "BrannickView: %s\n", error.c_str());
            return 2;
        }
        std::printf("%s", view::Usage().c_str());
        return 0;
    }
    PrintSettings();
    try {
        view::CFrame frame;
        CGLWindowDesc window;
        const unsigned int width = options->width, height = options->height;
        window.width = width;
        window.height = height;
        window.samples = 4;
        window.receiver = [&frame](unsigned int w, unsigned int h, const unsigned char* rgba) {
            frame.width = w;
            frame.height = h;
            frame.rgba.assign(rgba, rgba + std::size_t(w) * h * 4);
        };
        std::vector<CFrameRecord> records;
        {
            CEngine engine(window);
            CRenderPassChain& chain = engine.Chain();
            chain.SetOutputTarget(chain.CreateRenderWindow(L"window"));
            const CRefPtr<CScene> sceneGraph = new CScene;
            chain.SetDefaultScene(sceneGraph.get());
            CRenderScenePass* pass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
            pass->SetAsOutputPass(true);
            pass->SetClearColor(c_background);
            chain.SetMinFramePerSecond(unsigned(s_nMinFPS));
            pass->SetMultiThreadRenderEnable(s_bMultiThreadRender || options->multiThreadRender);
            pass->SetMultiThreadCulling(options->multiThreadCulling);
            chain.SetIsUseRenderTree(options->renderTree);

            CSingleton<CLargeCoordsGlobalManager>::GetInstance().EnableLargeCoordsFix(options->largeCoords);
            // The boxes share one cube in GPU buffers: on Mesa's software driver they draw as
            // fast as main memory and build as fast (bench/GLDrawPathBench), and a hardware
            // driver is spared reading the cube from the host's memory at every draw.
            CHardwareBufferManager::GetInstance().SetIsVBOEnabled(true);
            const CRefPtr<CCamera> camera = new CCamera;
            CBox3<float> bounds;
            std::unique_ptr<view::CModelScene> model;
            if (options->model) {
                model = std::make_unique<view::CModelScene>(*sceneGraph, *options->model, options->animate);
                model->FitCamera(*camera, int(width), int(height));
                bounds = model->Bounds();
                model->PrintReport();
            } else if (options->scene == view::CViewOptions::SCENE_STREAMS) {
                const view::CStreamScene scene(*sceneGraph);
                scene.PlaceCameraOverview(*camera);
                bounds = scene.Bounds();
            } else {
                const view::CDemoScene scene(
                    *sceneGraph, options->boxes, true, options->origin,
                    options->batch == view::CViewOptions::BATCH_STATIC         ? view::CDemoScene::BOXES_STATIC_BATCHES
                        : options->batch == view::CViewOptions::BATCH_INSTANCE ? view::CDemoScene::BOXES_INSTANCES
                                                                               : view::CDemoScene::BOXES_REFERENCES);
                scene.PlaceCameraOverview(*camera);
                bounds = scene.Bounds();
                if (options->scene == view::CViewOptions::SCENE_LEGEND)
                    view::AddHeightLegend(*sceneGraph, bounds);
                if (options->scene == view::CViewOptions::SCENE_GRID)
                    view::AddAxisGrid(*sceneGraph, bounds);
            }
            // The scene's own view from above one corner is fitted to the scene; a view the
            // host asks for is kept as asked unless --fit says otherwise.
            if (options->eye || options->target) {
                const CVec3<double> eye = options->eye.value_or(camera->Positiond());
                const CVec3<double> target = options->target.value_or(CVec3<double>(bounds.GetCenter()));
                if (eye == target) {
                    std::fprintf(stderr,
                                 "BrannickView: the camera would stand at the point it looks at (%g,%g,%g): give "
                                 "--eye and --target apart\n",
                                 eye.x, eye.y, eye.z);
                    return 2;
                }
                view::CDemoScene::PlaceCamera(*camera, eye, target);
            }
            std::unique_ptr<view::CSkyDemo> sky;
            if (options->sky != view::CViewOptions::SKY_NONE)
                sky = std::make_unique<view::CSkyDemo>(*pass, *options, *camera, bounds);
            // A model and a sky frame their own view.
            if (options->fit || (!options->eye && !options->target && !model && !sky))
                FitCamera(*camera, bounds, model ? CVec3<double>() : options->origin, width, height);
            if (options->viewAids)
                view::AddViewAids(*sceneGraph, *camera, bounds);
            if (options->scene == view::CViewOptions::SCENE_TEXT)
                view::AddTextLabels(*sceneGraph, bounds, *camera);
            pass->SetCamera(camera.get());
            if (options->lighting)
                view::UseLightingPreset(chain, *options->lighting);
            std::unique_ptr<view::CAnimatedScene> animated;
            // A model of poses plays them instead.
            if (options->animate && !(model && model->IsAnimated()))
                animated = std::make_unique<view::CAnimatedScene>(*sceneGraph, *camera, bounds);
            std::unique_ptr<view::CParticleDemo> particles;
            if (options->particles)
                particles = std::make_unique<view::CParticleDemo>(chain, *sceneGraph, bounds);
            std::unique_ptr<view::CRainDemo> rain;
            if (options->rain)
                rain = std::make_unique<view::CRainDemo>(chain, *sceneGraph, bounds);
            std::unique_ptr<view::CFlagDemo> flag;
            if (options->flag)
                flag = std::make_unique<view::CFlagDemo>(*pass, *sceneGraph, bounds);
            std::unique_ptr<view::CRiverDemo> river;
            if (options->river)
                river = std::make_unique<view::CRiverDemo>(*sceneGraph, bounds);
            if (options->occlusion)
                sceneGraph->GetRootOcttreeNode()->GetOctTree().EnableOcculCull();
            if (options->combine) {
                CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true);
                sceneGraph->RenderableCombine(sceneGraph->GetRootNode(), false, false, true);
            }
            if (options->spacePriority)
                view::HandOutSpacePriorities(*sceneGraph);
            if (options->report)
                view::ReportScene(*sceneGraph);

            std::unique_ptr<view::CLayerDemo> layers;
            if (options->layers)
                layers = std::make_unique<view::CLayerDemo>(chain, *pass, width, height);
            const view::CPostEffects postEffects(chain, *sceneGraph, *camera, *options);

            CFrameFinished finished;
            chain.Attach(&finished);
            CGraphicsDevice& device = engine.Device();
            for (int i = 0; i < options->frames; ++i) {
                CStopwatch watch;
                watch.Start();
                if (animated)
                    animated->Step();
                if (model)
                    model->Step();
                if (sky)
                    sky->Step();
                if (particles)
                    particles->Step();
                device.StartStats();
                device.BeginCurrentFrame();
                chain.PreparePasses(true);
                if (layers)
                    layers->DrawBelowlays(device);
                chain.DrawPasses(true);
                while (!finished.Take())
                    chain.DrawPasses(false);
                if (layers)
                    layers->DrawOverlays(device);
                CFrameRecord record;
                // The device's calls: its draw count counts every object a batch package holds.
                record.draws = device.GetStats().renderOperations;
                record.vertices = device.GetStats().vertices;
                record.stateChanges = device.GetStats().stateChanges;
                record.instancedDraws = device.GetStats().instancedDraws;
                record.instances = device.GetStats().instances;
                device.Present(true);
                pass->OnFrameEnd(true);
                record.milliseconds = double(watch.GetElapsedMicroseconds()) / 1000.0;
                records.push_back(record);
            }
            chain.Detach(&finished);
            if (options->nearest)
                ReportNearest(*sceneGraph, *camera);
            if (options->exportFile)
                view::ExportScene(*sceneGraph, *options->exportFile);
        }
        if (options->reportFrames)
            Report(records);
        if (const std::string why = view::SaveFrame(frame, options->output); !why.empty()) {
            std::fprintf(stderr, "BrannickView: cannot write %s: %s\n", options->output.string().c_str(), why.c_str());
            return 1;
        }
        if (options->model)
            std::printf("Wrote the model %s (%u x %u) to %s\n", options->model->string().c_str(), frame.width,
                        frame.height, std::filesystem::absolute(options->output).lexically_normal().string().c_str());
        else if (options->scene == view::CViewOptions::SCENE_STREAMS)
            std::printf("Wrote the stream renderables (%u x %u) to %s\n", frame.width, frame.height,
                        std::filesystem::absolute(options->output).lexically_normal().string().c_str());
        else
            std::printf("Wrote the sample scene (%zu boxes, %u x %u) to %s\n", options->boxes, frame.width,
                        frame.height, std::filesystem::absolute(options->output).lexically_normal().string().c_str());
    } catch (const CErrorException& e) {
        std::fprintf(stderr, "BrannickView: %s\n", GStdStringTrans::UnicodeToUtf8(e.GetErrorMessage()).c_str());
        return 1;
    }
    return 0;
}
