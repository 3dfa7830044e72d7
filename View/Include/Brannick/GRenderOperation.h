#pragma once

#include <cstdint>

namespace kbe {

class CIndexBufferData;
class CRenderable;
class CVertexBufferData;

/// How the vertices (or indices) of a draw are assembled.
enum EnPrimitiveType : std::int32_t
{
    OT_POINT_LIST = 1,
    OT_LINE_LIST = 2,
    OT_LINE_STRIP = 3,
    OT_TRIANGLE_LIST = 5,
    OT_TRIANGLE_STRIP = 6,
    OT_TRIANGLE_FAN = 7,
};

/// The points, line segments and triangles a number of vertices (or indices) makes.
struct PrimitiveCounts
{
    std::uint64_t points = 0;
    std::uint64_t lines = 0;
    std::uint64_t triangles = 0;
};

/// Adds what `count` vertices (or indices) of the type make: a point per vertex, a segment per
/// two of a line list and per vertex after the first of a strip, a triangle per three of a
/// list and per vertex after the second of a strip or fan. A strip or fan too short to close
/// one primitive makes none. False, adding nothing, for a type that is none of these.
constexpr bool AddPrimitiveCounts(EnPrimitiveType type, std::uint64_t count, PrimitiveCounts& counts)
{
    const auto after = [count](std::uint64_t first) { return count > first ? count - first : 0; };
    switch (type) {
    case OT_POINT_LIST:
        counts.points += count;
        return true;
    case OT_LINE_LIST:
        counts.lines += count / 2;
        return true;
    case OT_LINE_STRIP:
        counts.lines += after(1);
        return true;
    case OT_TRIANGLE_LIST:
        counts.triangles += count / 3;
        return true;
    case OT_TRIANGLE_STRIP:
    case OT_TRIANGLE_FAN:
        counts.triangles += after(2);
        return true;
    }
    return false;
}

/// One draw: which vertices, which indices, which primitive type, how many instances. A
/// plain record that owns nothing; the builder keeps the data alive until the draw is done.
/// The builders set the vertex data before the record reaches the device, and use indices
/// only together with index data.
struct CRenderOperation
{
    CVertexBufferData* vertexData = nullptr;
    EnPrimitiveType primitiveType = OT_TRIANGLE_LIST;
    bool useIndexes = true;
    CIndexBufferData* indexData = nullptr;
    /// The renderable that filled the record.
    CRenderable* srcRenderable = nullptr;
    /// 1 for a batch package, whose batched-object count is the number of objects it holds.
    std::uint64_t batchCount = 0;
    std::uint64_t batchedObjectCount = 0;
    std::uint64_t auxiliaryDrawCount = 0;
    std::uint64_t instanceCount = 1;
};

} // namespace kbe
