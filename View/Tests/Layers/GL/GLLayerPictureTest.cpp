// Layer elements as the host sees them on the OpenGL backend: overlays drawn over the finished
// scene, below-lays drawn into "kbe_belowlay_target" and shown beneath the scene through the
// viewport's below-lay imposter, and each 2D shape filled, outlined and textured at the
// pixels its placement gives. 64 × 64 pictures read back from the window.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GSimpleShapeElements.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_scene(200, 120, 40);
const CColor c_shape(30, 60, 230);
constexpr unsigned int c_side = 64;

/// The host's frame with a scene pass over the window: below-lays drawn into their target
/// before the passes, overlays over the window after them.
class GLLayerPictures : public GLBackendTest
{
protected:
    GLLayerPictures()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
    }

    CViewport& Viewport() { return *m_pass->GetViewport(); }

    /// A triangle facing the camera, covering the middle of the picture: the pixels (x, y
    /// from the top) whose centres lie inside it.
    void AddSceneTriangle()
    {
        AddUnlitTriangle(*m_chain.GetDefaultScene(), {{{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}}}, c_scene);
    }

    void MakeBelowlayTarget()
    {
        m_belowlayTarget = m_chain.CreateRenderTexture(
            L"kbe_belowlay_target", CRenderTargetDesc(c_side, c_side, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT),
            TEX_TYPE_2D, FrameBufferType(FBT_COLOUR | FBT_DEPTH), false);
        ASSERT_NE(m_belowlayTarget, nullptr);
        m_belowlayTarget->SetAutoResize(false, 1.0f, 1.0f);
    }

    const CFrame& DrawFrame()
    {
        CGraphicsDevice& device = m_window.Device();
        device.StartStats();
        device.BeginCurrentFrame();
        m_chain.PreparePasses(true);
        if (m_belowlayTarget) {
            m_belowlayTarget->BeginDrawToTarget(&device, -1);
            const CColor nothing = CColor::Zero;
            device.ClearFrameBuffer(c_colourBit | c_depthBit, &nothing, 1.0f, 0);
            Viewport().DrawBelowlay(&device);
            m_belowlayTarget->EndDrawToTarget(&device);
        }
        m_chain.DrawPasses(true);
        CRenderTarget* window = m_chain.GetOutputTarget();
        window->BeginDrawToTarget(&device, -1);
        Viewport().DrawOverlay(&device);
        window->EndDrawToTarget(&device);
        const CFrame& frame = m_window.Present();
        m_pass->OnFrameEnd(true);
        return frame;
    }

    /// Whether the pixel (x, y from the top) shows the scene's triangle: its centre lies
    /// well inside the triangle's picture (open near the edges).
    static std::optional<bool> InTriangle(unsigned int x, unsigned int y)
    {
        // The triangle's corners land at (20.92, 43.08), (43.08, 43.08) and (32, 20.92).
        const double px = x + 0.5, py = y + 0.5;
        const double bottom = 43.085 - py, left = (py - 20.915) - 2.0 * (32.0 - px),
                     right = (py - 20.915) - 2.0 * (px - 32.0);
        const double nearest = std::min({bottom, left / std::sqrt(5.0), right / std::sqrt(5.0)});
        if (std::abs(nearest) < 1.0)
            return std::nullopt;
        return nearest > 0;
    }

    CGLTestDevice m_window{0, c_side, c_side};
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CTextureTarget* m_belowlayTarget = nullptr;
};

/// A pixel-mode filled rectangle of the size, its lower left corner at (x, y) from the
/// viewport's bottom left.
template <class Rectangle>
CRefPtr<Rectangle> PlacedRectangle(float x, float y, float width, float height, const CColor& colour,
                                   bool filled = true)
{
    CRefPtr<Rectangle> shape = new Rectangle(CLayerElement::MM_PIXELS, filled);
    shape->SetRectangle(width, height);
    shape->SetAlignment(CLayerElement::HA_LEFT, CLayerElement::VA_BOTTOM, CVec2<float>(x, y));
    shape->SetSingleColor(colour);
    return shape;
}

/// Whether a pixel (y from the top) lies in the box of pixel columns x0..x1-1 and rows
/// y0..y1-1 counted from the bottom.
bool InBox(unsigned int x, unsigned int y, unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1)
{
    const unsigned int fromBottom = c_side - 1 - y;
    return x >= x0 && x < x1 && fromBottom >= y0 && fromBottom < y1;
}

