// The clip boundary technique on the recording backend: what it changes on the G-buffer
// pass while it lives, and that release gives every change back.

#include "Support/TestStateSets.h"

#include <Brannick/GBufferManager.h>
#include <Brannick/GCamera.h>
#include <Brannick/GClipBoundaryTechnique.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GHideNodesPassListener.h>
#include <Brannick/GPostProcessManager.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <memory>

namespace kbe::test {
namespace {

class ClipBoundaryTechniqueTest : public StateFixture
{
protected:
    ClipBoundaryTechniqueTest() : m_chain(std::make_unique<CRenderPassChain>(&Device())) { }

    CPostProcessManager& Manager() { return *m_chain->GetPostProcessTechManager(); }
    CRenderScenePass& GBufferPass() { return *m_chain->GetGBufferManager()->GetGBufferPass(); }
    std::unique_ptr<CRenderPassChain> m_chain;
    CRefPtr<CCamera> m_camera = new CCamera;
};

// Nodes are hidden for the draw and shown again after; a node the host hid stays hidden, also
// when the pass announces its draw more than once.
TEST(HideNodesPassListenerTest, HidesForTheDrawAndKeepsTheHostsHiding)
{
    CRefPtr<CVisualNode> shown = new CVisualNode;
    CRefPtr<CVisualNode> hidden = new CVisualNode;
    hidden->SetVisible(false);
    CRefPtr<CHideNodesPassListener> listener = new CHideNodesPassListener({shown, hidden});
    listener->PreRender(nullptr);
    listener->PreRender(nullptr);
    EXPECT_FALSE(shown->IsVisible());
    EXPECT_FALSE(hidden->IsVisible());
    listener->PostRender(nullptr);
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_FALSE(hidden->IsVisible());
    // A post-render with nothing hidden changes nothing.
    shown->SetVisible(false);
    listener->PostRender(nullptr);
    EXPECT_FALSE(shown->IsVisible());
}

TEST_F(ClipBoundaryTechniqueTest, TheGBufferPassGetsItsFirstRenderGroupBackAndOddNodesAreTaken)
{
    CRenderPoolRenderer* renderer = m_chain->GetGBufferManager()->GetGBufferPass()->GetRenderPoolRenderer();
    ASSERT_NE(renderer, nullptr);
    const int beginGroup = renderer->GetBeginRenderGroupId();
    // A group node (nothing to draw as a plane) and a null entry are taken without harm.
    const std::vector<CRefPtr<CSceneNode>> nodes = {new CVisualNode, new CGroupNode, nullptr};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CClipBoundaryTechnique* clip = Manager().CreateOrGetClipBoundaryTechnique(m_camera.get(), nodes);
        EXPECT_EQ(clip->GetPlaneNodes().size(), 2u);
        EXPECT_EQ(renderer->GetBeginRenderGroupId(), 3);
        Manager().DestroyClipBoundaryTechnique();
        EXPECT_EQ(renderer->GetBeginRenderGroupId(), beginGroup);
    }
}

} // namespace
} // namespace kbe::test
