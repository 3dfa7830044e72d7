#pragma once

#include <Orvell/OrvellExport.h>

#include <string>

namespace kbe {

/// The shortest text that reads back as the same value, with '.' as the decimal mark
/// whatever the process locale.
ORVELL_API std::string FormatFloat(float value);
ORVELL_API std::string FormatFloat(double value);

} // namespace kbe
