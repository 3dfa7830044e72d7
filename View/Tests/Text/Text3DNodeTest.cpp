// 3D text nodes and texture-text renderables on the recording backend with the default font
// (DejaVu Sans): where the quads of each page go for every alignment and line break, what a
// node builds and when, the state sets it takes, and what it leaves to the walking thread.

#include "Support/TestBackend.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText3DNode.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureTextRenderable.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kbe {
namespace {

/// A node whose measuring step is in reach.
class CMeasuredText : public CText3DNode
{
public:
    using CText3DNode::CalcWidthAndHeight;
    using CText3DNode::CText3DNode;
};

/// The x and y extent of one quad.
struct QuadExtent
{
    // Quads() fills these as minimum and maximum, so x0 <= x1 and y0 <= y1 whatever order the six
    // vertices of the quad come in.
    float x0, x1, y0, y1;
};

class Text3DNodeTest : public ::testing::Test
{
protected:
    // m_backend is a member and so already exists here; fonts asked for from now on can put their
    // pages on it.
    void SetUp() override
    {
        // The engine is shared by the whole process, so glyphs and pages of an earlier test would
        // otherwise still be in it.
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault();
        // The null path yields the default font. Its full path is then used as the key for the
        // caches, so the tests and the nodes look up the same records.
        GFontBase* font = GFontEngine::GetInstance()->GetFont(static_cast<const wchar_t*>(nullptr));
        ASSERT_NE(font, nullptr);
        m_path = font->FullPath();
    }
    // Runs before the members of the fixture are destroyed, so m_backend is still alive while the
    // caches and font pages go. The two caches are emptied before the fonts because their entries
    // refer to the fonts' pages.
    void TearDown() override
    {
        CTextStateSetManager::GetInstance().RemoveAll();
        CTextGeometryManager::GetInstance().RemoveAll();
        GFontEngine::GetInstance()->DeleteAllFontsExceptDefault(); // its pages are the backend's
    }

    // Width over height of the character's quad. Multiplied by the character size it gives both
    // the quad's width and the pen's advance in the expectations below.
    float Ratio(wchar_t c) const { return CTextureTextRenderable::CharacterRatio(c, m_path); }
    // The character must be in the font: the lookup gives null for one the font lacks, and its
    // result is dereferenced here.
    CTexture* PageOf(wchar_t c) const
    {
        return CTextGeometryManager::GetInstance().GetOrCreateTextGeometry(c, m_path)->page;
    }

    /// The quads of the renderable, in the x-y plane (direction x, normal z, so up is y).
    static std::vector<QuadExtent> Quads(const CTextureTextRenderable& renderable)
    {
        // A renderable without quads is not asked for its vertices; the result is then an empty
        // list.
        std::vector<CVec3<float>> positions;
        if (renderable.QuadCount() > 0)
            renderable.GetVertexArray(positions);
        std::vector<QuadExtent> quads;
        // A quad is two triangles of a triangle list, hence six vertices a step. The bound i + 6
        // keeps the inner loop inside the array if the count were no multiple of six.
        for (std::size_t i = 0; i + 6 <= positions.size(); i += 6) {
            // Starting from the quad's own first vertex avoids a sentinel value that could survive
            // into the extent.
            QuadExtent q{positions[i].x, positions[i].x, positions[i].y, positions[i].y};
            for (std::size_t k = i; k < i + 6; ++k) {
                q.x0 = std::min(q.x0, positions[k].x);
                q.x1 = std::max(q.x1, positions[k].x);
                q.y0 = std::min(q.y0, positions[k].y);
                q.y1 = std::max(q.y1, positions[k].y);
                // EXPECT rather than ASSERT, because a fatal assertion needs a function that
                // returns void.
                EXPECT_EQ(positions[k].z, 0.0f);
            }
            quads.push_back(q);
        }
        return quads;
    }

