#pragma once

#include <cstddef>
#include <utility>

namespace kbe {

// A list of references whose elements each keep their own place in it, so that finding and
// taking one out costs the same in a long list as in a short one. The element's kept slot is
// only a hint: it is checked against the list, so that a slot another list gave it never
// counts.

/// Where the element is in the list, given the slot it keeps; list.size() when it is not there.
template <class List, class Element>
std::size_t CheckedSlot(const List& list, const Element* element, std::size_t slot)
{
    return slot < list.size() && list[slot].get() == element ? slot : list.size();
}

/// Takes the element at the slot out, moving the last one into its place and telling that one
/// its new slot through setSlot(element, slot).
template <class List, class SetSlot>
void EraseAtSlot(List& list, std::size_t slot, SetSlot setSlot)
{
    if (slot + 1 != list.size()) {
        list[slot] = std::move(list.back());
        setSlot(*list[slot], slot);
    }
    list.pop_back();
}

} // namespace kbe
