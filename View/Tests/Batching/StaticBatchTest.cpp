// Static batches and their packages: the transition table of a static batch, what a package
// holds after packing (slices, shifted indices, priority order), moves re-baked in place,
// unpacking that gives the sources their data back in local space, the draws of members
// that must be drawn on their own, and the source rebuilt for others while packed.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"
#include "Support/TestRenderPool.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchPacker.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStaticBatch.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

/// Triangles of their own three vertices each, in a row along x, facing +z.
struct CTriangles
{
    explicit CTriangles(unsigned count, unsigned vertices = 0)
    {
        const unsigned n = vertices ? vertices : 3 * count;
        for (unsigned i = 0; i < n; ++i) {
            positions.push_back({float(i / 3) + float(i % 3 == 1), float(i % 3 == 2), float(i % 5) * 0.1f});
            normals.push_back({0, 0, 1});
            indices.push_back(i);
        }
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned> indices;
};

CMatrix4<float> Placed(const CVec3<float>& scale, const CVec3<float>& offset)
{
    return CMatrix4<float>::MakeScale(scale) * CMatrix4<float>::MakeTranslation(offset);
}

std::vector<float> Floats(const std::vector<unsigned char>& bytes)
{
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

/// The positions an operation draws, in drawing order.
std::vector<CVec3<float>> DrawnPositions(const CRenderOperation& operation)
{
    std::vector<CVec3<float>> positions;
    for (const test::DrawnVertex& vertex : test::FetchDrawnVertices(operation)) {
        const std::vector<float> p = Floats(vertex.at(VES_POSITION));
        positions.push_back({p[0], p[1], p[2]});
    }
    return positions;
}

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
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_LT((actual[i] - expected[i]).Length(), 1e-4f) << what << " vertex " << i;
}

class StaticBatch : public ::testing::Test
{
protected:
    StaticBatch() : m_scene(new CScene), m_states(new CStateSet) { }

    struct CAdd
    {
        unsigned triangles = 1;
        unsigned vertices = 0;
        bool indexed = true;
        CMatrix4<float> transform = CMatrix4<float>();
        CStateSet* states = nullptr;
        int priority = 0;
        bool attach = true;
    };

