// Render combining: the registry and the per-scene manager (when it packs, what it leaves
// apart, which layouts share a package).

#include "Combining/RenderCombineFixture.h"

namespace kbe::test {
namespace {

// ---- Registry and manager ----------------------------------------------------------------------

TEST_F(RenderCombine, TheRegistryKeepsTheFirstManagerAndForgetsTheCurrentOneItDrops)
{
    // m_scene already has m_manager registered, so this second manager must be refused. The local
    // CRefPtr holds its one reference, and a count of 2 would mean the registry had kept it as
    // well.
    const CRefPtr<CRenderCmbManage> second = new CRenderCmbManage;
    Combining().AddRenderCmbManage(m_scene.get(), second.get());
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), m_manager);
    EXPECT_EQ(second->GetRefCount(), 1) << "the refused manager is not held";

    // Pack(0) has nothing to take but still makes m_manager the registry's current manager.
    // Without that step the null expected after RemoveRenderCmbManage would prove nothing.
    m_manager->Pack(0);
    EXPECT_EQ(Combining().GetCurrentViewRenderCmbManage(), m_manager);
    Combining().RemoveRenderCmbManage(m_scene.get());
    EXPECT_EQ(Combining().GetCurrentViewRenderCmbManage(), nullptr);
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr);

    // The scene gets a new manager so that Clear has an entry to drop. From here on the test asks
    // only the registry, because the entry behind m_manager was removed above.
    m_scene->GetOrCreateRenderCmbManage();
    Combining().Clear();
    EXPECT_FALSE(Combining().IsGlobalRenderCmbEnable()) << "clearing switches combining off";
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr);
    AddRenderable(3, 0);
    Combine();
    EXPECT_EQ(Combining().FindRenderCmbManage(m_scene.get()), nullptr) << "global combining off creates none";
}

TEST_F(RenderCombine, TheFrameStepPacksOnlyWhenMoreThanTheThresholdWait)
{
    m_manager->Pack(0);
    ASSERT_TRUE(m_manager->IsOnRenderableCombineMode()) << "even a pack with nothing to do";
    // The vector keeps the renderables alive. The pending set holds no reference to them, and a
    // renderable destroyed while waiting drops out of it, which would lower the counts below.
    std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
    for (std::uint64_t i = 0; i < CRenderCmbManage::c_threshold; ++i) {
        renderables.push_back(new CPrimitiveRenderable);
        m_manager->RequestRenderable(renderables.back().get());
    }
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), CRenderCmbManage::c_threshold);
    EXPECT_FALSE(m_manager->IsNeedFreeTimeAutoBatchRenderCombine());

    // The test for packing is strictly greater: exactly c_threshold waiting renderables stay
    // untouched, and this one more tips it. The limit of 600 then takes 600 of the 1001 in one
    // frame step and leaves 401.
    renderables.push_back(new CPrimitiveRenderable);
    m_manager->RequestRenderable(renderables.back().get());
    EXPECT_TRUE(m_manager->IsNeedFreeTimeAutoBatchRenderCombine());
    m_manager->SetAutoBatchRenderableNumLimitOnPaint(600);
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 401u) << "one frame takes at most the limit";
}

TEST_F(RenderCombine, BoxesAddedAfterTheFirstCombineAreCombinedOnceMoreThanTheThresholdArrive)
{
    AddRenderable(3, 3);
    Combine();
    ASSERT_EQ(Packages().size(), 1u);
    // These boxes are only attached to the scene and no test code requests them. The frame step
    // has to find them itself, which it does once their number passes the threshold.
    std::vector<CPrimitiveRenderable*> added;
    for (std::uint64_t i = 0; i < CRenderCmbManage::c_threshold; ++i)
        added.push_back(AddRenderable(3, 3));
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(PackageOf(added.front()), nullptr) << "1000 additions are not walked for";
    added.push_back(AddRenderable(3, 3));
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 0u);
    for (CPrimitiveRenderable* renderable : added)
        ASSERT_NE(PackageOf(renderable), nullptr);
    // The tree draws the new package; the new nodes are not drawn from its root.
    m_manager->UpdateRenderCmbProcess(false);
    // The package node has one child for each package, so the count is compared with Packages()
    // and holds however the boxes were split. The root keeps one child because every box is linked
    // by now.
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetPackageNode()->NumChildren(), Packages().size());
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), 1u) << "only the package node";
}

TEST_F(RenderCombine, APackTakesTheLowestAddressesUpToItsLimit)
{
    std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
    for (int i = 0; i < 5; ++i) {
        renderables.push_back(new CPrimitiveRenderable);
        m_manager->RequestRenderable(renderables.back().get());
    }
    m_manager->Pack(3);
    // Pack(3) takes waiting renderables in address order, so sorting the local pointers the same
    // way puts the three taken at 0 to 2 and the two still waiting at 3 and 4.
    std::sort(renderables.begin(), renderables.end(), [](const auto& a, const auto& b) { return a.get() < b.get(); });
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
    // The two left are the highest: requesting them again adds nothing.
    m_manager->RequestRenderable(renderables[3].get());
    m_manager->RequestRenderable(renderables[4].get());
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
}

