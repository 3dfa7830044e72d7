// 3D text nodes drawn through whole frames on the OpenGL backend, seen by the front camera
// (from y = −5 along +Y, z up, 64 × 64): "Brannick" as atlas quads and as glyph geometry shows
// its glyphs inside the box the layout gives and in the text's colour; atlas cells let the
// background show between glyphs; two texts in one frame each show their own content; texts
// under an auto-transform node keep their pixel size; and multi-thread preparation draws the
// picture of the single-thread frame.

#include "ViewAids/GL/GLViewAidScene.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GText3DNode.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>

#include <gtest/gtest.h>

#include <numbers>

#include <algorithm>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_red(255, 0, 0);
const CColor c_green(0, 255, 0);

/// The pixel rectangle, rows from the top, that the world box covers on screen.
struct PixelRect
{
    int x0 = 64, x1 = -1, y0 = 64, y1 = -1;
    bool Holds(int x, int y, int margin) const
    {
        return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
    }
};

class GLText3DNode : public GLViewAidScene
{
protected:
    GLText3DNode() { GFontEngine::GetInstance()->DeleteAllFontsExceptDefault(); }
    ~GLText3DNode() override
    {
        m_chain.GetDefaultScene()->GetRootNode()->Clear();
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault(); // its pages are the window's
    }

    /// A text in the x-z plane facing the camera, centred on the anchor.
    static CRefPtr<CText3DNode> Text(const wchar_t* content, const CVec3f& anchor, float size,
                                     CText3DNode::EnTextType type, const CColor& colour)
    {
        CRefPtr<CText3DNode> node = new CText3DNode(type);
        node->SetContent(content);
        node->SetPosition(anchor);
        node->SetDirection({1, 0, 0});
        node->SetNormal({0, -1, 0});
        node->SetCharSize(size);
        node->SetAnchorAlignment(AA_CENTER);
        node->SetColor(colour);
        return node;
    }

    PixelRect OnScreen(const CBox3<float>& box) const
    {
        PixelRect rect;
        for (int corner = 0; corner < 8; ++corner) {
            const CVec3f point(corner & 1 ? box.Max.x : box.Min.x, corner & 2 ? box.Max.y : box.Min.y,
                               corner & 4 ? box.Max.z : box.Min.z);
            CVec2<int> pixel;
            float depth = 0.0f;
            CCameraHelper::WorldPosToViewportPos(m_camera.get(), point, 64, 64, pixel, depth);
            rect.x0 = std::min(rect.x0, pixel.x);
            rect.x1 = std::max(rect.x1, pixel.x);
            rect.y0 = std::min(rect.y0, 63 - pixel.y);
            rect.y1 = std::max(rect.y1, 63 - pixel.y);
        }
        return rect;
    }

    static bool IsBackground(const CColor& c) { return IsNear(c, c_viewAidBackground, 2); }
};

TEST_F(GLText3DNode, BrannickAsAtlasQuadsAndAsGeometryShowsItsGlyphsInsideItsBoxInItsColour)
{
    for (const auto type : {CText3DNode::TT_TEXTURE, CText3DNode::TT_GEOMETRY}) {
        SCOPED_TRACE(type == CText3DNode::TT_TEXTURE ? "atlas quads" : "geometry");
        const CRefPtr<CText3DNode> text = Text(L"Brannick", {0, 0, 0}, 0.9f, type, c_red);
        Add(text.get());
        const CFrame& frame = DrawFrame();
        const PixelRect rect = OnScreen(text->GetBoundingBox());
        ASSERT_LT(rect.x0, rect.x1);
        int full = 0, strayed = 0, offColour = 0;
        std::vector<int> columns(64, 0);
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned x = 0; x < 64; ++x) {
                const CColor c = frame.Pixel(x, y);
                if (IsBackground(c))
                    continue;
                strayed += !rect.Holds(int(x), int(y), 1);
                // Red over the background: green and blue only fade from the background's.
                offColour += c.g > c_viewAidBackground.g + 2 || c.b > c_viewAidBackground.b + 2;
                if (IsNear(c, c_red, 40)) {
                    ++full;
                    ++columns[x];
                }
            }
        EXPECT_GT(full, 40);
        EXPECT_EQ(strayed, 0);
        EXPECT_EQ(offColour, 0);
        // Eight letters spread over the box: lit columns from its first quarter to its last.
        const int width = rect.x1 - rect.x0;
        int left = 0, right = 0;
        for (int x = 0; x < 64; ++x) {
            left += columns[std::size_t(x)] > 0 && x < rect.x0 + width / 4;
            right += columns[std::size_t(x)] > 0 && x > rect.x1 - width / 4;
        }
        EXPECT_GT(left, 0);
        EXPECT_GT(right, 0);
        m_chain.GetDefaultScene()->DetachObject(text.get());
    }
}

