// Scene nodes built from curves and surfaces: the type code chooses lines or a lit mesh,
// asLines forces lines, code 1309 is seen from both sides, and bad input builds nothing.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSceneNodeBuilder.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Talvane/CCurve2d.h>
#include <Talvane/CCurve3d.h>
#include <Talvane/CSurface3d.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kbe {
namespace {

using test::CLogCapture;
using test::CTestBackend;

// Feeds curves and surfaces to the static Build functions and inspects the nodes that come back. A
// single geometry becomes a visual node with one primitive renderable: unlit lines for curves and
// for surfaces asked as lines, otherwise triangles with normals and the colour in the state set. A
// list of geometries becomes a group of such nodes. The fixture supplies shapes with known
// corners, so vertex counts and normals can be worked out by hand, and the colour here is the one
// the checks expect back.
const CColor c_colour(10, 200, 30, 255);

// The using-declaration makes the base's IsLineType public here, so the type codes can be tested
// without building a node.
struct CBuilder : CSceneNodeBuilder
{
    using CSceneNodeBuilder::IsLineType;
};

class SceneNodeBuilder : public ::testing::Test
{
protected:
    /// The one primitive renderable of a built visual node.
    static CPrimitiveRenderable& RenderableOf(const CRefPtr<CSceneNode>& node)
    {
        // The reference returned points into the node, so the caller keeps the node alive while it
        // uses the renderable.
        auto* visual = dynamic_cast<CVisualNode*>(node.get());
        EXPECT_NE(visual, nullptr);
        EXPECT_EQ(visual->GetRenderableCount(), 1u);
        auto* renderable = dynamic_cast<CPrimitiveRenderable*>(visual->GetRenderable(0));
        EXPECT_NE(renderable, nullptr);
        return *renderable;
    }

