/*
 * Checks that arrays given to primitive renderables reach the device with the same values,
 * whichever buffer layout, memory or render system stores them. The usual path is setter, Render
 * on a recording device, then a comparison of the recorded vertices, which come with the indices
 * already applied. Other tests read the arrays back or compare buffer pointers to tell a kept
 * buffer from a replaced one. The later tests attach renderables to nodes and follow what a
 * geometry change does to the node's box and to its large-coordinate offset. A backend has to
 * exist before a renderable is made, and the large-coordinate registry is a singleton that its
 * fixture switches on and empties again.
 */
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"
#include "Support/TestDraws.h"
#include "Support/TestSceneNodes.h"

#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;
using test::DrawnVertex;
using Prim = CPrimitiveRenderable;

// Texture coordinates have no bit here: the number of sets is passed separately.
constexpr int c_allBits = Prim::PRA_POSITION | Prim::PRA_NORMAL | Prim::PRA_COLOR | Prim::PRA_TANGENT;

/// Four vertices with every attribute distinct, and indices that use them out of order.
struct CArrays
{
    // The twelve numbers all differ, so a wrong stride or offset shows as a wrong value.
    std::vector<CVec3f> positions{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    std::vector<CVec3f> normals{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    // No two channels are equal, so swapped channels cannot pass for the right colour.
    std::vector<CColor> colours{{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
    std::vector<CVec2f> coordinates{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<CVec3f> tangents{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    // Two triangles that share vertices 0 and 2: an indexed draw yields six vertices, an unindexed
    // one four.
    std::vector<unsigned> indices{0, 1, 2, 2, 3, 0};
};

/// What one Render of the renderable hands the device.
test::CRecordedDraw DrawOnce(CRenderable& renderable, test::CCallLog& log)
{
    test::CDrawRecordingDevice device(log);
    renderable.Render(&device, nullptr);
    // GoogleTest's ASSERT macros only work in functions that return void. This check therefore
    // lets the function go on, and an empty draw is returned when nothing was recorded.
    EXPECT_EQ(device.Draws().size(), 1u);
    return device.Draws().empty() ? test::CRecordedDraw{} : device.Draws()[0];
}

// The position must be three floats. They are copied out, so the recorded bytes need no alignment.
CVec3f PositionOf(const DrawnVertex& vertex)
{
    CVec3f position;
    std::memcpy(&position, vertex.at(VES_POSITION).data(), sizeof position);
    return position;
}

// The positions come in the order of drawing, so an index used twice gives its position twice.
std::vector<CVec3f> DrawnPositions(CRenderable& renderable, test::CCallLog& log)
{
    std::vector<CVec3f> positions;
    // The loop binds to a member of the returned draw, which keeps the whole temporary alive until
    // the loop ends.
    for (const DrawnVertex& vertex : DrawOnce(renderable, log).vertices)
        positions.push_back(PositionOf(vertex));
    return positions;
}

/// The source the layout gives the attribute, -1 without it.
int SourceOf(CPrimitiveRenderable& renderable, EnVertexElementSemantic semantic, std::uint16_t set = 0)
{
    const CVertexElement* element =
        renderable.GetVertexBufferData()->GetVertexDeclaration()->FindElementBySemantic(semantic, set);
    // Source 0 is a valid stream, so a missing attribute needs a value outside the range.
    return element ? int(element->GetSource()) : -1;
}

// Gives each test its own backend, log capture and arrays. Renderables are local to the test
// bodies, so they are released before the backend goes.
class PrimitiveRenderables : public ::testing::Test
{
protected:
    CTestBackend m_backend;
    test::CLogCapture m_logs;
    CArrays m_arrays;
};

// The interleaved and the one-buffer-per-attribute layouts are storage choices: for every
// attribute set, indexed or not, and in either colour layout, the GPU is handed the same
// vertices, and the arrays read back unchanged.
TEST(PrimitiveRenderableLayouts, SingleAndMultiStreamLayoutsDrawTheSameVertices)
{
    struct Case
    {
        const char* name;
        int bits;
        std::uint16_t sets;
        bool indexed;
    };
    // The cases go from the smallest layout to the full one, two with indices and two without.
    const Case cases[] = {
        {"positions", Prim::PRA_POSITION, 0, false},
        {"coloured", Prim::PRA_POSITION | Prim::PRA_COLOR, 0, true},
        {"textured and lit", Prim::PRA_POSITION | Prim::PRA_NORMAL, 1, false},
        {"everything", c_allBits, 1, true},
    };
    const CArrays arrays;
    for (const auto rs : {CRenderConfigManager::RS_OPENGL, CRenderConfigManager::RS_DIRECTX9})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", render system " + std::to_string(rs));
            // A new backend for each case, made before the renderables so that they are built for
            // its render system.
            CTestBackend backend(rs);
            backend.BufferManager().SetIsVBOEnabled(true);
            // Null stands for an attribute the case leaves out, so both renderables are given
            // exactly the attributes in the bits.
            const auto given = [&](int bit, const auto& values) { return (c.bits & bit) ? values.data() : nullptr; };
            // The single-stream renderable fixes its layout here from the bits and sets. The
            // multi-stream one starts without attributes and takes its layout from the arrays it
            // is given.
            const CRefPtr<Prim> single = new Prim(c.bits, c.sets, true);
            const CRefPtr<Prim> multi = new Prim(false);
            for (Prim* renderable : {single.get(), multi.get()}) {
                renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
                // The index count is 6 even when the index pointer is null; the null pointer alone
                // has to make the draw unindexed.
                renderable->SetData(c.indexed ? arrays.indices.data() : nullptr, unsigned(arrays.indices.size()),
                                    arrays.positions.data(), given(Prim::PRA_NORMAL, arrays.normals),
                                    given(Prim::PRA_COLOR, arrays.colours),
                                    c.sets ? arrays.coordinates.data() : nullptr,
                                    given(Prim::PRA_TANGENT, arrays.tangents), unsigned(arrays.positions.size()));
            }
            const test::CRecordedDraw fromSingle = DrawOnce(*single, backend.Log());
            const test::CRecordedDraw fromMulti = DrawOnce(*multi, backend.Log());
            EXPECT_EQ(fromSingle.vertices, fromMulti.vertices);
            EXPECT_EQ(fromSingle.primitiveType, fromMulti.primitiveType);
            ASSERT_EQ(fromMulti.vertices.size(), c.indexed ? arrays.indices.size() : arrays.positions.size());
            // Index 1 of the index list is also 1, so this position is right with and without
            // indices.
            EXPECT_EQ(PositionOf(fromMulti.vertices[1]), arrays.positions[1]);
            EXPECT_EQ(fromMulti.vertices[0].size(), fromSingle.vertices[0].size()) << "the same attributes";

            for (Prim* renderable : {single.get(), multi.get()}) {
                // The lists start empty, so an attribute the layout lacks must leave its list
                // empty.
                std::vector<CVec3f> positions;
                std::vector<CColor> colours;
                std::vector<unsigned> indices;
                renderable->GetVertexArray(positions);
                renderable->GetColorArray(colours);
                renderable->GetIndexArray(indices);
                EXPECT_EQ(positions, arrays.positions);
                EXPECT_EQ(colours, (c.bits & Prim::PRA_COLOR) ? arrays.colours : std::vector<CColor>{});
                EXPECT_EQ(indices, c.indexed ? arrays.indices : std::vector<unsigned>{});
                EXPECT_EQ(renderable->GetTextureCoordinateCount(), c.sets);
                EXPECT_EQ(renderable->HasTangent(), (c.bits & Prim::PRA_TANGENT) != 0);
            }
            // Only the single-stream renderable was built with the GPU flag, so the comparison
            // above also covers two kinds of memory.
            EXPECT_EQ(Prim::GetVertexBufferImpl(single->GetVertexBufferData(), VES_POSITION, 0)->GetType(),
                      BT_GPU_MEMORY);
            // Interleaving must not add padding: the same attributes take the same number of bytes
            // in one buffer or in several.
            EXPECT_EQ(single->GetVertexAndIndexDataSize(), multi->GetVertexAndIndexDataSize());
        }
}

// The caller-array renderable draws the caller's memory itself on render systems 1 and 4:
// what the caller changes later is drawn, and a second position array of the same vertex
// count takes the first one's place.
TEST_F(PrimitiveRenderables, CallerArraysAreDrawnFromTheCallersMemory)
{
    std::vector<float> positions(8 * 3), others(8 * 3);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Vertex n is (3n, 3n + 1, 3n + 2), so a drawn position tells which vertex it came from.
        // The second array holds the negated values.
        positions[i] = float(i);
        others[i] = -float(i);
    }
    std::vector<int> colours(8);
    for (int i = 0; i < 8; ++i) {
        const CColor colour(std::uint8_t(i), 2, 3, 4);
        // The colour's bytes are copied as they lie in memory, not shifted into the int, so the
        // result does not depend on the byte order of the machine. The first channel holds the
        // vertex number.
        std::memcpy(&colours[std::size_t(i)], &colour, sizeof colour);
    }
    std::vector<unsigned> indices{7, 0, 3};

    const CRefPtr<CPrimitiveRefRenderable> renderable = new CPrimitiveRefRenderable;
    // The positions come first because they bring the vertex count; the colours are passed without
    // one.
    renderable->SetPositions(positions.data(), 8);
    renderable->SetColors(colours.data());
    renderable->SetIndexes(indices.data(), int(indices.size()));
    // Equal pointers, not just equal values, show that nothing was copied.
    EXPECT_EQ(renderable->GetPositions(), positions.data());
    EXPECT_EQ(renderable->GetColors(), colours.data());
    EXPECT_EQ(renderable->GetIndexes(), indices.data());
    EXPECT_EQ(renderable->GetNormals(), nullptr);

    test::CRecordedDraw draw = DrawOnce(*renderable, m_backend.Log());
    ASSERT_EQ(draw.vertices.size(), 3u);
    // The first index is 7, so the first vertex is (21, 22, 23).
    EXPECT_EQ(PositionOf(draw.vertices[0]), CVec3f(21, 22, 23));
    CColor drawnColour;
    std::memcpy(&drawnColour, draw.vertices[0].at(VES_DIFFUSE).data(), sizeof drawnColour);
    EXPECT_EQ(drawnColour, CColor(7, 2, 3, 4));

    // No setter is called after these writes. The next draw must find both: index 0 now comes
    // first, and its x is 100.
    positions[0] = 100.0f;
    indices[0] = 0;
    EXPECT_EQ(PositionOf(DrawOnce(*renderable, m_backend.Log()).vertices[0]), CVec3f(100, 1, 2));

    // The count is left out here, and the eight vertices of the first array stay in force.
    renderable->SetPositions(others.data());
    EXPECT_EQ(renderable->GetVertexCount(), 8u);
    EXPECT_EQ(renderable->GetPositions(), others.data());
    // The indices are now 0, 0, 3, so the second drawn vertex is vertex 0 of the new array. Its x
    // is -0.0f, which compares equal to 0.
    EXPECT_EQ(PositionOf(DrawOnce(*renderable, m_backend.Log()).vertices[1]), CVec3f(0, -1, -2));

    renderable->SetIndexes(nullptr);
    EXPECT_EQ(renderable->GetIndexes(), nullptr);
    // All eight vertices are drawn in order, no longer the three the indices chose.
    EXPECT_EQ(DrawOnce(*renderable, m_backend.Log()).vertices.size(), 8u) << "unindexed";
    renderable->SetPositions(nullptr, 0);
    // The call changes neither the count nor the geometry; it is not a way to empty the
    // renderable.
    EXPECT_EQ(renderable->GetVertexCount(), 8u) << "null positions are ignored";
}

// Render systems 2 and 3 keep colours packed as ARGB, so the caller's bytes are copied
// there instead of drawn in place.
TEST(PrimitiveRenderableCallerArrays, RenderSystemsWithAnotherColourLayoutCopyTheArrays)
{
    CTestBackend backend(CRenderConfigManager::RS_DIRECTX11);
    std::vector<float> positions{1, 2, 3, 4, 5, 6};
    const CRefPtr<CPrimitiveRefRenderable> renderable = new CPrimitiveRefRenderable;
    renderable->SetPositions(positions.data(), 2);
    EXPECT_NE(renderable->GetPositions(), positions.data());
    // The change comes after the copy was made, so the draw still starts with 1 and not 100.
    positions[0] = 100.0f;
    EXPECT_EQ(DrawnPositions(*renderable, backend.Log()), (std::vector<CVec3f>{{1, 2, 3}, {4, 5, 6}}));
}

// Positions of a new count build a new interleaved buffer without the other attributes;
// positions of the same count keep them.
TEST_F(PrimitiveRenderables, SingleStreamPositionsOfANewCountDropTheOtherAttributes)
{
    // Position and colour share one buffer and so one vertex count, which is why the positions can
    // force a new buffer on the colours.
    const CRefPtr<Prim> renderable = new Prim(Prim::PRA_POSITION | Prim::PRA_COLOR, 0, false);
    renderable->SetVertexArray(std::vector<CVec3f>(10), false);
    renderable->SetColorArray(std::vector<CColor>(10, CColor::Red));
    renderable->SetVertexArray(std::vector<CVec3f>(12), false);
    std::vector<CColor> colours;
    renderable->GetColorArray(colours);
    // The layout still has its colour element, so twelve colours are read although none were set
    // since the new buffer was made.
    ASSERT_EQ(colours.size(), 12u);
    // The test only asks that the old colour is gone; it does not fix what a new buffer holds.
    EXPECT_NE(colours[0], CColor::Red) << "a new buffer starts without the old colours";

    renderable->SetColorArray(std::vector<CColor>(12, CColor::Green));
    // The same count of 12 writes into the existing buffer and touches only the positions in it.
    renderable->SetVertexArray(std::vector<CVec3f>(12, CVec3f(1, 1, 1)), false);
    renderable->GetColorArray(colours);
    EXPECT_EQ(colours, std::vector<CColor>(12, CColor::Green));
    std::vector<CVec3f> positions;
    renderable->GetVertexArray(positions);
    EXPECT_EQ(positions, std::vector<CVec3f>(12, CVec3f(1, 1, 1)));

    renderable->SetNormalArray(std::vector<CVec3f>(12, CVec3f(0, 0, 1)));
    // The list still holds twelve positions from the read above, so an empty list shows that the
    // getter clears it even when the attribute is missing.
    renderable->GetNormalArray(positions);
    EXPECT_TRUE(positions.empty()) << "an attribute the layout lacks is not written";
}

// A multi-stream layout numbers its streams in attribute order without gaps; adding or
// removing an attribute moves the other buffers to their new sources and keeps them.
TEST_F(PrimitiveRenderables, MultiStreamAttributesComeAndGoWithTheirBuffers)
{
    const CRefPtr<Prim> renderable = new Prim(false);
    // The colours come first on purpose: with no positions yet they take stream 0, and have to
    // move when the positions arrive.
    renderable->SetColorArray(m_arrays.colours);
    EXPECT_EQ(SourceOf(*renderable, VES_DIFFUSE), 0);
    // Holding a reference keeps the buffer alive, so the pointer comparison below cannot be met by
    // a new buffer at a reused address.
    const CRefPtr<CVertexBuffer> colourBuffer =
        Prim::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_DIFFUSE, 0);

    // Positions come before colours in attribute order, so they take stream 0 and push the colours
    // to stream 1.
    renderable->SetVertexArray(m_arrays.positions, false);
    EXPECT_EQ(SourceOf(*renderable, VES_POSITION), 0);
    EXPECT_EQ(SourceOf(*renderable, VES_DIFFUSE), 1);
    EXPECT_EQ(Prim::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_DIFFUSE, 0), colourBuffer);

    renderable->SetNormalArray(m_arrays.normals);
    // The normals go between the two: position 0, normal 1, colour 2.
    EXPECT_EQ(SourceOf(*renderable, VES_NORMAL), 1);
    EXPECT_EQ(SourceOf(*renderable, VES_DIFFUSE), 2);
    // A null array takes the attribute out of the layout. The colours close the gap and return
    // from stream 2 to 1.
    renderable->SetNormalArray(nullptr, 0);
    EXPECT_EQ(SourceOf(*renderable, VES_NORMAL), -1);
    EXPECT_EQ(SourceOf(*renderable, VES_POSITION), 0);
    EXPECT_EQ(SourceOf(*renderable, VES_DIFFUSE), 1);
    std::vector<CColor> colours;
    renderable->GetColorArray(colours);
    // The colours were set once and have since moved from stream 0 to 1, 2 and back to 1.
    EXPECT_EQ(colours, m_arrays.colours);

    // Removing a texture set moves the sets above it down with their coordinates.
    const std::vector<CVec2f> second{{5, 5}, {6, 6}, {7, 7}, {8, 8}};
    renderable->SetTextureArray(0, m_arrays.coordinates);
    renderable->SetTextureArray(1, second);
    // Set 0 goes, and the coordinates given as set 1 are from now on read as set 0.
    renderable->SetTextureArray(0, nullptr, 0);
    EXPECT_EQ(renderable->GetTextureCoordinateCount(), 1u);
    std::vector<CVec2f> coordinates;
    renderable->GetTextureArray(0, coordinates);
    EXPECT_EQ(coordinates, second);
}

// Without indices the renderable draws its vertices in order, unindexed.
TEST_F(PrimitiveRenderables, ANullIndexArrayDrawsUnindexed)
{
    const CRefPtr<Prim> renderable = new Prim(false);
    renderable->SetVertexArray(m_arrays.positions, false);
    renderable->SetIndexArray(m_arrays.indices, false);
    CRenderOperation indexed;
    renderable->GetRenderOperation(indexed);
    EXPECT_TRUE(indexed.useIndexes);
    EXPECT_EQ(renderable->GetIndexCount(), 6u);
    ASSERT_NE(renderable->GetIndexBuffer(), nullptr);

    // The count of 6 does not matter: the null pointer decides, and the index data is dropped.
    renderable->SetIndexArray(nullptr, 6, false);
    CRenderOperation plain;
    renderable->GetRenderOperation(plain);
    EXPECT_FALSE(plain.useIndexes);
    EXPECT_EQ(plain.indexData, nullptr);
    EXPECT_EQ(renderable->GetIndexBuffer(), nullptr);
    EXPECT_EQ(renderable->GetIndexBufferData(), nullptr);
    // Four vertices in their own order, where the indices gave six.
    EXPECT_EQ(DrawnPositions(*renderable, m_backend.Log()), m_arrays.positions);
}

// Changing the interleaved layout converts its buffer, with the pager (one write per
// element) and without it: shared attributes keep their values, an unchanged layout keeps
// the very buffer.
TEST_F(PrimitiveRenderables, ADeclarationChangeKeepsTheAttributesBothLayoutsHave)
{
    for (const bool pager : {false, true}) {
        SCOPED_TRACE(pager ? "pager" : "main memory");
        // Set before the renderable is built, because the kind of memory is chosen when its
        // buffers are made.
        m_backend.BufferManager().SetPagerEnabled(pager);
        const CRefPtr<Prim> renderable = new Prim(Prim::PRA_POSITION | Prim::PRA_NORMAL | Prim::PRA_COLOR, 0, false);
        renderable->SetVertexArray(m_arrays.positions, false);
        renderable->SetNormalArray(m_arrays.normals);
        renderable->SetColorArray(m_arrays.colours);
        // The reference keeps the old buffer alive after the conversion, so the new buffer cannot
        // get the same address and look unchanged.
        const CRefPtr<CVertexBuffer> before =
            Prim::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_POSITION, 0);
        ASSERT_TRUE(before);
        EXPECT_EQ(before->GetType(), pager ? BT_MEMORY_PAGER : BT_MAIN_MEMORY);

        // The same bits and sets as in the constructor: nothing to convert, so the buffer has to
        // stay.
        renderable->ModifyVertexDeclaration(Prim::PRA_POSITION | Prim::PRA_NORMAL | Prim::PRA_COLOR, 0);
        EXPECT_EQ(Prim::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_POSITION, 0), before);

