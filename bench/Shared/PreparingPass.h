#pragma once

// A scene pass whose preparation (near and far, batch packing, combining, culling into the
// render queue, sorting) can be run without drawing, and a chain that makes it its main pass,
// for benchmarks that time the engine's side of a frame apart from the driver's.

#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>

namespace kbe::bench {

class CPreparingPass : public CRenderScenePass
{
public:
    using CRenderScenePass::CRenderScenePass;

    void Prepare()
    {
        PrepareCameraAndDevice(true);
        PrepareScene();
    }
};

class CPreparingChain : public CRenderPassChain
{
public:
    using CRenderPassChain::CRenderPassChain;

    /// Makes a render window the output target and the preparing pass the main scene pass
    /// drawing into it.
    CPreparingPass* CreatePreparingPass()
    {
        SetOutputTarget(CreateRenderWindow(L"window"));
        auto* pass = AddRenderPass<CPreparingPass>(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        pass->SetAsOutputPass(true);
        return pass;
    }
};

} // namespace kbe::bench
