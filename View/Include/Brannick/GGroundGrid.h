#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSimpleVisualNode.h>

#include <Quillon/CBox3.h>
#include <Quillon/CCoord3.h>
#include <Quillon/CVec3.h>

namespace kbe {

/// A flat rectangular grid of unlit dark-grey lines, by default in the horizontal plane: a
/// reference floor under a model. The grid lies in a frame (origin and axes) and covers its
/// extent along the frame's x and y axes, enlarged so that lines fall on whole multiples of
/// the spacing on both sides of the origin. Frame thread only.
class BRANNICK_API CGroundGrid : public CSimpleVisualNode
{
public:
    /// Lines on either side of the origin along one axis that a grid may hold; an extent
    /// that needs more is refused, since its vertex array would not fit in memory.
    static constexpr int c_maxHalfLineCount = 50000;

    /// A width or length that is not positive becomes 10000; a spacing below 1 becomes 1.
    explicit CGroundGrid(const CVec3<float>& origin = CVec3<float>(), float width = 0.0f, float length = 0.0f,
                         float spacing = 1000.0f);

    // Each rebuilds the lines. Extents that need more than c_maxHalfLineCount lines on a side
    // (an infinite width, a huge width over a small spacing) or an infinite spacing are
    // refused with a level-3 log entry, and the grid stays as it was.
    /// An axis-aligned frame at the origin.
    void SetExtents(const CVec3<float>& origin, float width, float length, float spacing);
    void SetExtents(const CCoord3<double>& frame, float width, float length, float spacing);
    /// A grid in the plane of the box's bottom face, centred under it; 12000 × 12000 at the
    /// origin for an empty box. A flat box falls back to 10000 along its flat side.
    void SetExtentsByBox(const CBox3<float>& box, float spacing);

    // The observer's update stays beside the grid's own.
    using CSimpleVisualNode::Update;

protected:
    ~CGroundGrid() override = default;
    /// Rebuilds the line vertices from the fields.
    void Update();

private:
    float m_spacing = 1.0f;
    CCoord3<double> m_frame;
    float m_width = 10000.0f;
    float m_length = 10000.0f;
};

} // namespace kbe
