#pragma once

// What a render queue holds, group by group and in any order: for tests that compare the
// queues of two culls (the plain cull and the multi-thread one).

#include <Brannick/GRenderQueue.h>

#include <array>
#include <cstddef>
#include <set>
#include <utility>

namespace kbe::test {

using QueueEntry = std::pair<const CStateSet*, const CRenderable*>;
using QueueGroups = std::array<std::multiset<QueueEntry>, CRenderQueue::c_groupCount>;

/// The main and deferred entries of every group.
inline QueueGroups QueueContents(const CRenderQueue& queue)
{
    QueueGroups groups;
    for (int k = 0; k < int(CRenderQueue::c_groupCount); ++k) {
        const CRenderableGroup* group = queue.GetRenderableGroup(k);
        for (const auto* list : {&group->GetMainList(), &group->GetDeferredList()})
            for (const QueuedRenderable& entry : *list)
                groups[std::size_t(k)].insert({entry.stateSet, entry.renderable});
    }
    return groups;
}

} // namespace kbe::test
