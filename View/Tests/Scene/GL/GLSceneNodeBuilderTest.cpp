// A flat polygon built into a scene node is drawn on the OpenGL backend covering exactly its
// inside: an L shape whose edges run along pixel edges fills its 1280 pixels and no other,
// seen from the front or (a type-1309 surface is two-sided) from behind.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSceneNodeBuilder.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Talvane/CSurface3d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kbe::test {
namespace {

const CColor kFill(40, 180, 90, 255);

// The L in pixels of the 64 × 64 window, counted from the lower left: a foot 48 × 16 and a
// leg 16 × 32 above its left end, 768 + 512 pixels.
constexpr int c_pixels = 48 * 16 + 16 * 32;
const std::vector<CVec3<double>> kOutline = {{8, 8, 0}, {56, 8, 0}, {56, 24, 0}, {24, 24, 0}, {24, 56, 0}, {8, 56, 0}};

bool InsideL(unsigned int x, unsigned int rowFromTop)
{
    const int px = int(x), py = 63 - int(rowFromTop);
    return (px >= 8 && px < 56 && py >= 8 && py < 24) || (px >= 8 && px < 24 && py >= 24 && py < 56);
}

/// Pixel units to clip coordinates, where identity matrices draw them.
CPlanarPolygon3d::Loop ToClip(const std::vector<CVec3<double>>& pixels)
{
    CPlanarPolygon3d::Loop clip;
    for (const CVec3<double>& p : pixels)
        clip.emplace_back(p.x / 32.0 - 1.0, p.y / 32.0 - 1.0, 0.0);
    return clip;
}

using GLSceneNodeBuilder = GLDrawingTest;

TEST_F(GLSceneNodeBuilder, AFacetedLShapeCoversExactlyItsArea)
{
    std::vector<CVec3<double>> reversed = kOutline;
    std::reverse(reversed.begin(), reversed.end());
    for (const auto& outline : {kOutline, reversed}) {
        SCOPED_TRACE(&outline == &kOutline ? "facing the viewer" : "facing away");
        Clear();
        const CRefPtr<CGeometry> polygon = new CPlanarPolygon3d({ToClip(outline)});
        const CRefPtr<CSceneNode> node(CSceneNodeBuilder::Build(polygon.get(), kFill, false, 0.01, 0.1));
        CRenderable* renderable = static_cast<CVisualNode*>(node.get())->GetRenderable(0);
        // Unlit, so that the material's diffuse colour is what shows.
        renderable->GetStateSet()->SetLightingEnabled(false);

        Device().ApplyStateSet(renderable->GetRenderingStateSet(0), nullptr);
        renderable->Render(&Device(), nullptr);
        Device().ApplyStateSet(nullptr, nullptr);
        const CFrame& frame = Present();
        EXPECT_EQ(CountPixels(frame, kFill, 0), std::size_t(c_pixels));
        EXPECT_TRUE(MatchesPicture(
            frame, [](unsigned int x, unsigned int y) { return InsideL(x, y) ? kFill : CColor::Black; }, 0));
    }
}

} // namespace
} // namespace kbe::test
