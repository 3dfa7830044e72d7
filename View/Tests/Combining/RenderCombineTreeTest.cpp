// Render combining: the visitor that requests the scene's nodes and the combine tree the scene
// pass culls (its root, the package holder, unpack rendering).

#include "Combining/RenderCombineFixture.h"

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GLodBatchNode.h>
#include <Brannick/GLodNode.h>

namespace kbe::test {
namespace {

// ---- Visitor ------------------------------------------------------------------------------------

class TestLodBatchNode : public CLodBatchNode
{ };

class TestAutoTransformNode : public CAutoTransformNode
{ };

// One node of each sort goes below the scene root, then the tests look at two results: which
// renderables got a package and which nodes became children of the tree root. The root is read
// only after UpdateRenderCmbProcess, which follows the requests made by Combine.
TEST_F(RenderCombine, TheVisitorSkipsHiddenGroupsAndLeavesUncombinableNodesToTheTree)
{
    auto* hidden = new CGroupNode;
    hidden->SetVisible(false);
    m_scene->GetRootNode()->AddChild(hidden);
    auto* inHidden = new CVisualNode;
    hidden->AddChild(inHidden);

    auto* autoTransform = new TestAutoTransformNode;
    m_scene->GetRootNode()->AddChild(autoTransform);
    auto* belowAuto = new CVisualNode;
    // Hidden on its own account, yet still expected in the tree root below: a hidden group ends
    // the walk, a hidden visual node does not.
    belowAuto->SetVisible(false);
    autoTransform->AddChild(belowAuto);

    CPrimitiveRenderable* temporary = AddRenderable(3, 3);
    // The temporary mark is set through CVisualNode, hence the cast; the flag two lines on is set
    // on the plain scene node. Either one alone keeps a renderable out of the packages and sends
    // its node to the root instead.
    static_cast<CVisualNode*>(temporary->GetSceneNode())->SetTempNodeType(CVisualNode::TNT_TEMPORARY);
    CPrimitiveRenderable* flagged = AddRenderable(3, 3);
    flagged->GetSceneNode()->AddFlag(SNF_NOT_RENDER_COMBINED);
    CPrimitiveRenderable* plain = AddRenderable(3, 3);
    const CRefPtr<CVisualNode> lodBatch = new TestLodBatchNode;
    m_scene->GetRootNode()->AddChild(lodBatch.get());
    CPrimitiveRenderable* inLodGroup = AddRenderable(3, 3);
    // The counted reference carries the node through the move, since between DetachObject and the
    // LOD group's AddChild the scene no longer holds it.
    const CRefPtr<CVisualNode> inLodGroupNode = static_cast<CVisualNode*>(inLodGroup->GetSceneNode());
    m_scene->DetachObject(inLodGroupNode.get());
    auto* lodGroup = new CLodNode;
    lodGroup->AddChild(inLodGroupNode.get(), 0, 10);
    m_scene->GetRootNode()->AddChild(lodGroup);

    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(PackageOf(temporary), nullptr);
    EXPECT_EQ(PackageOf(flagged), nullptr);
    EXPECT_NE(PackageOf(plain), nullptr);
    EXPECT_EQ(inLodGroup->GetRenderCmbLinker(), nullptr) << "nothing below a LOD group is combined";
    // The root: the two marked nodes, the node below the auto-transform node, the LOD batch
    // node, the LOD group and the package holder; nothing of the hidden group.
    const std::vector<CSceneNode*> children = RootChildren(*m_manager->GetRenderCmbTree());
    const auto has = [&](const CSceneNode* node) {
        return std::find(children.begin(), children.end(), node) != children.end();
    };
    // Six hits by name and a count of six leave no room for anything else, so this also rules out
    // the node of `plain`, the auto-transform node itself and the node inside the LOD group.
    EXPECT_EQ(children.size(), 6u);
    EXPECT_TRUE(has(temporary->GetSceneNode()));
    EXPECT_TRUE(has(flagged->GetSceneNode()));
    EXPECT_TRUE(has(belowAuto));
    EXPECT_TRUE(has(lodBatch.get())) << "a LOD batch node is drawn plainly";
    EXPECT_TRUE(has(lodGroup)) << "and so is a LOD group, which picks its children as it is culled";
    EXPECT_TRUE(has(m_manager->GetRenderCmbTree()->GetPackageNode()));
    EXPECT_FALSE(has(inHidden));
}

// The second run meets a node with nothing left to combine. Taken for an uncombinable one, it
// would join the root beside the package holder, the count would go from 1 to 2, and its geometry
// would be drawn twice.
TEST_F(RenderCombine, ANodeWhoseRenderablesAreAllLinkedIsNeitherRequestedNorUnsupported)
{
    CPrimitiveRenderable* renderable = AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    const std::uint32_t children = m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren();
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), children);
    EXPECT_EQ(children, 1u) << "only the package holder";
    EXPECT_EQ(Packages().size(), 1u);
    EXPECT_NE(PackageOf(renderable), nullptr);
}

