// The pool pass over the recording backend: it draws the render queue its owner scene pass
// prepared once more under its own scheme, clear values and renderer, goes on after the
// frame budget ran out without clearing or resolving again, draws each entry once (deferred
// ones too), and is left without owner, or draws nothing, where it cannot draw safely.

#include "Support/LogCapture.h"
#include "Support/TestCameras.h"
#include "Support/TestEffects.h"
#include "Support/TestRenderPasses.h"
#include "Support/TestRenderQueue.h"

#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GMultiThreadRenderQueue.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPoolPass.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GTechnique.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Builds one chain in which a scene pass and a pool pass share a window, and gives the tests
// helpers to fill the scene. Nodes enter the scene, the scene pass's Draw puts them in its render
// queue and draws them, and the pool pass's Draw then walks that same queue. Draws by either pass
// land in m_drawn in call order, so a test tells them apart by position or clears the list in
// between. Draw(true) starts a frame, Draw(false) continues one, and a true result means nothing
// is left to do.
class PoolPass : public EffectFixture
{
protected:
    // The order matters: the pool pass takes the scene pass as its owner, so that must exist
    // first, and the passes are prepared only once targets, camera and clear colour are set.
    PoolPass()
    {
        m_window = m_chain.CreateRenderWindow(L"win");
        m_window->SetRange(40, 20);
        m_chain.SetOutputTarget(m_window);
        m_scenePass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_scenePass->SetAsOutputPass(true);
        m_scenePass->SetCamera(m_camera.get());
        m_pass = m_chain.CreateRenderPoolPass(L"again", m_scenePass, CRenderPass::RPG_FIRST);
        m_pass->SetRenderTarget(m_window);
        m_pass->SetClearColor(CColor::Red);
        m_chain.PreparePasses(true);
    }
    CScene* Scene() { return m_scenePass->GetScene(); }

    /// A node of one recording renderable of three vertices at the point.
    CQueueTestRenderable* AddNode(const std::string& label, const CVec3<float>& at, int flags = 0)
    {
        return AddQueueTestNode(*Scene(), label, at, &m_drawn, flags);
    }

    /// An effect of the process-wide manager with a technique for each scheme.
    CEffect* SchemeEffect(const std::wstring& name, std::map<std::wstring, CTechnique*>& techniques,
                          std::initializer_list<const wchar_t*> schemes)
    {
        // The map is filled by scheme name so that a test can later compare a queue entry's state
        // set with the technique it expects.
        CEffect* effect = m_processEffects.Get(name);
        for (const wchar_t* scheme : schemes)
            techniques[scheme] = AddDrawable(effect, scheme, 0);
        return effect;
    }

    CTestClock m_clock;
    CProcessEffects m_processEffects;
    // Declared ahead of m_chain and so destroyed after it, since the lighting scheme handed to the
    // chain refers to this log.
    CCallLog m_schemeLog;
    CRenderPassChain m_chain{&Device()};
    CRefPtr<CCamera> m_camera =
        MakeCamera(CCamera::CT_PERSPECTIVE, {5, -50, 5}, {0, 1, 0}, {0, 0, 1}, 1, 1, 10000, std::numbers::pi / 3, 1);
    // The chain creates these three objects and the fixture does not delete them; the pointers are
    // only for access.
    CWindowTarget* m_window = nullptr;
    CRenderScenePass* m_scenePass = nullptr;
    CRenderPoolPass* m_pass = nullptr;
    CQueueTestRenderable::DrawLog m_drawn;
};

TEST_F(PoolPass, TheChainMakesItWithItsOwnerAndAQueueRenderer)
{
    EXPECT_EQ(m_pass->GetRenderPoolOwner(), m_scenePass);
    EXPECT_EQ(m_pass->GetClearBuffers(), 7u);
    EXPECT_EQ(m_pass->GetFlag(), CRenderPass::RPF_ORDINARY);
    EXPECT_EQ(m_pass->GetGraphicsDevice(), &Device());
    EXPECT_NE(dynamic_cast<CRenderQueueRenderer*>(m_pass->GetRenderPoolRenderer()), nullptr);
    EXPECT_EQ(m_chain.GetRenderPass(L"again"), m_pass);
    // A pass name is unique within the chain, so creating a second "again" throws.
    EXPECT_THROW(m_chain.CreateRenderPoolPass(L"again", m_scenePass, CRenderPass::RPG_FIRST), CErrorException);
    // The renderer's memory is counted with the pass, but the owner's is not.
    EXPECT_EQ(m_pass->GetManageredMemBytes(),
              sizeof(CRenderPoolPass) + m_pass->GetRenderPoolRenderer()->GetManageredMemBytes());
}

