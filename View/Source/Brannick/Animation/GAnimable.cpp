/*
 * Default animable behaviour: syncing does nothing, and neither transform exists, so callers get
 * null.
 */
#include <Brannick/GAnimable.h>

namespace kbe {

void CAnimable::Sync(CAnimable*)
{ }

const CMatrix4<float>* CAnimable::GetTransform() const
{
    return nullptr;
}

const CMatrix4<float>* CAnimable::GetAbsoluteTransform(CGraphicsDevice*)
{
    return nullptr;
}

} // namespace kbe
