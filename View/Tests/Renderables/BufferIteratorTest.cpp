/*
 * Builds small vertex and index buffers whose contents are known in advance, walks them with the
 * buffer iterators and compares what comes out with literal lists. Positions encode their own
 * vertex number in x, so three helper functions can turn a walk over points, lines or triangles
 * back into numbers. A walk keeps its vertex buffer locked for as long as it lives, so the tests
 * run walks one after another or end one in an inner scope, and two tests overlap them on purpose.
 * The later tests go through renderables, reading and writing single attributes and colours in
 * place.
 */
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GBufferIterator.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVertexIndexDataHelper.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

/// Vertex data whose vertex i lies at x = i, and optional index data, in main memory.
struct CGeometry
{
    // Fills vertexStart extra vertices in front of the ones to be walked. With 4 vertices from
    // start 5 the buffer holds x = 0 to 8 and a walk sees 5 to 8, so a walk that ignored the start
    // would give itself away by its numbers.
    CGeometry(unsigned vertices, std::uint32_t vertexStart = 0)
    {
        std::vector<CVec3f> positions;
        for (unsigned i = 0; i < vertices + vertexStart; ++i)
            positions.push_back({float(i), 0.0f, 0.0f});
        CVertexBufferDataHelper helper;
        helper.SetPositionList(positions);
        helper.Export(&vertexData);
        vertexData.SetVertexStartIndex(vertexStart);
        vertexData.SetVertexCount(vertices);
        // The operation holds the addresses of this object's own members, so the object must
        // outlive every use of the operation, and a copy's operation would still point into the
        // original.
        operation.vertexData = &vertexData;
        operation.useIndexes = false;
    }
    template <class Index>
    void SetIndices(const std::vector<Index>& indices, std::uint32_t start = 0)
    {
        CIndexBufferDataHelper helper;
        helper.SetIndexList(indices);
        helper.Export(&indexData);
        indexData.SetStartIndex(start);
        // The count covers what is left after the start: 5 indices from start 2 leave 3. A start
        // beyond the list would wrap around to a huge unsigned count.
        indexData.SetIndexCount(std::uint32_t(indices.size()) - start);
        operation.indexData = &indexData;
        operation.useIndexes = true;
    }
    // Hands out the one shared operation, so the type set here stays in force for later uses of
    // the operation member.
    CRenderOperation& Operation(EnPrimitiveType type)
    {
        operation.primitiveType = type;
        return operation;
    }

    CVertexBufferData vertexData;
    CIndexBufferData indexData;
    CRenderOperation operation;
};

/// The vertex numbers the walks hand out, by primitive.
std::vector<int> Points(const CRenderOperation& operation, const CMatrix4f* transform = nullptr)
{
    std::vector<int> numbers;
    // The iterator is local, so its lock on the buffer ends with the function and the next walk
    // over the same geometry can begin.
    CBufferPointIterator points(operation, transform);
    for (CVec3f p; points.Next(p);)
        numbers.push_back(int(p.x));
    return numbers;
}

std::vector<std::vector<int>> Segments(const CRenderOperation& operation)
{
    std::vector<std::vector<int>> segments;
    CBufferLineIterator lines(operation, nullptr);
    for (CVec3f a, b; lines.Next(a, b);)
        segments.push_back({int(a.x), int(b.x)});
    return segments;
}

// Corners are kept in the order the walk gives them, so comparing the lists also checks the
// winding.
std::vector<std::vector<int>> Triangles(const CRenderOperation& operation)
{
    std::vector<std::vector<int>> triangles;
    CBufferTriangleIterator walk(operation, nullptr);
    for (CVec3f a, b, c; walk.Next(a, b, c);)
        triangles.push_back({int(a.x), int(b.x), int(c.x)});
    return triangles;
}

class BufferIterators : public ::testing::Test
{
protected:
    CTestBackend m_backend;
    test::CLogCapture m_logs;
};