TEST_F(GLLayerPictures, AnOverlayIsDrawnOverTheScene)
{
    AddSceneTriangle();
    CRefPtr<CRectangleOverlay> overlay = PlacedRectangle<CRectangleOverlay>(24, 24, 16, 16, c_shape);
    Viewport().AddOverlayElement(overlay.get());
    const CFrame& frame = DrawFrame();
    EXPECT_TRUE(MatchesScene(
        frame,
        [](unsigned int x, unsigned int y) -> std::optional<CColor> {
            if (InBox(x, y, 24, 24, 40, 40))
                return c_shape;
            const std::optional<bool> inside = InTriangle(x, y);
            if (!inside)
                return std::nullopt;
            return *inside ? c_scene : c_clear;
        },
        2));

    Viewport().SetOverlaysEnable(false);
    EXPECT_EQ(CountPixels(DrawFrame(), c_shape, 2), 0u) << "overlays switched off";
}

TEST_F(GLLayerPictures, ABelowlayIsShownBeneathTheScene)
{
    MakeBelowlayTarget();
    AddSceneTriangle();
    CRefPtr<CRectangleBelowlay> belowlay = PlacedRectangle<CRectangleBelowlay>(0, 0, 32, 64, c_shape);
    Viewport().AddBelowlayElement(belowlay.get());
    const CFrame& frame = DrawFrame();
    EXPECT_TRUE(MatchesScene(
        frame,
        [](unsigned int x, unsigned int y) -> std::optional<CColor> {
            const std::optional<bool> inside = InTriangle(x, y);
            if (!inside)
                return std::nullopt;
            if (*inside)
                return c_scene;
            return x < 32 ? c_shape : c_clear;
        },
        2));
}

