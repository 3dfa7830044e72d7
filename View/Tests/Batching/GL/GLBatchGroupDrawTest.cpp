// Batch group nodes never change the picture: points, lines and markers drawn through their
// groups' merged renderables give the pixels of the same groups with merging off, whether the
// frame thread culls, eight cull workers cull the octree or a prepare worker culls the frame,
// whether a plain group or the octree holds them, and when two passes of one frame each draw
// the scene from a camera of their own.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestCameras.h"

#include <Brannick/GBatchGroupNode.h>
#include <Brannick/GCamera.h>
#include <Brannick/GMarker.h>
#include <Brannick/GMarkerObject.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GViewport.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

const CColor c_clear(20, 30, 40);
const CColor c_points(240, 200, 40);
const CColor c_lines(60, 220, 120);
const CColor c_markers(230, 70, 90);
constexpr int c_rowLength = 6;

enum EnWay
{
    MERGING_OFF,
    FRAME_THREAD,
    CULL_WORKERS,
    PREPARE_WORKER
};

/// A visual node of one unlit primitive in the x-z plane, its vertices in its colour.
CRefPtr<CVisualNode> Primitive(EnPrimitiveType type, float size, const std::vector<CVec3<float>>& positions,
                               const CColor& colour)
{
    auto* renderable = new CPrimitiveRenderable(false);
    renderable->SetPrimitiveType(type);
    renderable->SetVertexArray(positions, true);
    renderable->SetColorArray(std::vector<CColor>(positions.size(), colour));
    // As the group's merged state set draws them.
    CRefPtr<CStateSet> states = new CStateSet;
    states->SetLightingEnabled(false);
    if (type == OT_POINT_LIST) {
        states->SetPointSize(size);
        states->SetDepthTestEnabled(false);
    } else {
        states->SetLineWidth(size);
    }
    renderable->SetStateSet(states.get());
    CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(renderable);
    return node;
}

/// Rows of points, of lines and of markers, each row a group of its own.
struct CRowGroups
{
    CRefPtr<CSimpleBatchGroupNode> points = new CSimpleBatchGroupNode(OT_POINT_LIST, 4.0f);
    CRefPtr<CSimpleBatchGroupNode> lines = new CSimpleBatchGroupNode(OT_LINE_LIST, 1.0f);
    CRefPtr<CMarkerBatchGroupNode> markers = new CMarkerBatchGroupNode;
};

/// The depth (along the view) gives the points' and the lines' groups boxes that the octree
/// files below its root.
CRowGroups RowGroups(float depth)
{
    CRowGroups rows;
    for (int i = 0; i < c_rowLength; ++i) {
        const float x = -1.5f + 0.6f * float(i);
        rows.points->AddChild(Primitive(OT_POINT_LIST, 4.0f, {{x, 0, 1.2f}, {x + 0.2f, depth, 1.0f}}, c_points).get());
        rows.lines->AddChild(Primitive(OT_LINE_LIST, 1.0f, {{x, 0, 0.6f}, {x + 0.4f, depth, 0.2f}}, c_lines).get());
        rows.markers->AddChild(new CMarkerObject({-2.2f + 0.88f * float(i), 0, -0.4f}, 1, c_markers, false));
    }
    return rows;
}

