// Layer elements on the recording backend: placement in pixels and in fractions of a viewport
// with an origin, the border and background geometry, the canvas and scene contents, lights,
// display layers with their render order, the layer cull visitor, picking and the relay of
// the host's events to elements that pick.

#include <Brannick/GLayerElement.h>

#include "Support/TestBackend.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCullLayerElementNodeVisitor.h>
#include <Brannick/GDisplayLayer.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GOverlayElement.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe {

// The host's event record: a window position, y from the top.
class CEventArgs
{
public:
    int x = 0;
    // Counted downwards, while element extents count upwards from the bottom. In the 600-pixel
    // target a row h above the bottom is therefore 600 - 1 - h.
    int y = 0;
};

namespace {

using Box = CBox2<int>;

// Takes two corners, not a corner and a size. CViewport's constructor differs: 100, 50, 400, 300
// there is the rectangle MakeBox(100, 50, 500, 350).
Box MakeBox(int x0, int y0, int x1, int y1)
{
    return Box(CVec2<int>(x0, y0), CVec2<int>(x1, y1));
}

// Two corners as in MakeBox, but the unit depends on the element's metrics mode: pixels, or
// fractions of the viewport.
CBox2<float> MakeExtent(float x0, float y0, float x1, float y1)
{
    return CBox2<float>(CVec2<float>(x0, y0), CVec2<float>(x1, y1));
}

/// A visual node of one square of vertex-coloured triangles from (x0, y0) to (x1, y1) at z.
CRefPtr<CVisualNode> SquareNode(float x0, float y0, float x1, float y1, float z = 0, bool transparent = false)
{
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from (x0, y0) to (x1, y1). Each of the
    // four vertices needs its own colour; the arrays for the unused attributes stay empty.
    renderable->SetData({0, 1, 2, 0, 2, 3}, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {},
                        std::vector<CColor>(4, CColor::Red), {}, {});
    CRefPtr<CStateSet> states = new CStateSet();
    // The blending is what makes the cull visitor file the renderable as transparent; without it
    // the same square goes to the opaque group.
    if (transparent)
        states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    renderable->SetStateSet(states.get());
    CRefPtr<CVisualNode> node = new CVisualNode();
    node->AddRenderable(renderable);
    return node;
}

/// An overlay that records the device viewport of each part it draws and opens its
/// protected operations to the tests.
class CProbeElement : public COverlayElement
{
public:
    using CLayerElement::ComputePixelExtent;
    using CLayerElement::GetFrustum;
    using CLayerElement::IsDirty;
    using CLayerElement::PickSceneNode;
    using COverlayElement::COverlayElement;

    // Starts as a box that none of the tests expects, so a background that was not drawn cannot
    // pass for one drawn at the right place.
    Box backgroundViewport = MakeBox(-1, -1, -1, -1);
    int backgroundDraws = 0;
    int borderDraws = 0;

protected:
    // Reads the device's viewport before the base class draws, so the box is the one the element
    // set up for its background. The counter rises once per call, which lets tests see a skipped
    // background without looking at pixels.
    void DrawBackground(CGraphicsDevice* device) override
    {
        device->GetViewport(backgroundViewport);
        ++backgroundDraws;
        COverlayElement::DrawBackground(device);
    }
    // Counts the calls that reach the border step, then draws as the base class does.
    void DrawBorder(CGraphicsDevice* device) override
    {
        ++borderDraws;
        COverlayElement::DrawBorder(device);
    }
};

/// An 800 × 600 target with a viewport over it from (x, y), and a recording device.
class LayerElements : public ::testing::Test
{
protected:
    LayerElements()
        : m_target(
              new COffscreenBufferTarget(CRenderTargetDesc(800, 600, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT))),
          m_device(CGraphicsDevice::CreateGraphicsDevice(&m_window))
    {
        // The viewport was constructed with a null target; it gets the real one here, before a
        // test adds or draws elements.
        m_viewport.SetRenderTarget(m_target.get());
        m_device->StartStats();
    }

    // Sets a background colour because an element without content is not drawn at all. The element
    // is already in the fixture's viewport on return, so a DrawOverlay call reaches it.
    CRefPtr<CProbeElement> MakeElement(CLayerElement::EnMetricsMode mode, const CBox2<float>& extent)
    {
        CRefPtr<CProbeElement> element = new CProbeElement(mode);
        element->SetExtent(extent);
        element->SetBackgroundColor(CColor(10, 20, 30, 255));
        m_viewport.AddOverlayElement(element.get());
        return element;
    }