TEST_F(PoolPass, ItDrawsTheOwnersPoolAgainWithTheStateSetsOfItsScheme)
{
    std::map<std::wstring, CTechnique*> techniques;
    CEffect* effect = SchemeEffect(L"pool_pass_effect", techniques, {L"default", L"outline"});
    AddNode("a", {0, 0, 0})->SetEffect(effect);
    AddNode("b", {2, 0, 0})->SetEffect(effect);
    // The camera stands at y = -50 looking along +y, so a node at y = -100 is culled and only two
    // of the three nodes are drawn.
    AddNode("behind", {0, -100, 0});
    m_chain.SetLightingScheme(new CRecordingLightingScheme(m_schemeLog));
    m_pass->SetEffectScheme(L"outline");

    ASSERT_TRUE(m_scenePass->Draw(true));
    ASSERT_EQ(m_drawn.size(), 2u);
    CRenderPool* pool = m_scenePass->GetRenderPool();
    // Before the pool pass runs, the entry holds the state set of the default scheme. The same
    // entry is read again below to show that the pass rewrites it in place.
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_OPAQUE, 0).stateSet, techniques[L"default"]->GetStateSet());
    Log().Clear();
    m_schemeLog.Clear();

    EXPECT_TRUE(m_pass->Draw(true));

    // The two share a state set: their order within the opaque group is the sort's.
    ASSERT_EQ(m_drawn.size(), 4u);
    // Entries 0 and 1 are the owner's draws, 2 and 3 the pool pass's.
    EXPECT_NE(m_drawn[2], m_drawn[3]);
    EXPECT_EQ(Labels(m_drawn)[2] + Labels(m_drawn)[3] == "ab" || Labels(m_drawn)[2] + Labels(m_drawn)[3] == "ba", true);
    for (unsigned int i = 0; i < 2; ++i)
        EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_OPAQUE, i).stateSet, techniques[L"outline"]->GetStateSet());
    // The expected text stops after the colour, so the call's remaining arguments are not
    // compared.
    EXPECT_EQ(Log().Count("ClearFrameBuffer(7," + std::to_string(CColor::Red.ToInteger())), 1);
    EXPECT_EQ(Log().Count("BeginDrawToTarget(win,-1)"), 1);
    // The pool pass was given no camera of its own; the lighting scheme receives the owner's scene
    // and camera.
    EXPECT_EQ(m_schemeLog.Calls(),
              std::vector<std::string>{
                  Call("Apply", static_cast<const void*>(Scene()), static_cast<const void*>(m_camera.get()))});
    // The scheme stays active in the process-wide manager after the draw has returned.
    EXPECT_EQ(CEffectManager::GetInstance()->GetActiveScheme(), L"outline");

    // Finished: a continuation does nothing.
    Log().Clear();
    EXPECT_TRUE(m_pass->Draw(false));
    EXPECT_TRUE(Log().Calls().empty());
    EXPECT_EQ(m_drawn.size(), 4u);
}

