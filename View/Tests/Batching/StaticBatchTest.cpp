// Static batches and their packages: the transition table of a static batch, what a package
// holds after packing (slices, shifted indices, priority order), moves re-baked in place,
// unpacking that gives the sources their data back in local space, the draws of members
// that must be drawn on their own, and the source rebuilt for others while packed.

#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"
#include "Support/TestDraws.h"
#include "Support/TestRenderPool.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchPacker.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStaticBatch.h>
#include <Brannick/GStringAlign.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

/// Triangles of their own three vertices each, in a row along x, facing +z.
struct CTriangles
{
    // A vertices value other than 0 overrides count: (2) gives 6 vertices, (0, 5) gives 5, whose
    // last two belong to no whole triangle. The index list just counts 0 to n - 1, so indexed and
    // unindexed batches draw the same vertices in the same order.
    explicit CTriangles(unsigned count, unsigned vertices = 0)
    {
        const unsigned n = vertices ? vertices : 3 * count;
        for (unsigned i = 0; i < n; ++i) {
            // Vertex i belongs to triangle i / 3, which starts at that x; the second corner steps
            // by 1 in x, the third by 1 in y. Vertex 4 is (1 + 1, 0, 0.4). The z value repeats
            // every five vertices, not every three, so neighbouring triangles differ in more than
            // their x and a slice copied from the wrong place shows up.
            positions.push_back({float(i / 3) + float(i % 3 == 1), float(i % 3 == 2), float(i % 5) * 0.1f});
            normals.push_back({0, 0, 1});
            indices.push_back(i);
        }
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned> indices;
};

// Scales first, then moves, so the offset is not scaled: Placed({2, 2, 2}, {5, 0, 0}) takes (1, 0,
// 0.1) to (7, 0, 0.2). Swapping the factors would change every expected world position below.
CMatrix4<float> Placed(const CVec3<float>& scale, const CVec3<float>& offset)
{
    return CMatrix4<float>::MakeScale(scale) * CMatrix4<float>::MakeTranslation(offset);
}

std::vector<float> Floats(const std::vector<unsigned char>& bytes)
{
    // The division drops trailing bytes that do not fill a float. Copying instead of casting the
    // pointer keeps the read valid whatever the alignment of the bytes.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

/// The positions an operation draws, in drawing order.
std::vector<CVec3<float>> DrawnPositions(const CRenderOperation& operation)
{
    std::vector<CVec3<float>> positions;
    for (const test::DrawnVertex& vertex : test::FetchDrawnVertices(operation)) {
        // Three floats are read without a check, so the drawn layout must have a position of at
        // least three components. The two-float positions made by AddOneElement must not come
        // through here.
        const std::vector<float> p = Floats(vertex.at(VES_POSITION));
        positions.push_back({p[0], p[1], p[2]});
    }
    return positions;
}

// Wraps the source's own data in an operation so that it is read by the same path as a drawn
// batch. A source that holds no vertex data gives an empty list, which ExpectNear then reports as
// a size mismatch instead of reading through a null pointer.
std::vector<CVec3<float>> SourcePositions(CRenderSource& source)
{
    CRenderOperation operation;
    operation.vertexData = source.GetVertexData();
    operation.indexData = source.GetIndexData();
    operation.useIndexes = operation.indexData != nullptr;
    return operation.vertexData ? DrawnPositions(operation) : std::vector<CVec3<float>>{};
}

void ExpectNear(const std::vector<CVec3<float>>& actual, const std::vector<CVec3<float>>& expected, const char* what)
{
    // A failed ASSERT returns from this helper, not from the calling test. That is enough to keep
    // the loop below from indexing past the shorter list, but the test itself goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_LT((actual[i] - expected[i]).Length(), 1e-4f) << what << " vertex " << i;
}

// Shared ground of the tests: Add makes a node with one batch, PackBatchPackage on the scene turns
// the waiting batches into package members, and Static, State and Packages look at the outcome.
// Batches are handed around as raw pointers, which stay valid as long as their node lives and
// still holds them.
class StaticBatch : public ::testing::Test
{
protected:
    // The backend is not named here but is still built first, because members are initialised in
    // the order of their declaration. The scene and the state set are therefore created with the
    // backend already in place.
    StaticBatch() : m_scene(new CScene), m_states(new CStateSet) { }

    // The defaults describe one indexed triangle with the identity transform, attached to the
    // scene. Designated initialisers must name the fields in this order, so a new field has to fit
    // the order used by the calls below.
    struct CAdd
    {
        unsigned triangles = 1;
        unsigned vertices = 0;
        bool indexed = true;
        CMatrix4<float> transform = CMatrix4<float>();
        // Null stands for the fixture's m_states. Batches that share a state set can meet in one
        // package, which most tests here rely on; a different set keeps them apart.
        CStateSet* states = nullptr;
        int priority = 0;
        bool attach = true;
    };

    /// A batch node of one batch renderable, given its geometry before it enters the scene.
    CBatchRenderable* Add(const CAdd& add)
    {
        // m_nodes keeps a reference of its own, so a node that is not attached outlives this
        // function, and a node detached from its scene is not deleted under the test. The returned
        // batch belongs to the node.
        CRefPtr<CBatchNode> node = new CBatchNode;
        m_nodes.push_back(node);
        node->SetTransform(add.transform);
        CBatchRenderable* batch = node->CreateBatchRenderable();
        batch->SetPriority(add.priority);
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
        // These arrays live only until Add returns, so the pointers passed below are good for the
        // duration of that one call.
        const CTriangles geometry(add.triangles, add.vertices);
        batch->SetPrimitiveData(geometry.positions.data(), unsigned(geometry.positions.size()), geometry.normals.data(),
                                nullptr, nullptr, nullptr, add.indexed ? geometry.indices.data() : nullptr,
                                add.indexed ? unsigned(geometry.indices.size()) : 0);
        batch->SetStateSet(add.states ? add.states : m_states.get());
        if (add.attach)
            m_scene->AttachObject(node.get());
        return batch;
    }
    CBatchRenderable* Add() { return Add(CAdd{}); }

    // The cast is unchecked. Use it, and State with it, after the batch was made static, either by
    // SetBatchType(BT_STATIC) or by a PackBatchPackage of its scene.
    static CStaticBatch* Static(const CBatchRenderable* batch)
    {
        return static_cast<CStaticBatch*>(batch->GetBatchImplement());
    }
    static EnStaticBatchState State(const CBatchRenderable* batch) { return Static(batch)->GetState(); }
    // The batch must still be in its node. After a RemoveRenderable or RemoveAll the pointer
    // passed in is gone, so tests take the node before they remove the batch.
    CBatchNode& Node(const CBatchRenderable* batch) { return *static_cast<CBatchNode*>(batch->GetSceneNode()); }

    std::vector<CBatchPackage*> Packages()
    {
        std::vector<CBatchPackage*> packages;
        m_scene->GetAllBatchPackages(packages);
        return packages;
    }
    std::size_t FilledPackages()
    {
        // IsPacking adds 1 or 0. A package emptied by an unpack is not counted, which is why the
        // tests use this rather than the size of Packages() when members have left.
        std::size_t filled = 0;
        for (const CBatchPackage* package : Packages())
            filled += package->IsPacking();
        return filled;
    }

    /// What a frame's cull queues for the batches: the renderables of RENDER_QUEUE_OPAQUE, in order.
    std::vector<QueuedRenderable> Queue(const std::vector<CBatchRenderable*>& batches)
    {
        // A new pool and a new frame number make each call a frame of its own, so nothing queued
        // by an earlier call is seen again. Three members of a package drawn whole give one entry,
        // the package; three that draw on their own give three, in the order they were passed.
        test::CTestRenderPool pool;
        CVisibleObjectCollection collection;
        collection.renderPool = &pool;
        collection.frameNumber = CCullVisitor::NewFrameNumber();
        for (CBatchRenderable* batch : batches)
            batch->AddToRender(&collection);
        return pool.Group(RENDER_QUEUE_OPAQUE);
    }

    CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRefPtr<CStateSet> m_states;
    std::vector<CRefPtr<CBatchNode>> m_nodes;
};

// ---- The transition table ---------------------------------------------------------------------

/// How a batch is brought into a state: 1 in the scene (packed and then detached by the
/// host), 1 outside one, 2 waiting, 3 packed with a sibling, 0 destroyed.
enum EnSetUp
{
    SU_EMPTY,
    SU_LOADED,
    SU_LOADED_OUTSIDE,
    SU_REQUESTED,
    SU_PACKED
};

// One row of the table: the starting point, the event raised there, and the state expected
// afterwards.
struct CCell
{
    EnSetUp setUp;
    EnStaticBatchEvent event;
    /// Nothing: the event throws "Invalid State" and the state stays.
    std::optional<EnStaticBatchState> after;
};

constexpr auto S0 = SBS_EMPTY, S1 = SBS_LOADED, S2 = SBS_REQUESTED, S3 = SBS_PACKED;
// Emptiness marks the throwing rows. A row that expects S0 holds a value, so ending in the empty
// state cannot be mistaken for a refusal.
const std::optional<EnStaticBatchState> c_throws;

// Seven events for each of the four states make 28 rows; the 29th repeats SBE_ATTACH for a loaded
// batch outside a scene, where the same state gives another outcome. A new event or state needs
// its rows added by hand, as nothing checks that the table is complete.
const std::vector<CCell> c_table{
    {SU_EMPTY, SBE_CREATE, S1}, // no data left to load, and refused outside a scene
    {SU_EMPTY, SBE_ATTACH, c_throws},
    {SU_EMPTY, SBE_DETACH, c_throws},
    {SU_EMPTY, SBE_PACKED, c_throws},
    {SU_EMPTY, SBE_PACKAGE_UNPACKED, c_throws},
    {SU_EMPTY, SBE_DESTROY, S0},
    {SU_EMPTY, SBE_DETACH_NO_UNPACK, S0},
    {SU_LOADED, SBE_CREATE, c_throws},
    {SU_LOADED, SBE_ATTACH, S2},
    {SU_LOADED_OUTSIDE, SBE_ATTACH, c_throws}, // refused outside a scene
    {SU_LOADED, SBE_DETACH, S1},
    {SU_LOADED, SBE_PACKED, c_throws},
    {SU_LOADED, SBE_PACKAGE_UNPACKED, c_throws},
    {SU_LOADED, SBE_DESTROY, S0},
    {SU_LOADED, SBE_DETACH_NO_UNPACK, S1},
    {SU_REQUESTED, SBE_CREATE, c_throws},
    {SU_REQUESTED, SBE_ATTACH, S2},
    {SU_REQUESTED, SBE_DETACH, S1},
    {SU_REQUESTED, SBE_PACKED, S3},
    {SU_REQUESTED, SBE_PACKAGE_UNPACKED, c_throws},
    {SU_REQUESTED, SBE_DESTROY, S0},
    {SU_REQUESTED, SBE_DETACH_NO_UNPACK, S1},
    {SU_PACKED, SBE_CREATE, c_throws},
    {SU_PACKED, SBE_ATTACH, c_throws},
    {SU_PACKED, SBE_DETACH, S1},
    {SU_PACKED, SBE_PACKED, c_throws},
    {SU_PACKED, SBE_PACKAGE_UNPACKED, S2},
    {SU_PACKED, SBE_DESTROY, S0},
    {SU_PACKED, SBE_DETACH_NO_UNPACK, S1},
};

// Each row builds its set-up from nothing, raises the event and checks three things: the state of
// the batch, whether it waits in the packer, and, where the package was unpacked through it, the
// state of its sibling.
TEST_F(StaticBatch, EveryCellOfTheTransitionTable)
{
    for (const CCell& cell : c_table) {
        SCOPED_TRACE(testing::Message() << "set-up " << cell.setUp << ", event " << cell.event);
        // The scene is reused for every row, so it must let go of the last row's batches, and of
        // their requests, first. m_nodes still holds the nodes while it does so; clearing in this
        // order keeps them alive until the scene is done with them.
        m_scene->Clear();
        m_nodes.clear();
        CBatchRenderable* batch = Add(CAdd{.attach = cell.setUp != SU_LOADED_OUTSIDE});
        // The sibling has the same state set, layout and group as the batch, so the two are packed
        // together and an unpack of one can be seen on the other.
        CBatchRenderable* sibling = Add();
        if (cell.setUp == SU_LOADED_OUTSIDE) {
            batch->SetBatchType(BT_STATIC);
        } else if (cell.setUp == SU_REQUESTED) {
            // The same call as for SU_LOADED_OUTSIDE, but here the node is attached: inside a
            // scene a batch made static goes on to wait for packing, outside one it stops at
            // SBS_LOADED.
            batch->SetBatchType(BT_STATIC);
        } else {
            // SU_LOADED, SU_EMPTY and SU_PACKED all start from a packed batch. Detaching the
            // batch, not its node, then leaves it loaded while the node is still in the scene,
            // which the allowed SBE_ATTACH row for SU_LOADED needs.
            m_scene->PackBatchPackage();
            if (cell.setUp == SU_LOADED || cell.setUp == SU_EMPTY)
                batch->OnDetach();
            if (cell.setUp == SU_EMPTY) {
                // The node leaves the scene before the batch is destroyed, so that the later
                // SBE_CREATE stops at SBS_LOADED. Inside a scene there would be nothing to refuse
                // the step on to waiting.
                m_scene->DetachObject(&Node(batch));
                Static(batch)->RaiseEvent(SBE_DESTROY);
            }
        }
        CStaticBatch* implement = Static(batch);
        const EnStaticBatchState before = implement->GetState();
        const std::function<void()> raise = [&] {
            // The package's own calls, where a member cannot be told alone.
            if (cell.setUp == SU_REQUESTED && cell.event == SBE_PACKED)
                m_scene->PackBatchPackage();
            else if (cell.setUp == SU_PACKED && cell.event == SBE_PACKAGE_UNPACKED)
                implement->GetPackage()->Unpack();
            else
                implement->RaiseEvent(cell.event);
        };
        if (!cell.after) {
            try {
                // If the event is accepted, the next line records a failure and the test goes on
                // with the next row. An exception of another type is not caught here and ends the
                // whole test.
                raise();
                ADD_FAILURE() << "the transition was allowed";
            } catch (const CErrorException& error) {
                EXPECT_EQ(error.GetErrorMessage(), L"Invalid State");
            }
            // A refused event must leave no half-made change, so the state is compared with the
            // one noted before the call and not with a constant.
            EXPECT_EQ(implement->GetState(), before);
            continue;
        }
        raise();
        EXPECT_EQ(implement->GetState(), *cell.after);
        // Whatever state it ends in, the batch waits in the packer only in SBS_REQUESTED.
        std::vector<BatchPackRequest> waiting;
        // The packer offers its requests by handing them over, so they are taken out, looked at
        // and put back, which leaves the packer as it was. A scene without a packer has nothing
        // waiting, and the empty list then says so.
        if (CPackerBase* packer = m_scene->GetBatchProcessor().GetPacker()) {
            packer->TakeBatches(waiting);
            for (const auto& [group, request] : waiting)
                packer->RequestPack(group, request);
        }
        const bool waits = std::any_of(waiting.begin(), waiting.end(),
                                       [&](const BatchPackRequest& r) { return r.second == implement; });
        EXPECT_EQ(waits, *cell.after == SBS_REQUESTED);
        // A packed batch's unpack takes its sibling along: back to waiting.
        if (cell.setUp == SU_PACKED && (cell.event == SBE_DETACH || cell.event == SBE_DESTROY)) {
            // SBE_DETACH_NO_UNPACK is left out of this condition because it takes just the one
            // batch out of the package; the sibling stays packed.
            EXPECT_EQ(State(sibling), SBS_REQUESTED);
        }
    }
    // The last check uses an event value found in no row of the table. It needs a static batch,
    // since Static does not check its cast.
    CBatchRenderable* last = Add();
    last->SetBatchType(BT_STATIC);
    EXPECT_THROW(Static(last)->RaiseEvent(static_cast<EnStaticBatchEvent>(9)), CErrorException);
}

// ---- Packing ------------------------------------------------------------------------------------

TEST_F(StaticBatch, UnindexedBatchesTakeConsecutiveSlicesAndNoIndexBuffer)
{
    CBatchRenderable* three = Add(CAdd{.vertices = 3, .indexed = false});
    // Five vertices are no whole number of triangles. The slices are therefore shown to be
    // measured in vertices: three and five give a package of eight.
    CBatchRenderable* five = Add(CAdd{.vertices = 5, .indexed = false});
    m_scene->PackBatchPackage();
    ASSERT_EQ(State(three), SBS_PACKED);
    CBatchPackage* package = Static(three)->GetPackage();
    ASSERT_EQ(Static(five)->GetPackage(), package);
    EXPECT_EQ(package->GetVertexBuffer()->GetVertexCount(), 8u);
    EXPECT_EQ(package->GetIndexBuffer()->GetIndexBuffer(), nullptr);
    // The members of a package come in the order of their addresses, which the allocator decides.
    // With the three-vertex batch first the offsets are 0 and 3; with the other first they are 5
    // and 0.
    const bool threeFirst = Static(three) < Static(five);
    EXPECT_EQ(Static(three)->GetPackageVertexOffset(), threeFirst ? 0u : 5u);
    EXPECT_EQ(Static(five)->GetPackageVertexOffset(), threeFirst ? 3u : 0u);
    // The identity transforms copy the vertices as they were.
    ExpectNear(DrawnPositions([&] {
                   CRenderOperation operation;
                   Static(five)->GetRenderOperation(operation);
                   return operation;
               }()),
               CTriangles(0, 5).positions, "five");
}

// Vertex data may start inside its buffers: packing copies from that start, not from 0.
TEST_F(StaticBatch, PackingCopiesFromTheSourcesFirstVertex)
{
    const CTriangles geometry(2);
    CVertexBufferData data;
    data.SetVertexDeclaration(
        CVertexDeclarationMananger::GetInstance()->GetOrCreateDeclarationStream({{0, 0, VET_FLOAT3, VES_POSITION}}));
    CRefPtr<CVertexBuffer> buffer =
        CHardwareBufferManager::GetInstance().CreateVertexBuffer(12, 6, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
    buffer->WriteData(geometry.positions.data());
    data.GetVertexBufferBinding()->SetBinding(0, buffer);
    // The buffer holds two triangles of which the data names just the second, vertices 3 to 5.
    data.SetVertexStartIndex(3);
    data.SetVertexCount(3);
    CRefPtr<CBatchNode> node = new CBatchNode;
    node->SetPosition({0, 0, 5});
    CBatchRenderable* batch = node->CreateBatchRenderable();
    batch->SetPrimitiveType(OT_TRIANGLE_LIST);
    batch->SetPrimitiveData(&data, nullptr);
    batch->SetStateSet(m_states.get());
    m_scene->AttachObject(node.get());
    m_scene->PackBatchPackage();
    ASSERT_EQ(State(batch), SBS_PACKED);
    CRenderOperation operation;
    Static(batch)->GetRenderOperation(operation);
    std::vector<CVec3<float>> expected;
    // The expected vertices are (1, 0, 5.3), (2, 0, 5.4) and (1, 1, 5): local vertices 3 to 5
    // lifted by the node's 5. A copy that began at vertex 0 would give (0, 0, 5) first.
    for (std::size_t i = 3; i < 6; ++i)
        expected.push_back(geometry.positions[i] + CVec3<float>(0, 0, 5));
    ExpectNear(DrawnPositions(operation), expected, "second triangle");
    // This node was not made by Add, so m_nodes does not hold it. The scene lets go of it here,
    // while the local reference still keeps it alive.
    m_scene->Clear();
}

// Each set of texture coordinates lands in its own element of the package, not all in set 0's.
TEST_F(StaticBatch, EveryTextureCoordinateSetIsPackedAsItself)
{
    CVertexBufferData data;
    data.SetVertexDeclaration(CVertexDeclarationMananger::GetInstance()->GetOrCreateDeclarationStream(
        {{0, 0, VET_FLOAT3, VES_POSITION},
         {1, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 0},
         {2, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1}}));
    data.SetVertexCount(3);
    const std::vector<std::vector<float>> streams{
        {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    for (std::uint16_t s = 0; s < 3; ++s) {
        // The vertex size is four bytes times the floats per vertex: 4 * 9 / 3 = 12 for the
        // positions and 4 * 6 / 3 = 8 for each set of coordinates.
        CRefPtr<CVertexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateVertexBuffer(
            4 * streams[s].size() / 3, 3, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
        buffer->WriteData(streams[s].data());
        data.GetVertexBufferBinding()->SetBinding(s, buffer);
    }
    CRefPtr<CBatchNode> node = new CBatchNode;
    CBatchRenderable* batch = node->CreateBatchRenderable();
    batch->SetPrimitiveType(OT_TRIANGLE_LIST);
    batch->SetPrimitiveData(&data, nullptr);
    batch->SetStateSet(m_states.get());
    m_scene->AttachObject(node.get());
    m_scene->PackBatchPackage();
    ASSERT_EQ(State(batch), SBS_PACKED);
    CRenderOperation operation;
    Static(batch)->GetRenderOperation(operation);
    const std::vector<test::DrawnVertex> drawn = test::FetchDrawnVertices(operation);
    ASSERT_EQ(drawn.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // For vertex 1 this expects {3, 4} from set 0 and, below, {9, 10} from set 1. The streams
        // share no value, so a set written over the other one is caught at every vertex.
        EXPECT_EQ(Floats(drawn[i].at(VES_TEXTURE_COORDINATES)),
                  std::vector<float>(streams[1].begin() + 2 * i, streams[1].begin() + 2 * i + 2));
        // Further sets are keyed by the semantic plus their set number, so set 1 is found one
        // above set 0.
        EXPECT_EQ(Floats(drawn[i].at(VES_TEXTURE_COORDINATES + 1)),
                  std::vector<float>(streams[2].begin() + 2 * i, streams[2].begin() + 2 * i + 2));
    }
    m_scene->Clear();
}

TEST_F(StaticBatch, TheSecondIndexedBatchHasShiftedIndicesAfterTheFirstOnes)
{
    CBatchRenderable* a = Add(CAdd{.triangles = 2});
    CBatchRenderable* b = Add(CAdd{.triangles = 3});
    m_scene->PackBatchPackage();
    // Lower address means earlier in the package, so either batch may be the first. The checks
    // below are written in terms of first and second and hold for both orders.
    CStaticBatch* first = std::min(Static(a), Static(b));
    CStaticBatch* second = std::max(Static(a), Static(b));
    const CIndexBufferData* indices = second->GetIndexData();
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetStartIndex(), first->GetIndexData()->GetIndexCount());
    // The shift is carried by the index values, so the vertex start has to stay 0; with both, the
    // batch would be shifted twice. If the two triangles come first, the second batch has the
    // indices 6 to 14, otherwise 9 to 14.
    EXPECT_EQ(second->GetVertexData()->GetVertexStartIndex(), 0u);
    const std::vector<std::uint32_t> values = test::ReadIndices(*indices);
    for (std::uint32_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], i + first->GetPackageVertexCount());
}

// What a writer of model files reads of a batch: the vertices drawn from the operation's
// vertex start on, its own from the first it names, which its index values count from too.
TEST_F(StaticBatch, SerializationDataNamesTheBatchsOwnVerticesInTheSharedBuffers)
{
    CBatchRenderable* loose = Add(CAdd{.triangles = 2, .attach = false});
    CRenderOperation operation;
    // The odd starting value shows that the call really writes first, as the expected answer is 0.
    unsigned int first = 99, count = 0;
    loose->GetSerializationData(operation, &first, &count);
    EXPECT_NE(operation.vertexData, nullptr) << "the source's, while nothing processed it";
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 6u);

    // The indexed and the unindexed pair end up in packages of their own, so both ways of naming a
    // slice are covered, each with a member that does not start at vertex 0.
    const std::vector<CBatchRenderable*> batches = {Add(CAdd{.triangles = 2}), Add(CAdd{.triangles = 3}),
                                                    Add(CAdd{.vertices = 3, .indexed = false}),
                                                    Add(CAdd{.vertices = 6, .indexed = false})};
    m_scene->PackBatchPackage();
    for (CBatchRenderable* batch : batches) {
        ASSERT_EQ(State(batch), SBS_PACKED);
        batch->GetSerializationData(operation, &first, &count);
        ASSERT_NE(operation.vertexData, nullptr);
        EXPECT_EQ(count, Static(batch)->GetPackageVertexCount());
        // The sum is what counts. An indexed batch has a vertex start of 0 and its place in first;
        // adding the two gives the offset in the package whichever of them carries it.
        EXPECT_EQ(operation.vertexData->GetVertexStartIndex() + first, Static(batch)->GetPackageVertexOffset())
            << "the batch's first vertex in the package";
        if (!operation.useIndexes)
            continue;
        const CIndexBufferData& indices = *operation.indexData;
        for (const std::uint32_t value : test::ReadIndices(indices)) {
            // The lower bound is checked on its own because the subtraction below is unsigned: a
            // value under first would wrap to a huge number and report a misleading failure.
            EXPECT_GE(value, first);
            EXPECT_LT(value - first, count);
        }
    }
}

// A package takes 16-bit indices while its vertices fit them, 32-bit ones beyond.
TEST_F(StaticBatch, PackagesTakeSixteenBitIndicesWhileTheirVerticesFit)
{
    struct CCase
    {
        unsigned vertices;
        EnIndexBit bit;
    };
    // With 65536 vertices the highest index is 65535, the largest a 16-bit value can hold. One
    // vertex more needs index 65536, which would wrap to 0.
    for (const CCase& c : {CCase{65536, IB_16BIT}, CCase{65537, IB_32BIT}}) {
        SCOPED_TRACE(c.vertices);
        // The vertex count decides the geometry here; the triangle count passed beside it is
        // overridden. The batch of the first case stays packed in the same scene while the second
        // is added, hence the check that the new package holds nothing else.
        CBatchRenderable* batch = Add(CAdd{.triangles = c.vertices / 3, .vertices = c.vertices});
        m_scene->PackBatchPackage();
        CBatchPackage* package = Static(batch)->GetPackage();
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(package->GetVertexBuffer()->GetVertexCount(), c.vertices) << "a package of its own";
        EXPECT_EQ(package->GetIndexBuffer()->GetIndexBuffer()->GetIndexBit(), c.bit);
        const std::vector<std::uint32_t> indices = test::ReadIndices(*package->GetIndexBuffer());
        ASSERT_EQ(indices.size(), c.vertices);
        EXPECT_EQ(indices.back(), c.vertices - 1);
    }
}

TEST_F(StaticBatch, PriorityPackingPutsTheLowestFirstAndTheHighestOnThePackage)
{
    m_scene->SetPackStrategy(PS_PRIORITY);
    std::vector<CBatchRenderable*> batches;
    // Added in the order 5, 1, 3 so that neither the order of adding nor its reverse is the right
    // answer. Sorted upwards, the slices of three vertices each start at 0 for priority 1, at 3
    // for priority 3 and at 6 for priority 5.
    for (const int priority : {5, 1, 3})
        batches.push_back(Add(CAdd{.priority = priority}));
    m_scene->PackBatchPackage();
    ASSERT_EQ(Packages().size(), 1u);
    EXPECT_EQ(Static(batches[1])->GetPackageVertexOffset(), 0u);
    EXPECT_EQ(Static(batches[2])->GetPackageVertexOffset(), 3u);
    EXPECT_EQ(Static(batches[0])->GetPackageVertexOffset(), 6u);
    EXPECT_EQ(Packages()[0]->GetPriority(), 5);
}

// ---- Moves, unpacking, leaving ------------------------------------------------------------------

TEST_F(StaticBatch, AMovedMemberIsReBakedAsAFreshPackAtItsNewPlace)
{
    const CMatrix4<float> first = Placed({2, 2, 2}, {1, 2, 3}), before = Placed({1, 3, 1}, {-4, 0, 0});
    // The new place adds a rotation and an uneven scale, so the re-bake cannot pass by merely
    // shifting the old vertices. It has to start from the local geometry or undo the old matrix
    // first.
    const CMatrix4<float> after = CMatrix4<float>::MakeRotation({0, 0, 1}, 0.7f) * Placed({0.5f, 1, 2}, {10, -3, 1});
    CBatchRenderable* still = Add(CAdd{.triangles = 2, .transform = first});
    CBatchRenderable* moved = Add(CAdd{.triangles = 2, .transform = before});
    m_scene->PackBatchPackage();
    Node(moved).SetTransform(after);
    // Queuing re-bakes the slice, and re-baking twice changes nothing.
    Queue({still, moved});
    Queue({still, moved});

    CRefPtr<CScene> fresh = new CScene;
    // Add attaches to m_scene, so the scenes are swapped to fill the fresh one with the same
    // helper. The variable fresh now holds the old scene and keeps its packages alive for the
    // comparison.
    std::swap(fresh, m_scene);
    CBatchRenderable* freshStill = Add(CAdd{.triangles = 2, .transform = first});
    CBatchRenderable* freshMoved = Add(CAdd{.triangles = 2, .transform = after});
    m_scene->PackBatchPackage();
    for (const auto& [packed, expected] : {std::pair{still, freshStill}, std::pair{moved, freshMoved}}) {
        CRenderOperation a, b;
        Static(packed)->GetRenderOperation(a);
        Static(expected)->GetRenderOperation(b);
        ExpectNear(DrawnPositions(a), DrawnPositions(b), "positions");
        const std::vector<test::DrawnVertex> va = test::FetchDrawnVertices(a), vb = test::FetchDrawnVertices(b);
        for (std::size_t i = 0; i < va.size(); ++i) {
            const std::vector<float> na = Floats(va[i].at(VES_NORMAL)), nb = Floats(vb[i].at(VES_NORMAL));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(na[c], nb[c], 1e-5f) << "normal of vertex " << i;
        }
    }
    EXPECT_EQ(Static(moved)->GetBakedMatrix(), after);
    // Bounds stay in the node's space.
    const CBox3<float> box = moved->ComputeBoundingBoxImpl();
    // The local box of two triangles runs from the origin to (2, 1, 0.4), the 2 and the 0.4 both
    // from vertex 4. Neither the old nor the new transform may show in it, though the slice holds
    // baked vertices.
    EXPECT_LT((box.Min - CVec3<float>(0, 0, 0)).Length(), 1e-4f);
    EXPECT_LT((box.Max - CVec3<float>(2, 1, 0.4f)).Length(), 1e-4f);
    m_scene = fresh;
}

TEST_F(StaticBatch, DetachingOneMemberUnpacksAllAndTheSourcesGetLocalDataBack)
{
    const CTriangles local(2);
    std::vector<CBatchRenderable*> batches;
    for (int i = 0; i < 3; ++i)
        batches.push_back(Add(CAdd{.triangles = 2, .transform = Placed({2, 1, 3}, {float(i) * 10, 4, 0})}));
    m_scene->PackBatchPackage();
    ASSERT_EQ(FilledPackages(), 1u);
    // Packed alone, the sources gave their buffers up.
    EXPECT_EQ(batches[1]->GetRenderSource()->GetVertexData(), nullptr);

    // The batch is detached while its node stays in the scene. Its leaving unpacks the whole
    // package, so the siblings lose their slices too and have to ask for packing again.
    batches[1]->OnDetach();
    EXPECT_EQ(State(batches[1]), SBS_LOADED);
    EXPECT_EQ(State(batches[0]), SBS_REQUESTED);
    EXPECT_EQ(State(batches[2]), SBS_REQUESTED);
    // Each member was baked with another offset, so the way back must undo the matrix of the
    // member itself; using one matrix for the whole package would put two of the three in the
    // wrong place.
    for (CBatchRenderable* batch : batches)
        ExpectNear(SourcePositions(*batch->GetRenderSource()), local.positions, "restored");
    EXPECT_EQ(FilledPackages(), 0u);

    // The others fill the emptied package again.
    m_scene->PackBatchPackage();
    EXPECT_EQ(State(batches[0]), SBS_PACKED);
    EXPECT_EQ(Packages().size(), 1u);
    // Two, not three: the detached batch is loaded but has not asked to be packed, so a new pack
    // passes it over.
    EXPECT_EQ(Packages()[0]->GetPackedBatchRenderableSet().size(), 2u);
}

TEST_F(StaticBatch, LeavingWithoutUnpackingKeepsLocalDataAndTheOthersDrawOnTheirOwn)
{
    const CTriangles local(2);
    std::vector<CBatchRenderable*> batches;
    for (int i = 0; i < 3; ++i)
        batches.push_back(Add(CAdd{.triangles = 2, .transform = Placed({3, 3, 3}, {float(i), 0, 0})}));
    m_scene->PackBatchPackage();
    CBatchPackage* package = Static(batches[0])->GetPackage();
    ASSERT_EQ(Queue(batches).size(), 1u);

    CRefPtr<CScene> other = new CScene;
    // Attaching to another scene takes the node out of its old one without an unpack. The two left
    // behind stay packed, but the package switches to drawing its members one by one, so the queue
    // below has two entries where it had one.
    other->AttachObject(&Node(batches[2]));
    EXPECT_EQ(State(batches[0]), SBS_PACKED);
    EXPECT_TRUE(package->IsUnpackRendering());
    // The source holds the geometry in the node's space, which a later pack bakes again.
    ExpectNear(SourcePositions(*batches[2]->GetRenderSource()), local.positions, "left");
    EXPECT_EQ(State(batches[2]), SBS_REQUESTED);
    other->PackBatchPackage();
    CRenderOperation operation;
    Static(batches[2])->GetRenderOperation(operation);
    std::vector<CVec3<float>> world;
    for (const CVec3<float>& p : local.positions)
        world.push_back(Placed({3, 3, 3}, {2, 0, 0}).TransformPoint(p));
    ExpectNear(DrawnPositions(operation), world, "packed in the other scene");

    const std::vector<QueuedRenderable> queued = Queue({batches[0], batches[1]});
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].renderable, Static(batches[0]));
    other->DetachObject(&Node(batches[2]));
}

// A scene that goes lets go of its batch nodes, which leave their packages without
// unpacking: their slices are not copied back. A source someone else holds takes its slice,
// with the package's buffers, and gets its data back in local space once it is asked for it.
TEST_F(StaticBatch, BatchesLeavingWithTheirSceneCopyBackOnlyTheSlicesAskedFor)
{
    // The counts of LockImpl below come from the backend's log, so the buffers have to go through
    // the backend for a read-back to be noticed.
    m_backend.BufferManager().SetIsVBOEnabled(true);
    const CTriangles local(2);
    std::vector<CRenderSource*> sources;
    for (int i = 0; i < 4; ++i)
        sources.push_back(
            Add(CAdd{.triangles = 2, .transform = Placed({2, 2, 2}, {float(i), 0, 0})})->GetRenderSource().get());
    m_scene->PackBatchPackage();
    ASSERT_EQ(FilledPackages(), 1u);
    for (CRenderSource* source : sources)
        EXPECT_EQ(source->GetVertexData(), nullptr) << "a sole user's source keeps no copy of what is baked";
    // The extra reference keeps this one source alive when its batch is deleted. The other
    // pointers in sources dangle once the scene is gone and must not be used after that.
    const CRefPtr<CRenderSource> held = sources[1];
    // Dropping the test's own references first leaves the scene as the last holder of the nodes,
    // so releasing it really deletes the batches. The log is cleared in between to leave the
    // packing itself out of the counts.
    m_nodes.clear();
    m_backend.Log().Clear();
    m_scene = nullptr;
    EXPECT_EQ(m_backend.Log().Count("LockImpl"), 0) << "no slice read back";
    // This read is what triggers the copy back, so the zero count has to be checked before it and
    // the count of three after it.
    ExpectNear(SourcePositions(*held), local.positions, "held");
    EXPECT_EQ(m_backend.Log().Count("LockImpl"), 3) << "the held source's slice: positions, normals, indices";
}

// Leaving its scene, a batch reads nothing back; entering another, it is packed there from its
// data in local space.
TEST_F(StaticBatch, ABatchThatLeftItsSceneIsPackedAgainFromItsLocalData)
{
    m_backend.BufferManager().SetIsVBOEnabled(true);
    const CTriangles local(2);
    CBatchRenderable* batch = Add(CAdd{.triangles = 2, .transform = Placed({2, 2, 2}, {5, 0, 0})});
    // A second member keeps the package in use, so the batch leaves a shared package and not one
    // that empties with it.
    Add();
    m_scene->PackBatchPackage();
    const CRefPtr<CBatchNode> node = &Node(batch);
    m_backend.Log().Clear();
    m_scene->DetachObject(node.get());
    EXPECT_EQ(State(batch), SBS_LOADED);
    EXPECT_EQ(m_backend.Log().Count("LockImpl"), 0) << "nothing copied back yet";

    CRefPtr<CScene> other = new CScene;
    other->AttachObject(node.get());
    // Checked before the pack, because packing makes the source of a single user give its buffers
    // up again, and there would be nothing left to read.
    ExpectNear(SourcePositions(*batch->GetRenderSource()), local.positions, "local again");
    other->PackBatchPackage();
    CRenderOperation operation;
    Static(batch)->GetRenderOperation(operation);
    std::vector<CVec3<float>> world;
    for (const CVec3<float>& p : local.positions)
        world.push_back(Placed({2, 2, 2}, {5, 0, 0}).TransformPoint(p));
    ExpectNear(DrawnPositions(operation), world, "packed in the other scene");
    other->DetachObject(node.get());
}

TEST_F(StaticBatch, TheSourceRebuiltForOthersLeavesTheBatchPacked)
{
    const CTriangles local(2);
    CBatchRenderable* batch = Add(CAdd{.triangles = 2, .transform = Placed({2, 2, 2}, {5, 5, 5})});
    m_scene->PackBatchPackage();
    CRefPtr<CRenderSource> source = batch->GetRenderSource();
    ASSERT_EQ(source->GetVertexData(), nullptr);

    // Rebuilding fills the source with its own local copy while the slice stays in the package.
    // From here on the geometry exists twice, and the checks below make sure neither copy disturbs
    // the other.
    source->Reconstruct();
    ExpectNear(SourcePositions(*source), local.positions, "rebuilt");
    EXPECT_EQ(State(batch), SBS_PACKED);
    EXPECT_EQ(Static(batch)->GetPackageVertexCount(), 6u);
    // Moves still reach the slice, and the unpack still finds it.
    Node(batch).SetTransform(Placed({1, 1, 1}, {0, 0, 9}));
    m_scene->PackBatchPackage();
    EXPECT_TRUE(batch->ComputeBoundingBoxImpl().IsValid());
    // The node was moved after the rebuild, so the unpack meets a slice whose transform is no
    // longer the first one. The source must still end up with the local positions.
    batch->OnDetach();
    ExpectNear(SourcePositions(*source), local.positions, "after the unpack");
    CRenderOperation operation;
    // Once unpacked, the static batch draws from its source, so the operation gives local
    // positions and no longer baked ones.
    Static(batch)->GetRenderOperation(operation);
    ExpectNear(DrawnPositions(operation), local.positions, "own data");
}

// A batch renderable goes with its node's list entry: its static batch must leave the packer
// while the node still finds the scene, or the packer would pack a deleted batch.
TEST_F(StaticBatch, ARemovedBatchRenderableLeavesNothingInThePacker)
{
    CBatchRenderable* packed = Add();
    CBatchRenderable* sibling = Add();
    m_scene->PackBatchPackage();
    CBatchRenderable* waiting = Add();
    waiting->SetBatchType(BT_STATIC);
    ASSERT_EQ(State(waiting), SBS_REQUESTED);

    // This deletes the batch, so waiting must not be used afterwards. The next line does the same
    // to packed, and its leaving unpacks the package it shared with the sibling.
    Node(waiting).RemoveRenderable(waiting);
    Node(packed).RemoveAll();
    EXPECT_EQ(State(sibling), SBS_REQUESTED);
    // The one request left is the sibling's. If one of the deleted batches had stayed in the list,
    // the pack below would touch freed memory.
    EXPECT_TRUE(m_scene->GetBatchProcessor().GetPacker()->HasPendingRequests());
    m_scene->PackBatchPackage();
    EXPECT_EQ(State(sibling), SBS_PACKED);
    EXPECT_FALSE(m_scene->GetBatchProcessor().GetPacker()->HasPendingRequests());
    EXPECT_EQ(FilledPackages(), 1u);
}

// ---- Drawn on their own ---------------------------------------------------------------------------

TEST_F(StaticBatch, ASelectedHiddenOrTemporarilyDrawnMemberMakesEveryMemberDrawOnItsOwn)
{
    std::vector<CBatchRenderable*> batches{Add(), Add(), Add()};
    m_scene->PackBatchPackage();
    const std::vector<QueuedRenderable> packed = Queue(batches);
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].renderable, Static(batches[0])->GetPackage());

    // Selecting one member is enough to split the drawing of the package, since the selected one
    // needs another state set than its siblings and a package is drawn with a single one.
    Node(batches[1]).SetSelectEnable(true);
    std::vector<QueuedRenderable> own = Queue(batches);
    ASSERT_EQ(own.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(own[i].renderable, Static(batches[i]));
    EXPECT_EQ(own[1].stateSet, m_scene->GetSelectStateSet(false));
    EXPECT_EQ(own[0].stateSet, m_states.get());

    // Hidden first and deselected second, so there is always a reason to draw apart while the
    // reasons change. The package must go back to one draw when the last reason is gone, not when
    // the first is.
    Node(batches[1]).SetVisible(false);
    Node(batches[1]).SetSelectEnable(false);
    // Still hidden: the others go on drawing on their own (the cull skips the hidden node).
    EXPECT_EQ(Queue({batches[0], batches[2]}).size(), 2u);
    Node(batches[1]).SetVisible(true);
    EXPECT_EQ(Queue(batches).size(), 1u);

    // A temporary state set draws the member with it, the others on their own beside it.
    CRefPtr<CStateSet> temporary = new CStateSet;
    Node(batches[2]).SetTempStateSetEnable(true, temporary.get());
    own = Queue(batches);
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[2].stateSet, temporary.get());
    // Taking the temporary set away again removes the last reason, and the three members are back
    // to a single draw.
    Node(batches[2]).SetTempStateSetEnable(false, nullptr);
    EXPECT_EQ(Queue(batches).size(), 1u);
}

