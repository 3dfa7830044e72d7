// The view axes' one mesh (cube and three arrows along their axes), their letters beyond the
// arrow tips, and the anchor sphere's sphere and three discs in the coordinate planes.

#include "Support/TestShaders.h"
#include "Support/TestBackend.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GVectorText2D.h>
#include <Brannick/GViewAxes.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kbe {
namespace {

// Builds view axes and anchor spheres and checks them through the vertices, colours and state sets
// they produce. Mesh reads the first renderable of a group's first child, and the tests use its
// vertex colours to tell the parts of that one mesh apart. Child 0 must exist, so each test
// asserts the child count before making a Mesh. The state set is a borrowed pointer, so the group
// has to outlive the Mesh. Tests that lay out letters also empty the text caches while the backend
// is alive.
struct Mesh
{
    std::vector<CVec3<float>> positions;
    std::vector<CColor> colours;
    const CStateSet* states = nullptr;

    explicit Mesh(const CGroupNode& group)
    {
        auto* node = dynamic_cast<CVisualNode*>(group.GetChild(0));
        auto* renderable = node ? dynamic_cast<CPrimitiveRenderable*>(node->GetRenderable(0)) : nullptr;
        // A missing or different renderable leaves the arrays empty and the states null, which the
        // callers' size and null checks then report.
        if (!renderable)
            return;
        renderable->GetVertexArray(positions);
        renderable->GetColorArray(colours);
        states = renderable->GetStateSet();
    }
    /// The largest reach along each axis of the vertices of one colour.
    CVec3<float> Reach(const CColor& colour) const
    {
        // Only maxima are kept, so reach towards negative axes goes unseen. A colour that no
        // vertex has leaves -1e30, which fails any comparison with a real size.
        CVec3<float> reach(-1e30f, -1e30f, -1e30f);
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (colours[i] == colour)
                reach = CVec3<float>(std::max(reach.x, positions[i].x), std::max(reach.y, positions[i].y),
                                     std::max(reach.z, positions[i].z));
        return reach;
    }
};

class ViewAids : public ::testing::Test
{
protected:
    // Constructed before the test body and destroyed after TearDown, so a backend exists for as
    // long as a test's local nodes do.
    test::CTestBackend m_backend;
};

TEST_F(ViewAids, ViewAxesArrowsPointAlongTheirAxes)
{
    const CVec3<float> origin(1, 2, 3);
    const CRefPtr<CViewAxes> axes = new CViewAxes(origin, 0.2f, 0.05f, 1.0f, 0.1f, 0.25f, false);
    ASSERT_EQ(axes->NumChildren(), 1u);
    EXPECT_FALSE(axes->GetIsShowDirScripts());
    const Mesh mesh(*axes);
    // The cube is 12 triangles, 36 vertices. Each of the 18 segments takes 12 vertices for a
    // closed shaft and 6 for a closed cone, so an arrow has 324 and the whole mesh 1008.
    ASSERT_EQ(mesh.positions.size(), 36u + 3u * (12u * 18u + 6u * 18u)) << "cube and three 18-segment arrows";
    EXPECT_EQ(mesh.colours.size(), mesh.positions.size());
    // The grey cube comes first in the vertex array, ahead of the arrows.
    EXPECT_EQ(mesh.colours.front(), CColor(170, 170, 170, 255));

    struct Case
    {
        CColor colour;
        int axis;
    };
    for (const Case& c : {Case{CColor::Red, 0}, Case{CColor::Green, 1}, Case{CColor::Blue, 2}}) {
        const CVec3<float> reach = mesh.Reach(c.colour);
        for (int i = 0; i < 3; ++i) {
            // Shaft 1.0 plus cone 0.25 along the arrow's own axis, and the cone's radius 0.1
            // across it: the red arrow reaches (2.25, 2.1, 3.1).
            const float expected = origin[i] + (i == c.axis ? 1.25f : 0.1f);
            // Across the arrow the tolerance is wider because an 18-sided rim may have no vertex
            // exactly on an axis: 0.1 × cos 10° is 0.0985, short by 0.0015.
            EXPECT_NEAR(reach[i], expected, i == c.axis ? 1e-3f : 2e-3f) << "arrow " << c.axis << " axis " << i;
        }
    }
    ASSERT_NE(mesh.states, nullptr);
    // One mesh carries four colours, so under lighting the material's ambient and diffuse parts
    // have to follow the vertex colours.
    EXPECT_EQ(mesh.states->GetVertexColourTracking(), CTB_AMBIENT | CTB_DIFFUSE);
}

/// The letters are laid out with the default font, so the text caches and fonts go while
/// the backend still exists.
void ReleaseTextResources()
{
    CTextStateSetManager::GetInstance().RemoveAll();
    CTextGeometryManager::GetInstance().RemoveAll();
    GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
}

class ViewAxesLetters : public ViewAids
{
protected:
    // Runs after the test body has released its axes and before the base fixture's backend is
    // destroyed.
    void TearDown() override { ReleaseTextResources(); }
};

TEST_F(ViewAxesLetters, LettersStandCentredBeyondTheArrowTipsInTheArrowsColours)
{
    const CVec3<float> origin(1, 2, 3);
    const CRefPtr<CViewAxes> axes = new CViewAxes(origin, 0.2f, 0.05f, 1.0f, 0.1f, 0.25f, true);
    EXPECT_TRUE(axes->GetIsShowDirScripts());
    ASSERT_EQ(axes->NumChildren(), 4u) << "the mesh, then the three letters";
    EXPECT_EQ(Mesh(*axes).positions.size(), 36u + 3u * (12u * 18u + 6u * 18u)) << "the mesh is unchanged";

    // 1.2 × (shaft 1.0 + cone 0.25) beyond the origin along each axis.
    constexpr float reach = 1.5f;
    struct Case
    {
        const wchar_t* letter;
        CVec3<float> anchor;
        CColor colour;
    };
    // In the order of the axes' children. With the origin at (1, 2, 3) the anchors are (2.5, 2,
    // 3), (1, 3.5, 3) and (1, 2, 4.5).
    const Case cases[] = {{L"X", {origin.x + reach, origin.y, origin.z}, CColor::Red},
                          {L"Y", {origin.x, origin.y + reach, origin.z}, CColor::Green},
                          {L"Z", {origin.x, origin.y, origin.z + reach}, CColor::Blue}};
    for (unsigned i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // Child 0 is the mesh, so letter i is child i + 1.
        auto* label = dynamic_cast<CVectorText2D*>(axes->GetChild(i + 1));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText(), c.letter);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(label->GetAnchor()[k], c.anchor[k]) << "axis " << k;
        EXPECT_EQ(label->GetColor(), c.colour);
        EXPECT_FLOAT_EQ(label->GetSize(), 16.0f);
        EXPECT_EQ(label->GetFontFilePath(), nullptr) << "the default font";
        EXPECT_EQ(label->GetAlignment(), CVectorText2D::AS_CENTER);
        // Centred on the anchor: the glyphs' box straddles the local origin evenly.
        const CBox3<float>& box = label->GetLocalBoundingBox();
        ASSERT_TRUE(box.IsValid()) << "the letter has geometry";
        EXPECT_NEAR(box.GetCenter().x, 0.0f, 1e-3f);
        EXPECT_NEAR(box.GetCenter().y, 0.0f, 1e-3f);
        EXPECT_GT(box.GetSize().y, 4.0f) << "a 16-pixel letter";
    }
}

