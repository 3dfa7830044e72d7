// GPU particles over the OpenGL backend: the simulation's outputs read back as floats (a
// newborn particle at the emitter's position, moving by its speed once for each CPU step,
// never on continued draws of a frame), and the sprites in the window where the simulation
// put them, also when the node's lookup vertices lie outside the view.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <Brannick/GCamera.h>
#include <Brannick/GComputerPass.h>
#include <Brannick/GParticleEmitter.h>
#include <Brannick/GParticleManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GTexture.h>
#include <Brannick/GUniformRandom.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kbe::test {
namespace {

const CColor c_clear(0, 0, 0);
const CColor c_red(255, 0, 0);
constexpr unsigned c_side = 64;

class GLParticles : public GLBackendTest
{
protected:
    GLParticles()
    {
        CParticleManager::DestroyInstance();
        CUniformRandom::GetInstance().SetSeed(99);
        // The scene pass between the simulation (RPG_FIRST) and the copies (RPG_THIRD).
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"window"));
        m_pass = m_chain.CreateRenderScenePass(L"scene", CRenderPass::RPG_SECOND);
        m_pass->SetAsOutputPass(true);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
        m_sprite = WritePicture(m_files.Path() / "white.png", FIF_PNG, 8, 8, 32, [](unsigned, unsigned) {
                       return RGBQUAD{255, 255, 255, 255};
                   }).wstring();
    }
    ~GLParticles() override
    {
        m_node = nullptr;
        CParticleManager::DestroyInstance();
    }

    /// One particle born at once and living long, red squares of the size, moving at the
    /// speed without acceleration.
    ParticleEmitterProperty Property(const CVec3<float>& position, const CVec3<float>& speed, float size) const
    {
        ParticleEmitterProperty property;
        property.width = property.height = 1;
        property.texturePath = m_sprite;
        property.emitRate = 1000;
        property.lifeMin = property.lifeMax = 1000000;
        property.pos = position;
        property.speed = speed;
        property.sizeStartMin = property.sizeStartMax = property.sizeEndMin = property.sizeEndMax =
            CVec2<float>(size, size);
        property.colorStartMin = property.colorStartMax = property.colorEndMin = property.colorEndMax =
            CVec4<float>(1, 0, 0, 1);
        property.blendType = SBT_REPLACE;
        return property;
    }
    CGpuParticleEmitter* AddEmitter(const ParticleEmitterProperty& property, const CMatrix4<float>* transform = nullptr)
    {
        m_node = new CVisualNode;
        if (transform)
            m_node->SetTransform(*transform);
        CPrimitiveRenderable* emitter =
            CParticleManager::GetInstance()->CreateParticleEmitter(L"p", &m_chain, property);
        m_node->AddRenderable(emitter);
        m_chain.GetDefaultScene()->AttachObject(m_node.get());
        // The idle calls.
        for (int i = 0; i < 9; ++i)
            CParticleManager::GetInstance()->Update(16.0f);
        return static_cast<CGpuParticleEmitter*>(emitter);
    }
    /// The host's frame: the particles stepped by 16 ms, then drawn and presented.
    const CFrame& Frame()
    {
        CParticleManager::GetInstance()->Update(16.0f);
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }
    /// The position the simulation wrote for the only particle.
    CVec3<float> SimulatedPosition()
    {
        const auto* compute = static_cast<CComputerPass*>(m_chain.GetRenderPass(L"pparticle_init_pass"));
        const std::vector<float> texel = TextureObjectFloats(m_window.Device(), *compute->getOutputTexture(0), 1, 1);
        return CVec3<float>(texel[0], texel[1], texel[2]);
    }
    /// Where the front camera shows a point of the x-z plane: column and row from the top.
    static CVec2<float> OnScreen(const CVec3<float>& point)
    {
        const float pixelsPerUnit = float(c_side) * 0.5f / (5.0f * std::tan(float(std::numbers::pi) / 6.0f));
        return CVec2<float>(float(c_side) * 0.5f + point.x * pixelsPerUnit,
                            float(c_side) * 0.5f - point.z * pixelsPerUnit);
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CTempDir m_files;
    std::wstring m_sprite;
    CRefPtr<CVisualNode> m_node;
};

TEST_F(GLParticles, ANewbornAppearsAtTheEmitterAndMovesByItsSpeedOnceAStep)
{
    const CVec3<float> start(0.5f, 0.25f, -0.75f), speed(2.0f, 0.0f, 1.0f);
    AddEmitter(Property(start, speed, 0.5f));
    // Born on the first step, newborn on the second, alive from the third, moving from the
    // fourth.
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        const CVec3<float> at = SimulatedPosition();
        EXPECT_EQ(at, start) << "frame " << frame;
    }
    for (int step = 1; step <= 4; ++step) {
        Frame();
        const CVec3<float> at = SimulatedPosition();
        const CVec3<float> expected = start + speed * (0.016f * float(step));
        EXPECT_NEAR(at.x, expected.x, 1e-5f) << "step " << step;
        EXPECT_NEAR(at.y, expected.y, 1e-5f);
        EXPECT_NEAR(at.z, expected.z, 1e-5f);
    }
}

