// A marker set drawn into a viewport that does not start at the window's corner: the
// markers sit at the pixel their points project to in that viewport.

#include "Support/GL/GLTestDrawing.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GMarker.h>
#include <Brannick/GMarkerSet.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

class GLMarkerViewport : public GLDrawingTest
{
protected:
    ~GLMarkerViewport() override { CMarker::ReleaseRegistry(); }
};

TEST_F(GLMarkerViewport, MarkersSitAtTheProjectedPixelOfAViewportWithAnOrigin)
{
    const CColor colour(240, 200, 10);
    // A 32 × 32 viewport from window pixel (16, 8), counted from the bottom-left; identity
    // matrices put clip point (x, y) at its pixel 16 + 16 (x + 1), 8 + 16 (y + 1).
    Device().SetViewport(16, 8, 32, 32);
    const CRefPtr<CMarkerSet> set =
        new CMarkerSet({{0.0f, 0.0f, 0.0f}, {-0.5f, 0.5f, 0.0f}}, CMarker::MT_SQUARE_16_16, colour, false);
    CMarkerSetRenderable* renderable = set->GetMarkerSetRenderable();
    Device().ApplyStateSet(renderable->GetStateSet(), nullptr);
    renderable->Render(&Device());
    Device().ApplyStateSet(nullptr, nullptr);
    const CFrame& frame = Present();
    // Frame rows count from the top: window row y from the bottom is frame row 63 − y.
    EXPECT_EQ(frame.Pixel(32, 63 - 24), colour) << "the centre point at the viewport's centre";
    EXPECT_EQ(frame.Pixel(26, 63 - 30), colour) << "the other one 8 pixels left, 8 up";
    EXPECT_EQ(frame.Pixel(50, 63 - 42), CColor::Black) << "not shifted by the viewport's origin";
    EXPECT_EQ(frame.Pixel(45, 63 - 35), CColor::Black);
}

} // namespace
} // namespace kbe::test
