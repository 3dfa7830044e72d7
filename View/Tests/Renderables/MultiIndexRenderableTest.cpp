// Multi-index renderables expand packed position/normal indices into the shared buffers; the
// tangent helper derives texture directions per vertex.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"

#include <Brannick/GFrustum.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GTangentHelper.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Copies the bytes out instead of casting the pointer, so the recorded data needs no float
// alignment. The attribute has to hold at least the three floats of a CVec3f.
CVec3f Attribute(const test::DrawnVertex& vertex, EnVertexElementSemantic semantic)
{
    CVec3f value;
    std::memcpy(&value, vertex.at(semantic).data(), sizeof value);
    return value;
}

// Four positions against six normals: the lists differ in length, so one common index could not
// serve both. The first indices out of range are position 4 and normal 6.
const std::vector<CVec3f> c_positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 6, 7}};
const std::vector<CVec3f> c_normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {1, 1, 1}, {-1, 0, 0}};

// The low 16 bits hold the position and the high 16 the normal: Packed(3, 5) is 0x00050003. A
// position above 65535 would spill into the normal's half.
constexpr unsigned Packed(unsigned position, unsigned normal)
{
    return (normal << 16) | position;
}

// The geometry type is set before the arrays because a change of type clears the data already
// given.
CRefPtr<CMultiIndexRenderable> MultiIndex(const std::vector<unsigned>& indices)
{
    CRefPtr<CMultiIndexRenderable> r = new CMultiIndexRenderable(false);
    r->SetGeometryDataType(GDT_MULTI_INDEX);
    r->SetPrimitiveType(OT_TRIANGLE_LIST);
    r->SetVertexArray(c_positions, true);
    r->SetNormalArray(c_normals);
    r->SetIndexArray(indices, true);
    return r;
}

// Stream 0 carries the positions. The pointer is borrowed from the binding, and is null when the
// operation was left without vertex data.
CVertexBuffer* SharedPositionBuffer(const CRenderOperation& operation)
{
    return operation.vertexData ? operation.vertexData->GetVertexBufferBinding()->GetBuffer(0).get() : nullptr;
}

class MultiIndexRenderables : public ::testing::Test
{
protected:
    CTestBackend m_backend;
};

TEST_F(MultiIndexRenderables, EachCornerDrawsItsOwnPositionAndNormal)
{
    // Positions 3 and 0 both appear twice, each time with another normal, so those corners cannot
    // share a vertex. Four positions therefore become six vertices.
    const CRefPtr<CMultiIndexRenderable> r =
        MultiIndex({Packed(3, 5), Packed(0, 0), Packed(1, 4), Packed(2, 1), Packed(3, 3), Packed(0, 2)});
    test::CDrawRecordingDevice device(m_backend.Log());
    r->Render(&device, nullptr);
    ASSERT_EQ(device.Draws().size(), 1u);
    const auto& vertices = device.Draws()[0].vertices;
    ASSERT_EQ(vertices.size(), 6u) << "one vertex per corner, unindexed";
    EXPECT_EQ(Attribute(vertices[0], VES_POSITION), c_positions[3]) << "(5 << 16) | 3: position 3";
    EXPECT_EQ(Attribute(vertices[0], VES_NORMAL), c_normals[5]) << "with normal 5";
    EXPECT_EQ(Attribute(vertices[2], VES_NORMAL), c_normals[4]);
    EXPECT_EQ(Attribute(vertices[4], VES_POSITION), c_positions[3]);

    CRenderOperation operation;
    r->GetRenderOperation(operation);
    EXPECT_FALSE(operation.useIndexes);
    EXPECT_EQ(operation.indexData, nullptr);
    EXPECT_EQ(operation.srcRenderable, r.get());
    // The six corners use all four positions, so the box runs from the origin to position 3.
    const CBox3<float> box = r->ComputeBoundingBoxImpl();
    EXPECT_EQ(box.Min, CVec3f(0, 0, 0));
    EXPECT_EQ(box.Max, CVec3f(5, 6, 7));
}

