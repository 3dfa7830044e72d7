#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

namespace kbe {

class CAnimationManager;
class CViewport;

/// The background BT_SKY_SPHERE: a textured sphere around the camera with moving clouds. So far
/// an empty sky; its subsystem gives it its mesh, textures and animation.
class BRANNICK_API CSkySphere : public CSky
{
public:
    /// The viewport makes it for itself, with false and no animation manager.
    CSkySphere(CViewport*, bool, CAnimationManager*) { }
};

} // namespace kbe
