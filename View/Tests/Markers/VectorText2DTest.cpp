// 2D figures built from geometry, their ray hit tests in pixels, and screen-size 2D text laid
// out through the text object: alignments, rebuilds, colours and how walks reach it. On the
// recording backend with the default font.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestDraws.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GFontEngine.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GText.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GVectorText2D.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// The aspect matches the 100 × 80 viewport set in the fixture. Perspective() divides x by it so
// that pixels are square: at distance d one world unit covers 40 / d pixels both across and up.
constexpr float c_aspect = 100.0f / 80.0f;

/// A perspective projection of a 90° vertical field of view, near 1, far 100.
CMatrix4f Perspective()
{
    // Row vectors, with w = −z. A point at z = −1 gives (101 − 200) / 99 = −1 and one at z = −100
    // gives 9900 / 99 = 100 over w = 100, so near and far map to −1 and 1.
    const float n = 1.0f, f = 100.0f;
    return CMatrix4f(1 / c_aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0);
}

// Passed as the screen shift of every figure here. Together with the unit scale it leaves the
// anchor and the one-pixel-per-unit rule undisturbed, which the pixel checks rely on.
const CVec2f c_noShift;
const CVec2f c_unitScale{1.0f, 1.0f};

// Gives each test a recording device with a 100 × 80 window and the eye at the origin looking
// along −z. Placement depends on the device's viewport and matrices, so a test that changes them
// must run ComputeAbsTransform again before it reads pixels or casts rays.
class VectorText2DTest : public ::testing::Test
{
protected:
    VectorText2DTest()
    {
        m_device.SetViewport(0, 0, 100, 80);
        m_device.SetViewMatrix(CMatrix4f());
        m_device.SetProjectionMatrix(Perspective());
    }
    void TearDown() override
    {
        // Text state sets, text geometry and fonts live in singletons that outlast a test. They
        // are emptied here, while the members are still alive, so that no test finds what another
        // one cached.
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
    }

    /// The window pixel of the figure's local point under its current screen-size matrix.
    CVec2f Pixel(CVectorGraphics2D& figure, const CVec3f& local)
    {
        // Reads the transform as it was last computed and does not refresh it. Call
        // ComputeAbsTransform first, or the pixel belongs to an earlier placement.
        CVec2f screen;
        m_device.SceneToScreenPoint(figure.GetAbsoluteTransform(nullptr)->TransformPoint(local), screen);
        return screen;
    }
    /// A ray from the eye (the origin) through the figure's local point, as drawn last.
    static CRay3f RayThrough(CVectorGraphics2D& figure, const CVec3f& local)
    {
        // Scaling the point by three keeps it on the same line, because the ray starts at the
        // origin, and puts the figure a third of the way along instead of at the very end.
        return CRay3f(CVec3f(), figure.GetAbsoluteTransform(nullptr)->TransformPoint(local) * 3.0f);
    }
    /// The box of the text laid out as the node lays it out, before any alignment.
    static CBox3<float> UnalignedBox(const std::wstring& content, float size)
    {
        // The text runs along x and its box is read in x and y, the same plane as a figure's local
        // space, so the result can be compared with GetLocalBoundingBox.
        GText text(nullptr, {}, {1, 0, 0}, {0, 0, 1}, size, content.c_str());
        std::vector<CVec3f> vertices;
        std::vector<unsigned> indices;
        EnPrimitiveType type = OT_POINT_LIST;
        // The layout has to run before the box is read. EXPECT is used because ASSERT needs a
        // function that returns void; a failure still fails the test.
        EXPECT_EQ(text.TessellateText(vertices, indices, type), GText::STATUS_OK);
        return text.BoundingBox3f();
    }
    static std::vector<CVec3f> Positions(const CVectorGraphics2D& figure)
    {
        // Needs a figure whose only renderable is set and is a primitive one, since the cast is
        // unchecked.
        std::vector<CVec3f> positions;
        static_cast<CPrimitiveRenderable*>(figure.GetOnlyRenderable())->GetVertexArray(positions);
        return positions;
    }

    // Declared before the device, which is built from its log and must be destroyed first.
    CTestBackend m_backend;
    test::CDrawRecordingDevice m_device{m_backend.Log()};
};

