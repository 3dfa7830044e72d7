// Instance batches and the instance package manager: which batches join instanced draws and
// which draw on their own, how the manager fills, reuses, grows and frees its instanced
// renderables, the instance matrices the draws carry, and the independent kind beside them.

#include "Support/SceneGenerator.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"
#include "Support/TestDraws.h"
#include "Support/TestShaders.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitorMT.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GIndependentBatch.h>
#include <Brannick/GInstanceBatch.h>
#include <Brannick/GInstancePackageManager.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexDeclaration.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Lies flat in the plane z = 0, which the picking test relies on for its distances.
const std::vector<CVec3<float>> c_triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const unsigned c_indices[] = {0, 1, 2};

/// The world matrix an instance carries, read back from its four float4 attributes.
CMatrix4<float> InstanceMatrix(const test::DrawnVertex& instance)
{
    // Each attribute is one row of 16 bytes, so row k lands at m + 4k. The rows are taken in the
    // order in which the vertex lists its attributes, and the count afterwards proves that the
    // matrix was filled completely.
    CMatrix4<float> matrix;
    std::size_t row = 0;
    for (const auto& [semantic, bytes] : instance) {
        EXPECT_GE(semantic, VES_TEXTURE_COORDINATES);
        std::memcpy(matrix.m + 4 * row++, bytes.data(), 16);
    }
    EXPECT_EQ(row, 4u);
    return matrix;
}

// Fixture in which batches share one mesh source, the condition for drawing them together. A test
// adds users, runs Frame, then looks at the queue, the package or the recorded draws.
class InstanceBatch : public ::testing::Test
{
protected:
    // The source gets two state sets: the plain one for batches drawn on their own and the one
    // with a program for instanced draws. Batches that set neither themselves work with these.
    InstanceBatch() : m_scene(new CScene)
    {
        m_instanceStates = InstancingStates();
        m_source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
        m_source->Initialise(c_triangle.data(), 3, nullptr, nullptr, nullptr, nullptr, c_indices, 3);
        m_source->SetStateSet(m_opaque.get());
        m_source->SetInstanceStateSet(m_instanceStates.get());
        m_collection.renderPool = &m_queue;
    }

    /// A state set with a program to place the instances.
    CRefPtr<CStateSet> InstancingStates()
    {
        // Every call makes a new object, and packages are looked up by state set, so two calls
        // give two sets that never share an instanced draw.
        CRefPtr<CStateSet> states = new CStateSet;
        states->SetShaderProgram(new test::CTestShaderProgram(L"instancing", m_shaderLog));
        return states;
    }

    /// A batch node at x that draws the shared source.
    CBatchRenderable* AddUser(float x, const CRefPtr<CRenderSource>& source = nullptr)
    {
        return AddUserAt({x, 0, 0}, source);
    }

    /// Attached once it has its geometry, so that the octree files it by its box.
    CBatchRenderable* AddUserAt(const CVec3<float>& position, const CRefPtr<CRenderSource>& source = nullptr)
    {
        CRefPtr<CBatchNode> node = new CBatchNode;
        node->SetPosition(position);
        // The node's place in m_nodes is its place in the frame, so tests can expect instance i to
        // be the i-th user added.
        m_nodes.push_back(node);
        CBatchRenderable* batch = node->CreateBatchRenderable();
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
        // Both branches need the same pointer type, hence the explicit conversion of the mesh
        // source to its base.
        batch->SetRenderSource(source ? source : CRefPtr<CRenderSource>(m_source.get()));
        m_scene->AttachObject(node.get());
        return batch;
    }

    // The manager that batches file with as long as the collection names no package set of its
    // own.
    CInstancePackageManager& Manager() { return *CInstancePackageManager::GetInstance(); }

