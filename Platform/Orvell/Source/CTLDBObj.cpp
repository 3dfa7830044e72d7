/*
 * Deletes the object only when its reference count is 0, and otherwise does nothing.
 */
#include <Orvell/CTLDBObj.h>

namespace kbe {

void CTLDBObj::Free() const
{
    if (GetRefCount() == 0)
        delete this;
}

} // namespace kbe
