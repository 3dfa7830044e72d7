// A 2D rectangle and a 2D text drawn through whole frames on the OpenGL backend: each sits at
// the pixel its anchor projects to and keeps its size in pixels when the camera moves away.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVectorText2D.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_rectangleColour(250, 40, 0);
const CColor c_textColour(0, 230, 60);
constexpr int c_tolerance = 8;
constexpr unsigned c_size = 64;

/// The pixels of one colour: their columns and rows (from the top), inclusive.
struct CPixelBox
{
    int left = c_size, top = c_size, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

CPixelBox BoxOf(const CFrame& frame, const CColor& colour)
{
    CPixelBox box;
    for (unsigned y = 0; y < c_size; ++y)
        for (unsigned x = 0; x < c_size; ++x) {
            const CColor pixel = frame.Pixel(x, y);
            if (std::abs(pixel.r - colour.r) <= c_tolerance && std::abs(pixel.g - colour.g) <= c_tolerance &&
                std::abs(pixel.b - colour.b) <= c_tolerance) {
                box.left = std::min(box.left, int(x));
                box.right = std::max(box.right, int(x));
                box.top = std::min(box.top, int(y));
                box.bottom = std::max(box.bottom, int(y));
            }
        }
    return box;
}

/// Seen from y = −distance along +Y, z up, 60°, 64 × 64.
class GLVectorText2D : public GLBackendTest
{
protected:
    GLVectorText2D()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
    }
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    const CFrame& DrawFrom(double distance)
    {
        m_camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, -distance, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100,
                              std::numbers::pi / 3, 1);
        m_pass->SetCamera(m_camera.get());
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    /// The window position (y from the top) the point of the y = 0 plane projects to.
    static CVec2f PixelOf(const CVec3f& point, double distance)
    {
        const double halfHeight = distance * std::tan(std::numbers::pi / 6);
        return {float(32 + point.x / halfHeight * 32), float(32 - point.z / halfHeight * 32)};
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CCamera> m_camera;
};

TEST_F(GLVectorText2D, ARectangleAndATextKeepTheirPixelSizeAtTheirAnchorsProjectedPixels)
{
    // The rectangle hangs below and left of its anchor, a box corner; the text starts at its
    // own anchor and grows up and right.
    const CVec3f corner(-1, 0, -1);
    const std::vector<CVec3f> quad{{-10, -6, 0}, {0, -6, 0}, {0, 0, 0}, {-10, -6, 0}, {0, 0, 0}, {-10, 0, 0}};
    const CRefPtr<CVectorGraphics2D> rectangle = new CVectorGraphics2D(
        quad, std::vector<CColor>(quad.size(), c_rectangleColour), corner, {}, false, {}, 0, {1, 1});
    const CVec3f textAnchor(0.3f, 0, 0.3f);
    const CRefPtr<CVectorText2D> text = new CVectorText2D({textAnchor}, {}, L"H", nullptr, 16, c_textColour,
                                                          CVectorText2D::AS_BOTTOM_LEFT, {}, 0, {1, 1});
    m_chain.GetDefaultScene()->AttachObject(rectangle.get());
    m_chain.GetDefaultScene()->AttachObject(text.get());
    const CBox3<float>& glyphs = text->GetLocalBoundingBox();
    ASSERT_TRUE(glyphs.IsValid());

    std::vector<CPixelBox> textBoxes;
    for (double distance : {5.0, 20.0}) {
        SCOPED_TRACE("camera at " + std::to_string(distance));
        const CFrame& frame = DrawFrom(distance);
        const CPixelBox drawn = BoxOf(frame, c_rectangleColour);
        EXPECT_EQ(drawn.Width(), 10);
        EXPECT_EQ(drawn.Height(), 6);
        const CVec2f anchor = PixelOf(corner, distance);
        EXPECT_NEAR(drawn.right + 1, anchor.x, 1.0f) << "the right edge at the anchor";
        EXPECT_NEAR(drawn.top, anchor.y, 1.0f) << "the top edge at the anchor";

        const CPixelBox letter = BoxOf(frame, c_textColour);
        ASSERT_GT(letter.Width(), 4);
        EXPECT_NEAR(letter.Width(), glyphs.Max.x - glyphs.Min.x, 1.0f);
        EXPECT_NEAR(letter.Height(), glyphs.Max.y - glyphs.Min.y, 1.0f);
        const CVec2f start = PixelOf(textAnchor, distance);
        EXPECT_NEAR(letter.left, start.x, 1.0f) << "the box's left at the anchor";
        EXPECT_NEAR(letter.bottom + 1, start.y, 1.0f) << "the box's bottom at the anchor";
        textBoxes.push_back(letter);
    }
    // The glyph's edges fall between pixel centres differently at the two anchors.
    EXPECT_NEAR(textBoxes[0].Width(), textBoxes[1].Width(), 1);
    EXPECT_NEAR(textBoxes[0].Height(), textBoxes[1].Height(), 1);
}

TEST_F(GLVectorText2D, AnEmptiedTextLeavesNothingOnScreen)
{
    const CRefPtr<CVectorText2D> text = new CVectorText2D({0, 0, 0}, L"HH", nullptr, 16, c_textColour, {}, {1, 1});
    m_chain.GetDefaultScene()->AttachObject(text.get());
    EXPECT_GT(CountPixels(DrawFrom(5), c_textColour, c_tolerance), 20u);
    text->SetText(L"");
    EXPECT_TRUE(IsFilledWith(DrawFrom(5), c_clear, 0));
}

} // namespace
} // namespace kbe::test