    // Members are constructed in this order and destroyed in reverse: the viewport goes first,
    // then the device and the target, and the backend last. The device is created from the address
    // of m_window, which therefore has to stand before it.
    test::CTestBackend m_backend;
    int m_window = 0;
    CRefPtr<CRenderTarget> m_target;
    std::unique_ptr<CGraphicsDevice> m_device;
    // The tests count on this viewport covering the whole 800 × 600 target: a 50-pixel element
    // aligned to the top ends at 600.
    CViewport m_viewport{nullptr, 0, 0, 1, 1};
};

// Calls the placement arithmetic directly with an 800 × 600 box, so neither a viewport nor a draw
// takes part.
TEST_F(LayerElements, PixelExtentFollowsMetricsModeAndAlignment)
{
    using E = CLayerElement;
    // Right and top leave the vector as a gap: 800 - 256 - 5 = 539 and 600 - 256 - 5 = 339.
    // Centring gives (800 - 101) / 2 = 349.5, cut to 349, and (600 - 11) / 2 = 294.5, cut to 294.
    // In each aligned case the size survives and the extent's own low corner is dropped, so 30..80
    // aligned left with 7 becomes 7..57.
    const struct
    {
        const char* name;
        E::EnMetricsMode mode;
        CBox2<float> extent;
        E::EnHorizontalAlignment horizontal;
        E::EnVerticalAlignment vertical;
        // The distance kept from the aligned edge, in the unit of the mode. The relative 0.1 is 80
        // pixels across and 60 up, so a half-width element at the right starts at 800 - 400 - 80 =
        // 320.
        CVec2<float> vector;
        Box expected;
    } cases[] = {
        {"relative, no alignment",
         E::MM_RELATIVE,
         MakeExtent(0.25f, 0.25f, 0.75f, 0.75f),
         E::HA_NONE,
         E::VA_NONE,
         {},
         MakeBox(200, 150, 600, 450)},
        {"pixels, right and top",
         E::MM_PIXELS,
         MakeExtent(0, 0, 256, 256),
         E::HA_RIGHT,
         E::VA_TOP,
         {5, 5},
         MakeBox(539, 339, 795, 595)},
        {"pixels, left and bottom move the low corner",
         E::MM_PIXELS,
         MakeExtent(30, 40, 80, 60),
         E::HA_LEFT,
         E::VA_BOTTOM,
         {7, 9},
         MakeBox(7, 9, 57, 29)},
        {"centring an odd remainder truncates",
         E::MM_PIXELS,
         MakeExtent(0, 0, 101, 11),
         E::HA_CENTER,
         E::VA_CENTER,
         {},
         MakeBox(349, 294, 450, 305)},
        {"relative alignment vector",
         E::MM_RELATIVE,
         MakeExtent(0, 0, 0.5f, 0.5f),
         E::HA_RIGHT,
         E::VA_BOTTOM,
         {0.1f, 0.1f},
         MakeBox(320, 60, 720, 360)},
        {"an unknown alignment puts the low edge at 0",
         E::MM_PIXELS,
         MakeExtent(30, 40, 80, 60),
         static_cast<E::EnHorizontalAlignment>(9),
         static_cast<E::EnVerticalAlignment>(9),
         {},
         MakeBox(0, 0, 50, 20)},
        {"a pixel extent beyond the int range is held at its end",
         E::MM_PIXELS,
         MakeExtent(0, 0, 1e20f, 10),
         E::HA_NONE,
         E::VA_NONE,
         {},
         MakeBox(0, 0, 2147483647, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new element for each case, so no alignment or extent carries over from the one before.
        CRefPtr<CProbeElement> element = new CProbeElement(c.mode);
        element->SetExtent(c.extent);
        element->SetAlignment(c.horizontal, c.vertical, c.vector);
        EXPECT_EQ(element->ComputePixelExtent(MakeBox(0, 0, 800, 600), false), c.expected);
    }
}

TEST_F(LayerElements, AnElementDrawsAtItsPlaceInAViewportWithAnOrigin)
{
    // A viewport of 400 × 300 pixels whose low corner is (100, 50), which makes viewport-local and
    // target coordinates differ.
    CViewport inset(nullptr, 100, 50, 400, 300);
    inset.SetRenderTarget(m_target.get());
    CRefPtr<CProbeElement> element = new CProbeElement(CLayerElement::MM_RELATIVE);
    element->SetExtent(MakeExtent(0.5f, 0.5f, 1, 1));
    element->SetBackgroundColor(CColor(10, 20, 30, 255));
    inset.AddOverlayElement(element.get());
    inset.DrawOverlay(m_device.get());

    // Half of 400 × 300 is (200, 150), so the local box is 200..400 by 150..300. Adding the origin
    // (100, 50) gives the 300..500 by 200..350 that the device has to see.
    EXPECT_EQ(element->GetPixelExtent(), MakeBox(200, 150, 400, 300)) << "from the viewport's own corner";
    EXPECT_EQ(element->backgroundViewport, MakeBox(300, 200, 500, 350)) << "in the target's pixels";
    // Drawing an element narrows the device's viewport to the element's box. If it were not put
    // back, whatever is drawn next would land in that box.
    Box after;
    m_device->GetViewport(after);
    EXPECT_EQ(after, MakeBox(100, 50, 500, 350)) << "the viewport's rectangle comes back";
}

TEST_F(LayerElements, NothingIsDrawnWithoutContentAreaOrViewport)
{
    // Has an area and a viewport but neither background, border nor nodes.
    CRefPtr<CProbeElement> empty = new CProbeElement(CLayerElement::MM_PIXELS);
    empty->SetExtent(MakeExtent(0, 0, 50, 50));
    m_viewport.AddOverlayElement(empty.get());
    CRefPtr<CProbeElement> noArea = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 0, 0));
    CRefPtr<CProbeElement> hidden = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 50, 50));
    hidden->SetVisible(CLayerElement::VP_ELEMENT, false);
    m_viewport.DrawOverlay(m_device.get());

    // Has an area and a background but was added to no viewport, so there is nothing to place it
    // in; Render is called on it directly.
    CRefPtr<CProbeElement> unowned = new CProbeElement(CLayerElement::MM_PIXELS);
    unowned->SetExtent(MakeExtent(0, 0, 50, 50));
    unowned->SetBackgroundColor(CColor::Red);
    unowned->Render(m_device.get());

    EXPECT_EQ(m_device->GetStats().draws, 0u);
    // The probes' own counters carry this check, because the device's draw statistic stays at 0
    // for elements that are drawn too.
    EXPECT_EQ(empty->backgroundDraws + noArea->backgroundDraws + hidden->backgroundDraws + unowned->backgroundDraws, 0);
}

