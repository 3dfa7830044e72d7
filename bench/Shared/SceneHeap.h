#pragma once

// The heap a scene keeps for what is built into it, for benchmarks that report bytes or
// allocations per object (the operator new of Shared/HeapCounter.h counts them).

#include "Shared/HeapCounter.h"
#include "Support/TestBackend.h"

#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

namespace kbe::bench {

/// Builds into a new scene on the recording backend, whose buffers stand for the render
/// system's, once per iteration (the scene's release untimed); answers what the last build
/// made: its allocations and the bytes of them still allocated once it is done.
template <class Build>
CHeapCount BuiltSceneHeap(benchmark::State& state, Build&& build)
{
    // Nodes reach these registries when they go: they must be made first, and outside the count.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    const test::CTestBackend backend;
    CHeapCount made;
    for (auto _ : state) {
        CRefPtr<CScene> scene = new CScene;
        const CHeapCount before = EngineHeap();
        build(*scene);
        const CHeapCount after = EngineHeap();
        made.allocations = after.allocations - before.allocations;
        made.liveBytes = after.liveBytes - before.liveBytes;
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    return made;
}

} // namespace kbe::bench
