// The pick tests of the batch implementations over one render operation or vertex range:
// where along the ray a point, segment or triangle counts as hit, which hit the record keeps,
// the normal it records, and the frustum containment tests.

#include "Support/TestBackend.h"

#include <Brannick/GBatchHitTest.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GVertexIndexData.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Runs ray and frustum tests against small hand-made geometry and checks the verdict, distance,
// hit point and normal. Operation turns a position list into a mesh source and wraps its vertex
// data in an unindexed render operation, which the tests hand to the pick functions. A result
// record is both input and output: a hit already stored in it limits what a later call accepts, so
// tests use a new record unless they check that effect.
class BatchHitTest : public ::testing::Test
{
protected:
    /// A render operation of the type over new unindexed vertices.
    CRenderOperation Operation(EnPrimitiveType type, const std::vector<CVec3<float>>& positions)
    {
        CRefPtr<CMeshSource> source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
        source->Initialise(positions.data(), unsigned(positions.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
                           0);
        // Holds a reference to the source until the fixture goes, so the vertex data that the
        // returned operation refers to outlives this function.
        m_sources.push_back(source);
        CRenderOperation operation;
        operation.vertexData = source->GetVertexData();
        operation.useIndexes = false;
        operation.primitiveType = type;
        return operation;
    }

    CTestBackend m_backend;
    // Declared after the backend and therefore destroyed before it, so the sources are released
    // while the backend still exists.
    std::vector<CRefPtr<CMeshSource>> m_sources;
};

TEST_F(BatchHitTest, PointsAndSegmentsAreHitWithinTheToleranceAheadOfTheStartAndBeforeTheEnd)
{
    // The distance between start and end, 20, bounds the hits: the point at x = 21 is refused
    // despite a tolerance of 100, and so is the one at x = -1.
    const CRay3f alongX({0, 0, 0}, {20, 0, 0});
    struct Case
    {
        const char* name;
        CRay3f ray;
        EnPrimitiveType type;
        std::vector<CVec3<float>> vertices;
        float tolerance;
        // Tolerance gained per unit of distance along the ray. With 0.01 a point at distance 10 is
        // allowed 0.1, so an offset of 0.099 hits and one of 0.11 misses.
        float perDistance;
        bool hit;
        // Compared for expected hits; a miss must leave the record at the largest float.
        float distance;
    };
    // Nearest means nearest along the ray: of the three points, the one at x = 3 wins although it
    // lies 0.5 aside and the other two lie exactly on the ray. The vertices of the type 4 row also
    // lie on the ray, so its miss can come from the type alone.
    const Case cases[] = {
        {"point on a ray of length 0", CRay3f({1, 0, 0}, {1, 0, 0}), OT_POINT_LIST, {{1, 0, 0}}, 5, 0, false, 0},
        {"point behind the start", alongX, OT_POINT_LIST, {{-1, 0, 0}}, 100, 0, false, 0},
        {"point past the end", alongX, OT_POINT_LIST, {{21, 0, 0}}, 100, 0, false, 0},
        {"point within the tolerance of its distance", alongX, OT_POINT_LIST, {{10, 0.099f, 0}}, 0, 0.01f, true, 10},
        {"point beyond the tolerance of its distance", alongX, OT_POINT_LIST, {{10, 0.11f, 0}}, 0, 0.01f, false, 0},
        {"the nearest of several points", alongX, OT_POINT_LIST, {{8, 0, 0}, {3, 0.5f, 0}, {5, 0, 0}}, 1, 0, true, 3},
        {"segment across the ray", alongX, OT_LINE_LIST, {{4, -1, 0}, {4, 1, 0}}, 0, 0, true, 4},
        {"segment on a ray of length 0",
         CRay3f({4, 0, 0}, {4, 0, 0}),
         OT_LINE_LIST,
         {{4, -1, 0}, {4, 1, 0}},
         5,
         0,
         false,
         0},
        {"primitive type 4",
         alongX,
         static_cast<EnPrimitiveType>(4),
         {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}},
         100,
         0,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, since a distance left by an earlier case could reject a
        // farther hit.
        RaySceneQueryResult result;
        EXPECT_EQ(
            IntersectRayWithRenderOperation(c.ray, result, c.tolerance, c.perDistance, Operation(c.type, c.vertices)),
            c.hit);
        if (c.hit)
            EXPECT_FLOAT_EQ(result.distance, c.distance);
        else
            EXPECT_EQ(result.distance, std::numeric_limits<float>::max());
    }
}

// Rounding can put |v|² just below t² for a point on the ray; that is a gap of 0, which a
// tolerance above the rounding takes, not a gap that none does.
TEST_F(BatchHitTest, PointsOnASlantedRayAreAllHitWithinTheSmallestTolerance)
{
    // The squared length of this ray is about 88, where neighbouring floats are about 8e-6 apart.
    // The root of one such step is about 0.003, so the tolerance of 0.02 leaves room for several
    // steps of rounding.
    const CVec3<float> start(0.1f, 0.2f, 0.3f), end(7.3f, -2.1f, 5.9f);
    const CRay3f ray(start, end);
    int missed = 0;
    for (int i = 1; i < 200; ++i) {
        const CVec3<float> point = start + (end - start) * (float(i) / 200.0f);
        RaySceneQueryResult result;
        // Adds 1 for a miss, so a failure reports how many of the 199 points were lost instead of
        // the first one.
        missed += !IntersectRayWithRenderOperation(ray, result, 0.02f, 0, Operation(OT_POINT_LIST, {point}));
    }
    EXPECT_EQ(missed, 0);
}

TEST_F(BatchHitTest, ASegmentFartherThanTheRecordedPointIsRejected)
{
    const CRay3f ray({0, 0, 0}, {20, 0, 0});
    // Both calls share this record. The point leaves distance 3 in it, so the segment at x = 6,
    // which crosses the ray exactly, must neither count as a hit nor alter what is stored.
    RaySceneQueryResult result;
    ASSERT_TRUE(IntersectRayWithRenderOperation(ray, result, 0.5f, 0, Operation(OT_POINT_LIST, {{3, 0, 0}})));
    EXPECT_FALSE(
        IntersectRayWithRenderOperation(ray, result, 0.5f, 0, Operation(OT_LINE_LIST, {{6, -1, 0}, {6, 1, 0}})));
    EXPECT_FLOAT_EQ(result.distance, 3);
    EXPECT_EQ(result.hitPoint, CVec3<float>(3, 0, 0));
}

TEST_F(BatchHitTest, TrianglesRecordTheirUnitNormalAndTheLaterOfEqualDistancesWins)
{
    const CRay3f ray({0.2f, 0.2f, 5}, {0.2f, 0.2f, -5});
    RaySceneQueryResult result;
    // Both at z = 0, wound apart: the second one met replaces the first one's normal.
    ASSERT_TRUE(IntersectRayWithRenderOperation(
        ray, result, 0, 0,
        Operation(OT_TRIANGLE_LIST, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 2, 0}, {2, 0, 0}})));
    EXPECT_FLOAT_EQ(result.distance, 5);
    EXPECT_EQ(result.hitPoint, CVec3<float>(0.2f, 0.2f, 0));
    // From the first corner, the first triangle's edges give (2,0,0) x (0,2,0) = (0,0,4), which
    // points up. The second triangle swaps its last two corners and flips the sign, so -1 proves
    // that the later one was recorded.
    EXPECT_EQ(result.hitNormal, CVec3<float>(0, 0, -1));

    // Too small for a direction of its own: the zero normal.
    RaySceneQueryResult tiny;
    // Edges of 1e-4 give a cross product of length 1e-8. The hit itself must still count; the
    // direction is what is given up.
    const CRay3f onTiny({0.2e-4f, 0.2e-4f, 5}, {0.2e-4f, 0.2e-4f, -5});
    ASSERT_TRUE(IntersectRayWithRenderOperation(
        onTiny, tiny, 0, 0, Operation(OT_TRIANGLE_LIST, {{0, 0, 0}, {1e-4f, 0, 0}, {0, 1e-4f, 0}})));
    EXPECT_EQ(tiny.hitNormal, CVec3<float>());

    // Beyond the ray's end nothing is hit.
    RaySceneQueryResult shortRay;
    // The ray stops at z = 1 after 4 units, while the triangle lies 5 units from its start.
    EXPECT_FALSE(IntersectRayWithRenderOperation(CRay3f({0.2f, 0.2f, 5}, {0.2f, 0.2f, 1}), shortRay, 0, 0,
                                                 Operation(OT_TRIANGLE_LIST, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}})));
}