TEST_F(LayerElements, PlacementChangesOnlyMarkTheElementDirtyWhenAValueChanges)
{
    CRefPtr<CProbeElement> element = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 50, 50));
    // Clears the viewport's mark only; the element keeps its own until it has been drawn.
    m_viewport.ClearDirty();
    EXPECT_TRUE(element->IsDirty()) << "a new element";
    m_viewport.DrawOverlay(m_device.get());
    EXPECT_FALSE(element->IsDirty());

    // The three calls pass the values the element already has, so none of them may ask for a new
    // layout.
    element->SetExtent(MakeExtent(0, 0, 50, 50));
    element->SetAlignment(CLayerElement::HA_NONE, CLayerElement::VA_NONE, CVec2<float>(0, 0));
    element->SetMetricsMode(CLayerElement::MM_PIXELS);
    EXPECT_FALSE(element->IsDirty());
    element->SetVerticalAlignment(CLayerElement::VA_TOP);
    EXPECT_TRUE(element->IsDirty());
    m_viewport.DrawOverlay(m_device.get());
    // Top alignment with a zero vector puts the 50-pixel height at 600 - 50 = 550. The box is read
    // after the draw, which brings the layout up to date.
    EXPECT_EQ(element->GetPixelExtent(), MakeBox(0, 550, 50, 600));
}

TEST_F(LayerElements, BorderAndBackgroundGeometryFollowsThePixelExtent)
{
    // The extent starts at (10, 10), away from the origin, so vertices in viewport pixels would be
    // told from the expected local ones. Its size is 110 - 10 = 100 by 60 - 10 = 50.
    CRefPtr<CProbeElement> element = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(10, 10, 110, 60));
    element->SetBorder(CLayerElement::BP_DASHED, CColor::Green, 3.0f);
    m_viewport.DrawOverlay(m_device.get());

    std::vector<CVec3<float>> border, background;
    std::vector<CColor> borderColours, backgroundColours;
    std::vector<unsigned> indices;
    element->GetBorderRenderable()->GetVertexArray(border);
    element->GetBorderRenderable()->GetColorArray(borderColours);
    element->GetBackgroundRenderable()->GetVertexArray(background);
    element->GetBackgroundRenderable()->GetColorArray(backgroundColours);
    element->GetBackgroundRenderable()->GetIndexArray(indices);
    const std::vector<CVec3<float>> corners = {{0, 0, 0}, {100, 0, 0}, {100, 50, 0}, {0, 50, 0}};
    EXPECT_EQ(background, corners) << "element-local pixels";
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(backgroundColours, std::vector<CColor>(4, CColor(10, 20, 30, 255)));
    // The border is a line through the corners that repeats the first one at its end. That makes
    // five vertices, and so five colours, where the background has four.
    std::vector<CVec3<float>> closed = corners;
    closed.push_back(corners.front());
    EXPECT_EQ(border, closed);
    EXPECT_EQ(borderColours, std::vector<CColor>(5, CColor::Green));
    EXPECT_EQ(element->GetBorderWidth(), 3.0f);
    EXPECT_EQ(element->borderDraws, 1);
    EXPECT_EQ(m_device->GetStats().draws, 0u) << "elements do not count in the frame's statistics";
}

