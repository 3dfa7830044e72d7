#pragma once

// What batching, level of detail and render combining share: the render priorities that
// mark objects to keep visible, the layout key that keeps unlike geometry apart and the
// memory report tables.

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVisualNode.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kbe {

class CVertexDeclaration;

// The band just below the largest priority: what the space-priority optimiser hands out,
// lowest first. From c_priorityKeepVisible on, a renderable stays drawn where its LOD node
// would hide it.
constexpr int c_priorityNearKeep = 0x7FFFF447;
constexpr int c_priorityKeepVisible = CVisualNode::c_lodKeepPriority;
constexpr int c_priorityTop = 0x7FFFFC17;
static_assert(c_priorityKeepVisible == 0x7FFFF82F);

/// Equal keys for geometry of one vertex layout (the stream, offset, type and semantic of
/// every element, in declaration order), primitive type and indexing; indexed and unindexed
/// geometry never share a key.
BRANNICK_API std::uint32_t ComputeBatchLayoutKey(const CVertexDeclaration* declaration, bool indexed,
                                                 EnPrimitiveType type);

/// The bytes one entry of an ordered set or map costs: the value and the tree node's colour,
/// parent and two child links.
template <class T>
constexpr std::uint64_t c_treeNodeBytes = 4 * sizeof(void*) + sizeof(T);

/// A memory report line, flushed.
BRANNICK_API void WriteMemoryReportLine(std::wostream& out, const std::wstring& line);
/// Bytes as kilobytes in the default stream text, cut after the second decimal (1536 B: "1.5").
BRANNICK_API std::wstring MemoryReportKilobytes(std::uint64_t bytes);
/// Bytes as kilobytes with exactly two decimals, the further digits dropped (1023 B: "0.99").
BRANNICK_API std::wstring MemoryReportFixedKilobytes(std::uint64_t bytes);
/// A row of the memory tables: a 50-character label and a 20-character centred value.
BRANNICK_API std::wstring MemoryReportRow(const std::wstring& label, const std::wstring& value);

/// One collection of a memory report table.
struct CMemoryReportEntry
{
    std::wstring name;
    std::uint64_t packages = 0;
    std::uint64_t bytes = 0;
};

/// The collection table of a module: a title line, the column heads, one row per entry, the
/// package and byte totals and an empty line, sizes written by the given function. Answers
/// the byte total.
BRANNICK_API std::uint64_t WriteCollectionMemoryReport(std::wostream& out, const std::wstring& title,
                                                       const std::wstring& column,
                                                       const std::vector<CMemoryReportEntry>& entries,
                                                       std::wstring (*kilobytes)(std::uint64_t));

/// The matrix inverted; the matrix itself when it is singular.
BRANNICK_API CMatrix4<float> InvertedBatchMatrix(const CMatrix4<float>& matrix);

} // namespace kbe