// The two constructors differ in what they assume: with indices the caller must name the primitive
// type, without them the vertices are taken as triangles.
TEST_F(VectorText2DTest, FiguresBuiltFromGeometryKeepItsArraysAndTheirPrimitiveType)
{
    const std::vector<CVec3f> vertices{{0, 0, 0}, {10, 0, 0}, {0, 6, 0}};
    const std::vector<CColor> colours{CColor::Red, CColor::Green, CColor::Blue};
    const CRefPtr<CVectorGraphics2D> indexed =
        new CVectorGraphics2D(vertices, {0, 1, 2}, colours, {1, 2, 3}, {2, 0, 0}, true, c_noShift, 0, c_unitScale);
    EXPECT_EQ(indexed->GetPrimitiveType(), OT_POINT_LIST) << "until the caller names one";
    EXPECT_EQ(indexed->GetRightDirection(), CVec3f(2, 0, 0)) << "not normalised";
    EXPECT_EQ(indexed->GetHitTestPrecision(), CVectorGraphics2D::HTP_RENDERABLES);
    EXPECT_FALSE(indexed->GetZoomable());
    EXPECT_TRUE(indexed->GetFaceUpward());
    EXPECT_EQ(indexed->GetOnlyRenderable()->GetVertexCount(), 3u);
    EXPECT_EQ(indexed->GetLocalBoundingBox(), CBox3<float>({0, 0, 0}, {10, 6, 0}));
    std::vector<CColor> read;
    indexed->GetColorList(read);
    EXPECT_EQ(read, colours);
    // One colour for each of the three vertices. Reading into the same vector again must replace
    // its contents, or the comparison would see six entries.
    indexed->SetColorList({CColor::White, CColor::White, CColor::White});
    indexed->GetColorList(read);
    EXPECT_EQ(read, std::vector<CColor>(3, CColor::White));
    indexed->SetPrimitiveType(OT_LINE_STRIP);
    EXPECT_EQ(indexed->GetPrimitiveType(), OT_LINE_STRIP);

    const CRefPtr<CVectorGraphics2D> plain =
        new CVectorGraphics2D(vertices, colours, {}, {}, false, c_noShift, 0, c_unitScale);
    EXPECT_EQ(plain->GetPrimitiveType(), OT_TRIANGLE_LIST);
    EXPECT_EQ(plain->GetLocalBoundingBox(), CBox3<float>({0, 0, 0}, {10, 6, 0}));
}

