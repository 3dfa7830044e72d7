#pragma once

#include "ViewOptions.h"

#include <Quillon/CBox3.h>

namespace kbe {
class CCamera;
class CRenderScenePass;
} // namespace kbe

namespace kbe::view {

/// The background "--sky" asks for, behind the scene of the main pass: the sky sphere with
/// its data from the resource folder's "Sky/", or the four-colour imposter. Without --eye or
/// --target the camera is lowered over the near edge of the scene, so that the horizon shows.
class CSkyDemo
{
public:
    CSkyDemo(CRenderScenePass& pass, const CViewOptions& options, CCamera& camera, const CBox3<float>& bounds);
    CSkyDemo(const CSkyDemo&) = delete;
    CSkyDemo& operator=(const CSkyDemo&) = delete;
};

} // namespace kbe::view
