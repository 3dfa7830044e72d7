#include "RainDemo.h"

#include <Brannick/GComputerPass.h>
#include <Brannick/GRainRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <algorithm>

namespace kbe::view {

CRainDemo::CRainDemo(CRenderPassChain& chain, CScene& scene, const CBox3<float>& bounds)
{
    const CVec3<float> size = bounds.Max - bounds.Min;
    const float extent = std::max({size.x, size.y, size.z, 1.0f});
    // The drops start in a box twice the scene's height, centred on the rain node, which
    // stands that height over the ground: they fall to the ground and start again.
    const float fall = 2.0f * std::max(size.z, 0.25f * extent);
    RainProperty property;
    property.width = property.height = 128;
    property.range = CVec3<float>(size.x, size.y, fall);
    property.speedMin = CVec3<float>(0.002f * extent, 0.0f, -0.012f * extent);
    property.speedMax = CVec3<float>(0.003f * extent, 0.001f * extent, -0.018f * extent);
    property.disappearValue = -0.5f * fall;
    property.rainSpriteWidth = 0.0015f * extent;
    property.rainSpriteHeight = 0.03f * extent;
    property.ambientLightColor = CVec3<float>(0.8f, 0.85f, 0.95f);
    property.alphaDivide = 1.5f;
    m_rain = new CRainRenderable(&chain, property);

    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CVec3<float> centre = bounds.GetCenter();
    node->SetTransform(CMatrix4<float>::MakeTranslation(CVec3<float>(centre.x, centre.y, bounds.Min.z + 0.5f * fall)));
    node->AddRenderable(m_rain.get());
    scene.AttachObject(node.get());
    // The main scene pass is in the first group too: the simulation goes before it.
    chain.GetRenderPassGroupVector().front()->MoveRenderPassToFront(m_rain->GetComputePass());
}

CRainDemo::~CRainDemo() = default;

} // namespace kbe::view
