// One animation of 10,000 node tracks, four key frames each, applied frame by frame through
// the animation manager as a host does it: the clock stepped over a custom source by 1/30 s,
// then ApplySceneAnimations. Linear and spline interpolation (the spline paths are built in
// the first frame, outside the timing). The tracks drive either animables that only keep the
// transform, the animation's own cost (the target is under 1 ms a frame), or the nodes of the
// scene generator's grid, which the octree files again as they move.
//
// Arguments: 0 linear, 1 spline; 0 bare animables, 1 scene nodes.

#include "Support/SceneGenerator.h"

#include <Brannick/GAnimationManager.h>
#include <Brannick/GClock.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GTimeSource.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <benchmark/benchmark.h>

namespace kbe {
namespace {

constexpr std::size_t c_tracks = 10000;

/// Keeps the transform and nothing else.
class CBareAnimable : public CAnimable
{
public:
    void SetTransform(const CMatrix4<float>& transform) override { m_transform = transform; }
    void NotifyChanged() override { }

private:
    CMatrix4<float> m_transform;
};

void BM_ApplySceneAnimations(benchmark::State& state)
{
    // Nodes reach these registries when they go: they must outlive the scene.
    CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CSingleton<CRenderCmbGlobalManage>::GetInstance();
    const test::CGeneratedScene scene = test::MakeGridScene({.nodeCount = c_tracks, .ownTransforms = true});

    const CRefPtr<CCustomTimeSource> source = new CCustomTimeSource("frames");
    const CRefPtr<CClock> clock = new CClock(CRefPtr<CBaseTimeSource>(source));
    CAnimationManager manager(CRefPtr<CClockTimer>(new CClockTimer(clock, "timer")));
    CAnimation* animation = manager.CreateAnimation(L"grid", 4.0f);
    animation->SetInterpolationMode(state.range(0) ? CAnimation::IM_SPLINE : CAnimation::IM_LINEAR);
    const bool sceneNodes = state.range(1) != 0;
    for (std::size_t i = 0; i < c_tracks; ++i) {
        CVisualNode* node = scene.nodes[i];
        const CVec3<float> home = node->GetAbsoluteTransform(nullptr)->GetTranslation();
        CNodeAnimationTrack* track = animation->CreateNodeTrack(static_cast<unsigned short>(i));
        track->SetAssociatedAnimable(sceneNodes ? node->GetAnimable() : new CBareAnimable);
        for (int k = 0; k < 4; ++k)
            track->CreateNodeKeyFrame(float(k))
                ->SetTranslate(home + CVec3<float>(k % 2 ? 5.0f : 0.0f, k / 2 ? 5.0f : 0.0f, 0.0f))
                ->SetRotation({0, 0, 1}, 0.5f * float(k));
    }
    CAnimator* animator = manager.CreateAnimator(L"grid", nullptr);
    animator->SetEnabled(true);

    std::uint64_t frame = 0;
    const auto step = [&] {
        source->QueueSeconds(double(++frame) / 30.0);
        clock->FrameStep();
        manager.ApplySceneAnimations();
    };
    step();
    for (auto _ : state)
        step();
    state.counters["tracks"] = double(c_tracks);
}
BENCHMARK(BM_ApplySceneAnimations)
    ->ArgNames({"spline", "nodes"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kbe