    // Built before SetUp and destroyed after TearDown, which is what lets both of them touch
    // textures.
    test::CTestBackend m_backend;
    std::wstring m_path;
};

TEST_F(Text3DNodeTest, TextureTextQuadsLieWhereTheAlignmentAndLineBreaksPutThem)
{
    // A size other than 1 shows up any place where a length in character sizes is mixed with a
    // scaled one.
    constexpr float cs = 2.0f;
    // Already scaled by the character size, so the expected extents can be written directly as
    // sums of a and b.
    const float a = Ratio(L'A') * cs, b = Ratio(L'B') * cs;
    struct Case
    {
        std::string name;
        std::wstring content;
        EnAnchorAlignment alignment;
        CVec2<float> size; // in character sizes and lines
        std::vector<QuadExtent> expected;
    };
    // The block size is passed in character sizes while a and b are scaled, so the division takes
    // the scale out again.
    const float w = (a + b) / cs;
    // After CR LF each line starts at x 0, so the block is as wide as its wider line and not as
    // the sum of both.
    const float longest = std::max(a, b) / cs;
    // With cs = 2 a two-line block is 4 high. Bottom alignment puts the first line at y 2 to 4 and
    // the second at 0 to 2; top alignment puts them at -2 to 0 and -4 to -2. LF moves down without
    // returning the pen, so B starts at x = a. In the right-aligned case the short second line is
    // shifted by its own width and runs from -b to 0, not from the left edge of the block.
    const std::vector<Case> cases = {
        {"one line above the anchor", L"AB", AA_BOTTOM_LEFT, {w, 1}, {{0, a, 0, cs}, {a, a + b, 0, cs}}},
        {"centred",
         L"AB",
         AA_CENTER,
         {w, 1},
         {{-(a + b) / 2, -(a + b) / 2 + a, -cs / 2, cs / 2}, {-(a + b) / 2 + a, (a + b) / 2, -cs / 2, cs / 2}}},
        {"CR LF below the anchor", L"A\r\nB", AA_TOP_LEFT, {longest, 2}, {{0, a, -cs, 0}, {0, b, -2 * cs, -cs}}},
        {"LF alone keeps the pen", L"A\nB", AA_BOTTOM_LEFT, {w, 2}, {{0, a, cs, 2 * cs}, {a, a + b, 0, cs}}},
        {"right: each line ends at the anchor",
         L"AB\r\nB",
         AA_BOTTOM_RIGHT,
         {w, 2},
         {{-(a + b), -b, cs, 2 * cs}, {-b, 0, cs, 2 * cs}, {-b, 0, 0, cs}}},
    };
    // A renderable draws just the characters that lie on the page it is given, so the quad counts
    // below hold only if A and B share one.
    CTexture* page = PageOf(L'A');
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(PageOf(L'B'), page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The direction is not a unit vector: the quads are laid out along its unit.
        const CRefPtr<CTextureTextRenderable> renderable = new CTextureTextRenderable(
            m_path, c.content, cs, page, {0, 0, 0}, c.size, c.alignment, {3, 0, 0}, {0, 0, 1});
        EXPECT_EQ(renderable->PrimitiveType(), OT_TRIANGLE_LIST);
        const std::vector<QuadExtent> quads = Quads(*renderable);
        // Fatal, since the loop indexes the expected list by the number of quads found.
        ASSERT_EQ(quads.size(), c.expected.size());
        for (std::size_t i = 0; i < quads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(quads[i].x0, c.expected[i].x0, 1e-4f);
            EXPECT_NEAR(quads[i].x1, c.expected[i].x1, 1e-4f);
            EXPECT_NEAR(quads[i].y0, c.expected[i].y0, 1e-4f);
            EXPECT_NEAR(quads[i].y1, c.expected[i].y1, 1e-4f);
        }
        // The box is computed from the renderable itself, independently of the quads read above,
        // and its lower edge must agree with the lowest expected quad: -4 for the CR LF case, -1
        // for the centred one.
        const CBox3<float> box = renderable->ComputeBoundingBoxImpl();
        ASSERT_TRUE(box.IsValid());
        EXPECT_NEAR(
            box.Min.y,
            std::min_element(c.expected.begin(), c.expected.end(), [](auto& l, auto& r) { return l.y0 < r.y0; })->y0,
            1e-4f);
    }

    // Characters of another page draw nothing here.
    const CRefPtr<CTextureTextRenderable> elsewhere =
        new CTextureTextRenderable(m_path, L"AB", cs, nullptr, {0, 0, 0}, {w, 1}, AA_BOTTOM_LEFT, {1, 0, 0}, {0, 0, 1});
    // A null page matches neither A nor B, and without quads the box stays invalid instead of
    // shrinking to a point at the position.
    EXPECT_EQ(elsewhere->QuadCount(), 0u);
    EXPECT_FALSE(elsewhere->ComputeBoundingBoxImpl().IsValid());
}

// Sizes come out in character sizes and lines, the unit the renderable's size argument takes. The
// node's own character size, 10 by default, does not enter.
TEST_F(Text3DNodeTest, TheBlockIsMeasuredInAdvancesAndLines)
{
    CMeasuredText node;
    node.SetFontPath(m_path);
    CVec2<float> size;
    node.SetContent(L"AB\r\nA");
    node.CalcWidthAndHeight(size);
    // CR LF returns the pen to the start, so the width is that of the wider line AB and the
    // trailing A adds nothing.
    EXPECT_NEAR(size.x, Ratio(L'A') + Ratio(L'B'), 1e-6f);
    EXPECT_EQ(size.y, 2.0f);
    node.SetContent(L"AB\nA"); // LF alone: the second line continues where the first ended
    node.CalcWidthAndHeight(size);
    // One pen runs through both lines, so the width is A + B + A.
    EXPECT_NEAR(size.x, 2 * Ratio(L'A') + Ratio(L'B'), 1e-6f);
    EXPECT_EQ(size.y, 2.0f);
}

TEST_F(Text3DNodeTest, ANodeBuildsOnceAfterEachChangeAndEmptyContentClearsIt)
{
    const CRefPtr<CText3DNode> node = new CText3DNode;
    node->SetContent(L"AB");
    node->SetFontPath(m_path);
    // An alpha of 0 comes back as 255, so this colour does not make the text invisible.
    node->SetColor(CColor(10, 20, 30, 0));
    EXPECT_EQ(node->Color(), CColor(10, 20, 30, 255));
    EXPECT_EQ(node->GetRenderableCount(), 0u) << "nothing is built inside a setter";

    // The traversal mode is none: accepting a visitor is enough to build, no walk over children is
    // needed.
    CNodeVisitor visitor(CNodeVisitor::TM_NONE);
    node->AcceptVisitor(&visitor);
    ASSERT_EQ(node->GetRenderableCount(), 1u);
    // Kept to compare addresses: a rebuild would put another renderable in its place while this
    // one still exists.
    CRenderable* first = node->GetRenderable(0);
    EXPECT_NE(dynamic_cast<CTextureTextRenderable*>(first), nullptr);
    node->AcceptVisitor(&visitor);
    EXPECT_EQ(node->GetRenderable(0), first) << "no change, no rebuild";
    // False is also the default. Setting an equal value must not mark the node, or each frame that
    // repeats its settings would rebuild the text.
    node->SetDepthTest(false); // the value it has
    EXPECT_TRUE(node->IsGenerated());

    // A real change marks the node. The next visit replaces the texture quads with geometry, so
    // the count stays 1 rather than growing to 2.
    node->SetTextType(CText3DNode::TT_GEOMETRY);
    node->AcceptVisitor(&visitor);
    ASSERT_EQ(node->GetRenderableCount(), 1u);
    auto* geometry = dynamic_cast<CPrimitiveRenderable*>(node->GetRenderable(0));
    ASSERT_NE(geometry, nullptr);
    // Excludes the texture kind explicitly, which proves that the old renderable is not still in
    // place.
    EXPECT_EQ(dynamic_cast<CTextureTextRenderable*>(geometry), nullptr);
    EXPECT_GT(geometry->GetVertexCount(), 0u);
    // The shared set of vector text blends nothing; the node's alpha blending goes into a copy.
    const CStateSet* shared =
        CTextStateSetManager::GetInstance().GetOrCreateTextStateSet(nullptr, false, node->Color().ToInteger(), true);
    ASSERT_NE(geometry->GetStateSet(), nullptr);
    EXPECT_NE(geometry->GetStateSet(), shared);
    EXPECT_EQ(geometry->GetStateSet()->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
    EXPECT_EQ(shared->GetSourceBlendFactor(), SBF_ONE);
    EXPECT_TRUE(node->GetBoundingBox().IsValid());

    // Empty content is a change too: the visit has to remove the old renderable, and the bounding
    // box becomes invalid with it.
    node->SetContent(L"");
    node->AcceptVisitor(&visitor);
    EXPECT_EQ(node->GetRenderableCount(), 0u) << "an empty text leaves nothing of the last one on screen";
    EXPECT_FALSE(node->GetBoundingBox().IsValid());
}

TEST_F(Text3DNodeTest, ANodeWithItsOwnBlendingTakesACopyAndLeavesTheSharedSetAlone)
{
    // The last two arguments are depth test on and two-sided off, the same values as in the key
    // looked up below.
    const CRefPtr<CText3DNode> plain = new CText3DNode(m_path.c_str(), {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0f, L"A",
                                                       CText3DNode::TT_TEXTURE, AA_BOTTOM_LEFT, true, false);
    ASSERT_EQ(plain->GetRenderableCount(), 1u) << "the full constructor builds at once";
    // The key is page, depth test, colour and two-sided, so two plain nodes with equal settings
    // share one state set.
    CStateSet* shared = CTextStateSetManager::GetInstance().GetOrCreateTextStateSet(PageOf(L'A'), true,
                                                                                    plain->Color().ToInteger(), false);
    EXPECT_EQ(plain->GetRenderable(0)->GetStateSet(), shared);

    // Built from the same arguments as the first node, so both start out on the same shared set
    // and any write into it would show on the other.
    const CRefPtr<CText3DNode> own = new CText3DNode(m_path.c_str(), {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0f, L"A",
                                                     CText3DNode::TT_TEXTURE, AA_BOTTOM_LEFT, true, false);
    own->SetSceneBlending(SBF_ONE, SBF_ONE);
    own->SetLogicOperationMode(LOM_ON);
    own->SetLogicOperationCode(LOC_XOR);
    EXPECT_EQ(own->GetRenderable(0)->GetStateSet(), shared) << "blending reaches the drawing at the next rebuild";
    // The blending setters alone left the drawing as it was. Setting the content, even to the same
    // string, and generating again is what carries the new states over, here without a visitor.
    own->SetContent(L"A");
    own->GenerateRenderables();
    CStateSet* states = own->GetRenderable(0)->GetStateSet();
    // Fatal: if the node still used the shared set, the checks after this would be reading the
    // wrong object.
    ASSERT_NE(states, shared);
    EXPECT_EQ(states->GetSourceBlendFactor(), SBF_ONE);
    EXPECT_EQ(states->GetDestBlendFactor(), SBF_ONE);
    EXPECT_EQ(states->GetLogicOperationMode(), LOM_ON);
    EXPECT_EQ(states->GetLogicOperationCode(), LOC_XOR);
    // The copy has to keep the page's texture unit, otherwise the quads would be drawn without
    // their glyphs.
    EXPECT_EQ(states->GetTextureState(0) ? 1 : 0, 1);
    // The shared set still holds the default blending, so other texts that use it keep their look.
    EXPECT_EQ(shared->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
    EXPECT_EQ(shared->GetLogicOperationMode(), LOM_OFF);
    EXPECT_EQ(plain->GetRenderable(0)->GetStateSet(), shared);
}

TEST_F(Text3DNodeTest, ACullOffTheWalkingThreadHandsAnUnbuiltTextBack)
{
    const CRefPtr<CText3DNode> node = new CText3DNode;
    node->SetFontPath(m_path);
    node->SetContent(L"AB");
    CCullVisitor cull;
    std::vector<CVisualNode*> handedBack;
    // With a list to hand back to, the visitor counts as off the walking thread: an unbuilt text
    // goes into the list and is neither built nor drawn.
    cull.GetVisibleObjectCollection().SetHandBackList(&handedBack);
    node->AcceptVisitor(&cull);
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_EQ(handedBack[0], node.get());
    EXPECT_FALSE(node->IsGenerated()) << "fonts and caches are not touched off the walking thread";
    EXPECT_EQ(node->GetRenderableCount(), 0u);
}

/// Records whether level of detail was on when it met a text.
class CLodRecordingCull : public CCullVisitor
{
public:
    using CCullVisitor::Visit;
    // Does not call the base class, so nothing is collected for drawing. The using declaration
    // above keeps the other Visit overloads visible, which this override would hide.
    void Visit(CText3DNode*) override { lodSeen.push_back(IsLODEnable()); }
    std::vector<bool> lodSeen;
};

TEST_F(Text3DNodeTest, BelowAnAutoTransformNodeATextIsCulledWithLevelOfDetailOff)
{
    // The parent is what matters here: text gets this node above it, while free has no parent at
    // all.
    const CRefPtr<CAutoTransformNode> label = new CAutoTransformNode;
    const CRefPtr<CText3DNode> text = new CText3DNode;
    text->SetFontPath(m_path);
    text->SetContent(L"A");
    const CRefPtr<CText3DNode> free = new CText3DNode;
    label->AddChild(text.get());
    CLodRecordingCull cull;
    cull.SetLODEnable(true);
    // Spatial-index cells visit the text itself, not through its group.
    text->AcceptVisitor(&cull);
    free->AcceptVisitor(&cull);
    // Level of detail is switched off just for the text below the auto transform node; the second
    // entry shows that the next text sees it on again.
    EXPECT_EQ(cull.lodSeen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(cull.IsLODEnable());
    // The recording Visit builds nothing, so the build comes from accepting the visitor.
    EXPECT_TRUE(text->IsGenerated()) << "on the walking thread the visit builds";
}

TEST_F(Text3DNodeTest, SettersNormaliseAndMarkAsTheyShould)
{
    const CRefPtr<CText3DNode> node = new CText3DNode;
    // A zero vector has no unit; it is kept as it is instead of being divided by its length, which
    // would give NaN.
    node->SetDirection({0, 0, 0});
    EXPECT_EQ(node->Direction(), CVec3<float>(0, 0, 0));
    // Length 4 is reduced to the unit vector.
    node->SetNormal({0, 0, 4});
    EXPECT_EQ(node->Normal(), CVec3<float>(0, 0, 1));
    // Null is taken as empty text, so Content() still returns a string that can be read.
    node->SetContent(nullptr);
    EXPECT_EQ(std::wstring(node->Content()), L"");
    // None of the calls above touch these values, so from here on the defaults of a new node are
    // checked.
    EXPECT_EQ(node->CharSize(), 10.0);
    EXPECT_EQ(node->GetSourceBlendFactor(), SBF_SOURCE_ALPHA);
    EXPECT_EQ(node->GetDestBlendFactor(), SBF_ONE_MINUS_SOURCE_ALPHA);
    EXPECT_EQ(node->GetLogicOperationCode(), LOC_COPY);
    EXPECT_TRUE(node->IsTowSideShow());
    EXPECT_FALSE(node->IsDepthTest());
}

} // namespace
} // namespace kbe
