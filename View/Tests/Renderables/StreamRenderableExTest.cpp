#include "Support/TestBackend.h"

#include <Brannick/GFrustum.h>
#include <Brannick/GRenderableBuffer.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStreamRenderableEx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;
using Paths = std::vector<std::vector<std::int64_t>>;

constexpr float c_largest = std::numeric_limits<float>::max();

class TaggedStreams : public ::testing::Test
{
protected:
    // The backend first: the stream's records go back to its managers.
    CTestBackend m_backend;
    CRefPtr<CStreamRenderableEx> m_stream = new CStreamRenderableEx(false);
};

/// A frustum over the box looking down -z; its pick ray starts at z = box maximum.
CFrustum Frustum(const CBox3<float>& box)
{
    CFrustum frustum;
    frustum.SetByBox(box, {0, 0, -1});
    return frustum;
}

// Tags open and close around the geometry of each object and nest: a ray hit reports the tags
// around the primitive hit, outermost first; every hit is nearer than the ones before it, and
// the paths come in the order the hits were found.
TEST_F(TaggedStreams, RayHitsReportTheTagsAroundThem)
{
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.SetPrimitiveType(OT_POINT_LIST);
        builder.PushObjTag(7);
        builder.AddPrimitiveData({{1, 0, 0}, {0, 0, 0}, {0, 0, 2}}); // 1 off the ray, 2 at 10, 3 at 8
        builder.PopObjTag();
        builder.PushObjTag(8);
        builder.PushObjTag(9);
        builder.AddPrimitiveData({{1, 1, 0}, {0, 0, 5}}); // 4 off, 5 at 5
        builder.PopObjTag();
        builder.PopObjTag();
        builder.AddPrimitiveData({{0, 0, 6}}); // 6 at 4, outside any tag
    }
    EXPECT_EQ(m_stream->GetVerticesCount(),
              (std::vector<std::uint32_t>{OTM_PUSH, 3, OTM_POP, OTM_PUSH, OTM_PUSH, 5, OTM_POP, OTM_POP, 6}));
    EXPECT_EQ(m_stream->GetTags(), (std::vector<std::int64_t>{7, 8, 9}));
    EXPECT_EQ(m_stream->GetRecordBoxes().size(), 1u);

    RaySceneQueryResult result;
    result.tagPaths = {{42}};
    ASSERT_TRUE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 10}, {0, 0, -1}), result, 0.1f, 0));
    EXPECT_EQ(result.tagPaths, (Paths{{42}, {7}, {7}, {8, 9}})) << "appended; the untagged nearest adds none";
    EXPECT_FLOAT_EQ(result.distance, 4.0f);

    // From z = 5.5 the untagged point lies behind: the nearest hit is tagged, its path last.
    RaySceneQueryResult tagged;
    ASSERT_TRUE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 5.5f}, {0, 0, -1}), tagged, 0.1f, 0));
    EXPECT_EQ(tagged.tagPaths, (Paths{{7}, {7}, {8, 9}}));
    EXPECT_FLOAT_EQ(tagged.distance, 0.5f);
}

// A hit on geometry outside any tag reports no path, though the test answers true; a stream
// without records answers false.
TEST_F(TaggedStreams, UntaggedHitsAndEmptyStreams)
{
    RaySceneQueryResult result;
    EXPECT_FALSE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 10}, {0, 0, -10}), result, 0.1f, 0));
    m_stream->AddPrimitiveData(std::vector<CVec3f>{}, {}, {}, {});
    EXPECT_TRUE(m_stream->GetRecordBoxes().empty()) << "no positions: no record, no box";
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.SetPrimitiveType(OT_TRIANGLE_LIST);
        builder.AddPrimitiveData({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}});
    }
    EXPECT_TRUE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 10}, {0, 0, -10}), result, 0, 0));
    EXPECT_TRUE(result.tagPaths.empty());
    EXPECT_FLOAT_EQ(result.distance, 10.0f);
    EXPECT_EQ(result.hitNormal, CVec3f(0, 0, 4));
}

// Counts are primitives by the type in force: a line list of 7 vertices makes 3, a triangle
// list of 7 indices 2; a strip continued in one record counts the primitives that join the
// calls with the later call, so that numbers stay those of the record.
TEST_F(TaggedStreams, PrimitiveCounts)
{
    const std::vector<CVec3f> seven(7, CVec3f(0, 0, 0));
    struct Case
    {
        const char* name;
        EnPrimitiveType type;
        bool indexed;
        int calls;
        std::vector<std::uint32_t> counts;
    };
    const Case cases[] = {
        {"line list of 7 vertices", OT_LINE_LIST, false, 1, {3}},
        {"triangle list of 7 indices", OT_TRIANGLE_LIST, true, 1, {2}},
        {"line list over two calls", OT_LINE_LIST, false, 2, {3, 7}},
        {"one strip record over two calls", OT_TRIANGLE_STRIP, false, 2, {5, 12}},
        {"an unset type counts as the line list it is drawn as", static_cast<EnPrimitiveType>(0), false, 1, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CStreamRenderableEx> stream = new CStreamRenderableEx(false);
        {
            CStreamRenderableBuilderEx builder;
            builder.SetCurStreamRenderable(stream.get());
            if (c.type != static_cast<EnPrimitiveType>(0))
                builder.SetPrimitiveType(c.type);
            for (int call = 0; call < c.calls; ++call) {
                if (c.indexed)
                    builder.AddPrimitiveData(seven, std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6});
                else
                    builder.AddPrimitiveData(seven);
            }
        }
        EXPECT_EQ(stream->GetVerticesCount(), c.counts);
        EXPECT_EQ(stream->GetRecordBoxes().size(), 1u);
    }
}