TEST_F(MultiIndexRenderables, TheSharedBuffersGrowToTwiceTheNeedAndAreReused)
{
    // A small expansion goes first, so that the buffers already exist when the large one needs
    // more room.
    const CRefPtr<CMultiIndexRenderable> small = MultiIndex(std::vector<unsigned>(300, Packed(1, 2)));
    CRenderOperation first;
    small->GetRenderOperation(first);
    const CRefPtr<CMultiIndexRenderable> large = MultiIndex(std::vector<unsigned>(600, Packed(2, 1)));
    CRenderOperation grown;
    large->GetRenderOperation(grown);
    ASSERT_NE(SharedPositionBuffer(grown), nullptr);
    EXPECT_EQ(SharedPositionBuffer(grown)->GetElementNum(), 1200u) << "600 corners beyond 512: twice the need";
    // The count is that of the corners expanded, not of the 1200 elements the buffer has room for.
    EXPECT_EQ(grown.vertexData->GetVertexCount(), 600u);

    // Exactly the capacity, the largest count that must not lead to a new buffer.
    const CRefPtr<CMultiIndexRenderable> upTo = MultiIndex(std::vector<unsigned>(1200, Packed(0, 0)));
    CRenderOperation reused;
    upTo->GetRenderOperation(reused);
    EXPECT_EQ(SharedPositionBuffer(reused), SharedPositionBuffer(grown)) << "1200 corners fit";
    EXPECT_EQ(reused.vertexData->GetVertexCount(), 1200u);

    // Destroying one renderable deletes the buffers; the next expansion makes them again at
    // the capacity reached.
    CRefPtr<CMultiIndexRenderable> doomed = MultiIndex({Packed(0, 0)});
    // This was the only reference, so the renderable is destroyed here and not at the end of the
    // test.
    doomed = nullptr;
    // A fresh operation is filled, as the earlier ones describe the buffers from before the
    // deletion.
    CRenderOperation rebuilt;
    large->GetRenderOperation(rebuilt);
    ASSERT_NE(SharedPositionBuffer(rebuilt), nullptr);
    EXPECT_EQ(SharedPositionBuffer(rebuilt)->GetElementNum(), 1200u);
}

TEST_F(MultiIndexRenderables, TypesChangeTheDataAndWhatIsDrawn)
{
    const CRefPtr<CMultiIndexRenderable> plain = new CMultiIndexRenderable(false);
    plain->SetVertexArray(c_positions, true);
    plain->SetIndexArray({0, 1, 2}, true);
    EXPECT_EQ(plain->GetVertexCount(), 4u);
    EXPECT_EQ(plain->GetIndexCount(), 3u) << "type 0 draws as a primitive renderable";
    plain->SetGeometryDataType(GDT_MULTI_INDEX);
    EXPECT_EQ(plain->GetVertexCount(), 0u) << "a change of type clears the data";
    plain->SetVertexArray(c_positions, true);
    plain->SetGeometryDataType(GDT_MULTI_INDEX);
    EXPECT_EQ(plain->GetVertexCount(), 4u) << "the same type keeps it";
    // The change of type also cleared the indices and only the positions were set again, so there
    // is no corner to put into the box.
    EXPECT_TRUE(plain->ComputeBoundingBoxImpl().IsEmpty()) << "multi-index data without indices";

    const CRefPtr<CMultiIndexRenderable> other = MultiIndex({Packed(0, 0), Packed(1, 1), Packed(2, 2)});
    other->SetGeometryDataType(static_cast<EnGeometryDataType>(2));
    // The change to type 2 cleared the positions as well. They are given again so that the empty
    // result below does not come from a lack of vertices.
    other->SetVertexArray(c_positions, true);
    CRenderOperation operation;
    other->GetRenderOperation(operation);
    EXPECT_EQ(operation.vertexData, nullptr) << "type 2 leaves the operation as given";
    EXPECT_TRUE(other->ComputeBoundingBoxImpl().IsEmpty());
}

