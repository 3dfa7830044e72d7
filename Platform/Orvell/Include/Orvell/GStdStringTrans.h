#pragma once

#include <Orvell/OrvellExport.h>

#include <string>

namespace kbe {

/// Conversions between wide (UTF-32 on this platform), UTF-8, UTF-16 and the system's
/// narrow ("ANSI") encoding, which is UTF-8 here. Invalid input sequences become U+FFFD;
/// nothing throws.
class ORVELL_API GStdStringTrans
{
public:
    static std::wstring Utf8ToUnicode(const std::string& utf8);
    static std::string UnicodeToUtf8(const std::wstring& wide);

    static std::wstring AnsiToUnicode(const std::string& ansi) { return Utf8ToUnicode(ansi); }
    static std::string UnicodeToAnsi(const std::wstring& wide) { return UnicodeToUtf8(wide); }

    /// Narrow text in the system encoding to wide, and back.
    static std::wstring StringToWString(const std::string& narrow) { return Utf8ToUnicode(narrow); }
    static std::string WstringToString(const std::wstring& wide) { return UnicodeToUtf8(wide); }

    /// UTF-16 code units, for formats and hashes defined over them.
    static std::u16string UnicodeToUtf16(const std::wstring& wide);
    static std::wstring Utf16ToUnicode(const std::u16string& utf16);
};

} // namespace kbe