// Pushes and pops after the last geometry wait for the next flush that has vertices; records
// written through the pointer forms get their box too; ClearData forgets boxes, counts and
// tags with the records.
TEST_F(TaggedStreams, BoxesCountsAndTagsFollowTheRecords)
{
    const CVec3f points[3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
    const unsigned indices[2] = {1, 2};
    m_stream->AddPrimitiveData(points, 3, indices, 2, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_EQ(m_stream->GetRecordBoxes().size(), 1u);
    EXPECT_EQ(m_stream->GetRecordBoxes()[0], CBox3<float>({0, 0, 0}, {2, 3, 0})) << "only the positions named";
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.PushObjTag(3);
        builder.FinishBuild();
        EXPECT_TRUE(m_stream->GetTags().empty()) << "nothing to flush yet";
        builder.AddPrimitiveData({{0, 0, 0}, {1, 0, 0}});
    }
    EXPECT_EQ(m_stream->GetTags(), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(m_stream->GetRecordBoxes().size(), 2u);
    m_stream->ClearData();
    EXPECT_TRUE(m_stream->GetRecordBoxes().empty());
    EXPECT_TRUE(m_stream->GetVerticesCount().empty());
    EXPECT_TRUE(m_stream->GetTags().empty());
    RaySceneQueryResult result;
    EXPECT_FALSE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 10}, {0, 0, -10}), result, 1, 0));
}

// Geometry through a renderable buffer is counted too; into a plain stream renderable the
// tagged builder builds as the plain one.
TEST_F(TaggedStreams, RenderableBuffersAndPlainStreams)
{
    CRenderableBuffer buffer;
    const CVec3f triangle[3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    const unsigned indices[3] = {0, 1, 2};
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.SetCurrentBuffer(&buffer);
        builder.SetPrimitiveType(OT_TRIANGLE_LIST);
        builder.PushObjTag(11);
        builder.AddPrimitiveData(triangle, 3, indices, 3);
        builder.AddPrimitiveData(triangle, 3, indices, 3);
        builder.PopObjTag();
    }
    EXPECT_EQ(m_stream->GetVerticesCount(), (std::vector<std::uint32_t>{OTM_PUSH, 1, 2, OTM_POP}));
    RaySceneQueryResult result;
    ASSERT_TRUE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 10}, {0, 0, -10}), result, 0, 0));
    EXPECT_EQ(result.tagPaths, (Paths{{11}}));

    const CRefPtr<CStreamRenderable> plain = new CStreamRenderable(false);
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(plain.get());
        builder.PushObjTag(12);
        builder.AddPrimitiveData({{0, 0, 0}, {1, 0, 0}});
        builder.PopObjTag();
    }
    EXPECT_EQ(plain->GetVertexBufferBindingNum(), 1u);
}

// The record box never hides a primitive the test would find: a segment 0.15 from the ray at
// distance 100 is within a tolerance that grows 0.002 per unit, though the base tolerance is 0.
TEST_F(TaggedStreams, TheRecordBoxKeepsGrowingTolerances)
{
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.PushObjTag(4);
        builder.AddPrimitiveData({{0.15f, -1, -90}, {0.15f, 1, -90}});
        builder.PopObjTag();
    }
    RaySceneQueryResult result;
    ASSERT_TRUE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 10}, {0, 0, -200}), result, 0, 0.002f));
    EXPECT_EQ(result.tagPaths, (Paths{{4}}));
    EXPECT_NEAR(result.distance, 100.0f, 1e-3f);
}

// Records passed over (box missed, or wholly farther than the best hit) still advance the
// numbering: a nearer record after them reports its own tag.
TEST_F(TaggedStreams, PassedOverRecordsKeepTheNumbering)
{
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.SetPrimitiveType(OT_POINT_LIST);
        const std::vector<std::vector<CVec3f>> records{
            {{0, 0, 0}, {0, 0, 1}}, // hits at 10 and 9
            {{5, 5, 5}, {5, 6, 5}}, // missed
            {{0, 0, -5}, {0, 0, -4}}, // farther than 9
            {{9, 9, 9}, {0, 0, 3}}, // 7
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            builder.SetColor(CColor(std::uint8_t(i), 0, 0, 255));
            builder.PushObjTag(std::int64_t(i) + 1);
            builder.AddPrimitiveData(records[i]);
            builder.PopObjTag();
        }
    }
    RaySceneQueryResult result;
    ASSERT_TRUE(m_stream->CheckIntersectImplEX(CRay3f({0, 0, 10}, {0, 0, -10}), result, 0.1f, 0));
    EXPECT_EQ(result.tagPaths, (Paths{{1}, {1}, {4}}));
    EXPECT_FLOAT_EQ(result.distance, 7.0f);
}