TEST_F(RenderCombine, WithoutAPackerAPackOnlyEntersCombineMode)
{
    // With no packer the requests are still collected, so both renderables stay pending. The
    // memory report writes no text at all here, whereas a packer without collections still writes
    // its frame and zero totals.
    m_manager->SetPackStrategy(RCS_NO_PACKER);
    AddRenderable(3, 0);
    AddRenderable(3, 0);
    Combine();
    EXPECT_TRUE(m_manager->IsOnRenderableCombineMode());
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u);
    EXPECT_TRUE(Packages().empty());
    std::wostringstream report;
    EXPECT_EQ(m_manager->DumpMemoryInfo(report), 0u);
    EXPECT_TRUE(report.str().empty());
}

TEST_F(RenderCombine, OwnTransparentStateSetsAndStripsAreLeftApart)
{
    const CRefPtr<CStateSet> glass = new CStateSet;
    glass->SetSceneBlending(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA);
    ASSERT_TRUE(glass->IsTransparent());
    CPrimitiveRenderable* transparent = AddRenderable(3, 0, {}, glass.get());
    // AddRenderable makes a triangle list, so the strip type has to be set before Combine looks at
    // it. The plain renderable shows that a package is made even for a single member.
    CPrimitiveRenderable* strip = AddRenderable(4, 0);
    strip->SetPrimitiveType(OT_TRIANGLE_STRIP);
    CPrimitiveRenderable* plain = AddRenderable(3, 0);
    Combine();
    EXPECT_EQ(PackageOf(transparent), nullptr);
    EXPECT_EQ(PackageOf(strip), nullptr);
    ASSERT_NE(PackageOf(plain), nullptr);
    EXPECT_EQ(Packages().size(), 1u);

    // The frame step builds the tree: the two nodes are drawn from its root, the package from
    // the package node.
    m_manager->UpdateRenderCmbProcess(false);
    CRenderCmbTree* tree = m_manager->GetRenderCmbTree();
    ASSERT_NE(tree->GetPackageNode(), nullptr);
    EXPECT_EQ(tree->GetRootNode()->NumChildren(), 3u) << "two unsupported nodes and the package node";
    EXPECT_EQ(tree->GetPackageNode()->NumChildren(), 1u);
}

TEST_F(RenderCombine, KindsWithoutAPackageAreDrawnFromTheTree)
{
    // No package exists in this test, so no package node adds to the root's count: the one child
    // expected below is the stream's own node.
    auto* stream = new CStreamRenderable(false);
    auto* node = new CVisualNode;
    node->AddRenderable(stream);
    m_scene->AttachObject(node);
    Combine();
    EXPECT_EQ(PackageOf(stream), nullptr);
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), 1u) << "its node, drawn unchanged";
}

TEST_F(RenderCombine, LayoutsThatDifferInElementTypesDoNotShareAPackage)
{
    std::vector<CPrimitiveRenderable*> coloured;
    for (int i = 0; i < 3; ++i) {
        CPrimitiveRenderable* renderable = AddRenderable(3, 3);
        renderable->ModifyVertexDeclaration(
            CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL | CPrimitiveRenderable::PRA_COLOR, 0);
        renderable->SetColorArray(std::vector<CColor>(3, CColor(255, 0, 0)));
        coloured.push_back(renderable);
    }
    // The same semantics at the same offsets, the colour in the other packed order.
    CVertexBufferData* data = coloured[2]->GetVertexBufferData();
    // The change is made on a clone so that the declaration in use stays as it was. The assert can
    // then compare the two before the clone is put in its place.
    CVertexDeclaration* bytes = data->GetVertexDeclaration()->Clone();
    for (std::uint16_t i = 0; i < bytes->GetElementCount(); ++i) {
        const CVertexElement element = bytes->GetElement(i);
        // The other order is worked out for every element but applied to the diffuse one alone;
        // position and normal keep their types.
        const EnVertexElementType other = element.GetType() == VET_COLOUR_ARGB ? VET_COLOUR_ABGR : VET_COLOUR_ARGB;
        if (element.GetSemantic() == VES_DIFFUSE)
            bytes->ModifyElement(i, element.GetSource(), element.GetOffset(), other, VES_DIFFUSE);
    }
    ASSERT_NE(*bytes, *data->GetVertexDeclaration());
    data->SetVertexDeclaration(bytes);
    Combine();
    // Checked for null first, because two renderables without a package would also compare equal
    // in the next line.
    ASSERT_NE(PackageOf(coloured[0]), nullptr);
    EXPECT_EQ(PackageOf(coloured[0]), PackageOf(coloured[1]));
    EXPECT_NE(PackageOf(coloured[0]), PackageOf(coloured[2]));
}

} // namespace
} // namespace kbe::test
