// Render combining of stream renderables: how the four stream strategies spread pieces over
// stream packages, how a package merges and rewires its pieces, and how a renderable spread over
// several packages is packed and unpacked as a whole.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GScene.h>
#include <Brannick/GStreamRenderCmbCollection.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GStreamRenderableBuilder.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kbe {
namespace {

// One instance serves the whole process, so whatever a test leaves in it would reach the next. The
// fixture clears it at the end, and tests that loop over several scenes clear it between rounds.
CRenderCmbGlobalManage& Combining()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance();
}

/// One piece of a test stream: its colour, its vertices (along x from `first`) and indices, and
/// how they are drawn.
struct CPiece
{
    CColor colour;
    unsigned vertices = 3;
    // Zero asks for a piece without indices, which AddStream hands to the builder as positions
    // alone.
    unsigned indices = 3;
    EnPrimitiveType type = OT_TRIANGLE_LIST;
};

// Height alternates between 0 and 1 so that neighbouring triangles have an area. Count 4 from 3
// gives (3,0,0), (4,1,0), (5,0,0), (6,1,0).
std::vector<CVec3<float>> Positions(unsigned count, float first)
{
    std::vector<CVec3<float>> positions;
    for (unsigned i = 0; i < count; ++i)
        positions.emplace_back(first + float(i), float(i % 2), 0.0f);
    return positions;
}

// Indices count from the piece's own first vertex and wrap around: 6 over 4 vertices gives 0 1 2 3
// 0 1. The vertex count must not be zero, as it is the divisor.
std::vector<unsigned> Indices(unsigned count, unsigned vertices)
{
    std::vector<unsigned> indices;
    for (unsigned i = 0; i < count; ++i)
        indices.push_back(i % vertices);
    return indices;
}

/// The positions of every piece as the stream reads them now.
std::vector<CVec3<float>> StreamPositions(const CStreamRenderable& stream)
{
    std::vector<CVec3<float>> positions;
    CVertexBufferData local(nullptr, nullptr, true);
    CRenderOperation operation;
    // Null starts the walk at the first piece; each call moves the cursor on, and a false result
    // ends it.
    const unsigned char* cursor = nullptr;
    for (;;) {
        // Pointed back at the local data before each call, because the call may leave the
        // operation pointing at other vertex data. For the same reason the result is read through
        // the operation and not from `local`.
        operation.vertexData = &local;
        if (!stream.GetStreamRenderOperation(operation, cursor))
            return positions;
        const CVertexBufferData& data = *operation.vertexData;
        const CRefPtr<CVertexBuffer> buffer = data.GetVertexBufferBinding()->GetBuffer(0);
        std::vector<CVec3<float>> values(data.GetVertexCount());
        // The start index matters for pieces that begin partway into a shared buffer. The length
        // takes a vertex to be one CVec3<float> and nothing more, so this helper fits only streams
        // whose buffer 0 holds bare positions.
        buffer->ReadData(std::uint64_t(data.GetVertexStartIndex()) * buffer->GetElementSize(),
                         values.size() * sizeof(CVec3<float>), values.data());
        positions.insert(positions.end(), values.begin(), values.end());
    }
}

class StreamCombine : public ::testing::Test
{
protected:
    StreamCombine() : m_scene(new CScene)
    {
        // Combining is switched on before any content exists, since edits made to a scene while it
        // is off are not heard.
        Combining().SetIsEnableGlobalRenderCmb(true);
        // The manager belongs to this scene. A test that replaces m_scene has to fetch the pointer
        // again.
        m_manager = m_scene->GetOrCreateRenderCmbManage();
    }
    // The body runs before the members are destroyed, so the shared state is cleared while the
    // scene and the backend still exist.
    ~StreamCombine() override { Combining().Clear(); }

