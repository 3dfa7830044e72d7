/*
 * Keeps a named list of layer elements bound to one viewport. Insertion and drawing both go
 * through the LayerElementList helpers, and without a viewport nothing is drawn.
 */
#include <Brannick/GDisplayLayer.h>

#include "GLayerElementList.h"

namespace kbe {

CDisplayLayer::CDisplayLayer(std::wstring name, CViewport* viewport) : m_name(std::move(name)), m_viewport(viewport)
{ }

CDisplayLayer::~CDisplayLayer() = default;

bool CDisplayLayer::AddLayerElement(CLayerElement* element)
{
    return LayerElementList::Insert(m_elements, element, m_viewport);
}

void CDisplayLayer::Render(CGraphicsDevice* device)
{
    if (m_viewport)
        LayerElementList::Draw(m_elements, *m_viewport, device);
}

} // namespace kbe
