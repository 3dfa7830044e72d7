/*
 * Builds two ready-made shapes from generated solids: a block with three coloured arrows and
 * optional letters, and a sphere crossed by three discs. Each shape's solids are gathered in a
 * CMeshLists, which can turn a piece while copying it, so one arrow or disc along Z serves all
 * three directions. MakeRenderable then makes one vertex-coloured triangle list of them, which a
 * child node carries. The letters are child nodes of their own. Everything is built in the
 * constructors.
 */
#include <Brannick/GViewAxes.h>

#include "Resources/GStandardShader.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GSimpleVisualNode.h>
#include <Brannick/GSolidShapes.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVectorText2D.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>
#include <Quillon/CMatrix4.h>

#include <numbers>
#include <vector>

namespace kbe {
namespace {

constexpr int c_ArrowSegments = 18;
constexpr int c_DiscSegments = 36;
const CColor c_BlockColour(170, 170, 170, 255);
constexpr float c_SpherePrecision = 50.0f;
constexpr float c_SphereAngleTolerance = std::numbers::pi_v<float> / 8;
// Lighting takes the ambient and diffuse material from the vertex colours, which lets one
// renderable show several colours.
constexpr int c_TrackVertexColours = CTB_AMBIENT | CTB_DIFFUSE;
constexpr float c_QuarterTurn = std::numbers::pi_v<float> / 2;
// The letters are centred this many arrow lengths from the origin, just past the tips.
constexpr float c_DirScriptReach = 1.2f;
constexpr float c_DirScriptSize = 16.0f;

/// Positions, normals and colours of one vertex-coloured mesh, gathered piece by piece.
struct CMeshLists
{
    // The lists run in parallel, entry by entry. Append therefore needs as many normals as
    // positions, and adds one colour for each position.
    std::vector<CVec3<float>> positions, normals;
    std::vector<CColor> colours;

    /// Appends a generated piece in one colour, turned about a line through a point first.
    void Append(const std::vector<CVec3<float>>& p, const std::vector<CVec3<float>>& n, const CColor& colour,
                float angle = 0.0f, const CVec3<float>& point = {}, const CVec3<float>& axis = {0, 0, 1})
    {
        const CMatrix4<float> turn = CMatrix4<float>::MakeRotationAboutAxis(angle, point, axis);
        for (const CVec3<float>& v : p)
            positions.push_back(angle == 0.0f ? v : turn.TransformPoint(v));
        // Normals are turned as directions, so the point that the axis passes through does not
        // shift them.
        for (const CVec3<float>& v : n)
            normals.push_back(angle == 0.0f ? v : turn.TransformVector(v));
        colours.insert(colours.end(), p.size(), colour);
    }

