#include "Support/SceneGenerator.h"

#include "Support/RandomGeometry.h"

#include <Brannick/GCamera.h>

#include <algorithm>
#include <cmath>

namespace kbe::test {

namespace {

// A new node with one renderable, appended to the scene and to its group of the moment.
void AddNode(CGeneratedScene& scene, std::size_t nodesPerGroup, const CBox3<float>& local,
             const CVec3<float>* position)
{
    if (scene.groups.empty() || scene.groups.back()->NumChildren() >= nodesPerGroup)
        scene.groups.emplace_back(new CGroupNode);
    auto* renderable = new CTestRenderable(local);
    auto* node = new CVisualNode;
    node->AddRenderable(renderable);
    if (position)
        node->SetPosition(*position);
    scene.groups.back()->AddChild(node);
    scene.nodes.push_back(node);
    scene.renderables.push_back(renderable);
    scene.bounds.Merge(node->GetBoundingBox());
}

} // namespace

void CGeneratedScene::Attach()
{
    for (const CRefPtr<CGroupNode>& group : groups)
        root->AddChild(group.get());
}

CGeneratedScene MakeGridScene(const CGridSceneDesc& desc, bool attach)
{
    CGeneratedScene scene;
    scene.root = new COcttreeSceneNode;
    scene.nodes.reserve(desc.nodeCount);
    scene.renderables.reserve(desc.nodeCount);
    const std::size_t perFloor = (desc.nodeCount + desc.floors - 1) / desc.floors;
    const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(double(perFloor))));
    const CBox3<float> unit({0.0f, 0.0f, 0.0f}, {desc.boxSize, desc.boxSize, desc.boxSize});
    for (std::size_t i = 0; i < desc.nodeCount; ++i) {
        const std::size_t inFloor = i % perFloor;
        const CVec3<float> corner(float(inFloor % side) * desc.spacing, float(inFloor / side) * desc.spacing,
                                  float(i / perFloor) * desc.spacing);
        if (desc.ownTransforms)
            AddNode(scene, desc.nodesPerGroup, unit, &corner);
        else
            AddNode(scene, desc.nodesPerGroup, CBox3<float>(corner, corner + unit.Max), nullptr);
    }
    if (attach)
        scene.Attach();
    return scene;
}

CGeneratedScene MakeRandomScene(std::size_t nodeCount, float extent, std::uint32_t seed)
{
    CRandomGeometry random(seed);
    CGeneratedScene scene;
    scene.root = new COcttreeSceneNode;
    for (std::size_t i = 0; i < nodeCount; ++i)
        AddNode(scene, 100, random.Box(-extent, extent * 0.95f, extent * 0.005f, extent * 0.05f), nullptr);
    scene.Attach();
    return scene;
}

void AimAtQuarter(CCamera& camera, const CGeneratedScene& scene)
{
    const CBox3<float>& b = scene.bounds;
    const double quarterSide = double(b.Max.x - b.Min.x) / 2.0;
    const double height = double(b.Max.z - b.Min.z);
    constexpr double kFieldOfView = 1.0471975511965976;
    constexpr double halfAngle = kFieldOfView / 2.0;
    // The view's footprint at mid-height is the quarter.
    const double midDistance = quarterSide / 2.0 / std::tan(halfAngle);
    const double above = std::max(midDistance - height / 2.0, 1.0);
    const CVec3<double> eye(b.Min.x + quarterSide / 2.0, b.Min.y + quarterSide / 2.0, b.Max.z + above);
    camera.SetAllParamsd(CCamera::CT_PERSPECTIVE, eye, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 1.0, 1.0,
                         above + height + 10.0, kFieldOfView, 1000.0);
    camera.Invalidate(true, true, false);
}

} // namespace kbe::test