TEST_F(StaticBatch, APickOnAScaledNodeAnswersTheWorldDistance)
{
    // Triangle 0 lies in the plane z = 0.1 x + 0.2 y; scaled by 4 and lifted by 10 the ray
    // meets it at local (0.125, 0.125), world z 10.15.
    CBatchRenderable* batch = Add(CAdd{.transform = Placed({4, 4, 4}, {0, 0, 10})});
    // The ray starts at z = 30, so the hit at 10.15 is 19.85 away. In the node's space the same
    // distance would be a quarter of that, about 4.96, which is the answer to expect if the scale
    // were forgotten.
    const CRay3f ray({0.5f, 0.5f, 30}, {0.5f, 0.5f, -30});
    // Waiting comes first because packing changes where the triangles are read from: the source's
    // local data before, the baked slice after. Both have to give the same world distance.
    for (const bool packed : {false, true}) {
        if (packed)
            m_scene->PackBatchPackage();
        else
            batch->SetBatchType(BT_STATIC);
        ASSERT_EQ(State(batch) == SBS_PACKED, packed);
        RaySceneQueryResult result;
        ASSERT_TRUE(batch->CheckIntersectImplEX(ray, result, 0, 0));
        EXPECT_NEAR(result.distance, 19.85f, 1e-4f) << (packed ? "packed" : "waiting");
        EXPECT_NEAR(result.hitPoint.z, 10.15f, 1e-4f);
    }
}

