#pragma once

#include "FrameClock.h"

#include <Brannick/GAnimationManager.h>

#include <Quillon/CBox3.h>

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
    CFrameClock m_time;
    CAnimationManager m_manager;
};

} // namespace kbe::view
