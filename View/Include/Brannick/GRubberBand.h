#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GSimpleVisualNode.h>

#include <Orvell/CColor.h>

#include <Quillon/CBox3.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

namespace kbe {

// Feedback while the user drags: plain coloured lines, unlit, without blending. The host
// calls Update whenever the corners or end points change; each Update replaces only the
// positions. Frame thread only.

/// The twelve edges of a 3D box, red, two pixels wide, depth-tested. Edge e holds vertices
/// 2e and 2e + 1: the top face's four edges (T0–T1, T1–T2, T2–T3, T3–T0, with T0 at
/// (min.x, min.y, max.z), T1 at (min.x, max.y), T2 at (max.x, max.y), T3 at (max.x, min.y)),
/// the bottom face's four in the same order, then the four uprights T0–B0 … T3–B3.
class BRANNICK_API CRubberBox : public CSimpleVisualNode
{
public:
    static constexpr int c_edgeCount = 12;

    /// No vertices until the first Update.
    CRubberBox();
    explicit CRubberBox(const CBox3<float>& box);

    /// The box is taken as it is: with min above max on an axis the edges run between the
    /// swapped values.
    void Update(const CBox3<float>& box);
    using CSimpleVisualNode::Update;
    void SetColor(CColor colour);
    /// The colour of one edge (0 to 11); any other edge is refused with a level-3 log entry.
    void SetLineColor(int edge, CColor colour);

protected:
    ~CRubberBox() override = default;
    void Init();
};

/// A selection rectangle in viewport pixels (origin at the lower-left corner, y upward), a
/// closed loop drawn in canvas mode without depth test: solid when dragged towards the right,
/// dashed when dragged towards the left.
class BRANNICK_API CRubberRect : public CSimpleVisualNode
{
public:
    CRubberRect();
    CRubberRect(const CVec2<float>& start, const CVec2<float>& end);

    /// start is where the drag began.
    void Update(const CVec2<float>& start, const CVec2<float>& end);
    using CSimpleVisualNode::Update;
    void SetColor(CColor colour);

protected:
    ~CRubberRect() override = default;
    void Init();
};

/// One white 3D line drawn over everything (no depth test). It starts hidden and stays so
/// until the host shows it; it never takes bounds from its vertices.
class BRANNICK_API CRubberLine : public CSimpleVisualNode
{
public:
    CRubberLine();

    void Update(const CVec3<double>& from, const CVec3<double>& to);
    using CSimpleVisualNode::Update;

protected:
    ~CRubberLine() override = default;
    void ComputeBoundingBox() override;
};

} // namespace kbe
