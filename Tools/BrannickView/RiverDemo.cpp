/*
 * Lays one textured quad over the scene's ground and draws it with a river effect. The constructor
 * loads both pictures, sets up the river, sizes the quad from the bounds and attaches it. Nothing
 * has to be called per frame.
 */
#include "RiverDemo.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRiver.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <algorithm>

namespace kbe::view {

CRiverDemo::CRiverDemo(CScene& scene, const CBox3<float>& bounds)
{
    const std::wstring folder = CBrannickHelper::GetResourcesPath() + L"MaterialLibrary/textures/";
    CTextureManager& textures = *CTextureManager::GetInstance();
    CTexture* waves = textures.GetOrCreateByFile(folder + L"river_waves.png", TU_MIPMAP);
    CTexture* sky = textures.GetOrCreateByFile(folder + L"river_environment.png", TU_MIPMAP);
    // Checked before the river or the node exists, so a missing picture leaves the scene without a
    // half-built surface.
    if (!waves || !sky)
        KBE_THROW(L"BrannickView: the sample river pictures are missing from the resource folder.");
    m_river = new CRiver;
    m_river->SetWaveTexture(waves);
    m_river->SetEnvironmentTexture(sky);
    m_river->SetWaveLength(0.5f);
    m_river->SetAmplitude(0.6f);
    m_river->SetFlowSpeed(0.15f);

    // Under the whole scene and a little beyond, just over the ground; the waves repeat every
    // tenth of the scene.
    const CVec3<float> size = bounds.Max - bounds.Min;
    const float z = bounds.Min.z + 0.001f * size.x;
    const float x0 = bounds.Min.x - 0.15f * size.x, x1 = bounds.Max.x + 0.15f * size.x;
    const float y0 = bounds.Min.y - 0.15f * size.y, y1 = bounds.Max.y + 0.15f * size.y;
    // The longer side gets 13 repeats and the other its share, so the waves keep their
    // proportions. Bounds of 100 by 50 give a quad of 130 by 65 with 13 by 6.5 repeats, each 10
    // units long. One of the sizes must be above zero.
    const float across = 13.0f * size.x / std::max(size.x, size.y), along = 13.0f * size.y / std::max(size.x, size.y);
    auto* surface = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 1, true);
    surface->SetVertexArray({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, false);
    surface->SetTextureArray(0, {{0, 0}, {across, 0}, {across, along}, {0, along}});
    // Two triangles share the diagonal from corner 0 to corner 2, both counter-clockwise seen from
    // above.
    surface->SetIndexArray({0, 1, 2, 0, 2, 3}, true);
    surface->SetPrimitiveType(OT_TRIANGLE_LIST);
    surface->SetStateSet(m_river->BuildEffect());
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(surface);
    scene.AttachObject(node.get());
}

CRiverDemo::~CRiverDemo() = default;

} // namespace kbe::view
