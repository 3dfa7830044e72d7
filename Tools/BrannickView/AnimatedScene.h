#pragma once

#include <Brannick/GAnimationManager.h>
#include <Brannick/GClock.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>

#include <cstdint>

namespace kbe {
class CCamera;
class CScene;
} // namespace kbe

namespace kbe::view {

/// "--animate": the camera flies a looping spline path around the scene, facing its middle,
/// while a box above it travels a square, turning about its own upright axis. Both play on
/// one clock over a custom time source that each frame moves on by 1/30 s, so that runs
/// repeat exactly. The scene owns the box; the camera must outlive the object.
class CAnimatedScene
{
public:
    CAnimatedScene(CScene& scene, CCamera& camera, const CBox3<float>& bounds);
    CAnimatedScene(const CAnimatedScene&) = delete;
    CAnimatedScene& operator=(const CAnimatedScene&) = delete;

    /// One frame: the time moves on by 1/30 s, the clock steps, the animations apply.
    void Step();

private:
    CRefPtr<CCustomTimeSource> m_source;
    CRefPtr<CClock> m_clock;
    CAnimationManager m_manager;
    std::uint64_t m_frame = 0;
};

} // namespace kbe::view