// ---- Packers --------------------------------------------------------------------------------------

struct CPackerCase
{
    const char* what;
    struct CBatch
    {
        unsigned triangles;
        bool otherStates;
        int priority;
        bool indexed;
    };
    std::vector<CBatch> batches;
    // The packages expected under PS_NORMAL, and next to it those under PS_PRIORITY. They differ
    // where priorities alternate between state sets: grouping by state set joins the priorities 1
    // and 3, but packing in priority order cannot, since 2 lies between them.
    std::size_t normalPackages;
    std::size_t priorityPackages;
};

const std::vector<CPackerCase> c_packerCases{
    // The third brings the count to 12000 and closes the package; the priority packer takes
    // no batch into a package of 10240 or more.
    {"4000 triangles each",
     {{4000, false, 0, true}, {4000, false, 0, true}, {4000, false, 0, true}, {4000, false, 0, true}},
     2,
     2},
    {"a run broken by another state set", {{10, false, 1, true}, {10, true, 2, true}, {10, false, 3, true}}, 2, 3},
    {"indexed and unindexed copies", {{10, false, 0, true}, {10, false, 0, false}}, 2, 2},
};

TEST_F(StaticBatch, PackersGroupByStateSetLayoutAndTheirPrimitiveLimit)
{
    CRefPtr<CStateSet> other = new CStateSet;
    for (const CPackerCase& packerCase : c_packerCases)
        for (const EnPackStrategy strategy : {PS_NORMAL, PS_PRIORITY}) {
            SCOPED_TRACE(testing::Message() << packerCase.what << ", strategy " << strategy);
            // Each combination gets a scene of its own, so packages left from the last one cannot
            // take in new batches and spoil the count.
            m_nodes.clear();
            m_scene = new CScene;
            m_scene->SetPackStrategy(strategy);
            std::vector<CBatchRenderable*> batches;
            for (const CPackerCase::CBatch& batch : packerCase.batches)
                batches.push_back(Add(CAdd{.triangles = batch.triangles,
                                           .indexed = batch.indexed,
                                           .states = batch.otherStates ? other.get() : nullptr,
                                           .priority = batch.priority}));
            m_scene->PackBatchPackage();
            EXPECT_EQ(FilledPackages(),
                      strategy == PS_NORMAL ? packerCase.normalPackages : packerCase.priorityPackages);
            for (CBatchRenderable* batch : batches) {
                EXPECT_EQ(State(batch), SBS_PACKED);
                // A package draws one state set and one layout.
                CBatchPackage* package = Static(batch)->GetPackage();
                EXPECT_EQ(package->GetStateSet(), batch->GetStateSet());
                // A package has an index buffer exactly when its members are indexed, so the two
                // kinds cannot share one even with the same state set.
                EXPECT_EQ(package->GetIndexBuffer()->GetIndexBuffer() != nullptr,
                          Static(batch)->GetIndexData() != nullptr);
            }
        }
}

