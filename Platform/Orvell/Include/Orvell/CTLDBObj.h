#pragma once

#include <Orvell/CReferenced.h>

namespace kbe {

/// The base of the library objects a caller may let go of explicitly: geometry, polygons.
/// Made with new; Free destroys one that no counted reference holds, and leaves one that is
/// held to go with its last holder, so an explicit release never pulls an object from under
/// a CRefPtr.
class ORVELL_API CTLDBObj : public CReferenced
{
public:
    void Free() const;

protected:
    ~CTLDBObj() override = default;
};

} // namespace kbe
