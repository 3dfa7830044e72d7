// The rubber-band shapes: the box's twelve edges in their fixed order and its per-edge
// colours (an edge outside the twelve refused), the rectangle's pixel loop and its solid or
// dashed line by drag direction, the line that stays hidden and boundless; and the simple
// visual node under them, which keeps its one renderable; and the program that render system
// 4 needs for such lines.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GInfiniteLine.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GRubberBand.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

// Takes the common base class, so the same helper reads the box, the rectangle and the line. The
// result is a copy, and it has to be fetched again after an Update.
std::vector<CVec3f> Vertices(const CSimpleVisualNode& node)
{
    std::vector<CVec3f> vertices;
    node.GetOnlyRenderable()->GetVertexArray(vertices);
    return vertices;
}

// Gives one colour per vertex, not per edge, so an edge of the box shows up as two equal
// neighbours.
std::vector<CColor> Colours(const CSimpleVisualNode& node)
{
    std::vector<CColor> colours;
    node.GetOnlyRenderable()->GetColorArray(colours);
    return colours;
}

class RubberBand : public ::testing::Test
{
protected:
    // Created with its default render system, under which the rectangle gets no shader program.
    // The test that needs another system creates its own backend instead of using this fixture.
    test::CTestBackend m_backend;
};

TEST_F(RubberBand, BoxEdgesRunInTheirFixedOrder)
{
    const CRefPtr<CRubberBox> box = new CRubberBox(CBox3<float>({0, 0, 0}, {1, 2, 3}));
    const std::vector<CVec3f> v = Vertices(*box);
    // Twelve edges with two vertices each, nothing shared: edge e owns vertices 2e and 2e + 1. The
    // assertion is fatal because the indices below run up to 23.
    ASSERT_EQ(v.size(), 24u);
    // Edges 0 to 3 form the loop at the top, z = 3: it starts at the corner of least x and y, and
    // vertex 7 returns there.
    EXPECT_EQ(v[0], CVec3f(0, 0, 3));
    EXPECT_EQ(v[1], CVec3f(0, 2, 3));
    EXPECT_EQ(v[3], CVec3f(1, 2, 3));
    EXPECT_EQ(v[7], CVec3f(0, 0, 3));
    // Edges 4 to 7 start here, on the bottom at z = 0.
    EXPECT_EQ(v[8], CVec3f(0, 0, 0));
    // Edges 8 to 11 are the uprights, each running from top to bottom. Edge 8 stands at the least
    // x and y, edge 11 at the greatest x and least y. Callers of SetLineColor depend on this
    // numbering.
    EXPECT_EQ(v[16], CVec3f(0, 0, 3));
    EXPECT_EQ(v[17], CVec3f(0, 0, 0));
    EXPECT_EQ(v[22], CVec3f(1, 0, 3));
    EXPECT_EQ(v[23], CVec3f(1, 0, 0));

    EXPECT_EQ(Colours(*box), std::vector<CColor>(24, CColor(255, 0, 0, 255)));
    const CStateSet* states = box->GetOnlyRenderable()->GetStateSet();
    EXPECT_TRUE(states->GetDepthTestEnabled());
    EXPECT_FALSE(states->GetLightingEnabled());
    EXPECT_FALSE(states->GetClipPlaneEnabled());
    EXPECT_EQ(states->GetLineWidth(), 2.0f);
    // All sixteen bits are set, which draws a solid line.
    EXPECT_EQ(states->GetLineStipplePattern(), 0xFFFF);
    EXPECT_EQ(box->GetOnlyRenderable()->PrimitiveType(), OT_LINE_LIST);

    // A new box moves the positions and leaves the colours.
    box->SetLineColor(0, CColor::Blue);
    box->Update(CBox3<float>({5, 5, 5}, {6, 6, 6}));
    // Vertex 0 is the corner with the least x and y but the greatest z, hence 6 in the last place.
    EXPECT_EQ(Vertices(*box)[0], CVec3f(5, 5, 6));
    EXPECT_EQ(Colours(*box)[0], CColor::Blue);
}