/// Geometry of one element in a stream of its own: two floats per vertex.
CBatchRenderable* AddOneElement(CBatchNode& node, std::uint16_t stream, EnVertexElementSemantic semantic)
{
    // The caller still has to set the state set and attach the node. The binding must use the same
    // stream number as the declaration, or the element would point at a stream without a buffer.
    CVertexBufferData data;
    data.SetVertexDeclaration(
        CVertexDeclarationMananger::GetInstance()->GetOrCreateDeclarationStream({{stream, 0, VET_FLOAT2, semantic}}));
    data.SetVertexCount(3);
    const float values[6] = {0, 0, 1, 0, 0, 1};
    CRefPtr<CVertexBuffer> buffer =
        CHardwareBufferManager::GetInstance().CreateVertexBuffer(8, 3, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false);
    buffer->WriteData(values);
    data.GetVertexBufferBinding()->SetBinding(stream, buffer);
    CBatchRenderable* batch = node.CreateBatchRenderable();
    batch->SetPrimitiveType(OT_TRIANGLE_LIST);
    batch->SetPrimitiveData(&data, nullptr);
    return batch;
}

// 32 x stream + 8 x semantic once gave these two layouts one key, and the second was copied
// into buffers of the first one's layout.
TEST_F(StaticBatch, LayoutsThatOnceSharedAKeyGetPackagesOfTheirOwn)
{
    CRefPtr<CBatchNode> first = new CBatchNode, second = new CBatchNode;
    // The pair is chosen for the formula above: stream 2 adds 64, which equals a difference of
    // eight between the semantics. Another stream or semantic would not necessarily collide, and
    // the test would then prove nothing.
    CBatchRenderable* coordinates = AddOneElement(*first, 0, VES_TEXTURE_COORDINATES);
    CBatchRenderable* positions = AddOneElement(*second, 2, VES_POSITION);
    coordinates->SetStateSet(m_states.get());
    positions->SetStateSet(m_states.get());
    m_scene->AttachObject(first.get());
    m_scene->AttachObject(second.get());
    m_scene->PackBatchPackage();
    ASSERT_EQ(State(coordinates), SBS_PACKED);
    EXPECT_NE(Static(coordinates)->GetPackage(), Static(positions)->GetPackage());
    // The count is needed beside the comparison above, because that one would also pass if the
    // second batch had no package at all.
    EXPECT_EQ(FilledPackages(), 2u);
    m_scene->Clear();
}