// The figure hangs under a moved group: a ray through a drawn pixel hits it, a ray through
// its box beside the triangle only when the box decides, and every hit is in world space.
TEST_F(VectorText2DTest, RaysHitAFigureWhereItIsDrawnThroughAMovedParent)
{
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    parent->SetPosition({1, 2, 0});
    const std::vector<CVec3f> triangle{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const CRefPtr<CVectorGraphics2D> figure = new CVectorGraphics2D(triangle, std::vector<CColor>(3, CColor::Red),
                                                                    {0, 0, -10}, {}, false, c_noShift, 0, c_unitScale);
    parent->AddChild(figure.get());
    // The figure's anchor (0, 0, −10) under the parent's (1, 2, 0) lies at (1, 2, −10). At
    // distance 10 a world unit covers 4 pixels, so the screen-size matrix has to scale by 0.25,
    // and local (2, 3, 0) lands at (1.5, 2.75, −10).
    figure->Get2DAnimable().ComputeAbsTransform(&m_device);
    const CVec3f anchor(1, 2, -10);
    const CVec2f anchorPixel = Pixel(*figure, {});
    EXPECT_NEAR(Pixel(*figure, {2, 3, 0}).x - anchorPixel.x, 2.0f, 1e-3f) << "one local unit a pixel";

    std::vector<RaySceneQueryResult> results;
    const CRay3f inside = RayThrough(*figure, {2, 3, 0});
    ASSERT_TRUE(figure->HitTestEX(inside, results, 0, 0, nullptr));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].sceneNode, figure.get());
    // The hit point and its distance are compared in world space. A result left in the parent's
    // space would be off by the parent's (1, 2, 0).
    const CVec3f drawn = figure->GetAbsoluteTransform(nullptr)->TransformPoint({2, 3, 0});
    EXPECT_NEAR((results[0].hitPoint - drawn).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR(results[0].distance, drawn.Length(), 1e-4f);

    results.clear();
    // The point (8, 8) is inside the 10 × 10 box but outside the triangle, whose slanted edge is x
    // + y = 10. Only the precision setting can therefore decide whether this ray hits.
    const CRay3f besideTheTriangle = RayThrough(*figure, {8, 8, 0});
    EXPECT_TRUE(figure->CheckBoxIntersect(besideTheTriangle, 0, 0));
    EXPECT_FALSE(figure->HitTestEX(besideTheTriangle, results, 0, 0, nullptr));
    EXPECT_TRUE(results.empty());
    figure->SetHitTestPrecision(CVectorGraphics2D::HTP_BOX);
    ASSERT_TRUE(figure->HitTestEX(besideTheTriangle, results, 0, 0, nullptr));
    ASSERT_EQ(results.size(), 1u);
    // A box hit has no surface point to report, so it gives the anchor, a default normal and the
    // distance from the eye to the anchor.
    EXPECT_EQ(results[0].hitPoint, anchor) << "the world anchor, not the stored one";
    EXPECT_NEAR(results[0].distance, anchor.Length(), 1e-4f);
    EXPECT_EQ(results[0].hitNormal, CVec3f());

    results.clear();
    // Still with box precision: x = 12 is two pixels right of the box, which is only 0.5 world
    // units at this distance. Either tolerance would cover that gap if it were applied in world
    // units.
    EXPECT_FALSE(figure->HitTestEX(RayThrough(*figure, {12, 3, 0}), results, 5, 1, nullptr))
        << "pixels, whatever the world tolerances";
    EXPECT_FALSE(figure->CheckBoxIntersect(RayThrough(*figure, {-1, 3, 0}), 0, 0));
    EXPECT_TRUE(results.empty());

    // A minimised window has no pixel size: the figure stays where it was drawn.
    const CMatrix4f drawnLast = *figure->GetAbsoluteTransform(nullptr);
    m_device.SetViewport(0, 0, 100, 0);
    figure->Get2DAnimable().ComputeAbsTransform(&m_device);
    // The comparison is exact and uses a copy of the matrix, because the pointer from
    // GetAbsoluteTransform would show any later change.
    EXPECT_EQ(*figure->GetAbsoluteTransform(nullptr), drawnLast);

    // Box precision reports the anchor without looking at geometry, so a figure with no vertices
    // needs its own check that the missing box stops the hit.
    const CRefPtr<CVectorGraphics2D> empty = new test::CMade<CVectorGraphics2D>;
    empty->SetHitTestPrecision(CVectorGraphics2D::HTP_BOX);
    EXPECT_FALSE(empty->HitTestEX(CRay3f({0, 0, 0}, {0, 0, -100}), results, 0, 0, nullptr)) << "nothing to hit";
}