    /// A batch node of one batch renderable, given its geometry before it enters the scene.
    CBatchRenderable* Add(const CAdd& add)
    {
        CRefPtr<CBatchNode> node = new CBatchNode;
        m_nodes.push_back(node);
        node->SetTransform(add.transform);
        CBatchRenderable* batch = node->CreateBatchRenderable();
        batch->SetPriority(add.priority);
        batch->SetPrimitiveType(OT_TRIANGLE_LIST);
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

    static CStaticBatch* Static(const CBatchRenderable* batch)
    {
        return static_cast<CStaticBatch*>(batch->GetBatchImplement());
    }
    static EnStaticBatchState State(const CBatchRenderable* batch) { return Static(batch)->GetState(); }
    CBatchNode& Node(const CBatchRenderable* batch) { return *static_cast<CBatchNode*>(batch->GetSceneNode()); }

    std::vector<CBatchPackage*> Packages()
    {
        std::vector<CBatchPackage*> packages;
        m_scene->GetAllBatchPackages(packages);
        return packages;
    }
    std::size_t FilledPackages()
    {
        std::size_t filled = 0;
        for (const CBatchPackage* package : Packages())
            filled += package->IsPacking();
        return filled;
    }

    /// What a frame's cull queues for the batches: the renderables of group 3, in order.
    std::vector<QueuedRenderable> Queue(const std::vector<CBatchRenderable*>& batches)
    {
        CBatchPackage::UpdateFrameTime();
        test::CTestRenderPool pool;
        CVisibleObjectCollection collection;
        collection.renderPool = &pool;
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

struct CCell
{
    EnSetUp setUp;
    EnStaticBatchEvent event;
    /// Nothing: the event throws "Invalid State" and the state stays.
    std::optional<EnStaticBatchState> after;
};

constexpr auto S0 = SBS_EMPTY, S1 = SBS_LOADED, S2 = SBS_REQUESTED, S3 = SBS_PACKED;
const std::optional<EnStaticBatchState> c_throws;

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

TEST_F(StaticBatch, EveryCellOfTheTransitionTable)
{
    for (const CCell& cell : c_table) {
        SCOPED_TRACE(testing::Message() << "set-up " << cell.setUp << ", event " << cell.event);
        m_scene->Clear();
        m_nodes.clear();
        CBatchRenderable* batch = Add(CAdd{.attach = cell.setUp != SU_LOADED_OUTSIDE});
        CBatchRenderable* sibling = Add();
        if (cell.setUp == SU_LOADED_OUTSIDE) {
            batch->SetBatchType(BT_STATIC);
        } else if (cell.setUp == SU_REQUESTED) {
            batch->SetBatchType(BT_STATIC);
        } else {
            m_scene->PackBatchPackage();
            if (cell.setUp == SU_LOADED || cell.setUp == SU_EMPTY)
                batch->OnDetach();
            if (cell.setUp == SU_EMPTY) {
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
                raise();
                ADD_FAILURE() << "the transition was allowed";
            } catch (const CErrorException& error) {
                EXPECT_EQ(error.GetErrorMessage(), L"Invalid State");
            }
            EXPECT_EQ(implement->GetState(), before);
            continue;
        }
        raise();
        EXPECT_EQ(implement->GetState(), *cell.after);
        // Whatever state it ends in, the batch waits in the packer only in state 2.
        std::vector<BatchPackRequest> waiting;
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
            EXPECT_EQ(State(sibling), SBS_REQUESTED);
        }
    }
    EXPECT_THROW(Static(Add())->RaiseEvent(static_cast<EnStaticBatchEvent>(9)), CErrorException);
}

// ---- Packing ------------------------------------------------------------------------------------

TEST_F(StaticBatch, UnindexedBatchesTakeConsecutiveSlicesAndNoIndexBuffer)
{
    CBatchRenderable* three = Add(CAdd{.vertices = 3, .indexed = false});
    CBatchRenderable* five = Add(CAdd{.vertices = 5, .indexed = false});
    m_scene->PackBatchPackage();
    ASSERT_EQ(State(three), SBS_PACKED);
    CBatchPackage* package = Static(three)->GetPackage();
    ASSERT_EQ(Static(five)->GetPackage(), package);
    EXPECT_EQ(package->GetVertexBuffer()->GetVertexCount(), 8u);
    EXPECT_EQ(package->GetIndexBuffer()->GetIndexBuffer(), nullptr);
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

TEST_F(StaticBatch, TheSecondIndexedBatchHasShiftedIndicesAfterTheFirstOnes)
{
    CBatchRenderable* a = Add(CAdd{.triangles = 2});
    CBatchRenderable* b = Add(CAdd{.triangles = 3});
    m_scene->PackBatchPackage();
    CStaticBatch* first = std::min(Static(a), Static(b));
    CStaticBatch* second = std::max(Static(a), Static(b));
    const CIndexBufferData* indices = second->GetIndexData();
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetStartIndex(), first->GetIndexData()->GetIndexCount());
    EXPECT_EQ(second->GetVertexData()->GetVertexStartIndex(), 0u);
    std::vector<std::uint32_t> values(indices->GetIndexCount());
    indices->GetIndexBuffer()->ReadData(4 * indices->GetStartIndex(), 4 * values.size(), values.data());
    for (std::uint32_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], i + first->GetPackageVertexCount());
}

TEST_F(StaticBatch, PriorityPackingPutsTheLowestFirstAndTheHighestOnThePackage)
{
    m_scene->SetPackStrategy(PS_PRIORITY);
    std::vector<CBatchRenderable*> batches;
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
    const CMatrix4<float> after = CMatrix4<float>::MakeRotation({0, 0, 1}, 0.7f) * Placed({0.5f, 1, 2}, {10, -3, 1});
    CBatchRenderable* still = Add(CAdd{.triangles = 2, .transform = first});
    CBatchRenderable* moved = Add(CAdd{.triangles = 2, .transform = before});
    m_scene->PackBatchPackage();
    Node(moved).SetTransform(after);
    // Queuing re-bakes the slice, and re-baking twice changes nothing.
    Queue({still, moved});
    Queue({still, moved});

    CRefPtr<CScene> fresh = new CScene;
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

    batches[1]->OnDetach();
    EXPECT_EQ(State(batches[1]), SBS_LOADED);
    EXPECT_EQ(State(batches[0]), SBS_REQUESTED);
    EXPECT_EQ(State(batches[2]), SBS_REQUESTED);
    for (CBatchRenderable* batch : batches)
        ExpectNear(SourcePositions(*batch->GetRenderSource()), local.positions, "restored");
    EXPECT_EQ(FilledPackages(), 0u);

    // The others fill the emptied package again.
    m_scene->PackBatchPackage();
    EXPECT_EQ(State(batches[0]), SBS_PACKED);
    EXPECT_EQ(Packages().size(), 1u);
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

TEST_F(StaticBatch, TheSourceRebuiltForOthersLeavesTheBatchPacked)
{
    const CTriangles local(2);
    CBatchRenderable* batch = Add(CAdd{.triangles = 2, .transform = Placed({2, 2, 2}, {5, 5, 5})});
    m_scene->PackBatchPackage();
    CRefPtr<CRenderSource> source = batch->GetRenderSource();
    ASSERT_EQ(source->GetVertexData(), nullptr);

    source->Reconstruct();
    ExpectNear(SourcePositions(*source), local.positions, "rebuilt");
    EXPECT_EQ(State(batch), SBS_PACKED);
    EXPECT_EQ(Static(batch)->GetPackageVertexCount(), 6u);
    // Moves still reach the slice, and the unpack still finds it.
    Node(batch).SetTransform(Placed({1, 1, 1}, {0, 0, 9}));
    m_scene->PackBatchPackage();
    EXPECT_TRUE(batch->ComputeBoundingBoxImpl().IsValid());
    batch->OnDetach();
    ExpectNear(SourcePositions(*source), local.positions, "after the unpack");
    CRenderOperation operation;
    Static(batch)->GetRenderOperation(operation);
    ExpectNear(DrawnPositions(operation), local.positions, "own data");
}

// ---- Drawn on their own ---------------------------------------------------------------------------

TEST_F(StaticBatch, ASelectedOrHiddenMemberMakesEveryMemberDrawOnItsOwn)
{
    std::vector<CBatchRenderable*> batches{Add(), Add(), Add()};
    m_scene->PackBatchPackage();
    const std::vector<QueuedRenderable> packed = Queue(batches);
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].renderable, Static(batches[0])->GetPackage());

