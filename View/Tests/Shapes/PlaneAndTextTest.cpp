// The plane shape's rectangle, layouts, sides and geometric answers; the simple 3D text's
// frozen, single-colour copy of a text's glyph mesh.

#include "Support/TestBackend.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GPlane3D.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSimpleText3D.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace kbe {
namespace {

using Points = std::vector<CVec3f>;

class PlaneShape : public ::testing::Test
{
protected:
    // Lives from before the test body until after it, so the planes held in the body's local
    // references are released while it still exists.
    test::CTestBackend m_backend;
};

// Checked at compile time: making the class copyable or assignable stops this file from building,
// with no test run needed.
static_assert(!std::is_copy_constructible_v<CPlane3D> && !std::is_copy_assignable_v<CPlane3D>,
              "a plane owns its surface");

TEST_F(PlaneShape, RectangleCornersIndicesAndAnswers)
{
    const CColor colour(10, 20, 30);
    const CRefPtr<CPlane3D> plane = new CPlane3D({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 2, colour, false, false);
    CPrimitiveRenderable* r = plane->GetOnlyRenderable();
    Points positions, normals;
    r->GetVertexArray(positions);
    r->GetNormalArray(normals);
    // The corners start at minus half the width and minus half the height and run
    // counter-clockwise as seen from the side the normal points to.
    EXPECT_EQ(positions, (Points{{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}}));
    EXPECT_EQ(normals, Points(4, CVec3f(0, 0, 1)));
    std::vector<unsigned int> indices;
    r->GetIndexArray(indices);
    // Both triangles share the diagonal from corner 0 to corner 2 and turn counter-clockwise about
    // +z, which agrees with the normal. Reversing one of them would make it face the other way.
    EXPECT_EQ(indices, (std::vector<unsigned int>{0, 2, 3, 0, 1, 2}));
    std::vector<CVec2f> uv;
    r->GetTextureArray(0, uv);
    EXPECT_EQ(uv, (std::vector<CVec2f>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(r->PrimitiveType(), OT_TRIANGLE_LIST);

    EXPECT_FLOAT_EQ(plane->GetWidth(), 4.0f);
    EXPECT_FLOAT_EQ(plane->GetHeight(), 2.0f);
    // The root of 4² + 2², about 4.47, so neither the squared length 20 nor half the diagonal
    // would pass.
    EXPECT_FLOAT_EQ(plane->GetDiagonalLength(), std::sqrt(20.0f)) << "the diagonal itself";
    EXPECT_EQ(plane->GetNormal(), CVec3f(0, 0, 1));
    EXPECT_EQ(plane->GetBoundingBox().Max, CVec3f(2, 1, 0));
    EXPECT_EQ(r->GetStateSet()->GetDiffuse(), colour);
}

TEST_F(PlaneShape, DirectionsAreMadeUnitAndThePlanePassesThroughTheCentre)
{
    // The directions have lengths 2 and 5 on purpose. Used without normalising, they would stretch
    // the rectangle to 4 by 30 instead of 2 by 6.
    const CRefPtr<CPlane3D> plane = new CPlane3D({1, 2, 3}, {0, 2, 0}, {0, 0, 5}, 2, 6, CColor::Red, false, false);
    EXPECT_EQ(plane->GetCenterPos(), CVec3f(1, 2, 3));
    EXPECT_EQ(plane->GetWidthDir(), CVec3f(0, 1, 0));
    EXPECT_EQ(plane->GetHeightDir(), CVec3f(0, 0, 1));
    // Width direction cross height direction, y × z = x. Swapping the two directions would flip
    // the normal.
    EXPECT_EQ(plane->GetNormal(), CVec3f(1, 0, 0));
    const CMathPlane<float> math = plane->GetMathPlane();
    // The first point shares x = 1 with the centre, so it lies in the plane however far off it is
    // in y and z. The second is 3 further along the normal, which also fixes the sign of the
    // distance.
    EXPECT_NEAR(math.Distance(CVec3f(1, 50, -7)), 0.0f, 1e-6f);
    EXPECT_NEAR(math.Distance(CVec3f(4, 2, 3)), 3.0f, 1e-6f);
    Points positions;
    plane->GetOnlyRenderable()->GetVertexArray(positions);
    // Corner 0 is the centre less 1 along y and 3 along z, (1, 2 − 1, 3 − 3); corner 2 is the
    // centre plus the same amounts.
    EXPECT_EQ(positions[0], CVec3f(1, 1, 0));
    EXPECT_EQ(positions[2], CVec3f(1, 3, 6));
}

TEST_F(PlaneShape, LayoutSidesAndBlendingFollowTheFlags)
{
    struct CCase
    {
        bool twoSided, vertexColours;
        std::uint8_t alpha;
    };
    // The flags and the alpha vary separately, so that each expectation below can be tied to one
    // of them. Alpha 254 is the value next to opaque and must already count as transparent, while
    // 255 must not.
    for (const CCase& c : {CCase{false, false, 255}, {true, false, 128}, {false, true, 254}, {true, true, 255}}) {
        SCOPED_TRACE(testing::Message() << "two-sided " << c.twoSided << ", vertex colours " << c.vertexColours
                                        << ", alpha " << int(c.alpha));
        const CColor colour(200, 100, 50, c.alpha);
        const CRefPtr<CPlane3D> plane =
            new CPlane3D({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, colour, c.twoSided, c.vertexColours);
        CPrimitiveRenderable* r = plane->GetOnlyRenderable();
        EXPECT_EQ(r->GetTextureCoordinateCount(), 1u);
        // The two layouts exclude each other: a plane with vertex colours carries no tangents, and
        // one without them does.
        EXPECT_EQ(r->HasTangent(), !c.vertexColours);
        std::vector<CColor> colours;
        r->GetColorArray(colours);
        // Without vertex colours the array must be empty, not four default colours.
        EXPECT_EQ(colours, c.vertexColours ? std::vector<CColor>(4, colour) : std::vector<CColor>{});
        std::vector<CVec2f> uv;
        r->GetTextureArray(0, uv);
        EXPECT_EQ(uv.size(), 4u) << "texture coordinates survive the colour layout";
        const CStateSet* states = r->GetStateSet();
        // A one-sided plane is compared with an untouched state set, so the test asks that these
        // states be left alone and does not fix what their defaults are.
        const CStateSet defaults;
        EXPECT_EQ(states->GetFaceMode(), c.twoSided ? FM_FRONT_AND_BACK : defaults.GetFaceMode());
        EXPECT_EQ(states->GetLightModelTwoSided(), c.twoSided ? true : defaults.GetLightModelTwoSided());
        EXPECT_EQ(states->IsTransparent(), c.alpha < 255);
    }
}

// ---- Simple 3D text -------------------------------------------------------------------------

/// Texts with the default font, DejaVu Sans. The text caches and the fonts let the backend's
/// objects go while it exists.
class SimpleText3D : public ::testing::Test
{
protected:
    void SetUp() override { GFontEngine::GetInstance()->DeleteAllFontsExceptDefault(); }
    void TearDown() override
    {
        // This has to happen in TearDown, which runs before the fixture's members are destroyed.
        // By the time m_backend goes, the caches no longer hold anything made with it.
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    // Returns a new, equal text on each call, so a test can tessellate one and hand another to the
    // node.
    static GText Text(const wchar_t* content)
    {
        return GText(nullptr, CVec3<float>(1, 2, 3), CVec3<float>(1, 0, 0), CVec3<float>(0, 0, 1), 2.0f, content);
    }

    test::CTestBackend m_backend;
};

TEST_F(SimpleText3D, HoldsTheTextsMeshInOneColourAndForgetsTheText)
{
    GText text = Text(L"Hi8");
    Points expected;
    std::vector<unsigned int> expectedIndices;
    EnPrimitiveType type = OT_POINT_LIST;
    // The reference mesh comes from a second text with the same content, so the one given to the
    // node has not been tessellated beforehand. The primitive type is filled in by the call as
    // well and is compared below.
    ASSERT_EQ(Text(L"Hi8").TessellateText(expected, expectedIndices, type), GText::STATUS_OK);
    // Two empty meshes would compare equal and prove nothing, so the test stops here if the
    // reference has no vertices.
    ASSERT_FALSE(expected.empty());

    const CColor colour(250, 10, 20, 90);
    const CRefPtr<CSimpleText3D> node = new CSimpleText3D(text, colour);
    CPrimitiveRenderable* r = node->GetOnlyRenderable();
    EXPECT_EQ(r->PrimitiveType(), type);
    Points positions;
    r->GetVertexArray(positions);
    EXPECT_EQ(positions, expected);
    std::vector<unsigned int> indices;
    r->GetIndexArray(indices);
    EXPECT_EQ(indices, expectedIndices);
    std::vector<CColor> colours;
    r->GetColorArray(colours);
    // One colour for each vertex, all identical. The alpha of 90 shows that translucency is
    // carried over and not replaced by 255.
    EXPECT_EQ(colours, std::vector<CColor>(expected.size(), colour)) << "alpha included";
    Points normals;
    r->GetNormalArray(normals);
    EXPECT_TRUE(normals.empty());
    EXPECT_EQ(r->GetTextureCoordinateCount(), 0u);
    const CStateSet* states = r->GetStateSet();
    EXPECT_EQ(states->GetFaceMode(), FM_FRONT_AND_BACK);
    EXPECT_FALSE(states->GetLightingEnabled()) << "no normals to light";

    // The node must have copied the mesh when it was built. If it still referred to the text, the
    // longer content would change its vertices.
    text.SetContent(L"a much longer text");
    r->GetVertexArray(positions);
    EXPECT_EQ(positions, expected);
}

TEST_F(SimpleText3D, EmptyContentGivesAnEmptyRenderable)
{
    GText text = Text(L"");
    const CRefPtr<CSimpleText3D> node = new CSimpleText3D(text, CColor::White);
    // Empty content is not an error: the node still owns its one renderable, so callers can use
    // GetOnlyRenderable without a null check, and it merely has nothing to draw.
    EXPECT_EQ(node->GetOnlyRenderable()->GetVertexCount(), 0u);
    EXPECT_EQ(node->GetOnlyRenderable()->GetIndexCount(), 0u);
    EXPECT_EQ(node->GetRenderableCount(), 1u);
}

} // namespace
} // namespace kbe