// Runs one text through each scheme and compares its box with the box of the same string and size
// laid out without alignment.
TEST_F(VectorText2DTest, EachAlignmentPutsItsPointOfTheTextBoxAtTheAnchor)
{
    const CBox3<float> unaligned = UnalignedBox(L"Hg", 20);
    ASSERT_TRUE(unaligned.IsValid());
    const float w = unaligned.Max.x - unaligned.Min.x;
    const float h = unaligned.Max.y - unaligned.Min.y;
    // With an empty box all the expected offsets would collapse to zero and the cases would prove
    // nothing.
    ASSERT_GT(w, 5.0f);
    ASSERT_GT(h, 10.0f);
    struct Case
    {
        int scheme;
        CVec2f minimum; // of the box, from the anchor
        // Half a turn about the anchor sends the box to its mirror image; this translation moves
        // the upright box onto that area. It is −(Min + Max): for scheme 5, x runs from −w to 0,
        // which gives w, and y is centred, which gives 0.
        CVec3f overturn;
    };
    // Schemes 0 to 8 form a grid: scheme % 3 moves the box left by 0, half or all of its width,
    // and scheme / 3 moves it down in the same way. Scheme 5 is column 2, row 1, so its minimum is
    // (−w, −h / 2). Values outside the grid place the box like scheme 0 but have no overturn
    // translation.
    const Case cases[] = {
        {0, {0, 0}, {-w, -h, 0}},     {1, {-w / 2, 0}, {0, -h, 0}},     {2, {-w, 0}, {w, -h, 0}},
        {3, {0, -h / 2}, {-w, 0, 0}}, {4, {-w / 2, -h / 2}, {0, 0, 0}}, {5, {-w, -h / 2}, {w, 0, 0}},
        {6, {0, -h}, {-w, h, 0}},     {7, {-w / 2, -h}, {0, h, 0}},     {8, {-w, -h}, {w, h, 0}},
        {9, {0, 0}, {0, 0, 0}},       {-1, {0, 0}, {0, 0, 0}},
    };
    // The same node goes through all the cases, so each one starts from the alignment before it.
    // Offsets that added up instead of being taken afresh would show in the next case.
    const CRefPtr<CVectorText2D> text = new CVectorText2D({0, 0, -10}, {}, L"Hg", nullptr, 20, CColor::Black,
                                                          CVectorText2D::AS_TOP_RIGHT, c_noShift, 0, c_unitScale);
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.scheme));
        const auto scheme = static_cast<CVectorText2D::EnAlignmentScheme>(c.scheme);
        text->SetAlignment(scheme);
        const std::vector<CVec3f> once = Positions(*text);
        text->SetAlignment(scheme);
        // Exact equality, so that repeating a scheme cannot let the vertices drift by rounding.
        EXPECT_EQ(Positions(*text), once) << "the same scheme again moves nothing";
        const CBox3<float>& box = text->GetLocalBoundingBox();
        EXPECT_NEAR(box.Min.x, c.minimum.x, 1e-3f);
        EXPECT_NEAR(box.Min.y, c.minimum.y, 1e-3f);
        EXPECT_NEAR(box.Max.x - box.Min.x, w, 1e-3f);
        EXPECT_NEAR(box.Max.y - box.Min.y, h, 1e-3f);
        const CVec3f overturn = text->GetOverturnInPlaceTranslation();
        EXPECT_NEAR(overturn.x, c.overturn.x, 1e-3f);
        EXPECT_NEAR(overturn.y, c.overturn.y, 1e-3f);
        EXPECT_EQ(overturn.z, 0.0f);
    }

    // On screen: centred, the box's middle is the anchor's pixel and the box is w × h pixels.
    text->SetAlignment(CVectorText2D::AS_CENTER);
    text->Get2DAnimable().ComputeAbsTransform(&m_device);
    const CBox3<float>& box = text->GetLocalBoundingBox();
    const CVec2f low = Pixel(*text, box.Min);
    const CVec2f high = Pixel(*text, box.Max);
    const CVec2f anchor = Pixel(*text, {});
    EXPECT_NEAR((low.x + high.x) / 2, anchor.x, 1e-2f);
    EXPECT_NEAR((low.y + high.y) / 2, anchor.y, 1e-2f);
    EXPECT_NEAR(high.x - low.x, w, 1e-2f);
    EXPECT_NEAR(std::abs(high.y - low.y), h, 1e-2f);
}

// Along a direction that points left on screen the text is turned to read left to right;
// with overturn in place it takes the rectangle the upside-down text would have covered.
TEST_F(VectorText2DTest, ATextAlongALeftwardDirectionStaysReadable)
{
    const CRefPtr<CVectorText2D> text = new CVectorText2D({0, 0, -10}, {-1, 0, 0}, L"Ab", nullptr, 20, CColor::Black,
                                                          CVectorText2D::AS_BOTTOM_LEFT, c_noShift, 0, c_unitScale);
    // A copy, taken while the box spans 0 to w and 0 to h. The same corners are used again after
    // the overturn setting changes, so it is the transform that has to carry the shift.
    const CBox3<float> box = text->GetLocalBoundingBox();
    const float w = box.Max.x - box.Min.x, h = box.Max.y - box.Min.y;
    text->Get2DAnimable().ComputeAbsTransform(&m_device);
    const CVec2f anchor = Pixel(*text, {});
    EXPECT_NEAR(Pixel(*text, {10, 0, 0}).x - anchor.x, 10.0f, 1e-2f) << "reads left to right";
    EXPECT_NEAR(Pixel(*text, {0, 10, 0}).y - anchor.y, 10.0f, 1e-2f) << "upright";

    text->SetOverturnInPlace(true);
    text->Get2DAnimable().ComputeAbsTransform(&m_device);
    // Upright, the text covers anchor to anchor + w. Upside down it would cover anchor − w to
    // anchor, and the same holds for h, so the readable text is moved by (−w, −h): its lower left
    // corner goes to anchor − (w, h) and its upper right corner to the anchor.
    const CVec2f low = Pixel(*text, box.Min);
    const CVec2f high = Pixel(*text, box.Max);
    EXPECT_NEAR(low.x, anchor.x - w, 1e-2f);
    EXPECT_NEAR(high.x, anchor.x, 1e-2f);
    EXPECT_NEAR(low.y, anchor.y - h, 1e-2f);
    EXPECT_NEAR(high.y, anchor.y, 1e-2f);
}