// An atlas glyph's cell is transparent around the glyph: between the stemEnds of "ll" the
// background shows, and nowhere in the text's box does red drop below the background's (a
// cell drawn opaque would darken it).
TEST_F(GLText3DNode, AtlasGlyphCellsLetTheBackgroundShowBetweenGlyphs)
{
    const CRefPtr<CText3DNode> text = Text(L"l l", {0, 0, 0}, 2.0f, CText3DNode::TT_TEXTURE, c_red);
    Add(text.get());
    const CFrame& frame = DrawFrame();
    const PixelRect rect = OnScreen(text->GetBoundingBox());
    ASSERT_LT(rect.x0, rect.x1);
    int darkened = 0;
    for (int y = std::max(rect.y0, 0); y <= std::min(rect.y1, 63); ++y)
        for (int x = std::max(rect.x0, 0); x <= std::min(rect.x1, 63); ++x)
            darkened += frame.Pixel(unsigned(x), unsigned(y)).r + 2 < c_viewAidBackground.r;
    EXPECT_EQ(darkened, 0);
    // The middle row crosses both stemEnds, with background between them.
    const unsigned row = unsigned((rect.y0 + rect.y1) / 2);
    std::vector<int> stemEnds; // the last red column of each stem
    for (unsigned x = 0; x < 64; ++x)
        if (IsNear(frame.Pixel(x, row), c_red, 40) && (stemEnds.empty() || stemEnds.back() + 1 != int(x)))
            stemEnds.push_back(int(x));
        else if (IsNear(frame.Pixel(x, row), c_red, 40))
            stemEnds.back() = int(x);
    ASSERT_EQ(stemEnds.size(), 2u) << "two stemEnds on the middle row";
    int between = 0;
    for (int x = stemEnds[0] + 1; x < 64 && !IsNear(frame.Pixel(unsigned(x), row), c_red, 40); ++x)
        between += IsBackground(frame.Pixel(unsigned(x), row));
    EXPECT_GE(between, 3);
}

TEST_F(GLText3DNode, TwoTextsInOneFrameEachShowTheirOwnContent)
{
    for (const auto type : {CText3DNode::TT_TEXTURE, CText3DNode::TT_GEOMETRY}) {
        SCOPED_TRACE(type == CText3DNode::TT_TEXTURE ? "atlas quads" : "geometry");
        const CRefPtr<CText3DNode> left = Text(L"Br", {-1.4f, 0, 0}, 1.2f, type, c_red);
        const CRefPtr<CText3DNode> right = Text(L"ick", {1.4f, 0, 0}, 1.2f, type, c_green);
        Add(left.get());
        const CFrame alone = DrawFrame();
        m_chain.GetDefaultScene()->DetachObject(left.get());
        Add(right.get());
        const CFrame other = DrawFrame();
        Add(left.get());
        const CFrame both = DrawFrame();
        const auto expected = [&](unsigned x, unsigned y) { return x < 32 ? alone.Pixel(x, y) : other.Pixel(x, y); };
        EXPECT_TRUE(MatchesPicture(both, expected, 0, "two texts"));
        int lit = 0;
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned x = 0; x < 64; ++x)
                lit += !IsBackground(both.Pixel(x, y));
        EXPECT_GT(lit, 60);
        m_chain.GetDefaultScene()->DetachObject(left.get());
        m_chain.GetDefaultScene()->DetachObject(right.get());
    }
}

