#pragma once

#include <Quillon/CBox3.h>
#include <Quillon/CVec3.h>

#include <cstddef>

namespace kbe {
class CCamera;
class CPrimitiveRenderable;
class CScene;
class CShaderProgram;
} // namespace kbe

namespace kbe::view {

/// The sample scene: a square grid of boxes of varying heights on the ground plane (+Z up),
/// filed in the scene's octree, lit by one directional light and the scene's ambient colour.
/// As a host with many copies of one part builds it: one cube is the source of every box, and
/// each box is a visual node with a reference renderable of it, placed and sized by the node's
/// transform and coloured by one of a few shared state sets (teal to orange across the grid,
/// brighter for taller boxes). Around any other origin than the world's, a reference box is a
/// box of its own instead, its vertices in world coordinates: a node transform is float and
/// would round where a far box lies, while vertices are what large-coordinate fixing re-bases.
class CDemoScene
{
public:
    /// The number of state sets the boxes share, one per colour.
    static constexpr std::size_t c_colours = 16;

    /// What each box is.
    enum EnBoxes
    {
        /// A visual node with a reference renderable of the shared cube, coloured by its
        /// colour's state set.
        BOXES_REFERENCES,
        /// A batch node with a copy of the cube of its own, coloured per vertex, every box
        /// drawn with one state set: the static batches pack them into a few draws.
        BOXES_STATIC_BATCHES,
        /// A batch node whose batch renderable is one instance of a render source of the
        /// cube, placed and coloured by an instancing program.
        BOXES_INSTANCES
    };

    /// Fills the scene with the grid's middle at the origin given; the scene owns what is built. The
    /// OpenGL render system must be registered and selected (the cube's buffers come from it);
    /// gpuBuffers asks for the cube's buffers in GPU memory, where the buffer manager has GPU
    /// buffers on.
    CDemoScene(CScene& scene, std::size_t boxes, bool gpuBuffers, const CVec3<double>& origin = {},
               EnBoxes kind = BOXES_REFERENCES);

    /// The cube every box draws: 0 to 1 on each axis, flat-shaded faces of positions and
    /// normals (24 vertices, 12 indexed triangles), in GPU buffers when asked and on.
    static CPrimitiveRenderable* MakeCube(bool gpuBuffers);
    /// The same faces over the box from the corner by the size, its positions rounded to float
    /// once, from double.
    static CPrimitiveRenderable* MakeBox(bool gpuBuffers, const CVec3<double>& corner, const CVec3<float>& size);
    /// The program that places instances by their per-instance matrices and lights them by
    /// light 0 and the scene's ambient light as the fixed-function pipeline lights the material.
    static CShaderProgram* LitInstancingProgram();

    /// Around every box.
    const CBox3<float>& Bounds() const { return m_bounds; }
    /// The scene's ambient colour and its light "sun", from above one corner of the grid.
    static void AddSunlight(CScene& scene);
    /// Places the camera at the eye, looking at the target, with a 45° field of view.
    static void PlaceCamera(CCamera& camera, const CVec3<double>& eye, const CVec3<double>& target);
    /// A view from above one corner of the grid toward its middle.
    void PlaceCameraOverview(CCamera& camera) const;

private:
    CBox3<float> m_bounds;
};

} // namespace kbe::view
