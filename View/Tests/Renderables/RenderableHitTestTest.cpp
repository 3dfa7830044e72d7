/*
 * Compares the hit tests of CPrimitiveRenderable with a slow, plain second implementation.
 * Assemble turns positions and indices into separate points, segments or triangles, and the Brute
 * functions loop over those one at a time to get the expected answer. Two tests do this over 300
 * random meshes each; the others pin down small hand-made cases such as ray ends, empty draws and
 * records that already hold a nearer hit. The Brute functions call CHitTestHelper and CFrustum for
 * the geometry of a single primitive, so the comparison mainly examines the walk over the
 * primitives, the tolerances and the choice of the nearest hit.
 */
#include "Support/RandomGeometry.h"
#include "Support/TestBackend.h"

#include <Brannick/GFrustum.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

constexpr float c_largest = std::numeric_limits<float>::max();

/// The primitives of a draw, assembled from plain arrays the way the GPU does it.
std::vector<std::vector<CVec3f>> Assemble(EnPrimitiveType type, const std::vector<CVec3f>& positions,
                                          const std::vector<unsigned>& indices)
{
    // Without indices the positions are taken in order; otherwise each index picks one, and a
    // repeated index repeats the vertex. The cases below then need not know which it was.
    std::vector<CVec3f> v;
    if (indices.empty())
        v = positions;
    else
        for (unsigned i : indices)
            v.push_back(positions[i]);
    std::vector<std::vector<CVec3f>> primitives;
    const std::size_t n = v.size();
    switch (type) {
    case OT_POINT_LIST:
        for (const CVec3f& p : v)
            primitives.push_back({p});
        break;
    case OT_LINE_LIST:
        // A vertex left over at the end is dropped. The bound is written i + 1 < n because n is
        // unsigned and n - 1 would wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < n; i += 2)
            primitives.push_back({v[i], v[i + 1]});
        break;
    case OT_LINE_STRIP:
        for (std::size_t i = 0; i + 1 < n; ++i)
            primitives.push_back({v[i], v[i + 1]});
        break;
    case OT_TRIANGLE_LIST:
        for (std::size_t i = 0; i + 2 < n; i += 3)
            primitives.push_back({v[i], v[i + 1], v[i + 2]});
        break;
    case OT_TRIANGLE_STRIP:
        // Every odd triangle swaps its first two corners so that the whole strip keeps one
        // winding: four vertices give (0, 1, 2) and (2, 1, 3). Without the swap, face modes and
        // hit normals would flip on every second triangle.
        for (std::size_t i = 0; i + 2 < n; ++i)
            primitives.push_back(i % 2 == 0 ? std::vector<CVec3f>{v[i], v[i + 1], v[i + 2]}
                                            : std::vector<CVec3f>{v[i + 1], v[i], v[i + 2]});
        break;
    case OT_TRIANGLE_FAN:
        for (std::size_t i = 1; i + 1 < n; ++i)
            primitives.push_back({v[0], v[i], v[i + 1]});
        break;
    }
    return primitives;
}

/// A ray pick by the formulas themselves, over every primitive. size: the drawn point size
/// or line width, 0 for the plain test without it.
struct CBruteRayHit
{
    bool hit = false;
    // Stays at c_largest on a miss, the value the random test also starts its own distance with,
    // so misses compare equal too.
    float distance = c_largest;
    // Set for triangles only; a point or line hit leaves it as constructed.
    CVec3f normal;
};