    /// A stream renderable in a node of its own at the position: one piece per entry, a colour
    /// change starting each.
    CStreamRenderable* AddStream(const std::vector<CPiece>& pieces, int priority = 0, CVec3<float> position = {})
    {
        const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
        {
            // The inner scope ends the builder before the stream gets its node, so no builder is
            // still at work on the stream when the scene combines it.
            CStreamRenderableBuilder builder;
            builder.SetCurStreamRenderable(stream.get());
            // Runs on from piece to piece so that each covers its own stretch of x: pieces of 3
            // and 4 vertices lie at 0 to 2 and 3 to 6. Pieces read back in the wrong order or from
            // the wrong place then show up in the positions.
            float first = 0.0f;
            for (const CPiece& piece : pieces) {
                builder.SetPrimitiveType(piece.type);
                builder.SetColor(piece.colour);
                if (piece.indices != 0)
                    builder.AddPrimitiveData(Positions(piece.vertices, first), Indices(piece.indices, piece.vertices));
                else
                    builder.AddPrimitiveData(Positions(piece.vertices, first));
                first += float(piece.vertices);
            }
        }
        stream->SetPriority(priority);
        auto* node = new CVisualNode;
        node->AddRenderable(stream.get());
        // The position goes to the node and not into the vertices, so a stream read in its own
        // space starts at x 0 wherever it stands.
        node->SetPosition(position);
        m_scene->AttachObject(node);
        // The plain pointer stays good after the local reference ends because the node holds the
        // stream and the scene holds the node. It is valid only as long as both do.
        return stream.get();
    }

    // Packages and their merged buffers can be read as soon as this returns. The combine tree
    // cannot: a test that looks at it calls UpdateRenderCmbProcess first.
    void Combine() { m_scene->RenderableCombine(m_scene->GetRootNode(), false, false, true); }

    std::vector<CRenderCmbPackage*> Packages() const
    {
        std::vector<CRenderCmbPackage*> packages;
        m_manager->GetAllRenderCmbPackages(packages);
        return packages;
    }

    // Null means either no linker or one of another kind. Tests that dereference the result must
    // have combined the stream first.
    static CStreamRenderCmbLinker* LinkerOf(const CRenderable* renderable)
    {
        return dynamic_cast<CStreamRenderCmbLinker*>(renderable->GetRenderCmbLinker());
    }

    /// The package of each piece, in piece order.
    static std::vector<CRenderCmbPackage*> PiecePackages(const CRenderable* renderable)
    {
        // Stays empty for a stream that is not combined, and names a package once per piece: red,
        // green, red with the reds together gives A, B, A.
        std::vector<CRenderCmbPackage*> packages;
        if (const CStreamRenderCmbLinker* linker = LinkerOf(renderable))
            for (const auto& info : linker->GetStreamRenderDataInfoVector())
                packages.push_back(info->package);
        return packages;
    }

    // Declared ahead of the scene, so it is built before it and destroyed after it; what the scene
    // still holds is released while the backend is there.
    test::CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRenderCmbManage* m_manager = nullptr;
};

const CColor c_red(255, 0, 0, 255);
const CColor c_green(0, 255, 0, 255);

