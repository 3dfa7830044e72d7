#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GGroupNode.h>

#include <Quillon/CVec3.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kbe {

/// A group that shows each child only within a range of one measured value: child i has the
/// half-open range [minimum, maximum) of entry i of its range list, and every visitor that
/// traverses the node reaches only the children whose range holds the value the node measures
/// for that visitor (the distance of its box centre from the view point, or its on-screen
/// size). Children added as alternative models of one object with adjoining ranges make the
/// node switch between them.
///
/// Ranges are matched to children by position; the list may be longer or shorter than the
/// child list, and a removed child takes its range with it. The node keeps no traversal
/// state, so that cull workers may traverse it at once. Changed like any group: by the
/// scene's owner thread under the scene lock.
class BRANNICK_API CLodNode : public CGroupNode
{
public:
    enum EnRangeMode : std::int32_t
    {
        RANGE_MODE_SCREEN_SIZE = 0,
        RANGE_MODE_DISTANCE = 1
    };
    using RangeList = std::vector<std::pair<float, float>>;

    /// Distance mode, no ranges, no children.
    CLodNode();

    /// Measures the visitor's value and hands the visitor to every child whose range holds
    /// it; none for a value that is not a number. Any mode other than the two named measures
    /// the largest range minimum (at least 0), which shows the children of the highest range.
    void Traverse(CNodeVisitor* visitor) override;

    /// Appends the child; when children now outnumber ranges, the list grows with empty
    /// ranges at the last maximum (0 for an empty list), so the child is not shown until its
    /// range is set. False when the group refuses the child.
    bool AddChild(CSceneNode* child) override;
    /// Appends the child with its range; ranges the list lacks before it become empty ones at
    /// the minimum.
    virtual bool AddChild(CSceneNode* child, float minimum, float maximum);
    /// Removes the child at the index and its range, so that the children after it keep
    /// theirs. False past the end.
    virtual bool RemoveChild(std::uint32_t index);
    /// Removes the child and the range at its position.
    bool RemoveChild(CSceneNode* child) override;

    /// Sets entry index; a list too short grows with empty ranges at the minimum.
    void SetRange(std::uint32_t index, float minimum, float maximum);
    void SetRangeList(const RangeList& ranges) { m_ranges = ranges; }
    const RangeList& GetRangeList() const { return m_ranges; }
    /// Index must be below GetNumRanges().
    float GetMinRange(std::uint32_t index) const { return m_ranges[index].first; }
    float GetMaxRange(std::uint32_t index) const { return m_ranges[index].second; }
    std::uint32_t GetNumRanges() const { return static_cast<std::uint32_t>(m_ranges.size()); }
    void SetRangeMode(EnRangeMode mode) { m_rangeMode = mode; }
    EnRangeMode GetRangeMode() const { return m_rangeMode; }
    /// The octree holds a LOD node whole, so it moves there with its box, and is found in
    /// its cell, as a visual node is.
    bool IsSpatialIndexable() const override { return true; }
    CSceneNode* GetOctContainer() const override { return m_octContainer; }
    void SetOctContainer(CSceneNode* cell) override { m_octContainer = cell; }
    std::uint32_t GetOctSlot() const override { return m_octSlot; }
    void SetOctSlot(std::uint32_t slot) override { m_octSlot = slot; }
    std::uint64_t GetManageredMemBytes() const override;

protected:
    ~CLodNode() override;

    /// The centre of the node's box.
    CVec3<float> GetCenter();

private:
    /// The value the ranges are compared with, by the range mode.
    float MeasureValue(CNodeVisitor* visitor);
    float MeasureScreenSize(CNodeVisitor* visitor);
    /// Grows the list to count entries of (value, value).
    void GrowRanges(std::size_t count, float value);

    EnRangeMode m_rangeMode = RANGE_MODE_DISTANCE;
    RangeList m_ranges;
    CSceneNode* m_octContainer = nullptr;
    std::uint32_t m_octSlot = 0;
};

} // namespace kbe