// Tries every primitive and keeps the candidate with the smallest distance t along the ray. The
// comparison is strict, so of two equally near primitives the earlier one stays. The direction is
// normalised first, which makes t a length that can be held against the length of the ray.
CBruteRayHit BruteRay(const std::vector<std::vector<CVec3f>>& primitives, const CRay3f& ray, float a, float b,
                      float size, EnFaceMode faceMode)
{
    CBruteRayHit best;
    CVec3f direction = ray.end - ray.start;
    const float length = direction.Normalize(1.1920929e-7f);
    // The allowed distance from the ray grows with x, the distance along it. With a = 0.2, b =
    // 0.05, a factor of 0.05 and x = 2, the plain test allows 0.3; at size 3 another (0.1 + 0.2) *
    // 3 * 0.5 = 0.45 is added, 0.75 in all.
    const auto tolerance = [&](float x) {
        return size > 0.0f ? (x * ray.sizeToleranceFactor + a) * size * 0.5f + x * b + a : x * b + a;
    };
    for (const std::vector<CVec3f>& p : primitives) {
        float t = c_largest, d = c_largest;
        bool candidate = false;
        if (p.size() == 1) {
            const CVec3f v = p[0] - ray.start;
            t = v.Dot(direction);
            // Pythagoras: the squared distance to the start less the squared part along the ray.
            // The difference of two nearly equal numbers is done in double, tiny results count as
            // 0, and the max keeps a negative rest away from the square root.
            const double d2 = double(v.SquaredLength()) - double(t) * t;
            d = std::fabs(d2) <= 0.001 ? 0.0f : float(std::sqrt(std::max(d2, 0.0)));
            candidate = t >= 0 && t < length && d <= tolerance(t);
        } else if (p.size() == 2) {
            float u = 0;
            d = CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, p[0], p[1], t, u);
            candidate = t >= 0 && t < length && d <= tolerance(t);
        } else {
            const CVec3f corners[3] = {p[0], p[1], p[2]};
            // Triangles need no tolerance, and unlike points and lines they may lie exactly at the
            // ray's end.
            candidate = CHitTestHelper::IntersectRayTriangle(ray.start, direction, corners, t, faceMode) && t <= length;
        }
        if (candidate && t < best.distance) {
            best = {true, t, {}};
            if (p.size() == 3)
                best.normal = (p[1] - p[0]).Cross(p[2] - p[0]);
        }
    }
    return best;
}

/// Whether the frustum sees (any) or holds (whole) the primitives, by the formulas themselves.
bool BruteFrustum(const std::vector<std::vector<CVec3f>>& primitives, const CFrustum& frustum, bool whole,
                  EnFaceMode faceMode)
{
    // The whole test fails at the first primitive with a corner outside; the other one succeeds at
    // the first primitive seen. A loop that runs to its end therefore answers whole itself, which
    // is true for an empty list. A segment that crosses the frustum with both ends outside is seen
    // but not held. The face mode matters only for seeing, not for holding.
    for (const std::vector<CVec3f>& p : primitives) {
        bool outsidePart = false;
        for (const CVec3f& corner : p)
            outsidePart = outsidePart || frustum.ContainsPoint(corner) == CP_OUTSIDE;
        bool seen = false;
        if (p.size() == 1)
            seen = !outsidePart;
        else if (p.size() == 2)
            seen = frustum.ContainsLineSegment(p[0], p[1]) != CP_OUTSIDE;
        else {
            const CVec3f corners[3] = {p[0], p[1], p[2]};
            seen = CHitTestHelper::IsTriangleVisible(corners, &frustum, frustum.Ray(), faceMode);
        }
        if (whole && outsidePart)
            return false;
        if (!whole && seen)
            return true;
    }
    return whole;
}

// best ranks the candidates, while along is the distance along the ray that belongs to the best
// one, not the smallest of all.
struct CBruteFrustumHit
{
    bool hit = false;
    float best = c_largest;
    float along = c_largest;
};

