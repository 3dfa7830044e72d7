// The colour legend drawn on the GL backend: its bar's colours and its numbers at the pixels
// the placement gives, and the legend moved by a new alignment without being rebuilt.

#include "GLViewAidScene.h"

#include <Brannick/GColorLegend.h>
#include <Brannick/GColorLegendBuilder.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

class GLColorLegend : public GLViewAidScene
{
protected:
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    /// Black pixels in columns [x0, x1) of the rows [y0, y1) counted from the bottom.
    static std::size_t BlackIn(const CFrame& frame, unsigned x0, unsigned x1, unsigned y0, unsigned y1)
    {
        std::size_t count = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                count += IsNear(frame.Pixel(x, 63 - y), CColor::Black, 12) ? 1 : 0;
        return count;
    }
};

TEST_F(GLColorLegend, BarShowsItsColoursAndTheNumbersAreDrawn)
{
    // A 40 × 50 legend: the bar takes 0.55 of the width from 0.1 of it, and 0.95 of the
    // height from 0.05 of it; the numbers stand right of it.
    CBackPlaneBuilder plane;
    plane.SetExtent(CVec2<float>(40, 50));
    CColorLegendCoreBuilder core;
    core.SetColorList({CColor::Red, CColor::Blue});
    core.SetMaxMinNum(10, 0);
    core.SetNumPrecision(0);
    const CRefPtr<CColorLegend> legend = new CColorLegend(&plane, &core, nullptr, CColorLegend::AS_BOTTOM_LEFT);
    AddGroup(legend.get());

    // Placed at (10, 10): the bar covers columns 14 to 36 and rows 12.5 to 60 from the bottom.
    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(25, 63 - 20), CColor::Red);
    EXPECT_EQ(frame.Pixel(25, 63 - 50), CColor::Blue);
    EXPECT_EQ(frame.Pixel(25, 63 - 8), c_viewAidBackground) << "below the legend";
    EXPECT_EQ(frame.Pixel(25, 63 - 11), c_viewAidBackground) << "below the bar";
    EXPECT_EQ(frame.Pixel(5, 63 - 30), c_viewAidBackground);
    EXPECT_GT(BlackIn(frame, 39, 64, 8, 64), 10u) << "the numbers";
    EXPECT_EQ(BlackIn(frame, 0, 14, 0, 64), 0u) << "nothing left of the bar";

    // Top right in the 64 × 64 window puts the corner at (14, 4): the bar now starts at row 6.5.
    legend->SetAlignmentScheme(CColorLegend::AS_TOP_RIGHT);
    const CFrame& moved = DrawFrame();
    EXPECT_EQ(moved.Pixel(25, 63 - 10), CColor::Red);
    EXPECT_EQ(moved.Pixel(29, 63 - 50), CColor::Blue);
    EXPECT_EQ(moved.Pixel(25, 63 - 57), c_viewAidBackground) << "above the bar";
}

TEST_F(GLColorLegend, PiecesDrawOverTheBlendedPlane)
{
    CBackPlaneBuilder plane;
    plane.SetExtent(CVec2<float>(40, 50));
    plane.SetPlaneVisible(true);
    plane.SetPlaneColor(CColor::White);
    plane.SetPlaneTransparency(0.2f);
    CColorLegendCoreBuilder core;
    core.SetColorList({CColor::Red, CColor::Blue});
    core.SetMaxMinNum(10, 0);
    core.SetNumPrecision(0);
    const CRefPtr<CColorLegend> legend = new CColorLegend(&plane, &core, nullptr, CColorLegend::AS_BOTTOM_LEFT);
    AddGroup(legend.get());

    const CFrame& frame = DrawFrame();
    EXPECT_EQ(frame.Pixel(25, 63 - 20), CColor::Red) << "the bar over the plane";
    EXPECT_EQ(frame.Pixel(25, 63 - 50), CColor::Blue);
    EXPECT_TRUE(IsNear(frame.Pixel(12, 63 - 30), CColor(208, 210, 212), 3)) << "the plane beside the bar, blended";
    EXPECT_GT(BlackIn(frame, 39, 64, 8, 64), 10u) << "the numbers over the plane";
}

} // namespace
} // namespace kbe::test