TEST_F(RubberBand, BoxEdgeColoursChangeOneEdgeAndRefuseOthers)
{
    const CRefPtr<CRubberBox> box = new CRubberBox;
    box->SetLineColor(11, CColor::Green);
    std::vector<CColor> expected(24, CColor(255, 0, 0, 255));
    // Edge 11 owns vertices 2 · 11 = 22 and 23. Both ends must change, or the colour would fade
    // along the edge.
    expected[22] = expected[23] = CColor::Green;
    EXPECT_EQ(Colours(*box), expected);

    // The values just outside the valid range 0 to 11 on both sides, and one far beyond it. Each
    // must leave every colour alone and log exactly one entry.
    for (int edge : {-1, 12, 1000}) {
        SCOPED_TRACE(edge);
        test::CLogCapture log;
        box->SetLineColor(edge, CColor::Blue);
        EXPECT_EQ(Colours(*box), expected);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].level, LL_INVALID_ARGUMENT);
    }

    // Colouring the whole box also overwrites the edge that was coloured on its own above.
    box->SetColor(CColor::White);
    EXPECT_EQ(Colours(*box), std::vector<CColor>(24, CColor::White));
}

TEST_F(RubberBand, RectangleIsAPixelLoopDashedWhenDraggedLeft)
{
    // Only the x direction decides the pattern. The second drag ends left of its start and is
    // dashed; the third goes straight down with equal x and stays solid. 0xE007 has its three
    // highest and three lowest bits set, so 6 of 16 pixels are drawn.
    const struct
    {
        CVec2f start, end;
        int pattern;
    } cases[] = {
        {{10, 20}, {110, 70}, 0xFFFF},
        {{110, 20}, {10, 70}, 0xE007},
        {{10, 70}, {10, 20}, 0xFFFF},
    };
    // One rectangle serves all the drags, so the third case also shows that the pattern returns to
    // solid after a dashed one.
    const CRefPtr<CRubberRect> rect = new CRubberRect;
    for (const auto& c : cases) {
        rect->Update(c.start, c.end);
        EXPECT_EQ(rect->GetOnlyRenderable()->GetStateSet()->GetLineStipplePattern(), c.pattern);
        EXPECT_EQ(rect->GetOnlyRenderable()->GetStateSet()->GetLineStippleFactor(), 1);
        // The corners keep the order of the drag and are not sorted into least and greatest. A
        // line strip does not close itself, so the start is repeated as a fifth vertex to draw the
        // last side.
        const std::vector<CVec3f> expected = {{c.start.x, c.start.y, 0},
                                              {c.end.x, c.start.y, 0},
                                              {c.end.x, c.end.y, 0},
                                              {c.start.x, c.end.y, 0},
                                              {c.start.x, c.start.y, 0}};
        EXPECT_EQ(Vertices(*rect), expected);
    }
    EXPECT_EQ(Colours(*rect), std::vector<CColor>(5, CColor(51, 153, 255, 255)));
    EXPECT_TRUE(rect->HasFlag(SNF_CANVAS));
    EXPECT_TRUE(rect->IsOverlayNode());
    EXPECT_FALSE(rect->GetOnlyRenderable()->GetStateSet()->GetDepthTestEnabled());
    EXPECT_EQ(rect->GetOnlyRenderable()->GetStateSet()->GetShaderProgram(), nullptr);
    EXPECT_EQ(rect->GetOnlyRenderable()->PrimitiveType(), OT_LINE_STRIP);
}

