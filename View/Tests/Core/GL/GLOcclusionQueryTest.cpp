// Occlusion queries of the OpenGL device: boxes drawn without colour or depth writes, each
// under its own query, answer whether any of their samples passed the depth test, as the
// occlusion cull reads them; queries around ordinary draws do the same.

#include "Support/GL/GLTestDrawing.h"
#include "Support/LogCapture.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GStateSet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kbe::test {
namespace {

// The twelve triangles of the box between two corners, three floats per vertex.
void AppendBox(std::vector<float>& vertices, const CVec3f& low, const CVec3f& high)
{
    const auto corner = [&](int i) {
        return CVec3f(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z);
    };
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
    for (const auto& face : faces)
        for (int i : {face[0], face[1], face[3], face[0], face[3], face[2]}) {
            const CVec3f p = corner(i);
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        }
}

class GLOcclusionQueries : public GLDrawingTest
{
protected:
    // A near quad over the left half of the window, written into the depth buffer.
    void DrawOccluder()
    {
        const CRefPtr<CStateSet> states = PlainStateSet(CColor::Gray);
        states->SetDepthTestEnabled(true);
        CTestShape quad(RectangleArrays(-1, -1, 0, 1, -0.5f), OT_TRIANGLE_STRIP);
        Draw(*states, quad);
    }

    // The state set the scene pass draws its query boxes with.
    static CRefPtr<CStateSet> QueryStates()
    {
        const CRefPtr<CStateSet> states = PlainStateSet();
        states->SetDepthTestEnabled(true);
        states->SetDepthWriteEnabled(false);
        states->SetColorWriteEnabled(false);
        return states;
    }

    // Whether the answer comes; a busy machine may take a while to draw the boxes.
    bool Done(unsigned int query)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Device().isQueryDone(query))
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
        return true;
    }
};

TEST_F(GLOcclusionQueries, BoxesAnswerWhetherTheyWouldBeSeen)
{
    DrawOccluder();
    std::vector<float> boxes;
    AppendBox(boxes, CVec3f(-0.8f, -0.5f, 0.2f), CVec3f(-0.2f, 0.5f, 0.8f)); // behind the occluder
    AppendBox(boxes, CVec3f(0.2f, -0.5f, 0.2f), CVec3f(0.8f, 0.5f, 0.8f)); // in the open
    AppendBox(boxes, CVec3f(0.2f, -0.5f, 0.2f), CVec3f(0.8f, 0.5f, 0.8f)); // left out: id 0
    std::vector<unsigned int> queries = {Device().GenQueryID(), Device().GenQueryID(), 0};
    ASSERT_NE(queries[0], 0u);
    ASSERT_NE(queries[1], queries[0]);
    EXPECT_FALSE(Device().isQueryDone(queries[0])) << "a query that never ran has no answer";

    const CRefPtr<CStateSet> states = QueryStates();
    Device().ApplyStateSet(states.get(), nullptr);
    Device().DrawOccluedItem(boxes.data(), queries.data(), 36, 3);
    Device().ApplyStateSet(nullptr, nullptr);

    ASSERT_TRUE(Done(queries[0]));
    ASSERT_TRUE(Done(queries[1]));
    EXPECT_TRUE(Device().isQueryOcclued(queries[0]));
    EXPECT_FALSE(Device().isQueryOcclued(queries[1]));
    // Without colour writes the boxes leave the picture as it was.
    EXPECT_TRUE(MatchesPicture(
        Present(), [](unsigned x, unsigned) { return x < 32 ? CColor::Gray : CColor::Black; }, 0));

    Device().DeleteQueryID(queries[0]);
    EXPECT_FALSE(Device().isQueryDone(queries[0]));
    EXPECT_FALSE(Device().isQueryOcclued(queries[0]));
}

// A query counts the draws between its begin and end; one runs at a time.
TEST_F(GLOcclusionQueries, QueriesAroundDrawsCountTheirSamples)
{
    CLogCapture log;
    DrawOccluder();
    const unsigned int hidden = Device().GenQueryID(), seen = Device().GenQueryID();
    const CRefPtr<CStateSet> states = PlainStateSet(CColor::Red);
    states->SetDepthTestEnabled(true);
    CTestShape behind(RectangleArrays(-0.8f, -0.5f, -0.2f, 0.5f, 0.5f), OT_TRIANGLE_STRIP);
    CTestShape open(RectangleArrays(0.2f, -0.5f, 0.8f, 0.5f, 0.5f), OT_TRIANGLE_STRIP);

    Device().BeginQuery(hidden);
    Device().BeginQuery(seen);
    EXPECT_TRUE(
        log.Contains(L"OpenGL: occlusion query " + std::to_wstring(hidden) + L" still runs; another one cannot begin.",
                     LL_INVALID_ARGUMENT));
    EXPECT_FALSE(Device().isQueryDone(hidden)) << "a running query has no answer";
    Draw(*states, behind);
    Device().EndQuery(hidden);
    Device().BeginQuery(seen);
    Draw(*states, open);
    Device().EndQuery(seen);

    ASSERT_TRUE(Done(hidden));
    ASSERT_TRUE(Done(seen));
    EXPECT_TRUE(Device().isQueryOcclued(hidden));
    EXPECT_FALSE(Device().isQueryOcclued(seen));
}

} // namespace
} // namespace kbe::test