    /// One frame of the first `visible` nodes (all by default): processing, the manager's
    /// clear, the nodes' queueing and the manager's queueing.
    void Frame(std::size_t visible = ~std::size_t(0))
    {
        // The order matters: packing applies changes made to batches since the last frame, the
        // manager's clear must come before the nodes file their instances, and the manager can
        // queue its renderables only once those lists are full.
        m_scene->PackBatchPackage();
        m_queue.Clear();
        Manager().Clear();
        for (std::size_t i = 0; i < m_nodes.size() && i < visible; ++i)
            m_nodes[i]->AddToRender(&m_collection);
        Manager().AddToRender(&m_queue);
    }

    // The pointers lead into m_queue, so they hold only until the queue is next cleared or filled.
    std::vector<const QueuedRenderable*> Queued(unsigned group) const
    {
        std::vector<const QueuedRenderable*> entries;
        for (int i = 0; i < m_queue.GetRenderableCount(group); ++i)
            entries.push_back(&m_queue.GetRenderable(group, unsigned(i)));
        return entries;
    }

    /// Draws what the frame queued in a group on the recording device.
    std::vector<test::CRecordedDraw> Draw(unsigned group = RENDER_QUEUE_OPAQUE)
    {
        // A new device for each call, so the result holds just this group's draws, in queue order.
        // Frame has to run first; otherwise the queue still holds the frame before.
        test::CDrawRecordingDevice device(m_backend.Log());
        for (const QueuedRenderable* entry : Queued(group))
            entry->renderable->Render(&device);
        return device.Draws();
    }

    // A package is found by three things together: instance state set, primitive type and the
    // source's identity. The result is null if no such package exists, so tests assert it before
    // they use it.
    CInstancePackage* Package(const CStateSet* states = nullptr, EnPrimitiveType type = OT_TRIANGLE_LIST)
    {
        return Manager().FindPackage(states ? states : m_instanceStates.get(), type, m_source->GetIdentity());
    }

    // Constructed first and destroyed last, so the sources, scene and nodes below have a backend
    // for their whole life.
    CTestBackend m_backend;
    std::shared_ptr<test::CCallLog> m_shaderLog = std::make_shared<test::CCallLog>();
    CRefPtr<CStateSet> m_opaque = new CStateSet;
    CRefPtr<CStateSet> m_instanceStates;
    CRefPtr<CMeshSource> m_source;
    CRefPtr<CScene> m_scene;
    std::vector<CRefPtr<CBatchNode>> m_nodes;
    CRenderQueue m_queue{-1};
    // Its instancePackages pointer stays null except in the test on scene passes, which points it
    // at one pass's lists.
    CVisibleObjectCollection m_collection;
};

// Instances of a source in GPU buffers enter the octree by the source's box, which is read
// from the GPU once for all of them.
TEST_F(InstanceBatch, NodesOfOneSourceInGpuBuffersReadItsBoxOnce)
{
    // Switched on before the renderable is made, so that its vertices go into a GPU buffer and
    // reading them back needs a lock that the log can count.
    m_backend.BufferManager().SetIsVBOEnabled(true);
    const CRefPtr<CPrimitiveRenderable> onGpu = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, true);
    onGpu->SetVertexArray({{0, 0, 0}, {1, 2, 3}, {-1, 0, 1}}, false);
    const CRefPtr<CMeshSource> source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
    source->Initialise(onGpu->GetVertexBufferData(), nullptr);
    // Drops the calls made while the buffers were set up; what is counted below comes only from
    // placing the nodes and asking for their boxes.
    m_backend.Log().Clear();
    for (int i = 0; i < 50; ++i)
        AddUser(float(i) * 4, source.get());
    // The three vertices span (-1, 0, 0) to (1, 2, 3), moved along x by four per node: node 2 gets
    // 7 to 9.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(m_nodes[std::size_t(i)]->GetBoundingBox(),
                  CBox3<float>({float(i) * 4 - 1, 0, 0}, {float(i) * 4 + 1, 2, 3}));
    EXPECT_EQ(m_backend.Log().Count("LockImpl"), 1);
}