TEST_F(LayerElements, BorderPatternsSetTheirStipple)
{
    CRefPtr<CProbeElement> element = new CProbeElement(CLayerElement::MM_PIXELS);
    // Taken once and read throughout the loop, so a pattern change has to edit this state set and
    // not replace it.
    const CStateSet* border = element->GetBorderRenderable()->GetStateSet();
    EXPECT_EQ(border->GetLineWidth(), 2.0f);
    EXPECT_FALSE(border->GetDepthWriteEnabled());
    EXPECT_EQ(border->GetDepthTestFunction(), FTF_ALWAYS_PASS);
    // The stipple is a 16-bit mask. 0xFFFF has all bits set, 0x0101 has two, and 0xE007 has three
    // at each end, which join into a run of six when the mask repeats. The unknown pattern 4 draws
    // with the dashed mask, yet GetBorderPattern still answers 4.
    const struct
    {
        CLayerElement::EnBorderPattern pattern;
        int stipple;
    } cases[] = {{CLayerElement::BP_SOLID, 0xFFFF},
                 {CLayerElement::BP_DOTTED, 0x0101},
                 {CLayerElement::BP_DASHED, 0xE007},
                 {static_cast<CLayerElement::EnBorderPattern>(4), 0xE007}};
    for (const auto& c : cases) {
        element->SetBorderPattern(c.pattern);
        EXPECT_EQ(element->GetBorderPattern(), c.pattern);
        EXPECT_EQ(border->GetLineStipplePattern(), c.stipple) << int(c.pattern);
        EXPECT_EQ(border->GetLineStippleFactor(), 1);
    }

    // The element above belongs to no viewport and has no area, so a second one is needed to see
    // whether the border is drawn.
    CRefPtr<CProbeElement> shown = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 20, 20));
    shown->SetBorderPattern(static_cast<CLayerElement::EnBorderPattern>(4));
    m_viewport.DrawOverlay(m_device.get());
    EXPECT_EQ(shown->borderDraws, 1) << "a pattern other than 0 shows the border";
}

TEST_F(LayerElements, VisiblePartsOutsideTheFiveAreIgnored)
{
    CRefPtr<CProbeElement> element = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 20, 20));
    // Valid parts are 0 to 4, so 5 and -1 lie just outside either end. Setting them changes
    // nothing, and asking for 5 answers false.
    element->SetVisible(static_cast<CLayerElement::EnVisiblePart>(5), false);
    element->SetVisible(static_cast<CLayerElement::EnVisiblePart>(-1), false);
    EXPECT_FALSE(element->GetVisible(static_cast<CLayerElement::EnVisiblePart>(5)));
    // All five parts are still visible, so the ignored calls did not touch a neighbouring part.
    for (int part = 0; part < 5; ++part)
        EXPECT_TRUE(element->GetVisible(CLayerElement::EnVisiblePart(part)));
    element->SetVisible(CLayerElement::VP_BACKGROUND, false);
    m_viewport.DrawOverlay(m_device.get());
    EXPECT_EQ(element->backgroundDraws, 0);
    EXPECT_FALSE(element->GetVisible(CLayerElement::VP_BACKGROUND));
}

