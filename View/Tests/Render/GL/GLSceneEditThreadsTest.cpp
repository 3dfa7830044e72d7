// Host threads edit the scene under the scene lock while the frame thread draws: moves, hides
// and shows, nodes taken out of the octree and put back, renderables replaced, also while a
// frame is split over budgeted draws, with the cull on the frame thread, on eight cull
// workers and on the prepare worker. No edit meets a frame (ThreadSanitizer and
// AddressSanitizer watch it): an edit under the lock waits for the frame's end, and what the
// frame thread itself lets go of between its draws stays alive until its frame is finished.
// Once the edits stop, every way of preparing draws the picture of the scene at rest.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestBoxes.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVisualNode.h>

#include <Quillon/CMatrix4.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kbe::test {
namespace {

constexpr int c_boxes = 200;
const CColor c_clear(20, 30, 40);

/// Where the pass prepares its frames.
enum class EnPreparation
{
    FRAME_THREAD,
    CULL_WORKERS,
    PREPARE_WORKER,
    PREPARE_AND_CULL_WORKERS
};

std::string Name(EnPreparation preparation)
{
    const char* names[] = {"the frame thread", "eight cull workers", "the prepare worker",
                           "the prepare worker with eight cull workers"};
    return names[int(preparation)];
}

/// A grid of small boxes of their own colours in the scene's octree, seen from the front
/// camera; the camera stands outside the scene's grown area, as the prepare worker needs.
class GLSceneEdits : public GLBackendTest
{
protected:
    GLSceneEdits()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_clear);
        m_pass->SetCamera(FrontCamera().get());
        for (int i = 0; i < c_boxes; ++i) {
            m_nodes.push_back(new CVisualNode);
            m_nodes.back()->AddRenderable(MakeBox(i));
            Octree()->AddChild(m_nodes.back().get());
        }
    }
    ~GLSceneEdits() override { SetPreparation(EnPreparation::FRAME_THREAD); }

    CScene* Scene() { return m_chain.GetDefaultScene(); }
    COcttreeSceneNode* Octree() { return Scene()->GetRootOcttreeNode(); }

    /// Box i of the grid: 20 columns of 10 rows in the x-z plane, 0.15 wide, 0.2 apart; the
    /// texture, when given, is bound to its state set.
    static CPrimitiveRenderable* MakeBox(int i, CTexture* texture = nullptr)
    {
        const float x = -2.0f + 0.2f * float(i % 20), z = -1.0f + 0.2f * float(i / 20);
        const std::vector<CVec3<float>> positions = BoxTriangles({x, -0.05f, z}, {x + 0.15f, 0.05f, z + 0.15f});
        const CColor colour(std::uint8_t(40 + i % 200), std::uint8_t(250 - i % 180), std::uint8_t(i * 7 % 256));
        std::vector<unsigned> indices(positions.size());
        for (unsigned k = 0; k < indices.size(); ++k)
            indices[k] = k;
        auto* box =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, true);
        box->SetData(indices, positions, {}, std::vector<CColor>(positions.size(), colour), {}, {});
        box->SetPrimitiveType(OT_TRIANGLE_LIST);
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetLightingEnabled(false);
        states->SetVertexColourTracking(3);
        states->SetDepthTestEnabled(true);
        if (texture)
            states->CreateTextureState(texture, 0);
        box->SetStateSet(states.get());
        return box;
    }

    void SetPreparation(EnPreparation preparation)
    {
        m_pass->SetMultiThreadCulling(preparation == EnPreparation::CULL_WORKERS ||
                                      preparation == EnPreparation::PREPARE_AND_CULL_WORKERS);
        m_pass->SetMultiThreadRenderEnable(preparation == EnPreparation::PREPARE_WORKER ||
                                           preparation == EnPreparation::PREPARE_AND_CULL_WORKERS);
    }

    /// One edit of box i of the kind the count picks: a move, a hide or show, a trip out of the
    /// octree and back, or a new renderable in place of its own.
    void Edit(int i, unsigned kind, std::mt19937& random)
    {
        CVisualNode* node = m_nodes[std::size_t(i)].get();
        switch (kind % 4) {
        case 0: {
            std::uniform_real_distribution<float> offset(-0.3f, 0.3f);
            node->SetTransform(CMatrix4f::MakeTranslation({offset(random), 0.0f, offset(random)}));
            break;
        }
        case 1:
            node->SetVisible(!node->IsVisible());
            break;
        case 2:
            Octree()->RemoveChild(node);
            Octree()->AddChild(node);
            break;
        default:
            node->RemoveRenderable(node->GetRenderable(0));
            node->AddRenderable(MakeBox(i));
            break;
        }
    }

    /// Every box back where it was, shown, in the octree.
    void Rest()
    {
        const CScene::CLocker lock(Scene());
        for (const CRefPtr<CVisualNode>& node : m_nodes) {
            node->SetTransform(CMatrix4f());
            node->SetVisible(true);
            if (!node->GetParent())
                Octree()->AddChild(node.get());
        }
    }

    const CFrame& DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass, 1000);
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    std::vector<CRefPtr<CVisualNode>> m_nodes;
};