TEST_F(GLLayerPictures, FilledShapesCoverTheirPixels)
{
    CRefPtr<CRectangleOverlay> rectangle = PlacedRectangle<CRectangleOverlay>(10, 5, 20, 10, c_shape);
    CRefPtr<CCircleOverlay> circle = new CCircleOverlay(CLayerElement::MM_RELATIVE, true);
    circle->SetCircle(0.25f);
    circle->SetAlignment(CLayerElement::HA_RIGHT, CLayerElement::VA_TOP, CVec2<float>(0, 0));
    circle->SetSingleColor(CColor::Green);
    CRefPtr<CEllipseOverlay> ellipse = new CEllipseOverlay(CLayerElement::MM_PIXELS, true);
    ellipse->SetEllipse(12, 6);
    ellipse->SetAlignment(CLayerElement::HA_LEFT, CLayerElement::VA_TOP, CVec2<float>(2, 2));
    ellipse->SetSingleColor(CColor::Red);
    for (COverlayElement* element :
         {static_cast<COverlayElement*>(rectangle.get()), static_cast<COverlayElement*>(circle.get()),
          static_cast<COverlayElement*>(ellipse.get())})
        Viewport().AddOverlayElement(element);
    const CFrame& frame = DrawFrame();

    const auto inEllipse = [](double x, double y, double cx, double cy, double a, double b) {
        return (x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (b * b);
    };
    EXPECT_TRUE(MatchesScene(
        frame,
        [&](unsigned int x, unsigned int y) -> std::optional<CColor> {
            const double px = x + 0.5, py = c_side - (y + 0.5); // from the bottom
            if (InBox(x, y, 10, 5, 30, 15))
                return c_shape;
            // The circle of radius 16 in the top right corner, the ellipse 24 x 12 at (2, 50).
            const double circle = inEllipse(px, py, 48, 48, 16, 16);
            const double ellipse = inEllipse(px, py, 14, 56, 12, 6);
            if (std::abs(circle - 1) < 0.15 || std::abs(ellipse - 1) < 0.35)
                return std::nullopt;
            if (circle < 1)
                return CColor::Green;
            if (ellipse < 1)
                return CColor::Red;
            return c_clear;
        },
        2));
}

TEST_F(GLLayerPictures, AnOutlineDrawsOnlyTheEdgeAndATextureFillsTheRectangle)
{
    CRefPtr<CRectangleOverlay> outline = PlacedRectangle<CRectangleOverlay>(36, 36, 20, 20, c_shape, false);
    outline->SetLineWidth(1.0f);
    const std::vector<CColor> texels = {CColor::Red, CColor::Green, CColor::Blue, CColor::White};
    CRefPtr<CRectangleOverlay> textured = PlacedRectangle<CRectangleOverlay>(0, 0, 32, 32, CColor::White);
    textured->SetOverlayTexture(MakeTexture(texels, 2, 2));
    textured->GetStateSet()->GetTextureState(0)->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
    Viewport().AddOverlayElement(outline.get());
    Viewport().AddOverlayElement(textured.get());
    const CFrame& frame = DrawFrame();

    // The texture's bottom row is red, green; its top row blue, white (at the quadrant centres).
    EXPECT_EQ(frame.Pixel(8, c_side - 1 - 8), CColor::Red);
    EXPECT_EQ(frame.Pixel(24, c_side - 1 - 8), CColor::Green);
    EXPECT_EQ(frame.Pixel(8, c_side - 1 - 24), CColor::Blue);
    EXPECT_EQ(frame.Pixel(24, c_side - 1 - 24), CColor::White);
    EXPECT_EQ(frame.Pixel(40, c_side - 1 - 8), c_clear);

    // The outline: its inside stays clear, its edges run along the 20-pixel sides.
    EXPECT_EQ(frame.Pixel(46, c_side - 1 - 46), c_clear);
    const std::size_t edge = CountPixels(frame, c_shape, 2);
    EXPECT_GE(edge, 4u * 18u);
    EXPECT_LE(edge, 4u * 22u);
    for (unsigned int y = 0; y < c_side; ++y) {
        for (unsigned int x = 0; x < c_side; ++x) {
            if (frame.Pixel(x, y) == c_shape) {
                EXPECT_TRUE(InBox(x, y, 35, 35, 58, 58)) << x << ", " << y;
            }
        }
    }
}

TEST_F(GLLayerPictures, AnInsetDrawsItsBackgroundItsOwnSceneAndItsBorder)
{
    const CColor background(90, 90, 20), border(250, 250, 250), square(40, 200, 90);
    CRefPtr<COverlayElement> inset = new COverlayElement(CLayerElement::MM_PIXELS);
    inset->SetExtent(CBox2<float>(CVec2<float>(8, 8), CVec2<float>(40, 40)));
    inset->SetBackgroundColor(background);
    inset->SetBorder(CLayerElement::BP_SOLID, border, 2.0f);
    // A square facing the inset's camera, which looks along +y; lit by the inset's own light.
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
    renderable->SetData({0, 1, 2, 0, 2, 3}, {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}},
                        std::vector<CVec3<float>>(4, CVec3<float>(0, -1, 0)), {}, {}, {});
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    CRefPtr<CStateSet> states = new CStateSet();
    states->SetDepthTestEnabled(false);
    states->SetAmbient(CColor::Black);
    states->SetDiffuse(square);
    renderable->SetStateSet(states.get());
    CRefPtr<CVisualNode> node = new CVisualNode();
    node->AddRenderable(renderable);
    inset->AddSceneNode(node.get());
    inset->SetAmbientLight(CColor::Black);
    CLight* light = inset->CreateLight(L"head");
    light->SetType(CLight::LT_DIRECTIONAL);
    light->SetDirection(CVec3<float>(0, 1, 0));
    light->SetDiffuse(CColor::White);
    Viewport().AddOverlayElement(inset.get());

    DrawFrame();
    // The camera fitted the square to the whole inset; from twice as far it fills the middle.
    CCamera* camera = inset->GetCamera();
    camera->LookAt(camera->Position() * 2.0f, CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 1));
    const CFrame& frame = DrawFrame();

    const auto at = [&](unsigned int x, unsigned int fromBottom) { return frame.Pixel(x, c_side - 1 - fromBottom); };
    EXPECT_EQ(at(24, 24), square) << "lit by the inset's light";
    EXPECT_EQ(at(11, 11), background);
    EXPECT_EQ(at(36, 36), background);
    for (unsigned int edge : {8u, 39u}) {
        EXPECT_EQ(at(edge, 24), border) << edge;
        EXPECT_EQ(at(24, edge), border) << edge;
    }
    EXPECT_EQ(at(4, 24), c_clear);
    EXPECT_EQ(at(50, 50), c_clear);
}

} // namespace
} // namespace kbe::test