TEST_F(LayerElements, CanvasNodesAreOrderedAndPlaced)
{
    // Three nodes in a 200 × 100 element. They are added with the highest order first, so the
    // order of adding differs from the order expected.
    CRefPtr<CProbeElement> element = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 200, 100));
    CRefPtr<CVisualNode> late = SquareNode(0, 0, 10, 10);
    CRefPtr<CVisualNode> first = SquareNode(0, 0, 1, 1);
    CRefPtr<CVisualNode> second = SquareNode(5, 5, 25, 15);
    element->AddCanvasNode(late.get(), 5, CLayerElement::MM_PIXELS, CLayerElement::HA_RIGHT, CLayerElement::VA_TOP,
                           CVec2<float>(4, 6));
    element->AddCanvasNode(first.get(), 0, CLayerElement::MM_RELATIVE, CLayerElement::HA_NONE, CLayerElement::VA_NONE,
                           CVec2<float>());
    element->AddCanvasNode(second.get(), 0, CLayerElement::MM_PIXELS, CLayerElement::HA_LEFT, CLayerElement::VA_BOTTOM,
                           CVec2<float>(3, 2));
    // A null node is ignored: the canvas root has three children below, not four.
    element->AddCanvasNode(nullptr, 0, CLayerElement::MM_PIXELS, CLayerElement::HA_NONE, CLayerElement::VA_NONE,
                           CVec2<float>());
    // The node's order 5 reaches its renderable negated, as priority -5.
    EXPECT_EQ(late->GetRenderable(0)->Priority(), -5);

    // Nodes come sorted by their order, and equal orders keep the order of adding: first and
    // second share 0 and stand before late with 5.
    std::vector<CSceneNode*> order;
    for (const auto& [key, info] : element->GetCanvasNodes())
        order.push_back(info.node.get());
    EXPECT_EQ(order, (std::vector<CSceneNode*>{first.get(), second.get(), late.get()}));
    EXPECT_EQ(element->GetCanvasRoot()->NumChildren(), 3u);

    // The draw is what lays the nodes out; their transforms are read after it.
    m_viewport.DrawOverlay(m_device.get());
    EXPECT_EQ(*first->GetTransform(), CMatrix4<float>::MakeScale(CVec3<float>(200, 100, 1)))
        << "relative nodes span the element";
    // The square's low corner is (5, 5) and the offset is (3, 2), so the translation is (3 - 5, 2
    // - 5) = (-2, -3).
    EXPECT_EQ(*second->GetTransform(), CMatrix4<float>::MakeTranslation(CVec3<float>(-2, -3, 0)))
        << "the node's low corner goes to the offset";
    // Aligned right and top with a size of 10 and the gaps 4 and 6: 200 - 10 - 4 = 186 and 100 -
    // 10 - 6 = 84. At 100 × 50 the same sum gives 86 and 34.
    EXPECT_EQ(*late->GetTransform(), CMatrix4<float>::MakeTranslation(CVec3<float>(186, 84, 0)));

    // A new size moves and stretches them with the element.
    element->SetExtent(MakeExtent(0, 0, 100, 50));
    m_viewport.DrawOverlay(m_device.get());
    EXPECT_EQ(*first->GetTransform(), CMatrix4<float>::MakeScale(CVec3<float>(100, 50, 1)));
    EXPECT_EQ(*late->GetTransform(), CMatrix4<float>::MakeTranslation(CVec3<float>(86, 34, 0)));

    EXPECT_TRUE(element->RemoveCanvasNode(second.get()));
    EXPECT_FALSE(element->RemoveCanvasNode(second.get()));
    EXPECT_FALSE(element->RemoveCanvasNode(nullptr));
    EXPECT_EQ(element->GetCanvasNodes().size(), 2u);
    // Only the test's own reference is left, so removal released both the entry in the node list
    // and the place under the canvas root.
    EXPECT_EQ(second->GetRefCount(), 1);
    element->CleanNodes();
    EXPECT_TRUE(element->GetCanvasNodes().empty());
    EXPECT_EQ(element->GetCanvasRoot()->NumChildren(), 0u);
}

TEST_F(LayerElements, CanvasNodeExtentIsMeasuredWithoutTheTransform)
{
    CRefPtr<CVisualNode> node = SquareNode(1, 2, 11, 7);
    // With the transform counted, the box would start at (41, 52). Since a layout writes the
    // node's transform, measuring with it would make the result of one layout feed into the next.
    const CMatrix4<float> moved = CMatrix4<float>::MakeTranslation(CVec3<float>(40, 50, 0));
    node->SetTransform(moved);
    EXPECT_EQ(CLayerElement::GetCanvasNodeExtentBox(node.get()), MakeExtent(1, 2, 11, 7));
    // The measurement leaves the node's transform as it found it.
    EXPECT_EQ(*node->GetTransform(), moved);
}

TEST_F(LayerElements, SceneNodesFitTheCameraOnlyAfterTheyChange)
{
    // An element of 200 × 100 pixels, so the camera's aspect ratio has to become 2.
    CRefPtr<CProbeElement> element = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 200, 100));
    CRefPtr<CVisualNode> node = SquareNode(-1, -1, 1, 1);
    element->AddSceneNode(node.get());
    element->AddSceneNode(nullptr);
    m_viewport.DrawOverlay(m_device.get());
    const CVec3<float> fitted = element->GetCamera()->Position();
    // An untouched camera gives the default position to compare with, so the check needs no exact
    // fitted distance.
    const CRefPtr<CCamera> unfitted = new CCamera();
    EXPECT_NE(fitted, unfitted->Position()) << "zoomed onto the scene";
    EXPECT_FLOAT_EQ(element->GetCamera()->AspectRatio(), 2.0f);

    // Moves the camera after the first fit. The failed removal that follows changes no scene
    // content, so it must not cause another fit that would undo this position.
    element->GetCamera()->LookAt(CVec3<float>(0, 0, 50), CVec3<float>(0, 0, 0), CVec3<float>(0, 1, 0));
    CRefPtr<CVisualNode> stranger = SquareNode(0, 0, 1, 1);
    EXPECT_FALSE(element->RemoveSceneNode(stranger.get()));
    m_viewport.DrawOverlay(m_device.get());
    EXPECT_EQ(element->GetCamera()->Position(), CVec3<float>(0, 0, 50)) << "the host's camera stays";
    EXPECT_TRUE(element->RemoveSceneNode(node.get()));
}

