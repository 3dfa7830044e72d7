/*
 * Turns geometry into scene nodes that can be drawn. One geometry becomes a visual node with one
 * renderable, filled either with lit triangles or with unlit coloured lines, depending on its type
 * number and the caller's wish. A list of geometries becomes a group whose children come from the
 * single build, so both entry points share the same rules for null input, precision and colour.
 */
#include <Brannick/GSceneNodeBuilder.h>

#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Cosgrain/CMeshParameter.h>

#include <Talvane/CGeometry.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <string>

namespace kbe {

namespace {

/// Surfaces of this type are seen from both sides.
constexpr int c_twoSidedSurfaceType = 1309;

void CheckGeometry(const CGeometry* geometry, std::size_t position)
{
    if (!geometry)
        KBE_THROW(L"CSceneNodeBuilder::Build: geometry " + std::to_wstring(position) + L" is null.");
}

} // namespace

// A closed list of type numbers. Any other number is meshed as triangles, unless the caller asks
// for lines; 105 gives lines, for example, while 106 gives triangles.
bool CSceneNodeBuilder::IsLineType(int type)
{
    return (type >= 1 && type <= 8) || (type >= 100 && type <= 105) || type == 1300 || type == 1304 || type == 1305 ||
        type == 1502 || type == 1503;
}

CSceneNode* CSceneNodeBuilder::Build(CGeometry* geometry, const CColor& color, bool asLines, double precision1,
                                     double precision2)
{
    CheckGeometry(geometry, 0);
    // The smart pointers hold the half-built parts, so an exception during meshing does not leak
    // them. The raw pointer is handed out only at the end, by release.
    CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable(false);
    const CMeshParameter parameter(precision1, precision2, DET_CHORD_HEIGHT);
    const CRefPtr<CStateSet> stateSet = new CStateSet;
    const int type = geometry->Type();
    if (!asLines && !IsLineType(type)) {
        std::vector<CVec3<float>> positions, normals;
        parameter.GetMesh(geometry, positions, normals, 0.0);
        // The declared attributes must match the arrays set below: position and normal here,
        // position and colour in the line branch.
        renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0);
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetVertexArray(positions, true);
        renderable->SetNormalArray(normals);
        stateSet->SetDiffuse(color);
        if (type == c_twoSidedSurfaceType) {
            stateSet->SetLightModelTwoSided(true);
            stateSet->SetFaceMode(FM_FRONT_AND_BACK);
        }
    } else {
        std::vector<CVec3<float>> points;
        parameter.GetLines(geometry, points, 0.0, 0);
        renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0);
        renderable->SetPrimitiveType(OT_LINE_LIST);
        renderable->SetVertexArray(points, true);
        // Lines take their colour from the vertices, not from the state set, so the array needs
        // one entry per point: 10 points get 10 copies. Lighting is turned off because these
        // vertices carry no normals.
        renderable->SetColorArray(std::vector<CColor>(points.size(), color));
        stateSet->SetLightingEnabled(false);
    }
    renderable->SetStateSet(stateSet.get());
    node->AddRenderable(renderable.get());
    return node.release();
}

CSceneNode* CSceneNodeBuilder::Build(std::vector<CGeometry*> geometries, const CColor& color, bool asLines,
                                     double precision1, double precision2)
{
    // Every geometry is checked before the first node is made, so that a bad one leaves
    // nothing half built.
    for (std::size_t i = 0; i < geometries.size(); ++i)
        CheckGeometry(geometries[i], i);
    // An empty list gives a group without children, not null.
    CRefPtr<CGroupNode> group = new CGroupNode;
    for (CGeometry* geometry : geometries)
        group->AddChild(Build(geometry, color, asLines, precision1, precision2));
    return group.release();
}

} // namespace kbe
