/*
 * Builds box scenes for tests and benchmarks in two independent ways, and aims cameras at the
 * first kind. Grid and random scenes are built node by node through AddNode, which keeps the
 * groups, the node list and the merged bounds of a CGeneratedScene in step; nothing reaches the
 * octree until Attach runs. The drawn grid instead files its nodes straight into a caller's scene
 * and answers their bounds. The camera functions read only the generated scene's bounds, so its
 * nodes must have been added first, but need not be attached.
 */
#include "Support/SceneGenerator.h"

#include "Support/RandomGeometry.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCamera.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>

#include <algorithm>
#include <cmath>

namespace kbe::test {

namespace {

// Triangles t, t + 1, t + 2 of a zigzag between two vertical edges of the box, opposite
// each other across its diagonal plane.
CPrimitiveRenderable* NewTriangleStrip(const CBox3<float>& box, std::uint32_t triangles)
{
    // Vertices come in pairs at one height, a rung. Three triangles need 5 vertices on 3 rungs, at
    // heights 0, 0, 0.5, 0.5 and 1 of the box. Rounding the rungs up lets an unpaired last vertex
    // still reach the top.
    const std::uint32_t vertices = triangles + 2;
    const std::uint32_t rungs = (vertices + 1) / 2;
    std::vector<CVec3<float>> positions;
    positions.reserve(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v) {
        const float up = rungs > 1 ? float(v / 2) / float(rungs - 1) : 0.0f;
        const float z = box.Min.z + up * (box.Max.z - box.Min.z);
        positions.push_back(v % 2 == 0 ? CVec3<float>(box.Min.x, box.Min.y, z) : CVec3<float>(box.Max.x, box.Max.y, z));
    }
    std::vector<unsigned> indices;
    indices.reserve(std::size_t(triangles) * 3);
    // The order is not swapped on odd triangles, so neighbours in the strip wind in opposite
    // directions.
    for (unsigned t = 0; t < triangles; ++t)
        indices.insert(indices.end(), {t, t + 1, t + 2});
    auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false);
    renderable->SetVertexArray(positions, false);
    renderable->SetIndexArray(indices, false);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    return renderable;
}

// A new node with one renderable, appended to the scene and to its group of the moment.
void AddNode(CGeneratedScene& scene, std::size_t nodesPerGroup, const CBox3<float>& local, const CVec3<float>* position,
             std::uint32_t triangles = 0)
{
    // With 1000 nodes per group, nodes 0 to 999 fill the first group and node 1000 opens the
    // second. A limit of 0 gives every node its own group.
    if (scene.groups.empty() || scene.groups.back()->NumChildren() >= nodesPerGroup)
        scene.groups.emplace_back(new CGroupNode);
    auto* node = new CVisualNode;
    if (triangles > 0) {
        node->AddRenderable(NewTriangleStrip(local, triangles));
    } else {
        // Recorded in this branch only, so the renderables line up index by index with the nodes
        // as long as no node is made of triangles.
        auto* renderable = new CTestRenderable(local);
        node->AddRenderable(renderable);
        scene.renderables.push_back(renderable);
    }
    if (position)
        node->SetPosition(*position);
    scene.groups.back()->AddChild(node);
    scene.nodes.push_back(node);
    // Read last, after the renderable and the position are set, so that the merged bounds take
    // account of both.
    scene.bounds.Merge(node->GetBoundingBox());
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid and every
// grid uses the same arrays.
const CFlatBox& DrawnBox()
{
    static const CFlatBox box({0, 0, 0}, {1, 1, 1});
    return box;
}

// The count must not be 0, as the row length divides the index. For box 5 of 10 there are 4 per
// row, so it stands in column 1, row 1, moved by -2 to (-1, -1). Its height is 0.5 + 8 / 10 = 1.3,
// since 5 * 7919 leaves 8 when divided by 31. Everything follows from the index, so repeated calls
// agree.
CMatrix4<float> DrawnBoxTransform(std::size_t i, std::size_t count, bool axisAligned)
{
    const auto perRow = std::size_t(std::ceil(std::sqrt(double(count))));
    const float half = float(perRow) / 2;
    const float height = 0.5f + float((i * 7919) % 31) / 10.0f;
    return CMatrix4<float>::MakeScale({0.8f, 0.8f, height}) *
        CMatrix4<float>::MakeRotation({0, 0, 1}, axisAligned ? 0.0f : 0.15f * float(i % 4)) *
        CMatrix4<float>::MakeTranslation({float(i % perRow) - half, float(i / perRow) - half, 0});
}

CBox3<float> AddDrawnBoxGrid(CScene& scene, std::size_t count, EnBoxNodeKind kind, CStateSet* states,
                             std::vector<CVisualNode*>* nodes, bool axisAligned, CStateSet* instanceStates)
{
    const CFlatBox& box = DrawnBox();
    // Answers a raw pointer that the caller must hand to an owner at once: a node or a CRefPtr.
    const auto newBox = [&](bool gpu) {
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, gpu);
        renderable->SetData(box.indices, box.positions, box.normals, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetStateSet(states);
        return renderable;
    };
    // One box in GPU buffers that every node shows: through reference renderables, or as the
    // render source that instances share.
    CRefPtr<CPrimitiveRenderable> shared;
    // Stays null for the static batches, which is how the loop below knows to give them geometry
    // of their own.
    CRefPtr<CRenderSource> source;
    if (kind == EnBoxNodeKind::REFERENCE || kind == EnBoxNodeKind::INSTANCE)
        shared = newBox(true);
    // The shared box must exist by now, as the mesh source is initialised from its vertex and
    // index data.
    if (kind == EnBoxNodeKind::INSTANCE) {
        const CRefPtr<CMeshSource> mesh = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
        mesh->Initialise(shared->GetVertexBufferData(), shared->GetIndexBufferData());
        source = mesh.get();
    }
    CBox3<float> bounds;
    if (nodes)
        nodes->reserve(nodes->size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        const CMatrix4<float> transform = DrawnBoxTransform(i, count, axisAligned);
        CVisualNode* node = nullptr;
        if (kind == EnBoxNodeKind::VISUAL || kind == EnBoxNodeKind::REFERENCE) {
            node = new CVisualNode;
            // The cast gives both branches one pointer type. A reference renderable gets no state
            // set here; the shared box carries it.
            node->AddRenderable(kind == EnBoxNodeKind::VISUAL ? static_cast<CRenderable*>(newBox(true))
                                                              : new CRefRenderable(shared.get()));
            node->SetTransform(transform);
        } else {
            auto* batchNode = new CBatchNode;
            batchNode->SetTransform(transform);
            // This kind enters the octree with no renderable in it, so that its geometry arrives
            // in a node already filed. The other kinds are filed at the end of the loop body, once
            // they are complete.
            if (kind == EnBoxNodeKind::STATIC_BATCH_FILLED_AFTER_ATTACH)
                scene.GetRootOcttreeNode()->AddChild(batchNode);
            CBatchRenderable* batch = batchNode->CreateBatchRenderable();
            batch->SetPrimitiveType(OT_TRIANGLE_LIST);
            if (source)
                batch->SetRenderSource(source);
            else
                batch->SetPrimitiveData(box.positions.data(), unsigned(box.positions.size()), box.normals.data(),
                                        nullptr, nullptr, nullptr, box.indices.data(), unsigned(box.indices.size()));
            batch->SetStateSet(states);
            // Applies to the static batches too, not just to instances; visual and reference nodes
            // ignore it.
            if (instanceStates)
                batch->SetInstanceStateSet(instanceStates);
            node = batchNode;
        }
        if (kind != EnBoxNodeKind::STATIC_BATCH_FILLED_AFTER_ATTACH)
            scene.GetRootOcttreeNode()->AddChild(node);
        bounds.Merge(node->GetBoundingBox());
        if (nodes)
            nodes->push_back(node);
    }
    return bounds;
}

// For grids made with attach off; the other scenes have already been through here. Whole groups
// are added, so the nodes must be in their groups before the call.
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
    if (desc.trianglesPerNode == 0)
        scene.renderables.reserve(desc.nodeCount);
    // Rounded up so that the last floor takes the remainder; floors must be at least 1. By default
    // there are 1000 nodes per floor in rows of 32. Node 1234 is then number 234 of floor 1, in
    // column 10 and row 7, with its corner at (100, 70, 10).
    const std::size_t perFloor = (desc.nodeCount + desc.floors - 1) / desc.floors;
    const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(double(perFloor))));
    const CBox3<float> unit({0.0f, 0.0f, 0.0f}, {desc.boxSize, desc.boxSize, desc.boxSize});
    for (std::size_t i = 0; i < desc.nodeCount; ++i) {
        const std::size_t inFloor = i % perFloor;
        const CVec3<float> corner(float(inFloor % side) * desc.spacing, float(inFloor / side) * desc.spacing,
                                  float(i / perFloor) * desc.spacing);
        // Both ways put the box in the same place: either one box at the origin moved by the node,
        // or a box already built at its corner with no position set.
        if (desc.ownTransforms)
            AddNode(scene, desc.nodesPerGroup, unit, &corner, desc.trianglesPerNode);
        else
            AddNode(scene, desc.nodesPerGroup, CBox3<float>(corner, corner + unit.Max), nullptr, desc.trianglesPerNode);
    }
    if (attach)
        scene.Attach();
    return scene;
}