// ---- Tree ---------------------------------------------------------------------------------------

TEST_F(RenderCombine, TheTreeRootRefersToNodesWithoutAdoptingThem)
{
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    CPrimitiveRenderable* renderable = AddRenderable(3, 3, {4, 5, 6});
    CSceneNode* node = renderable->GetSceneNode();
    // Parent and box are noted before the add, because an ordinary AddChild would make the tree
    // root the new parent.
    CGroupNodeBase* parent = node->GetParent();
    const CBox3<float> box = node->GetBoundingBox();
    EXPECT_TRUE(tree.AddChild(node));
    // The result tells that the node is in the root, not that it was newly added, so a repeat also
    // returns true. RemoveChild differs: its second call finds nothing and returns false.
    EXPECT_TRUE(tree.AddChild(node));
    EXPECT_EQ(tree.GetRootNode()->NumChildren(), 1u) << "a double add keeps one child";
    EXPECT_EQ(node->GetParent(), parent);
    EXPECT_EQ(node->Scene(), m_scene.get());
    ASSERT_NE(node->GetAbsoluteTransform(nullptr), nullptr);
    // The translation still comes through the real parent chain, which is how a node drawn from
    // the tree keeps its place in the scene.
    EXPECT_EQ(node->GetAbsoluteTransform(nullptr)->GetTranslation(), CVec3<float>(4, 5, 6));
    EXPECT_EQ(node->GetBoundingBox().Min, box.Min);
    EXPECT_FALSE(tree.AddChild(nullptr));
    EXPECT_TRUE(tree.RemoveChild(node));
    EXPECT_FALSE(tree.RemoveChild(node));

    // Added again because the removal above emptied the root. As the sole child, the node decides
    // the root's box alone once it is hidden.
    EXPECT_TRUE(tree.AddChild(node));
    node->SetVisible(false);
    EXPECT_FALSE(tree.GetRootNode()->GetBoundingBox().IsValid()) << "hidden children do not count";
}

TEST_F(RenderCombine, ThePackageHolderComesWithTheFirstPlacementAndGoesWithClear)
{
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    EXPECT_EQ(tree.GetPackageNode(), nullptr);
    // A null package is refused, but the holder is made all the same, so callers cannot take a
    // present holder as a sign of a placed package.
    EXPECT_FALSE(tree.AddRenderCmbPackage(nullptr));
    ASSERT_NE(tree.GetPackageNode(), nullptr);
    tree.Clear();
    EXPECT_EQ(tree.GetPackageNode(), nullptr);
    EXPECT_EQ(tree.GetRootNode()->NumChildren(), 0u);

    AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    // Fetched anew, since Clear dropped the earlier holder; the ordinary run through the manager
    // makes another with the one package below it.
    ASSERT_NE(tree.GetPackageNode(), nullptr);
    EXPECT_EQ(tree.GetPackageNode()->NumChildren(), 1u);
}

TEST_F(RenderCombine, APackageRequestedAgainKeepsItsOneNode)
{
    CPrimitiveRenderable* renderable = AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    CSceneNode* placed = PackageOf(renderable)->GetSceneNode();
    // The request goes straight to the tree for a package that is already placed. Marking the tree
    // dirty comes before the update, so the repeated request is worked off in that update.
    tree.RequestRenderCmbPackage(PackageOf(renderable));
    m_manager->DirtyRenderCmbTree();
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(tree.GetPackageNode()->NumChildren(), 1u);
    // The same node under the same holder shows that the placed node was reused; the count of one
    // alone would also fit a node swapped for a new one.
    EXPECT_EQ(PackageOf(renderable)->GetSceneNode(), placed);
    EXPECT_EQ(placed->GetParent(), tree.GetPackageNode());
}

TEST_F(RenderCombine, AnUnpackRenderingPackagePutsItsMembersNodesIntoTheRoot)
{
    CPrimitiveRenderable* first = AddRenderable(3, 3);
    CPrimitiveRenderable* second = AddRenderable(3, 3);
    Combine();
    m_manager->UpdateRenderCmbProcess(false);
    CRenderCmbPackage* package = PackageOf(first);
    // Both renderables must share the package, or unpacking the one of `first` would say nothing
    // about the node of `second`.
    ASSERT_EQ(package, PackageOf(second));
    CRenderCmbTree& tree = *m_manager->GetRenderCmbTree();
    package->SetIsUnpackRendering(true);
    tree.RequestRenderCmbPackage(package);
    tree.BuildRenderCmbTree();
    const std::vector<CSceneNode*> children = RootChildren(tree);
    // The two members' nodes and the package holder, which was already in the root after the
    // update above.
    EXPECT_EQ(children.size(), 3u);
    EXPECT_NE(std::find(children.begin(), children.end(), first->GetSceneNode()), children.end());
    EXPECT_NE(std::find(children.begin(), children.end(), second->GetSceneNode()), children.end());
    package->SetIsUnpackRendering(false);
}

} // namespace
} // namespace kbe::test