CBruteFrustumHit BruteFrustumPick(const std::vector<std::vector<CVec3f>>& primitives, const CFrustum& frustum,
                                  EnFaceMode faceMode)
{
    CBruteFrustumHit result;
    const CRay3f ray = frustum.Ray();
    CVec3f direction = ray.end - ray.start;
    const float length = direction.Normalize(1.1920929e-7f);
    // A hit is noted even when its measure does not beat the best so far.
    const auto offer = [&](float measure, float along) {
        result.hit = true;
        if (measure < result.best) {
            result.best = measure;
            result.along = along;
        }
    };
    for (const std::vector<CVec3f>& p : primitives) {
        if (p.size() == 1) {
            if (frustum.ContainsPoint(p[0]) == CP_OUTSIDE)
                continue;
            // foot is the point's projection onto the ray's line. The measure adds the way from
            // the line to the point and the way along it, so a point 1 off the axis and 2 along it
            // gets 3 and loses to one on the axis at 2.5.
            const CVec3f foot = ray.start + direction * (p[0] - ray.start).Dot(direction);
            offer((foot - p[0]).Length() + (ray.start - foot).Length(), (ray.start - foot).Length());
        } else if (p.size() == 2) {
            if (frustum.ContainsLineSegment(p[0], p[1]) == CP_OUTSIDE)
                continue;
            float s = 0, u = 0;
            const float d = CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, p[0], p[1], s, u);
            offer(d + s, s);
        } else {
            const CVec3f corners[3] = {p[0], p[1], p[2]};
            float t = 0;
            // A triangle the ray goes through counts with the ray distance alone, and its edges
            // are not looked at.
            if (CHitTestHelper::IntersectRayTriangle(ray.start, direction, corners, t, faceMode) && t <= length) {
                offer(t, t);
                continue;
            }
            // Otherwise each edge offers its point nearest to the ray, provided that point lies
            // inside the frustum. u is a length from the edge's first corner, hence the normalised
            // direction. The face mode plays no part here, so a triangle turned away can still be
            // picked by an edge.
            for (int i = 0; i < 3; ++i) {
                const CVec3f& from = corners[i];
                const CVec3f& to = corners[(i + 1) % 3];
                float s = 0, u = 0;
                const float d = CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, from, to, s, u);
                if (frustum.ContainsPoint(from + (to - from).Normalized(1.1920929e-7f) * u) != CP_OUTSIDE)
                    offer(d + s, s);
            }
        }
    }
    return result;
}

// Keeps the plain arrays beside the renderable built from them, so that Assemble works from the
// same input without asking the renderable.
struct CMesh
{
    EnPrimitiveType type;
    std::vector<CVec3f> positions;
    std::vector<unsigned> indices;
    CRefPtr<CPrimitiveRenderable> renderable;
};

CMesh RandomMesh(test::CRandomGeometry& random, EnPrimitiveType type, bool indexed, bool singleStream)
{
    CMesh mesh{type, {}, {}, {}};
    const int vertices = 3 + int(random.Uniform(0, 9));
    for (int i = 0; i < vertices; ++i)
        mesh.positions.push_back(random.Point(-1, 1));
    // The upper bound stays just below the vertex count, so cutting to an integer cannot give an
    // index past the end: with 5 vertices, 4.99 becomes 4. There may be as few as 2 indices, too
    // few for any triangle, which exercises draws without a whole primitive.
    if (indexed)
        for (int i = 0, n = 2 + int(random.Uniform(0, 12)); i < n; ++i)
            mesh.indices.push_back(unsigned(random.Uniform(0, float(vertices) - 0.01f)));
    mesh.renderable = singleStream ? new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false)
                                   : new CPrimitiveRenderable(false);
    mesh.renderable->SetVertexArray(mesh.positions, false);
    mesh.renderable->SetIndexArray(mesh.indices, false);
    mesh.renderable->SetPrimitiveType(type);
    return mesh;
}

const EnPrimitiveType c_types[] = {OT_POINT_LIST,    OT_LINE_LIST,      OT_LINE_STRIP,
                                   OT_TRIANGLE_LIST, OT_TRIANGLE_STRIP, OT_TRIANGLE_FAN};

class RenderableHitTests : public ::testing::Test
{
protected:
    // Made anew for each test, and destroyed after the renderables that the test body holds.
    CTestBackend m_backend;
};

