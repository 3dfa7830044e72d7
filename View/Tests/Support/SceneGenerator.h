#pragma once

// Scenes of many visual nodes for the tests and the benchmarks. Every benchmark that needs a
// large scene (culling, picking, the voxel index, frame time) builds it here, so that their
// figures describe the same kind of model.

#include "Support/TestBoxes.h"
#include "Support/TestRenderables.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kbe {
class CCamera;
class CScene;
class CStateSet;
} // namespace kbe

namespace kbe::test {

/// A building-like grid: floors of square floor plans of equal boxes, the nodes gathered in
/// groups of consecutive nodes (the parts of a model).
struct CGridSceneDesc
{
    std::size_t nodeCount = 10000;
    std::size_t floors = 10;
    /// Distance between neighbouring boxes, and their side.
    float spacing = 10.0f;
    float boxSize = 8.0f;
    std::size_t nodesPerGroup = 1000;
    /// Place each node by a transform of its own (SetPosition) instead of by its geometry.
    bool ownTransforms = false;
    /// 0: each node's renderable is a test renderable of box geometry. Otherwise a primitive
    /// renderable of that many triangles, a zigzag strip across the box's diagonal plane drawn
    /// as a triangle list, so that picks pay for real triangle tests (its buffers need a
    /// backend, see CTestBackend).
    std::uint32_t trianglesPerNode = 0;
};

/// A generated scene. The groups hold the nodes, the nodes their renderables; the root holds
/// the groups once attached.
struct CGeneratedScene
{
    CRefPtr<COcttreeSceneNode> root;
    std::vector<CRefPtr<CGroupNode>> groups;
    std::vector<CVisualNode*> nodes;
    /// The renderable of each node, in node order; empty for primitive renderables.
    std::vector<CTestRenderable*> renderables;
    /// Around every box.
    CBox3<float> bounds;

    /// Adds the groups to the root, which files their nodes in its octree.
    void Attach();
};

/// The grid, attached unless asked otherwise. Node i stands at floor i / (nodes per floor),
/// row and column in that floor plan.
CGeneratedScene MakeGridScene(const CGridSceneDesc& desc, bool attach = true);

/// Boxes at random places within [−extent, extent]³, sides from 0.5 % to 5 % of the extent,
/// in groups of 100; fixed seed. Attached.
CGeneratedScene MakeRandomScene(std::size_t nodeCount, float extent, std::uint32_t seed);

/// How the boxes of a drawn grid are held.
enum class EnBoxNodeKind
{
    /// A visual node with a primitive renderable of the box.
    VISUAL,
    /// A batch node whose batch renderable has a render source of its own.
    STATIC_BATCH,
    /// The same, attached while it is still empty and given its geometry afterwards.
    STATIC_BATCH_FILLED_AFTER_ATTACH,
    /// A visual node with a reference renderable of one box every node shares, as a host
    /// shows many copies of one part.
    REFERENCE,
    /// A batch node whose batch renderable is an instance of one render source of the box.
    INSTANCE
};

/// The box of a drawn grid: the unit cube (0 to 1 on each axis), flat-shaded.
const CFlatBox& DrawnBox();

/// Where box i of a drawn grid of count boxes stands: sized (0.8, 0.8, a height from 0.5 to
/// 3.5), turned about z by a small angle unless axis-aligned, on a square grid one metre apart
/// around the origin.
CMatrix4<float> DrawnBoxTransform(std::size_t i, std::size_t count, bool axisAligned = false);

/// A square grid in the x-y plane of count boxes (DrawnBox, placed by DrawnBoxTransform through
/// its node's transform), drawn with the state set; filed in the scene's octree. The same
/// count gives the same boxes whatever the kind; the answer is around them. The nodes are
/// appended to `nodes` when given. Axis-aligned boxes are each exactly their node's world box.
/// Instances draw with the instance state set (which must place them) where it is given;
/// shared boxes lie in GPU buffers where the buffer manager has them on.
CBox3<float> AddDrawnBoxGrid(CScene& scene, std::size_t count, EnBoxNodeKind kind, CStateSet* states,
                             std::vector<CVisualNode*>* nodes = nullptr, bool axisAligned = false,
                             CStateSet* instanceStates = nullptr);

/// A perspective camera (field of view 60°, aspect 1) above the middle of one quarter of the
/// grid's floor plan, looking straight down, that sees about that quarter of the nodes.
void AimAtQuarter(CCamera& camera, const CGeneratedScene& scene);
/// The same kind of camera, above the middle of the floor plan and high enough to see every node.
void AimAtAll(CCamera& camera, const CGeneratedScene& scene);

} // namespace kbe::test