    // Declared before the geometries, hence constructed before them and destroyed after them.
    CTestBackend m_backend;
    // An L of area 6 in the xy plane (GT_PLANAR_POLYGON), a quarter arc (GT_ARC3D), a closed
    // mesh face of two triangles (GT_TRIANGLE_MESH).
    CRefPtr<CGeometry> m_polygon =
        new CPlanarPolygon3d({{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}});
    // Centre, axis, start vector and angle: a quarter turn about +z from (10, 0, 0) to (0, 10, 0).
    CRefPtr<CGeometry> m_arc = new CArc3d({0, 0, 0}, {0, 0, 1}, {10, 0, 0}, std::numbers::pi / 2);
    // The two triangles share the diagonal from corner 0 to corner 2 and run counter-clockwise
    // seen from +z, which gives the normal (0, 0, 1).
    CRefPtr<CGeometry> m_mesh = new CTriangleMesh3d({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
};

TEST_F(SceneNodeBuilder, TypeCodesOfCurves)
{
    for (int code : {1, 2, 5, 8, 100, 103, 105, 1300, 1304, 1305, 1502, 1503})
        EXPECT_TRUE(CBuilder::IsLineType(code)) << code;
    // Several refused codes are direct neighbours of accepted ones, such as 99 below 100, 106
    // above 105, and 1303 and 1306 around 1304 and 1305. The codes 1309 and 1400 are those of the
    // fixture's polygon and mesh.
    for (int code : {0, -1, 9, 99, 106, 1299, 1301, 1303, 1306, 1309, 1400, 1501, 1504})
        EXPECT_FALSE(CBuilder::IsLineType(code)) << code;
}

TEST_F(SceneNodeBuilder, CurvesGiveUnlitLinesInTheColourEvenWhenAMeshIsAsked)
{
    for (bool asLines : {false, true}) {
        SCOPED_TRACE(asLines ? "as lines" : "as a mesh");
        // 0.3 radians at most per chord: a quarter turn in 6 chords.
        const CRefPtr<CSceneNode> node(CSceneNodeBuilder::Build(m_arc.get(), c_colour, asLines, 0.0, 0.3));
        CPrimitiveRenderable& lines = RenderableOf(node);
        EXPECT_EQ(lines.PrimitiveType(), OT_LINE_LIST);
        std::vector<CVec3<float>> points;
        lines.GetVertexArray(points);
        // A quarter turn is 1.571 radians; divided by 0.3 that is 5.24, rounded up to 6 chords. A
        // line list stores both ends of each chord, hence 12 points.
        ASSERT_EQ(points.size(), 12u);
        EXPECT_NEAR(points.front().x, 10.0f, 1e-5f);
        EXPECT_NEAR(points.back().y, 10.0f, 1e-5f);
        std::vector<CColor> colours;
        lines.GetColorArray(colours);
        EXPECT_EQ(colours, std::vector<CColor>(12, c_colour)) << "every point has the colour";
        std::vector<CVec3<float>> normals;
        lines.GetNormalArray(normals);
        EXPECT_TRUE(normals.empty());
        ASSERT_NE(lines.GetStateSet(), nullptr);
        EXPECT_FALSE(lines.GetStateSet()->GetLightingEnabled());
    }
}

TEST_F(SceneNodeBuilder, PlaneCurvesAndSpheresAreDrawnToo)
{
    const CRefPtr<CGeometry> arc = new CArc2d({0, 0}, 10.0, 0.0, std::numbers::pi / 2);
    const CRefPtr<CSceneNode> curveNode(CSceneNodeBuilder::Build(arc.get(), c_colour, false, 0.0, 0.3));
    CPrimitiveRenderable& lines = RenderableOf(curveNode);
    EXPECT_EQ(lines.PrimitiveType(), OT_LINE_LIST);
    std::vector<CVec3<float>> points;
    lines.GetVertexArray(points);
    ASSERT_EQ(points.size(), 12u);
    // The plane curve lands in the plane z = 0, and its start at angle 0 comes out exactly, so no
    // tolerance is needed.
    EXPECT_EQ(points.front(), CVec3<float>(10, 0, 0));

    const CRefPtr<CGeometry> sphere = new CSphere({0, 0, 0}, 2.0);
    const CRefPtr<CSceneNode> sphereNode(CSceneNodeBuilder::Build(sphere.get(), c_colour, false, 0.1, 0.5));
    CPrimitiveRenderable& mesh = RenderableOf(sphereNode);
    EXPECT_EQ(mesh.PrimitiveType(), OT_TRIANGLE_LIST);
    std::vector<CVec3<float>> positions, normals;
    mesh.GetVertexArray(positions);
    mesh.GetNormalArray(normals);
    ASSERT_FALSE(positions.empty());
    ASSERT_EQ(normals.size(), positions.size());
    // On a sphere of radius 2 about the origin the outward unit normal is the position divided by
    // 2, so its dot product with the position is 4 / 2 = 2. A normal pointing inwards would give
    // -2.
    for (std::size_t i = 0; i < positions.size(); ++i)
        EXPECT_NEAR(normals[i].Dot(positions[i]), 2.0f, 1e-4f) << "outward normals";
}

TEST_F(SceneNodeBuilder, SurfacesGiveALitMeshAndCode1309IsSeenFromBothSides)
{
    struct Case
    {
        const char* name;
        CGeometry* geometry;
        std::size_t vertices;
        bool twoSided;
    };
    // The L has 6 corners and so falls into 6 - 2 = 4 triangles, 12 vertices; the mesh has 2
    // triangles, 6 vertices.
    const Case cases[] = {{"polygon (1309)", m_polygon.get(), 12, true}, {"mesh (1400)", m_mesh.get(), 6, false}};
    // An untouched state set to compare with, so the test holds whatever the defaults are and
    // shows that the one-sided mesh keeps them.
    const CRefPtr<CStateSet> defaults = new CStateSet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CSceneNode> node(CSceneNodeBuilder::Build(c.geometry, c_colour, false, 1.0, 0.5));
        CPrimitiveRenderable& mesh = RenderableOf(node);
        EXPECT_EQ(mesh.PrimitiveType(), OT_TRIANGLE_LIST);
        std::vector<CVec3<float>> positions, normals;
        mesh.GetVertexArray(positions);
        mesh.GetNormalArray(normals);
        EXPECT_EQ(positions.size(), c.vertices) << "three corners per triangle";
        EXPECT_EQ(normals, std::vector<CVec3<float>>(c.vertices, CVec3<float>(0, 0, 1)));
        std::vector<CColor> colours;
        mesh.GetColorArray(colours);
        EXPECT_TRUE(colours.empty()) << "the colour is the material's";

        const CStateSet* set = mesh.GetStateSet();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDiffuse(), c_colour);
        EXPECT_EQ(set->GetLightingEnabled(), defaults->GetLightingEnabled());
        EXPECT_EQ(set->GetLightModelTwoSided(), c.twoSided);
        EXPECT_EQ(set->GetFaceMode(), c.twoSided ? FM_FRONT_AND_BACK : defaults->GetFaceMode());
    }
}

TEST_F(SceneNodeBuilder, SurfacesAsLinesGiveTheirEdges)
{
    const CRefPtr<CSceneNode> node(CSceneNodeBuilder::Build(m_polygon.get(), c_colour, true, 1.0, 0.5));
    CPrimitiveRenderable& lines = RenderableOf(node);
    EXPECT_EQ(lines.PrimitiveType(), OT_LINE_LIST);
    // Two ends per side. The triangle mesh of the same polygon has 12 vertices too, so it is the
    // primitive type above that tells the two apart.
    EXPECT_EQ(lines.GetVertexCount(), 12u) << "six sides";
    EXPECT_FALSE(lines.GetStateSet()->GetLightingEnabled());
}

TEST_F(SceneNodeBuilder, AKindTheFacetingDoesNotKnowGivesAnEmptyRenderable)
{
    // Type 4000 is not a line type, so the geometry goes to the triangle faceting, which cannot
    // handle it. Its BoundingBox leaves the box untouched.
    struct CUnknown : CGeometry
    {
        int Type() const override { return 4000; }
        void BoundingBox(CBox3<double>&, bool) const override { }
    };
    const CRefPtr<CGeometry> unknown = new CUnknown;
    CLogCapture log;
    // The failure is logged and not thrown: the caller still gets a node with its renderable,
    // which has no vertices.
    const CRefPtr<CSceneNode> node(CSceneNodeBuilder::Build(unknown.get(), c_colour, false, 1.0, 0.5));
    EXPECT_EQ(RenderableOf(node).GetVertexCount(), 0u);
    EXPECT_TRUE(log.Contains(L"Cannot facet a geometry of type 4000 into triangles.", LL_FAILED_OPERATION));
}

TEST_F(SceneNodeBuilder, AGroupHoldsOneNodePerGeometryInOrder)
{
    const CRefPtr<CSceneNode> built(
        CSceneNodeBuilder::Build({m_arc.get(), m_polygon.get(), m_mesh.get()}, c_colour, false, 1.0, 0.5));
    auto* group = dynamic_cast<CGroupNode*>(built.get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->NumChildren(), 3u);
    const EnPrimitiveType expected[] = {OT_LINE_LIST, OT_TRIANGLE_LIST, OT_TRIANGLE_LIST};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const CRefPtr<CSceneNode> child = group->GetChild(i);
        EXPECT_EQ(RenderableOf(child).PrimitiveType(), expected[i]) << i;
    }