// Ray picks over small random meshes of every primitive type, indexed and unindexed, against
// the same formulas applied primitive by primitive.
TEST_F(RenderableHitTests, RayPicksFindTheNearestPrimitiveLikeBruteForce)
{
    test::CRandomGeometry random(2024);
    int hits = 0;
    for (int round = 0; round < 300; ++round) {
        const EnPrimitiveType type = c_types[round % 6];
        CMesh mesh = RandomMesh(random, type, round % 2 == 0, round % 3 == 0);
        SCOPED_TRACE("round " + std::to_string(round) + ", type " + std::to_string(type));
        const std::vector<std::vector<CVec3f>> primitives = Assemble(type, mesh.positions, mesh.indices);
        CRay3f ray(random.Point(-2, 2), random.Point(-2, 2));
        ray.sizeToleranceFactor = 0.05f;
        CStateSet* stateSet = mesh.renderable->GetOrCreateStateSet();
        stateSet->SetPointSize(3.0f);
        stateSet->SetLineWidth(2.0f);
        stateSet->SetFaceMode(EnFaceMode(round % 3));
        // Triangles get the line width as well, but BruteRay does not use a size for them.
        const float size = type == OT_POINT_LIST ? 3.0f : 2.0f;

        const CBruteRayHit plain = BruteRay(primitives, ray, 0.2f, 0.05f, 0.0f, stateSet->GetFaceMode());
        float distance = c_largest;
        EXPECT_EQ(mesh.renderable->CheckIntersectImpl(ray, distance, 0.2f, 0.05f), plain.hit);
        EXPECT_NEAR(distance, plain.distance, 1e-5f * std::max(1.0f, plain.distance));

        const CBruteRayHit sized = BruteRay(primitives, ray, 0.2f, 0.05f, size, stateSet->GetFaceMode());
        RaySceneQueryResult result;
        EXPECT_EQ(mesh.renderable->CheckIntersectImplEX(ray, result, 0.2f, 0.05f), sized.hit);
        if (!sized.hit)
            continue;
        ++hits;
        EXPECT_NEAR(result.distance, sized.distance, 1e-5f);
        CVec3f direction = ray.end - ray.start;
        direction.Normalize();
        // The hit point lies on the ray at the hit distance, even if the point or line that was
        // hit is a little off the ray.
        EXPECT_NEAR((result.hitPoint - (ray.start + direction * sized.distance)).Length(), 0.0f, 1e-5f);
        EXPECT_EQ(result.hitNormal, sized.normal) << "the hit triangle's unnormalised normal";
    }
    EXPECT_GT(hits, 60) << "the rays must hit often enough to mean something";
}

TEST_F(RenderableHitTests, FrustumTestsAgreeWithBruteForce)
{
    test::CRandomGeometry random(77);
    // Rounds in which the expected answer is true. The minimums at the end keep the test from
    // passing on meshes that are nearly all outside; held also counts meshes without a whole
    // primitive.
    int seen = 0, held = 0;
    for (int round = 0; round < 300; ++round) {
        const EnPrimitiveType type = c_types[round % 6];
        CMesh mesh = RandomMesh(random, type, round % 2 == 1, round % 4 == 0);
        SCOPED_TRACE("round " + std::to_string(round) + ", type " + std::to_string(type));
        const std::vector<std::vector<CVec3f>> primitives = Assemble(type, mesh.positions, mesh.indices);
        CFrustum frustum;
        frustum.SetByBox(random.Box(-1.5f, 0.5f, 0.5f, 2.5f), {0, 0, -1});
        const EnFaceMode faceMode = EnFaceMode(round % 3);
        mesh.renderable->GetOrCreateStateSet()->SetFaceMode(faceMode);

        for (const bool whole : {false, true}) {
            // With vertices but no whole primitive, everything (nothing) lies inside.
            const bool expected = BruteFrustum(primitives, frustum, whole, faceMode);
            EXPECT_EQ(mesh.renderable->CheckInFrustumImpl(frustum.Ray(), frustum, whole), expected)
                << "whole " << whole;
            (whole ? held : seen) += expected;
        }
        const CBruteFrustumHit pick = BruteFrustumPick(primitives, frustum, faceMode);
        RaySceneQueryResult result;
        const bool whole = BruteFrustum(primitives, frustum, true, faceMode);
        EXPECT_EQ(mesh.renderable->CheckInFrustumImplEx(frustum, result, false), pick.hit);
        if (pick.hit) {
            EXPECT_NEAR(result.distance, pick.best, 1e-5f);
            EXPECT_NEAR(result.frustumDistance, pick.along, 1e-5f);
        }
        RaySceneQueryResult wholeResult;
        // A single corner outside must make the pick for whole meshes refuse, whatever the ray
        // meets.
        if (!whole) {
            EXPECT_FALSE(mesh.renderable->CheckInFrustumImplEx(frustum, wholeResult, true));
        }
    }
    EXPECT_GT(seen, 50);
    EXPECT_GT(held, 5);
}

