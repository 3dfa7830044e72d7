#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAxisGrid.h>

namespace kbe {

/// The axis grid of straight lines: primary axes cross the grid's local x axis at their
/// positions and run at the axis angle; secondary axes run parallel to the local x axis, set
/// off along the axis direction. At 90 degrees a rectangular grid, otherwise an oblique one.
class BRANNICK_API CLineAxisGrid : public CAxisGrid
{
public:
    /// Angle 90 degrees.
    CLineAxisGrid();
    /// Insertion point and rotation stay 0 until SetInsertPt.
    CLineAxisGrid(std::int64_t id, const CVec2<double>& baseInsertPt, double axisAngle, double elev, bool isMirror,
                  int depthOffset, const CColor& fillColor);
    CLineAxisGrid(const CLineAxisGrid& other) = default;
    CLineAxisGrid& operator=(const CLineAxisGrid& other) = default;

    /// Stores the angle in degrees, recomputes the direction and regenerates the curves.
    void SetAxisAngle(double degrees);
    double GetAxisAngle() const { return m_axisAngle; }
    /// (cos, sin) of the axis angle.
    const CVec2<double>& GetAxisDir() const { return m_axisDir; }
    /// With true, recomputes the direction from the angle and regenerates the curves.
    void UpdateData(bool recompute) override;

protected:
    ~CLineAxisGrid() override = default;

    /// The line through the axis's foot with the axis's direction, restricted to range; null
    /// for a value that is no EnAxisType.
    CRefPtr<CCurve2d> CreateAxisLine(EnAxisType type, double position, const CInterval<double>& range) override;
    /// Low-side types label the curve's start, high-side types its end; straight dimensions.
    AxisViewInfo CreateAxisView(EnAxisType type, const AxisInfo& axis) override;

private:
    void SetDirection();

    CVec2<double> m_axisDir;
    double m_axisAngle = 90.0;
};

} // namespace kbe
