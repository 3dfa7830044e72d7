// The simple shapes drawn through a whole frame on the OpenGL backend: each solid in its
// colour where the camera sees it and nowhere beyond its outline, the sphere's outline a
// circle, a translucent sphere blended over a plane behind it, and a simple 3D text in its
// own colour although its mesh has no normals.

#include "ViewAids/GL/GLViewAidScene.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GPlane3D.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSimpleText3D.h>
#include <Brannick/GSolidShapes.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace kbe::test {
namespace {

/// The front camera looks along +Y from y = −5 with a 60° field of view on 64 × 64 pixels:
/// 32 / tan 30° pixels per unit at distance 1.
const double c_pixelsPerUnit = 32.0 / std::tan(3.141592653589793 / 6.0);

class GLSimpleShapes : public GLViewAidScene
{
protected:
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    /// Drawn in its colour exactly, whatever lights the scene has.
    static void Unlit(CSimpleVisualNode& node)
    {
        node.GetOnlyRenderable()->GetOrCreateStateSet()->SetLightingEnabled(false);
    }
};

struct CPixelProbe
{
    unsigned int x, y;
    bool covered;
};

struct CSolidCase
{
    const char* name;
    std::function<CRefPtr<CSimpleVisualNode>(const CColor&)> make;
    std::vector<CPixelProbe> probes;
};

TEST_F(GLSimpleShapes, EachSolidShowsInItsColourWithinItsOutline)
{
    const CColor colour(230, 120, 40);
    // Each solid spans −1 to 1 along z around the origin. A unit at distance 4 (the cube's and
    // the cap's front edges) is 13.9 pixels, the cylinder's outline 11.3 pixels to either
    // side, the cone 5.6 pixels to either side at mid-height and its apex 11.1 pixels up.
    const std::vector<CSolidCase> cases{
        {"block",
         [](const CColor& c) {
             return CRefPtr<CSimpleVisualNode>(new CBlock3D({0, 0, 0}, 2, 2, 2, c, true, false, true));
         },
         {{32, 32, true}, {19, 19, true}, {44, 44, true}, {16, 32, false}, {32, 47, false}, {47, 16, false}}},
        {"cone",
         [](const CColor& c) {
             return CRefPtr<CSimpleVisualNode>(new CCone3D({0, 0, -1}, 1, 2, c, 48, true));
         },
         {{32, 25, true},
          {32, 44, true},
          {29, 32, true},
          {35, 32, true},
          {32, 18, false},
          {25, 32, false},
          {39, 32, false},
          {32, 48, false}}},
        {"cylinder",
         [](const CColor& c) {
             return CRefPtr<CSimpleVisualNode>(new CCylinder3D({0, 0, -1}, 1, 2, c, 48, false));
         },
         {{32, 32, true},
          {23, 32, true},
          {41, 32, true},
          {32, 20, true},
          {32, 44, true},
          {18, 32, false},
          {46, 32, false},
          {32, 16, false},
          {32, 48, false}}},
        {"sphere",
         [](const CColor& c) {
             return CRefPtr<CSimpleVisualNode>(new CSphere3D({0, 0, 0}, 0.01f, 1, c, false, false));
         },
         {{32, 32, true}, {25, 25, true}, {38, 38, true}, {32, 22, true}, {32, 45, false}, {20, 32, false}}},
    };
    for (const CSolidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CSimpleVisualNode> node = c.make(colour);
        Unlit(*node);
        Add(node.get());
        const CFrame& frame = DrawFrame();
        for (const CPixelProbe& probe : c.probes)
            EXPECT_EQ(IsNear(frame.Pixel(probe.x, probe.y), colour, 2), probe.covered) << probe.x << ", " << probe.y;
        m_chain.GetDefaultScene()->DetachObject(node.get());
    }
}

TEST_F(GLSimpleShapes, SphereOutlineIsACircle)
{
    const CColor colour(240, 220, 30);
    const CRefPtr<CSphere3D> sphere = new CSphere3D({0, 0, 0}, 0.01f, 1.5f, colour, false, false);
    Unlit(*sphere);
    Add(sphere.get());
    // Seen from distance 5 a sphere of radius 1.5 subtends asin(0.3) about the view axis.
    const double radius = c_pixelsPerUnit * std::tan(std::asin(1.5 / 5.0));
    constexpr double c_tolerance = 1.0; // pixels either side of the outline
    EXPECT_TRUE(MatchesScene(
        DrawFrame(),
        [&](unsigned int x, unsigned int y) -> std::optional<CColor> {
            const double d = std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0);
            if (d < radius - c_tolerance)
                return colour;
            if (d > radius + c_tolerance)
                return c_viewAidBackground;
            return std::nullopt;
        },
        2));
}

TEST_F(GLSimpleShapes, TranslucentSphereBlendsOverThePlaneBehindIt)
{
    const CColor red(255, 0, 0);
    const CRefPtr<CPlane3D> wall = new CPlane3D({0, 2, 0}, {1, 0, 0}, {0, 0, 1}, 40, 40, red, false, false);
    ASSERT_EQ(wall->GetNormal(), CVec3f(0, -1, 0)) << "facing the camera";
    const CRefPtr<CSphere3D> sphere = new CSphere3D({0, 0, 0}, 0.01f, 1, CColor(0, 255, 0, 128), false, false);
    Unlit(*wall);
    Unlit(*sphere);
    Add(sphere.get());
    Add(wall.get());
    const CFrame& frame = DrawFrame();
    // Half and half (128 / 255 green over red), the front of the sphere only.
    EXPECT_TRUE(IsNear(frame.Pixel(32, 32), CColor(127, 128, 0), 3))
        << int(frame.Pixel(32, 32).r) << ", " << int(frame.Pixel(32, 32).g);
    EXPECT_EQ(frame.Pixel(2, 2), red);
    EXPECT_EQ(frame.Pixel(61, 61), red);
}

TEST_F(GLSimpleShapes, SimpleTextShowsItsOwnColourWithoutNormals)
{
    const CColor colour(255, 160, 20);
    GText text(nullptr, CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, -1, 0), 3.0f, L"H");
    text.SetAnchorAlignment(AA_CENTER);
    const CRefPtr<CSimpleText3D> node = new CSimpleText3D(text, colour);
    ASSERT_GT(node->GetOnlyRenderable()->GetVertexCount(), 0u);
    Add(node.get());
    const CFrame& frame = DrawFrame();
    // The two stems and the bar of a glyph about 33 pixels high.
    EXPECT_GT(CountPixels(frame, colour, 2), 150u);
    EXPECT_EQ(RunsInRow(frame, 24, colour).size(), 2u);
    EXPECT_EQ(RunsInRow(frame, 40, colour).size(), 2u);
}

} // namespace
} // namespace kbe::test
