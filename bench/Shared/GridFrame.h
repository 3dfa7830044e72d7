#pragma once

// The OpenGL backend with the BrannickView host's pass chain and box grid, for benchmarks that
// time or count whole frames the way the host draws them.

#include "Support/GL/GLTestBackend.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>

#include <cstddef>
#include <optional>

namespace kbe {
class CRenderScenePass;
} // namespace kbe

namespace kbe::bench {

/// Hears the chain say that a frame is finished.
class CFrameFinished : public IObserver
{
public:
    void Update(unsigned int event, void*) override;
    bool Take();

private:
    bool m_finished = false;
};

/// The box grid seen whole from above, every box in view with the frame budget off, drawn by
/// the main scene pass into a 256 × 256 window. The OpenGL backend must be loaded (a
/// test::CGLTestBackend) for the frame's lifetime.
class CGridFrame
{
public:
    /// gpuBuffers asks for the cube's buffers in GPU memory and turns GPU buffers on or off.
    CGridFrame(std::size_t boxes, bool gpuBuffers, view::CDemoScene::EnBoxes kind = view::CDemoScene::BOXES_REFERENCES);
    CGridFrame(const CGridFrame&) = delete;
    CGridFrame& operator=(const CGridFrame&) = delete;
    ~CGridFrame();

    /// Draws one frame as the host does; answers its statistics.
    GraphicsStats Draw();

private:
    test::CGLTestDevice m_window{0, 256, 256};
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CScene> m_scene = new CScene;
    CRefPtr<CCamera> m_camera = new CCamera;
    CRenderScenePass* m_pass = nullptr;
    std::optional<view::CDemoScene> m_grid;
    CFrameFinished m_finished;
};

} // namespace kbe::bench