TEST_F(StreamCombine, EachStrategySpreadsPiecesOverItsPackages)
{
    // One single-piece stream per entry, packed in ascending priority (SRCS_IN_SET_ORDER:
    // address order, without priorities).
    struct CEntry
    {
        CColor colour;
        int priority;
    };
    // Several cases share their input, so the strategy alone explains the difference. Red at
    // priority 1 and red at 2 make one package sequentially, in set order and by hint, but two by
    // priority match. Red, green, red makes three sequentially, where green closes the first
    // package for good, but two in set order, where the last red goes back to it.
    const struct
    {
        const char* name;
        EnStreamRenderCmbStrategy strategy;
        std::vector<CEntry> streams;
        std::size_t packages;
    } cases[] = {
        {"sequential: a change of state closes the package",
         SRCS_SEQUENTIAL,
         {{c_red, 1}, {c_green, 2}, {c_red, 3}},
         3},
        {"sequential: equal states continue it", SRCS_SEQUENTIAL, {{c_red, 1}, {c_red, 2}}, 1},
        {"priority match: one package per priority", SRCS_BY_PRIORITY_MATCH, {{c_red, 1}, {c_red, 2}}, 2},
        {"priority match: equal priorities share", SRCS_BY_PRIORITY_MATCH, {{c_red, 2}, {c_red, 2}}, 1},
        {"set order: priorities do not count", SRCS_IN_SET_ORDER, {{c_red, 1}, {c_red, 2}}, 1},
        {"set order: states do", SRCS_IN_SET_ORDER, {{c_red, 1}, {c_green, 1}, {c_red, 1}}, 2},
        {"hint: a repeated state continues across priorities", SRCS_BY_PRIORITY_HINT, {{c_red, 1}, {c_red, 2}}, 1},
        {"hint: an interrupted one does not", SRCS_BY_PRIORITY_HINT, {{c_red, 1}, {c_green, 2}, {c_red, 3}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last round's combining state is dropped before its scene is replaced. The switch is
        // then set again, so a case does not depend on what Clear leaves of it.
        Combining().Clear();
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_scene = new CScene;
        m_manager = m_scene->GetOrCreateRenderCmbManage();
        m_manager->SetStreamRenderCombineStrategy(c.strategy);
        std::vector<CStreamRenderable*> streams;
        // Each stream has one piece of the default three vertices and three indices. The streams
        // stand at x 0, 10 and 20, since the size is read before the new one is appended.
        for (const CEntry& entry : c.streams)
            streams.push_back(AddStream({{entry.colour}}, entry.priority, {float(streams.size()) * 10, 0, 0}));
        Combine();
        EXPECT_EQ(Packages().size(), c.packages);
        for (const CStreamRenderable* stream : streams) {
            EXPECT_TRUE(stream->IsOnRenderCmbState());
            EXPECT_EQ(PiecePackages(stream).size(), 1u);
        }
    }
}

TEST_F(StreamCombine, PackagesTakeThePriorityTheirStrategyGivesThem)
{
    // The choice of priority shows only where members of different priority may meet;
    // SRCS_BY_PRIORITY_MATCH would put these two into separate packages.
    m_manager->SetStreamRenderCombineStrategy(SRCS_BY_PRIORITY_HINT);
    CStreamRenderable* low = AddStream({{c_red}}, 1);
    CStreamRenderable* high = AddStream({{c_red}}, 2, {10, 0, 0});
    Combine();
    ASSERT_EQ(Packages().size(), 1u);
    EXPECT_EQ(PiecePackages(low), PiecePackages(high));
    EXPECT_EQ(Packages().front()->Priority(), 2) << "the largest member priority";
}

TEST_F(StreamCombine, InSetOrderOnlyTriangleListPackagesTakeAPriority)
{
    m_manager->SetStreamRenderCombineStrategy(SRCS_IN_SET_ORDER);
    // The priority of an untouched stream is the yardstick for a package that was never given one.
    // The stream itself lives only for this statement.
    const int fresh = CRefPtr<CStreamRenderable>(new CStreamRenderable(false))->Priority();
    CStreamRenderable* triangles = AddStream({{c_red}}, 5);
    CStreamRenderable* lines = AddStream({{c_red, 2, 2, OT_LINE_LIST}}, 5, {10, 0, 0});
    Combine();
    ASSERT_EQ(PiecePackages(triangles).size(), 1u);
    ASSERT_EQ(PiecePackages(lines).size(), 1u);
    // Not taken from the member, whose priority is 5: this strategy sets a value of its own on
    // triangle list packages.
    EXPECT_EQ(PiecePackages(triangles).front()->Priority(), 1);
    EXPECT_EQ(PiecePackages(lines).front()->Priority(), fresh) << "packed without priorities";
}

TEST_F(StreamCombine, AnUnknownStrategyLeavesTheStreamsPendingUntilAValidOne)
{
    // A host can store any number; past the last named strategy none applies.
    const auto unknown = static_cast<EnStreamRenderCmbStrategy>(SRCS_BY_PRIORITY_HINT + 4);
    m_manager->SetStreamRenderCombineStrategy(unknown);
    CStreamRenderable* waiting = AddStream({{c_red}, {c_green}});
    Combine();
    EXPECT_TRUE(Packages().empty());
    // No linker may be left behind, as a half-made one would make the stream look combined and
    // keep it from being packed later.
    EXPECT_EQ(waiting->GetRenderCmbLinker(), nullptr);

    // Only the newcomer is requested; the first is packed because it stayed pending.
    m_manager->SetStreamRenderCombineStrategy(SRCS_IN_SET_ORDER);
    CStreamRenderable* newcomer = AddStream({{c_red}, {c_green}}, 0, {10, 0, 0});
    // Requested directly, because Combine would walk the scene and ask for `waiting` as well,
    // which would hide whether its first request had lasted.
    m_manager->RequestRenderable(newcomer);
    m_manager->Pack(100);
    EXPECT_TRUE(waiting->IsOnRenderCmbState());
    EXPECT_TRUE(newcomer->IsOnRenderCmbState());
    // Two and not four: the red pieces of both streams share one package and the green ones the
    // other.
    EXPECT_EQ(Packages().size(), 2u);
}

TEST_F(StreamCombine, ACombinedStreamAskedForAgainKeepsItsPackagesUnderEveryStrategy)
{
    for (const EnStreamRenderCmbStrategy strategy :
         {SRCS_IN_SET_ORDER, SRCS_SEQUENTIAL, SRCS_BY_PRIORITY_MATCH, SRCS_BY_PRIORITY_HINT}) {
        SCOPED_TRACE(int(strategy));
        Combining().Clear();
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_scene = new CScene;
        m_manager = m_scene->GetOrCreateRenderCmbManage();
        m_manager->SetStreamRenderCombineStrategy(strategy);
        // Both pieces have the same priority, so the change of colour alone splits them, and the
        // stream lands in two packages under all four strategies.
        CStreamRenderable* stream = AddStream({{c_red}, {c_green}});
        Combine();
        const std::vector<CRenderCmbPackage*> before = PiecePackages(stream);
        ASSERT_EQ(before.size(), 2u);
        // Packed again, its pieces would be drawn twice and its linker would hold four records.
        m_manager->RequestRenderable(stream);
        m_manager->Pack(100);
        // Compared by pointer and in piece order, which also catches pieces that moved to other
        // packages while the count stayed at two.
        EXPECT_EQ(PiecePackages(stream), before);
        EXPECT_EQ(Packages().size(), 2u);
        EXPECT_TRUE(stream->IsOnRenderCmbState());
    }
}

// A stream is combined only if the walk over its pieces gets past its last record. The two good
// pieces in front do not count for themselves.
TEST_F(StreamCombine, AStreamWithARecordThatCannotBeAPieceIsDrawnWholeByItself)
{
    CStreamRenderable* stream = AddStream({{c_red}, {c_green}});
    // A last record whose vertices lie at stream 1 only: the piece walk stops there.
    CVertexBufferBinding* binding = CVertexBufferBindingMananger::GetInstance()->CreateVertexBufferBinding();
    binding->SetBinding(
        1,
        CHardwareBufferManager::GetInstance().CreateVertexBuffer(12, 3, BU_STATIC_WRITE_ONLY, BT_MAIN_MEMORY, false));
    // Declaration and binding go in as a pair and make the third record, behind the two the
    // builder wrote for red and green.
    stream->AddVertexBufferDeclaration(CVertexDeclarationMananger::GetInstance()->CreateVertexDeclaration());
    stream->AddVertexBufferBinding(binding);
    Combine();
    EXPECT_EQ(stream->GetRenderCmbLinker(), nullptr) << "combined in part, its last record would vanish";
    EXPECT_TRUE(Packages().empty());
    // Nothing was packed, but the tree is filled only by this update. A single child in the root
    // also shows that no package holder was made.
    m_manager->UpdateRenderCmbProcess(false);
    EXPECT_EQ(m_manager->GetRenderCmbTree()->GetRootNode()->NumChildren(), 1u) << "its node, drawn unchanged";
}

TEST_F(StreamCombine, PiecesMergeWithTheirIndicesRebasedAndTheStreamRewired)
{
    m_manager->SetStreamRenderCombineStrategy(SRCS_IN_SET_ORDER);
    // One state, so the builder writes a single record: two streams give the two pieces.
    CStreamRenderable* first = AddStream({{c_red, 3, 3}});
    CStreamRenderable* second = AddStream({{c_red, 4, 6}}, 0, {10, 0, 0});
    Combine();
    ASSERT_EQ(Packages().size(), 1u);
    CRenderCmbPackage* package = Packages().front();
    // The merged counts are plain sums: 3 + 4 vertices, and 3 + 6 indices.
    EXPECT_EQ(package->GetVertexBufferData()->GetVertexCount(), 7u);
    EXPECT_EQ(package->GetIndexBufferData()->GetIndexCount(), 9u);

    // Set order goes by address, which the test cannot choose, so the expected values follow from
    // whichever stream lies lower. The later one is examined because only its offsets differ from
    // zero.
    const bool firstLow = first < second;
    const CStreamRenderable* later = firstLow ? second : first;
    // The later piece starts where the vertices of the earlier one end: at 3 behind `first`, at 4
    // behind `second`. Its index start follows in the same way from the earlier index count, 3 or
    // 6.
    const std::uint32_t offset = firstLow ? 3 : 4;
    const StreamRenderDataInfo& info = *LinkerOf(later)->GetStreamRenderDataInfoVector().front();
    EXPECT_EQ(info.vertexStart, offset);
    EXPECT_EQ(info.indexStart, firstLow ? 3u : 6u);
    EXPECT_EQ(info.piece, 0x8000) << "piece 0, packed";
    ASSERT_NE(info.indexData, nullptr);
    // The piece's index data is a window onto the package's buffer and not a copy, so its start
    // index must be that of the slice.
    EXPECT_EQ(info.indexData->GetIndexBuffer().get(), package->GetIndexBufferData()->GetIndexBuffer().get());
    EXPECT_EQ(info.indexData->GetStartIndex(), info.indexStart);
    const std::vector<std::uint32_t> rebased = test::ReadIndices(*info.indexData);
    // With `second` later, its 0 1 2 3 0 1 must read 3 4 5 6 3 4; with `first` later, 0 1 2 must
    // read 4 5 6. Indices left as they were would draw the other stream's vertices.
    for (std::size_t i = 0; i < rebased.size(); ++i)
        EXPECT_EQ(rebased[i], i % info.vertexCount + offset);
    EXPECT_EQ(info.binding->GetBuffer(0).get(),
              package->GetVertexBufferData()->GetVertexBufferBinding()->GetBuffer(0).get());

    // Read while combined, each piece comes back in its own space from its own copy.
    const std::vector<CVec3<float>> expected = Positions(later == first ? 3 : 4, 0.0f);
    EXPECT_EQ(StreamPositions(*later), expected);
    EXPECT_EQ(LinkerOf(later)->CloneSingletonStreamRenderableVertexBufferData(1, false), nullptr)
        << "no piece's operand lies there";
}

TEST_F(StreamCombine, ARenderableSpreadOverTwoPackagesIsPackedAndUnpackedAsAWhole)
{
    m_manager->SetStreamRenderCombineStrategy(SRCS_IN_SET_ORDER);
    CStreamRenderable* stream = AddStream({{c_red, 3, 3}, {c_green, 4, 6}, {c_red, 5, 6}}, 0, {5, 0, 0});
    // Read before combining, so that the positions from the copies, and later from the restored
    // buffers, can be held against the stream's original ones.
    const std::vector<CVec3<float>> own = StreamPositions(*stream);
    Combine();
    const std::vector<CRenderCmbPackage*> pieces = PiecePackages(stream);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], pieces[2]);
    EXPECT_NE(pieces[0], pieces[1]);
    EXPECT_EQ(Packages().size(), 2u);
    // The two red pieces add up to 3 + 5 vertices in one package, while the green piece's 4 are
    // alone in the other.
    EXPECT_EQ(pieces[0]->GetVertexBufferData()->GetVertexCount(), 8u);
    EXPECT_EQ(pieces[1]->GetVertexBufferData()->GetVertexCount(), 4u);
    EXPECT_TRUE(stream->IsOnRenderCmbState());
    EXPECT_EQ(StreamPositions(*stream), own) << "copies of its pieces, in its own space";

    // Unpacking is started once from each side: entry 0 is the package with pieces 0 and 2, entry
    // 1 the one with piece 1 alone. The first round leaves the stream uncombined, so the second
    // has to combine it again.
    for (const std::size_t unpacked : {0u, 1u}) {
        SCOPED_TRACE(unpacked);
        if (unpacked == 1) {
            Combine();
            ASSERT_TRUE(stream->IsOnRenderCmbState());
        }
        const std::vector<CRenderCmbPackage*> packages = PiecePackages(stream);
        // The references keep the packages alive once unpacking has taken them from the manager,
        // so that IsPacking can still be asked.
        std::vector<CRefPtr<CRenderCmbPackage>> held(packages.begin(), packages.end());
        packages[unpacked]->Unpack();
        // The linker spans both packages, so unpacking either one releases the stream from the
        // other as well. Otherwise part of it would be drawn from a package and part by the stream
        // itself.
        EXPECT_EQ(stream->GetRenderCmbLinker(), nullptr);
        for (const CRefPtr<CRenderCmbPackage>& package : held)
            EXPECT_FALSE(package->IsPacking());
        EXPECT_TRUE(Packages().empty());
        EXPECT_EQ(StreamPositions(*stream), own) << "every piece has its own buffers again";
    }
}