TEST_F(MultiIndexRenderables, HalvesBeyondTheirListsAndSingleStreamLayoutsAreSafe)
{
    // Position 4 and normal 6 are each one past the end of their list; in 0xFFFFFFFF both halves
    // are 65535. The bad index stands between two good ones, and it empties the whole draw, not
    // just its own corner.
    for (const unsigned bad : {Packed(4, 0), Packed(0, 6), 0xFFFFFFFFu}) {
        const CRefPtr<CMultiIndexRenderable> r = MultiIndex({Packed(0, 0), bad, Packed(1, 1)});
        CRenderOperation operation;
        r->GetRenderOperation(operation);
        ASSERT_NE(operation.vertexData, nullptr);
        EXPECT_EQ(operation.vertexData->GetVertexCount(), 0u) << bad << ": drawn as nothing";
        EXPECT_TRUE(r->ComputeBoundingBoxImpl().IsEmpty());
    }
    // Positions and normals in one interleaved buffer: locked once, read at their offsets.
    const CRefPtr<CMultiIndexRenderable> single =
        new CMultiIndexRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
    single->SetGeometryDataType(GDT_MULTI_INDEX);
    single->SetVertexArray(std::vector<CVec3f>(c_positions.begin(), c_positions.end()), true);
    // An interleaved buffer has one vertex count for all its attributes, so only four of the six
    // normals are given, one for each position.
    single->SetNormalArray(std::vector<CVec3f>(c_normals.begin(), c_normals.begin() + 4));
    single->SetIndexArray({Packed(3, 1), Packed(0, 3)}, true);
    test::CDrawRecordingDevice device(m_backend.Log());
    single->Render(&device, nullptr);
    ASSERT_EQ(device.Draws().size(), 1u);
    ASSERT_EQ(device.Draws()[0].vertices.size(), 2u);
    EXPECT_EQ(Attribute(device.Draws()[0].vertices[0], VES_POSITION), c_positions[3]);
    EXPECT_EQ(Attribute(device.Draws()[0].vertices[0], VES_NORMAL), c_normals[1]);
    EXPECT_EQ(Attribute(device.Draws()[0].vertices[1], VES_NORMAL), c_normals[3]);
}

// Picking on a host thread while the frame thread draws other multi-index renderables: every
// use of the shared buffers is serialised, so the pick always sees its own expansion.
TEST_F(MultiIndexRenderables, PickingOnAnotherThreadSeesItsOwnExpansion)
{
    // The picked triangle lies in the plane z = 0 near the origin, while the other renderables use
    // position 3 for every corner. A pick that read their expansion would find a single point at
    // (5, 6, 7) and miss.
    const CRefPtr<CMultiIndexRenderable> picked = MultiIndex({Packed(0, 0), Packed(1, 0), Packed(2, 0)});
    const CRay3f ray({0.25f, 0.25f, 5.0f}, {0.25f, 0.25f, -5.0f});
    // Larger and larger expansions: the shared buffers are replaced while the pick runs.
    std::vector<CRefPtr<CMultiIndexRenderable>> others;
    // The sizes run from 3 to 998 corners. All renderables are built before the thread starts, so
    // only their expansion runs beside the picks.
    for (int i = 0; i < 200; ++i)
        others.push_back(MultiIndex(std::vector<unsigned>(3 + 5 * i, Packed(3, 0))));
    std::thread drawing([&] {
        // Computing the box expands the indices into the shared buffers as drawing does, and needs
        // no device on this thread.
        for (const CRefPtr<CMultiIndexRenderable>& other : others)
            other->ComputeBoundingBoxImpl();
    });
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        // Set anew for each pick, so that none depends on what the one before left in it.
        float distance = 1e30f;
        hits += picked->CheckIntersectImpl(ray, distance, 0.0f, 0.0f) ? 1 : 0;
    }
    // The thread reads the list by reference and must end before the list goes. Destroying a
    // std::thread that was not joined would also terminate the program.
    drawing.join();
    EXPECT_EQ(hits, 200);
}

// ---- Tangents ---------------------------------------------------------------------------------

const std::vector<CVec3f> c_triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
// The parentheses choose the constructor with a count: three equal normals, one for each corner.
const std::vector<CVec3f> c_up(3, CVec3f(0, 0, 1));