    // Returns a new renderable that no node holds yet; the caller has to hand it to one.
    CPrimitiveRenderable* MakeRenderable() const
    {
        auto* renderable = new CPrimitiveRenderable(
            CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL | CPrimitiveRenderable::PRA_COLOR, 0,
            false);
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetVertexArray(positions, true);
        renderable->SetNormalArray(normals);
        renderable->SetColorArray(colours);
        CStateSet* states = renderable->GetOrCreateStateSet();
        states->SetVertexColourTracking(c_TrackVertexColours);
        SetStandardShaderForRenderSystem(*states);
        return renderable;
    }
};

} // namespace

CViewAxes::CViewAxes(const CVec3<float>& origin, float blockSize, float shaftRadius, float shaftLength,
                     float coneRadius, float coneLength, bool showDirScripts)
    : m_origin(origin), m_blockSize(blockSize), m_shaftRadius(shaftRadius), m_shaftLength(shaftLength),
      m_coneRadius(coneRadius), m_coneLength(coneLength), m_showDirScripts(showDirScripts)
{
    CreateAxesGeometry();
    if (m_showDirScripts)
        CreateDirScriptsGeometry();
}

CViewAxes::~CViewAxes() = default;

void CViewAxes::CreateAxesGeometry()
{
    CMeshLists mesh;
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> noTexture;
    std::vector<unsigned int> noIndices;
    // Append takes no indices, so the solids have to come as plain triangles; the last two lists
    // are there just to fill the parameters.
    CBlock3D::GetBlockData(m_origin, m_blockSize, m_blockSize, m_blockSize, false, false, positions, normals, noTexture,
                           noIndices);
    mesh.Append(positions, normals, c_BlockColour);

    std::vector<CVec3<float>> arrow, arrowNormals, cone, coneNormals;
    CCylinder3D::GetCylinderData(m_origin, m_shaftRadius, m_shaftLength, arrow, arrowNormals, c_ArrowSegments);
    // The cone stands on the end of the shaft: with a shaft of 10 and a cone of 3 the tip is 13
    // from the origin.
    CCone3D::GetConeData(m_origin + CVec3<float>(0, 0, m_shaftLength), m_coneRadius, m_coneLength, cone, coneNormals,
                         c_ArrowSegments);
    // Joined into one piece, so shaft and cone are turned and coloured together.
    arrow.insert(arrow.end(), cone.begin(), cone.end());
    arrowNormals.insert(arrowNormals.end(), coneNormals.begin(), coneNormals.end());

    // The arrow is generated along +Z and goes in unturned as the blue one.
    mesh.Append(arrow, arrowNormals, CColor::Blue);
    // A quarter turn about Y takes +Z to +X. The axis passes through m_origin, so the arrow's foot
    // stays in place.
    mesh.Append(arrow, arrowNormals, CColor::Red, c_QuarterTurn, m_origin, {0, 1, 0});
    // About X the turn has to be negative to take +Z to +Y; a positive one would point the arrow
    // to -Y.
    mesh.Append(arrow, arrowNormals, CColor::Green, -c_QuarterTurn, m_origin, {1, 0, 0});

    CRefPtr<CSimpleVisualNode> node = new CSimpleVisualNode(mesh.MakeRenderable());
    AddChild(node.get());
}

void CViewAxes::CreateDirScriptsGeometry()
{
    // With a shaft of 10 and a cone of 3 this is 1.2 * 13 = 15.6, which is 2.6 past the tip.
    const float reach = c_DirScriptReach * (m_shaftLength + m_coneLength);
    struct Script
    {
        const wchar_t* letter;
        CVec3<float> direction;
        CColor colour;
    };
    // Each letter has the colour of its arrow, so a change here needs the same change in
    // CreateAxesGeometry.
    for (const Script& script : {Script{L"X", {1, 0, 0}, CColor::Red}, Script{L"Y", {0, 1, 0}, CColor::Green},
                                 Script{L"Z", {0, 0, 1}, CColor::Blue}}) {
        CRefPtr<CVectorText2D> label =
            new CVectorText2D(m_origin + script.direction * reach, {}, script.letter, nullptr, c_DirScriptSize,
                              script.colour, CVectorText2D::AS_CENTER, {}, 0.0f, {1.0f, 1.0f});
        if (CStateSet* states = label->GetOrCreateNodeStateSet())
            SetStandardShaderForRenderSystem(*states);
        AddChild(label.get());
    }
}

CAnchorSphere::CAnchorSphere(float radius, const CColor& sphereColour, const CColor& colour2, const CColor& colour3,
                             const CColor& colour4)
{
    CMeshLists mesh;
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned int> indices;
    CSphere3D::GetSphereDataEx(CVec3<float>(0, 0, 0), radius, c_SpherePrecision, c_SphereAngleTolerance, positions,
                               normals, indices, nullptr);
    // One unindexed triangle list for the sphere and the discs alike.
    std::vector<CVec3<float>> trianglePositions, triangleNormals;
    trianglePositions.reserve(indices.size());
    triangleNormals.reserve(indices.size());
    for (unsigned int index : indices) {
        // A vertex shared by several triangles is written once for each use: indices 0, 1, 2, 0,
        // 2, 3 turn four vertices into six.
        trianglePositions.push_back(positions[index]);
        triangleNormals.push_back(normals[index]);
    }
    mesh.Append(trianglePositions, triangleNormals, sphereColour);

    std::vector<CVec3<float>> disc, discNormals;
    // The radius of 1.2 times the sphere's lets a rim show all round: a sphere of radius 10 gets
    // discs of radius 12 that are 0.1 thick.
    CCylinder3D::GetCylinderData(CVec3<float>(0, 0, 0), 1.2f * radius, 0.01f * radius, disc, discNormals,
                                 c_DiscSegments);
    // Unturned, the disc lies across Z. The next two turns lay it across X and across Y, so the
    // three cut each other at right angles.
    mesh.Append(disc, discNormals, colour2);
    mesh.Append(disc, discNormals, colour3, c_QuarterTurn, {}, {0, 1, 0});
    mesh.Append(disc, discNormals, colour4, c_QuarterTurn, {}, {1, 0, 0});

    CPrimitiveRenderable* renderable = mesh.MakeRenderable();
    // MakeRenderable has already created this state set, so the settings below add to its colour
    // tracking and shader.
    CStateSet* states = renderable->GetOrCreateStateSet();
    states->SetClipPlaneEnabled(false);
    // Negative offsets pull the depth towards the viewer, so the shape wins over surfaces at the
    // same depth.
    states->SetPolygonOffset(-0.01f, -1.0f);
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable);
    AddChild(node.get());
}

CAnchorSphere::~CAnchorSphere() = default;

} // namespace kbe