TEST_F(PoolPass, AnUnfinishedDrawGoesOnWithoutClearingOrResolvingAgain)
{
    for (int i = 0; i < 120; ++i)
        AddNode(std::to_string(i), {float(i % 12), 0, float(i / 12)})->SetDrawMicroseconds(1000);
    SpendTheBudgetAtEveryCheck(m_chain, Device());
    // The owner has to finish first, because the pool pass does not start while its owner is still
    // drawing.
    for (bool finished = m_scenePass->Draw(true); !finished;)
        finished = m_scenePass->Draw(false);
    ASSERT_EQ(m_drawn.size(), 120u);
    m_drawn.clear();
    Log().Clear();

    EXPECT_FALSE(m_pass->Draw(true));
    EXPECT_EQ(m_drawn.size(), 50u);
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 1);

    // A state set the pass would replace if it resolved again, on an entry still to come.
    CRenderPool* pool = m_scenePass->GetRenderPool();
    const CRefPtr<CStateSet> marker = new CStateSet;
    // Index 119 is the last of 120 entries and only 50 are drawn so far, so a second resolve would
    // overwrite the marker before the entry's turn. The cast is needed because the queue hands out
    // its entries as const.
    const_cast<QueuedRenderable&>(pool->GetRenderable(RENDER_QUEUE_OPAQUE, 119)).stateSet = marker.get();
    Log().Clear();
    // With 50 draws to a slice, the frame runs 50, 100, 120: the second call is still unfinished
    // and the third completes it.
    EXPECT_FALSE(m_pass->Draw(false));
    EXPECT_TRUE(m_pass->Draw(false));

    EXPECT_EQ(m_drawn.size(), 120u);
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 0);
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_OPAQUE, 119).stateSet, marker.get());
    // 120 draws that are pairwise different mean that no entry was skipped or repeated where one
    // slice ended and the next began.
    for (std::size_t i = 0; i < m_drawn.size(); ++i)
        for (std::size_t j = i + 1; j < m_drawn.size(); ++j)
            ASSERT_NE(m_drawn[i], m_drawn[j]);
    EXPECT_TRUE(m_pass->Draw(false));
    EXPECT_EQ(m_drawn.size(), 120u);
}

TEST_F(PoolPass, ItWaitsUntilItsOwnerHasDrawnItsWholePool)
{
    std::map<std::wstring, CTechnique*> techniques;
    CEffect* effect = SchemeEffect(L"waiting_effect", techniques, {L"default", L"outline"});
    for (int i = 0; i < 120; ++i) {
        CQueueTestRenderable* renderable = AddNode(std::to_string(i), {float(i % 12), 0, float(i / 12)});
        renderable->SetEffect(effect);
        renderable->SetDrawMicroseconds(1000);
    }
    m_pass->SetEffectScheme(L"outline");
    SpendTheBudgetAtEveryCheck(m_chain, Device());
    ASSERT_FALSE(m_scenePass->Draw(true));
    Log().Clear();

    // False here means "not finished" although nothing was drawn, so the caller knows to call
    // again. The 50 draws counted are the owner's.
    EXPECT_FALSE(m_pass->Draw(true));
    EXPECT_EQ(m_drawn.size(), 50u);
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 0);
    CRenderPool* pool = m_scenePass->GetRenderPool();
    // Both passes read the same entries, so resolving the outline scheme now would change how the
    // owner draws its remaining 70.
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_OPAQUE, 119).stateSet, techniques[L"default"]->GetStateSet())
        << "the owner's entries keep the owner's state sets while it draws them";

    for (bool finished = false; !finished;) {
        finished = m_scenePass->Draw(false);
        // The pool pass's Draw must stay the left operand. In the last round finished is true, and
        // with the operands swapped the call would be skipped, the pass would not start and the
        // count below would be 120 instead of 170.
        EXPECT_FALSE(m_pass->Draw(false) && !finished) << "drawn before the owner finished";
    }
    // The owner drew each of its entries once; the pass has started its frame since.
    EXPECT_EQ(m_drawn.size(), 120u + 50u);
    // Only the first 120 draws are compared, since those after them are the pool pass drawing the
    // same renderables again.
    for (std::size_t i = 0; i < 120; ++i)
        for (std::size_t j = i + 1; j < 120; ++j)
            ASSERT_NE(m_drawn[i], m_drawn[j]);
    EXPECT_EQ(Log().Count("ClearFrameBuffer(7"), 1);
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_OPAQUE, 119).stateSet, techniques[L"outline"]->GetStateSet());
    // The remaining 70 entries bring the total from 170 to 240.
    while (!m_pass->Draw(false))
        ;
    EXPECT_EQ(m_drawn.size(), 240u);
}