TEST(ViewAxesLettersOnRenderSystemFour, MeshAndLettersTakeTheCompletedStandardProgram)
{
    // Made here instead of by the fixture, because this test needs another render system than the
    // fixture's default. Declared first, it outlives everything below.
    test::CTestBackend backend{CRenderConfigManager::RS_ANGLE};
    CShaderProgram* program = test::CompletedStandardShader();
    ASSERT_TRUE(program != nullptr);
    {
        // The inner block drops the axes and their letters before the text caches are emptied
        // below.
        const CRefPtr<CViewAxes> axes = new CViewAxes({0, 0, 0}, 0.2f, 0.05f, 1.0f, 0.1f, 0.25f, true);
        ASSERT_EQ(axes->NumChildren(), 4u);
        const Mesh mesh(*axes);
        ASSERT_NE(mesh.states, nullptr);
        EXPECT_EQ(mesh.states->GetShaderProgram(), program);
        for (unsigned i = 1; i < 4; ++i) {
            // The letters carry the program on the node's own state set, whereas the mesh has it
            // on its renderable's.
            const CStateSet* states = axes->GetChild(i)->GetNodeStateSet();
            ASSERT_NE(states, nullptr) << "letter " << i;
            EXPECT_EQ(states->GetShaderProgram(), program) << "letter " << i;
        }
    }
    ReleaseTextResources();
}

TEST_F(ViewAids, AnchorSphereDiscsLieInTheCoordinatePlanes)
{
    // Four different colours, so that Reach can measure the sphere and each disc separately within
    // the one mesh.
    const CColor sphere(200, 200, 0), xy(255, 0, 0), yz(0, 255, 0), xz(0, 0, 255);
    const CRefPtr<CAnchorSphere> anchor = new CAnchorSphere(2.0f, sphere, xy, yz, xz);
    ASSERT_EQ(anchor->NumChildren(), 1u);
    const Mesh mesh(*anchor);
    EXPECT_EQ(mesh.colours.size(), mesh.positions.size());
    EXPECT_EQ(mesh.positions.size() % 3, 0u) << "one triangle list";
    EXPECT_NEAR(mesh.Reach(sphere).x, 2.0f, 1e-3f);
    // Radius 2.4, thickness 0.02 along each disc's axis.
    const CVec3<float> a = mesh.Reach(xy), b = mesh.Reach(yz), c = mesh.Reach(xz);
    EXPECT_NEAR(a.x, 2.4f, 1e-3f);
    // The looser tolerance allows for a segmented rim with no vertex exactly on the y axis.
    EXPECT_NEAR(a.y, 2.4f, 0.05f);
    EXPECT_NEAR(a.z, 0.02f, 1e-5f);
    EXPECT_NEAR(b.x, 0.02f, 1e-5f);
    EXPECT_NEAR(b.y, 2.4f, 0.05f);
    // This disc's thickness extends towards negative y, so its largest y is the face at 0, not
    // 0.02 as for the other two.
    EXPECT_NEAR(c.y, 0.0f, 1e-5f) << "turned from +z towards -y";
    EXPECT_NEAR(c.x, 2.4f, 1e-3f);
    ASSERT_NE(mesh.states, nullptr);
    // Negative offsets pull the surface slightly towards the viewer in depth, which settles ties
    // with coplanar geometry in its favour.
    EXPECT_FLOAT_EQ(mesh.states->GetPolygonOffsetFactor(), -0.01f);
    EXPECT_FLOAT_EQ(mesh.states->GetPolygonOffsetUnits(), -1.0f);
    EXPECT_FALSE(mesh.states->GetClipPlaneEnabled());
}

} // namespace
} // namespace kbe
