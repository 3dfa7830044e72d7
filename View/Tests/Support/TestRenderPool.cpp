/*
 * Files copies of queued entries by group in arrival order; entries for groups out of range only
 * raise a counter, which Clear resets together with the groups.
 */
#include "Support/TestRenderPool.h"

namespace kbe::test {

void CTestRenderPool::AddRenderable(unsigned int group, QueuedRenderable& entry)
{
    if (group >= c_groups) {
        ++m_misfiled;
        return;
    }
    m_groups[group].push_back(entry);
}

std::size_t CTestRenderPool::Count() const
{
    // Misfiled entries are not part of this sum.
    std::size_t count = 0;
    for (const std::vector<QueuedRenderable>& group : m_groups)
        count += group.size();
    return count;
}

void CTestRenderPool::Clear()
{
    for (std::vector<QueuedRenderable>& group : m_groups)
        group.clear();
    m_misfiled = 0;
}

} // namespace kbe::test
