#include "DemoScene.h"

#include <Brannick/GFaceMode.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexIndexDataHelper.h>

#include <Orvell/CColor.h>

#include <numbers>

namespace kbe::view {

/// One drawn object: its vertices and indices, where it stands and how it is drawn.
struct CDemoScene::CObject
{
    CVertexBufferData vertices;
    CIndexBufferData indices;
    EnPrimitiveType type = OT_TRIANGLE_LIST;
    CMatrix4f world;
    CRefPtr<CStateSet> states;
};

std::unique_ptr<CDemoScene::CObject> CDemoScene::MakeObject(const std::vector<CVec3f>& positions,
                                                            const std::vector<CColor>& colours,
                                                            const std::vector<CVec2f>& texCoords,
                                                            const std::vector<std::uint16_t>& indices,
                                                            const CMatrix4f& world)
{
    auto object = std::make_unique<CObject>();
    CVertexBufferDataHelper vertices;
    vertices.SetPositionList(positions);
    vertices.SetColorArray(colours);
    vertices.SetTextureCoordList(texCoords);
    vertices.Export(&object->vertices);
    CIndexBufferDataHelper indexHelper;
    indexHelper.SetIndexList(indices);
    indexHelper.Export(&object->indices);
    object->world = world;
    // Flat drawing: the colours are the vertices' or the texture's own.
    object->states = new CStateSet;
    object->states->SetLightingEnabled(false);
    object->states->SetFaceMode(FM_FRONT_AND_BACK);
    return object;
}

namespace {

CMatrix4f Place(float scale, float angle, float x, float y)
{
    return CMatrix4f::MakeScale(CVec3f(scale, scale, scale)) * CMatrix4f::MakeRotation(CVec3f(0, 0, 1), angle) *
           CMatrix4f::MakeTranslation(CVec3f(x, y, 0));
}

// A checkerboard of 8 × 8 texels in two colours, bottom row first.
CTexture* MakeCheckerTexture()
{
    const CColor dark(214, 96, 36), light(245, 232, 200);
    std::vector<CColor> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels.push_back((x + y) % 2 ? light : dark);
    // PF_A8B8G8R8 lays its bytes out red first, as CColor does.
    const CRefPtr<CImage> image(new CImage);
    image->SetData(texels.data(), 8, 8, 1, PF_A8B8G8R8, 0);
    CTexture* texture = CTextureManager::GetInstance()->GetOrCreateByImage(image.get(), TU_STATIC);
    if (texture)
        texture->Touch();
    return texture;
}

} // namespace

CDemoScene::CDemoScene()
{
    const float pi = std::numbers::pi_v<float>;
    m_objects.push_back(MakeObject({{-1, -0.85f, 0}, {1, -0.85f, 0}, {0, 1, 0}}, {CColor::Red, CColor::Green, CColor::Blue},
                                   {}, {0, 1, 2}, Place(0.42f, 0, -0.5f, 0)));

    auto quad = MakeObject({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                           {0, 1, 2, 0, 2, 3}, Place(0.36f, pi / 12, 0.5f, 0));
    if (CTexture* texture = MakeCheckerTexture())
        quad->states->CreateTextureState(texture, 0)->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
    m_objects.push_back(std::move(quad));
}

CDemoScene::~CDemoScene() = default;

void CDemoScene::Draw(CGraphicsDevice& device)
{
    for (const std::unique_ptr<CObject>& object : m_objects) {
        device.SetWorldMatrix(object->world);
        device.ApplyStateSet(object->states.get(), nullptr);
        CRenderOperation operation;
        operation.vertexData = &object->vertices;
        operation.primitiveType = object->type;
        operation.indexData = &object->indices;
        device.DrawRenderOperation(operation);
    }
    // The sets go with the scene: the device must not take a later set at their address for
    // one it applied.
    device.ApplyStateSet(nullptr, nullptr);
    device.SetWorldMatrix(CMatrix4f());
}

} // namespace kbe::view
