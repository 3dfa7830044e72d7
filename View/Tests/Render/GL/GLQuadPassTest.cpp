// A quad pass over the OpenGL backend: the scene pass draws a triangle into a texture
// target, and a quad pass whose effect samples that texture through the quad's vertex stage
// of the resource folder draws the inverted picture into the window.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTextureChecks.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestCameras.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQuadPass.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_triangle(200, 120, 40);

CColor Inverted(const CColor& colour)
{
    return CColor(std::uint8_t(255 - colour.r), std::uint8_t(255 - colour.g), std::uint8_t(255 - colour.b));
}

class GLQuadPass : public GLBackendTest
{
protected:
    ~GLQuadPass() override { CEffectManager::GetInstance()->Remove(L"invert"); }

    /// One vertex-coloured triangle in the default scene, facing the camera of the pass.
    void AddTriangle()
    {
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
        renderable->SetData({0, 1, 2}, {{-2, 0, -2}, {2, 0, -2}, {0, 0, 2}}, {}, {c_triangle, c_triangle, c_triangle},
                            {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(false);
        states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
        renderable->SetStateSet(states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        m_chain.GetDefaultScene()->AttachObject(node);
    }

    /// An effect that draws 1 - colour of the texture, through the quad's vertex stage.
    CEffect* InvertEffect(CTexture* picture)
    {
        CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
        CShader* vertex = programs->GetOrCreateShader(L"invert_vs", CShader::ST_VERTEX, SL_AUTO);
        EXPECT_TRUE(vertex->LoadShaderFromFile(CBrannickHelper::GetResourcesPath() + L"Shaders/Standard_quad_vs.glsl"));
        CShader* fragment = programs->GetOrCreateShader(L"invert_fs", CShader::ST_FRAGMENT, SL_AUTO);
        fragment->LoadShaderFromStr("#version 120\n"
                                    "uniform sampler2D picture;\n"
                                    "void main()\n"
                                    "{\n"
                                    "    vec4 c = texture2D(picture, gl_TexCoord[0].st);\n"
                                    "    gl_FragColor = vec4(1.0 - c.rgb, 1.0) * gl_Color;\n"
                                    "}\n");
        CShaderProgram* program = programs->GetOrCreate(L"invert_program", SL_AUTO);
        program->SetVertexShader(vertex);
        program->SetFragmentShader(fragment);
        CEffect* effect = CEffectManager::GetInstance()->GetOrCreate(L"invert");
        CStateSet* states = effect->CreateTechnique()->CreateStateSet();
        states->SetShaderProgram(program);
        states->CreateTextureState(picture, 0)->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST);
        return effect;
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
};

TEST_F(GLQuadPass, AQuadPassInvertsTheScenePassesTextureTargetIntoTheWindow)
{
    m_chain.SetOutputTarget(m_chain.CreateRenderWindow(L"window"));
    CTextureTarget* picture = m_chain.CreateRenderTexture(
        L"picture", CRenderTargetDesc(64, 64, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT), TEX_TYPE_2D,
        FrameBufferType(FBT_COLOUR | FBT_DEPTH), false);
    ASSERT_NE(picture, nullptr);
    picture->SetAutoResize(false, 1.0f, 1.0f);

    CRenderScenePass* scene = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    scene->SetRenderTarget(picture);
    scene->SetClearColor(c_clear);
    scene->SetCamera(
        MakeCamera(CCamera::CT_PERSPECTIVE, {0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100, std::numbers::pi / 3, 1)
            .get());
    AddTriangle();
    CRenderQuadPass* quad = m_chain.CreateRenderQuadPass(L"invert", CRenderPass::RPG_THIRD);
    quad->SetAsOutputPass(true);
    quad->SetEffect(InvertEffect(picture->GetTexture()));

    m_window.Device().StartStats();
    m_window.Device().BeginCurrentFrame();
    m_chain.PreparePasses(true);
    ASSERT_EQ(quad->GetRenderTarget(), m_chain.GetOutputTarget());
    m_chain.DrawPasses(true);
    ASSERT_TRUE(scene->GetBatchFinished());
    const CFrame& frame = m_window.Present();
    scene->OnFrameEnd(true);

    // Every pixel of the window is the inverse of the texel below it (both are 64 x 64; the
    // texture's rows run from the bottom, the frame's from the top), exactly.
    ASSERT_EQ(frame.width, 64u);
    const std::vector<std::uint8_t> texels = ReadBackPixels(*picture->GetTexture());
    ASSERT_EQ(texels.size(), 64u * 64u * 4u);
    const auto texel = [&](unsigned int x, unsigned int y) {
        const std::uint8_t* bgra = &texels[(std::size_t(63 - y) * 64 + x) * 4];
        return CColor(bgra[2], bgra[1], bgra[0]);
    };
    EXPECT_TRUE(MatchesPicture(
        frame, [&](unsigned int x, unsigned int y) { return Inverted(texel(x, y)); }, 0));
    // And the texture holds the scene pass's picture: the triangle in the middle on the clear.
    EXPECT_EQ(texel(32, 32), c_triangle);
    EXPECT_EQ(texel(0, 0), c_clear);
    EXPECT_GT(CountPixels(frame, Inverted(c_triangle), 0), 200u);
    EXPECT_EQ(CountPixels(frame, Inverted(c_triangle), 0) + CountPixels(frame, Inverted(c_clear), 0), 64u * 64u);
}

} // namespace
} // namespace kbe::test
