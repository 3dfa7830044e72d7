#include "TextScene.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GCamera.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GText3DNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <string>

namespace kbe::view {

void AddTextLabels(CScene& scene, const CBox3<float>& bounds, const CCamera& camera)
{
    const CVec3<float> size = bounds.Max - bounds.Min;
    const float extent = std::max(size.x, size.y);
    const CVec3<float> centre = bounds.GetCenter();
    const float top = bounds.Max.z + extent * 0.02f;

    // The title lies on the grid, read from the front.
    const CRefPtr<CText3DNode> title =
        new CText3DNode(nullptr, {centre.x, centre.y, top}, {1, 0, 0}, {0, 0, 1}, extent * 0.08f, L"Brannick",
                        CText3DNode::TT_GEOMETRY, AA_CENTER, true, true);
    title->SetColor(CColor(255, 200, 40));
    scene.AttachObject(title.get());

    // Atlas text stands above the front edge, facing the front (−y).
    const wchar_t* const rows[] = {L"Text as atlas quads", L"in its own colour"};
    for (int i = 0; i < 2; ++i) {
        const CRefPtr<CText3DNode> row =
            new CText3DNode(nullptr, {centre.x, bounds.Min.y, top + extent * (0.12f - 0.05f * float(i))}, {1, 0, 0},
                            {0, -1, 0}, extent * 0.04f, rows[i], CText3DNode::TT_TEXTURE, AA_BOTTOM_CENTER, true, true);
        row->SetColor(i == 0 ? CColor(120, 220, 255) : CColor(255, 120, 200));
        scene.AttachObject(row.get());
    }

    // Corner labels, 14 pixels high at any distance, turned to the screen; each runs from its
    // corner toward the middle of the view, so that none runs off the picture.
    const CMatrix4<float>& viewProjection = camera.GetViewProjectionMatrix();
    int corner = 0;
    for (const float x : {bounds.Min.x, bounds.Max.x})
        for (const float y : {bounds.Min.y, bounds.Max.y}) {
            const CVec3<float> at(x, y, bounds.Max.z);
            const CVec3<float> onScreen = viewProjection.TransformPoint(at);
            const EnAnchorAlignment alignment = onScreen.y > 0.0f
                ? (onScreen.x > 0.0f ? AA_TOP_RIGHT : AA_TOP_LEFT)
                : (onScreen.x > 0.0f ? AA_BOTTOM_RIGHT : AA_BOTTOM_LEFT);
            const CRefPtr<CAutoTransformNode> label = new CAutoTransformNode;
            label->SetPosition(at);
            label->SetAutoRotateMode(CAutoTransformNode::ARM_ALIGN_TO_SCREEN);
            const std::wstring name = L"Corner " + std::to_wstring(++corner);
            const CRefPtr<CText3DNode> text =
                new CText3DNode(nullptr, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 14.0f, name.c_str(), CText3DNode::TT_TEXTURE,
                                alignment, false, true);
            text->SetColor(CColor::White);
            label->AddChild(text.get());
            scene.GetRootNode()->AddChild(label.get());
        }
}

} // namespace kbe::view