TEST_F(LayerElements, LightsAreOwnedAndOnlyEightReachTheDevice)
{
    CRefPtr<CProbeElement> element = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 200, 100));
    CRefPtr<CVisualNode> node = SquareNode(-1, -1, 1, 1);
    element->AddSceneNode(node.get());
    // Kept only to show that a second light of the same name takes its place. The pointer must not
    // be used once the next call has been made.
    CLight* replaced = element->CreateLight(L"key");
    CLight* key = element->CreateLight(L"key");
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(element->GetLight(L"key"), key) << "the new light replaces the stored one";
    EXPECT_EQ(element->GetLights().size(), 1u);
    static_cast<void>(replaced); // destroyed by the element: the sanitizer build sees no leak
    // Nine more lights beside "key" make ten, two more than the device takes.
    for (int i = 0; i < 9; ++i)
        element->CreateLight(L"fill" + std::to_wstring(i));
    EXPECT_EQ(element->GetLight(L"none"), nullptr);

    // Drops the calls logged so far, so that only those of this draw are counted.
    m_backend.Log().Clear();
    m_viewport.DrawOverlay(m_device.get());
    int given = 0;
    // Slots run from 0 to 7, so a call for slot 8 would be a ninth light. A call ending in
    // ",null)" passes no light and adds 0; every other one adds 1.
    for (const std::string& call : m_backend.Log().Matching("SetLightImpl(")) {
        EXPECT_EQ(call.find("SetLightImpl(8,"), std::string::npos) << "the device has eight slots";
        given += call.find(",null)") == std::string::npos;
    }
    EXPECT_EQ(given, 8);
}

// ---- Display layers ----------------------------------------------------------------------------

std::vector<CLayerElement*> ListOf(const CDisplayLayer& layer)
{
    // Plain pointers in the layer's own order. They hold no references, so a list made here does
    // not disturb the reference counts the tests check.
    std::vector<CLayerElement*> elements;
    for (const auto& element : layer.GetLayerElements())
        elements.push_back(element.get());
    return elements;
}

TEST_F(LayerElements, DisplayLayersKeepTheRenderOrder)
{
    CRefPtr<CDisplayLayer> layer = new CDisplayLayer(L"hud", &m_viewport);
    std::vector<CRefPtr<CLayerElement>> elements;
    // The sequence expected is order 1, then 0, then 2, not the numeric one. Elements of equal
    // order keep the order of adding, which gives the indices 2, 4, 0, 3, 1.
    for (int order : {0, 2, 1, 0, 1}) {
        elements.push_back(new CLayerElement(CLayerElement::MM_PIXELS));
        elements.back()->SetRenderOrder(CLayerElement::EnRenderOrder(order));
        EXPECT_TRUE(layer->AddLayerElement(elements.back().get()));
        // Adding an element also hands it the layer's viewport.
        EXPECT_EQ(elements.back()->GetViewport(), &m_viewport);
    }
    EXPECT_EQ(ListOf(*layer),
              (std::vector<CLayerElement*>{elements[2].get(), elements[4].get(), elements[0].get(), elements[3].get(),
                                           elements[1].get()}));
    EXPECT_FALSE(layer->AddLayerElement(elements[0].get()));
    EXPECT_FALSE(layer->AddLayerElement(nullptr));
    // One reference is the vector's and one the layer's: the refused second add took none.
    EXPECT_EQ(elements[0]->GetRefCount(), 2);
}

TEST_F(LayerElements, DisplayLayersFindAndRemoveElements)
{
    CRefPtr<CDisplayLayer> layer = new CDisplayLayer(L"hud", &m_viewport);
    std::vector<CRefPtr<CLayerElement>> elements;
    // Two elements share the name "map", so lookup and removal by name have to choose between
    // them.
    for (const wchar_t* name : {L"map", L"map", L"legend"}) {
        elements.push_back(new CLayerElement(CLayerElement::MM_PIXELS));
        elements.back()->SetName(name);
        layer->AddLayerElement(elements.back().get());
    }
    // Marked after it was added; the mark is looked at when the layer is emptied, not when the
    // element joins.
    elements[2]->SetIsInternalLayerElement(true);
    EXPECT_EQ(layer->GetLayerElement(L"map"), elements[0].get()) << "the first in list order";
    EXPECT_EQ(layer->GetLayerElement(L""), nullptr);
    // A name has to match in full; the beginning of one finds nothing.
    EXPECT_EQ(layer->GetLayerElement(L"ma"), nullptr);
    EXPECT_TRUE(layer->HasLayerElement(L"legend"));
    // The cast picks the overload that takes an element, since a bare nullptr could also stand for
    // a name.
    EXPECT_FALSE(layer->HasLayerElement(static_cast<const CLayerElement*>(nullptr)));
    // Takes out only the first match, after which the same name finds the second element.
    EXPECT_TRUE(layer->RemoveLayerElement(L"map"));
    EXPECT_EQ(layer->GetLayerElement(L"map"), elements[1].get());
    EXPECT_FALSE(layer->RemoveLayerElement(elements[0].get()));
    EXPECT_FALSE(layer->RemoveLayerElement(L"nothing"));
    EXPECT_EQ(elements[0]->GetRefCount(), 1);

    // Puts a second ordinary element back beside the internal one, so that emptying the layer has
    // two to remove and one to keep.
    layer->AddLayerElement(elements[0].get());
    layer->RemoveAllLayerElements(false);
    EXPECT_EQ(ListOf(*layer), (std::vector<CLayerElement*>{elements[2].get()})) << "internal elements stay";
    layer->RemoveAllLayerElements(true);
    EXPECT_TRUE(layer->GetLayerElements().empty());
}

