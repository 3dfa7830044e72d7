#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

namespace kbe {

class CAnimationManager;
class CViewport;

/// The background BT_ATMOSPHERE: a sky lit by the sun through the atmosphere. So far an empty
/// sky; its subsystem gives it its viewport coupling and what it draws.
class BRANNICK_API CSkyAtmosphere : public CSky
{
public:
    /// The viewport makes it for itself, with true and no animation manager.
    CSkyAtmosphere(CViewport*, bool, CAnimationManager*) { }
};

} // namespace kbe
