// On render system 4 the layer elements, shapes and the below-lay imposter draw with the
// "StandardShader" program that the backend or the host builds, and hand it their matrices;
// without a completed program of that name, and on the other systems, they set none.

#include <Brannick/GSimpleShapeElements.h>

#include "Support/TestShaders.h"
#include "Support/TestBackend.h"

#include <Brannick/GBelowlayImposter.h>
#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kbe {
namespace {

// Checks which shader program and uniforms end up in the state sets of imposters, shapes,
// backgrounds and borders, by reading the uniform maps directly. A test first builds the program,
// then creates its elements, because they are expected to carry it before any draw. Matrices that
// depend on an element's pixel size are read only after DrawOverlay on the 200 by 100 target.
bool Has(const CStateSet& states, CShader::EnShaderType stage, const char* name)
{
    return states.GetUniforms(stage).count(name) != 0;
}

// Copies the raw bytes of a vertex-stage uniform, so it must hold a full float matrix. A missing
// name makes at() throw, which is why the imposter test asserts Has first.
CMatrix4<float> MatrixOf(const CStateSet& states, const char* name)
{
    CMatrix4<float> matrix;
    std::memcpy(matrix.m, states.GetUniforms(CShader::ST_VERTEX).at(name)->GetData(), sizeof(matrix.m));
    return matrix;
}

class StandardShaderLayers : public ::testing::Test
{
protected:
    StandardShaderLayers()
        : m_target(
              new COffscreenBufferTarget(CRenderTargetDesc(200, 100, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT))),
          m_device(CGraphicsDevice::CreateGraphicsDevice(&m_window))
    {
        m_viewport.SetRenderTarget(m_target.get());
    }

    /// The program of that name, built so that it is completed.
    CShaderProgram* BuildStandardShader()
    {
        // Call this before creating elements. The check is an EXPECT because gtest's fatal
        // assertions need a function returning void.
        CShaderProgram* program = test::CompletedStandardShader();
        EXPECT_TRUE(program != nullptr);
        return program;
    }

    // Selects the render system on which the program is used, and is constructed before the target
    // and device.
    test::CTestBackend m_backend{CRenderConfigManager::RS_ANGLE};
    int m_window = 0;
    CRefPtr<CRenderTarget> m_target;
    std::unique_ptr<CGraphicsDevice> m_device;
    CViewport m_viewport{nullptr, 0, 0, 1, 1};
};

TEST_F(StandardShaderLayers, TheImposterHandsItsMatrixToTheVertexStage)
{
    CShaderProgram* program = BuildStandardShader();
    CRefPtr<CBelowlayImposter> imposter = new CBelowlayImposter();
    const CStateSet& states = *imposter->GetRenderable()->GetStateSet();
    EXPECT_EQ(states.GetShaderProgram(), program);
    ASSERT_TRUE(Has(states, CShader::ST_VERTEX, "mvpMatrix"));
    EXPECT_FALSE(Has(states, CShader::ST_FRAGMENT, "mvpMatrix"));
    // No draw is needed here: the imposter's matrix comes from its own camera and is in place
    // after construction.
    EXPECT_EQ(MatrixOf(states, "mvpMatrix"), imposter->GetCamera()->GetViewProjectionMatrix());
}

TEST_F(StandardShaderLayers, ElementsAndShapesGetTheProgramAndTheirUniforms)
{
    CShaderProgram* program = BuildStandardShader();
    CRefPtr<CRectangleOverlay> overlay = new CRectangleOverlay(CLayerElement::MM_RELATIVE, true);
    overlay->SetRectangle(0.5f, 0.5f);
    overlay->SetSingleColor(CColor::Red);
    overlay->SetBackgroundColor(CColor::Blue);
    overlay->SetBorderPattern(CLayerElement::BP_SOLID);
    CRefPtr<CRectangleLayerElement> plain = new CRectangleLayerElement(CLayerElement::MM_PIXELS, true);
    CRefPtr<CCircleBelowlay> belowlay = new CCircleBelowlay(CLayerElement::MM_PIXELS, true);
    EXPECT_EQ(overlay->GetStateSet()->GetShaderProgram(), program);
    EXPECT_EQ(belowlay->GetStateSet()->GetShaderProgram(), program);
    // A completed program exists at this point, so the null comes from the kind of element and not
    // from a missing program.
    EXPECT_EQ(plain->GetStateSet()->GetShaderProgram(), nullptr) << "the layer-element kind draws without";

    m_viewport.AddOverlayElement(overlay.get());
    m_viewport.DrawOverlay(m_device.get());
    // The 100 x 50 element: its canvas scales the unit square over it.
    const CMatrix4<float> scale = CMatrix4<float>::MakeScale(CVec3<float>(100, 50, 1));
    // Maps element pixels to clip space: x = 0 gives -1 and x = 100 gives 2 - 1 = 1, and likewise
    // for y over 50. The offsets sit in the last row, so vectors multiply from the left.
    const CMatrix4<float> pixels(2.0f / 100, 0, 0, 0, 0, 2.0f / 50, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1);
    // The scale therefore applies first: corner (1, 1) becomes (100, 50) and then (1, 1) in clip
    // space.
    EXPECT_EQ(MatrixOf(*overlay->GetStateSet(), "mvpMatrix"), scale * pixels);
    const CStateSet& background = *overlay->GetBackgroundRenderable()->GetStateSet();
    // The background gets no unit-square scale, even though its element is relative.
    EXPECT_EQ(MatrixOf(background, "mvpMatrix"), pixels);
    for (const char* name : {"TexCount", "textureUnit0", "TextureEnvironmentMode"})
        EXPECT_TRUE(Has(background, CShader::ST_FRAGMENT, name)) << name;
    const CStateSet& border = *overlay->GetBorderRenderable()->GetStateSet();
    EXPECT_EQ(border.GetShaderProgram(), program);
    EXPECT_TRUE(Has(border, CShader::ST_VERTEX, "mvpMatrix"));
}

TEST_F(StandardShaderLayers, WithoutACompletedProgramNoneIsSet)
{
    // Nothing builds the program here, while the render system is the same as in the other tests,
    // so its absence alone explains the null results.
    CRefPtr<CBelowlayImposter> imposter = new CBelowlayImposter();
    CRefPtr<CRectangleOverlay> overlay = new CRectangleOverlay(CLayerElement::MM_PIXELS, true);
    EXPECT_EQ(imposter->GetRenderable()->GetStateSet()->GetShaderProgram(), nullptr);
    EXPECT_FALSE(Has(*imposter->GetRenderable()->GetStateSet(), CShader::ST_VERTEX, "mvpMatrix"));
    EXPECT_EQ(overlay->GetStateSet()->GetShaderProgram(), nullptr);
}

} // namespace
} // namespace kbe
