/*
 * Colours the scene's boxes by the height of their tops and adds the matching legend and a set of
 * view axes. One colour list feeds both the legend core and a palette of state sets, so a box and
 * its legend entry cannot differ. The core is set up first because the loop over the boxes asks it
 * for the colour of each height.
 */
#include "LegendScene.h"

#include <Brannick/GColorLegend.h>
#include <Brannick/GColorLegendBuilder.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewAxes.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <vector>

namespace kbe::view {

void AddHeightLegend(CScene& scene, const CBox3<float>& bounds)
{
    const std::vector<CColor> colours = {CColor(40, 70, 200), CColor(40, 180, 220), CColor(60, 200, 90),
                                         CColor(240, 200, 40), CColor(220, 60, 40)};
    CColorLegendCoreBuilder core;
    core.SetColorList(colours);
    core.SetMaxMinNum(bounds.Max.z, bounds.Min.z);
    core.SetNumPrecision(1);
    core.SetNumCharSize(10);

    // One state set per colour, shared by the boxes of that colour, rather than one per box.
    std::vector<CRefPtr<CStateSet>> palette;
    for (const CColor& colour : colours) {
        palette.emplace_back(new CStateSet);
        palette.back()->SetLightingEnabled(true);
        palette.back()->SetDepthTestEnabled(true);
        palette.back()->SetMaterial(colour);
    }
    COcttreeSceneNode* octree = scene.GetRootOcttreeNode();
    // Goes through the octree root's direct children and passes over those that are not visual
    // nodes or have nothing to draw.
    for (std::uint32_t i = 0; i < octree->NumChildren(); ++i) {
        auto* box = dynamic_cast<CVisualNode*>(octree->GetChild(i));
        if (!box || box->GetRenderableCount() == 0)
            continue;
        const CBox3<float>& extent = box->GetBoundingBox();
        CColor colour;
        // A box without valid bounds, or with a height the legend has no colour for, keeps the
        // state set it had.
        if (!extent.IsValid() || !core.GetColorByNum(extent.Max.z, colour))
            continue;
        // The palette follows the order of the list, so a colour's place is also its state set's:
        // the third colour, green, gives 2.
        const auto k = std::size_t(std::find(colours.begin(), colours.end(), colour) - colours.begin());
        box->GetRenderable(0)->SetStateSet(palette[k].get());
    }

    CBackPlaneBuilder plane;
    plane.SetExtent(CVec2<float>(90, 200));
    plane.SetPlaneVisible(true);
    plane.SetPlaneColor(CColor::White);
    plane.SetPlaneTransparency(0.2f);
    CTitleBuilder title;
    title.SetContent(L"Height");
    title.SetCharSize(12);
    scene.GetRootNode()->AddChild(new CColorLegend(&plane, &core, &title, CColorLegend::AS_TOP_RIGHT));

    // The axes' measures all follow from a sixth of the grid's longer side: a grid 60 by 40 gives
    // a size of 10, and the parts get 1, 0.25, 10, 0.67 and 2.5.
    const float size = std::max(bounds.GetSize().x, bounds.GetSize().y) / 6;
    scene.GetRootNode()->AddChild(new CViewAxes(CVec3<float>(bounds.Min.x, bounds.Min.y, bounds.Max.z), size / 10,
                                                size / 40, size, size / 15, size / 4, false));
}

} // namespace kbe::view