/// A renderable of the given positions and type.
CRefPtr<CPrimitiveRenderable> Make(EnPrimitiveType type, const std::vector<CVec3f>& positions)
{
    CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
    renderable->SetVertexArray(positions, false);
    renderable->SetPrimitiveType(type);
    return renderable;
}

TEST_F(RenderableHitTests, RayEndsAndZeroLengthRays)
{
    const CRefPtr<CPrimitiveRenderable> point = Make(OT_POINT_LIST, {{0, 0, 5}});
    float distance = c_largest;
    EXPECT_FALSE(point->CheckIntersectImpl(CRay3f({0, 0, 0}, {0, 0, 5}), distance, 0.1f, 0.0f))
        << "a point exactly at the ray's end is not hit";
    EXPECT_TRUE(point->CheckIntersectImpl(CRay3f({0, 0, 0}, {0, 0, 5.5f}), distance, 0.1f, 0.0f));
    EXPECT_FLOAT_EQ(distance, 5.0f);
    // The tolerance of 10 would accept almost anything, so only the missing length can be the
    // reason for the refusal.
    EXPECT_FALSE(point->CheckIntersectImpl(CRay3f({0, 0, 5}, {0, 0, 5}), distance, 10.0f, 10.0f)) << "zero length";
    float nearer = 1.0f;
    EXPECT_FALSE(point->CheckIntersectImpl(CRay3f({0, 0, 0}, {0, 0, 9}), nearer, 0.1f, 0.0f))
        << "only what is nearer than the distance given";

    const CRefPtr<CPrimitiveRenderable> triangle = Make(OT_TRIANGLE_LIST, {{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}});
    triangle->GetOrCreateStateSet()->SetFaceMode(FM_FRONT_AND_BACK);
    // The distance is both limit and result. It still holds 5 from the point above, and a triangle
    // at 5 would not be nearer than that.
    distance = c_largest;
    EXPECT_TRUE(triangle->CheckIntersectImpl(CRay3f({0, 0, 0}, {0, 0, 5}), distance, 0.0f, 0.0f))
        << "a triangle exactly at the ray's end is hit";
    EXPECT_FLOAT_EQ(distance, 5.0f);
}

// The size-dependent part of the tolerance, (t·k + a)·size·0.5, grows with the point size.
TEST_F(RenderableHitTests, LargerPointsAreEasierToHit)
{
    // The point lies 0.25 off the ray. With t = 4, k = 0.0125 and a = 0.1, the formula plus a
    // gives 0.15 * 0.5 + 0.1 = 0.175 at size 1, which falls short, and 0.15 * 2 + 0.1 = 0.4 at
    // size 4, which reaches it.
    const CRefPtr<CPrimitiveRenderable> point = Make(OT_POINT_LIST, {{0.25f, 0, 4}});
    CRay3f ray({0, 0, 0}, {0, 0, 10});
    ray.sizeToleranceFactor = 0.0125f; // (4·k + a)·0.5 = 0.125 at size 1, 0.5 at size 4
    RaySceneQueryResult result;
    EXPECT_FALSE(point->CheckIntersectImplEX(ray, result, 0.1f, 0.0f)) << "0.225 at size 1";
    point->GetOrCreateStateSet()->SetPointSize(4.0f);
    EXPECT_TRUE(point->CheckIntersectImplEX(ray, result, 0.1f, 0.0f)) << "0.6 at size 4";
    EXPECT_FLOAT_EQ(result.distance, 4.0f);
    EXPECT_EQ(result.hitPoint, CVec3f(0, 0, 4));

    // Here the two calls differ: CheckIntersectImpl answers false when the given distance is
    // already nearer, while this one reports the hit and leaves the record alone.
    RaySceneQueryResult nearer;
    nearer.distance = 1.0f;
    EXPECT_TRUE(point->CheckIntersectImplEX(ray, nearer, 0.1f, 0.0f)) << "a hit even when the record is nearer";
    EXPECT_EQ(nearer.distance, 1.0f);
    EXPECT_EQ(nearer.hitPoint.x, c_largest) << "the record keeps its nearer hit";
}