// Packages and linker are put together by hand, without the manager, because the test has to stop
// between the packing of the first package and that of the second.
TEST_F(StreamCombine, APieceIsPackedOnlyOnceEveryPackageHoldingOneOfItsPiecesHasPacked)
{
    CStreamRenderable* stream = AddStream({{c_red, 3, 3}, {c_green, 3, 3}, {c_red, 3, 3}});
    CRefPtr<CStreamRenderCmbPackage> a = new CStreamRenderCmbPackage;
    CRefPtr<CStreamRenderCmbPackage> b = new CStreamRenderCmbPackage;
    auto* linker = new CStreamRenderCmbLinker(stream, a.get());
    linker->Ref();
    linker->SetRenderCmbState(CRenderCmbLinker::RCS_LINKED);
    stream->SetRenderCmbLinker(linker);
    for (std::uint16_t piece = 0; piece < 3; ++piece) {
        // Pieces 0 and 2 go to `a` and piece 1 to `b`, so neither package holds the whole stream.
        CStreamRenderCmbPackage* package = piece == 1 ? b.get() : a.get();
        auto info = std::make_unique<StreamRenderDataInfo>();
        info->vertexCount = 3;
        info->indexCount = 3;
        info->piece = piece;
        // Where the stream's operands would lie; the copies are found by them.
        info->vertexCommandOffset = 100u + piece;
        package->AddRenderable(stream);
        package->UpdateSumVertexNum(package->GetSumVertexNum() + 3);
        package->UpdateSumIndexNum(package->GetSumIndexNum() + 3);
        // The record passes to the linker here, so `info` must not be used afterwards. Records
        // keep the order of adding, which lets the end of the test find piece 2 at index 2.
        linker->AddRenderCmbPackageDataInfo(package, std::move(info));
    }
    // The count the linker waits for. Packing `a` settles two of the three, so the state stays
    // linked; `b` brings the third and turns it to packed.
    linker->SetPrimitiveNum(3);

    a->Pack();
    EXPECT_EQ(linker->GetRenderCmbState(), CRenderCmbLinker::RCS_LINKED) << "one piece still waits";
    EXPECT_FALSE(linker->IsPackCompleted());
    b->Pack();
    EXPECT_EQ(linker->GetRenderCmbState(), CRenderCmbLinker::RCS_PACKED);
    EXPECT_EQ(a->GetVertexBufferData()->GetVertexCount(), 6u);

    // Two pieces of one renderable are copied into slots of their own.
    const auto& records = linker->GetStreamRenderDataInfoVector();
    CVertexBufferData* piece0 =
        linker->CloneSingletonStreamRenderableVertexBufferData(records[0]->vertexCommandOffset, false);
    CVertexBufferData* piece2 =
        linker->CloneSingletonStreamRenderableVertexBufferData(records[2]->vertexCommandOffset, false);
    ASSERT_NE(piece0, nullptr);
    // Offsets 100 and 102 must lead to different copies. With one copy per renderable, reading
    // piece 2 would return the vertices of piece 0.
    EXPECT_NE(piece0, piece2);
}

