// The G-buffer over the OpenGL backend: a rotated, stretched quad drawn into the five float
// attachments, read back and compared with what the CPU computes from the same matrices.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/TestEffects.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe::test {
namespace {

constexpr unsigned int c_size = 64;
const CColor c_material(51, 102, 204, 255);

class GLGBuffer : public GLBackendTest
{
protected:
    GLGBuffer()
    {
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"kbe_main_window"));
        m_camera = FrontCamera();
        m_manager = m_chain.GetGBufferManager();
        for (std::uint32_t i = 0; i < CBufferManager::c_attachmentCount; ++i)
            m_manager->AddGBuffer(CBufferManager::EnColorAttachmentType(i));
        m_manager->DynamiclyAssimbleShaders();
        m_manager->SetCamera(m_camera.get());
    }
    ~GLGBuffer() override { CEffectManager::GetInstance()->SetActiveScheme(CEffectManager::DEFAULT_SCHEME_NAME); }

    /// A unit square in the x-z plane facing -y, with the material effect, under a node of
    /// the transform.
    void AddQuad(const CMatrix4f& transform)
    {
        CEffect* effect = m_effects.Get(L"gbuffer_gl_material");
        CTechnique* technique = effect->CreateTechnique();
        technique->CreateStateSet()->SetDiffuse(c_material);
        technique->GetStateSet()->SetDepthTestEnabled(true);
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        const std::vector<CVec3<float>> positions = {
            {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
        renderable->SetData({0, 1, 2, 0, 2, 3}, positions, std::vector<CVec3<float>>(4, {0, -1, 0}), {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetEffect(effect);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetTransform(transform);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    void DrawFrame()
    {
        m_window.Device().BeginCurrentFrame();
        m_chain.PreparePasses(true);
        m_chain.DrawPasses(true);
    }

    std::vector<float> Attachment(CBufferManager::EnColorAttachmentType attachment)
    {
        return TextureObjectFloats(m_window.Device(), *m_manager->GetGBufferTexture(attachment), c_size, c_size);
    }

    CGLTestDevice m_window;
    CProcessEffects m_effects;
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CCamera> m_camera;
    CBufferManager* m_manager = nullptr;
};

bool Near(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// Rotated 30° about z after being stretched twice along its own x: positions follow the
// model-view matrix, normals its inverse transpose (a plain model-view would tilt them the
// other way), empty pixels stay white.
TEST_F(GLGBuffer, AttachmentsHoldViewSpacePositionsNormalsColourAndDepth)
{
    const float angle = std::numbers::pi_v<float> / 6;
    const CMatrix4f world = CMatrix4f::MakeRotation(CVec3<float>(0, 0, 1), angle) * CMatrix4f::MakeScale({2, 1, 1});
    AddQuad(world);
    DrawFrame();

    const CMatrix4f modelView = world * m_camera->GetViewMatrix();
    CMatrix4f inverse = modelView;
    ASSERT_TRUE(inverse.Invert());
    // n × (MV)⁻ᵀ for a row vector n is (MV)⁻¹ × nᵀ: the rows of the inverse dotted with n.
    const CVec3<float> n(0, -1, 0);
    CVec3<float> normal(inverse.m[0] * n.x + inverse.m[1] * n.y + inverse.m[2] * n.z,
                        inverse.m[4] * n.x + inverse.m[5] * n.y + inverse.m[6] * n.z,
                        inverse.m[8] * n.x + inverse.m[9] * n.y + inverse.m[10] * n.z);
    normal = normal / std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    const CVec3<float> corner = modelView.TransformPoint({-0.5f, 0, -0.5f});
    const CMatrix4f projection = m_camera->GetProjectionMatrix();

    const std::vector<float> positions = Attachment(CBufferManager::CAT_POSITION);
    const std::vector<float> normals = Attachment(CBufferManager::CAT_NORMAL);
    const std::vector<float> colours = Attachment(CBufferManager::CAT_COLOR);
    const std::vector<float> depths = Attachment(CBufferManager::CAT_DEPTH);
    const std::vector<float> boundaries = Attachment(CBufferManager::CAT_CLIP_BOUNDARY);
    int covered = 0;
    for (unsigned int y = 0; y < c_size; ++y)
        for (unsigned int x = 0; x < c_size; ++x) {
            const std::size_t i = (std::size_t(y) * c_size + x) * 4;
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            if (positions[i + 3] == 1.0f && positions[i] == 1.0f && positions[i + 1] == 1.0f &&
                positions[i + 2] == 1.0f) {
                for (const std::vector<float>* attachment : {&normals, &colours, &depths, &boundaries})
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ((*attachment)[i + std::size_t(c)], 1.0f);
                continue;
            }
            ++covered;
            const CVec3<float> position(positions[i], positions[i + 1], positions[i + 2]);
            // On the quad's plane, and seen through this very pixel.
            const CVec3<float> offset = position - corner;
            ASSERT_TRUE(Near(offset.x * normal.x + offset.y * normal.y + offset.z * normal.z, 0, 1e-3f));
            const CVec3<float> ndc = projection.TransformPoint(position);
            ASSERT_TRUE(Near((ndc.x + 1) * 0.5f * c_size, float(x) + 0.5f, 0.01f)) << ndc.x;
            ASSERT_TRUE(Near((ndc.y + 1) * 0.5f * c_size, float(y) + 0.5f, 0.01f)) << ndc.y;
            ASSERT_TRUE(Near(normals[i], normal.x, 1e-4f) && Near(normals[i + 1], normal.y, 1e-4f) &&
                        Near(normals[i + 2], normal.z, 1e-4f))
                << normals[i] << "," << normals[i + 1] << "," << normals[i + 2];
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(depths[i + std::size_t(c)], position.z);
            ASSERT_TRUE(Near(colours[i], 0.2f, 1e-6f) && Near(colours[i + 1], 0.4f, 1e-6f) &&
                        Near(colours[i + 2], 0.8f, 1e-6f) && colours[i + 3] == 1.0f);
            ASSERT_EQ(positions[i + 3], 1.0f);
            ASSERT_TRUE(Near(boundaries[i], ndc.z * 0.5f + 0.5f, 1e-4f)) << boundaries[i];
            ASSERT_EQ(boundaries[i + 2], 0.0f);
            ASSERT_EQ(boundaries[i + 3], 1.0f);
        }
    EXPECT_GT(covered, 100);
    EXPECT_LT(covered, int(c_size * c_size) / 2);
}

} // namespace
} // namespace kbe::test
