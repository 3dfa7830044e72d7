#pragma once

#include <System/SystemExport.h>

#include <string>
#include <string_view>

namespace kbe::System {

/// UTF-8 of a wide (UTF-32) string; code points that are not Unicode scalars become U+FFFD.
SYSTEM_API std::string WideToUtf8(const std::wstring& in);

/// Wide (UTF-32) text of UTF-8 bytes; malformed, overlong, cut-off and surrogate sequences
/// become U+FFFD.
SYSTEM_API std::wstring Utf8ToWide(std::string_view in);

/// Whether the bytes are well-formed UTF-8 throughout (what Utf8ToWide reads without a U+FFFD
/// of its own making).
SYSTEM_API bool IsUtf8(std::string_view in);

} // namespace kbe::System
