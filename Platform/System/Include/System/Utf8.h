#pragma once

#include <System/SystemExport.h>

#include <string>

namespace kbe::System {

/// UTF-8 of a wide (UTF-32) string; code points that are not Unicode scalars become U+FFFD.
SYSTEM_API std::string WideToUtf8(const std::wstring& in);

} // namespace kbe::System