TEST_F(StreamCombine, ADestroyedStreamLeavesEveryPackageHoldingItsPieces)
{
    m_manager->SetStreamRenderCombineStrategy(SRCS_IN_SET_ORDER);
    CStreamRenderable* stream = AddStream({{c_red}, {c_green}});
    // Of several pieces too, so that both are of one kind and share the packages.
    CStreamRenderable* other = AddStream({{c_green}, {c_red}}, 0, {10, 0, 0});
    Combine();
    ASSERT_EQ(Packages().size(), 2u);
    // Held so that the packages can still be asked for their members after they have unpacked and
    // left the manager.
    std::vector<CRefPtr<CRenderCmbPackage>> held;
    for (CRenderCmbPackage* package : Packages())
        held.emplace_back(package);
    // Edits are not heard while global combining is off: the stream goes without telling.
    Combining().SetIsEnableGlobalRenderCmb(false);
    // The scene held the last references, so the stream is gone after this line. From here on
    // `stream` serves only as an address to look for and must not be dereferenced.
    m_scene->GetRootNode()->RemoveChild(stream->GetSceneNode());
    Combining().SetIsEnableGlobalRenderCmb(true);
    for (const CRefPtr<CRenderCmbPackage>& package : held) {
        std::set<CRenderable*> members;
        package->GetRenderCmbSet(members);
        EXPECT_EQ(members.count(stream), 0u);
    }
    // `other` was never touched, but it shared both packages and so loses its linker along with
    // them.
    EXPECT_EQ(other->GetRenderCmbLinker(), nullptr) << "its package held the gone stream's slice and unpacked";
}

} // namespace
} // namespace kbe
