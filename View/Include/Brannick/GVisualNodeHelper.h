#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CColor.h>

#include <Quillon/CBox3.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <vector>

namespace kbe {

class CPrimitiveRenderable;
class CScene;
class CVisualNode;

/// Small host helpers around visual nodes: filling primitive renderables, giving a node a
/// shared material, and ranking nodes by size. Static operations only; the host's thread
/// that edits the scene.
class BRANNICK_API CVisualNodeHelper
{
public:
    // Coarse priorities by size, an order of magnitude: a measure m of the box's extents
    // gives the number of times m can be divided by 10 while it is above 10 (m ≤ 10 gives
    // 0, 10 < m ≤ 100 gives 1, ...). An empty box gives 0.
    /// m = the largest extent.
    static int ComputePiroirtyByMaxLength(const CBox3<float>& box);
    /// m = x·y + y·z + z·x, half the surface.
    static int ComputePriorityByArea(const CBox3<float>& box);
    /// m = the product of the two largest extents, the largest face.
    static int ComputePriorityByMaxArea(const CBox3<float>& box);
    /// m = x·y·z.
    static int ComputePriorityByVolume(const CBox3<float>& box);

    /// Positions (the node's box dirtied), indices, normals, colours and texture set 0, in
    /// that order; an empty list removes its attribute.
    static void SetIndexedData(CPrimitiveRenderable* renderable, std::vector<CVec3<float>>& positions,
                               std::vector<unsigned>& indices, std::vector<CVec3<float>>& normals,
                               std::vector<CColor>& colours, std::vector<CVec2<float>>& textureCoordinates);
    /// The node's state set (a copy of it, or a new default one) with the material colour;
    /// a colour with alpha below 255 blends and leaves depth unwritten. The node then takes
    /// the state-set manager's shared equivalent. Nothing for a null node; the scene is not
    /// used.
    static void SetMaterial(CScene* scene, CVisualNode* node, const CColor& colour);
    /// count copies of the colour as the renderable's colours; count 0 is its vertex count.
    static void SetSingleColor(CPrimitiveRenderable* renderable, const CColor& colour, unsigned count);
};

} // namespace kbe