TEST_F(GLParticles, ContinuedDrawsOfAFrameAndFramesWithoutAStepMoveNothing)
{
    AddEmitter(Property(CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), 0.5f));
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    const CVec3<float> settled = SimulatedPosition();
    ASSERT_NEAR(settled.x, 0.032f, 1e-5f);
    for (int call = 0; call < 5; ++call)
        m_chain.DrawPasses(false);
    EXPECT_EQ(SimulatedPosition(), settled) << "continued draws";
    // Frames whose update gathers less than a step leave the particles where they are; the
    // next step takes all the time gathered.
    for (int frame = 0; frame < 3; ++frame) {
        CParticleManager::GetInstance()->Update(2.0f);
        DrawHostFrame(m_window, m_chain, *m_pass);
        EXPECT_EQ(SimulatedPosition(), settled) << "a frame of 2 ms";
    }
    Frame();
    EXPECT_NEAR(SimulatedPosition().x, settled.x + 0.022f, 1e-5f);
}

TEST_F(GLParticles, SpritesAreDrawnWhereTheSimulationPutsThem)
{
    AddEmitter(Property(CVec3<float>(1, 0, 0.5f), CVec3<float>(-20, 0, 0), 0.5f));
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    const CFrame* picture = &m_window.Window().LastFrame();
    for (int frame = 0; frame < 4; ++frame) {
        const CVec2<float> centre = OnScreen(SimulatedPosition());
        const unsigned x = unsigned(std::lround(centre.x)), y = unsigned(std::lround(centre.y));
        EXPECT_EQ(picture->Pixel(x, y), c_red) << "frame " << frame << " at " << x << ", " << y;
        // The sprite is half a unit wide: about 5.5 pixels here, facing the camera.
        EXPECT_EQ(picture->Pixel(x + 5, y), c_clear) << "frame " << frame;
        EXPECT_EQ(picture->Pixel(x, y + 5), c_clear) << "frame " << frame;
        const std::size_t red = CountPixels(*picture, c_red, 0);
        EXPECT_GE(red, 25u) << "frame " << frame;
        EXPECT_LE(red, 36u) << "frame " << frame;
        picture = &Frame();
    }
    EXPECT_EQ(CountPixels(m_window.Window().LastFrame(), c_red, 0) +
                  CountPixels(m_window.Window().LastFrame(), c_clear, 0),
              std::size_t(c_side * c_side))
        << "nothing but the sprite";
}

TEST_F(GLParticles, AnimatedSpritesShowTheSheetsFramesRowByRowFromTheTop)
{
    // Two rows of two frames: red, green over blue, white.
    const std::wstring sheet =
        WritePicture(m_files.Path() / "sheet.png", FIF_PNG, 8, 8, 32, [](unsigned x, unsigned y) {
            const bool top = y >= 4, right = x >= 4;
            return top ? (right ? RGBQUAD{0, 255, 0, 255} : RGBQUAD{0, 0, 255, 255})
                       : (right ? RGBQUAD{255, 255, 255, 255} : RGBQUAD{255, 0, 0, 255});
        }).wstring();
    const CColor green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);
    for (const bool loop : {true, false}) {
        ParticleEmitterProperty property = Property(CVec3<float>(0, 0, 0), CVec3<float>(0, 0, 0), 1.0f);
        property.texturePath = sheet;
        property.colorStartMin = property.colorStartMax = property.colorEndMin = property.colorEndMax =
            CVec4<float>(1, 1, 1, 1);
        property.spriteRows = property.spriteColumes = 2;
        property.frameCount = 4;
        property.frameDuration = 16;
        property.spriteAnimate = true;
        property.spriteAnimateLoop = loop;
        CParticleManager::DestroyInstance();
        m_chain.GetDefaultScene()->DetachObject(m_node.get());
        m_node = nullptr;
        AddEmitter(property);
        // Newborn for two steps and alive at the age of 0, then 16 ms older a step.
        const CColor expected[] = {c_red, c_red, c_red, green, blue, white, loop ? c_red : white, loop ? green : white};
        for (std::size_t frame = 0; frame < std::size(expected); ++frame)
            EXPECT_EQ(Frame().Pixel(c_side / 2, c_side / 2), expected[frame]) << "frame " << frame << ", loop " << loop;
    }
}

TEST_F(GLParticles, AnEmitterInViewAwayFromItsLookupVerticesIsDrawn)
{
    // The node lies far below the view, so its lookup vertices (0..1, 0..1, 1..4) do; the
    // particle is born back in the middle of the view.
    const CMatrix4<float> below = CMatrix4<float>::MakeTranslation(CVec3<float>(0, 0, -50));
    AddEmitter(Property(CVec3<float>(0, 0, 50), CVec3<float>(0, 0, 0), 0.5f), &below);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    const CFrame& picture = m_window.Window().LastFrame();
    EXPECT_EQ(picture.Pixel(c_side / 2, c_side / 2), c_red);
    EXPECT_GE(CountPixels(picture, c_red, 0), 25u);
}

} // namespace
} // namespace kbe::test
