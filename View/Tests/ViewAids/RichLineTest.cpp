// The rich line's vertices (six per segment, each carrying both ends and a side marker), the
// counts that give none, and the shared program whose stages are loaded once while each line
// keeps its own thickness and colour.

#include "Support/TestBackend.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRichLine.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kbe {
namespace {

// The per-vertex data of one line, read back channel by channel; entries with the same index
// belong to the same vertex.
struct CRichLineArrays
{
    // The second array comes from the normal channel, which holds the opposite end of the vertex's
    // segment instead of a surface normal.
    std::vector<CVec3f> positions, others;
    std::vector<CVec2f> set0, set1;
};

CRichLineArrays ArraysOf(const CRichLine& line)
{
    CRichLineArrays a;
    line.GetOnlyRenderable()->GetVertexArray(a.positions);
    line.GetOnlyRenderable()->GetNormalArray(a.others);
    line.GetOnlyRenderable()->GetTextureArray(0, a.set0);
    line.GetOnlyRenderable()->GetTextureArray(1, a.set1);
    return a;
}

// Copies the bytes out rather than casting the data pointer, so neither alignment nor aliasing
// matters. The uniform must hold at least one float, as its size is not checked here.
float FloatOf(const CShaderUniform* uniform)
{
    float value = 0;
    std::memcpy(&value, uniform->GetData(), sizeof value);
    return value;
}

class RichLine : public ::testing::Test
{
protected:
    // Built before each test body and destroyed after it, so it outlives the lines the body holds.
    test::CTestBackend m_backend;
};

TEST_F(RichLine, EverySegmentIsSixVerticesCarryingBothEnds)
{
    // Three points make two segments, hence 12 vertices; the middle point is the end of the first
    // segment and the start of the second.
    const CVec3f points[] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 3}};
    const CRefPtr<CRichLine> line = new CRichLine(points, 3, 4, CColor::Red, 7);
    const CRichLineArrays a = ArraysOf(*line);
    // The sizes are asserted because the loop below indexes all four arrays up to 11.
    ASSERT_EQ(a.positions.size(), 12u);
    ASSERT_EQ(a.others.size(), 12u);
    ASSERT_EQ(a.set0.size(), 12u);
    ASSERT_EQ(a.set1.size(), 12u);
    // Which end each of a segment's six vertices sits at (0 start, 1 end) and its markers.
    const int ends[6] = {0, 0, 1, 0, 1, 1};
    // The second component is 1 at the segment's start and 0 at its end. Vertices 0 and 3 agree
    // here, as do 2 and 4; only the other set tells them apart.
    const CVec2f set0[6] = {{1, 1}, {-1, 1}, {1, 0}, {1, 1}, {1, 0}, {-1, 0}};
    const CVec2f set1[6] = {{-1, 0}, {1, 0}, {1, 0}, {1, 0}, {-1, 0}, {1, 0}};
    for (std::size_t segment = 0; segment < 2; ++segment)
        for (std::size_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "segment " << segment << ", vertex " << k);
            const std::size_t v = 6 * segment + k;
            // For segment 1 and k = 2, v is 8: the position is points[2], (1, 2, 3), and the other
            // end is points[1], (1, 0, 0).
            EXPECT_EQ(a.positions[v], points[segment + std::size_t(ends[k])]);
            EXPECT_EQ(a.others[v], points[segment + std::size_t(1 - ends[k])]);
            EXPECT_EQ(a.set0[v], set0[k]);
            EXPECT_EQ(a.set1[v], set1[k]);
        }
    EXPECT_EQ(line->GetOnlyRenderable()->PrimitiveType(), OT_TRIANGLE_LIST);
    EXPECT_EQ(line->GetRenderableCount(), 1u);
}

