#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

namespace kbe {

/// The background BT_DOME: a dome over the scene. So far an empty sky; its subsystem
/// builds the dome.
class BRANNICK_API CSkyDome : public CSky
{
public:
    CSkyDome() = default;
};

} // namespace kbe
