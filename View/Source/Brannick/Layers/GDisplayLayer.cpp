/*
 * Keeps the elements of a named layer and draws them into its viewport. Changes, lookups and
 * drawing all go through the LayerElementList functions on the one list m_elements.
 */
#include <Brannick/GDisplayLayer.h>

#include <Brannick/GLayerElement.h>

#include "Layers/GLayerElementList.h"

namespace kbe {

CDisplayLayer::CDisplayLayer(std::wstring name, CViewport* viewport) : m_name(std::move(name)), m_viewport(viewport)
{ }

CDisplayLayer::~CDisplayLayer() = default;

bool CDisplayLayer::AddLayerElement(CLayerElement* element)
{
    return LayerElementList::Insert(m_elements, element, m_viewport);
}

bool CDisplayLayer::RemoveLayerElement(CLayerElement* element)
{
    return LayerElementList::Remove(m_elements, element);
}

bool CDisplayLayer::RemoveLayerElement(const std::wstring& name)
{
    // An unknown name passes a null element on, and the other overload's result is returned. One
    // call hands over a single element, even if several share the name.
    return RemoveLayerElement(GetLayerElement(name));
}

void CDisplayLayer::RemoveAllLayerElements(bool includeInternal)
{
    LayerElementList::RemoveAll(m_elements, includeInternal);
}

CLayerElement* CDisplayLayer::GetLayerElement(const std::wstring& name) const
{
    return LayerElementList::FindByName(m_elements, name);
}

bool CDisplayLayer::HasLayerElement(const std::wstring& name) const
{
    // Relies on the lookup returning null for a name that is not in the list.
    return GetLayerElement(name) != nullptr;
}

bool CDisplayLayer::HasLayerElement(const CLayerElement* element) const
{
    return LayerElementList::Contains(m_elements, element);
}

void CDisplayLayer::Render(CGraphicsDevice* device)
{
    // A layer may be built without a viewport; it still takes elements but draws nothing.
    if (m_viewport)
        LayerElementList::Draw(m_elements, *m_viewport, device);
}

} // namespace kbe
