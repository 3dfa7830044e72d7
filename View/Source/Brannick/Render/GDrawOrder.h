#pragma once

#include <Brannick/GQueuedRenderable.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace kbe {

/// The order in which the sorted groups of a queue draw their opaque entries: higher
/// priority first; equal priorities by state-set address, so that entries of one state set
/// follow each other and the device applies it once.
inline bool DrawsBefore(const KeyedQueuedRenderable& a, const KeyedQueuedRenderable& b)
{
    if (a.priority != b.priority)
        return a.priority > b.priority;
    return std::less<const CStateSet*>()(a.entry.stateSet, b.entry.stateSet);
}

/// Replaces the keyed list by the entries, each with its renderable's priority.
void KeyByPriority(const std::vector<QueuedRenderable>& entries, std::vector<KeyedQueuedRenderable>& keyed);
/// Writes the keyed entries back over the list of as many entries they were made from.
void TakeKeyedOrder(const std::vector<KeyedQueuedRenderable>& keyed, std::vector<QueuedRenderable>& entries);

// A stable bottom-up merge sort through a scratch list kept from frame to frame, so that sorting
// allocates nothing once the lists have grown. It reads and writes inside the list whatever
// the comparison answers, where std::sort may run past it for an order that is not a strict
// weak one.
template <class T, class Before>
void MergeSort(std::vector<T>& items, std::vector<T>& scratch, Before before)
{
    const std::size_t n = items.size();
    if (n < 2)
        return;
    scratch.resize(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &scratch;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t low = 0; low < n; low += 2 * width) {
            const std::size_t middle = std::min(low + width, n), high = std::min(low + 2 * width, n);
            std::size_t a = low, b = middle, out = low;
            while (a < middle && b < high)
                (*to)[out++] = before((*from)[b], (*from)[a]) ? (*from)[b++] : (*from)[a++];
            while (a < middle)
                (*to)[out++] = (*from)[a++];
            while (b < high)
                (*to)[out++] = (*from)[b++];
        }
        std::swap(from, to);
    }
    if (from != &items)
        std::copy(from->begin(), from->end(), items.begin());
}

} // namespace kbe
