/*
 * Lays an axis grid over the plan of the given bounds, level with their top, with margin and
 * dimension spacing derived from the longer side so that they scale with the scene.
 */
#include "GridScene.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GLineAxisGrid.h>
#include <Brannick/GScene.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <algorithm>

namespace kbe::view {

void AddAxisGrid(CScene& scene, const CBox3<float>& bounds)
{
    constexpr int c_bays = 8;
    const CVec3<float> size = bounds.Max - bounds.Min;
    const float extent = std::max(size.x, size.y);
    // The outer axes run just outside the outer boxes.
    const float margin = extent * 0.01f;

    const CRefPtr<CLineAxisGrid> grid =
        new CLineAxisGrid(1, CVec2<double>(0, 0), 90.0, bounds.Max.z, false, 0, CColor(230, 60, 50));
    AxisGridSettings& settings = grid->GetAxisGridSettings();
    settings.dimRowSpacing = extent * 0.04f;
    settings.tickHalfLength = settings.dimRowSpacing * 0.15;
    settings.labelSize = 9.0f;
    settings.annotationColor = CColor(90, 220, 120);
    settings.distPrecision = 1;
    // The margin counts twice because it is added at both ends: bounds 100 by 60 give a margin of
    // 1 and bays of 12.75 and 7.75.
    for (int i = 0; i < c_bays; ++i) {
        grid->AddAxis(AXIS_PRIMARY_LOW, (size.x + 2 * margin) / c_bays, 1);
        grid->AddAxis(AXIS_SECONDARY_LOW, (size.y + 2 * margin) / c_bays, 1);
    }
    // The style is changed while the grid is selected; the selection is dropped again before the
    // view is generated.
    grid->SelectAxisGrid(true);
    grid->ChangeAxisStyle(AXIS_STYLE_BOTH);
    grid->SelectAxisGrid(false);
    grid->SetInsertPt({bounds.Min.x - margin, bounds.Min.y - margin}, 0.0);
    grid->GenerateAxisView();
    scene.GetRootNode()->AddChild(grid.get());
}

} // namespace kbe::view