        // The tangents widen each vertex, so a new buffer is needed. Position, normal and colour
        // have to be carried over to their places in it.
        renderable->ModifyVertexDeclaration(c_allBits, 0);
        EXPECT_TRUE(renderable->HasTangent());
        EXPECT_NE(Prim::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_POSITION, 0), before);
        std::vector<CVec3f> positions, normals;
        std::vector<CColor> colours;
        renderable->GetVertexArray(positions);
        renderable->GetNormalArray(normals);
        renderable->GetColorArray(colours);
        EXPECT_EQ(positions, m_arrays.positions);
        EXPECT_EQ(normals, m_arrays.normals);
        EXPECT_EQ(colours, m_arrays.colours);

        // The conversion also works towards a narrower layout: the positions survive, the normals
        // are dropped.
        renderable->ModifyVertexDeclaration(Prim::PRA_POSITION, 0);
        renderable->GetNormalArray(normals);
        // The list held four normals before the call, so it was cleared and not just left alone.
        EXPECT_TRUE(normals.empty());
        renderable->GetVertexArray(positions);
        EXPECT_EQ(positions, m_arrays.positions);
    }
    m_backend.BufferManager().SetPagerEnabled(false);
}

// Data objects handed over replace the renderable's own (which it deletes); whether it
// requests GPU buffers from then on follows the buffer of the new stream 0.
TEST_F(PrimitiveRenderables, HandedDataObjectsReplaceTheOwnOnes)
{
    m_backend.BufferManager().SetIsVBOEnabled(true);
    // This renderable only supplies a filled GPU buffer for the data object built next.
    const CRefPtr<Prim> onGpu = new Prim(Prim::PRA_POSITION, 0, true);
    onGpu->SetVertexArray(m_arrays.positions, false);
    // A plain pointer, because the object passes to the renderable further down, which then
    // deletes it.
    auto* vertices = new CVertexBufferData(true, false, false, false, 0, true);
    // Both data objects now refer to the same buffer; no vertices are copied.
    vertices->GetVertexBufferBinding()->SetBinding(
        0, Prim::GetVertexBufferImpl(onGpu->GetVertexBufferData(), VES_POSITION, 0));
    // Binding a buffer does not set the number of vertices to draw, so it is given separately.
    vertices->SetVertexCount(unsigned(m_arrays.positions.size()));
    ASSERT_EQ(vertices->GetVertexBufferBinding()->GetBuffer(0)->GetType(), BT_GPU_MEMORY);

    const CRefPtr<Prim> renderable = new Prim(false);
    // Gives the renderable index data of its own, so that the null index data handed over has
    // something to remove.
    renderable->SetIndexArray(m_arrays.indices, false);
    renderable->SetVertexIndexBufferData(vertices, nullptr);
    // The renderable was built without the GPU flag; it takes it on because the buffer bound to
    // stream 0 lies in GPU memory.
    EXPECT_TRUE(renderable->GetIsUseVBO());
    EXPECT_EQ(renderable->GetVertexBufferData(), vertices);
    EXPECT_EQ(renderable->GetIndexBufferData(), nullptr);
    EXPECT_EQ(DrawnPositions(*renderable, m_backend.Log()), m_arrays.positions);

    // The renderable deletes the data object it was given before, so the pointer to it must not be
    // used from here on.
    renderable->SetVertexIndexBufferData(new CVertexBufferData, nullptr);
    EXPECT_FALSE(renderable->GetIsUseVBO()) << "nothing bound";
}

