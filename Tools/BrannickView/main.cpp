// BrannickView: the host program. Loads the engine, reports the settings it read, registers
// the OpenGL render system and renders the demo scene off screen into a PNG file.

#include "DemoScene.h"
#include "FrameFile.h"
#include "ViewOptions.h"

#include <BrannickGL/GLRenderSystemFactory.h>
#include <BrannickGL/GLWindow.h>

#include <Brannick/GBrannick.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderSystemManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/GStdStringTrans.h>

#include <cstdio>
#include <memory>

namespace {

using namespace kbe;

void PrintSettings()
{
    std::printf("Brannick settings read at load:\n");
    std::printf("  MultiThreadRender   %s\n", s_bMultiThreadRender ? "on" : "off");
    std::printf("  MinFPS              %d\n", s_nMinFPS);
    std::printf("  ExtraDiagnosticPath \"%s\"\n", GStdStringTrans::UnicodeToUtf8(s_extraDiagnosticPath).c_str());
    std::printf("  Resource folder     \"%s\"\n", GStdStringTrans::UnicodeToUtf8(CBrannickHelper::GetResourcesPath()).c_str());
}

// The OpenGL render system registered as render system 1 and selected while it lives.
class CRenderSystem
{
public:
    CRenderSystem()
    {
        auto factory = std::make_unique<CGLRenderSystemFactory>();
        CRenderSystemManager::CreateInstance();
        if (!CRenderSystemManager::GetInstance()->Register(CRenderConfigManager::RS_OPENGL, factory.get()))
            KBE_THROW(L"BrannickView: render system 1 is registered already.");
        factory.release(); // the registry owns it now
        CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
    }
    ~CRenderSystem() { CRenderSystemManager::DestroyInstance(); }
    CRenderSystem(const CRenderSystem&) = delete;
    CRenderSystem& operator=(const CRenderSystem&) = delete;
};

// Draws one frame of the scene into an off-screen window and answers what was presented.
view::CFrame RenderFrame(view::CDemoScene& scene, unsigned int width, unsigned int height)
{
    view::CFrame frame;
    CGLWindowDesc window;
    window.width = width;
    window.height = height;
    window.samples = 4;
    window.receiver = [&frame](unsigned int w, unsigned int h, const unsigned char* rgba) {
        frame.width = w;
        frame.height = h;
        frame.rgba.assign(rgba, rgba + std::size_t(w) * h * 4);
    };
    const std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(&window));
    const CColor background(30, 34, 46);
    const unsigned int everyBuffer = 1 | 2 | 4; // colour, depth and stencil, as the OpenGL device counts them
    device->SetViewport(0, 0, width, height);
    device->ClearFrameBuffer(everyBuffer, &background, 1.0f, 0);
    scene.Draw(*device);
    device->Present(true);
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<view::CViewOptions> options = view::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(error.empty() ? stdout : stderr, "%s%s%s", error.c_str(), error.empty() ? "" : "\n", view::Usage());
        return error.empty() ? 0 : 2;
    }
    PrintSettings();
    try {
        const CRenderSystem renderSystem;
        view::CFrame frame;
        {
            view::CDemoScene scene;
            frame = RenderFrame(scene, 256, 256);
        }
        if (!view::SaveFrame(frame, options->output)) {
            std::fprintf(stderr, "BrannickView: cannot write %s\n", options->output.string().c_str());
            return 1;
        }
        std::printf("Wrote the demo scene (%u x %u) to %s\n", frame.width, frame.height,
                    std::filesystem::absolute(options->output).lexically_normal().string().c_str());
    } catch (const CErrorException& e) {
        std::fprintf(stderr, "BrannickView: %s\n", GStdStringTrans::UnicodeToUtf8(e.GetErrorMessage()).c_str());
        return 1;
    }
    return 0;
}