// With 1025 users, the first renderable is full at 1024 and the last user opens a second one. The
// users stand at x = 0, 1, 2 and so on, so an instance's translation tells which user it is.
TEST_F(InstanceBatch, ThousandTwentyFourInstancesFillOneDrawAndTheNextStartsAnother)
{
    for (int i = 0; i < 1025; ++i)
        AddUser(float(i));
    Frame();
    ASSERT_EQ(m_nodes[0]->GetRenderable(0)->IsBatchRenderable(), true);
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].instanceCount, 1024u);
    EXPECT_EQ(draws[1].instanceCount, 1u);
    EXPECT_EQ(draws[0].instanceStepRate, 1u);
    // Were a node's matrix set here as well, every instance would be transformed twice.
    EXPECT_EQ(draws[0].world, CMatrix4<float>()) << "the matrices come from the instance stream";
    ASSERT_EQ(draws[0].instances.size(), 1024u);
    EXPECT_EQ(InstanceMatrix(draws[0].instances[7]).GetTranslation(), CVec3<float>(7, 0, 0));
    // User 1024 is the first instance of the second draw, so no user was lost or repeated at the
    // boundary.
    EXPECT_EQ(InstanceMatrix(draws[1].instances[0]).GetTranslation(), CVec3<float>(1024, 0, 0));
    EXPECT_EQ(draws[1].vertices.size(), 3u);
    EXPECT_TRUE(Queued(RENDER_QUEUE_TRANSPARENT).empty());

    // The next frame with three of them reuses the first renderable and skips the second.
    Frame(3);
    // The package keeps both renderables although three instances need just one; the empty second
    // one must not be queued, or it would add a draw without instances.
    ASSERT_NE(Package(), nullptr);
    EXPECT_EQ(Package()->renderables.size(), 2u);
    const auto fewer = Draw();
    ASSERT_EQ(fewer.size(), 1u);
    EXPECT_EQ(fewer[0].instanceCount, 3u);
    EXPECT_EQ(Queued(RENDER_QUEUE_OPAQUE)[0]->renderable, Package()->renderables[0].get());

    // A frame without instances queues nothing and keeps the renderables.
    Frame(0);
    EXPECT_EQ(m_queue.GetRenderableCount(), 0);
    EXPECT_EQ(Package()->renderables.size(), 2u);
}

// Runs frames of 3, 2, 5 and 3 instances, for which the buffer holds 3, 3, 5 and 5.
TEST_F(InstanceBatch, TheInstanceBufferGrowsToTheInstancesAndNeverShrinks)
{
    for (int i = 0; i < 5; ++i)
        AddUser(float(i));
    // Asks the renderable anew each time, because growing may put another buffer in place of the
    // old one.
    const auto bufferSize = [&] { return Package()->renderables[0]->GetInstanceBuffer()->GetElementNum(); };
    Frame(3);
    // Holding a reference keeps this buffer alive, so the pointer comparison below can't be fooled
    // by a new buffer at the same address.
    const CRefPtr<CVertexBuffer> first = Package()->renderables[0]->GetInstanceBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(bufferSize(), 3u);
    // Four rows of four floats make 64 bytes, and the step rate of one moves on to the next matrix
    // with each instance.
    EXPECT_EQ(first->GetElementSize(), 64u);
    EXPECT_EQ(first->GetInstanceDataStepRate(), 1u);
    EXPECT_EQ(first->GetType(), BT_MAIN_MEMORY);
    Frame(2);
    EXPECT_EQ(Package()->renderables[0]->GetInstanceBuffer(), first) << "room enough";
    Frame(5);
    EXPECT_EQ(bufferSize(), 5u);
    Frame(3);
    EXPECT_EQ(bufferSize(), 5u);
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    // The buffer still has room for five matrices, so the draw has to take its count from this
    // frame's list and not from the buffer's size.
    EXPECT_EQ(draws[0].instanceCount, 3u) << "only the instances of this frame are drawn";
}

