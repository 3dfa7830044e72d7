// The 2D shape elements on the recording backend: their geometry and colours, their pixel
// boxes, when they rebuild, blending, textures, and the one-renderable node that holds them.

#include <Brannick/GSimpleShapeElements.h>

#include "Support/TestBackend.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GSimpleVisualNode.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GViewport.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kbe {
namespace {

// Puts shape elements through their setters and reads back the vertex, index and colour arrays,
// state sets and pixel boxes that result, so no drawn pixels are compared. Most tests build a
// shape on its own and read it back without a draw, since the renderable already reflects the last
// setter. Tests that need a canvas size or a finished draw first list the shape in the fixture's
// 800 by 600 viewport and then call DrawOverlay. The fixture owns the backend, target, device and
// viewport they share.
class ShapeElements : public ::testing::Test
{
protected:
    ShapeElements()
        : m_target(
              new COffscreenBufferTarget(CRenderTargetDesc(800, 600, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT))),
          m_device(CGraphicsDevice::CreateGraphicsDevice(&m_window))
    {
        // The member initializer leaves the viewport with a null target, so it has no size until
        // this call; relative sizes and right or top alignment are worked out from the 800 by 600
        // target set here.
        m_viewport.SetRenderTarget(m_target.get());
    }

    // Creates a shape that DrawOverlay will reach. The shape is listed before it has an extent, so
    // callers set size, alignment and colour afterwards and draw before they read a pixel box.
    template <class Shape>
    CRefPtr<Shape> Listed(CLayerElement::EnMetricsMode mode, bool filled)
    {
        CRefPtr<Shape> shape = new Shape(mode, filled);
        m_viewport.AddOverlayElement(shape.get());
        return shape;
    }

