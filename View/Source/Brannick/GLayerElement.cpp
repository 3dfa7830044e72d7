/*
 * Gives layer elements default behaviour: nothing drawn, false for events.
 */
#include <Brannick/GLayerElement.h>

namespace kbe {

void CLayerElement::Render(CGraphicsDevice*)
{ }

bool CLayerElement::HandleEvent(const CEventArgs*)
{
    return false;
}

} // namespace kbe