TEST_F(BatchHitTest, FrustumTestsCountPrimitivesInsideAndVerticesOfARange)
{
    CFrustum frustum;
    frustum.SetByBox(CBox3<float>({-1, -1, -1}, {1, 1, 1}), {0, 0, -1});
    const CRay3f ray = frustum.Ray();
    struct Case
    {
        const char* name;
        EnPrimitiveType type;
        std::vector<CVec3<float>> vertices;
        bool any;
    };
    // Neither end of the crossing segment and no corner of the surrounding triangle lies within
    // the box from -1 to 1, so testing vertices alone would miss both. The type 4 row has both
    // vertices inside and still must not count.
    const Case cases[] = {
        {"a point inside", OT_POINT_LIST, {{5, 5, 5}, {0.5f, 0, 0}}, true},
        {"points outside", OT_POINT_LIST, {{5, 5, 5}, {-5, 0, 0}}, false},
        {"a segment crossing", OT_LINE_STRIP, {{-5, 0, 0}, {5, 0, 0}}, true},
        {"a triangle around", OT_TRIANGLE_LIST, {{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}, true},
        {"a triangle aside", OT_TRIANGLE_FAN, {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, false},
        {"primitive type 4", static_cast<EnPrimitiveType>(4), {{0, 0, 0}, {0.1f, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAnyPrimitiveInFrustum(ray, frustum, Operation(c.type, c.vertices)), c.any);
    }

    CRenderOperation points = Operation(OT_POINT_LIST, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {3, 0, 0}});
    // The numbers are a first vertex and a count: 0 and 2 cover the two vertices inside, while 1
    // and 2 take in the one at x = 3.
    EXPECT_TRUE(AreAllVerticesInFrustum(points.vertexData, 0, 2, frustum));
    EXPECT_FALSE(AreAllVerticesInFrustum(points.vertexData, 1, 2, frustum));
    // An empty range has no vertex that could lie outside, so it counts as contained.
    EXPECT_TRUE(AreAllVerticesInFrustum(points.vertexData, 2, 0, frustum));
    // Vertices the buffer does not hold cannot be shown inside.
    EXPECT_FALSE(AreAllVerticesInFrustum(points.vertexData, 1, 5, frustum));
    // Missing positions or a null buffer refuse even an empty range, unlike the empty range on a
    // filled buffer above.
    CVertexBufferData noPositions;
    EXPECT_FALSE(AreAllVerticesInFrustum(&noPositions, 0, 0, frustum));
    EXPECT_FALSE(AreAllVerticesInFrustum(nullptr, 0, 0, frustum));
}

} // namespace
} // namespace kbe
