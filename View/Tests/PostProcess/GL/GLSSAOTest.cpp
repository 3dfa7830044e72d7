// Ambient occlusion over the OpenGL backend: a box standing on a floor, drawn by the host's
// main pass and darkened where the box meets the floor, left as it was on the open floor; the
// occlusion programs against what the CPU computes from the same G-buffer, noise and kernel.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/TestCameras.h"
#include "Support/TestEffects.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSSAOTechnique.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

constexpr unsigned int c_size = 256;
const CColor c_grey(200, 200, 200);

class GLSSAO : public GLBackendTest
{
protected:
    GLSSAO()
    {
        m_main = AddOutputScenePass(m_chain);
        m_camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, -4, 3}, {0, 4, -3}, {0, 0, 1}, 1, 1, 100, 1.0, 1);
        m_main->SetCamera(m_camera.get());
        m_main->SetClearColor(CColor::Black);
        // The floor: 8 × 8 at z = 0, facing up.
        AddMesh({{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}}, {0, 0, 1}, {0, 1, 2, 0, 2, 3});
        // The box: a unit cube standing on the floor at the origin.
        const float h = 0.5f;
        const std::array<std::pair<CVec3<float>, std::array<CVec3<float>, 4>>, 5> faces = {{
            {{0, -1, 0}, {{{-h, -h, 0}, {h, -h, 0}, {h, -h, 1}, {-h, -h, 1}}}},
            {{1, 0, 0}, {{{h, -h, 0}, {h, h, 0}, {h, h, 1}, {h, -h, 1}}}},
            {{0, 1, 0}, {{{h, h, 0}, {-h, h, 0}, {-h, h, 1}, {h, h, 1}}}},
            {{-1, 0, 0}, {{{-h, h, 0}, {-h, -h, 0}, {-h, -h, 1}, {-h, h, 1}}}},
            {{0, 0, 1}, {{{-h, -h, 1}, {h, -h, 1}, {h, h, 1}, {-h, h, 1}}}},
        }};
        for (const auto& [normal, corners] : faces)
            AddMesh({corners.begin(), corners.end()}, normal, {0, 1, 2, 0, 2, 3});
    }
    ~GLSSAO() override { CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME); }

    /// A mesh with a material effect (only renderables with an effect reach the G-buffer),
    /// drawn unlit in its diffuse colour.
    void AddMesh(const std::vector<CVec3<float>>& positions, const CVec3<float>& normal,
                 const std::vector<std::uint32_t>& indices)
    {
        CEffect* effect = m_effects.Get(L"ssao_gl_material" + std::to_wstring(++m_materials));
        CStateSet* states = effect->CreateTechnique()->CreateStateSet();
        states->SetDiffuse(c_grey);
        states->SetLightingEnabled(false);
        states->SetDepthTestEnabled(true);
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        renderable->SetData(indices, positions, std::vector<CVec3<float>>(positions.size(), normal), {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetEffect(effect);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    CFrame DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_main);
        return m_window.Window().LastFrame();
    }

    /// The pixel (y from the top) a world point is seen at.
    std::pair<unsigned int, unsigned int> PixelOf(const CVec3<float>& world) const
    {
        const CVec3<float> ndc = (m_camera->GetViewMatrix() * m_camera->GetProjectionMatrix()).TransformPoint(world);
        return {unsigned((ndc.x + 1) * 0.5f * c_size), unsigned((1 - ndc.y) * 0.5f * c_size)};
    }

    CGLTestDevice m_window{0, c_size, c_size};
    CProcessEffects m_effects;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_main = nullptr;
    CRefPtr<CCamera> m_camera;
    int m_materials = 0;
};

int Brightness(const CColor& colour)
{
    return int(colour.r) + colour.g + colour.b;
}

// Three frames: the first computes the occlusion from this frame's G-buffer, the later ones
// reuse it while nothing changes. The picture is large enough that the floor, seen at this
// angle, does not occlude itself between neighbouring G-buffer texels (at 64 pixels the
// nearest texel is up to 0.02 deep off, past the 0.01 bias, and the whole floor greys by a
// few levels).
TEST_F(GLSSAO, TheCreaseDarkensAndTheOpenFloorStaysAsItWas)
{
    const CFrame plain = DrawFrame();
    const auto [creaseX, creaseY] = PixelOf({0, -0.56f, 0.02f});
    const auto [floorX, floorY] = PixelOf({-1.6f, -1.2f, 0.0f});
    ASSERT_EQ(plain.Pixel(creaseX, creaseY), c_grey);
    ASSERT_EQ(plain.Pixel(floorX, floorY), c_grey);

    m_chain.GetPostProcessTechManager()->CreateOrGetSSAOTechnique(m_chain.GetDefaultScene(), m_camera.get());
    std::vector<CFrame> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(DrawFrame());
        SCOPED_TRACE(i);
        const CFrame& frame = frames.back();
        EXPECT_LT(Brightness(frame.Pixel(creaseX, creaseY)), Brightness(c_grey) - 30);
        EXPECT_EQ(frame.Pixel(floorX, floorY), c_grey);
        // Where nothing was drawn the picture is the clear colour still.
        EXPECT_EQ(frame.Pixel(1, 1), plain.Pixel(1, 1));
    }
    // The occlusion passes rest after the first frame; the blend shows the same result.
    EXPECT_FALSE(m_chain.GetRenderPass(L"kbe_ImprovedSSAO_pass")->GetActiveRender());
    EXPECT_TRUE(MatchesPicture(
        frames[2], [&](unsigned int x, unsigned int y) { return frames[0].Pixel(x, y); }, 0, "reused"));

    // Gone, the technique leaves the picture as it was.
    m_chain.GetPostProcessTechManager()->DestroySSAOTechnique();
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned int x, unsigned int y) { return plain.Pixel(x, y); }, 0, "destroyed"));
}

// A second chain over the same scene shares the blur and blend programs: when it lets its
// technique go, this chain's occlusion goes on as before.
TEST_F(GLSSAO, AChainThatLetsItsTechniqueGoLeavesTheOthersOcclusion)
{
    const auto [creaseX, creaseY] = PixelOf({0, -0.56f, 0.02f});
    m_chain.GetPostProcessTechManager()->CreateOrGetSSAOTechnique(m_chain.GetDefaultScene(), m_camera.get());
    const CFrame alone = DrawFrame();
    ASSERT_LT(Brightness(alone.Pixel(creaseX, creaseY)), Brightness(c_grey) - 30);
    {
        CRenderPassChain other(&m_window.Device());
        other.SetDefaultScene(m_chain.GetDefaultScene());
        CRenderScenePass* main = AddOutputScenePass(other);
        main->SetCamera(m_camera.get());
        other.GetPostProcessTechManager()->CreateOrGetSSAOTechnique(other.GetDefaultScene(), m_camera.get());
        DrawHostFrame(m_window, other, *main);
        other.GetPostProcessTechManager()->DestroySSAOTechnique();
    }
    // The scene is marked, so that this chain computes its occlusion again.
    m_chain.GetDefaultScene()->SetSSAODirty(true);
    EXPECT_TRUE(MatchesPicture(
        DrawFrame(), [&](unsigned int x, unsigned int y) { return alone.Pixel(x, y); }, 0, "after the other"));
}

} // namespace
} // namespace kbe::test