// Uses a source with one set of texture coordinates and no indices, since the rows must be
// numbered after the sets that are already there.
TEST_F(InstanceBatch, TheInstancedDeclarationAddsFourRowsInTheNextStreamAndSets)
{
    const CColor colours[3];
    const CVec2<float> coordinates[3];
    // Replaces the fixture's source, so AddUser and Package work with this one from here on.
    m_source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
    m_source->Initialise(c_triangle.data(), 3, nullptr, coordinates, colours, nullptr, nullptr, 0);
    m_source->SetInstanceStateSet(m_instanceStates.get());
    AddUser(0);
    AddUser(1);
    Frame();
    const CVertexBufferData& data = Package()->renderables[0]->GetVertexData();
    const CVertexDeclaration* source = m_source->GetVertexData()->GetVertexDeclaration();
    const CVertexDeclaration* instanced = data.GetVertexDeclaration();
    ASSERT_EQ(instanced->GetElementCount(), source->GetElementCount() + 4);
    for (std::uint16_t row = 0; row < 4; ++row) {
        const CVertexElement& element = instanced->GetElement(std::uint16_t(source->GetElementCount() + row));
        // One past the highest stream of the source, so the matrices can't collide with a vertex
        // stream. The rows start at bytes 0, 16, 32 and 48.
        EXPECT_EQ(element.GetSource(), source->GetMaxSource() + 1);
        EXPECT_EQ(element.GetOffset(), 16u * row);
        EXPECT_EQ(element.GetType(), VET_FLOAT4);
        EXPECT_EQ(element.GetSemantic(), VES_TEXTURE_COORDINATES);
        // The source's coordinates take index 0, so the rows take 1 to 4; starting at 0 would give
        // two elements the same semantic and index.
        EXPECT_EQ(element.GetIndex(), 1 + row) << "after the source's one set";
    }
    // Unindexed geometry draws unindexed.
    CRenderOperation operation;
    Package()->renderables[0]->GetRenderOperation(operation);
    EXPECT_FALSE(operation.useIndexes);
    EXPECT_EQ(operation.indexData, nullptr);
    EXPECT_EQ(operation.instanceCount, 2u);
}

// Four users of one source that differ in a single part of the package key: two agree in
// everything, one has another state set, one another primitive type.
TEST_F(InstanceBatch, OtherInstanceStateSetsAndPrimitiveTypesDrawApart)
{
    AddUser(0);
    AddUser(1);
    CBatchRenderable* restyled = AddUser(2);
    CBatchRenderable* lines = AddUser(3);
    const CRefPtr<CStateSet> other = InstancingStates();
    // Packed before the changes, so they meet batches that were already processed once, and the
    // next frame has to sort them anew.
    m_scene->PackBatchPackage();
    restyled->SetInstanceStateSet(other.get());
    lines->SetPrimitiveType(OT_LINE_LIST);
    Frame();
    // Two plain users share a package, and the restyled batch and the line batch get one each,
    // which makes three packages and three draws.
    EXPECT_EQ(Manager().GetPackageCount(), 3u);
    ASSERT_NE(Package(), nullptr);
    EXPECT_EQ(Package()->renderables[0]->GetBatches().size(), 2u);
    ASSERT_NE(Package(other.get()), nullptr);
    ASSERT_NE(Package(m_instanceStates.get(), OT_LINE_LIST), nullptr);
    EXPECT_EQ(Package(m_instanceStates.get(), OT_LINE_LIST)->renderables[0]->PrimitiveType(), OT_LINE_LIST);
    EXPECT_EQ(Draw().size(), 3u);
    for (const QueuedRenderable* entry : Queued(RENDER_QUEUE_OPAQUE))
        EXPECT_EQ(entry->stateSet, entry->renderable->GetStateSet()) << "queued with the instance state set";
}