/// Rows from the top that show anything but the background.
int LitRows(const CFrame& frame)
{
    int rows = 0;
    for (unsigned y = 0; y < 64; ++y) {
        bool lit = false;
        for (unsigned x = 0; x < 64 && !lit; ++x)
            lit = !IsNear(frame.Pixel(x, y), c_viewAidBackground, 2);
        rows += lit;
    }
    return rows;
}

TEST_F(GLText3DNode, UnderAnAutoTransformNodeATextKeepsItsPixelSizeAtAnyDistance)
{
    const CRefPtr<CAutoTransformNode> label = new CAutoTransformNode;
    label->SetAutoRotateMode(CAutoTransformNode::ARM_ALIGN_TO_SCREEN);
    // In pixel units in the screen's plane: x to the right, y up.
    const CRefPtr<CText3DNode> text = new CText3DNode(nullptr, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 16.0f, L"HH",
                                                      CText3DNode::TT_GEOMETRY, AA_CENTER, false, true);
    text->SetColor(c_red);
    label->AddChild(text.get());
    AddGroup(label.get());
    const int nearRows = LitRows(DrawFrame());
    SetCamera(MakeCamera(CCamera::CT_PERSPECTIVE, {0, -15, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0, 100.0,
                         std::numbers::pi / 3, 1.0));
    const int farRows = LitRows(DrawFrame());
    EXPECT_GE(nearRows, 10);
    EXPECT_NEAR(nearRows, farRows, 1);
}

TEST_F(GLText3DNode, MultiThreadPreparationDrawsThePictureOfTheSingleThreadFrame)
{
    const auto build = [&] {
        const CRefPtr<CGroupNode> group = new CGroupNode;
        for (int i = 0; i < 6; ++i) {
            const float z = -2.0f + 0.8f * float(i);
            const auto type = i % 2 ? CText3DNode::TT_GEOMETRY : CText3DNode::TT_TEXTURE;
            group->AddChild(
                Text((L"Text " + std::to_wstring(i)).c_str(), {0, 0, z}, 0.6f, type, i % 3 ? c_red : c_green).get());
        }
        const CRefPtr<CAutoTransformNode> label = new CAutoTransformNode;
        label->SetPosition({-1.5f, 0, 2.2f});
        label->AddChild(new CText3DNode(nullptr, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 10.0f, L"Label",
                                        CText3DNode::TT_TEXTURE, AA_BOTTOM_LEFT, false, true));
        group->AddChild(label.get());
        return group;
    };
    m_pass->SetMultiThreadRenderEnable(true);
    m_pass->SetMultiThreadCulling(true);
    const CRefPtr<CGroupNode> threaded = build();
    AddGroup(threaded.get());
    CFrame multi;
    for (int frame = 0; frame < 4; ++frame)
        multi = DrawFrame();
    m_pass->SetMultiThreadRenderEnable(false);
    m_pass->SetMultiThreadCulling(false);
    m_chain.GetDefaultScene()->GetRootNode()->RemoveChild(threaded.get());
    AddGroup(build().get());
    const CFrame single = DrawFrame();
    EXPECT_TRUE(MatchesPicture(
        multi, [&](unsigned x, unsigned y) { return single.Pixel(x, y); }, 0, "threads"));
    EXPECT_GT(
        64 * 64 -
            [&] {
                int background = 0;
                for (unsigned y = 0; y < 64; ++y)
                    for (unsigned x = 0; x < 64; ++x)
                        background += IsNear(single.Pixel(x, y), c_viewAidBackground, 2);
                return background;
            }(),
        100);
}

} // namespace
} // namespace kbe::test
