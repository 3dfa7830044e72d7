// A LOD group node filed in the scene's octree shows, near and far, the level the same node
// shows under a plain group, culled on the frame thread or by the eight workers.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestBoxes.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GLodNode.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <numbers>
#include <numeric>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_nearColour(220, 60, 40);
const CColor c_farColour(40, 200, 90);
// The levels switch at this distance from the box centre.
constexpr float c_switch = 40.0f;

/// An unlit box of one colour, centred on the origin.
CRefPtr<CVisualNode> Box(float half, const CColor& colour)
{
    const std::vector<CVec3<float>> positions = BoxTriangles({-half, -half, -half}, {half, half, half});
    std::vector<unsigned> indices(positions.size());
    std::iota(indices.begin(), indices.end(), 0u);
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
    renderable->SetData(indices, positions, {}, std::vector<CColor>(positions.size(), colour), {}, {});
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    states->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);
    states->SetDepthTestEnabled(true);
    renderable->SetStateSet(states.get());
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable);
    return node;
}

class GLLodNode : public GLBackendTest
{
protected:
    /// The frame seen from the distance along -y, the LOD node held by the octree or by the
    /// scene root.
    static CFrame Draw(bool inOctree, bool workers, double distance)
    {
        CGLTestDevice window;
        CRenderPassChain chain(&window.Device());
        CRenderScenePass* pass = AddOutputScenePass(chain);
        pass->SetClearColor(c_clear);
        pass->SetMultiThreadCulling(workers);
        CScene& scene = *chain.GetDefaultScene();
        const CRefPtr<CLodNode> lod = new CLodNode;
        // The far level is the larger, so that each level fills about the same part of the
        // view at its distance.
        lod->AddChild(Box(1, c_nearColour).get(), 0, c_switch);
        lod->AddChild(Box(10, c_farColour).get(), c_switch, 1e9f);
        if (inOctree)
            scene.GetRootOcttreeNode()->AddChild(lod.get());
        else
            scene.GetRootNode()->AddChild(lod.get());
        const CRefPtr<CCamera> camera = MakeCamera(CCamera::CT_PERSPECTIVE, {0, -distance, 0}, {0, 1, 0}, {0, 0, 1}, 1,
                                                   1, 1000, std::numbers::pi / 3, 1);
        pass->SetCamera(camera.get());
        DrawHostFrame(window, chain, *pass);
        return window.Window().LastFrame();
    }
};

TEST_F(GLLodNode, InTheOctreeTheLevelShownIsTheOneAPlainGroupShows)
{
    const struct
    {
        double distance;
        CColor shown, hidden;
    } views[] = {{10, c_nearColour, c_farColour}, {100, c_farColour, c_nearColour}};
    for (const auto& view : views) {
        const CFrame plain = Draw(false, false, view.distance);
        ASSERT_GT(CountPixels(plain, view.shown, 0), 20u) << view.distance;
        ASSERT_EQ(CountPixels(plain, view.hidden, 0), 0u) << view.distance;
        for (const bool workers : {false, true}) {
            const std::string label =
                "from " + std::to_string(int(view.distance)) + (workers ? ", culled by workers" : "");
            EXPECT_TRUE(MatchesPicture(
                Draw(true, workers, view.distance), [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0,
                label));
        }
    }
}

} // namespace
} // namespace kbe::test