/// Groups of points, of lines and of markers, in the root group and under the octree.
void AddGroups(CScene& scene, bool merge)
{
    const auto [points, lines, markers] = RowGroups(0.0f);
    // Blended markers that overlap would mix by the order they are drawn in: none do. One
    // more group of points and one of markers among the octree's nodes.
    const CRefPtr<CSimpleBatchGroupNode> filed = new CSimpleBatchGroupNode(OT_POINT_LIST, 4.0f);
    for (int i = 0; i < 4; ++i)
        filed->AddChild(Primitive(OT_POINT_LIST, 4.0f, {{-1.0f + 0.7f * float(i), 0, -2.0f}}, c_points).get());
    const CRefPtr<CMarkerBatchGroupNode> filedMarkers = new CMarkerBatchGroupNode;
    for (int i = 0; i < 3; ++i)
        filedMarkers->AddChild(new CMarkerObject({-0.9f + 0.9f * float(i), 0, -1.4f}, 1, c_markers, false));
    // And groups of points filed whole in the octree's cells, where the cull workers reach
    // them; each spans some depth, without which its cell would be the root.
    std::vector<CRefPtr<CSimpleBatchGroupNode>> whole;
    for (int i = 0; i < 4; ++i) {
        const float x = -2.0f + 1.2f * float(i);
        whole.push_back(new CSimpleBatchGroupNode(OT_POINT_LIST, 4.0f));
        whole.back()->AddChild(Primitive(OT_POINT_LIST, 4.0f, {{x, 0, 2.0f}, {x + 0.3f, 0.3f, 1.8f}}, c_points).get());
        whole.back()->AddChild(Primitive(OT_POINT_LIST, 4.0f, {{x + 0.6f, 0.1f, 2.0f}}, c_points).get());
    }
    // Markers give no box of their own: a group with points besides takes a marker group
    // into a cell.
    const CRefPtr<CGroupNode> holder = new CGroupNode;
    const CRefPtr<CMarkerBatchGroupNode> heldMarkers = new CMarkerBatchGroupNode;
    for (const float x : {-1.8f, -0.9f})
        heldMarkers->AddChild(new CMarkerObject({x, 0, 2.6f}, 1, c_markers, false));
    whole.push_back(new CSimpleBatchGroupNode(OT_POINT_LIST, 4.0f));
    whole.back()->AddChild(Primitive(OT_POINT_LIST, 4.0f, {{1.5f, 0, 2.6f}, {1.8f, 0.3f, 2.4f}}, c_points).get());
    holder->AddChild(heldMarkers.get());
    holder->AddChild(whole.back().get());
    std::vector<CBatchGroupNode*> groups{points.get(), lines.get(),        markers.get(),
                                         filed.get(),  filedMarkers.get(), heldMarkers.get()};
    groups.insert(groups.end(), whole.begin(), whole.end());
    for (CBatchGroupNode* group : groups)
        group->EnableBatchMerge(merge);
    CGroupNode* root = scene.GetRootNode();
    root->AddChild(points.get());
    root->AddChild(lines.get());
    root->AddChild(markers.get());
    COcttreeSceneNode* octree = scene.GetRootOcttreeNode();
    octree->AddChild(filed.get());
    octree->AddChild(filedMarkers.get());
    for (std::size_t i = 0; i + 1 < whole.size(); ++i)
        octree->GetOctTree().GetRootNode()->AddChild(whole[i].get());
    octree->GetOctTree().GetRootNode()->AddChild(holder.get());
}

/// Rows that the scene's octree files, merging switched before filing or, when asked, after.
void AddOctreeGroups(CScene& scene, bool merge, bool switchAfterFiling)
{
    const auto [points, lines, markers] = RowGroups(0.2f);
    CBatchGroupNode* const groups[] = {points.get(), lines.get(), markers.get()};
    for (CBatchGroupNode* group : groups) {
        group->EnableBatchMerge(merge != switchAfterFiling);
        scene.GetRootOcttreeNode()->AddChild(group);
    }
    if (switchAfterFiling)
        for (CBatchGroupNode* group : groups)
            group->EnableBatchMerge(merge);
}

class GLBatchGroupDraw : public GLBackendTest
{
protected:
    GLBatchGroupDraw() { CMarker::ReleaseRegistry(); }
    ~GLBatchGroupDraw() override { CMarker::ReleaseRegistry(); }

    static CFrame Draw(EnWay way, std::uint64_t& draws, void (*addGroups)(CScene&, bool) = AddGroups)
    {
        CGLTestDevice window(0, 128, 128);
        CRenderPassChain chain(&window.Device());
        CRenderScenePass* pass = AddOutputScenePass(chain);
        pass->SetClearColor(c_clear);
        pass->SetCamera(FrontCamera().get());
        addGroups(*chain.GetDefaultScene(), way != MERGING_OFF);
        pass->SetMultiThreadCulling(way == CULL_WORKERS);
        pass->SetMultiThreadRenderEnable(way == PREPARE_WORKER);
        // The frames before bring in what the nodes need of the frame thread; the last one
        // is drawn as every frame after it.
        for (int frame = 0; frame < 3; ++frame)
            draws = DrawHostFrame(window, chain, *pass);
        return window.Window().LastFrame();
    }
};