    // The fixed name makes repeated calls return the same texture, which is why tests can compare
    // a getter's result with a new call.
    CTexture* Texture()
    {
        return m_backend.Factory().TextureManager().GetOrCreate(L"t", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    }

    // Declared first so that it is constructed before the target, device and viewport and, members
    // being destroyed in reverse order, outlives them.
    test::CTestBackend m_backend;
    // Only the address matters: it serves as the window handle for CreateGraphicsDevice.
    int m_window = 0;
    CRefPtr<CRenderTarget> m_target;
    std::unique_ptr<CGraphicsDevice> m_device;
    CViewport m_viewport{nullptr, 0, 0, 1, 1};
};

struct Arrays
{
    std::vector<CVec3<float>> vertices;
    std::vector<unsigned> indices;
    std::vector<CColor> colours;
};

// Copies the arrays, so the result is a snapshot that later setters do not change. An array the
// renderable does not have stays empty, as the indices of an outline do.
Arrays Read(const CPrimitiveRenderable& renderable)
{
    Arrays arrays;
    renderable.GetVertexArray(arrays.vertices);
    renderable.GetIndexArray(arrays.indices);
    renderable.GetColorArray(arrays.colours);
    return arrays;
}

TEST_F(ShapeElements, RectanglesAreFilledTrianglesOrAClosedOutline)
{
    CRefPtr<CRectangleOverlay> filled = new CRectangleOverlay(CLayerElement::MM_PIXELS, true);
    CRefPtr<CRectangleOverlay> outline = new CRectangleOverlay(CLayerElement::MM_PIXELS, false);
    for (CRectangleOverlay* shape : {filled.get(), outline.get()}) {
        shape->SetExtent(CBox2<float>(CVec2<float>(10, 20), CVec2<float>(30, 60)));
        shape->SetSingleColor(CColor::Red);
    }
    const Arrays full = Read(*filled->GetShapeRenderable());
    // The corners run counter-clockwise from the minimum corner, and the extent is not moved to
    // the origin: x stays 10 to 30 and y 20 to 60.
    EXPECT_EQ(full.vertices, (std::vector<CVec3<float>>{{10, 20, 0}, {30, 20, 0}, {30, 60, 0}, {10, 60, 0}}))
        << "at the extent's own place inside the element";
    // Two triangles share the diagonal from corner 0 to corner 2, so four vertices are enough.
    EXPECT_EQ(full.indices, (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(full.colours, std::vector<CColor>(4, CColor::Red));
    const Arrays line = Read(*outline->GetShapeRenderable());
    // A line strip does not close itself, so the first corner is stored again as a fifth vertex,
    // and the colour array must grow to five with it.
    EXPECT_EQ(line.vertices.size(), 5u);
    EXPECT_EQ(line.vertices.front(), line.vertices.back());
    EXPECT_TRUE(line.indices.empty());
    EXPECT_EQ(line.colours, std::vector<CColor>(5, CColor::Red));
    EXPECT_EQ(outline->GetShapeRenderable()->PrimitiveType(), OT_LINE_STRIP);

    CRefPtr<CRectangleLayerElement> relative = new CRectangleLayerElement(CLayerElement::MM_RELATIVE, true);
    // In relative mode the size lives outside the vertices: 10 by 20 reads back from the getters,
    // while the vertex array stays at 0 to 1 whatever the size.
    relative->SetRectangle(10, 20);
    EXPECT_EQ(relative->GetRectangleWidth(), 10.0f);
    EXPECT_EQ(relative->GetRectangleHeight(), 20.0f);
    EXPECT_EQ(Read(*relative->GetShapeRenderable()).vertices,
              (std::vector<CVec3<float>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))
        << "the unit square, stretched by the canvas transform";
}

TEST_F(ShapeElements, CornerColoursAndTheirReadBack)
{
    CRefPtr<CRectangleBelowlay> shape = new CRectangleBelowlay(CLayerElement::MM_PIXELS, false);
    CColor c[4];
    // No extent has been set, so there are no vertex colours to read, and the getter throws
    // instead of returning defaults. The rectangle must be set before its corner colours.
    EXPECT_THROW(shape->GetMutilColors(c[0], c[1], c[2], c[3]), std::out_of_range);
    shape->SetRectangle(4, 4);
    shape->SetMutilColors(CColor::Red, CColor::Green, CColor::Blue, CColor::White);
    shape->GetMutilColors(c[0], c[1], c[2], c[3]);
    // Corners count from the minimum corner counter-clockwise, so index 2 is the third colour
    // passed in.
    EXPECT_EQ(c[2], CColor::Blue);
    std::vector<CColor> stored;
    shape->GetShapeRenderable()->GetColorArray(stored);
    EXPECT_EQ(stored.back(), CColor::Red) << "the outline closes with the first colour";
    // With differing corner colours, the single colour reported is that of the first vertex.
    EXPECT_EQ(shape->GetSingleColor(), CColor::Red);
}

TEST_F(ShapeElements, PixelBoxesOfRectanglesAndRelativeCircles)
{
    CRefPtr<CRectangleOverlay> rectangle = Listed<CRectangleOverlay>(CLayerElement::MM_PIXELS, true);
    rectangle->SetRectangle(256, 256);
    rectangle->SetAlignment(CLayerElement::HA_RIGHT, CLayerElement::VA_TOP, CVec2<float>(5, 5));
    rectangle->SetSingleColor(CColor::Blue);
    CRefPtr<CCircleOverlay> circle = Listed<CCircleOverlay>(CLayerElement::MM_RELATIVE, true);
    circle->SetCircle(0.25f);
    CRefPtr<CEllipseOverlay> ellipse = Listed<CEllipseOverlay>(CLayerElement::MM_RELATIVE, true);
    ellipse->SetEllipse(0.25f, 0.25f);
    m_viewport.DrawOverlay(m_device.get());

    // Y grows upwards, so the top is at 600. The offset moves the box inwards: the right edge is
    // 800 - 5 = 795 and the left 795 - 256 = 539; the upper edge is 600 - 5 = 595 and the lower
    // 595 - 256 = 339.
    EXPECT_EQ(rectangle->GetPixelExtent(), CBox2<int>(CVec2<int>(539, 339), CVec2<int>(795, 595)));
    // A relative radius of 0.25 is a diameter of 0.5. The circle takes it from the 600 pixel
    // height on both axes, giving 300 by 300, while the ellipse below scales each axis by itself:
    // 0.5 * 800 = 400 and 0.5 * 600 = 300.
    EXPECT_EQ(circle->GetPixelExtent(), CBox2<int>(CVec2<int>(0, 0), CVec2<int>(300, 300))) << "stays round";
    EXPECT_EQ(ellipse->GetPixelExtent(), CBox2<int>(CVec2<int>(0, 0), CVec2<int>(400, 300)));
    EXPECT_EQ(circle->GetCircleRadius(), 0.25f);
}

TEST_F(ShapeElements, CurvesFollowTheirTolerancesFromTheLocalOrigin)
{
    CRefPtr<CEllipseLayerElement> ellipse = new CEllipseLayerElement(CLayerElement::MM_PIXELS, false);
    ellipse->SetExtent(CBox2<float>(CVec2<float>(50, 50), CVec2<float>(110, 90)));
    // The radius getter works from the extent's far corner, 110 / 2 = 55, while the outline is
    // drawn with half the width, (110 - 50) / 2 = 30.
    EXPECT_EQ(ellipse->GetEllipseMajorRad(), 55.0f);
    const Arrays outline = Read(*ellipse->GetShapeRenderable());
    // The vertex count depends on the curve tolerance, so only a lower bound is checked; the
    // assertion also guards the front and back calls that follow.
    ASSERT_GT(outline.vertices.size(), 8u);
    EXPECT_EQ(outline.vertices.front(), outline.vertices.back()) << "a closed strip";
    for (const CVec3<float>& v : outline.vertices) {
        // On the ellipse of half-axes 30 and 20 about (30, 20), whatever the extent's corner.
        const double u = (v.x - 30.0) / 30.0, w = (v.y - 20.0) / 20.0;
        // A point on the curve gives a sum of 1: (60, 20) yields u = 1 and w = 0. Vertices that
        // kept the extent's corner would fail, as (110, 70) yields u = 80 / 30.
        EXPECT_NEAR(u * u + w * w, 1.0, 1e-5);
    }

    CRefPtr<CCircleBelowlay> disc = new CCircleBelowlay(CLayerElement::MM_PIXELS, true);
    disc->SetCircle(20);
    disc->SetSingleColor(CColor::Green);
    const Arrays filled = Read(*disc->GetShapeRenderable());
    ASSERT_FALSE(filled.indices.empty());
    // The indices form separate triangles, and the loop below reads three at a time, so a
    // remainder would take it past the end.
    EXPECT_EQ(filled.indices.size() % 3, 0u);
    EXPECT_EQ(filled.colours.size(), filled.vertices.size()) << "one colour per vertex";
    double area = 0;
    for (std::size_t i = 0; i < filled.indices.size(); i += 3) {
        const CVec3<float>& a = filled.vertices[filled.indices[i]];
        const CVec3<float>& b = filled.vertices[filled.indices[i + 1]];
        const CVec3<float>& c = filled.vertices[filled.indices[i + 2]];
        // Half the cross product of two edges is the signed area of a triangle, so a clockwise
        // triangle would subtract from the sum.
        area += 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    // Radius 20 gives about 1256.6. The tolerance of 8 allows for the straight edges that replace
    // the arc.
    EXPECT_NEAR(area, 3.14159265 * 400, 400 * 0.02) << "counter-clockwise, covering the disc";

    // A shape without area is empty rather than an error.
    disc->SetCircle(0);
    EXPECT_EQ(disc->GetShapeRenderable()->GetVertexCount(), 0u);
    // One zero axis is enough to empty the shape, and a later non-zero size is accepted as usual.
    ellipse->SetEllipse(3, 0);
    EXPECT_EQ(ellipse->GetShapeRenderable()->GetVertexCount(), 0u);
    ellipse->SetEllipse(3, 2);
    EXPECT_EQ(ellipse->GetEllipseMajorRad(), 3.0f);
    EXPECT_EQ(ellipse->GetEllipseMinorRad(), 2.0f);
}

TEST_F(ShapeElements, AnUnchangedExtentDoesNotRebuildOnceDrawn)
{
    CRefPtr<CRectangleOverlay> shape = Listed<CRectangleOverlay>(CLayerElement::MM_PIXELS, true);
    shape->SetRectangle(20, 20);
    shape->SetSingleColor(CColor::Red);
    m_viewport.DrawOverlay(m_device.get());
    // The marker differs from the 20 by 20 square the shape would build, so its survival shows
    // that setting the same size left the vertices alone. The draw has to come first, as the
    // test's promise holds only for a shape already drawn.
    const std::vector<CVec3<float>> marker = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
    shape->GetShapeRenderable()->SetVertexArray(marker, true);
    shape->SetRectangle(20, 20);
    EXPECT_EQ(Read(*shape->GetShapeRenderable()).vertices, marker);
    // Changing one dimension is enough to rebuild, which overwrites the marker.
    shape->SetRectangle(20, 30);
    EXPECT_NE(Read(*shape->GetShapeRenderable()).vertices, marker);
}

TEST_F(ShapeElements, TranslucentColoursSwitchBlendingOnForGood)
{
    CRefPtr<CCircleOverlay> shape = new CCircleOverlay(CLayerElement::MM_PIXELS, true);
    shape->SetCircle(10);
    EXPECT_FALSE(shape->GetStateSet()->IsTransparent());
    // Alpha 254 is the highest value that is not opaque, so any alpha below 255 counts as
    // translucent. The opaque colour set next does not switch blending off again.
    shape->SetSingleColor(CColor(1, 2, 3, 254));
    EXPECT_TRUE(shape->GetStateSet()->IsTransparent());
    shape->SetSingleColor(CColor(1, 2, 3, 255));
    EXPECT_TRUE(shape->GetStateSet()->IsTransparent());
    EXPECT_FALSE(shape->GetStateSet()->GetDepthTestEnabled());
    EXPECT_FALSE(shape->GetStateSet()->GetLightingEnabled());
}

TEST_F(ShapeElements, TexturesGoOnFilledRectanglesOnly)
{
    CRefPtr<CRectangleLayerElement> outline = new CRectangleLayerElement(CLayerElement::MM_PIXELS, false);
    outline->SetRectangle(8, 8);
    // On an outline the call is ignored without an error: neither a texture nor a texture state is
    // kept.
    outline->SetTexture(Texture());
    EXPECT_EQ(outline->GetTexture(), nullptr);
    EXPECT_TRUE(outline->GetStateSet()->GetTextureStates().empty());

    CRefPtr<CRectangleOverlay> overlay = new CRectangleOverlay(CLayerElement::MM_PIXELS, true);
    overlay->SetRectangle(8, 8);
    overlay->SetSingleColor(CColor::Green);
    overlay->SetOverlayTexture(Texture());
    // The second call replaces the first texture state; adding to it would leave two.
    overlay->SetOverlayTexture(Texture());
    EXPECT_EQ(overlay->GetOverlayTexture(), Texture());
    ASSERT_EQ(overlay->GetStateSet()->GetTextureStates().size(), 1u) << "the old state goes";
    // Modulating multiplies the texture by the vertex colours, so the green kept by the overlay
    // tints it.
    EXPECT_EQ(overlay->GetStateSet()->GetTextureState(0)->GetEnvironmentMode(), CTextureState::EM_MODULATE);
    std::vector<CVec2<float>> coordinates;
    overlay->GetShapeRenderable()->GetTextureArray(0, coordinates);
    // Each coordinate matches the vertex at the same index, from the minimum corner
    // counter-clockwise, so the texture covers the rectangle exactly once.
    EXPECT_EQ(coordinates, (std::vector<CVec2<float>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(overlay->GetSingleColor(), CColor::Green) << "the overlay keeps its colours";
    EXPECT_FALSE(overlay->GetStateSet()->IsTransparent());

    CRefPtr<CRectangleBelowlay> belowlay = new CRectangleBelowlay(CLayerElement::MM_PIXELS, true);
    belowlay->SetRectangle(8, 8);
    belowlay->SetSingleColor(CColor::Red);
    belowlay->SetBelowlayTexture(Texture());
    EXPECT_EQ(belowlay->GetBelowlayTexture(), Texture());
    // For a below-lay the texture alone turns blending on, though red is opaque; the overlay above
    // stays opaque with the same texture.
    EXPECT_TRUE(belowlay->GetStateSet()->IsTransparent());
    std::vector<CColor> colours;
    belowlay->GetShapeRenderable()->GetColorArray(colours);
    EXPECT_TRUE(colours.empty()) << "a below-lay drops its vertex colours";
    // Without a colour element the shape is drawn in its state set's colour.
    EXPECT_EQ(belowlay->GetSingleColor(), belowlay->GetStateSet()->GetDiffuse());
    // Setting a colour after the vertex colours were dropped must leave the four vertices in
    // place.
    belowlay->SetSingleColor(CColor::Blue);
    EXPECT_EQ(belowlay->GetShapeRenderable()->GetVertexCount(), 4u);
}

TEST_F(ShapeElements, TheShapeIsTheOneCanvasNodeOfItsElement)
{
    CRefPtr<CSimpleLayerElement> shape = new CEllipseLayerElement(CLayerElement::MM_RELATIVE, true);
    ASSERT_EQ(shape->GetCanvasNodes().size(), 1u);
    // This refers into the element's own node map, so the shape must stay alive while info and
    // node are used.
    const CLayerElement::CanvasNodeInfo& info = shape->GetCanvasNodes().begin()->second;
    EXPECT_EQ(info.metricsMode, CLayerElement::MM_RELATIVE);
    auto* node = dynamic_cast<CSimpleVisualNode*>(info.node.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetOnlyRenderable(), shape->GetShapeRenderable());
    CRefPtr<CStateSet> replaced = new CStateSet();
    shape->SetStateSet(replaced.get());
    EXPECT_EQ(shape->GetStateSet(), replaced.get());

    // Calls through the base type are what general scene code would make. Each must throw, and the
    // count afterwards shows that the failed calls left the single renderable in place.
    CVisualNode* visual = node;
    EXPECT_THROW(visual->AddRenderable(shape->GetShapeRenderable()), CErrorException);
    EXPECT_THROW(visual->RemoveRenderable(shape->GetShapeRenderable()), CErrorException);
    EXPECT_THROW(visual->RemoveAll(), CErrorException);
    EXPECT_EQ(visual->GetRenderableCount(), 1u);
}

} // namespace
} // namespace kbe
