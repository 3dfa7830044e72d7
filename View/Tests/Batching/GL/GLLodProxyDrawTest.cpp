// Far objects drawn as box proxies look as the objects do: a lit grid of unevenly scaled
// axis-aligned boxes, each exactly its node's box, drawn through the box group covers the
// pixels the boxes themselves cover, in their colours, in one draw for the grid's one state
// set, culled on the frame thread, by eight workers or on the prepare worker.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/SceneGenerator.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);

class GLLodProxyDraw : public GLBackendTest
{ };

TEST_F(GLLodProxyDraw, AFarGridOfBoxesDrawnAsBoxProxiesCoversTheBoxesPixelsInOneDraw)
{
    constexpr std::size_t c_boxes = 900;
    // How the frame is prepared: plain boxes, or proxies culled on the frame thread, by eight
    // cull workers, or on the prepare worker of multi-thread rendering.
    enum EnWay
    {
        PLAIN,
        FRAME_THREAD,
        CULL_WORKERS,
        PREPARE_WORKER
    };
    const auto draw = [](EnWay way, std::uint64_t& draws) {
        CGLTestDevice window(0, 128, 128);
        CRenderPassChain chain(&window.Device());
        CRenderScenePass* pass = AddOutputScenePass(chain);
        pass->SetClearColor(c_clear);
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(true);
        states->SetDepthTestEnabled(true);
        states->SetMaterial(CColor(200, 150, 90));
        CScene& scene = *chain.GetDefaultScene();
        std::vector<CVisualNode*> nodes;
        AddDrawnBoxGrid(scene, c_boxes, EnBoxNodeKind::VISUAL, states.get(), &nodes, true);
        // Too small to matter, the boxes may be neither hidden nor reduced to points or lines.
        for (CVisualNode* node : nodes) {
            node->AddFlag(SNF_LOD_NOT_HIDDEN | SNF_LOD_NOT_POINT_LINE);
            node->ClearFlag(SNF_LOD_NOT_BOX);
        }
        scene.SetAmbient(CColor(60, 60, 70, 255));
        CLight* sun = scene.CreateLight(L"sun");
        sun->SetType(CLight::LT_DIRECTIONAL);
        sun->SetDirection(CVec3<float>(0.4f, 0.7f, -1.0f));
        sun->SetDiffuse(CColor(230, 230, 220, 255));
        const CRefPtr<CCamera> camera =
            MakeCamera(CCamera::CT_PERSPECTIVE, {-9, -21, 18}, {0.35, 0.75, -0.56}, {0, 0, 1}, 1, 1, 100, 1.0, 1);
        pass->SetCamera(camera.get());
        pass->SetMultiThreadCulling(way == CULL_WORKERS);
        pass->SetMultiThreadRenderEnable(way == PREPARE_WORKER);
        CCullVisitor* visitor = pass->GetCullVisitor();
        visitor->SetLODEnable(way != PLAIN);
        // Every box measures fewer pixels than this.
        visitor->SetLodSwitchThreshold(0, 1e6f);
        // The first frame on the prepare worker brings in what its nodes need of the frame
        // thread.
        if (way == PREPARE_WORKER)
            DrawHostFrame(window, chain, *pass);
        DrawHostFrame(window, chain, *pass);
        draws = window.Device().GetStats().renderOperations;
        return window.Window().LastFrame();
    };
    std::uint64_t plainDraws = 0;
    const CFrame plain = draw(PLAIN, plainDraws);
    ASSERT_LT(CountPixels(plain, c_clear, 0), plain.width * plain.height / 2) << "the grid fills the view";
    EXPECT_GT(plainDraws, 100u);
    for (const EnWay way : {FRAME_THREAD, CULL_WORKERS, PREPARE_WORKER}) {
        std::uint64_t proxyDraws = 0;
        const CFrame proxied = draw(way, proxyDraws);
        EXPECT_EQ(proxyDraws, 1u) << way;
        // The proxies' faces split along other diagonals, so a pixel on a silhouette or an edge
        // may round the other way:
        // at most one in 200 differs in being covered, or in its colour.
        std::size_t differ = 0, shadedApart = 0;
        for (unsigned y = 0; y < plain.height; ++y)
            for (unsigned x = 0; x < plain.width; ++x) {
                const CColor a = plain.Pixel(x, y), b = proxied.Pixel(x, y);
                differ += (a == c_clear) != (b == c_clear);
                shadedApart += a != c_clear && b != c_clear &&
                    (std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1);
            }
        EXPECT_LE(differ, plain.width * plain.height / 200) << way;
        EXPECT_LE(shadedApart, plain.width * plain.height / 200) << way;
    }
}

} // namespace
} // namespace kbe::test
