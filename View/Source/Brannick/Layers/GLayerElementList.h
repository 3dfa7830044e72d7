#pragma once

// The ordered lists that display layers and viewports keep of their layer elements (and
// viewports of their layers): insertion by render order, lookup by name and by pointer,
// drawing inside the viewport's rectangle and the event relay, so that every owner orders,
// finds and draws its elements the same way.

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLayerElement.h>
#include <Brannick/GViewport.h>

#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace kbe::LayerElementList {

template <class Item>
using List = std::list<CRefPtr<Item>>;

template <class Item>
typename List<Item>::const_iterator Find(const List<Item>& list, const Item* item)
{
    return std::find_if(list.begin(), list.end(), [item](const CRefPtr<Item>& held) { return held.get() == item; });
}

template <class Item>
bool Contains(const List<Item>& list, const Item* item)
{
    return item && Find(list, item) != list.end();
}

/// The first item whose name equals the given one exactly; null for an empty name.
template <class Item>
Item* FindByName(const List<Item>& list, const std::wstring& name)
{
    if (name.empty())
        return nullptr;
    const auto found =
        std::find_if(list.begin(), list.end(), [&name](const CRefPtr<Item>& held) { return held->GetName() == name; });
    return found == list.end() ? nullptr : found->get();
}

/// Takes the item out, releasing the list's reference; false for null or absent.
template <class Item>
bool Remove(List<Item>& list, const Item* item)
{
    if (!item)
        return false;
    const auto found = Find(list, item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

/// Empties the list; without includeInternal the internal elements stay in their places.
template <class Element>
void RemoveAll(List<Element>& list, bool includeInternal)
{
    if (includeInternal)
        list.clear();
    else
        list.remove_if([](const CRefPtr<Element>& element) { return !element->GetIsInternalLayerElement(); });
}

/// Gives the element the owner's viewport, then inserts it with a reference by its render
/// order: order 1 before the first element of another order, order 2 at the end, any other
/// before the trailing run of order-2 elements. False, changing nothing, for null or an
/// element already listed.
template <class Element>
bool Insert(List<Element>& list, Element* element, CViewport* viewport)
{
    if (!element || Contains(list, element))
        return false;
    element->SetViewport(viewport);
    auto position = list.end();
    switch (element->GetRenderOrder()) {
    case CLayerElement::RO_FIRST:
        position = std::find_if(list.begin(), list.end(), [](const CRefPtr<Element>& held) {
            return held->GetRenderOrder() != CLayerElement::RO_FIRST;
        });
        break;
    case CLayerElement::RO_LAST:
        break;
    default:
        while (position != list.begin() && (*std::prev(position))->GetRenderOrder() == CLayerElement::RO_LAST)
            --position;
        break;
    }
    list.insert(position, CRefPtr<Element>(element));
    return true;
}

/// Renders the elements in list order inside the viewport's pixel rectangle of its own
/// target, without counting their draws in the device's statistics.
template <class Element>
void Draw(const List<Element>& list, const CViewport& viewport, CGraphicsDevice* device)
{
    device->StopStats();
    device->SetViewport(std::uint32_t(viewport.X()), std::uint32_t(viewport.Y()), std::uint32_t(viewport.Width()),
                        std::uint32_t(viewport.Height()));
    for (const CRefPtr<Element>& element : list)
        element->Render(device);
    device->ContinueStats();
}

/// Offers the event to every element in list order; true when any used it. The elements are
/// held for the walk, so that one may take itself or others out of the list meanwhile.
template <class Element>
bool Relay(const List<Element>& list, const CEventArgs* args)
{
    const std::vector<CRefPtr<Element>> elements(list.begin(), list.end());
    bool handled = false;
    for (const CRefPtr<Element>& element : elements)
        handled = element->HandleEvent(args) || handled;
    return handled;
}

} // namespace kbe::LayerElementList