TEST_F(GLSceneEdits, AHostThreadEditingUnderTheLockNeverMeetsAFrame)
{
    const CFrame still = DrawFrame();
    const std::size_t pixels = std::size_t(still.width) * still.height;
    ASSERT_GT(pixels - CountPixels(still, c_clear, 0), pixels / 8) << "the boxes show";
    for (const EnPreparation preparation : {EnPreparation::FRAME_THREAD, EnPreparation::CULL_WORKERS,
                                            EnPreparation::PREPARE_WORKER, EnPreparation::PREPARE_AND_CULL_WORKERS}) {
        SCOPED_TRACE(Name(preparation));
        SetPreparation(preparation);
        std::atomic<bool> editing{true};
        std::atomic<unsigned> edits{0};
        std::thread host([&] {
            std::mt19937 random(7);
            while (editing.load()) {
                const CScene::CLocker lock(Scene());
                for (int k = 0; k < 4; ++k)
                    Edit(int(random() % c_boxes), edits++, random);
            }
        });
        {
            const CTickingClock clock;
            for (int frame = 0; frame < 150; ++frame) {
                SpendTheBudgetAtEveryCheck(m_chain, m_window.Device());
                DrawFrame();
            }
        }
        editing = false;
        host.join();
        EXPECT_GT(edits.load(), 0u);
        Rest();
        // The first frame after the edits brings in what the worker's nodes need of the frame
        // thread; the next one is the still picture.
        DrawFrame();
        EXPECT_EQ(DrawFrame().rgba, still.rgba);
    }
}

TEST_F(GLSceneEdits, EditsBetweenTheBudgetedDrawsOfASplitFrameWaitForItsEndOrOutliveIt)
{
    const CFrame still = DrawFrame();
    for (const EnPreparation preparation : {EnPreparation::FRAME_THREAD, EnPreparation::PREPARE_AND_CULL_WORKERS}) {
        SCOPED_TRACE(Name(preparation));
        SetPreparation(preparation);
        DrawFrame();
        const CTickingClock clock;
        // A host thread's edit waits until the split frame is finished.
        SpendTheBudgetAtEveryCheck(m_chain, m_window.Device());
        m_chain.PreparePasses(true);
        m_chain.DrawPasses(true);
        ASSERT_FALSE(m_pass->GetBatchFinished());
        std::atomic<bool> edited{false};
        std::thread host([&] {
            const CScene::CLocker lock(Scene());
            std::mt19937 random(11);
            for (int i = 0; i < c_boxes; i += 2)
                Edit(i, i % 4 == 0 ? 2 : 3, random);
            edited = true;
        });
        // However long the worker takes: the frame is drawn to its end.
        int draws = 1;
        for (; !m_pass->GetBatchFinished(); ++draws) {
            EXPECT_FALSE(edited.load()) << "an edit under the lock met the frame at draw " << draws;
            m_chain.DrawPasses(false);
        }
        EXPECT_GT(draws, 2) << "the frame was split";
        m_window.Present();
        m_pass->OnFrameEnd(true);
        host.join();
        EXPECT_TRUE(edited.load());
    }

    // The frame thread's own removals and replacements between the draws of a frame it
    // prepares itself: what the frame still draws stays alive until it is finished, nodes
    // that only the octree held among it.
    SetPreparation(EnPreparation::FRAME_THREAD);
    std::vector<CVisualNode*> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(new CVisualNode);
        held.back()->AddRenderable(MakeBox(i * 5));
        Octree()->AddChild(held.back());
    }
    DrawFrame();
    {
        const CTickingClock clock;
        SpendTheBudgetAtEveryCheck(m_chain, m_window.Device());
        m_chain.PreparePasses(true);
        m_chain.DrawPasses(true);
        std::mt19937 random(13);
        for (int i = 0; !m_pass->GetBatchFinished(); i += 10) {
            {
                const CScene::CLocker lock(Scene());
                for (int k = i; k < i + 10 && k < c_boxes; ++k)
                    Edit(k, k % 2 == 0 ? 3 : 2, random);
                for (int k = 0; k < 4 && !held.empty(); ++k) {
                    Octree()->RemoveChild(held.back());
                    held.pop_back();
                }
            }
            m_chain.DrawPasses(false);
        }
        m_window.Present();
        m_pass->OnFrameEnd(true);
    }
    {
        const CScene::CLocker lock(Scene());
        for (CVisualNode* node : held)
            Octree()->RemoveChild(node);
    }
    Rest();
    for (const EnPreparation preparation : {EnPreparation::FRAME_THREAD, EnPreparation::PREPARE_AND_CULL_WORKERS}) {
        SCOPED_TRACE(Name(preparation));
        SetPreparation(preparation);
        DrawFrame();
        EXPECT_EQ(DrawFrame().rgba, still.rgba);
    }
}

