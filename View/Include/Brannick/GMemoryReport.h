#pragma once

// The text of the engine's memory reports: lines, rows and kilobyte figures, and the table of
// a module's collections, as the packers and their modules write them.

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kbe {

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

} // namespace kbe
