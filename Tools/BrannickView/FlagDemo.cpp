/*
 * Hangs one unlit, textured cloth flag over the scene's left edge, sized and placed from the
 * bounds and attached once its picture has loaded.
 */
#include "FlagDemo.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GFlag.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe::view {

CFlagDemo::CFlagDemo(CRenderScenePass& pass, CScene& scene, const CBox3<float>& bounds)
{
    const CVec3<float> size = bounds.Max - bounds.Min;
    // The floor of 1 keeps a very narrow scene from shrinking the flag to nothing: a scene 20 wide
    // gets 5 by 3, one 0.4 wide gets 0.25 by 0.15.
    const float width = 0.25f * std::max(size.x, 1.0f), height = 0.6f * width;
    // Out along +x from a pole at the left edge, hanging down +z from its top.
    m_flag = new CFlag(width, height, CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), 30, 30, &pass);
    const CVec3<float> centre = bounds.GetCenter();
    // The top is 1.3 flag heights above the bounds, so the flag at rest clears them by 0.3 of its
    // height.
    m_flag->SetTransform(
        CMatrix4<float>::MakeTranslation(CVec3<float>(bounds.Min.x, centre.y, bounds.Max.z + 1.3f * height)));
    CStateSet* states = m_flag->getPrimitiveRenderable()->GetOrCreateStateSet();
    states->SetLightingEnabled(false);
    states->SetDiffuse(CColor::White);
    if (!states->CreateTextureState(CBrannickHelper::GetResourcesPath() + L"MaterialLibrary/textures/flag.png", 0))
        KBE_THROW(L"BrannickView: the sample flag picture is missing from the resource folder.");
    scene.AttachObject(m_flag.get());
}

CFlagDemo::~CFlagDemo() = default;

} // namespace kbe::view
