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
