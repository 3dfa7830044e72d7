#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

namespace kbe {

class CCamera;
class CRenderPool;

/// The background object of one viewport, which makes it for its background type, holds it
/// by reference and replaces it on every change of type (Sky kinds: CSkyImposter, CSkybox,
/// CSkyDome, CSkyAtmosphere, CSkySphere).
/// So far the kinds exist with what the viewport hands them; their subsystem gives them
/// their cameras and what they draw. Frame thread only.
class BRANNICK_API CSky : public CReferenced
{
public:
    /// Called by the scene pass every new frame after culling: the kinds give their
    /// renderables the camera's view and projection and file them into RENDER_QUEUE_SKY. The
    /// kinds draw nothing until their subsystem builds their geometry.
    virtual void AddToRenderPool(CRenderPool*, CCamera*) { }

protected:
    CSky() = default;
    ~CSky() override = default;
};

} // namespace kbe