// How many primitives n vertices make for each primitive type, strips and fans of 0, 1 and 2
// vertices included; a walk of the wrong kind gives nothing.
TEST_F(BufferIterators, PrimitiveCountsFollowThePrimitiveType)
{
    // Both arrays are indexed by the vertex count, 0 to 6. Five vertices, for instance, make 2
    // segments as a line list and 4 as a strip, 1 triangle as a triangle list and 3 as a strip or
    // fan.
    struct Case
    {
        EnPrimitiveType type;
        int segmentsFor[7];
        int trianglesFor[7];
    };
    const Case cases[] = {
        {OT_POINT_LIST, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {OT_LINE_LIST, {0, 0, 1, 1, 2, 2, 3}, {0, 0, 0, 0, 0, 0, 0}},
        {OT_LINE_STRIP, {0, 0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0, 0}},
        {static_cast<EnPrimitiveType>(4), {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {OT_TRIANGLE_LIST, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 2}},
        {OT_TRIANGLE_STRIP, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 2, 3, 4}},
        {OT_TRIANGLE_FAN, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
        for (unsigned n = 0; n < 7; ++n) {
            SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(n) + " vertices");
            CGeometry geometry(n);
            const CRenderOperation& operation = geometry.Operation(c.type);
            // The point walk ignores the primitive type and hands out each vertex once, even where
            // the other two walks give nothing.
            EXPECT_EQ(Points(operation).size(), n) << "points of any type";
            EXPECT_EQ(int(Segments(operation).size()), c.segmentsFor[n]);
            EXPECT_EQ(int(Triangles(operation).size()), c.trianglesFor[n]);
        }
}

TEST_F(BufferIterators, StripsAndFansShareTheirCorners)
{
    CGeometry six(6), five(5), four(4);
    using Tris = std::vector<std::vector<int>>;
    // Triangle k of a strip uses vertices k, k + 1 and k + 2, with the first two swapped when k is
    // odd: k = 1 gives 2, 1, 3. This keeps all triangles facing the same way.
    EXPECT_EQ(Triangles(six.Operation(OT_TRIANGLE_STRIP)), (Tris{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}));
    EXPECT_EQ(Triangles(five.Operation(OT_TRIANGLE_FAN)), (Tris{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    EXPECT_EQ(Triangles(six.Operation(OT_TRIANGLE_LIST)), (Tris{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(Segments(four.Operation(OT_LINE_STRIP)), (Tris{{0, 1}, {1, 2}, {2, 3}}));
    // The fifth vertex has no partner and is dropped.
    EXPECT_EQ(Segments(five.Operation(OT_LINE_LIST)), (Tris{{0, 1}, {2, 3}}));
}

// Indices of either width are read from the index data's start; vertex numbers count from
// the vertex data's start.
TEST_F(BufferIterators, IndexedWalksReadIndicesOfEitherWidthFromTheirStart)
{
    struct Case
    {
        bool wide;
        std::uint32_t indexStart;
        std::uint32_t vertexStart;
        std::vector<int> expected;
    };
    // Index 3 occurs twice, so a walk has to repeat a vertex. From index start 1 the list reads 0,
    // 2, 1, 3, and with vertex start 5 that becomes 5, 7, 6, 8.
    const std::vector<unsigned> indices = {3, 0, 2, 1, 3};
    const Case cases[] = {
        {false, 0, 0, {3, 0, 2, 1, 3}}, {true, 0, 0, {3, 0, 2, 1, 3}}, {false, 2, 0, {2, 1, 3}},
        {true, 2, 0, {2, 1, 3}},        {false, 1, 5, {5, 7, 6, 8}},   {true, 1, 5, {5, 7, 6, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wide ? "32" : "16") + "-bit from " + std::to_string(c.indexStart) +
                     ", vertices from " + std::to_string(c.vertexStart));
        CGeometry geometry(4, c.vertexStart);
        if (c.wide)
            geometry.SetIndices(std::vector<std::uint32_t>(indices.begin(), indices.end()), c.indexStart);
        else
            geometry.SetIndices(std::vector<std::uint16_t>(indices.begin(), indices.end()), c.indexStart);
        // Makes sure the element type passed to the helper really produced the width the case is
        // about.
        EXPECT_EQ(geometry.indexData.GetIndexBuffer()->GetIndexBit(), c.wide ? IB_32BIT : IB_16BIT);
        EXPECT_EQ(Points(geometry.Operation(OT_POINT_LIST)), c.expected);
        geometry.operation.useIndexes = false;
        EXPECT_EQ(Points(geometry.operation).size(), 4u) << "index use off walks the vertices";
    }
}

TEST_F(BufferIterators, AnIndexBeyondTheVerticesEndsTheWalk)
{
    CGeometry geometry(3);
    // 70000 needs 32-bit indices. The walk stops there instead of skipping it, so the valid index
    // 1 behind it is not handed out; the first triangle already needs the bad index, so no
    // triangle comes out at all.
    geometry.SetIndices(std::vector<std::uint32_t>{0, 2, 70000, 1});
    EXPECT_EQ(Points(geometry.Operation(OT_POINT_LIST)), (std::vector<int>{0, 2}));
    EXPECT_TRUE(Triangles(geometry.Operation(OT_TRIANGLE_LIST)).empty());
}

TEST_F(BufferIterators, TransformsApplyWithTheDivisionByW)
{
    CGeometry geometry(3);
    const CMatrix4f identity;
    EXPECT_EQ(Points(geometry.Operation(OT_POINT_LIST), &identity), (std::vector<int>{0, 1, 2}));
    const CMatrix4f moved = CMatrix4f::MakeTranslation({10, 0, 0});
    EXPECT_EQ(Points(geometry.operation, &moved), (std::vector<int>{10, 11, 12}));
    // w = x·m3 + m15 = x + 1: (x + 10) / (x + 1).
    CMatrix4f projective = moved;
    projective.m[3] = 1.0f;
    CBufferPointIterator points(geometry.operation, &projective);
    // Kept as floats because Points cuts to whole numbers and would turn 5.5 into 5. The three
    // quotients, 10, 5.5 and 4, are exact in binary, so they can be compared for equality.
    std::vector<float> xs;
    for (CVec3f p; points.Next(p);)
        xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<float>{10.0f, 11.0f / 2.0f, 12.0f / 3.0f}));
}

// A buffer somebody else holds locked gives an empty walk and stays locked for its holder.
TEST_F(BufferIterators, ABufferLockedElsewhereGivesAnEmptyWalkAndStaysLocked)
{
    CGeometry geometry(3);
    CVertexBuffer& buffer = *geometry.vertexData.GetVertexBufferBinding()->GetBuffer(0);
    // Takes the lock directly on the buffer, playing the part of another holder.
    ASSERT_NE(buffer.Lock(LO_READ_ONLY, true), nullptr);
    EXPECT_TRUE(Points(geometry.Operation(OT_POINT_LIST)).empty());
    EXPECT_TRUE(m_logs.Contains(L"Hardware buffer is already locked.", LL_FAILED_OPERATION));
    EXPECT_TRUE(buffer.IsLocked());
    {
        // The inner scope destroys the iterator before the next check, which shows that an
        // iterator that failed to get the lock does not release the holder's.
        CVertexDataIterator<CVec3f> elements(&geometry.vertexData, false, VES_POSITION, 0);
        EXPECT_EQ(elements.GetCount(), 0u);
    }
    EXPECT_TRUE(buffer.IsLocked());
    buffer.Unlock();

    // This walk stays alive and holds the lock while the next line tries another.
    CBufferPointIterator first(geometry.operation, nullptr);
    EXPECT_TRUE(Points(geometry.operation).empty()) << "a second walk over the same buffer at once";
    first.UnLock();
    CVec3f p;
    EXPECT_FALSE(first.Next(p)) << "unlocked, the walk is over";
    EXPECT_FALSE(buffer.IsLocked());
    EXPECT_EQ(Points(geometry.operation).size(), 3u);
}

TEST_F(BufferIterators, OperationsWithoutBuffersWalkNothing)
{
    CRenderOperation empty;
    EXPECT_TRUE(Points(empty).empty());
    EXPECT_TRUE(Triangles(empty).empty());
    // Null vertex data counts as no elements, so the first step already fails.
    CVertexDataIterator<CVec2f> none(nullptr, true, VES_TEXTURE_COORDINATES, 0);
    EXPECT_FALSE(none.Next());
    CVertexColorIterator colours(nullptr, true, true);
    CColor colour;
    EXPECT_FALSE(colours.ReadNext(colour));
    EXPECT_EQ(colours.GetVertexCount(), 0u);
}

TEST_F(BufferIterators, ElementIteratorsReadAndWriteOneAttribute)
{
    const CRefPtr<CPrimitiveRenderable> renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 1, false);
    renderable->SetVertexArray(std::vector<CVec3f>{{1, 2, 3}, {4, 5, 6}}, false);
    renderable->SetTextureArray(0, std::vector<CVec2f>{{0.5f, 0.25f}, {1, 0}});
    CVertexBufferData* data = renderable->GetVertexBufferData();
    {
        // The scope ends the iterator, and with it the lock, before the arrays are read back
        // through the renderable.
        CVertexDataIterator<CVec2f> coordinates(data, false, VES_TEXTURE_COORDINATES, 0);
        ASSERT_EQ(coordinates.GetCount(), 2u);
        ASSERT_TRUE(coordinates.Next());
        EXPECT_EQ(coordinates.Value(), CVec2f(0.5f, 0.25f));
        ASSERT_TRUE(coordinates.Next());
        // Value gives a reference into the locked buffer, so assigning to it writes the second
        // coordinate in place.
        coordinates.Value() = {7, 8};
        EXPECT_FALSE(coordinates.Next());
    }
    std::vector<CVec2f> read;
    renderable->GetTextureArray(0, read);
    EXPECT_EQ(read, (std::vector<CVec2f>{{0.5f, 0.25f}, {7, 8}}));
    std::vector<CVec3f> positions;
    renderable->GetVertexArray(positions);
    EXPECT_EQ(positions, (std::vector<CVec3f>{{1, 2, 3}, {4, 5, 6}})) << "the interleaved neighbours are untouched";
    CVertexDataIterator<CVec3f> tangents(data, true, VES_TANGENT, 0);
    EXPECT_EQ(tangents.GetCount(), 0u) << "an element the layout lacks";
}

// Colours are kept in the render system's layout: CColor's bytes on 1 and 4, packed ARGB
// on 2 and 3; the iterator reads and writes them as colours either way.
TEST(VertexColours, ColourIteratorsUseTheRenderSystemsLayout)
{
    const CColor colours[] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    for (const auto rs : {CRenderConfigManager::RS_OPENGL, CRenderConfigManager::RS_DIRECTX9,
                          CRenderConfigManager::RS_DIRECTX11, CRenderConfigManager::RS_ANGLE}) {
        SCOPED_TRACE("render system " + std::to_string(rs));
        // Each round needs a backend of its own render system, made before the renderable whose
        // colours are to be laid out for it.
        CTestBackend backend(rs);
        const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
        renderable->SetVertexArray(std::vector<CVec3f>(2), false);
        renderable->SetColorArray(colours, 2);
        const CRefPtr<CVertexBuffer> buffer =
            CPrimitiveRenderable::GetVertexBufferImpl(renderable->GetVertexBufferData(), VES_DIFFUSE, 0);
        ASSERT_TRUE(buffer);
        std::uint32_t stored = 0;
        buffer->ReadData(0, sizeof stored, &stored);
        const bool bytes = rs == CRenderConfigManager::RS_OPENGL || rs == CRenderConfigManager::RS_ANGLE;
        // The first colour is 0A, 14, 1E, 28 in hex for red, green, blue and alpha. Stored as
        // bytes in that order and read as a little-endian number it is 0x281E140A; packed with
        // alpha on top it is 0x280A141E.
        EXPECT_EQ(stored, bytes ? 0x281E140Au : 0x280A141Eu);

        CVertexColorIterator iterator = renderable->GetVertexColorIterator(false);
        EXPECT_EQ(iterator.GetVertexCount(), 2u);
        CColor colour;
        ASSERT_TRUE(iterator.ReadNext(colour));
        EXPECT_EQ(colour, colours[0]);
        EXPECT_TRUE(iterator.WriteNext(CColor::Red));
        // Reads and writes share one position: the read took colour 0, the write moved on to
        // colour 1, and the index names the element last used.
        EXPECT_EQ(iterator.GetCurrentIndex(), 1u);
        EXPECT_FALSE(iterator.ReadNext(colour)) << "beyond the colours";
        // Access by index still works after the sequential walk has run out.
        ASSERT_TRUE(iterator.ReadElement(1, colour));
        EXPECT_EQ(colour, CColor::Red);
        iterator.Finish();
        EXPECT_FALSE(iterator.ReadElement(0, colour)) << "unlocked";
        // Reset locks the buffer again and goes back to the start, so an iterator can be used
        // again after Finish.
        iterator.Reset(true);
        EXPECT_TRUE(iterator.ReadNext(colour));
        std::vector<CColor> read;
        renderable->GetColorArray(read);
        EXPECT_TRUE(read.empty()) << "the iterator holds the buffer locked";
        iterator.Finish();
        renderable->GetColorArray(read);
        EXPECT_EQ(read, (std::vector<CColor>{colours[0], CColor::Red}));
    }
}

TEST_F(BufferIterators, AReadOnlyColourIteratorRefusesWritesAfterAReset)
{
    const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable;
    renderable->SetVertexArray(std::vector<CVec3f>(1), false);
    renderable->SetColorArray(std::vector<CColor>{CColor::Blue});
    CVertexColorIterator iterator = renderable->GetVertexColorIterator(true);
    EXPECT_FALSE(iterator.WriteNext(CColor::Red));
    // Asking for write access here does not lift the restriction the iterator was created with;
    // the reset only makes it readable from the start again.
    iterator.Reset(false);
    EXPECT_FALSE(iterator.WriteElement(0, CColor::Red));
    CColor colour;
    ASSERT_TRUE(iterator.ReadElement(0, colour));
    EXPECT_EQ(colour, CColor::Blue);
}

} // namespace
} // namespace kbe