// Frustum picks: paths nearest first, equal distances in the order found (also where 0.01
// is below the float spacing); a record wholly inside reports only its first primitive; at
// most 100 hits.
TEST_F(TaggedStreams, FrustumHits)
{
    const CRefPtr<CStreamRenderableEx> far = new CStreamRenderableEx(false);
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(far.get());
        builder.SetPrimitiveType(OT_POINT_LIST);
        builder.PushObjTag(1);
        builder.AddPrimitiveData({{0.5f, 0, -999999}});
        builder.PopObjTag();
        builder.PushObjTag(2);
        builder.AddPrimitiveData({{-0.5f, 0, -999999}});
        builder.PopObjTag();
        builder.PushObjTag(3);
        builder.AddPrimitiveData({{0, 0.5f, -500000}, {0, 0, 5}}); // nearer, and one outside
        builder.PopObjTag();
    }
    RaySceneQueryResult result;
    ASSERT_TRUE(far->CheckInFrustumImplEx(Frustum(CBox3<float>({-1, -1, -2e6f}, {1, 1, 1})), result, false));
    EXPECT_EQ(result.tagPaths, (Paths{{3}, {1}, {2}}));
    EXPECT_NEAR(result.distance, 500001.0f, 1.0f);

    // One record wholly inside: its first primitive stands for it.
    const CRefPtr<CStreamRenderableEx> inside = new CStreamRenderableEx(false);
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(inside.get());
        builder.SetPrimitiveType(OT_POINT_LIST);
        for (std::int64_t tag = 1; tag <= 3; ++tag) {
            builder.PushObjTag(tag);
            builder.AddPrimitiveData({{0, 0, -float(tag) / 10}});
            builder.PopObjTag();
        }
    }
    const CFrustum unit = Frustum(CBox3<float>({-1, -1, -1}, {1, 1, 1}));
    RaySceneQueryResult first;
    ASSERT_TRUE(inside->CheckInFrustumImplEx(unit, first, false));
    EXPECT_EQ(first.tagPaths, (Paths{{1}}));
    EXPECT_FLOAT_EQ(first.distance, 1.1f);

    // 150 points inside, one outside so that the record is cut: 100 hits.
    const CRefPtr<CStreamRenderableEx> many = new CStreamRenderableEx(false);
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(many.get());
        builder.SetPrimitiveType(OT_POINT_LIST);
        builder.PushObjTag(5);
        std::vector<CVec3f> points(150, CVec3f(0, 0, 0));
        points.emplace_back(0, 0, 5);
        builder.AddPrimitiveData(points);
        builder.PopObjTag();
    }
    RaySceneQueryResult capped;
    ASSERT_TRUE(many->CheckInFrustumImplEx(unit, capped, false));
    EXPECT_EQ(capped.tagPaths.size(), 100u);
}

// With the whole flag, a vertex outside the frustum in a record the frustum cuts makes the
// test false and leaves the result alone; records wholly outside only pass.
TEST_F(TaggedStreams, WholeFrustumTests)
{
    const CFrustum unit = Frustum(CBox3<float>({-1, -1, -1}, {1, 1, 1}));
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.PushObjTag(6);
        builder.AddPrimitiveData({{5, 5, 5}, {6, 6, 6}}); // a segment wholly outside
        builder.SetColor(CColor::Red);
        builder.AddPrimitiveData({{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}});
        builder.PopObjTag();
    }
    RaySceneQueryResult result;
    ASSERT_TRUE(m_stream->CheckInFrustumImplEx(unit, result, true));
    EXPECT_EQ(result.tagPaths, (Paths{{6}}));
    EXPECT_FLOAT_EQ(result.distance, std::sqrt(0.5f)) << "wholly inside: the distance of its first vertex";
    {
        CStreamRenderableBuilderEx builder;
        builder.SetCurStreamRenderable(m_stream.get());
        builder.AddPrimitiveData({{0, 0, 0}, {0, 0, 3}}); // reaches out
    }
    RaySceneQueryResult untouched;
    EXPECT_FALSE(m_stream->CheckInFrustumImplEx(unit, untouched, true));
    EXPECT_TRUE(untouched.tagPaths.empty());
    EXPECT_EQ(untouched.distance, c_largest);
    EXPECT_TRUE(m_stream->CheckInFrustumImplEx(unit, untouched, false));
}

} // namespace
} // namespace kbe
