/*
 * Draws simulation frames through one scene pass and times simulation steps. The constructor
 * attaches a node to the chain's default scene for the benchmark to fill, and the destructor takes
 * it out again. The timing helper is independent of the frame and works with whatever step it is
 * given.
 */
#include "Shared/SimulationFrame.h"

#include "Support/GL/GLTestScenePass.h"

#include <Brannick/GCamera.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>

#include <chrono>

namespace kbe::bench {

CSimulationFrame::CSimulationFrame()
{
    m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"window"));
    m_pass = m_chain.CreateRenderScenePass(L"scene", CRenderPass::RPG_SECOND);
    m_pass->SetAsOutputPass(true);
    m_pass->SetCamera(test::FrontCamera().get());
    m_chain.GetDefaultScene()->AttachObject(m_node.get());
}

CSimulationFrame::~CSimulationFrame()
{
    // What the node holds goes while the chain is there.
    m_chain.GetDefaultScene()->DetachObject(m_node.get());
    m_node = nullptr;
}

void CSimulationFrame::Draw()
{
    test::DrawHostFrame(m_window, m_chain, *m_pass);
}

void SimulationPools(benchmark::internal::Benchmark* benchmark)
{
    // UseRealTime reports wall time, so waiting counts too, which the thread's CPU time would
    // leave out.
    benchmark->Arg(64)->Arg(317)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
}

void RunScaled(benchmark::State& state, double elements, const std::function<void()>& step)
{
    double milliseconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["elements"] = elements;
    // 400 ms over 20 iterations with 50 000 elements gives 400 / 20 * 1e5 / 50 000 = 40. The
    // element count divides, so it must not be zero.
    state.counters["ms per 100k"] = milliseconds / double(state.iterations()) * 1e5 / elements;
}

} // namespace kbe::bench