// Where each batch goes: the manager, or the collection with which state set in which group.
TEST_F(InstanceBatch, OnlyOpaqueBatchesDrawnNormallyJoinTheInstancedDraw)
{
    // Selection, transparency or a temporary state set changes how one batch looks, which a draw
    // shared with other instances can't express, so such a batch has to leave it.
    const CRefPtr<CStateSet> transparent = new CStateSet;
    transparent->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    const CRefPtr<CStateSet> restyle = new CStateSet;
    const CRefPtr<CStateSet> plain = new CStateSet;
    // The expected state set is given as a function because it is asked for only after the case
    // has changed its batch. Cases that stay instanced never ask and leave it null.
    struct Case
    {
        const char* name;
        std::function<void(CBatchRenderable&)> set;
        bool instanced;
        unsigned group;
        std::function<const CStateSet*()> queuedWith;
    };
    const Case cases[] = {
        {"opaque", [](auto&) {}, true, 0, nullptr},
        {"transparent", [&](auto& b) { b.SetStateSet(transparent.get()); }, false, RENDER_QUEUE_TRANSPARENT,
         [&] { return transparent.get(); }},
        {"selected", [](auto& b) { b.SetSelectEnable(true); }, false, RENDER_QUEUE_OPAQUE,
         [&] { return m_scene->GetSelectStateSet(false); }},
        {"temporary state set", [&](auto& b) { b.SetTempStateSetEnable(true, restyle.get()); }, false,
         RENDER_QUEUE_OPAQUE, [&] { return restyle.get(); }},
        {"temporary state set of null", [](auto& b) { b.SetTempStateSetEnable(true, nullptr); }, true, 0, nullptr},
        {"no program to place instances", [&](auto& b) { b.SetInstanceStateSet(plain.get()); }, false,
         RENDER_QUEUE_OPAQUE, [&] { return m_opaque.get(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_nodes.clear();
        // Packages outlive the nodes of the previous case, and the package counts below must start
        // from zero.
        Manager().FreeAll();
        CBatchRenderable* batch = AddUser(0);
        AddUser(1);
        // Packed twice: first to turn the batch into an instance batch, which the assertion
        // confirms, then again so that the case's change takes effect.
        m_scene->PackBatchPackage();
        ASSERT_EQ(batch->GetBatchImplement()->GetBatchType(), BT_INSTANCE);
        c.set(*batch);
        m_scene->PackBatchPackage();
        // Written out instead of calling Frame, because the manager's own queueing is left out: an
        // instanced batch then leaves the queue empty, and one drawn alone is its only entry.
        m_queue.Clear();
        Manager().Clear();
        // Only the first node is queued; the second user stays out so that the counts speak for
        // the tested batch alone.
        m_nodes[0]->AddToRender(&m_collection);
        auto* implement = static_cast<CInstanceBatch*>(batch->GetBatchImplement());
        // The batch's own answer must agree with where it really went.
        EXPECT_EQ(implement->IsInstanced(m_collection), c.instanced);
        if (c.instanced) {
            EXPECT_EQ(m_queue.GetRenderableCount(), 0) << "never reaches the collection itself";
            ASSERT_EQ(Manager().GetPackageCount(), 1u);
            continue;
        }
        EXPECT_EQ(Manager().GetPackageCount(), 0u);
        ASSERT_EQ(m_queue.GetRenderableCount(int(c.group)), 1);
        const QueuedRenderable& entry = m_queue.GetRenderable(c.group, 0);
        EXPECT_EQ(entry.stateSet, c.queuedWith());
        // The implementation is itself the queued renderable. The cast to the base comes first so
        // that both sides compare as the same pointer type.
        EXPECT_EQ(entry.renderable, static_cast<CRenderable*>(implement));
        EXPECT_EQ(batch->GetRenderingStateSet(0), c.queuedWith());
        // Drawn on its own under its node's matrix.
        test::CDrawRecordingDevice device(m_backend.Log());
        entry.renderable->Render(&device);
        ASSERT_EQ(device.Draws().size(), 1u);
        EXPECT_EQ(device.Draws()[0].instanceCount, 1u);
    }
}

// Switches four instanced users to the independent kind: they share the source but no draw, and
// each takes its position from the draw's world matrix instead of an instance stream.
TEST_F(InstanceBatch, IndependentBatchesDrawOneByOneAndLeaveTheInstancedDraw)
{
    std::vector<CBatchRenderable*> batches;
    for (int i = 0; i < 4; ++i)
        batches.push_back(AddUser(float(i)));
    Frame();
    ASSERT_EQ(Draw().size(), 1u);
    for (CBatchRenderable* batch : batches)
        batch->SetBatchType(BT_INDEPENDENT);
    Frame();
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 4u) << "one draw per user of the source";
    for (std::size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].instanceCount, 1u);
        EXPECT_EQ(draws[i].instanceStepRate, 0u);
        EXPECT_EQ(draws[i].world.GetTranslation(), CVec3<float>(float(i), 0, 0));
    }
    // The package itself survives as idle, but its list was cleared at the start of the frame and
    // no batch filed itself again.
    EXPECT_TRUE(Package()->renderables[0]->GetBatches().empty());

    // Every kind answers a reference matrix; the independent one draws by the one given.
    batches[0]->SetSelectEnable(true);
    EXPECT_EQ(batches[0]->GetRenderingStateSet(0), m_opaque.get()) << "selection changes nothing";
    EXPECT_EQ(*batches[0]->GetRefTransform(), CMatrix4<float>());
    // The kind changes without a frame in between, and the calls below already answer for the new
    // one.
    batches[1]->SetBatchType(BT_INSTANCE);
    EXPECT_EQ(*batches[1]->GetRefTransform(), CMatrix4<float>());
    test::CDrawRecordingDevice device(m_backend.Log());
    CMatrix4<float> moved;
    // A shift that no node here has, so a draw carrying it can only have got it from the caller.
    moved.SetTranslation({0, 5, 0});
    batches[0]->RefRender(&device, &moved, 0, nullptr);
    batches[1]->RefRender(&device, &moved, 0, nullptr);
    ASSERT_EQ(device.Draws().size(), 2u);
    EXPECT_EQ(device.Draws()[0].world, moved);
    EXPECT_EQ(device.Draws()[1].world, CMatrix4<float>()) << "an instance batch draws by the identity";
}

