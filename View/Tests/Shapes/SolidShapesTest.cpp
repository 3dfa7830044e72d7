// The solid shapes and their generators: vertex and index counts, bounds, outward winding and
// unit normals at a few tessellations, the vertex layouts and colours the constructors choose,
// blending of translucent colours, moving and texturing a built shape, and the one renderable
// a simple node refuses to give up.

#include "Support/TestBackend.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSolidShapes.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace kbe {
namespace {

using Points = std::vector<CVec3f>;

// Tests the solids at two levels. The SolidGenerators tests call the static functions that fill
// plain arrays and judge the result by its size, by its box from BoxOf and by ExpectClosedOutward,
// which needs just one point inside the solid. The tests on this fixture build whole nodes, hold
// them in CRefPtr and read the mesh back through GetOnlyRenderable, so they cover what the
// constructors add: layout, colours and state set. Block, cone and cylinder sizes are written out
// as numbers or factors per segment, so a change to how faces are split must be carried over here.
class SolidShapes : public ::testing::Test
{
protected:
    // GoogleTest makes a new fixture for each test, so the backend exists before the body builds a
    // shape and goes away after the body's local references have.
    test::CTestBackend m_backend;
};

Points Positions(const CSimpleVisualNode& node)
{
    Points points;
    node.GetOnlyRenderable()->GetVertexArray(points);
    return points;
}

Points Normals(const CSimpleVisualNode& node)
{
    Points points;
    node.GetOnlyRenderable()->GetNormalArray(points);
    return points;
}

// Relies on a default box being empty, so that the first point sets both corners. Had it started
// at the origin, the block moved to x = 10 further down would give a least x of 0 instead of 9.
CBox3<float> BoxOf(const Points& points)
{
    CBox3<float> box;
    for (const CVec3f& p : points)
        box.Merge(p);
    return box;
}

void ExpectNear(const CVec3f& actual, const CVec3f& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

/// Every triangle (three indices, or three positions without indices) turns counter-clockwise
/// seen from outside a convex solid around inner, and every vertex normal is unit length and
/// points away from inner.
void ExpectClosedOutward(const Points& positions, const Points& normals, const std::vector<unsigned int>& indices,
                         const CVec3f& inner)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on. The check comes first
    // because the loop reads normals with position subscripts.
    ASSERT_EQ(normals.size(), positions.size());
    const std::size_t count = indices.empty() ? positions.size() : indices.size();
    ASSERT_EQ(count % 3, 0u);
    for (std::size_t t = 0; t < count; t += 3) {
        const auto at = [&](std::size_t k) { return indices.empty() ? t + k : std::size_t(indices[t + k]); };
        const CVec3f a = positions[at(0)], b = positions[at(1)], c = positions[at(2)];
        const CVec3f centroid = (a + b + c) / 3.0f;
        // The cross product points to the side from which a, b, c turn counter-clockwise; the dot
        // product is positive when that is the side away from inner. For (1,-2,-3), (1,2,-3),
        // (1,2,3) around the origin the cross product is (24,0,0) and the centroid has x = 1,
        // which gives 24. A triangle without area gives 0 and fails too, hence the strict
        // comparison.
        EXPECT_GT((b - a).Cross(c - a).Dot(centroid - inner), 0.0f) << "triangle " << t / 3 << " faces out";
        for (std::size_t k = 0; k < 3; ++k) {
            const CVec3f& n = normals[at(k)];
            EXPECT_NEAR(n.Length(), 1.0f, 1e-5f) << "vertex " << at(k);
            // Tests the side only, not the angle, so flat and smooth normals can both pass. The
            // point inner must lie strictly inside, since a face whose plane contains it would
            // give 0.
            EXPECT_GT(n.Dot(positions[at(k)] - inner), 0.0f) << "vertex " << at(k) << " of triangle " << t / 3;
        }
    }
}

// ---- Generators -----------------------------------------------------------------------------

TEST(SolidGenerators, BlockHasItsCornersFacesAndIndexing)
{
    // Six faces of four corners make 24 shared vertices and 6 * 2 * 3 = 36 indices; without
    // indices each triangle has its own three vertices, 36 in all.
    struct CCase
    {
        bool genIndex, genTextureCoord;
        std::size_t vertices, indices;
    };
    for (const CCase& c :
         {CCase{true, false, 24, 36}, {false, false, 36, 0}, {true, true, 24, 36}, {false, true, 36, 0}}) {
        SCOPED_TRACE(testing::Message() << "indexed " << c.genIndex << ", textured " << c.genTextureCoord);
        Points positions, normals;
        std::vector<CVec2f> uv;
        std::vector<unsigned int> indices{7u}; // appended to, never emptied
        CBlock3D::GetBlockData({0, 0, 0}, 2, 4, 6, c.genIndex, c.genTextureCoord, positions, normals, uv, indices);
        ASSERT_EQ(positions.size(), c.vertices);
        ASSERT_EQ(indices.size(), c.indices + 1);
        EXPECT_EQ(indices[0], 7u);
        EXPECT_EQ(uv.size(), c.genTextureCoord ? c.vertices : 0u);
        const CBox3<float> box = BoxOf(positions);
        EXPECT_EQ(box.Min, CVec3f(-1, -2, -3));
        EXPECT_EQ(box.Max, CVec3f(1, 2, 3));
        // Face 0 lies at −y; corner 6 (+,+,+) is the third vertex of face 1 (+x).
        EXPECT_EQ(normals[0], CVec3f(0, -1, 0));
        // An indexed face takes 4 vertices, so the third one of face 1 is 4 + 2 = 6; an unindexed
        // face takes 6, which makes it 6 + 2 = 8.
        EXPECT_EQ(positions[c.genIndex ? 6 : 8], CVec3f(1, 2, 3));
        if (c.genIndex) {
            EXPECT_EQ(std::vector<unsigned int>(indices.begin() + 1, indices.begin() + 7),
                      (std::vector<unsigned int>{0, 1, 2, 2, 3, 0}));
        }
        if (c.genTextureCoord) {
            EXPECT_EQ(uv[2], CVec2f(1, 1));
        }
        // Without indices this copy is empty once the seeded 7 is dropped, and that is what makes
        // the helper take the positions in threes.
        ExpectClosedOutward(positions, normals, std::vector<unsigned int>(indices.begin() + 1, indices.end()),
                            {0, 0, 0});
    }
}

TEST(SolidGenerators, ConeAndCylinderCountsBoundsAndOutwardNormalsAtSeveralTessellations)
{
    for (int n : {3, 4, 18, 64}) {
        SCOPED_TRACE(testing::Message() << n << " segments");
        // A base away from the origin shows up a generator that ignores it. With radius 2 and
        // height 5 the solids span z from 3 to 8 and reach x = 1 + 2 = 3.
        const CVec3f base(1, 2, 3);
        Points cone, coneNormals;
        CCone3D::GetConeData(base, 2, 5, cone, coneNormals, n);
        // Each segment has one triangle on the side and one in the base, 6 vertices.
        ASSERT_EQ(cone.size(), 6u * unsigned(n));
        EXPECT_EQ(cone[0], CVec3f(1, 2, 8)) << "the apex first";
        const CBox3<float> coneBox = BoxOf(cone);
        // The greatest x is the same at each count because the ring has a vertex on the +x side.
        // The least x is not: with 3 segments it is 1 + 2 * cos 120° = 0, with 4 it is -1.
        EXPECT_NEAR(coneBox.Max.x, 3.0f, 1e-5f);
        EXPECT_NEAR(coneBox.Min.z, 3.0f, 1e-6f);
        EXPECT_NEAR(coneBox.Max.z, 8.0f, 1e-6f);
        ExpectClosedOutward(cone, coneNormals, {}, base + CVec3f(0, 0, 1));

        Points cylinder, cylinderNormals;
        CCylinder3D::GetCylinderData(base, 2, 5, cylinder, cylinderNormals, n);
        // Two side triangles and one in each cap make 12 vertices per segment.
        ASSERT_EQ(cylinder.size(), 12u * unsigned(n));
        const CBox3<float> cylinderBox = BoxOf(cylinder);
        EXPECT_NEAR(cylinderBox.Max.x, 3.0f, 1e-5f);
        EXPECT_NEAR(cylinderBox.Min.z, 3.0f, 1e-6f);
        EXPECT_NEAR(cylinderBox.Max.z, 8.0f, 1e-6f);
        ExpectClosedOutward(cylinder, cylinderNormals, {}, base + CVec3f(0, 0, 2.5f));
    }
}

TEST(SolidGenerators, ConeAndCylinderNormalsByPart)
{
    Points cone, coneNormals;
    // Equal radius and height make the side slope at 45 degrees, so the ring normal has equal x
    // and z parts. The 4 * 3 = 12 side vertices come first, then the 12 of the base.
    CCone3D::GetConeData({0, 0, 0}, 1, 1, cone, coneNormals, 4);
    ASSERT_EQ(cone.size(), 24u);
    EXPECT_EQ(cone[0], CVec3f(0, 0, 1));
    ExpectNear(coneNormals[1], {std::sqrt(0.5f), 0, std::sqrt(0.5f)}, "ring normal of segment 0");
    for (std::size_t i = 12; i < 24; ++i)
        EXPECT_EQ(coneNormals[i], CVec3f(0, 0, -1)) << i;

    Points cylinder, cylinderNormals;
    CCylinder3D::GetCylinderData({0, 0, 0}, 1, 1, cylinder, cylinderNormals, 3);
    ASSERT_EQ(cylinder.size(), 36u);
    // With 3 segments the side takes vertices 0 to 17, the cap at the base 18 to 26 and the top
    // cap 27 to 35.
    for (std::size_t i = 18; i < 27; ++i)
        EXPECT_EQ(cylinderNormals[i], CVec3f(0, 0, -1)) << i;
    for (std::size_t i = 27; i < 36; ++i)
        EXPECT_EQ(cylinderNormals[i], CVec3f(0, 0, 1)) << i;

    Points none, noNormals;
    CCone3D::GetConeData({0, 0, 0}, 1, 1, none, noNormals, 0);
    CCylinder3D::GetCylinderData({0, 0, 0}, 1, 1, none, noNormals, 0);
    EXPECT_TRUE(none.empty());
}

TEST(SolidGenerators, SphereIsIndexedOutwardAndEmptiesItsOutputs)
{
    std::size_t previous = 0;
    for (float precision : {0.5f, 0.01f, 0.002f}) {
        SCOPED_TRACE(testing::Message() << "precision " << precision);
        // Unlike the block generator, this one has to clear what it is given. Each seed would be
        // noticed if it stayed: (9,9,9) is about 14.9 from the centre instead of 2, (5,5) is
        // outside 0 to 1, and one extra index breaks the division by 3.
        Points positions{{9, 9, 9}}, normals{{9, 9, 9}};
        std::vector<unsigned int> indices{99};
        std::vector<CVec2f> uv{{5, 5}};
        const CVec3f centre(1, -2, 3);
        CSphere3D::GetSphereData(centre, precision, 2, positions, normals, indices, &uv);
        ASSERT_GT(positions.size(), 4u);
        ASSERT_EQ(uv.size(), positions.size());
        ASSERT_EQ(indices.size() % 3, 0u);
        EXPECT_GT(indices.size(), previous) << "finer precision, more triangles";
        previous = indices.size();
        // Has to stop the test, since ExpectClosedOutward uses the indices as subscripts without
        // checking them.
        for (unsigned int i : indices)
            ASSERT_LT(i, positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            EXPECT_NEAR((positions[i] - centre).Length(), 2.0f, 1e-5f);
            EXPECT_GE(uv[i].x, 0.0f);
            EXPECT_LE(uv[i].x, 1.0f);
            EXPECT_GE(uv[i].y, 0.0f);
            EXPECT_LE(uv[i].y, 1.0f);
        }
        ExpectClosedOutward(positions, normals, indices, centre);
        const CBox3<float> box = BoxOf(positions);
        EXPECT_NEAR(box.Max.z, 5.0f, 1e-5f);
        EXPECT_NEAR(box.Min.z, 1.0f, 1e-5f);
    }
    // The angle tolerance is the caller's in the extended form.
    Points coarse, fine, normals;
    std::vector<unsigned int> indices;
    // Both calls pass the same precision of 10, so the angle tolerance alone accounts for the
    // difference in vertex count. Nothing reads the shared normals and indices.
    CSphere3D::GetSphereDataEx({0, 0, 0}, 1, 10, 0.8f, coarse, normals, indices, nullptr);
    CSphere3D::GetSphereDataEx({0, 0, 0}, 1, 10, 0.1f, fine, normals, indices, nullptr);
    EXPECT_LT(coarse.size(), fine.size());
    // The faceting refuses a sphere without size instead of answering a degenerate mesh.
    EXPECT_THROW(CSphere3D::GetSphereData({0, 0, 0}, 0.1f, 0.0f, coarse, normals, indices, nullptr), CErrorException);
}

// ---- Shapes ---------------------------------------------------------------------------------

TEST_F(SolidShapes, BlockLayoutsAndColoursFollowItsFlags)
{
    const CColor colour(10, 200, 30, 255);
    struct CCase
    {
        bool genIndex, genTextureCoord, vertexColours;
        std::uint32_t vertices, indices;
        std::uint16_t sets;
        bool tangents;
    };
    // The last two rows differ only in vertex colours: a block with texture coordinates has
    // tangents, and asking for vertex colours as well leaves them out.
    for (const CCase& c : {CCase{true, false, false, 24, 36, 0, false},
                           {false, false, true, 36, 0, 0, false},
                           {true, true, false, 24, 36, 1, true},
                           {true, true, true, 24, 36, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.genIndex << c.genTextureCoord << c.vertexColours);
        const CRefPtr<CBlock3D> block =
            new CBlock3D({0, 0, 0}, 1, 1, 1, colour, c.genIndex, c.genTextureCoord, c.vertexColours);
        CPrimitiveRenderable* r = block->GetOnlyRenderable();
        EXPECT_EQ(block->GetIsGenIndex(), c.genIndex);
        EXPECT_EQ(block->GetIsGenTextureCoord(), c.genTextureCoord);
        EXPECT_EQ(r->PrimitiveType(), OT_TRIANGLE_LIST);
        EXPECT_EQ(r->GetVertexCount(), c.vertices);
        EXPECT_EQ(r->GetIndexCount(), c.indices);
        EXPECT_EQ(r->GetTextureCoordinateCount(), c.sets);
        EXPECT_EQ(r->HasTangent(), c.tangents);
        EXPECT_EQ(Normals(*block).size(), c.vertices);
        std::vector<CColor> colours;
        r->GetColorArray(colours);
        EXPECT_EQ(colours, c.vertexColours ? std::vector<CColor>(c.vertices, colour) : std::vector<CColor>{});
        if (c.genTextureCoord) {
            std::vector<CVec2f> uv;
            r->GetTextureArray(0, uv);
            EXPECT_EQ(uv.size(), c.vertices);
        }
        const CStateSet* states = r->GetStateSet();
        ASSERT_NE(states, nullptr);
        // The colour goes either into the vertices or into the diffuse term of the state set,
        // which otherwise keeps its default.
        EXPECT_EQ(states->GetDiffuse(), c.vertexColours ? CStateSet().GetDiffuse() : colour);
    }
}

TEST_F(SolidShapes, TranslucentColoursBlendBySourceAlphaOnEveryShape)
{
    // The two values on either side of the limit: 254 is the highest alpha that still blends, 255
    // is opaque.
    for (std::uint8_t alpha : {std::uint8_t(254), std::uint8_t(255)}) {
        const CColor colour(100, 100, 100, alpha);
        for (bool vertexColours : {false, true}) {
            SCOPED_TRACE(testing::Message() << "alpha " << int(alpha) << ", vertex colours " << vertexColours);
            const std::vector<CRefPtr<CSimpleVisualNode>> shapes{
                new CBlock3D({0, 0, 0}, 1, 1, 1, colour, true, false, vertexColours),
                new CCone3D({0, 0, 0}, 1, 1, colour, 8, vertexColours),
                new CCylinder3D({0, 0, 0}, 1, 1, colour, 8, vertexColours),
                new CSphere3D({0, 0, 0}, 0.1f, 1, colour, false, vertexColours)};
            for (const CRefPtr<CSimpleVisualNode>& shape : shapes) {
                const CStateSet* states = shape->GetOnlyRenderable()->GetStateSet();
                ASSERT_NE(states, nullptr);
                EXPECT_EQ(states->IsTransparent(), alpha < 255);
                if (alpha < 255) {
                    EXPECT_EQ(states->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
                    EXPECT_EQ(states->GetDestBlendFactor(), SBF_ONE_MINUS_SOURCE_ALPHA);
                }
            }
        }
    }
}

TEST_F(SolidShapes, ConeCylinderAndSphereCarryTheirMeshAndColours)
{
    const CColor colour(1, 2, 3, 200);
    const CRefPtr<CCone3D> cone = new CCone3D({0, 0, 0}, 1, 2, colour, 5, true);
    const CRefPtr<CCylinder3D> cylinder = new CCylinder3D({0, 0, 0}, 1, 2, colour, 5, false);
    const CRefPtr<CSphere3D> sphere = new CSphere3D({0, 0, 0}, 0.05f, 1, colour, true, true);
    EXPECT_EQ(cone->GetOnlyRenderable()->GetVertexCount(), 30u);
    EXPECT_EQ(cylinder->GetOnlyRenderable()->GetVertexCount(), 60u);
    EXPECT_EQ(cone->GetOnlyRenderable()->GetIndexCount(), 0u);
    EXPECT_EQ(cylinder->GetOnlyRenderable()->GetStateSet()->GetAmbient(), colour);

    CPrimitiveRenderable* s = sphere->GetOnlyRenderable();
    Points expected, expectedNormals;
    std::vector<unsigned int> expectedIndices;
    // Runs the generator with the node's own arguments, so positions and indices can be compared
    // without a tolerance. Passing no texture array here also shows that asking for coordinates
    // does not alter the mesh.
    CSphere3D::GetSphereData({0, 0, 0}, 0.05f, 1, expected, expectedNormals, expectedIndices, nullptr);
    EXPECT_EQ(Positions(*sphere), expected);
    std::vector<unsigned int> indices;
    s->GetIndexArray(indices);
    EXPECT_EQ(indices, expectedIndices);
    std::vector<CColor> colours;
    s->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(expected.size(), colour));
    EXPECT_TRUE(s->HasTangent());
    EXPECT_EQ(s->GetTextureCoordinateCount(), 1u);
    EXPECT_FALSE(sphere->GetIsGenIndex());
    EXPECT_FALSE(sphere->GetIsGenTextureCoord());
}

TEST_F(SolidShapes, SegmentCountsOfZeroGiveNothingAndNegativeOnesAreRefused)
{
    const CRefPtr<CCone3D> cone = new CCone3D({0, 0, 0}, 1, 1, CColor::Red, 0, false);
    const CRefPtr<CCylinder3D> cylinder = new CCylinder3D({0, 0, 0}, 1, 1, CColor::Red, 0, true);
    EXPECT_EQ(cone->GetOnlyRenderable()->GetVertexCount(), 0u);
    EXPECT_EQ(cylinder->GetOnlyRenderable()->GetVertexCount(), 0u);
    // The temporary CRefPtr takes the node if no exception comes, so a failing expectation does
    // not leak it. The type differs from the CErrorException that a sphere of radius 0 gives.
    EXPECT_THROW(CRefPtr<CCone3D>(new CCone3D({0, 0, 0}, 1, 1, CColor::Red, -1, false)), std::length_error);
    EXPECT_THROW(CRefPtr<CCylinder3D>(new CCylinder3D({0, 0, 0}, 1, 1, CColor::Red, -3, true)), std::length_error);
}

TEST_F(SolidShapes, MovingReplacesOnlyThePositions)
{
    // Texture coordinates without vertex colours is the block layout that has tangents, so the
    // comparison below is not between two empty arrays.
    const CRefPtr<CBlock3D> block = new CBlock3D({0, 0, 0}, 2, 2, 2, CColor::Red, true, true, false);
    CPrimitiveRenderable* r = block->GetOnlyRenderable();
    std::vector<CVec2f> uvBefore, uvAfter;
    Points tangentsBefore, tangentsAfter;
    r->GetTextureArray(0, uvBefore);
    r->GetTangentArray(tangentsBefore);
    const Points normalsBefore = Normals(*block);
    block->UpdatePosition({10, 0, 0});
    r->GetTextureArray(0, uvAfter);
    r->GetTangentArray(tangentsAfter);
    EXPECT_EQ(uvAfter, uvBefore);
    EXPECT_EQ(tangentsAfter, tangentsBefore);
    EXPECT_EQ(Normals(*block), normalsBefore);
    EXPECT_EQ(r->GetIndexCount(), 36u);
    // Half the edge of 2 is 1, so the centre at x = 10 puts the least x at 9. The node's own
    // bounds are a second value that must change along with the stored vertices.
    EXPECT_EQ(BoxOf(Positions(*block)).Min, CVec3f(9, -1, -1));
    EXPECT_EQ(block->GetBoundingBox().Min, CVec3f(9, -1, -1)) << "the node's bounds follow";

    const CColor colour(5, 6, 7);
    // Repeats the move on a layout with vertex colours. The apex is vertex 0 and stands one height
    // above the base, at 5 + 1 = 6.
    const CRefPtr<CCone3D> cone = new CCone3D({0, 0, 0}, 1, 1, colour, 6, true);
    const Points coneNormals = Normals(*cone);
    cone->UpdatePosition({0, 0, 5});
    EXPECT_EQ(Positions(*cone)[0], CVec3f(0, 0, 6));
    EXPECT_EQ(Normals(*cone), coneNormals);
    std::vector<CColor> colours;
    cone->GetOnlyRenderable()->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(36, colour));
}

TEST_F(SolidShapes, TexturingABuiltBlockKeepsItsVertexColours)
{
    const CColor colour(40, 50, 60, 255);
    for (bool vertexColours : {false, true}) {
        SCOPED_TRACE(testing::Message() << "vertex colours " << vertexColours);
        const CRefPtr<CBlock3D> block = new CBlock3D({0, 0, 0}, 1, 1, 1, colour, false, false, vertexColours);
        // Adding a texture set changes the vertex layout of a finished mesh, so normals and
        // colours have to be carried over. No tangents appear, unlike in a block constructed with
        // coordinates and no vertex colours.
        block->GenerateTextureCoords(0);
        CPrimitiveRenderable* r = block->GetOnlyRenderable();
        EXPECT_TRUE(block->GetIsGenTextureCoord());
        EXPECT_EQ(r->GetTextureCoordinateCount(), 1u);
        EXPECT_FALSE(r->HasTangent());
        std::vector<CVec2f> uv;
        r->GetTextureArray(0, uv);
        ASSERT_EQ(uv.size(), 36u);
        EXPECT_EQ(uv[2], CVec2f(1, 1));
        EXPECT_EQ(Normals(*block).size(), 36u);
        std::vector<CColor> colours;
        r->GetColorArray(colours);
        EXPECT_EQ(colours, vertexColours ? std::vector<CColor>(36, colour) : std::vector<CColor>{});
    }
}

TEST_F(SolidShapes, TheOneRenderableCanBeNeitherAddedToNorRemoved)
{
    const CRefPtr<CBlock3D> block = new CBlock3D({0, 0, 0}, 1, 1, 1, CColor::Red, true, false, false);
    CVisualNode* node = block.get();
    const CRefPtr<CPrimitiveRenderable> other = new CPrimitiveRenderable(false);
    EXPECT_THROW(node->AddRenderable(other.get()), CErrorException);
    EXPECT_THROW(node->RemoveRenderable(block->GetOnlyRenderable()), CErrorException);
    EXPECT_THROW(node->RemoveAll(), CErrorException);
    // The refused calls must leave the node as it was, with the very same renderable.
    ASSERT_EQ(node->GetRenderableCount(), 1u);
    EXPECT_EQ(node->GetRenderable(0), block->GetOnlyRenderable());
}

} // namespace
} // namespace kbe