TEST_F(RenderableHitTests, FrustumTestsWithoutPrimitives)
{
    CFrustum frustum;
    frustum.SetByBox(CBox3<float>({-1, -1, -1}, {1, 1, 1}), {0, 0, -1});
    const CRefPtr<CPrimitiveRenderable> empty = new CPrimitiveRenderable;
    EXPECT_FALSE(empty->CheckInFrustumImpl(frustum.Ray(), frustum, true)) << "no vertices";
    RaySceneQueryResult result;
    EXPECT_FALSE(empty->CheckInFrustumImplEx(frustum, result, true));
    // An empty operation holds nothing outside, so the whole test is true and the other false.
    // CheckInFrustumImpl above still answers false for a renderable without vertices.
    CRenderOperation nothing;
    EXPECT_TRUE(empty->CheckIntersected(frustum.Ray(), frustum, true, nothing, OT_TRIANGLE_LIST));
    EXPECT_FALSE(empty->CheckIntersected(frustum.Ray(), frustum, false, nothing, OT_TRIANGLE_LIST));
    EXPECT_FALSE(empty->CheckIntersected(frustum.Ray(), frustum, true, nothing, static_cast<EnPrimitiveType>(4)));

    // The operation is read as the type given.
    const CRefPtr<CPrimitiveRenderable> points = Make(OT_POINT_LIST, {{0, 0, 0}, {5, 5, 5}, {0, 0.5f, 0}});
    CRenderOperation operation;
    points->GetRenderOperation(operation);
    EXPECT_FALSE(points->CheckIntersected(frustum.Ray(), frustum, true, operation, OT_POINT_LIST));
    EXPECT_TRUE(points->CheckIntersected(frustum.Ray(), frustum, false, operation, OT_POINT_LIST));
    EXPECT_FALSE(points->CheckIntersected(frustum.Ray(), frustum, true, operation, OT_TRIANGLE_LIST))
        << "one triangle, a corner outside";
    // The first segment starts at the origin, inside the box, so the strip is seen although it
    // runs on to a corner outside.
    EXPECT_TRUE(points->CheckIntersected(frustum.Ray(), frustum, false, operation, OT_LINE_STRIP));
}

TEST_F(RenderableHitTests, AFrustumPickReportsTrueButKeepsANearerRecord)
{
    CFrustum frustum;
    frustum.SetByBox(CBox3<float>({-1, -1, -1}, {1, 1, 1}), {0, 0, -1});
    const CRefPtr<CPrimitiveRenderable> points = Make(OT_POINT_LIST, {{0, 0, 0}});
    RaySceneQueryResult result;
    // Nearer than the 1.0 this pick measures, as the fresh record below shows, so neither distance
    // in the record may change.
    result.distance = 0.5f;
    EXPECT_TRUE(points->CheckInFrustumImplEx(frustum, result, false));
    EXPECT_EQ(result.distance, 0.5f);
    EXPECT_EQ(result.frustumDistance, c_largest);
    RaySceneQueryResult fresh;
    EXPECT_TRUE(points->CheckInFrustumImplEx(frustum, fresh, true));
    EXPECT_FLOAT_EQ(fresh.distance, 1.0f) << "from the front face's centre at z = 1";
    EXPECT_FLOAT_EQ(fresh.frustumDistance, 1.0f);
    EXPECT_EQ(fresh.hitPoint, CVec3f(0, 0, 0));
}

} // namespace
} // namespace kbe