// Initialising the same source again must also renew the geometry that the package's renderables
// took from it; otherwise they would go on drawing the old triangle.
TEST_F(InstanceBatch, NewGeometryOfTheSourceReachesTheInstancedDraw)
{
    AddUser(0);
    AddUser(1);
    Frame();
    ASSERT_EQ(Draw()[0].vertices.size(), 3u);
    const std::vector<CVec3<float>> quad{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const unsigned indices[] = {0, 1, 2, 0, 2, 3};
    m_source->Initialise(quad.data(), 4, nullptr, nullptr, nullptr, nullptr, indices, 6);
    Frame();
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 6u);
    float x = 0;
    // Drawn vertex 2 is corner (1, 1, 0) of the quad. In the old triangle it was (0, 1, 0), so x =
    // 1 tells the new data from the old.
    std::memcpy(&x, draws[0].vertices[2].at(VES_POSITION).data(), sizeof x);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(draws[0].instanceCount, 2u);
}

// Covers the two ways a package ends: too many clears without use, or the clearing of its scene.
TEST_F(InstanceBatch, IdlePackagesAndThoseOfAClearedSceneAreFreed)
{
    AddUser(0);
    AddUser(1);
    Frame();
    ASSERT_EQ(Manager().GetPackageCount(), 1u);
    // The frame's own clear came before its instances, so this loop makes exactly the allowed
    // number of idle clears. One more frees the package.
    for (std::uint64_t i = 0; i < CInstancePackageManager::c_idleClears; ++i)
        Manager().Clear();
    EXPECT_EQ(Manager().GetPackageCount(), 1u) << "kept for the frames to come";
    Manager().Clear();
    EXPECT_EQ(Manager().GetPackageCount(), 0u);

    Frame();
    ASSERT_EQ(Manager().GetPackageCount(), 1u);
    // Taken while package and batches still hold the source, as the value the count must fall
    // below.
    const int sourceReferences = m_source->GetRefCount();
    m_nodes.clear();
    m_scene->Clear();
    EXPECT_EQ(Manager().GetPackageCount(), 0u);
    EXPECT_LT(m_source->GetRefCount(), sourceReferences) << "the package let its source go";
}

