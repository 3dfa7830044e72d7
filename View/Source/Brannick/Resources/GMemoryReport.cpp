/*
 * Formats memory usage as a fixed-width text table and writes it line by line to a wide stream.
 * The collection report prints a heading, one row for each entry and two total rows, with the
 * kilobyte format supplied by the caller as a function, and returns the byte total.
 */
#include <Brannick/GMemoryReport.h>

#include <Brannick/GStringAlign.h>

#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>

namespace kbe {

void WriteMemoryReportLine(std::wostream& out, const std::wstring& line)
{
    // endl flushes, so each finished line reaches the stream's target at once.
    out << line << std::endl;
}

std::wstring MemoryReportKilobytes(std::uint64_t bytes)
{
    return DoubleToWString(double(bytes) / 1024.0, 2);
}

std::wstring MemoryReportFixedKilobytes(std::uint64_t bytes)
{
    std::wostringstream stream;
    // The classic locale fixes the decimal point and leaves out digit grouping, whatever the
    // global locale is.
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(6) << double(bytes) / 1024.0;
    std::wstring text = stream.str();
    // Dropping four of the six decimals cuts rather than rounds: 2047 bytes print as 1.999023 and
    // become 1.99, not 2.00. The text has at least eight characters, so the subtraction cannot
    // wrap.
    text.erase(text.size() - 4);
    return text;
}

std::wstring MemoryReportRow(const std::wstring& label, const std::wstring& value)
{
    return label + L"|" + CenterAlignString(value, 20, L' ') + L"|";
}

std::uint64_t WriteCollectionMemoryReport(std::wostream& out, const std::wstring& title, const std::wstring& column,
                                          const std::vector<CMemoryReportEntry>& entries,
                                          std::wstring (*kilobytes)(std::uint64_t))
{
    WriteMemoryReportLine(out, CenterAlignString(title, 100, L'-'));
    WriteMemoryReportLine(out, MemoryReportRow(CenterAlignString(column, 50, L' '), L"KB"));
    WriteMemoryReportLine(out, std::wstring(100, L'-'));
    std::uint64_t total = 0, packages = 0;
    for (const CMemoryReportEntry& entry : entries) {
        // Totals are summed in bytes and formatted once, so rounding in the rows does not add up.
        total += entry.bytes;
        packages += entry.packages;
        WriteMemoryReportLine(out, MemoryReportRow(LeftAlignString(entry.name, 50, L' '), kilobytes(entry.bytes)));
    }
    WriteMemoryReportLine(out, std::wstring(75, L'-'));
    WriteMemoryReportLine(
        out, MemoryReportRow(RightAlignString(L"Total Package Number", 50, L' '), ToWString<std::uint64_t>(packages)));
    WriteMemoryReportLine(out, MemoryReportRow(RightAlignString(L"Total Memory Size", 50, L' '), kilobytes(total)));
    WriteMemoryReportLine(out, std::wstring(100, L'-'));
    WriteMemoryReportLine(out, L"");
    return total;
}

} // namespace kbe
