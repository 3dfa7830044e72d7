#pragma once

#include "ViewOptions.h"

#include "FrameClock.h"

#include <Brannick/GAnimationManager.h>

#include <Quillon/CBox3.h>

namespace kbe {
class CCamera;
class CRenderScenePass;
} // namespace kbe

namespace kbe::view {

/// The background "--sky" asks for, behind the scene of the main pass: the sky sphere and the
/// skybox with their data from the resource folder's "Sky/", the atmosphere, the dome or the
/// four-colour imposter. Except for the imposter, which looks the same from anywhere, the
/// camera is lowered over the near edge of the scene unless --eye or --target place it, so
/// that the horizon shows.
///
/// The sphere's clouds drift on an animation manager of the demo's own, over a custom time
/// source registered as "KBE_DEFAULT_SIMULATION_TIME_SOURCE" that each frame moves on by
/// 1/30 s, so that runs repeat exactly.
class CSkyDemo
{
public:
    CSkyDemo(CRenderScenePass& pass, const CViewOptions& options, CCamera& camera, const CBox3<float>& bounds);
    /// Takes the time source out of the registry again.
    ~CSkyDemo();
    CSkyDemo(const CSkyDemo&) = delete;
    CSkyDemo& operator=(const CSkyDemo&) = delete;

    /// Before each frame: the time moves on, the clock steps, the clouds drift.
    void Step();

private:
    CFrameClock m_time;
    CAnimationManager m_clouds;
};

} // namespace kbe::view
