#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSky.h>

namespace kbe {

/// The background of type 3: a dome over the scene. So far an empty sky; its subsystem
/// builds the dome.
class BRANNICK_API CSkyDome : public CSky
{
public:
    CSkyDome() = default;

protected:
    /// The sky camera is not used yet.
    void SyncCamera(CCamera*) override { }
};

} // namespace kbe