TEST_F(LayerElements, AHiddenLayerDrawsOnlyWhenRenderedDirectly)
{
    CRefPtr<CDisplayLayer> layer = new CDisplayLayer(L"hud", &m_viewport);
    CRefPtr<CProbeElement> element = new CProbeElement(CLayerElement::MM_PIXELS);
    element->SetExtent(MakeExtent(0, 0, 20, 20));
    element->SetBackgroundColor(CColor::Red);
    layer->AddLayerElement(element.get());
    m_viewport.AddLayer(layer.get());
    // The hidden flag is honoured when the viewport draws the layer by name, but not by the
    // layer's own Render, which a caller uses to draw it regardless.
    layer->SetHide(true);
    m_viewport.DrawLayer(L"hud", m_device.get());
    EXPECT_EQ(element->backgroundDraws, 0);
    layer->Render(m_device.get());
    EXPECT_EQ(element->backgroundDraws, 1);
    // The same element, which has just been drawn, is put into a layer without a viewport, so a
    // count that stays at 1 is due to the layer.
    CRefPtr<CDisplayLayer> orphan = new CDisplayLayer(L"orphan", nullptr);
    orphan->AddLayerElement(element.get());
    orphan->Render(m_device.get());
    EXPECT_EQ(element->backgroundDraws, 1) << "a layer without a viewport draws nothing";
}

// ---- Layer culling -------------------------------------------------------------------------------

TEST_F(LayerElements, TheLayerCullVisitorQueuesWholeVisibleNodesByTransparency)
{
    CRefPtr<CRenderQueue> queue = new CRenderQueue(-1);
    CCullLayerElementNodeVisitor visitor;
    EXPECT_FALSE(visitor.GetIsEnableCulling());
    // Set before the traversal, because the visitor puts the renderables it meets into this queue.
    visitor.SetRenderQueue(queue.get());

    CRefPtr<CGroupNode> root = new CGroupNode();
    CRefPtr<CVisualNode> mixed = SquareNode(0, 0, 1, 1);
    // Makes one node with an opaque renderable at index 0 and a transparent one at index 1, so the
    // sorting has to happen for each renderable and not for the node.
    mixed->AddRenderable(SquareNode(0, 0, 1, 1, 0, true)->GetRenderable(0));
    CRefPtr<CVisualNode> hidden = SquareNode(0, 0, 1, 1);
    hidden->SetVisible(false);
    // Far outside any frustum: the visitor does not cull.
    CRefPtr<CVisualNode> far = SquareNode(1e6f, 1e6f, 1e6f + 1, 1e6f + 1);
    root->AddChild(mixed.get());
    root->AddChild(hidden.get());
    root->AddChild(far.get());
    root->AcceptVisitor(&visitor);

    // The opaque ones are the first of the mixed node and the far one. With the one transparent
    // entry that makes three, so the hidden node added nothing.
    EXPECT_EQ(queue->GetRenderableCount(RENDER_QUEUE_OPAQUE), 2);
    ASSERT_EQ(queue->GetRenderableCount(RENDER_QUEUE_TRANSPARENT), 1);
    EXPECT_EQ(queue->GetRenderable(RENDER_QUEUE_TRANSPARENT, 0).renderable, mixed->GetRenderable(1));
    EXPECT_EQ(queue->GetRenderableCount(), 3);
}

// ---- Picking and events ------------------------------------------------------------------------

/// Picks in its scene where the host's event lands in the element; answers whether it hit.
class CPickingOverlay : public CProbeElement
{
public:
    using CProbeElement::CProbeElement;

