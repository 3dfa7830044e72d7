#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CCamera;
class CScene;

/// A set of lights installed in a scene and kept in step with the camera. The host hands a
/// scheme to its pass chain, which owns it from then on and deletes it when it is replaced
/// or the chain goes; the chain's scene passes run Setup on their scene when they get the
/// scheme or a new scene, and Apply with their scene and camera on every new frame. The
/// presets come with the environment subsystem. Frame thread only.
class BRANNICK_API CLightingScheme
{
public:
    CLightingScheme() = default;
    CLightingScheme(const CLightingScheme&) = delete;
    CLightingScheme& operator=(const CLightingScheme&) = delete;
    virtual ~CLightingScheme() = default;

    /// Prepares the scheme's lights in the scene.
    virtual void Setup(CScene* scene) = 0;
    /// Moves the scene's lights of the scheme relative to the camera.
    virtual void Apply(CScene* scene, CCamera* camera) = 0;
};

} // namespace kbe
