#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

namespace kbe {

/// Shows a viewport's below-lay elements behind the scene: a quad over the whole viewport,
/// textured with the target the host draws the below-lay elements into. The viewport makes
/// it with its first below-lay element and holds it by reference.
/// So far it exists for the viewport; its subsystem builds its quad, and the scene pass feeds
/// it every frame.
class BRANNICK_API CBelowlayImposter : public CReferenced
{
public:
    CBelowlayImposter() = default;
};

} // namespace kbe
