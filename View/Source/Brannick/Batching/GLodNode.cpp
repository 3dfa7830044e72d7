/*
 * Visits those children whose value range contains a figure measured from the visitor, either
 * distance or size on screen. m_ranges runs parallel to m_children by index, and adding or
 * removing a child keeps the two in step. The ranges may still be longer or shorter than the child
 * list, so code that uses both has to check the sizes.
 */
#include <Brannick/GLodNode.h>

#include <Brannick/GNodeVisitor.h>

#include <algorithm>

namespace kbe {

namespace {

constexpr float c_floatEpsilon = 1.1920929e-7f;

// A vector too short to have a direction stays as it is.
CVec3<float> NormalizedOrKept(const CVec3<float>& v)
{
    const float length = v.Length();
    return length < c_floatEpsilon ? v : v / length;
}

} // namespace

CLodNode::CLodNode() = default;

CLodNode::~CLodNode() = default;

void CLodNode::Traverse(CNodeVisitor* visitor)
{
    const float value = MeasureValue(visitor);
    // The size is read on every step and the child held while it is visited, as the group's
    // own walk does, so that a visitor that removes children cannot make it read past the end.
    for (std::size_t i = 0; i < std::min(m_children.size(), m_ranges.size()); ++i) {
        // The pair is copied, so it stays valid if the visitor changes m_ranges. The upper end is
        // exclusive: with {0, 10} and {10, 50} a value of 10 selects only the second child.
        // Overlapping ranges select several.
        const auto [minimum, maximum] = m_ranges[i];
        if (minimum <= value && value < maximum) {
            const CRefPtr<CSceneNode> child = m_children[i];
            child->AcceptVisitor(visitor);
        }
    }
}

float CLodNode::MeasureValue(CNodeVisitor* visitor)
{
    switch (m_rangeMode) {
    case RANGE_MODE_DISTANCE:
        return visitor->GetDistanceToViewPoint(GetCenter(), true);
    case RANGE_MODE_SCREEN_SIZE:
        return MeasureScreenSize(visitor);
    }
    // In any other mode the value is the highest lower bound, which selects the child whose range
    // starts last: {0, 10} and {10, 50} give 10. It does not go below 0.
    float largest = 0.0f;
    for (const auto& [minimum, maximum] : m_ranges)
        largest = std::max(largest, minimum);
    return largest;
}

float CLodNode::MeasureScreenSize(CNodeVisitor* visitor)
{
    const CBox3<float>& box = GetBoundingBox();
    const CVec3<float> centre = (box.Min + box.Max) * 0.5f;
    const CVec3<float> direction = NormalizedOrKept(centre - visitor->GetEyePoint());
    const CVec3<float> size = box.Max - box.Min;
    // A point half the diagonal from the centre, across the view direction.
    const CVec3<float> across = NormalizedOrKept(direction.Cross(size));
    const CVec3<float> aside = centre + across * (size.Length() * 0.5f);
    const CMatrix4<float>& viewProjection = visitor->GetViewProjectionMatrix();
    const CVec3<float> projected = viewProjection.TransformPoint(centre) - viewProjection.TransformPoint(aside);
    // Where the view's height spans two projected units, half the diagonal times the full height
    // is the whole diagonal in pixels: 0.2 * 1000 = 200.
    return visitor->GetViewportHeight() * projected.Length();
}

CVec3<float> CLodNode::GetCenter()
{
    const CBox3<float>& box = GetBoundingBox();
    return (box.Min + box.Max) * 0.5f;
}

void CLodNode::GrowRanges(std::size_t count, float value)
{
    // Only grows. A filler of {value, value} is an empty range, so it selects nothing until it is
    // set.
    if (m_ranges.size() < count)
        m_ranges.resize(count, {value, value});
}

bool CLodNode::AddChild(CSceneNode* child)
{
    if (!CGroupNode::AddChild(child))
        return false;
    // After {0, 10} and {10, 50} a third child gets {50, 50} and is not visited until SetRange
    // widens it. A range set beforehand for this index is kept.
    GrowRanges(m_children.size(), m_ranges.empty() ? 0.0f : m_ranges.back().second);
    return true;
}

bool CLodNode::AddChild(CSceneNode* child, float minimum, float maximum)
{
    if (!CGroupNode::AddChild(child))
        return false;
    GrowRanges(m_children.size(), minimum);
    m_ranges[m_children.size() - 1] = {minimum, maximum};
    return true;
}

bool CLodNode::RemoveChild(std::uint32_t index)
{
    return RemoveChild(GetChild(index));
}

bool CLodNode::RemoveChild(CSceneNode* child)
{
    const auto held = std::find_if(m_children.begin(), m_children.end(),
                                   [child](const CRefPtr<CSceneNode>& node) { return node.get() == child; });
    if (held == m_children.end())
        return false;
    // The position has to be taken before the base removes the child. Erasing the same position
    // afterwards moves later ranges down with their children; if the base refuses, the ranges stay
    // untouched.
    const auto position = std::size_t(held - m_children.begin());
    if (!CGroupNode::RemoveChild(child))
        return false;
    if (position < m_ranges.size())
        m_ranges.erase(m_ranges.begin() + std::ptrdiff_t(position));
    return true;
}

void CLodNode::SetRange(std::uint32_t index, float minimum, float maximum)
{
    GrowRanges(std::size_t(index) + 1, minimum);
    m_ranges[index] = {minimum, maximum};
}

std::uint64_t CLodNode::GetManageredMemBytes() const
{
    return CGroupNode::GetManageredMemBytes() + (sizeof(CLodNode) - sizeof(CGroupNode)) +
        m_ranges.size() * sizeof(RangeList::value_type);
}

} // namespace kbe