// Every way of emptying a renderable marks its node's box dirty and tells the node, also
// when the caller asked not to dirty the node: the old box would outlive the geometry.
TEST_F(PrimitiveRenderables, EmptyingTheGeometryAlwaysDirtiesTheNodesBox)
{
    struct Case
    {
        const char* name;
        // Takes the renderable as an argument, because each case runs on a new one.
        std::function<void(CPrimitiveRefRenderable&)> empty;
        // Removing the indices leaves the four vertices, and with them a valid box.
        bool keepsVertices;
    };
    // Null with a count of 4 and a real pointer with a count of 0 are separate ways to say there
    // are no positions. The false in both asks not to dirty the node, and must not hold here.
    const std::vector<Case> cases = {
        {"null positions", [](CPrimitiveRefRenderable& r) { r.SetVertexArray(nullptr, 4, false); }, false},
        {"no positions", [this](CPrimitiveRefRenderable& r) { r.SetVertexArray(m_arrays.positions.data(), 0, false); },
         false},
        {"cleared", [](CPrimitiveRefRenderable& r) { r.ClearVertexAndIndexData(); }, false},
        {"data without positions", [](CPrimitiveRefRenderable& r) { r.SetData({}, {}, {}, {}, {}, {}); }, false},
        {"null caller indices", [](CPrimitiveRefRenderable& r) { r.SetIndexes(nullptr); }, true},
        {"no caller indices", [](CPrimitiveRefRenderable& r) { r.SetIndexes(nullptr, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CVisualNode> node = new CVisualNode;
        const CRefPtr<CPrimitiveRefRenderable> renderable = new CPrimitiveRefRenderable;
        node->AddRenderable(renderable.get());
        renderable->SetVertexArray(m_arrays.positions, true);
        renderable->SetIndexArray(m_arrays.indices, true);
        // Asking for the box also brings it up to date, so a dirty box below can only come from
        // the emptying.
        EXPECT_TRUE(node->GetBoundingBox().IsValid());
        // Attached after the setup, so the events of the first two setters are not counted.
        test::CEventRecorder events(*node);
        c.empty(*renderable);
        // Must be checked before the box is asked for again further down, since that recomputes
        // it.
        EXPECT_TRUE(node->IsBoundingBoxDirty());
        EXPECT_GE(events.Count(SNE_BOUNDING_BOX_DIRTY), 1);
        EXPECT_EQ(renderable->GetIndexCount(), 0u);
        EXPECT_EQ(renderable->GetVertexCount(), c.keepsVertices ? 4u : 0u);
        EXPECT_EQ(node->GetBoundingBox().IsValid(), c.keepsVertices);
        node->RemoveAll();
    }
}

// A source shared by many reference renderables reads its buffers for its box once, not
// once per node; every change of its vertices, through a setter or in place through the
// handed-out data, is seen by the boxes of the nodes that draw it.
TEST_F(PrimitiveRenderables, ASharedSourceReadsItsBoxOnceAndSeesEveryChangeOfItsVertices)
{
    m_backend.BufferManager().SetIsVBOEnabled(true);
    const CRefPtr<Prim> source = new Prim(Prim::PRA_POSITION, 0, true);
    source->SetVertexArray(m_arrays.positions, true);
    std::vector<CRefPtr<CVisualNode>> nodes;
    for (int i = 0; i < 20; ++i) {
        nodes.push_back(new CVisualNode);
        // Every node gets a reference renderable of its own, all to the one source, so a box read
        // per node would show as 20 locks.
        nodes.back()->AddRenderable(new CRefRenderable(source.get()));
    }
    // Drops the locks recorded while the vertices were uploaded; only those of the box queries
    // count.
    m_backend.Log().Clear();
    for (const CRefPtr<CVisualNode>& node : nodes)
        EXPECT_EQ(node->GetBoundingBox(), CBox3<float>({1, 2, 3}, {10, 11, 12}));
    EXPECT_EQ(m_backend.Log().Count("LockImpl"), 1) << "the GPU buffer is read once for every node";

    // A box asked for while the buffer is locked elsewhere cannot be read, and is not kept.
    const CRefPtr<CVertexBuffer> buffer = source->GetVertexBufferData()->GetVertexBufferBinding()->GetBuffer(0);
    // Keeps the buffer locked, so the source cannot lock it to read the positions.
    buffer->Lock(LO_READ_ONLY, true);
    EXPECT_FALSE(source->ComputeBoundingBoxImpl().IsValid());
    buffer->Unlock();
    // The invalid box from the failed read must not have been stored, or it would come back here.
    EXPECT_EQ(source->ComputeBoundingBoxImpl(), CBox3<float>({1, 2, 3}, {10, 11, 12}));

    // Each limit of the box comes from a different vertex: the least x from the first, the
    // greatest x from the last, y = 5 and z = 7 from the second and third.
    const std::vector<CVec3f> moved{{-1, 0, 0}, {0, 5, 0}, {0, 0, 7}, {2, 2, 2}};
    struct Case
    {
        const char* name;
        std::function<void()> change;
        CBox3<float> box;
    };
    // The order matters, as each change works on what the one before left. The change in place
    // needs the positions that the new data restored: the first x goes from 1 to -50, and the
    // box's least corner from (1, 2, 3) to (-50, 2, 3).
    const std::vector<Case> cases = {
        {"new positions", [&] { source->SetVertexArray(moved, false); }, CBox3<float>({-1, 0, 0}, {2, 5, 7})},
        {"new data", [&] { source->SetData({}, m_arrays.positions, {}, {}, {}, {}); },
         CBox3<float>({1, 2, 3}, {10, 11, 12})},
        {"changed in place",
         [&] {
             CVertexBufferData* data = source->GetVertexBufferData();
             // Fetched again and not taken from the outer variable, since the changes before this
             // one may have put another buffer in its place.
             const CRefPtr<CVertexBuffer> buffer = data->GetVertexBufferBinding()->GetBuffer(0);
             auto* bytes = static_cast<float*>(buffer->Lock(LO_READ_WRITE, true));
             bytes[0] = -50;
             // The box is read through a lock as well, so the buffer has to be released before the
             // nodes ask for it.
             buffer->Unlock();
         },
         CBox3<float>({-50, 2, 3}, {10, 11, 12})},
        {"cleared", [&] { source->ClearVertexAndIndexData(); }, CBox3<float>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        for (const CRefPtr<CVisualNode>& node : nodes) {
            // The node is made to ask again by hand, so what is tested is the box the source has
            // stored, not how the node hears of a change.
            node->DirtyBoundingBox();
            EXPECT_EQ(node->GetBoundingBox(), c.box);
        }
    }
}

/// Keeps the offsets a node reports with SNE_LARGE_COORDS_UNDONE.
class COffsetWatcher : public IObserver
{
public:
    // The event is checked before the cast, because only for this event is the data known to be an
    // offset. The value is copied, so nothing points into the sender's data afterwards.
    void Update(unsigned int event, void* data) override
    {
        if (event == SNE_LARGE_COORDS_UNDONE)
            offsets.push_back(*static_cast<const CVec3f*>(data));
    }
    std::vector<CVec3f> offsets;
};

/// A GPU buffer as the OpenGL backend has them: reachable only through a lock.
class CPointerlessBuffer final : public test::CTestVertexBuffer
{
public:
    using test::CTestVertexBuffer::CTestVertexBuffer;
    // Code that takes the data address instead of locking gets null here, so a fix that skips the
    // lock cannot move the positions.
    void* GetDataPtr() override { return nullptr; }
};

// Switches the large-coordinate fix on for each test and leaves the registry as empty as a test
// expects to find it.
class LargeCoordinates : public PrimitiveRenderables
{
protected:
    LargeCoordinates() { Registry().EnableLargeCoordsFix(true); }
    ~LargeCoordinates() override
    {
        Registry().EnableLargeCoordsFix(false);
        // The registry outlives the test. Records are looked up by the address of a node or
        // renderable, so one left behind could match a later object at the same address.
        Registry().clear();
    }
    static CLargeCoordsGlobalManager& Registry() { return CSingleton<CLargeCoordsGlobalManager>::GetInstance(); }

    /// The renderable's offset after its fix.
    CVec3<double> Fix(CRenderable& renderable)
    {
        renderable.FixLargeCoords();
        // A record is expected even when nothing had to move; its offset is then zero.
        const CLargeCoordsNodeInfo* record = Registry().GetLargeCoordsNodeInfo(&renderable);
        EXPECT_NE(record, nullptr);
        return record ? record->offset : CVec3<double>();
    }

    // Floats near 1e6 are 0.0625 apart and near 2e6 0.125, so the steps of 1 are stored exactly.
    // The shifted positions below are these less (1e6, 2e6, 0), for instance (1e6, 2e6 + 1, 5)
    // becomes (0, 1, 5), and can be compared without a tolerance.
    const std::vector<CVec3f> m_far{{1e6f, 2e6f, 0}, {1e6f + 1, 2e6f, 0}, {1e6f, 2e6f + 1, 5}};
    const std::vector<CVec3f> m_shifted{{0, 0, 0}, {1, 0, 0}, {0, 1, 5}};
};

// The fix moves geometry only within the renderable's own buffers: a GPU buffer without a
// data address is reached through a lock, and a buffer that also draws for someone else, or
// that is the caller's memory, is replaced by a shifted copy of its own.
TEST_F(LargeCoordinates, TheFixShiftsOnlyTheRenderablesOwnBuffersOnce)
{
    {
        SCOPED_TRACE("a GPU buffer reached by locking");
        const CRefPtr<Prim> renderable = new Prim(true);
        // Builds the layout and the vertex count; the buffer it makes is replaced by the
        // pointerless one just below.
        renderable->SetVertexArray(m_far, false);
        CRefPtr<CVertexBuffer> gpu =
            new CPointerlessBuffer(m_backend.BufferManager(), BT_GPU_MEMORY, BU_STATIC_WRITE_ONLY, false,
                                   std::uint64_t(sizeof(CVec3f)), std::uint64_t(m_far.size()));
        gpu->WriteData(m_far.data());
        renderable->GetVertexBufferData()->GetVertexBufferBinding()->SetBinding(0, gpu);
        // Kept only to compare addresses later. It holds no reference, so it does not make the
        // buffer look shared.
        CVertexBuffer* const drawn = gpu.get();
        // Leaves the binding as the only owner. With this second reference the buffer would count
        // as used by someone else, and the fix would replace it by a copy.
        gpu.reset();
        EXPECT_EQ(Fix(*renderable), CVec3<double>(1e6, 2e6, 0));
        EXPECT_EQ(Prim::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_POSITION, 0), drawn)
            << "moved in place";
        // The lock taken to reach the positions has to be released, or the buffer could not be
        // locked again.
        EXPECT_FALSE(drawn->IsLocked());
        EXPECT_EQ(DrawnPositions(*renderable, m_backend.Log()), m_shifted);
    }
    {
        SCOPED_TRACE("the caller's memory");
        std::vector<float> host;
        for (const CVec3f& p : m_far)
            host.insert(host.end(), {p.x, p.y, p.z});
        // A copy to compare with, since the fix could otherwise change the very array it is
        // checked against.
        const std::vector<float> kept = host;
        const CRefPtr<CPrimitiveRefRenderable> renderable = new CPrimitiveRefRenderable;
        renderable->SetPositions(host.data(), int(m_far.size()));
        EXPECT_EQ(Fix(*renderable), CVec3<double>(1e6, 2e6, 0));
        // The caller's array keeps its far positions, while the draw below shows the shifted ones.
        EXPECT_EQ(host, kept);
        EXPECT_EQ(DrawnPositions(*renderable, m_backend.Log()), m_shifted);
    }
    {
        SCOPED_TRACE("a buffer two renderables draw");
        const CRefPtr<Prim> first = new Prim(false);
        const CRefPtr<Prim> second = new Prim(false);
        first->SetVertexArray(m_far, false);
        second->SetVertexArray(m_far, false);
        // The second renderable gives up its own buffer for that of the first, so both now draw
        // from the same one.
        second->GetVertexBufferData()->GetVertexBufferBinding()->SetBinding(
            0, Prim::GetVertexBufferImpl(first->GetVertexBufferData(), VES_POSITION, 0));
        EXPECT_EQ(Fix(*first), CVec3<double>(1e6, 2e6, 0));
        // Had the first fix moved the shared buffer in place, the second would start from
        // positions near the origin and find an offset of zero.
        EXPECT_EQ(Fix(*second), CVec3<double>(1e6, 2e6, 0)) << "the second sees its own positions unmoved";
        EXPECT_EQ(DrawnPositions(*first, m_backend.Log()), m_shifted);
        EXPECT_EQ(DrawnPositions(*second, m_backend.Log()), m_shifted);
    }
    {
        SCOPED_TRACE("near the origin");
        const CRefPtr<Prim> renderable = new Prim(false);
        renderable->SetVertexArray(m_shifted, false);
        // Positions already near the origin give a zero offset and are drawn as they were set.
        EXPECT_EQ(Fix(*renderable), CVec3<double>());
        EXPECT_EQ(DrawnPositions(*renderable, m_backend.Log()), m_shifted);
    }
}

// New positions are not shifted: a node that carried the offset of the old ones gives it up,
// tells its observers, and leaves the registry to be fixed again from the new positions.
TEST_F(LargeCoordinates, NewPositionsUndoTheNodesOffset)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<Prim> renderable = new Prim(false);
    node->AddRenderable(renderable.get());
    // The scale makes the order of the steps show: taking the offset off after it would remove 1e6
    // from a value already doubled.
    const CMatrix4f placed = CMatrix4f::MakeTranslation({1e6f, 0, 0}) * CMatrix4f::MakeScale({2, 2, 2});
    node->SetTransform(placed);
    // The record is written by hand, as if a fix had already moved the node's geometry by 1e6
    // along x, so the test does not depend on the fix itself.
    CLargeCoordsNodeInfo* record = Registry().AddLargeCoordsNodeInfo(node.get());
    record->offset = {1e6, 0, 0};
    record->fixed = true;
    COffsetWatcher watcher;
    node->Attach(&watcher);

    // Without the request to dirty the node, its offset and its record both stay.
    renderable->SetVertexArray(m_shifted, false);
    EXPECT_TRUE(watcher.offsets.empty()) << "only when the node is to be dirtied";
    EXPECT_TRUE(Registry().IsNodeOrRendMaped(node.get()));

    renderable->SetVertexArray(m_far, true);
    // One entry: the offset is reported once, with the value the record held.
    EXPECT_EQ(watcher.offsets, std::vector<CVec3f>{CVec3f(1e6f, 0, 0)});
    EXPECT_FALSE(Registry().IsNodeOrRendMaped(node.get()));
    ASSERT_NE(node->GetTransform(), nullptr);
    // With the offset taken off first, 1e6 + 3 becomes 3, and the old transform then applies to
    // that as before.
    EXPECT_EQ(node->GetTransform()->TransformPoint({1e6f + 3, 0, 0}), placed.TransformPoint({3, 0, 0}))
        << "a new position is moved back by the offset before the node's transform";
    // The watcher is declared after the node and is destroyed before it, so it has to be detached
    // first or the node would keep a dangling observer.
    node->Detach(&watcher);
    node->RemoveAll();
}

} // namespace
} // namespace kbe