TEST_F(GLBatchGroupDraw, MergedGroupsDrawThePixelsOfTheirChildrenOnEveryThread)
{
    std::uint64_t plainDraws = 0;
    const CFrame plain = Draw(MERGING_OFF, plainDraws);
    for (const CColor& colour : {c_points, c_lines, c_markers})
        ASSERT_GT(CountPixels(plain, colour, 8), 0u);
    for (const EnWay way : {FRAME_THREAD, CULL_WORKERS, PREPARE_WORKER}) {
        std::uint64_t mergedDraws = 0;
        const CFrame merged = Draw(way, mergedDraws);
        // The groups in the root group draw one renderable each instead of one per child.
        EXPECT_LE(mergedDraws + 15, plainDraws) << way;
        EXPECT_TRUE(MatchesPicture(
            merged, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0,
            "merged, way " + std::to_string(way)));
    }
}

// Under the scene's octree a merging group is reached whole, so it draws its merged
// renderable rather than its children, one by one, from the cells; a group switched after
// the octree filed it draws as one switched before.
TEST_F(GLBatchGroupDraw, GroupsTheOctreeFilesMergeAndDrawThePixelsOfTheirChildren)
{
    std::uint64_t plainDraws = 0;
    const CFrame plain =
        Draw(MERGING_OFF, plainDraws, [](CScene& scene, bool merge) { AddOctreeGroups(scene, merge, false); });
    for (const CColor& colour : {c_points, c_lines, c_markers})
        ASSERT_GT(CountPixels(plain, colour, 8), 0u);
    void (*const builds[])(CScene&, bool) = {[](CScene& scene, bool merge) { AddOctreeGroups(scene, merge, false); },
                                             [](CScene& scene, bool merge) { AddOctreeGroups(scene, merge, true); }};
    for (const auto build : builds)
        for (const EnWay way : {MERGING_OFF, FRAME_THREAD, CULL_WORKERS}) {
            const std::string name =
                "way " + std::to_string(way) + (build == builds[1] ? ", switched after filing" : "");
            std::uint64_t draws = 0;
            const CFrame frame = Draw(way, draws, build);
            // Three groups draw one renderable each instead of one per child.
            if (way == MERGING_OFF)
                EXPECT_EQ(draws, plainDraws) << name;
            else
                EXPECT_LE(draws + 3 * (c_rowLength - 1), plainDraws) << name;
            EXPECT_TRUE(MatchesPicture(
                frame, [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, name));
        }
}

// Markers keep their size on screen, so a marker group merges again in every pass's cull: the
// pass on the right, nearer, must not draw the markers as the left one placed them, nor the
// left one as the right one did.
TEST_F(GLBatchGroupDraw, EachPassOfAFrameDrawsTheMarkersItPlaced)
{
    const auto draw = [](bool merge) {
        CGLTestDevice window(0, 256, 128);
        CRenderPassChain chain(&window.Device());
        CRenderScenePass* left = AddOutputScenePass(chain);
        CRenderScenePass* right = chain.CreateRenderScenePass(L"right", CRenderPass::RPG_SECOND);
        right->SetAsOutputPass(true);
        // Its clear would wipe the left half too.
        right->SetClearBuffers(FBT_DEPTH);
        left->GetViewport()->SetExtent(0.0f, 0.0f, 0.5f, 1.0f);
        right->GetViewport()->SetExtent(0.5f, 0.0f, 0.5f, 1.0f);
        left->SetClearColor(c_clear);
        left->SetCamera(FrontCamera().get());
        right->SetCamera(MakeCamera(CCamera::CT_PERSPECTIVE, {0.5, -4, 0.3}, {0, 1, 0}, {0, 0, 1}, 1, 1, 100,
                                    std::numbers::pi / 3, 1)
                             .get());
        AddGroups(*chain.GetDefaultScene(), merge);
        for (int frame = 0; frame < 2; ++frame)
            DrawHostFrame(window, chain, *right);
        return window.Window().LastFrame();
    };
    const CFrame plain = draw(false);
    for (const unsigned half : {0u, 1u}) {
        std::size_t markers = 0;
        for (unsigned y = 0; y < plain.height; ++y)
            for (unsigned x = half * plain.width / 2; x < (half + 1) * plain.width / 2; ++x)
                markers += plain.Pixel(x, y) == c_markers ? 1 : 0;
        ASSERT_GT(markers, 0u) << "half " << half;
    }
    EXPECT_TRUE(MatchesPicture(
        draw(true), [&](unsigned x, unsigned y) { return plain.Pixel(x, y); }, 0, "merged"));
}

} // namespace
} // namespace kbe::test
