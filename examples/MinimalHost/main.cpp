// The smallest host of the engine: it starts the engine in its documented order, draws one lit
// box into an off-screen window of the OpenGL render system, stops the engine in its documented
// order and writes the frame as a PNG.
//
//   MinimalHost [picture.png]
//
// Built with CMake (CMakeLists.txt beside it) or with pkg-config; either way
// MINIMAL_HOST_RESOURCE_DIR names the installed run-time data.

#include <BrannickGL/GLRenderSystemFactory.h>
#include <BrannickGL/GLWindow.h>

#include <Brannick/GBrannick.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GImage.h>
#include <Brannick/GLight.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderSystemManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GSolidShapes.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/GStdStringTrans.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace kbe;

namespace {

/// Draws the box and answers the presented frame: RGBA rows, top row first.
std::vector<unsigned char> DrawBox(CGLWindowDesc& window)
{
    std::vector<unsigned char> rgba;
    window.receiver = [&rgba](unsigned int width, unsigned int height, const unsigned char* pixels) {
        rgba.assign(pixels, pixels + std::size_t(width) * height * 4);
    };

    // Start: the pager, the render-system registry with the OpenGL render system registered and
    // selected, the device over the window, and a pass chain whose scene pass draws into it.
    InitlizePager();
    CRenderSystemManager::CreateInstance();
    auto factory = std::make_unique<CGLRenderSystemFactory>();
    if (CRenderSystemManager::GetInstance()->Register(CRenderConfigManager::RS_OPENGL, factory.get()))
        factory.release(); // the registry owns it now
    CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
    {
        const std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(&window));
        CRenderPassChain chain(device.get());
        chain.SetOutputTarget(chain.CreateRenderWindow(L"window"));
        const CRefPtr<CScene> scene = new CScene;
        chain.SetDefaultScene(scene.get());
        CRenderScenePass* pass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        pass->SetAsOutputPass(true);
        pass->SetClearColor(CColor(30, 34, 46));
        chain.SetMinFramePerSecond(unsigned(s_nMinFPS));
        pass->SetMultiThreadRenderEnable(s_bMultiThreadRender);

        // One orange box, lit by a sun from above and behind the camera, seen from a corner.
        scene->AttachObject(new CBlock3D({0, 0, 0}, 2, 2, 2, CColor(230, 120, 40), true, false, false));
        CLight* sun = scene->CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection({-0.4f, 0.7f, -1.0f});
        sun->SetDiffuse(CColor(235, 230, 215));
        const CRefPtr<CCamera> camera = new CCamera;
        camera->LookAt({4, -6, 3}, {0, 0, 0}, {0, 0, 1});
        pass->SetCamera(camera.get());

        // One frame: the chain draws until every pass is done; presenting hands the pixels over.
        device->BeginCurrentFrame();
        chain.PreparePasses(true);
        chain.DrawPasses(true);
        while (!pass->GetBatchFinished())
            chain.DrawPasses(false);
        device->Present(true);
        pass->OnFrameEnd(true);
    } // the pass chain goes (its passes, then its targets), then the device

    // Stop: what holds backend objects goes while the backend is there (text caches, then
    // fonts), then the registry with its factories, then the pager.
    if (CTextStateSetManager* textStateSets = CTextStateSetManager::GetExistingInstance())
        textStateSets->RemoveAll();
    if (CTextGeometryManager* textGeometry = CTextGeometryManager::GetExistingInstance())
        textGeometry->RemoveAll();
    GFontEngine::GetInstance()->DeleteAllFonts();
    CRenderSystemManager::DestroyInstance();
    UninitlizePager();
    return rgba;
}

/// Writes the frame through the engine's images, which keep blue first and the bottom row first.
bool SavePng(std::vector<unsigned char> rgba, unsigned int width, unsigned int height, const std::string& path)
{
    std::vector<unsigned char> bgra(rgba.size());
    CPixelUtil::BulkPixelAndFlipAroundYConversion(CPixelBox(width, height, rgba.data(), PF_A8B8G8R8),
                                                  CPixelBox(width, height, bgra.data(), PF_A8R8G8B8));
    const CRefPtr<CImage> image = new CImage;
    image->SetData(bgra.data(), width, height, 1, PF_A8R8G8B8, 0);
    return image->SaveToFile(GStdStringTrans::Utf8ToUnicode(path));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string output = argc > 1 ? argv[1] : "MinimalHost.png";
    // The engine finds its data (shaders, textures, the default font) in the first folder
    // "Share" above the executable. An installed host sits below none: the package's folder
    // stands in, set before anything of the engine starts.
    if (CBrannickHelper::ms_strResourcesPath.empty())
        CBrannickHelper::ms_strResourcesPath = GStdStringTrans::Utf8ToUnicode(MINIMAL_HOST_RESOURCE_DIR "/");
    std::printf("Resource folder: %s\n", GStdStringTrans::UnicodeToUtf8(CBrannickHelper::ms_strResourcesPath).c_str());

    CGLWindowDesc window;
    window.width = 128;
    window.height = 128;
    try {
        const std::vector<unsigned char> rgba = DrawBox(window);
        if (rgba.empty() || !SavePng(rgba, window.width, window.height, output)) {
            std::fprintf(stderr, "MinimalHost: cannot write %s\n", output.c_str());
            return 1;
        }
    } catch (const CErrorException& e) {
        std::fprintf(stderr, "MinimalHost: %s\n", GStdStringTrans::UnicodeToUtf8(e.GetErrorMessage()).c_str());
        return 1;
    }
    std::printf("Wrote one lit box (%u x %u) to %s\n", window.width, window.height, output.c_str());
    return 0;
}