    // The vector is spelled out because bare braces would also fit the overload for a single
    // geometry, as a null pointer. An empty list gives an empty group and not null.
    const CRefPtr<CSceneNode> empty(CSceneNodeBuilder::Build(std::vector<CGeometry*>{}, c_colour, false, 1.0, 0.5));
    ASSERT_NE(dynamic_cast<CGroupNode*>(empty.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CGroupNode*>(empty.get())->NumChildren(), 0u);
}

TEST_F(SceneNodeBuilder, ANullGeometryIsRefusedBeforeAnythingIsBuilt)
{
    EXPECT_THROW(CSceneNodeBuilder::Build(static_cast<CGeometry*>(nullptr), c_colour, false, 1.0, 0.5),
                 CErrorException);
    // Caught by hand because the message is checked as well: it names the index of the bad entry,
    // counted from 0, so the second of three is geometry 1. ADD_FAILURE covers the path where
    // nothing is thrown.
    try {
        CSceneNodeBuilder::Build({m_arc.get(), nullptr, m_mesh.get()}, c_colour, false, 1.0, 0.5);
        ADD_FAILURE() << "no exception";
    } catch (const CErrorException& e) {
        EXPECT_EQ(e.GetErrorMessage(), L"CSceneNodeBuilder::Build: geometry 1 is null.");
    }
}

} // namespace
} // namespace kbe
