#include "ViewAids.h"

#include <Brannick/GBillboard.h>
#include <Brannick/GGroundGrid.h>
#include <Brannick/GInfiniteLine.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRichLine.h>
#include <Brannick/GRubberBand.h>
#include <Brannick/GScene.h>
#include <Brannick/GScreenPositionNode.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <vector>

namespace kbe::view {

namespace {

const CColor c_lineColour(255, 220, 0);
const CColor c_rayColour(0, 230, 230);
const CColor c_richLineColour(255, 0, 255);
const CColor c_markerColour(250, 250, 250);

/// The square of the screen-position node, in its pixels.
CVisualNode* MarkerSquare()
{
    auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false);
    const float s = c_markerSide;
    renderable->SetVertexArray(
        std::vector<CVec3<float>>{{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, 0, 0}, {s, s, 0}, {0, s, 0}}, false);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    CStateSet* states = renderable->GetOrCreateStateSet();
    states->SetLightingEnabled(false);
    states->SetDepthTestEnabled(false);
    states->SetFaceMode(FM_FRONT_AND_BACK);
    states->SetDiffuse(c_markerColour);
    auto* node = new CVisualNode;
    node->AddRenderable(renderable);
    // Without a depth test the square must come after the boxes, whatever order the queue
    // sorts the scene's state sets in.
    node->AddFlag(SNF_OVERLAY);
    return node;
}

} // namespace

void AddViewAids(CScene& scene, CCamera& camera, const CBox3<float>& bounds)
{
    const CVec3<float> centre = bounds.GetCenter();
    const CVec3<float> size = bounds.GetSize();
    const float spacing = std::max(1.0f, std::max(size.x, size.y) / 10.0f);

    // Just below the boxes' lowest faces, and half as wide again as the grid of boxes, so that
    // its lines show between the boxes and all around them.
    const float extent = std::max(size.x, size.y);
    const CRefPtr<CGroundGrid> grid =
        new CGroundGrid({centre.x, centre.y, bounds.Min.z - 0.005f * extent}, 1.5f * size.x, 1.5f * size.y, spacing);
    scene.AttachObject(grid.get());
    scene.AttachObject(new CRubberBox(bounds));
    // Corners on pixel centres, so that the one-pixel lines cover whole pixels.
    scene.AttachObject(
        new CRubberRect({c_markerX + c_markerSide + 8.5f, c_markerY + 0.5f}, {c_markerX + 120.5f, c_markerY + 50.5f}));
    scene.AttachObject(
        new CInfiniteLine({bounds.Min.x, centre.y, centre.z}, {bounds.Max.x, centre.y, centre.z}, c_lineColour));
    scene.AttachObject(new CInfiniteRay(bounds.Min, {0, 0, 1}, c_rayColour));

    const float top = bounds.Max.z + size.z * 0.1f;
    const std::vector<CVec3<float>> path = {
        {bounds.Min.x, bounds.Min.y, top}, {centre.x, bounds.Max.y, top}, {bounds.Max.x, bounds.Min.y, top}};
    scene.AttachObject(new CRichLine(path.data(), std::uint32_t(path.size()), 6, c_richLineColour, 0));

    const CRefPtr<CScreenPositionNode> marker = new CScreenPositionNode({c_markerX, c_markerY});
    marker->AddChild(MarkerSquare());
    scene.GetRootNode()->AddChild(marker.get());

    // The quad is 2500 units high: scaled to half the scene's height and stood on its top.
    const CRefPtr<CBillboard> billboard = new CBillboard(&camera);
    const float scale = std::max(size.z, 1.0f) * 0.5f / 2500.0f;
    billboard->SetTransform(CMatrix4<float>::MakeScale({scale, scale, scale}) *
                            CMatrix4<float>::MakeTranslation({centre.x, centre.y, bounds.Max.z}));
    scene.AttachObject(billboard.get());
}

} // namespace kbe::view
