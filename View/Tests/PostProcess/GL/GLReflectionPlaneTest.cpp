// A floor that mirrors the scene over the OpenGL backend: a test material projects the floor
// with the mirror camera and shows the reflection texture, so that a red box above the floor
// shows red where its mirror image lies.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"

#include <Brannick/GCamera.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GReflectionPlane.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const char* const c_mirrorVertex = "uniform mat4 refMVP;\n"
                                   "varying vec4 refPos;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                                   "    refPos = refMVP * gl_Vertex;\n"
                                   "}\n";
const char* const c_mirrorFragment = "uniform sampler2D reflection;\n"
                                     "varying vec4 refPos;\n"
                                     "void main()\n"
                                     "{\n"
                                     "    gl_FragColor = texture2D(reflection, refPos.xy / refPos.w * 0.5 + 0.5);\n"
                                     "}\n";

CPostProcessHelper::CProgramRecipe MirrorRecipe()
{
    return {L"test_mirror_glsl",
            L"test_mirror_vs",
            {{}, c_mirrorVertex},
            L"test_mirror_fs",
            {{}, c_mirrorFragment},
            [](CShader& vertex, CShader&) {
                vertex.AddAutoLinkUniform("refMVP", CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX, 0);
            }};
}

bool Near(const CColor& a, const CColor& b, int tolerance)
{
    return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
        std::abs(int(a.b) - int(b.b)) <= tolerance;
}

class GLReflectionPlane : public GLBackendTest
{
protected:
    GLReflectionPlane()
    {
        m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"kbe_main_window"));
        m_main = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_main->SetAsOutputPass(true);
        m_main->SetClearColor(CColor(0, 0, 0));
        m_main->SetCamera(m_camera.get());
        m_camera->SetFixedNearFar(true);
    }
    ~GLReflectionPlane() override { CPostProcessHelper::RemoveProgram(MirrorRecipe()); }

    CVisualNode* Add(CPrimitiveRenderable* renderable)
    {
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
        return node;
    }

    /// The red box of half size 0.3 at (0, 2, 0): its faces towards the floor and the camera.
    void AddBox()
    {
        auto* box = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
        const float h = 0.3f;
        box->SetData({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7},
                     {{-h, 2 - h, -h},
                      {h, 2 - h, -h},
                      {h, 2 - h, h},
                      {-h, 2 - h, h},
                      {-h, 2 - h, -h},
                      {-h, 2 + h, -h},
                      {h, 2 + h, -h},
                      {h, 2 - h, -h}},
                     {}, {}, {}, {});
        CStateSet* states = box->GetOrCreateStateSet();
        states->SetLightingEnabled(false);
        states->SetFaceMode(FM_FRONT_AND_BACK);
        states->SetDiffuse(CColor(255, 0, 0));
        Add(box);
    }

    /// The mirror floor at height 0 (its node may move it), drawn by the test material.
    CVisualNode* AddFloor()
    {
        auto* floor =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
        floor->SetData({0, 1, 2, 0, 2, 3}, {{-6, -4.5f, 0}, {6, -4.5f, 0}, {6, 12, 0}, {-6, 12, 0}},
                       std::vector<CVec3<float>>(4, {0, 0, 1}), {}, {}, {});
        m_floorStates = floor->GetOrCreateStateSet();
        m_floorStates->SetLightingEnabled(false);
        m_floorStates->SetFaceMode(FM_FRONT_AND_BACK);
        CShaderProgram* program = CPostProcessHelper::BuildProgram(MirrorRecipe());
        EXPECT_TRUE(program && program->IsCompleted());
        m_floorStates->SetShaderProgram(program);
        m_floorStates->SetReflectionEffect(0);
        return Add(floor);
    }

    const CFrame& Draw(int frames = 3)
    {
        for (int i = 0; i < frames; ++i)
            DrawHostFrame(m_window, m_chain, *m_main);
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRefPtr<CCamera> m_camera = FrontCamera();
    CRenderScenePass* m_main = nullptr;
    CStateSet* m_floorStates = nullptr;
};

// The camera at (0, -5, 0) looks along +y. The box's mirror image in the floor z = -1 lies at
// (0, 2, -2), shown at row 32 + 32 (2 / 7) / tan 30° ≈ 48; in the floor z = -1.5 at (0, 2, -3),
// row ≈ 56.
TEST_F(GLReflectionPlane, AFloorMirrorsARedBoxWhereItsNodePlacesIt)
{
    AddBox();
    CVisualNode* floor = AddFloor();
    floor->SetTransform(CMatrix4f::MakeTranslation({0, 0, -1}));
    const CFrame first = Draw();
    const CColor red(255, 0, 0);
    EXPECT_TRUE(Near(first.Pixel(32, 32), red, 0));
    EXPECT_TRUE(Near(first.Pixel(32, 48), red, 8));
    EXPECT_FALSE(Near(first.Pixel(32, 56), red, 64));
    CReflectionPlane* plane = m_floorStates->GetReflectionPlane();
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(plane->GetReflectionMap(), nullptr);
    const std::wstring number = std::to_wstring(CReflectionPlane::sGlobalPlaneIndex - 1);
    EXPECT_EQ(plane->GetReflectionPass()->GetPassName(), L"planeReflection_pass" + number);
    EXPECT_NE(m_chain.GetRenderTarget(L"TextureTarget" + number), nullptr);
    // The floor stays visible for the main pass.
    EXPECT_TRUE(floor->IsVisible());

    floor->SetTransform(CMatrix4f::MakeTranslation({0, 0, -1.5f}));
    const CFrame& moved = Draw();
    EXPECT_TRUE(Near(moved.Pixel(32, 56), red, 8));
    EXPECT_FALSE(Near(moved.Pixel(32, 48), red, 64));

    // The reflection is drawn before the main pass shows it: one frame has it in its new place.
    floor->SetTransform(CMatrix4f::MakeTranslation({0, 0, -1}));
    const CFrame& back = Draw(1);
    EXPECT_TRUE(Near(back.Pixel(32, 48), red, 8));
    EXPECT_FALSE(Near(back.Pixel(32, 56), red, 64));
}

} // namespace
} // namespace kbe::test