TEST_F(StaticBatch, ANewStrategyPacksThePackedBatchesAgain)
{
    std::vector<CBatchRenderable*> batches{Add(), Add()};
    m_scene->PackBatchPackage();
    // Changing the strategy replaces the packer, so the packed batches are unpacked and handed
    // over as requests. They are drawn from a package again only after the next PackBatchPackage.
    m_scene->SetPackStrategy(PS_PRIORITY);
    EXPECT_EQ(State(batches[0]), SBS_REQUESTED);
    EXPECT_EQ(State(batches[1]), SBS_REQUESTED);
    m_scene->PackBatchPackage();
    EXPECT_EQ(State(batches[0]), SBS_PACKED);
    ASSERT_NE(dynamic_cast<CPriorityPacker*>(m_scene->GetBatchProcessor().GetPacker()), nullptr);
    EXPECT_EQ(FilledPackages(), 1u);
    // A group nobody asked for leaves nothing behind.
    m_scene->SetPackStrategy(PS_NORMAL);
    // Withdrawing a request from an unknown group must look the group up without adding it,
    // otherwise an empty collection would stay behind.
    m_scene->UnrequestPack(L"nobody", Static(batches[0]));
    const auto* normal = dynamic_cast<const CNormalPacker*>(m_scene->GetBatchProcessor().GetPacker());
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetCollections().count(L"nobody"), 0u);
}

