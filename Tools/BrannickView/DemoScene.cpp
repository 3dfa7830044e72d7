#include "DemoScene.h"

#include <Brannick/GCamera.h>
#include <Brannick/GLight.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kbe::view {

namespace {

constexpr float c_spacing = 10.0f;
constexpr float c_side = 7.0f;

/// The six faces of a unit box: the outward normal and the four corners (bit 0 x, bit 1 y,
/// bit 2 z), counter-clockwise seen from outside.
struct Face
{
    CVec3<float> normal;
    std::array<int, 4> corners;
};
constexpr std::array<Face, 6> c_faces = {{
    {{-1, 0, 0}, {0, 4, 6, 2}},
    {{1, 0, 0}, {1, 3, 7, 5}},
    {{0, -1, 0}, {0, 1, 5, 4}},
    {{0, 1, 0}, {2, 6, 7, 3}},
    {{0, 0, -1}, {0, 2, 3, 1}},
    {{0, 0, 1}, {4, 5, 7, 6}},
}};

/// A box of flat-shaded faces in one colour: 24 vertices, 12 triangles.
CPrimitiveRenderable* MakeBox(const CBox3<float>& box, const CColor& colour, CStateSet* states)
{
    std::vector<CVec3<float>> positions, normals;
    std::vector<CColor> colours(24, colour);
    std::vector<unsigned> indices;
    for (const Face& face : c_faces) {
        const auto first = unsigned(positions.size());
        for (int corner : face.corners) {
            positions.push_back(box.GetCorner(corner));
            normals.push_back(face.normal);
        }
        for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(first + index);
    }
    auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL |
                                                    CPrimitiveRenderable::PRA_COLOR,
                                                0, true);
    renderable->SetData(indices, positions, normals, colours, {}, {});
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    renderable->SetStateSet(states);
    return renderable;
}

/// A colour running from teal to orange across the grid, brighter for taller boxes.
CColor BoxColour(float u, float v, float height)
{
    const float light = 0.65f + 0.35f * std::min(height / 40.0f, 1.0f);
    auto channel = [light](float value) { return std::uint8_t(std::clamp(value * light, 0.0f, 255.0f)); };
    return CColor(channel(40 + 200 * u), channel(150 + 40 * v - 60 * u), channel(200 - 150 * u + 30 * v), 255);
}

} // namespace

CDemoScene::CDemoScene(CScene& scene, std::size_t boxes, const CVec3<double>& origin)
{
    // The material follows the vertex colours; one shared state set for every box.
    const CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(true);
    states->SetDepthTestEnabled(true);
    states->SetVertexColourTracking(3);

    const auto perRow = std::size_t(std::ceil(std::sqrt(double(boxes))));
    const float extent = c_spacing * float(perRow);
    COcttreeSceneNode* octree = scene.GetRootOcttreeNode();
    for (std::size_t i = 0; i < boxes; ++i) {
        const std::size_t column = i % perRow, row = i / perRow;
        const float x = float(origin.x + double(c_spacing * float(column) - extent / 2));
        const float y = float(origin.y + double(c_spacing * float(row) - extent / 2));
        const auto z = float(origin.z);
        // Heights from a small hash of the place, so that the grid reads as a city block.
        const std::size_t hash = (column * 73856093u) ^ (row * 19349663u);
        const float height = 4.0f + float(hash % 37);
        const CBox3<float> box({x, y, z}, {x + c_side, y + c_side, z + height});
        auto* node = new CVisualNode;
        node->AddRenderable(
            MakeBox(box, BoxColour(float(column) / float(perRow), float(row) / float(perRow), height), states.get()));
        octree->AddChild(node);
        m_bounds.Merge(box);
    }

    scene.SetAmbient(CColor(70, 70, 80, 255));
    CLight* sun = scene.CreateLight(L"sun");
    sun->SetType(CLight::LT_DIRECTIONAL);
    sun->SetDirection(CVec3<float>(0.5f, 0.8f, -1.0f));
    sun->SetDiffuse(CColor(235, 230, 215, 255));
    sun->SetAmbient(CColor(40, 40, 40, 255));
}

void CDemoScene::PlaceCamera(CCamera& camera, const CVec3<double>& eye, const CVec3<double>& target)
{
    CVec3<double> direction = target - eye;
    direction.Normalize();
    // Up is +Z unless the camera looks straight up or down.
    CVec3<double> up(0, 0, 1);
    if (std::abs(direction.z) > 0.999)
        up = CVec3<double>(0, 1, 0);
    const CVec3<double> side = direction.Cross(up);
    up = side.Cross(direction);
    up.Normalize();
    camera.SetAllParamsd(CCamera::CT_PERSPECTIVE, eye, direction, up, 1.0, 1.0, 1000.0, std::numbers::pi / 4, 1.0);
    camera.Invalidate(true, true, false);
}

void CDemoScene::PlaceCameraOverview(CCamera& camera) const
{
    const CVec3<float> size = m_bounds.GetSize();
    const CVec3<float> centre = m_bounds.GetCenter();
    const CVec3<double> eye(centre.x - 0.55 * size.x, centre.y - 0.85 * size.y, 0.6 * std::max(size.x, size.y));
    PlaceCamera(camera, eye, CVec3<double>(centre.x, centre.y, 0.0));
}

} // namespace kbe::view