// Each scene pass fills and empties its own lists: one pass's frames, however many, leave
// another pass's draws and packages alone, and a pass that goes takes its packages along.
TEST_F(InstanceBatch, EveryScenePassKeepsItsOwnListsUntilItGoes)
{
    AddUser(0);
    AddUser(1);
    // A pass is known by an address alone, so two integers of equal value still stand for two
    // passes.
    const int mainPass = 0, otherPass = 0;
    CInstancePackageSet& mainLists = Manager().GetPassPackages(&mainPass);
    CInstancePackageSet& otherLists = Manager().GetPassPackages(&otherPass);
    ASSERT_NE(&mainLists, &otherLists);
    ASSERT_EQ(&Manager().GetPassPackages(&mainPass), &mainLists);
    m_scene->PackBatchPackage();
    // From here the batches file with this pass's lists instead of the manager's own.
    m_collection.instancePackages = &mainLists;
    mainLists.Clear();
    for (const CRefPtr<CBatchNode>& node : m_nodes)
        node->AddToRender(&m_collection);
    // The loop bound is inclusive, which makes one clear more than an idle package survives. If
    // the passes shared lists or idle counts, the main pass's package would be gone.
    for (std::uint64_t i = 0; i <= CInstancePackageSet::c_idleClears; ++i)
        otherLists.Clear();
    Manager().Clear();
    mainLists.AddToRender(&m_queue);
    const std::vector<test::CRecordedDraw> draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].instanceCount, 2u);
    EXPECT_EQ(otherLists.GetPackageCount(), 0u);
    // The manager counts the packages of its passes too: the one found here belongs to the main
    // pass.
    EXPECT_EQ(Manager().GetPackageCount(), 1u);

    // Releasing a pass frees its lists, so mainLists must not be used afterwards, and the
    // collection's pointer to them is reset below.
    Manager().ReleasePass(&mainPass);
    EXPECT_EQ(Manager().GetPackageCount(), 0u);
    m_collection.instancePackages = nullptr;
    // The key is the address of a local variable. Left registered, it could later match an
    // unrelated object at the same address.
    Manager().ReleasePass(&otherPass);
}

// IsLocked answers whether somebody other than the asker holds the lock: with owner 7, it is false
// for 7 and true for 8. Without an owner it is false for both.
TEST_F(InstanceBatch, TheLockOnlyRecordsAnOwner)
{
    // A manager of its own, so the shared one is left without an owner.
    CInstancePackageManager manager;
    EXPECT_FALSE(manager.IsLocked(7));
    manager.Lock(7);
    EXPECT_FALSE(manager.IsLocked(7));
    EXPECT_TRUE(manager.IsLocked(8));
    manager.Unlock();
    EXPECT_FALSE(manager.IsLocked(7));
    EXPECT_FALSE(manager.IsLocked(8));
}

