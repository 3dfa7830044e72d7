/*
 * Draws a textured upright rectangle that stands on its node's origin and is turned towards the
 * camera. The constructor builds the four vertices and the state set, Render wraps the normal
 * drawing in a billboard transform, and CBillboard is the node that carries the renderable.
 */
#include <Brannick/GBillboard.h>

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GStateSet.h>

#include <System/SystemPaths.h>
#include <System/Utf8.h>

#include <cmath>
#include <string>
#include <vector>

namespace kbe {

namespace {

constexpr float c_halfWidth = 800.0f;
constexpr float c_height = 2500.0f;
const std::wstring c_unturnedHost = L"Quorrel_billboard_disabled.exe";
const std::wstring c_textureFile = L"Tree.png";

} // namespace

CBillboardRenderable::CBillboardRenderable(CCamera* camera)
    : CPrimitiveRenderable(PRA_POSITION | PRA_COLOR, 1, false), m_camera(camera)
{
    // Top and bottom alternate from left to right, the order a strip of two triangles needs. The
    // coordinates below follow the same order, with v = 1 at the top.
    const std::vector<CVec3<float>> positions = {
        {-c_halfWidth, c_height, 0}, {-c_halfWidth, 0, 0}, {c_halfWidth, c_height, 0}, {c_halfWidth, 0, 0}};
    const std::vector<CVec2<float>> coordinates = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    SetVertexArray(positions, true);
    SetColorArray(std::vector<CColor>(positions.size(), CColor::White));
    SetTextureArray(0, coordinates);
    SetPrimitiveType(OT_TRIANGLE_STRIP);

    const CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    const std::filesystem::path executable = System::GetExecutablePath();
    // Turning is decided once, from the running program's file name; under that one name the
    // rectangle keeps its own orientation.
    m_faceCamera = System::Utf8ToWide(executable.filename().string()) != c_unturnedHost;
    const std::filesystem::path texture = executable.parent_path() / System::WideToUtf8(c_textureFile);
    states->CreateTextureState(System::Utf8ToWide(texture.string()), 0);
    SetStateSet(states.get());
}

void CBillboardRenderable::Render(CGraphicsDevice* device)
{
    // With no camera there is nothing to face, so the rectangle is drawn as it stands.
    if (!m_faceCamera || !m_camera) {
        CRenderable::Render(device);
        return;
    }
    device->BeginBillboard({0, 0, 0}, m_camera->Position(), m_camera->UpDirection(), true);
    CRenderable::Render(device);
    device->EndBillboard();
}

std::uint64_t CBillboardRenderable::GetManageredMemBytes() const
{
    // Adds only what this class has beyond its base, whose own size the base call accounts for.
    return CPrimitiveRenderable::GetManageredMemBytes() + (sizeof(CBillboardRenderable) - sizeof(CPrimitiveRenderable));
}

CBox3<float> CBillboardRenderable::ComputeBoundingBoxImpl()
{
    // The farthest vertex is hypot(800, 2500), about 2624.9, from the origin, rounded up to 2625.
    // A cube with that reach holds the rectangle however it is turned, so the box need not follow
    // the camera.
    const float reach = std::ceil(std::hypot(c_halfWidth, c_height));
    return CBox3<float>({-reach, -reach, -reach}, {reach, reach, reach});
}

CBillboard::CBillboard(CCamera* camera)
{
    // The local reference keeps the new renderable alive until the node has been given it.
    const CRefPtr<CBillboardRenderable> renderable = new CBillboardRenderable(camera);
    m_renderable = renderable.get();
    AddRenderable(m_renderable);
}

} // namespace kbe