TEST_F(GLSceneEdits, TheFrameThreadsEditsBetweenBudgetedDrawsWaitForThePrepareWorker)
{
    const CFrame still = DrawFrame();
    for (const EnPreparation preparation : {EnPreparation::PREPARE_WORKER, EnPreparation::PREPARE_AND_CULL_WORKERS}) {
        SCOPED_TRACE(Name(preparation));
        SetPreparation(preparation);
        DrawFrame();
        std::mt19937 random(17);
        int splitFrames = 0;
        {
            // The ticking clock spends the budget at every check only over the split frames: the
            // still frames below must not run out of budgeted draws while a loaded worker files.
            const CTickingClock clock;
            for (int frame = 0; frame < 12; ++frame) {
                // Nodes only the octree holds, with a texture not yet made on the graphics device:
                // the worker's cull leaves them to the frame thread, and they are removed before it
                // serves them.
                CTexture* texture = CTextureManager::GetInstance()->GetOrCreate(
                    L"edit " + std::to_wstring(int(preparation) * 100 + frame), TEX_TYPE_2D, 4, 4, 1, PF_A8R8G8B8,
                    TU_STATIC, PDT_UBYTE);
                ASSERT_NE(texture, nullptr);
                std::vector<CVisualNode*> fresh;
                {
                    const CScene::CLocker lock(Scene());
                    for (int i = 0; i < 8; ++i) {
                        fresh.push_back(new CVisualNode);
                        fresh.back()->AddRenderable(MakeBox((frame * 8 + i) % c_boxes, texture));
                        Octree()->AddChild(fresh.back());
                    }
                }
                SpendTheBudgetAtEveryCheck(m_chain, m_window.Device());
                m_chain.PreparePasses(true);
                m_chain.DrawPasses(true);
                int draws = 1;
                for (; !m_pass->GetBatchFinished(); ++draws) {
                    {
                        // The worker may still be culling: the lock waits for the end of its step.
                        const CScene::CLocker lock(Scene());
                        for (int k = 0; k < 6; ++k)
                            Edit(int(random() % c_boxes), unsigned(random()), random);
                        for (int k = 0; k < 3 && !fresh.empty(); ++k) {
                            Octree()->RemoveChild(fresh.back());
                            fresh.pop_back();
                        }
                    }
                    m_chain.DrawPasses(false);
                }
                splitFrames += draws > 2 ? 1 : 0;
                m_window.Present();
                m_pass->OnFrameEnd(true);
                const CScene::CLocker lock(Scene());
                for (CVisualNode* node : fresh)
                    Octree()->RemoveChild(node);
            }
        }
        EXPECT_GT(splitFrames, 0) << "the budget still splits frames";
        Rest();
        DrawFrame();
        EXPECT_EQ(DrawFrame().rgba, still.rgba);
    }
}

} // namespace
} // namespace kbe::test