// A pick on a scaled node answers in world units: the distance along the world ray and a
// unit normal, so that hits of differently scaled nodes compare.
TEST_F(InstanceBatch, PicksOnAScaledNodeAnswerInWorldUnits)
{
    // The ray starts 10 above the triangle's plane. In the node's own space, shrunk by the scale
    // of 2, that is only 5, so an answer left in local units would show at once.
    CBatchRenderable* batch = AddUser(0);
    AddUser(1);
    m_scene->PackBatchPackage();
    m_nodes[0]->SetScale({0, 0, 0}, {2, 2, 2});
    // Scaled, the triangle reaches from the origin to 2 along x and y, so (0.25, 0.25) lies well
    // inside it.
    const CRay3f ray({0.25f, 0.25f, 10}, {0.25f, 0.25f, -10});
    RaySceneQueryResult result;
    ASSERT_TRUE(batch->CheckIntersectImplEX(ray, result, 0, 0));
    EXPECT_FLOAT_EQ(result.distance, 10.0f);
    EXPECT_NEAR(result.hitPoint.z, 0.0f, 1e-6f);
    EXPECT_NEAR(result.hitNormal.Length(), 1.0f, 1e-6f);
    // A nearer hit already recorded stays.
    RaySceneQueryResult nearer;
    // Nearer than the hit at 10, so the call has to report no hit and leave the record as it is.
    nearer.distance = 9.0f;
    EXPECT_FALSE(batch->CheckIntersectImplEX(ray, nearer, 0, 0));
    EXPECT_EQ(nearer.distance, 9.0f);
}

// Eight cull workers meet the instance batches at once; each is filed exactly once, by the
// walking thread (ThreadSanitizer watches the manager).
TEST_F(InstanceBatch, CullWorkersHandTheirInstancesToTheWalkingThread)
{
    // A grid of 40 by 40 gives 1600 instances, more than one renderable holds.
    constexpr int c_side = 40;
    // Geometry with depth: flat boxes stay in the octree's root, where no worker goes.
    const std::vector<CVec3<float>> tetrahedron{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const unsigned faces[] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    m_source = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
    m_source->Initialise(tetrahedron.data(), 4, nullptr, nullptr, nullptr, nullptr, faces, 12);
    m_source->SetInstanceStateSet(m_instanceStates.get());
    test::CGeneratedScene bounds;
    for (int i = 0; i < c_side * c_side; ++i) {
        AddUserAt({float(i % c_side) * 10.0f, float(i / c_side) * 10.0f, 0});
        // Moves the node from where attaching put it to directly below the octree's root node. The
        // reference in m_nodes keeps it alive between the two calls.
        m_scene->DetachObject(m_nodes.back().get());
        m_scene->GetRootOcttreeNode()->AddChild(m_nodes.back().get());
    }
    // Covers the whole grid, whose last boxes end at 391, so the camera aimed at it culls none of
    // the instances and the expected count is exact.
    bounds.bounds = CBox3<float>({0, 0, 0}, {c_side * 10.0f, c_side * 10.0f, 1});
    const CRefPtr<CCamera> camera = new CCamera;
    test::AimAtAll(*camera, bounds);
    m_scene->PackBatchPackage();
    // Without child nodes in the octree the workers would have nothing to walk, and the test would
    // pass without testing them.
    ASSERT_GT(m_scene->GetRootOcttreeNode()->GetOctTree().GetRootNode()->NumChildren(), 0u);
    CFrustum frustum;
    CCameraHelper::GetFullFrustum(camera.get(), frustum);
    CCullVisitorMT visitor;
    // Several frames with one visitor, so that state left over from one walk would show in the
    // next.
    for (int frame = 0; frame < 3; ++frame) {
        m_queue.Clear();
        Manager().Clear();
        visitor.SetEyePoint(camera->Position());
        visitor.SetFrustum(frustum);
        visitor.SetRenderQueue(&m_queue);
        visitor.BeginStatisticsOnce();
        m_scene->GetRootNode()->AcceptVisitor(&visitor);
        // Queues only after the walk has returned, when the workers' instances have been handed
        // over and filed.
        Manager().AddToRender(&m_queue);
        std::size_t instances = 0;
        // A batch that was lost or filed twice would move the sum away from 1600.
        for (const auto& renderable : Package()->renderables)
            instances += renderable->GetBatches().size();
        EXPECT_EQ(instances, std::size_t(c_side * c_side));
        // 1600 instances fill one renderable with 1024 and a second with the remaining 576.
        EXPECT_EQ(m_queue.GetRenderableCount(), 2);
    }
}

} // namespace
} // namespace kbe
