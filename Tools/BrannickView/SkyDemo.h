#pragma once

#include "ViewOptions.h"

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
class CSkyDemo
{
public:
    CSkyDemo(CRenderScenePass& pass, const CViewOptions& options, CCamera& camera, const CBox3<float>& bounds);
    CSkyDemo(const CSkyDemo&) = delete;
    CSkyDemo& operator=(const CSkyDemo&) = delete;
};

} // namespace kbe::view
