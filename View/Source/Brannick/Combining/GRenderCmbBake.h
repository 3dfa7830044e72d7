#pragma once

// What render combining adds to the shared bake (Renderables/GGeometryBake.h): the corners of
// compressed multi-index meshes, expanded into a package and gathered back, and the boxes of
// baked positions. Private to the combine packages and linkers.

#include <Brannick/GVertexDeclaration.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kbe {

class CIndexBufferData;
class CVertexBufferData;

namespace renderCmb {

// ---- Compressed multi-index corners ----------------------------------------------------------
// Each 32-bit corner names a normal by its high 16 bits and a position (and every other
// element) by its low 16 bits.

/// The entry of the element's list that the corner names.
inline std::uint32_t CornerEntry(const CVertexElement& element, std::uint32_t corner)
{
    return element.GetSemantic() == VES_NORMAL ? corner >> 16 : corner & 0xFFFFu;
}

/// The corners of the index data, from its start, into `corners`; false when the data has
/// corners that cannot be read (not 32-bit, or a range beyond its buffer). Empty without any.
bool ReadCorners(const CIndexBufferData* data, std::vector<std::uint32_t>& corners);

/// Whether every element of the data is bound, lies within its vertex and has the entry every
/// corner names.
bool CornersFit(const CVertexBufferData& data, const std::vector<std::uint32_t>& corners);

/// One vertex per corner from vertex `start` of the target: every element of the source that
/// the target has with the same type, read at the entry the corner names; mapped by the
/// matrix when it is not null. Entries beyond a buffer are not read.
void ExpandCorners(const CVertexBufferData& source, const std::vector<std::uint32_t>& corners,
                   CVertexBufferData& target, std::uint64_t start, const CMatrix4<float>* matrix);

/// The lists of an expanded run again, in new main-memory buffers of the run's layout: the
/// entry corner j names takes vertex start + j of every element; each stream holds one entry
/// past the largest its elements name. Vertex count: the largest position entry plus one.
std::unique_ptr<CVertexBufferData> GatherCorners(const CVertexBufferData& expanded, std::uint64_t start,
                                                 const std::vector<std::uint32_t>& corners);

/// The box of the float3 positions the corners name, mapped by the matrix when it is not null;
/// reads only (entries beyond the buffer are skipped).
CBox3<float> CornersBox(const CVertexBufferData& data, const std::vector<std::uint32_t>& corners,
                        const CMatrix4<float>* matrix);

/// The box of the data's float3 positions over its vertex range; empty without them.
CBox3<float> PositionBox(const CVertexBufferData& data);

} // namespace renderCmb
} // namespace kbe
