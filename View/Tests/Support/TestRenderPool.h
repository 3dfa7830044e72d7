#pragma once

// A render pool for cull tests and benchmarks: it keeps what culling queues, group by group,
// in the order it arrives.

#include <Brannick/GRenderPool.h>

#include <array>
#include <cstddef>
#include <vector>

namespace kbe::test {

class CTestRenderPool : public CRenderPool
{
public:
    static constexpr unsigned int kGroups = 10;

    /// An entry for a group beyond 9 is counted as misfiled and not kept.
    void AddRenderable(unsigned int group, QueuedRenderable& entry) override;

    const std::vector<QueuedRenderable>& Group(unsigned int group) const { return m_groups.at(group); }
    std::size_t Count() const;
    std::size_t Misfiled() const { return m_misfiled; }
    /// Empties every group (their storage stays).
    void Clear();

private:
    std::array<std::vector<QueuedRenderable>, kGroups> m_groups;
    std::size_t m_misfiled = 0;
};

} // namespace kbe::test