TEST_F(PoolPass, DeferredEntriesAreDrawnOnceAfterTheOthers)
{
    // Sorting the owner's queue a second time must not merge its deferred entries twice.
    AddNode("late", {0, 0, 0}, SNF_NOT_FIRST_FRAME);
    // Added second but drawn first, because the flag on "late" puts it behind the unflagged
    // entries.
    AddNode("first", {2, 0, 0});
    ASSERT_TRUE(m_scenePass->Draw(true));
    ASSERT_EQ(Labels(m_drawn), (std::vector<std::string>{"first", "late"}));
    m_drawn.clear();

    // Two whole frames of the pool pass over one owner frame; a repeated merge would show as an
    // extra "late" and a count above 2.
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_TRUE(m_pass->Draw(true));

    EXPECT_EQ(Labels(m_drawn), (std::vector<std::string>{"first", "late", "first", "late"}));
    EXPECT_EQ(m_scenePass->GetRenderPool()->GetRenderableCount(RENDER_QUEUE_OPAQUE), 2);
}

TEST_F(PoolPass, APassWhoseOwnerIsDestroyedHasNoOwnerAndDrawsNothing)
{
    // The node is added first because AddNode reaches the scene through m_scenePass, which is not
    // used again once the pass is destroyed.
    AddNode("a", {0, 0, 0});
    m_chain.DestroyRenderPass(L"kbe_main_pass");
    EXPECT_EQ(m_pass->GetRenderPoolOwner(), nullptr);
    Log().Clear();

    // Without an owner the pass reports itself finished, so a caller looping until true does not
    // hang.
    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_TRUE(m_pass->Draw(false));
    EXPECT_TRUE(Log().Calls().empty());
    EXPECT_TRUE(m_drawn.empty());
}

TEST_F(PoolPass, AnOwnerThatDrawsFromAnotherPoolKindIsRefusedOnceAndNothingIsDrawn)
{
    AddNode("a", {0, 0, 0});
    ASSERT_TRUE(m_scenePass->Draw(true));
    m_drawn.clear();
    // The pool is swapped after a normal frame, so the refusal has to come from a check made when
    // drawing, not when the pass was created.
    m_scenePass->SetRenderPool(new CMultiThreadRenderQueue(0xFFFFFFFF));
    Log().Clear();

    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_TRUE(m_pass->Draw(true));

    EXPECT_TRUE(m_drawn.empty());
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 0);
    // Two frames were refused but the message is logged once, which keeps a lasting
    // misconfiguration from filling the log.
    EXPECT_EQ(m_engineLog.Count(L"Pool pass again draws nothing: its owner kbe_main_pass does not draw from a render "
                                L"queue.",
                                LL_FAILED_OPERATION),
              1);
}

TEST_F(PoolPass, ItsRendererIsReplacedOnlyByAnotherOne)
{
    CRenderPoolRenderer* first = m_pass->GetRenderPoolRenderer();
    // The pass holds the only reference, so setting the same renderer must not release it before
    // taking it again; that would destroy it.
    m_pass->SetRenderPoolRenderer(first);
    EXPECT_EQ(m_pass->GetRenderPoolRenderer(), first);
    EXPECT_EQ(first->GetRefCount(), 1);
    // Null is rejected before the current renderer is let go, so the pass keeps a usable one after
    // the exception.
    EXPECT_THROW(m_pass->SetRenderPoolRenderer(nullptr), CErrorException);
    EXPECT_EQ(m_pass->GetRenderPoolRenderer(), first);

    auto* second = new CRenderQueueRenderer;
    m_pass->SetRenderPoolRenderer(second);
    EXPECT_EQ(m_pass->GetRenderPoolRenderer(), second);

    // The owner configures it for every new frame.
    AddNode("a", {0, 0, 0});
    ASSERT_TRUE(m_scenePass->Draw(true));
    EXPECT_TRUE(m_pass->Draw(true));
    // The test gave the new renderer no device; it has one only because drawing the frame
    // configured it.
    EXPECT_EQ(second->GetGraphicsDevice(), &Device());
    EXPECT_EQ(m_drawn.size(), 2u);
}

TEST_F(PoolPass, WithoutActiveRenderItDrawsNothing)
{
    AddNode("a", {0, 0, 0});
    ASSERT_TRUE(m_scenePass->Draw(true));
    m_pass->SetActiveRender(false);
    Log().Clear();

    EXPECT_TRUE(m_pass->Draw(true));
    EXPECT_EQ(Log().Count("ClearFrameBuffer"), 0);
    // The single draw is the owner's, made before the pass was switched off.
    EXPECT_EQ(m_drawn.size(), 1u);
}

} // namespace
} // namespace kbe::test