TEST_F(RichLine, TooFewOrNoPointsGiveNoVertices)
{
    const CVec3f points[] = {{0, 0, 0}, {1, 0, 0}};
    // The null case passes a count of 5, so the count alone cannot protect the constructor from
    // reading through the pointer.
    for (const auto& [name, data, count] : {std::tuple{"no points", points, 0u},
                                            {"one point", points, 1u},
                                            {"null points", static_cast<const CVec3f*>(nullptr), 5u}}) {
        SCOPED_TRACE(name);
        const CRefPtr<CRichLine> line = new CRichLine(data, count, 2, CColor::Red, 0);
        EXPECT_EQ(line->GetOnlyRenderable()->GetVertexCount(), 0u);
        // The renderable exists even without vertices, so callers can still reach it and its
        // states.
        EXPECT_EQ(line->GetRenderableCount(), 1u);
    }
}

TEST_F(RichLine, LinesShareTheProgramAndKeepTheirOwnThicknessAndColour)
{
    const CVec3f points[] = {{0, 0, 0}, {1, 0, 0}};
    const CRefPtr<CRichLine> thin = new CRichLine(points, 2, 2, CColor::Red, 0);
    const CRefPtr<CRichLine> thick = new CRichLine(points, 2, 9, CColor::Green, 0);
    CStateSet* thinStates = thin->GetOnlyRenderable()->GetStateSet();
    CStateSet* thickStates = thick->GetOnlyRenderable()->GetStateSet();
    // Each line needs its own state set, since that is where its thickness and colour are kept
    // apart from the shared program.
    ASSERT_NE(thinStates, thickStates);
    CShaderProgram* program = thinStates->GetShaderProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetName(), L"RichLine");
    EXPECT_EQ(thickStates->GetShaderProgram(), program);
    EXPECT_TRUE(program->GetGLSLAutoAttributeLocationEnabled());

    CShader* vertex = program->GetVertexShader();
    CShader* fragment = program->GetFragmentShader();
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(vertex->GetName(), L"RichLineShaderVS");
    EXPECT_EQ(fragment->GetName(), L"richLineShaderFS");
    // Five auto-linked uniforms and the first line's thickness; the second line added none.
    EXPECT_EQ(vertex->GetUniforms().size(), 6u);
    EXPECT_EQ(fragment->GetUniforms().size(), 1u);
    EXPECT_EQ(vertex->GetUniforms().at("mvpMatrix")->GetAutoLinkSourceType(),
              CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX);
    EXPECT_EQ(vertex->GetUniforms().at("viewPort")->GetAutoLinkSourceType(), CShaderUniform::ALST_VIEWPORT_SIZE);
    // The shared stage still holds the thin line's 2 after the thick one was built with 9. This
    // depends on the thin line being built first, and on no program being left over from the
    // earlier tests, which use other thicknesses.
    EXPECT_EQ(FloatOf(vertex->GetUniforms().at("thickness").get()), 2.0f);

    EXPECT_EQ(FloatOf(thinStates->GetUniforms(CShader::ST_VERTEX).at("thickness").get()), 2.0f);
    EXPECT_EQ(FloatOf(thickStates->GetUniforms(CShader::ST_VERTEX).at("thickness").get()), 9.0f);
    // A reference uniform made from the same colour lets the bytes be compared without spelling
    // out how a colour is stored.
    const CShaderUniform green("lineColor", CColor::Green);
    const CShaderUniform* thickColour = thickStates->GetUniforms(CShader::ST_FRAGMENT).at("lineColor").get();
    // Equal sizes keep the comparison below within both buffers.
    ASSERT_EQ(thickColour->GetDataSize(), green.GetDataSize());
    EXPECT_EQ(std::memcmp(thickColour->GetData(), green.GetData(), green.GetDataSize()), 0);

    // The stage's text is the resource folder's file.
    std::ifstream file(std::filesystem::path(CBrannickHelper::GetResourcesPath()) / "Shaders/richline_vs.glsl");
    std::stringstream text;
    text << file.rdbuf();
    // A file that failed to open would give an empty text, which could match an equally empty
    // stage.
    ASSERT_FALSE(text.str().empty());
    EXPECT_EQ(vertex->GetOrignalShaderStr(), text.str());
}

} // namespace
} // namespace kbe
