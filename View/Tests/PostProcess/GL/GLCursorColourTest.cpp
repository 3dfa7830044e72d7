// The cursor colour-change technique over the OpenGL backend: cursor squares over two flat
// backgrounds, every pixel compared with the blend rule on the CPU.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestEffects.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GAutoChangeColorTechnique.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVectorGraphics2D.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace kbe::test {
namespace {

// World x that the front camera (60° at 5 units) shows at pixel columns 16 and 48.
const float c_quarter = 2.5f * std::tan(0.5236f);

CVec3<float> Unit(const CColor& c)
{
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
}

// The way back from Unit, for channels between 0 and 1; rounding makes 0.5 come out as 128, from
// 127.5, where truncation would give 127. The fourth component is dropped.
CColor Byte(const CVec4<float>& c)
{
    auto b = [](float v) { return static_cast<unsigned char>(std::lround(v * 255.0f)); };
    return CColor(b(c.x), b(c.y), b(c.z));
}

// The tolerance is inclusive and applies to each colour channel on its own, so 0 asks for
// equality. Alpha is not compared.
bool Near(const CColor& a, const CColor& b, int tolerance)
{
    return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
        std::abs(int(a.b) - int(b.b)) <= tolerance;
}

class GLCursorColour : public GLBackendTest
{
protected:
    GLCursorColour()
    {
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"kbe_main_window"));
        m_main = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_main->SetAsOutputPass(true);
        m_main->SetClearColor(CColor(0, 0, 0));
        m_main->SetCamera(m_camera.get());
        // At 5 units the 60° view reaches 5 · tan 30° = 2.89 to either side, so squares from -3 to
        // 0 and 0 to 3 fill the picture and meet in its middle. One cursor then stands over each
        // ground.
        m_left = Background(-3, 0);
        m_right = Background(0, 3);
        m_cursors = {Cursor(-c_quarter), Cursor(c_quarter)};
    }
    // A drawn frame works with the process-wide active scheme, so default is set again for
    // whatever test comes next.
    ~GLCursorColour() override { CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME); }

    /// An unlit square of the x-z plane facing the camera; answers its state set.
    CStateSet* Background(float minX, float maxX)
    {
        // The left edge is part of the name, which gives the two grounds separate effects and so
        // separate colours.
        CEffect* effect = m_effects.Get(L"cursor_gl_background" + std::to_wstring(minX));
        CStateSet* states = effect->CreateTechnique()->CreateStateSet();
        // With lighting off the diffuse colour reaches the picture unchanged, which the
        // comparisons with tolerance 0 rely on.
        states->SetLightingEnabled(false);
        auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
        renderable->SetData({0, 1, 2, 0, 2, 3}, {{minX, 0, -3}, {maxX, 0, -3}, {maxX, 0, 3}, {minX, 0, 3}}, {}, {}, {},
                            {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetEffect(effect);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
        return states;
    }

    /// A 12 × 12 pixel square centred on the anchor, in the scene like any node.
    CVectorGraphics2D* Cursor(float x)
    {
        auto* figure = new CMade<CVectorGraphics2D>;
        auto* square = static_cast<CPrimitiveRenderable*>(figure->GetOnlyRenderable());
        square->SetIndexArray(std::vector<unsigned>{0, 1, 2, 0, 2, 3}, true);
        // The corners are pixel offsets from the anchor, while the anchor itself is a world
        // position. The square therefore spans 12 pixels whatever its distance from the camera.
        square->SetVertexArray(std::vector<CVec3<float>>{{-6, -6, 0}, {6, -6, 0}, {6, 6, 0}, {-6, 6, 0}}, true);
        square->SetPrimitiveType(OT_TRIANGLE_LIST);
        figure->SetAnchor({x, 0, 0});
        m_chain.GetDefaultScene()->AttachObject(figure);
        return figure;
    }

    // Recolours the existing objects, so one scene serves all cases. The cursor colour goes on the
    // renderable's own state set, which is made at the first call.
    void Paint(const CColor& left, const CColor& right, const CColor& cursor)
    {
        m_left->SetDiffuse(left);
        m_right->SetDiffuse(right);
        for (CVectorGraphics2D* figure : m_cursors)
            static_cast<CPrimitiveRenderable*>(figure->GetOnlyRenderable())->GetOrCreateStateSet()->SetDiffuse(cursor);
    }

    // The answer refers to the window's last frame. A caller that draws again and still needs the
    // old picture has to keep a copy, as the blend test does.
    const CFrame& Draw(int frames = 2)
    {
        for (int i = 0; i < frames; ++i)
            DrawHostFrame(m_window, m_chain, *m_main);
        return m_window.Window().LastFrame();
    }

    // Also serves to fetch the technique again while it lives; the manager keeps it until it is
    // told to destroy it.
    CAutoChangeColorTechnique* Create()
    {
        return m_chain.GetPostProcessTechManager()->CreateOrGetAutoChangeColorTechnique(
            m_camera.get(), {m_cursors.begin(), m_cursors.end()});
    }

    // The order of the members matters: the chain takes the device's address when it is built, and
    // in reverse it is destroyed before the effects and the device.
    CGLTestDevice m_window;
    CProcessEffects m_effects;
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CCamera> m_camera = FrontCamera();
    CRenderScenePass* m_main = nullptr;
    CStateSet* m_left = nullptr;
    CStateSet* m_right = nullptr;
    std::vector<CVectorGraphics2D*> m_cursors;
};

TEST_F(GLCursorColour, CursorsOverLightAndDarkGroundsFollowTheBlendRule)
{
    struct Case
    {
        const char* what;
        CColor left, right, cursor;
    };
    // In the first case 204 against 200 is 0.016 apart and inverts to 55, while the dark ground is
    // far off and keeps the cursor. The second cursor lies about 39 steps, 0.15, from the dark
    // ground and turns it into 230, 204, 179. The third is within 3 steps of 128, so it becomes
    // black there.
    const Case cases[] = {
        {"light cursor: inverted on light, itself on dark", CColor(200, 200, 200), CColor(25, 51, 76),
         CColor(204, 204, 204)},
        {"dark cursor: itself on light, inverted on dark", CColor(200, 200, 200), CColor(25, 51, 76),
         CColor(64, 89, 115)},
        {"mid-grey cursor: black on grey, itself on dark", CColor(128, 128, 128), CColor(25, 51, 76),
         CColor(130, 125, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paint(c.left, c.right, c.cursor);
        // Without the technique the main pass draws the cursors in their own colour.
        const CFrame drawn = Draw();
        // The plain picture is checked first; if the cursor were missing here, the later
        // comparisons would say nothing about the technique.
        ASSERT_TRUE(Near(drawn.Pixel(16, 32), c.cursor, 1));
        ASSERT_TRUE(Near(drawn.Pixel(4, 4), c.left, 0));

        Create();
        const CFrame frame = Draw();
        for (unsigned int column : {16u, 48u}) {
            const CColor ground = column < 32 ? c.left : c.right;
            const CColor expected = Byte(CAutoChangeColorTechnique::BlendedColor(Unit(ground), Unit(c.cursor), 1));
            int cursorPixels = 0;
            // The 16 × 16 window leaves a rim of ground around the 12 × 12 cursor. A pixel has to
            // be either the blended colour or the exact ground, so a halo or a half-blended edge
            // fails.
            for (unsigned int y = 24; y < 40; ++y)
                for (unsigned int x = column - 8; x < column + 8; ++x) {
                    const CColor pixel = frame.Pixel(x, y);
                    const bool isCursor = Near(pixel, expected, 1);
                    EXPECT_TRUE(isCursor || Near(pixel, ground, 0)) << x << ", " << y;
                    cursorPixels += isCursor ? 1 : 0;
                }
            EXPECT_TRUE(Near(frame.Pixel(column, 32), expected, 1)) << column;
            // The nominal area is 12 · 12 = 144. The limits, 10 · 10 and 13 · 13, leave room for
            // how the edges fall on pixel centres.
            EXPECT_GE(cursorPixels, 100) << column;
            EXPECT_LE(cursorPixels, 169) << column;
        }
        // Away from the cursors the picture is the plain one.
        EXPECT_TRUE(Near(frame.Pixel(4, 4), c.left, 0));
        EXPECT_TRUE(Near(frame.Pixel(60, 60), c.right, 0));
        // Released inside the loop, because the next case begins by drawing without the technique.
        // The comparison that follows allows no difference from the picture taken before it was
        // created.
        m_chain.GetPostProcessTechManager()->DestroyAutoChangeColorTechnique();
        EXPECT_TRUE(MatchesPicture(
            Draw(), [&](unsigned int x, unsigned int y) { return drawn.Pixel(x, y); }, 0, "released"));
    }
}

// A cursor the host hides stays hidden: the technique neither draws it nor shows it again.
TEST_F(GLCursorColour, ACursorTheHostHidesStaysHidden)
{
    Paint(CColor(200, 200, 200), CColor(25, 51, 76), CColor(255, 0, 0));
    // Hidden before the technique exists, so the technique meets a cursor that is already
    // invisible and must tell the host's hiding from its own.
    m_cursors[0]->SetVisible(false);
    Create();
    const CFrame& frame = Draw();
    EXPECT_TRUE(Near(frame.Pixel(16, 32), CColor(200, 200, 200), 0));
    // Red is far from the dark ground in its first channel, 255 against 25, so the rule shows the
    // cursor in its own colour.
    EXPECT_TRUE(Near(frame.Pixel(48, 32), CColor(255, 0, 0), 1));
    EXPECT_FALSE(m_cursors[0]->IsVisible());
    EXPECT_TRUE(m_cursors[1]->IsVisible());
    // The debug views on and off leave the cursor hidden from the main pass.
    CAutoChangeColorTechnique* technique = Create();
    technique->SetDebugShow(true);
    // Repeating the call must not add a second set of views: the list holds two overlays, not
    // four, and one call with false empties it.
    technique->SetDebugShow(true);
    EXPECT_EQ(m_main->GetViewport()->GetOverlayElementList().size(), 2u);
    technique->SetDebugShow(false);
    const CFrame& after = Draw();
    EXPECT_TRUE(Near(after.Pixel(48, 32), CColor(255, 0, 0), 1));
    EXPECT_TRUE(m_main->GetViewport()->GetOverlayElementList().empty());
}

} // namespace
} // namespace kbe::test