// Follows one text from no content to some and back to none. The log is captured from the start,
// so a report from any of the steps would be seen.
TEST_F(VectorText2DTest, EmptyTextDrawsNothingAndKeepsItsScheme)
{
    test::CLogCapture logs;
    const CRefPtr<CVectorText2D> text = new test::CMade<CVectorText2D>;
    EXPECT_EQ(text->GetOnlyRenderable()->GetVertexCount(), 0u) << "no geometry before a setter";
    EXPECT_EQ(text->GetAlignment(), CVectorText2D::AS_BOTTOM_CENTER);
    EXPECT_EQ(text->GetSize(), 10.0f);
    EXPECT_EQ(text->GetColor(), CColor::Black);
    EXPECT_EQ(text->GetFontFilePath(), nullptr);
    // Text starts with box precision, unlike a figure built from geometry, so gaps between and
    // inside the letters count as hits.
    EXPECT_EQ(text->GetHitTestPrecision(), CVectorGraphics2D::HTP_BOX);
    EXPECT_TRUE(text->GetFaceUpward());

    text->SetAlignment(CVectorText2D::AS_TOP_LEFT);
    EXPECT_EQ(text->GetAlignment(), CVectorText2D::AS_BOTTOM_CENTER) << "nothing to align: the scheme stays";
    // The first content is laid out with the stored bottom-centre scheme, which puts the left edge
    // at −w / 2. Had the refused top-left scheme been kept, the edge would not be there.
    text->SetText(L"Ab");
    ASSERT_GT(text->GetOnlyRenderable()->GetVertexCount(), 0u);
    const float w = text->GetLocalBoundingBox().GetSize().x;
    EXPECT_NEAR(text->GetLocalBoundingBox().Min.x, -w / 2, 1e-3f) << "the stored scheme applied";

    text->SetText(L"");
    EXPECT_EQ(text->GetOnlyRenderable()->GetVertexCount(), 0u) << "the old content must not stay visible";
    EXPECT_FALSE(text->GetLocalBoundingBox().IsValid());
    // The refusal depends on the present content and not on whether the text ever had any.
    text->SetAlignment(CVectorText2D::AS_TOP_LEFT);
    EXPECT_EQ(text->GetAlignment(), CVectorText2D::AS_BOTTOM_CENTER);
    EXPECT_TRUE(logs.Entries().empty()) << "an empty text is no corrupt font";
}

// A colour change must touch only the colour array, while a size change rebuilds the vertices and
// has to bring the current colour along.
TEST_F(VectorText2DTest, ColourRecoloursInPlaceAndSizeLaysTheTextOutAgain)
{
    const CRefPtr<CVectorText2D> text =
        new CVectorText2D({0, 0, -10}, L"Text", nullptr, 10, CColor::Red, c_noShift, c_unitScale);
    const std::vector<CVec3f> positions = Positions(*text);
    ASSERT_FALSE(positions.empty());
    std::vector<CColor> colours;
    text->GetColorList(colours);
    EXPECT_EQ(colours, std::vector<CColor>(positions.size(), CColor::Red));
    text->SetColor(CColor::Blue);
    text->GetColorList(colours);
    EXPECT_EQ(colours, std::vector<CColor>(positions.size(), CColor::Blue));
    EXPECT_EQ(Positions(*text), positions) << "not laid out again";

    const CVec3f small = text->GetLocalBoundingBox().GetSize();
    text->SetSize(20);
    const CVec3f large = text->GetLocalBoundingBox().GetSize();
    // Twice the size gives about twice the box; the 5% margin allows for a layout that does not
    // scale exactly.
    EXPECT_NEAR(large.x, 2 * small.x, 0.05f * small.x);
    EXPECT_NEAR(large.y, 2 * small.y, 0.05f * small.y);
    text->GetColorList(colours);
    // The new layout may have another vertex count, so the colour list is compared with the
    // present one and must hold the blue set earlier, not the constructor's red.
    EXPECT_EQ(colours, std::vector<CColor>(text->GetOnlyRenderable()->GetVertexCount(), CColor::Blue));
}

