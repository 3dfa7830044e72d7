#include "Support/GL/GLTestScenePass.h"

#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>

namespace kbe::test {

CRenderScenePass* AddOutputScenePass(CRenderPassChain& chain)
{
    chain.SetOutputTarget(chain.CreateRenderWindow(L"window"));
    CRenderScenePass* pass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    pass->SetAsOutputPass(true);
    return pass;
}

std::uint64_t DrawHostFrame(CGLTestDevice& device, CRenderPassChain& chain, CRenderScenePass& pass, int calls)
{
    device.Device().StartStats();
    device.Device().BeginCurrentFrame();
    chain.PreparePasses(true);
    chain.DrawPasses(true);
    for (int call = 0; !pass.GetBatchFinished() && call < calls; ++call)
        chain.DrawPasses(false);
    device.Present();
    const std::uint64_t draws = device.Device().GetStats().draws;
    pass.OnFrameEnd(true);
    return draws;
}

} // namespace kbe::test
