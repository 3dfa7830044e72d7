/*
 * Lays out a grid of straight axes in which the two families cross at a settable angle, and
 * describes each axis for display. The angle is kept in degrees, while CreateAxisLine reads only a
 * unit direction cached from it, so the direction has to be refreshed before lines are generated.
 * SetAxisAngle and UpdateData both keep that order.
 */
#include <Brannick/GLineAxisGrid.h>

#include <Orvell/CErrorException.h>

#include <cmath>
#include <numbers>

namespace kbe {

CLineAxisGrid::CLineAxisGrid()
{
    SetDirection();
}

CLineAxisGrid::CLineAxisGrid(std::int64_t id, const CVec2<double>& baseInsertPt, double axisAngle, double elev,
                             bool isMirror, int depthOffset, const CColor& fillColor)
    : m_axisAngle(axisAngle)
{
    SetID(id);
    m_baseInsertPt = baseInsertPt;
    SetDirection();
    m_elev = elev;
    m_isMirror = isMirror;
    m_depthOffset = depthOffset;
    m_fillColor = fillColor;
}

void CLineAxisGrid::SetDirection()
{
    const double radians = m_axisAngle * std::numbers::pi / 180.0;
    m_axisDir = CVec2<double>(std::cos(radians), std::sin(radians));
}

void CLineAxisGrid::SetAxisAngle(double degrees)
{
    m_axisAngle = degrees;
    SetDirection();
    GenerateAxisLines();
}

void CLineAxisGrid::UpdateData(bool recompute)
{
    if (!recompute)
        return;
    SetDirection();
    GenerateAxisLines();
}

CRefPtr<CCurve2d> CLineAxisGrid::CreateAxisLine(EnAxisType type, double position, const CInterval<double>& range)
{
    const double m = m_isMirror ? -1.0 : 1.0;
    CVec2<double> foot;
    CVec2<double> local;
    switch (type) {
    case AXIS_PRIMARY_LOW:
    case AXIS_PRIMARY_HIGH:
        // Primary axes start on the local x axis and run along the slanted direction. At 60
        // degrees the direction's x is 0.5, and mirroring makes it -0.5.
        foot = CVec2<double>(position, 0.0);
        local = CVec2<double>(m * m_axisDir.x, m_axisDir.y);
        break;
    case AXIS_SECONDARY_LOW:
    case AXIS_SECONDARY_HIGH:
        // Here position is measured along the slant, not as a perpendicular distance: at 30
        // degrees, position 10 puts the foot at height 5.
        foot = CVec2<double>(position * m_axisDir.x, position * m_axisDir.y);
        local = CVec2<double>(m, 0.0);
        break;
    default:
        return nullptr;
    }
    // ToPlane mirrors the foot itself; the direction is a vector and is only rotated.
    const CVec2<double> direction(m_cosRotation * local.x - m_sinRotation * local.y,
                                  m_sinRotation * local.x + m_cosRotation * local.y);
    return CRefPtr<CCurve2d>(new CLine2d(ToPlane(foot), direction, range));
}

AxisViewInfo CLineAxisGrid::CreateAxisView(EnAxisType type, const AxisInfo& axis)
{
    if (!IsAxisType(type))
        KBE_THROW(L"An axis type must be 0 to 3.");
    AxisViewInfo view;
    view.curve = axis.curve;
    view.label = axis.Label();
    view.distance = axis.distance;
    view.level = axis.level;
    view.atEnd = type == AXIS_PRIMARY_HIGH || type == AXIS_SECONDARY_HIGH;
    view.dimSign = 0;
    return view;
}

} // namespace kbe
