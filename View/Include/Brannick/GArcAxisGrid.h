#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAxisGrid.h>

namespace kbe {

/// The axis grid in polar form: primary axes are rays from the grid origin at angles
/// (positions in degrees), secondary axes arcs about the origin (positions are radial
/// distances beyond the start radius). Rays run between the innermost and the outermost arc,
/// arcs between the first and the last ray. Clockwise grids hand the arcs over with the start
/// angle above the end angle, which the curve library runs clockwise.
class BRANNICK_API CArcAxisGrid : public CAxisGrid
{
public:
    /// Start radius 60, counter-clockwise.
    CArcAxisGrid();
    /// Insertion point and rotation stay 0 until SetInsertPt.
    CArcAxisGrid(std::int64_t id, const CVec2<double>& baseInsertPt, double startRadius, bool clockWise, double elev,
                 bool isMirror, int depthOffset, const CColor& fillColor);
    CArcAxisGrid(const CArcAxisGrid& other) = default;
    CArcAxisGrid& operator=(const CArcAxisGrid& other) = default;

    double GetStartRadius() const { return m_startRadius; }
    /// Store and regenerate the curves.
    void SetStartRadius(double radius);
    bool IsClockWise() const { return m_clockWise; }
    void SetClockWise(bool clockWise);
    /// Regenerates the curves whatever the argument.
    void UpdateData(bool recompute) override;

protected:
    ~CArcAxisGrid() override = default;

    /// A ray from the origin over the radii start radius + range, or an arc about the origin
    /// over the angles of range (degrees); null for a value that is no EnAxisType.
    CRefPtr<CCurve2d> CreateAxisLine(EnAxisType type, double position, const CInterval<double>& range) override;
    /// Rays are labelled at their outer (low side) or inner (high side) end with arc
    /// dimensions; arcs at their start (low side) or end (high side) with straight ones.
    AxisViewInfo CreateAxisView(EnAxisType type, const AxisInfo& axis) override;

private:
    double m_startRadius = 60.0;
    bool m_clockWise = false;
};

} // namespace kbe
