// The scene from several threads at once: a host thread attaches and detaches nodes in bursts,
// another picks all the time, and the frame thread drives the first-frame index, whose rebuild
// thread walks the graph between the bursts and is stopped by the next one. Run under
// ThreadSanitizer, this shows that every walk of the graph is serialised by the scene lock and
// that stopping a rebuild never deadlocks against a thread that holds the lock.

#include "Support/RandomGeometry.h"
#include "Support/SceneGenerator.h"

#include <Brannick/GFirstFrameIndex.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GVisualNode.h>
#include <Brannick/GVoxelIndex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace kbe {
namespace {

using namespace std::chrono_literals;

class CFrameIterator : public CFirstFrameIterator
{
public:
    void Rewind() override { }
    void Clear() override { }
    QueuedRenderable* NextRenderable() override { return nullptr; }
    int GetRenderableCount() override { return 0; }
};

TEST(SceneThreads, EditsAndPicksWhileTheFirstFrameIndexRebuilds)
{
    const CRefPtr<CScene> scene = new CScene;
    test::CGeneratedScene model = test::MakeRandomScene(8000, 100, 21);
    scene->GetRootNode()->AddChild(model.root.get());
    auto* index = static_cast<CVoxelIndex*>(scene->GetFirstFrameOptimazer());
    index->AddRootSceneNode(scene->GetRootNode());
    index->SetDirty(FFD_BOUNDING_BOX);
    CFrameIterator iterator;
    iterator.SetIndex(index);

    std::vector<CRefPtr<CVisualNode>> extras;
    test::CRandomGeometry random(4);
    for (int i = 0; i < 40; ++i) {
        extras.push_back(new CVisualNode);
        extras.back()->AddRenderable(new test::CTestRenderable(random.Box(-150, 150, 1, 10)));
    }

    std::atomic<bool> editing{true};
    std::thread editor([&] {
        // Bursts of edits with pauses longer than the index's quiet period between them, so
        // that rebuilds start in the pauses and the next burst stops them.
        const std::chrono::milliseconds pauses[] = {540ms, 580ms, 620ms, 0ms};
        for (int burst = 0; burst < 4; ++burst) {
            for (int round = 0; round < 3; ++round) {
                for (const CRefPtr<CVisualNode>& node : extras)
                    scene->AttachObject(node.get());
                for (const CRefPtr<CVisualNode>& node : extras)
                    scene->DetachObject(node.get());
            }
            scene->AttachObject(extras[std::size_t(burst)].get());
            std::this_thread::sleep_for(pauses[burst]);
        }
        editing = false;
    });
    std::thread picker([&] {
        test::CRandomGeometry rays(8);
        const CRefPtr<CRaySceneQuery> query = scene->CreateRayQuery(CRay3f(), 0xFFFFFFFF);
        query->SetSortByDistance(true, 3);
        while (editing) {
            const CRay3f ray(rays.Point(-200, 200), rays.Point(-200, 200));
            CVec3<float> point;
            scene->PickObject(ray, &point, 0.5f, 0.001f, nullptr, nullptr);
            query->SetRay(ray);
            EXPECT_LE(query->Execute(0, 0, nullptr, nullptr).size(), 3u);
        }
    });
    while (editing) {
        iterator.Init(nullptr);
        std::this_thread::sleep_for(5ms);
    }
    editor.join();
    picker.join();

    // After the last change the index settles on the final graph.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(index->Status() == FFS_BUILT && !index->IsDirty()) && std::chrono::steady_clock::now() < deadline) {
        iterator.Init(nullptr);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(index->Status(), FFS_BUILT);
    ASSERT_FALSE(index->IsDirty());
    std::set<CVisualNode*> bound;
    index->CollectBoundNodes(bound);
    EXPECT_FALSE(bound.empty());
    for (CVisualNode* node : bound)
        EXPECT_EQ(node->Scene(), scene.get()) << "only nodes of the final graph";
    EXPECT_TRUE(scene->IsInScene(extras[3].get())) << "attached by the last burst";
    EXPECT_FALSE(scene->IsInScene(extras[0].get())) << "detached by the next burst";
}

} // namespace
} // namespace kbe
