// A mesh is lit the same whichever path bakes it into shared buffers: a box whose node scales
// it unevenly after turning it (so that its faces slant against each other) draws, over the
// OpenGL backend, the lit pixels of the plain draw (where the device moves its normals) when
// it is static-batched, built as a box proxy under its node's matrix, or render-combined.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestCameras.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCamera.h>
#include <Brannick/GLODRenderableGroup.h>
#include <Brannick/GLight.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CBox3<float> c_box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});

/// Turned about a slanting axis, then stretched along x and squeezed along z: the turned
/// faces no longer meet at right angles, so the matrix itself would tilt their normals.
CMatrix4<float> Slanted()
{
    return CMatrix4<float>::MakeRotation(CVec3<float>(1, 1, 0).Normalized(), 0.7f) *
        CMatrix4<float>::MakeScale({1.6f, 0.9f, 0.5f}) * CMatrix4<float>::MakeRotation({0, 0, 1}, 0.35f);
}

enum EnPath
{
    PLAIN,
    STATIC_BATCH,
    BOX_PROXY,
    COMBINED
};

const char* Name(EnPath path)
{
    switch (path) {
    case PLAIN:
        return "plain";
    case STATIC_BATCH:
        return "static batch";
    case BOX_PROXY:
        return "box proxy";
    case COMBINED:
        return "combined";
    }
    return "";
}

class GLBakedLighting : public GLBackendTest
{
protected:
    ~GLBakedLighting() override { CSingleton<CRenderCmbGlobalManage>::GetInstance().Clear(); }

    CFrame Draw(EnPath path)
    {
        CGLTestDevice window(0, 128, 128);
        CRenderPassChain chain(&window.Device());
        CRenderScenePass* pass = AddOutputScenePass(chain);
        pass->SetClearColor(c_clear);
        CScene& scene = *chain.GetDefaultScene();
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(true);
        states->SetDepthTestEnabled(true);
        states->SetMaterial(CColor(200, 150, 90));
        scene.SetAmbient(CColor(40, 40, 50, 255));
        CLight* sun = scene.CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(CVec3<float>(0.5f, 0.8f, -0.6f));
        sun->SetDiffuse(CColor(230, 230, 220, 255));
        // The proxy's own table of a box: 24 corners, each with its face's normal.
        CBoxLODRenderableGroup::CBoxRenderableElement box(states.get());
        box.AddBox(c_box, path == BOX_PROXY ? &m_matrix : nullptr);
        const std::vector<unsigned> indices(box.GetIndices().begin(), box.GetIndices().end());
        if (path == STATIC_BATCH) {
            auto* node = new CBatchNode;
            node->SetTransform(m_matrix);
            scene.AttachObject(node);
            CBatchRenderable* batch = node->CreateBatchRenderable();
            batch->SetPrimitiveType(OT_TRIANGLE_LIST);
            batch->SetPrimitiveData(box.GetPositions().data(), unsigned(box.GetPositions().size()),
                                    box.GetNormals().data(), nullptr, nullptr, nullptr, indices.data(),
                                    unsigned(indices.size()));
            batch->GetRenderSource()->SetStateSet(states.get());
            batch->SetStateSet(states.get());
        } else {
            auto* renderable = new CPrimitiveRenderable(
                CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, true);
            renderable->SetData(indices, box.GetPositions(), box.GetNormals(), {}, {}, {});
            renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
            renderable->SetStateSet(states.get());
            auto* node = new CVisualNode;
            node->AddRenderable(renderable);
            // The proxy's vertices are baked already.
            if (path != BOX_PROXY)
                node->SetTransform(m_matrix);
            scene.AttachObject(node);
        }
        if (path == COMBINED) {
            CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true);
            scene.RenderableCombine(scene.GetRootNode(), false, false, true);
        }
        const CRefPtr<CCamera> camera =
            MakeCamera(CCamera::CT_PERSPECTIVE, {0.8, -2.0, 1.05}, {-0.33, 0.83, -0.44}, {0, 0, 1}, 1, 1, 100, 1.0, 1);
        pass->SetCamera(camera.get());
        DrawHostFrame(window, chain, *pass);
        return window.Window().LastFrame();
    }

    const CMatrix4<float> m_matrix = Slanted();
};

TEST_F(GLBakedLighting, ASlantedBoxIsLitAlikeOnEveryPathThatBakesIt)
{
    const CFrame plain = Draw(PLAIN);
    ASSERT_GT(plain.width * plain.height - CountPixels(plain, c_clear, 0), plain.width * plain.height / 8)
        << "the box fills a good part of the view";
    for (const EnPath path : {STATIC_BATCH, BOX_PROXY, COMBINED}) {
        const CFrame baked = Draw(path);
        int largest = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < baked.rgba.size(); ++i) {
            const int difference = std::abs(int(baked.rgba[i]) - int(plain.rgba[i]));
            largest = std::max(largest, difference);
            differing += difference > 1 ? 1 : 0;
        }
        RecordProperty(std::string(Name(path)) + " largest channel difference", largest);
        RecordProperty(std::string(Name(path)) + " channels off by more than 1", int(differing));
        // Float rounding of the baked vertices and normals may move a channel by one step.
        EXPECT_TRUE(MatchesPicture(
            baked, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 1, Name(path)));
    }
}

} // namespace
} // namespace kbe::test
