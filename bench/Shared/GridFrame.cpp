/*
 * Wires a render chain, one scene pass, a camera and a grid of boxes together, then draws whole
 * frames on demand. The grid is built before the camera is placed, because the camera's distance
 * comes from the grid's bounds. Each draw goes on until the observer on the chain has heard that
 * the frame is finished.
 */
#include "Shared/GridFrame.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderScenePass.h>

#include <algorithm>
#include <utility>

namespace kbe::bench {

void CFrameFinished::Update(unsigned int event, void*)
{
    m_finished = m_finished || event == CRenderPassChain::RPCE_FRAME_FINISHED;
}

bool CFrameFinished::Take()
{
    return std::exchange(m_finished, false);
}

CGridFrame::CGridFrame(std::size_t boxes, bool gpuBuffers, view::CDemoScene::EnBoxes kind)
{
    CHardwareBufferManager::GetInstance().SetIsVBOEnabled(gpuBuffers);
    m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"window"));
    m_chain.SetDefaultScene(m_scene.get());
    m_chain.SetMinFramePerSecond(0);
    m_pass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    m_pass->SetAsOutputPass(true);
    m_grid.emplace(*m_scene, boxes, gpuBuffers, CVec3<double>(), kind);
    const CBox3<float>& bounds = m_grid->Bounds();
    const CVec3<double> centre(bounds.GetCenter());
    const double side = std::max(bounds.GetSize().x, bounds.GetSize().y);
    // The eye stands 1.8 times the longer side above the centre: a grid of 100 by 40 is seen from
    // 180 higher up.
    view::CDemoScene::PlaceCamera(*m_camera, centre + CVec3<double>(0, 0, 1.8 * side), centre);
    m_pass->SetCamera(m_camera.get());
    m_chain.Attach(&m_finished);
}

CGridFrame::~CGridFrame()
{
    // m_finished is destroyed before m_chain, which would otherwise be left with a pointer to it.
    m_chain.Detach(&m_finished);
}

GraphicsStats CGridFrame::Draw()
{
    CGraphicsDevice& device = m_window.Device();
    device.StartStats();
    device.BeginCurrentFrame();
    m_chain.PreparePasses(true);
    m_chain.DrawPasses(true);
    // Take clears the flag as it reads it, so the next frame starts unfinished.
    while (!m_finished.Take())
        m_chain.DrawPasses(false);
    const GraphicsStats stats = device.GetStats();
    device.Present(true);
    m_pass->OnFrameEnd(true);
    return stats;
}

} // namespace kbe::bench