    // Converts the window position to the element's local pixels and picks only when it lies
    // inside. The old picks are cleared first, so a miss leaves the list empty and not filled from
    // an earlier event.
    bool HandleEvent(const CEventArgs* args) override
    {
        // Counted before the hit test, so the number tells how many events arrived, not how many
        // hit.
        ++events;
        CVec2<int> local;
        hitLocal = IsMouseHitInThisOverlay(args->x, args->y, local);
        // Stored for a miss as well, since the conversion fills it in either way.
        lastLocal = local;
        picks.clear();
        return hitLocal && PickSceneNode(local, picks, nullptr);
    }

    int events = 0;
    bool hitLocal = false;
    CVec2<int> lastLocal;
    std::vector<RaySceneQueryResult> picks;
};

TEST_F(LayerElements, EventsReachEveryElementAndPicksLandInTheRightOne)
{
    // Two insets side by side, each with a square filling the middle of its view.
    CRefPtr<CPickingOverlay> left = new CPickingOverlay(CLayerElement::MM_PIXELS);
    CRefPtr<CPickingOverlay> right = new CPickingOverlay(CLayerElement::MM_PIXELS);
    left->SetExtent(MakeExtent(0, 0, 100, 100));
    right->SetExtent(MakeExtent(200, 0, 300, 100));
    CRefPtr<CVisualNode> leftSquare = SquareNode(-1, -1, 1, 1);
    CRefPtr<CVisualNode> rightSquare = SquareNode(-1, -1, 1, 1);
    for (CPickingOverlay* element : {left.get(), right.get()})
        element->GetCamera()->LookAt(CVec3<float>(0, 0, 10), CVec3<float>(0, 0, 0), CVec3<float>(0, 1, 0));
    left->AddSceneNode(leftSquare.get());
    right->AddSceneNode(rightSquare.get());
    m_viewport.AddOverlayElement(left.get());
    m_viewport.AddOverlayElement(right.get());
    // Drawn once before the first event, because the hit test needs the pixel extents that a draw
    // works out.
    m_viewport.DrawOverlay(m_device.get());

    // The centre of the right inset: window y counts from the top of the 600-pixel target.
    CEventArgs click;
    click.x = 250;
    // Row 549 from the top is 50 from the bottom. The column 250 lies 50 inside the right inset,
    // which starts at 200, so the local point there is (50, 50).
    click.y = 600 - 1 - 50;
    // True because one element answered that it hit. Both counters below are 1, so the answer of
    // one does not keep the event from the other.
    EXPECT_TRUE(m_viewport.RelayEventToOverlayElements(&click));
    EXPECT_EQ(left->events, 1);
    EXPECT_EQ(right->events, 1);
    EXPECT_FALSE(left->hitLocal);
    EXPECT_EQ(left->lastLocal, CVec2<int>(250, 50)) << "written even without a hit";
    EXPECT_TRUE(right->hitLocal);
    EXPECT_EQ(right->lastLocal, CVec2<int>(50, 50));
    ASSERT_FALSE(right->picks.empty());
    EXPECT_EQ(right->picks.front().sceneNode, rightSquare.get());

    // The right and top edges count; the corner of the inset's view misses the square.
    click.x = 300;
    // Row 499 is 100 from the bottom, so the local point is (300 - 200, 100) = (100, 100), the far
    // corner of the inset. It still counts as inside, yet a pick there meets no geometry.
    click.y = 600 - 1 - 100;
    m_viewport.RelayEventToOverlayElements(&click);
    EXPECT_TRUE(right->hitLocal);
    EXPECT_TRUE(right->picks.empty());
    // One column further is local 101 and outside, so neither element takes the event.
    click.x = 301;
    EXPECT_FALSE(m_viewport.RelayEventToOverlayElements(&click));
}

TEST_F(LayerElements, APickFrustumCoversTheRectangleOfTheView)
{
    CRefPtr<CProbeElement> element = MakeElement(CLayerElement::MM_PIXELS, MakeExtent(0, 0, 100, 100));
    CRefPtr<CVisualNode> square = SquareNode(-1, -1, 1, 1);
    element->AddSceneNode(square.get());
    // The draw fits the camera to the new square, so it has to come before the frustums are made
    // from that camera.
    m_viewport.DrawOverlay(m_device.get());
    CFrustum whole, corner;
    // The two points are opposite corners in the element's local pixels: first the whole 100 × 100
    // view, then a 5 × 5 patch at its low corner.
    element->GetFrustum(CVec2<int>(0, 0), CVec2<int>(100, 100), whole);
    element->GetFrustum(CVec2<int>(0, 0), CVec2<int>(5, 5), corner);
    EXPECT_TRUE(square->HitTest(whole, false, nullptr));
    // The fitted view leaves a margin around the square, so a frustum through the patch passes
    // beside it. One that ignored the rectangle and covered the whole view would hit.
    EXPECT_FALSE(square->HitTest(corner, false, nullptr));
}

} // namespace
} // namespace kbe