// A plain TEST, because each pass needs a backend of its own for this render system and the
// fixture would already have created a default one.
TEST(RubberBandRenderSystem, TheAngleSystemDrawsTheRectangleWithACompleteStandardProgram)
{
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "a complete program" : "an empty program");
        test::CTestBackend backend(CRenderConfigManager::RS_ANGLE);
        CShaderProgramManager* manager = CShaderProgramManager::GetInstance();
        ASSERT_NE(manager, nullptr);
        // The program exists from here on but has no shaders yet, which is the state the first
        // pass tests.
        CShaderProgram* standard = manager->GetOrCreate(L"StandardShader", SL_AUTO);
        ASSERT_NE(standard, nullptr);
        if (complete) {
            CShader* vertex = manager->GetOrCreateShader(L"StandardShaderVS", CShader::ST_VERTEX, SL_AUTO);
            vertex->LoadShaderFromStr("void main() { gl_Position = vec4(0.0); }");
            standard->SetVertexShader(vertex);
        }
        // The shapes are created only after the program has reached the state under test, and
        // nothing is called on them before the check.
        const CRefPtr<CRubberRect> rect = new CRubberRect;
        const CRefPtr<CInfiniteRay> ray = new CInfiniteRay({0, 0, 0}, {1, 0, 0}, CColor::Red);
        // An empty program must not be attached: the shapes are then left with none, and only the
        // pass that sets the vertex shader expects the standard one.
        CShaderProgram* expected = complete ? standard : nullptr;
        EXPECT_EQ(rect->GetOnlyRenderable()->GetStateSet()->GetShaderProgram(), expected);
        EXPECT_EQ(ray->GetRenderable(0)->GetStateSet()->GetShaderProgram(), expected);
    }
    // Other render systems never set it.
    test::CTestBackend backend;
    // The backends of the loop were destroyed at the end of their passes, so this rectangle is
    // built under the default one alone.
    const CRefPtr<CRubberRect> rect = new CRubberRect;
    EXPECT_EQ(rect->GetOnlyRenderable()->GetStateSet()->GetShaderProgram(), nullptr);
}

TEST_F(RubberBand, LineStaysHiddenAndTakesNoBoundsFromItsPoints)
{
    const CRefPtr<CRubberLine> line = new CRubberLine;
    EXPECT_FALSE(line->IsVisible());
    // The points are given as doubles and stored as floats. These values are exact in both, so the
    // vertices can be compared for equality.
    line->Update({1.5, 2, 3}, {-4, 5, 6.25});
    EXPECT_FALSE(line->IsVisible());
    EXPECT_EQ(Vertices(*line), (std::vector<CVec3f>{{1.5f, 2, 3}, {-4, 5, 6.25f}}));
    // The vertices are set, yet the box stays invalid, so code that reads the bounds has to check
    // IsValid first.
    EXPECT_FALSE(line->GetBoundingBox().IsValid());
    const CStateSet* states = line->GetOnlyRenderable()->GetStateSet();
    EXPECT_FALSE(states->GetDepthTestEnabled());
    EXPECT_EQ(states->GetDiffuse(), CColor::White);
    EXPECT_EQ(states->GetAmbient(), CColor::White);
}

TEST_F(RubberBand, ASimpleVisualNodeKeepsItsOneRenderable)
{
    const CRefPtr<CRubberBox> box = new CRubberBox;
    // The calls go through the general node type, where adding and removing renderables is
    // normally offered, so the refusal must hold for callers that do not know the concrete class.
    CVisualNode* node = box.get();
    const CRefPtr<CPrimitiveRenderable> other = new CPrimitiveRenderable(1, 0, false);
    EXPECT_THROW(node->AddRenderable(other.get()), CErrorException);
    // Even its own renderable cannot be taken out. GetOnlyRenderable relies on there being exactly
    // one, which the count after the three exceptions confirms.
    EXPECT_THROW(node->RemoveRenderable(box->GetOnlyRenderable()), CErrorException);
    EXPECT_THROW(node->RemoveAll(), CErrorException);
    EXPECT_EQ(node->GetRenderableCount(), 1u);
    EXPECT_EQ(node->GetRenderable(0), box->GetOnlyRenderable());
    EXPECT_EQ(box->getPrimitiveRenderable(), box->GetOnlyRenderable());
    EXPECT_FALSE(box->GetIsGenIndex());
    EXPECT_FALSE(box->GetIsGenTextureCoord());
}

} // namespace
} // namespace kbe