TEST_F(VectorText2DTest, TheFontPathIsCopiedAndAFailedLayoutKeepsTheGeometry)
{
    // The path sits on the heap so that it can be freed right after construction. A text that kept
    // only the pointer would read released memory below.
    auto path = std::make_unique<std::wstring>(L"/no/such/font.ttf");
    const CRefPtr<CVectorText2D> text = new CVectorText2D({}, {1, 0, 0}, L"A", path->c_str(), 12, CColor::Black,
                                                          CVectorText2D::AS_CENTER, c_noShift, 0, c_unitScale);
    path.reset();
    ASSERT_NE(text->GetFontFilePath(), nullptr);
    EXPECT_EQ(std::wstring(text->GetFontFilePath()), L"/no/such/font.ttf");
    EXPECT_GT(text->GetOnlyRenderable()->GetVertexCount(), 0u) << "an unusable font falls back to the default";
    text->SetFontFilePath(nullptr);
    EXPECT_EQ(text->GetFontFilePath(), nullptr);

    const std::vector<CVec3f> before = Positions(*text);
    // Capturing starts after the unusable path was handled, so the count covers only the failure
    // that follows.
    test::CLogCapture logs;
    GText::ClearFonts(); // no font at all, not even the default one
    // A new size forces a layout, which now fails: it is reported once, and the vertices of the
    // last good layout stay.
    text->SetSize(30);
    EXPECT_EQ(logs.Count(L"Text tessellation failed, because of corrupt font!", LL_REPORT), 1);
    EXPECT_EQ(Positions(*text), before);
}

TEST_F(VectorText2DTest, ATextIsCopiedWithAPlacementOfItsOwn)
{
    const CRefPtr<CVectorText2D> text =
        new CVectorText2D({1, 2, 3}, L"A", nullptr, 12, CColor::Black, c_noShift, c_unitScale);
    const CRefPtr<CVectorText2D> copy = new CVectorText2D(*text);
    copy->SetAnchor({4, 5, 6});
    copy->SetText(L"B");
    EXPECT_EQ(text->GetAnchor(), CVec3f(1, 2, 3));
    EXPECT_EQ(text->GetText(), L"A");
    // The copy's 2D placement object must point to the copy. If it still named the source, the
    // copy would be placed by the other node's settings.
    EXPECT_EQ(copy->Get2DAnimable().GetOwner(), copy.get());
}

/// Counts what a walk reaches, through the fallbacks of the visitor.
class CCountingVisitor : public CNodeVisitor
{
public:
    CCountingVisitor() : CNodeVisitor(VT_NORMAL, TM_NONE) { }
    void Visit(CVectorGraphics2D* node) override
    {
        ++figures;
        // The base's fallback hands the figure on as a visual node, which leads to the other
        // override. The call must stay qualified, since an unqualified one would call this method
        // again without end.
        CNodeVisitor::Visit(node);
    }
    void Visit(CVisualNode* node) override
    {
        ++visuals;
        CNodeVisitor::Visit(node);
    }
    int figures = 0;
    int visuals = 0;
};

TEST_F(VectorText2DTest, AWalkReachesATextOnceAsA2DFigure)
{
    const CRefPtr<CVectorText2D> text =
        new CVectorText2D({0, 0, -10}, L"A", nullptr, 12, CColor::Black, c_noShift, c_unitScale);
    CCountingVisitor visitor;
    text->AcceptVisitor(&visitor);
    // One of each: the text arrives as a figure and is then passed on once as a visual node. A
    // zero would mean a broken fallback, a two that the node was visited twice.
    EXPECT_EQ(visitor.figures, 1);
    EXPECT_EQ(visitor.visuals, 1);
}

} // namespace
} // namespace kbe