    Node(batches[1]).SetSelectEnable(true);
    std::vector<QueuedRenderable> own = Queue(batches);
    ASSERT_EQ(own.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(own[i].renderable, Static(batches[i]));
    EXPECT_EQ(own[1].stateSet, m_scene->GetSelectStateSet(false));
    EXPECT_EQ(own[0].stateSet, m_states.get());

    Node(batches[1]).SetVisible(false);
    Node(batches[1]).SetSelectEnable(false);
    // Still hidden: the others go on drawing on their own (the cull skips the hidden node).
    EXPECT_EQ(Queue({batches[0], batches[2]}).size(), 2u);
    Node(batches[1]).SetVisible(true);
    EXPECT_EQ(Queue(batches).size(), 1u);
}

TEST_F(StaticBatch, APickOnAScaledNodeAnswersTheWorldDistance)
{
    // Triangle 0 lies in the plane z = 0.1 x + 0.2 y; scaled by 4 and lifted by 10 the ray
    // meets it at local (0.125, 0.125), world z 10.15.
    CBatchRenderable* batch = Add(CAdd{.transform = Placed({4, 4, 4}, {0, 0, 10})});
    const CRay3f ray({0.5f, 0.5f, 30}, {0.5f, 0.5f, -30});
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

} // namespace
} // namespace kbe
