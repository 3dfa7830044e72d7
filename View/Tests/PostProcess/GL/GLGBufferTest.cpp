// The G-buffer over the OpenGL backend: a rotated, stretched quad drawn into the five float
// attachments, read back and compared with what the CPU computes from the same matrices.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/TestCameras.h"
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
#include <functional>
#include <string>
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

    /// A square of the half size in the x-z plane facing -y, with a material effect whose
    /// state set the function may change, under a node of the transform.
    void AddQuad(const CMatrix4f& transform, float half = 0.5f, const std::function<void(CStateSet&)>& prepare = {})
    {
        CEffect* effect = m_effects.Get(L"gbuffer_gl_material" + std::to_wstring(++m_materials));
        CTechnique* technique = effect->CreateTechnique();
        technique->CreateStateSet()->SetDiffuse(c_material);
        technique->GetStateSet()->SetDepthTestEnabled(true);
        if (prepare)
            prepare(*technique->GetStateSet());
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        const std::vector<CVec3<float>> positions = {
            {-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
        renderable->SetData({0, 1, 2, 0, 2, 3}, positions, std::vector<CVec3<float>>(4, {0, -1, 0}), {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetEffect(effect);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetTransform(transform);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    void DrawFrame(CRenderPassChain* chain = nullptr)
    {
        m_window.Device().BeginCurrentFrame();
        (chain ? *chain : m_chain).PreparePasses(true);
        (chain ? *chain : m_chain).DrawPasses(true);
    }

    std::vector<float> Attachment(CBufferManager::EnColorAttachmentType attachment, CBufferManager* manager = nullptr)
    {
        return TextureObjectFloats(m_window.Device(), *(manager ? manager : m_manager)->GetGBufferTexture(attachment),
                                   c_size, c_size);
    }

    CGLTestDevice m_window;
    CProcessEffects m_effects;
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CCamera> m_camera;
    CBufferManager* m_manager = nullptr;
    int m_materials = 0;
};

/// Whether the pixel (counted from the bottom left) of an attachment read-back is empty:
/// (1, 1, 1, 1).
bool IsEmpty(const std::vector<float>& texels, unsigned int x, unsigned int y)
{
    const std::size_t i = (std::size_t(y) * c_size + x) * 4;
    return texels[i] == 1.0f && texels[i + 1] == 1.0f && texels[i + 2] == 1.0f && texels[i + 3] == 1.0f;
}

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

// Seen from behind, the quad's normals turn towards the viewer.
TEST_F(GLGBuffer, BackFacesGetTheNegatedNormal)
{
    AddQuad(CMatrix4f(), 0.5f, [](CStateSet& states) { states.SetFaceMode(FM_FRONT_AND_BACK); });
    m_camera =
        MakeCamera(CCamera::CT_PERSPECTIVE, {0, 5, 0}, {0, -1, 0}, {0, 0, 1}, 1, 1, 100, std::numbers::pi / 3, 1);
    m_manager->SetCamera(m_camera.get());
    DrawFrame();
    const std::vector<float> normals = Attachment(CBufferManager::CAT_NORMAL);
    const std::size_t centre = (std::size_t(32) * c_size + 32) * 4;
    // The view looks down its -z: a normal towards the viewer is +z.
    EXPECT_NEAR(normals[centre], 0.0f, 1e-5f);
    EXPECT_NEAR(normals[centre + 1], 0.0f, 1e-5f);
    EXPECT_NEAR(normals[centre + 2], 1.0f, 1e-5f);
}

// Clip planes and volumes in world space: the planes x > 0 and z > 0 (of one volume when
// there is one) against the quadrants of a quad that fills the middle of the view.
TEST_F(GLGBuffer, ClipPlanesAndVolumesDiscardAsTheirTableSays)
{
    struct Case
    {
        const char* name;
        bool volume;
        bool positive;
        // Drawn in the quadrants (-x,-z), (+x,-z), (-x,+z), (+x,+z).
        bool drawn[4];
    };
    const Case cases[] = {
        {"two planes", false, false, {false, false, false, true}},
        {"inside the volume", true, false, {false, false, false, true}},
        {"positive side of the volume", true, true, {true, true, true, false}},
    };
    const CVec4<double> right(1, 0, 0, 0), up(0, 0, 1, 0);
    CScene* scene = m_chain.GetDefaultScene();
    AddQuad(CMatrix4f(), 1.5f, [](CStateSet& states) {
        states.SetClipPlaneEnabled(true);
        states.SetClipVolumeEnabled(true);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->RemoveAllClipVolumes();
        scene->RemoveClipPlane(0);
        scene->RemoveClipPlane(1);
        if (c.volume) {
            scene->AddClipVolume(0, {right, up});
            m_manager->SetClipVolumeParameters(6, 1);
        } else {
            scene->AddClipPlane(0, right);
            scene->AddClipPlane(1, up);
            m_manager->SetClipVolumeParameters(6, 0);
        }
        scene->EnableClipAlongNormalPositiveDirection(c.positive);
        DrawFrame();
        const std::vector<float> positions = Attachment(CBufferManager::CAT_POSITION);
        const unsigned int quadrants[4][2] = {{24, 24}, {40, 24}, {24, 40}, {40, 40}};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(!IsEmpty(positions, quadrants[q][0], quadrants[q][1]), c.drawn[q]) << "quadrant " << q;
        // Outside the quad nothing is drawn in any case.
        EXPECT_TRUE(IsEmpty(positions, 1, 1));
    }
}

// A second chain over the same scene and window that holds only the normals: it draws with
// a program of its own, which writes no positions (what an unwritten output holds is the
// driver's), while the first chain's writes them.
TEST_F(GLGBuffer, TwoChainsSideBySideKeepTheirOwnAttachments)
{
    AddQuad(CMatrix4f());
    CRenderPassChain other(&m_window.Device());
    other.SetOutputTarget(other.CreateRenderWindow(L"kbe_main_window"));
    other.SetDefaultScene(m_chain.GetDefaultScene());
    CBufferManager* normalsOnly = other.GetGBufferManager();
    normalsOnly->AddGBuffer(CBufferManager::CAT_NORMAL);
    normalsOnly->DynamiclyAssimbleShaders();
    normalsOnly->SetCamera(m_camera.get());
    DrawFrame();
    DrawFrame(&other);
    DrawFrame();

    const std::size_t centre = (std::size_t(32) * c_size + 32) * 4;
    const std::vector<float> positions = Attachment(CBufferManager::CAT_POSITION);
    const std::vector<float> otherPositions = Attachment(CBufferManager::CAT_POSITION, normalsOnly);
    const std::vector<float> otherNormals = Attachment(CBufferManager::CAT_NORMAL, normalsOnly);
    ASSERT_FALSE(IsEmpty(positions, 32, 32));
    EXPECT_LT(positions[centre + 2], -1.0f);
    EXPECT_NE(otherPositions[centre + 2], positions[centre + 2]);
    EXPECT_NEAR(otherNormals[centre + 2], 1.0f, 1e-5f);
    EXPECT_TRUE(IsEmpty(otherPositions, 1, 1));
}

// In a host's frame the main scene pass draws the picture first; the G-buffer pass follows
// in the second sweep and leaves the picture, and the material's default drawing, as they
// were.
TEST_F(GLGBuffer, TheMainPictureIsDrawnAsWithoutTheGBuffer)
{
    AddQuad(CMatrix4f(), 0.5f, [](CStateSet& states) { states.SetLightingEnabled(false); });
    CRenderScenePass* main = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    main->SetAsOutputPass(true);
    main->SetCamera(m_camera.get());
    main->SetClearColor(CColor::Black);
    DrawHostFrame(m_window, m_chain, *main);
    DrawHostFrame(m_window, m_chain, *main);

    const CFrame& frame = m_window.Window().LastFrame();
    ASSERT_EQ(frame.width, c_size);
    EXPECT_EQ(frame.Pixel(32, 32), c_material);
    EXPECT_EQ(frame.Pixel(2, 2), CColor::Black);
    const std::vector<float> colours = Attachment(CBufferManager::CAT_COLOR);
    const std::size_t centre = (std::size_t(32) * c_size + 32) * 4;
    EXPECT_NEAR(colours[centre + 2], 0.8f, 1e-6f);
    EXPECT_TRUE(IsEmpty(colours, 2, 2));
}

} // namespace
} // namespace kbe::test
