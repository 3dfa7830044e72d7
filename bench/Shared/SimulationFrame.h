#pragma once

// The OpenGL backend with a pass chain whose scene pass lies between pass groups 0 and 2, as a
// GPU simulation (particles, rain) needs it, and the wall time of a step scaled to 100 000
// simulated elements, for benchmarks of those simulations.

#include "Support/GL/GLTestBackend.h"

#include <Brannick/GRenderPassChain.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <benchmark/benchmark.h>

#include <functional>

namespace kbe {
class CRenderScenePass;
} // namespace kbe

namespace kbe::bench {

/// A 512 × 512 window drawn by one scene pass in pass group 1 with the front camera of the GL
/// tests; the node holds what the benchmark adds to the default scene.
class CSimulationFrame
{
public:
    CSimulationFrame();
    CSimulationFrame(const CSimulationFrame&) = delete;
    CSimulationFrame& operator=(const CSimulationFrame&) = delete;
    ~CSimulationFrame();

    CRenderPassChain& Chain() { return m_chain; }
    CVisualNode& Node() { return *m_node; }
    /// One frame as the host draws it.
    void Draw();

private:
    test::CGLTestBackend m_backend;
    test::CGLTestDevice m_window{0, 512, 512};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CVisualNode> m_node = new CVisualNode;
};

/// The pools of the simulations' benchmarks: sides 64 and 317 (about 100 000 elements),
/// milliseconds of wall time, 20 iterations.
void SimulationPools(benchmark::internal::Benchmark* benchmark);

/// Runs the step for every iteration and reports "elements" and "ms per 100k", its wall
/// time scaled to 100 000 elements.
void RunScaled(benchmark::State& state, double elements, const std::function<void()>& step);

} // namespace kbe::bench