// ---- The memory table -------------------------------------------------------------------------------

std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::wistringstream in(text);
    // A line end at the very end of the text gives no extra entry, so the empty last string in the
    // expected tables stands for a real blank line after the closing rule.
    for (std::wstring line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::wstring Kilobytes(std::uint64_t bytes)
{
    // Bytes are divided by 1024 and shown with two decimals, so 1536 bytes become 1.5 KB, centred
    // in the table's 20-character column.
    return CenterAlignString(DoubleToWString(double(bytes) / 1024.0, 2), 20);
}

TEST_F(StaticBatch, TheNormalPackersTableListsEachGroupWithItsPackagesAndBytes)
{
    std::vector<CBatchRenderable*> batches{Add(), Add()};
    for (CBatchRenderable* batch : batches)
        Node(batch).SetGroupName(L"walls");
    m_scene->PackBatchPackage();
    ASSERT_EQ(Packages().size(), 1u);

    // The expected sum is put together from sizeof, so it follows the platform and any new field.
    // A new container or level between the collection and its packages needs a term of its own
    // here.
    const std::uint64_t member = sizeof(CStaticBatch) + sizeof(CRenderable);
    const std::uint64_t package = sizeof(CBatchPackage) + 2 * (c_treeNodeBytes<CStaticBatch*> + member);
    const std::uint64_t expected = sizeof(CBatchCollection) + sizeof(CBatchStateGroup) +
        c_treeNodeBytes<std::pair<const std::uint32_t, std::unique_ptr<CBatchLayoutGroup>>> +
        sizeof(CBatchLayoutGroup) + c_treeNodeBytes<CBatchPackage*> + package;
    EXPECT_EQ(Packages()[0]->GetManageredMemBytes(), package);
    std::wostringstream out;
    EXPECT_EQ(m_scene->DumpBatchMemory(out), expected);
    const std::vector<std::wstring> lines = Lines(out.str());
    const std::vector<std::wstring> want{
        CenterAlignString(L"Batch Module Memory Dump", 100, L'-'),
        CenterAlignString(L"BatchCollectionName", 50) + L"|" + CenterAlignString(L"KB", 20) + L"|",
        std::wstring(100, L'-'),
        LeftAlignString(L"walls[1]", 50) + L"|" + Kilobytes(expected) + L"|",
        std::wstring(75, L'-'),
        RightAlignString(L"Total Package Number", 50) + L"|" + CenterAlignString(L"1", 20) + L"|",
        RightAlignString(L"Total Memory Size", 50) + L"|" + Kilobytes(expected) + L"|",
        std::wstring(100, L'-'),
        L"",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(StaticBatch, TheEmptyPriorityPackersTableCountsNothingButItself)
{
    m_scene->SetPackStrategy(PS_PRIORITY);
    // Nothing was packed in this test, so the packer has to be asked for; without one there would
    // be no table of its kind to print.
    m_scene->GetBatchProcessor().EnsurePacker();
    std::wostringstream out;
    // The returned total includes the packer object itself, while the rows below show the sizes of
    // the two empty collections, both 0.
    EXPECT_EQ(m_scene->DumpBatchMemory(out), sizeof(CPriorityPacker));
    const std::vector<std::wstring> want{
        CenterAlignString(L"Batch Module Memory Dump", 100, L'-'),
        CenterAlignString(L"Collection - Number", 50) + L"|" + CenterAlignString(L"KB", 20) + L"|",
        std::wstring(100, L'-'),
        LeftAlignString(L"UnpackedRenderable - 0", 50) + L"|" + Kilobytes(0) + L"|",
        LeftAlignString(L"PackedPackage - 0", 50) + L"|" + Kilobytes(0) + L"|",
        std::wstring(100, L'-'),
        L"",
    };
    EXPECT_EQ(Lines(out.str()), want);
}

} // namespace
} // namespace kbe