TEST(TangentHelper, TangentsFollowTheFirstCoordinateAndFoldInTheHandedness)
{
    struct Case
    {
        const char* name;
        std::vector<CVec2f> coordinates;
        CVec3f expected;
    };
    // The edges are +x and +y. In the mirrored case u falls from 1 to 0 along +x, so the raw
    // direction is -x and the determinant is -1 * 1 - 0 * 0 = -1; the flip makes it +x again. In
    // the collinear case the determinant is 1 * 2 - 2 * 1 = 0, and dividing by it would give no
    // finite number.
    const Case cases[] = {
        {"plain", {{0, 0}, {1, 0}, {0, 1}}, {1, 0, 0}},
        {"u mirrored: the u direction is -x, the handedness test flips it", {{1, 0}, {0, 0}, {1, 1}}, {1, 0, 0}},
        {"collinear coordinates give no direction", {{0, 0}, {1, 1}, {2, 2}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CVec3f> tangents;
        CTangentHelper::GenTangents(c_triangle, c_up, c.coordinates, tangents);
        ASSERT_EQ(tangents.size(), 3u);
        for (const CVec3f& t : tangents) {
            EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
            EXPECT_NEAR(t.x, c.expected.x, 1e-6f);
            EXPECT_NEAR(t.y, c.expected.y, 1e-6f);
            EXPECT_NEAR(t.z, c.expected.z, 1e-6f);
        }
    }
}

TEST(TangentHelper, UnusedVerticesGetZeroAndBadInputChangesNothing)
{
    // Five positions without indices make one whole triangle; the last two vertices belong to none
    // and get a zero tangent.
    std::vector<CVec3f> positions = c_triangle;
    positions.push_back({2, 2, 0});
    positions.push_back({3, 3, 0});
    const std::vector<CVec3f> normals(5, CVec3f(0, 0, 1));
    std::vector<CVec2f> coordinates = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {1, 1}};
    std::vector<CVec3f> tangents;
    CTangentHelper::GenTangents(positions, normals, coordinates, tangents);
    ASSERT_EQ(tangents.size(), 5u) << "five positions, no indices: one triangle";
    EXPECT_EQ(tangents[0], CVec3f(1, 0, 0));
    EXPECT_EQ(tangents[3], CVec3f());
    EXPECT_EQ(tangents[4], CVec3f());

    // Indices beyond the positions (and negative ones) leave their triangle out.
    CTangentHelper::GenTangents(positions, std::vector<int>{0, 1, 2, 3, 4, 9, -1, 0, 1}, normals, coordinates,
                                tangents);
    // The second triangle fails on index 9 and the third on -1. Vertex 0 is in the third one too,
    // yet keeps the tangent of the first; vertex 3 is only in the second and stays zero.
    EXPECT_EQ(tangents[0], CVec3f(1, 0, 0));
    EXPECT_EQ(tangents[3], CVec3f());

    // The single marker value shows both an overwritten element and a cleared or resized list.
    std::vector<CVec3f> untouched = {{7, 7, 7}};
    coordinates.pop_back();
    CTangentHelper::GenTangents(positions, normals, coordinates, untouched);
    EXPECT_EQ(untouched, std::vector<CVec3f>{CVec3f(7, 7, 7)}) << "one coordinate fewer than positions";
}

TEST(TangentHelper, ARenderablesArraysGiveTheSameTangents)
{
    // Declared before the renderable, so that it outlives it.
    CTestBackend backend;
    const CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
    // These are the mirrored coordinates of the table above, so the flip is covered on this path
    // as well.
    r->SetData({0, 1, 2}, c_triangle, c_up, {}, {{1, 0}, {0, 0}, {1, 1}}, {});
    std::vector<CVec3f> tangents;
    CTangentHelper::GenTangents(r.get(), tangents);
    ASSERT_EQ(tangents.size(), 3u);
    EXPECT_EQ(tangents[1], CVec3f(1, 0, 0));
    // A null renderable leaves the list from the call before as it was.
    CTangentHelper::GenTangents(nullptr, tangents);
    EXPECT_EQ(tangents.size(), 3u);
}

} // namespace
} // namespace kbe
