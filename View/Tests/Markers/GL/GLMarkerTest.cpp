// Markers drawn through a whole frame on the OpenGL backend: each built-in marker at the
// pixel its anchor projects to, in the colour it is given, the right way up; marker sets of
// many points in one draw; point sets at their projected pixels.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GMarker.h>
#include <Brannick/GMarkerObject.h>
#include <Brannick/GMarkerSet.h>
#include <Brannick/GPointSet.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
constexpr int c_tolerance = 8;

/// A frame of the scene seen by the front camera (from y = −5 along +Y, z up, 60°, 64 × 64).
class GLMarkers : public GLBackendTest
{
protected:
    GLMarkers()
    {
        CMarker::ReleaseRegistry();
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
    }
    ~GLMarkers() override { CMarker::ReleaseRegistry(); }

    /// The world point on the y = 0 plane that the camera shows at the centre of the pixel
    /// boundary (px, py), y counted from the top.
    static CVec3f PointAtPixel(float px, float py)
    {
        const float halfHeight = 5.0f * std::tan(std::numbers::pi_v<float> / 6);
        return {(px - 32.0f) / 32.0f * halfHeight, 0.0f, (32.0f - py) / 32.0f * halfHeight};
    }

    const CFrame& DrawFrame()
    {
        m_draws = DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    /// Whether the pixel carries more than a fifth of the marker colour's red over the
    /// background (the markers here are red).
    static bool Tinted(const CFrame& frame, unsigned x, unsigned y) { return frame.Pixel(x, y).r > 70; }

    /// How many pixels of row y (from the top), columns x0 to x0 + 15, are tinted.
    static int TintedInRow(const CFrame& frame, unsigned x0, unsigned y)
    {
        int count = 0;
        for (unsigned x = x0; x < x0 + 16; ++x)
            count += Tinted(frame, x, y);
        return count;
    }

    static int CountTinted(const CFrame& frame)
    {
        int count = 0;
        for (unsigned y = 0; y < 64; ++y)
            count += TintedInRow(frame, 0, y) + TintedInRow(frame, 16, y) + TintedInRow(frame, 32, y) +
                TintedInRow(frame, 48, y);
        return count;
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    std::uint64_t m_draws = 0;
};

TEST_F(GLMarkers, EachBuiltInMarkerIsDrawnAtItsAnchorInItsColourTheRightWayUp)
{
    const CColor colour(250, 40, 0);
    for (int id = 0; id < CMarker::c_buildinMarkerCount; ++id) {
        SCOPED_TRACE("marker " + std::to_string(id));
        // The quad covers pixels 24 to 39 of both axes.
        const CRefPtr<CMarkerObject> marker = new CMarkerObject(PointAtPixel(32, 32), id, colour, false);
        m_chain.GetDefaultScene()->AttachObject(marker.get());
        const CFrame& frame = DrawFrame();
        // The texture's default filters soften the picture's edges by a part of a pixel;
        // the transparent margin keeps that inside the quad.
        const std::size_t covered = CountPixels(frame, colour, c_tolerance);
        if (id < CMarker::MT_LETTER_A_16_16) {
            EXPECT_GT(covered, 0u) << "drawn in its colour";
        }
        EXPECT_LE(covered, 196u) << "within the 14 × 14 picture";
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned x = 0; x < 64; ++x) {
                if (x < 24 || x > 39 || y < 24 || y > 39) {
                    ASSERT_EQ(frame.Pixel(x, y), c_clear) << "outside the quad at " << x << ", " << y;
                }
            }
        // Rows 26 and 37 from the top lie near the picture's top and bottom.
        const int top = TintedInRow(frame, 24, 26);
        const int bottom = TintedInRow(frame, 24, 37);
        switch (id) {
        case CMarker::MT_SQUARE_16_16:
            EXPECT_GE(covered, 144u) << "the square's inside in full colour";
            EXPECT_EQ(top, 14);
            EXPECT_EQ(bottom, 14);
            break;
        case CMarker::MT_DISC_16_16:
            EXPECT_EQ(frame.Pixel(32, 32), colour);
            EXPECT_FALSE(Tinted(frame, 25, 25)) << "the disc leaves the corners out";
            break;
        case CMarker::MT_STAR_16_16:
            EXPECT_EQ(frame.Pixel(32, 32), colour);
            break;
        case CMarker::MT_TRIANGLE_16_16:
        case CMarker::MT_LETTER_A_16_16:
            EXPECT_LT(top + 3, bottom) << "apex up";
            break;
        default:
            EXPECT_GT(CountTinted(frame), 20) << "a letter";
            break;
        }
        m_chain.GetDefaultScene()->DetachObject(marker.get());
    }
}

TEST_F(GLMarkers, AMarkerSetOfManyPointsIsOneDraw)
{
    const CColor colour(250, 40, 0);
    std::vector<CVec3f> points;
    for (const float x : {12.0f, 32.0f, 52.0f})
        for (const float y : {12.0f, 52.0f})
            points.push_back(PointAtPixel(x, y));
    const CRefPtr<CMarkerSet> set = new CMarkerSet(points, CMarker::MT_SQUARE_16_16, colour, false);
    m_chain.GetDefaultScene()->AttachObject(set.get());
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(m_draws, 1u) << "six markers, one draw";
    EXPECT_GE(CountPixels(frame, colour, c_tolerance), 6u * 144u);
    for (const unsigned x : {12u, 32u, 52u})
        for (const unsigned y : {12u, 52u}) {
            EXPECT_EQ(frame.Pixel(x, y), colour) << x << ", " << y;
            EXPECT_EQ(frame.Pixel(x - 1, y - 1), colour);
        }
    EXPECT_EQ(frame.Pixel(32, 32), c_clear);
}

TEST_F(GLMarkers, APointSetDrawsItsPointsAtTheirPixelsAndSize)
{
    const CColor colour(255, 255, 0);
    const CRefPtr<CPointSet> points =
        new CPointSet({PointAtPixel(10.5f, 20.5f), PointAtPixel(40.5f, 50.5f)}, colour, 1.0f);
    m_chain.GetDefaultScene()->AttachObject(points.get());
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(10, 20), colour);
    EXPECT_EQ(frame.Pixel(40, 50), colour);
    EXPECT_EQ(CountPixels(frame, colour, c_tolerance), 2u);
}

} // namespace
} // namespace kbe::test
