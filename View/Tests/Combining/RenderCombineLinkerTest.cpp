// Render combining: the linkers of primitive members (moves in place, hiding, unpacking and
// restoring, the lifetime of members).

#include "Combining/RenderCombineFixture.h"

namespace kbe::test {
namespace {

// ---- Linkers ------------------------------------------------------------------------------------

TEST_F(RenderCombine, MovesReTransformTheSliceInPlace)
{
    // Both renderables take the fixture's shared state set, so they can be packed together. The
    // member's local positions are (0,1,0), (1,1,0) and (2,1,0).
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3, {0, 5, 0});
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    const CRenderCmbLinker* linker = member->GetRenderCmbLinker();
    // The slice may begin anywhere in the merged buffer, so its start is asked of the linker and
    // added to each index below.
    const std::uint64_t start = linker->GetVertexStartInPackage();
    CSceneNode* node = member->GetSceneNode();
    // Two moves in a row show that each bake starts from the local positions and not from the last
    // result: vertex 0 must end at x = 2, where adding the moves up would give 3.
    node->SetPosition({1, 0, 0});
    node->SetPosition({2, 0, 0});
    EXPECT_EQ(PackageOf(member), package) << "a move keeps the member packed";
    const std::vector<CVec3<float>> positions = ReadElement(*package->GetVertexBufferData(), VES_POSITION);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(positions[start + i], CVec3<float>(float(i) + 2, 1, 0));
    EXPECT_EQ(linker->GetBakedMatrix(), *node->GetAbsoluteTransform(nullptr));

    // The member's own geometry still reads in its local space, and its node's box follows it.
    EXPECT_EQ(member->ComputeBoundingBoxImpl(), CBox3<float>({0, 1, 0}, {2, 1, 0}));
    EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({2, 1, 0}, {4, 1, 0}));
    CRenderOperation operation;
    member->GetRenderOperation(operation);
    // Vertex 1 reads x = 1 here, while the same vertex in the merged slice is at x = 3.
    EXPECT_EQ(ReadElement(*operation.vertexData, VES_POSITION)[1], CVec3<float>(1, 1, 0));
}

TEST_F(RenderCombine, HidingAMemberDrawsThePackageApartUntilItShowsAgain)
{
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3);
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    EXPECT_FALSE(package->IsUnPackRendering());
    member->GetSceneNode()->SetVisible(false);
    // The flag is read straight after the visibility change, with no frame or combine pass between
    // them.
    EXPECT_TRUE(package->IsUnPackRendering());
    EXPECT_EQ(PackageOf(member), package);
    member->GetSceneNode()->SetVisible(true);
    EXPECT_FALSE(package->IsUnPackRendering());
}

TEST_F(RenderCombine, OtherEditsUnpackAndRestoreTheMembersOwnData)
{
    // The offset of 4 keeps baked and local positions apart: the slice holds x = 4 to 6, so
    // reading 0 to 2 after unpacking proves a real restore.
    CPrimitiveRenderable* member = AddRenderable(3, 3, {4, 0, 0});
    CPrimitiveRenderable* sibling = AddRenderable(3, 3);
    Combine();
    ASSERT_NE(PackageOf(member), nullptr);
    // Replacing the shared state set is an edit that can't be patched into the slice as a move
    // can.
    member->SetStateSet(new CStateSet);
    EXPECT_EQ(PackageOf(member), nullptr);
    EXPECT_EQ(PackageOf(sibling), nullptr) << "the whole package unpacks";
    EXPECT_TRUE(Packages().empty()) << "the emptied package leaves its collection";
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 2u) << "both wait to be packed again";

    std::vector<CVec3<float>> positions;
    member->GetVertexArray(positions);
    EXPECT_EQ(positions, (std::vector<CVec3<float>>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}})) << "back in local space";
    std::vector<unsigned> indices;
    member->GetIndexArray(indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(member->GetIndexBuffer()->GetType(), BT_MAIN_MEMORY);
    EXPECT_EQ(member->GetIndexBuffer()->GetIndexBit(), IB_32BIT);
}

TEST_F(RenderCombine, WithoutRestoringAnUnpackedMemberKeepsViewingTheMergedBuffers)
{
    m_scene->SetRestoreData(false);
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    AddRenderable(3, 3);
    Combine();
    CRenderCmbPackage* package = PackageOf(member);
    ASSERT_NE(package, nullptr);
    // The reference is taken before the edit unpacks the package, and it keeps the buffer alive so
    // that the pointer comparison at the end is meaningful.
    const CRefPtr<CVertexBuffer> merged = package->GetVertexBufferData()->GetVertexBufferBinding()->GetBuffer(0);
    member->SetStateSet(new CStateSet);
    EXPECT_EQ(PackageOf(member), nullptr);
    CRenderOperation operation;
    member->GetRenderOperation(operation);
    EXPECT_EQ(operation.vertexData->GetVertexBufferBinding()->GetBuffer(0).get(), merged.get());
}

TEST_F(RenderCombine, ADestroyedMemberLeavesItsPackageAndEveryWaitingSet)
{
    CPrimitiveRenderable* member = AddRenderable(3, 3);
    CPrimitiveRenderable* sibling = AddRenderable(3, 3);
    Combine();
    ASSERT_NE(PackageOf(member), nullptr);
    // Edits are not heard while global combining is off: the member goes without telling.
    Combining().SetIsEnableGlobalRenderCmb(false);
    // The test has only a raw pointer to the member, so it must not be used after this line.
    m_scene->GetRootNode()->RemoveChild(member->GetSceneNode());
    Combining().SetIsEnableGlobalRenderCmb(true);
    EXPECT_EQ(PackageOf(sibling), nullptr) << "the package no longer matches its members";
    // Only the sibling waits; the destroyed member must not be counted.
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 1u);

    // A renderable destroyed while waiting leaves the pending set.
    CRefPtr<CPrimitiveRenderable> waiting = new CPrimitiveRenderable;
    // The request must not keep the renderable alive: the reset drops the test's reference, and
    // the count has to come back to 1, the sibling.
    m_manager->RequestRenderable(waiting.get());
    waiting.reset();
    EXPECT_EQ(m_manager->GetPendingRenderableNum(), 1u);
    // The sibling is packed again although no partner is left for it.
    m_scene->RenderableReCombine();
    EXPECT_NE(PackageOf(sibling), nullptr);
    // No expectation follows; the update just has to run through after two renderables have been
    // destroyed.
    m_manager->UpdateRenderCmbProcess(false);
}

} // namespace
} // namespace kbe::test
