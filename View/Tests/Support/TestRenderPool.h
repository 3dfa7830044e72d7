#pragma once

// A render pool for cull tests and benchmarks: it keeps what culling queues, group by group,
// in the order it arrives, and never reorders it.

#include <Brannick/GRenderPool.h>

#include <array>
#include <cstddef>
#include <vector>

namespace kbe::test {

class CTestRenderPool : public CRenderPool
{
public:
    static constexpr unsigned int c_groups = 10;

    /// An entry for a group beyond 9 is counted as misfiled and not kept.
    void AddRenderable(unsigned int group, QueuedRenderable& entry) override;

    const std::vector<QueuedRenderable>& Group(unsigned int group) const { return m_groups.at(group); }
    std::size_t Count() const;
    std::size_t Misfiled() const { return m_misfiled; }
    /// Empties every group (their storage stays).
    void Clear() override;

    bool IsEmpty(unsigned int group) const override { return Group(group).empty(); }
    bool IsEmpty() const override { return Count() == 0; }
    void InitRenderables(unsigned int, const CCamera*) override { }
    int GetRenderableCount(unsigned int group) const override { return int(Group(group).size()); }
    int GetRenderableCount() const override { return int(Count()); }
    const QueuedRenderable& GetRenderable(unsigned int group, unsigned int index) const override
    {
        return Group(group).at(index);
    }
    void Sort(const CCamera*) override { }
    std::uint64_t GetManageredMemBytes() const override { return sizeof(*this); }

private:
    std::array<std::vector<QueuedRenderable>, c_groups> m_groups;
    std::size_t m_misfiled = 0;
};

} // namespace kbe::test