// The largest minimum and the largest side add up to the extent: for 100, minima stay below 95 and
// sides below 5, so no box reaches past 100.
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

namespace {

// Looks straight down on the square of that side and centre, so that its footprint at
// mid-height is that square.
void AimDown(CCamera& camera, const CGeneratedScene& scene, double centreX, double centreY, double side)
{
    // The eye stands side / 2 / tan(30°) above mid-height. For a side of 80 that is 69.3, so over
    // a scene 98 high the eye is 20.3 above the top. The lower limit of 1 keeps it above the scene
    // when the side is small for the height; the footprint is then larger than asked for.
    const CBox3<float>& b = scene.bounds;
    const double height = double(b.Max.z - b.Min.z);
    constexpr double c_fieldOfView = 1.0471975511965976;
    constexpr double halfAngle = c_fieldOfView / 2.0;
    const double midDistance = side / 2.0 / std::tan(halfAngle);
    const double above = std::max(midDistance - height / 2.0, 1.0);
    const CVec3<double> eye(centreX, centreY, b.Max.z + above);
    // The up vector is y because z would be parallel to the view. The depth given reaches 10 units
    // below the lowest box.
    camera.SetAllParamsd(CCamera::CT_PERSPECTIVE, eye, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 1.0, 1.0,
                         above + height + 10.0, c_fieldOfView, 1000.0);
    camera.Invalidate(true, true, false);
}

} // namespace

// Takes the quarter at the minimum corner. The side comes from the x extent alone, so the floor
// plan should be about square. A default grid, 318 wide, gives a side of 159 centred 79.5 from
// both edges.
void AimAtQuarter(CCamera& camera, const CGeneratedScene& scene)
{
    const CBox3<float>& b = scene.bounds;
    const double side = double(b.Max.x - b.Min.x) / 2.0;
    AimDown(camera, scene, double(b.Min.x) + side / 2.0, double(b.Min.y) + side / 2.0, side);
}

void AimAtAll(CCamera& camera, const CGeneratedScene& scene)
{
    const CBox3<float>& b = scene.bounds;
    // Twice the larger side: the footprint at the top floor is smaller than at mid-height.
    AimDown(camera, scene, (double(b.Min.x) + double(b.Max.x)) / 2.0, (double(b.Min.y) + double(b.Max.y)) / 2.0,
            2.0 * double(std::max(b.Max.x - b.Min.x, b.Max.y - b.Min.y)));
}

} // namespace kbe::test
