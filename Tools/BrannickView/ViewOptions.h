#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kbe::view {

/// What the command line asks of BrannickView.
struct CViewOptions
{
    /// Where the rendered picture goes (PNG).
    std::filesystem::path output;
};

/// The options of the arguments; the picture goes beside the build's program folder
/// ("BrannickView.png" in the build folder) unless "--output PATH" names a file. Nothing, with
/// the reason in `error`, for arguments it does not know; an empty error for "--help".
std::optional<CViewOptions> ParseOptions(int argc, char** argv, std::string& error);

/// The usage text.
const char* Usage();

} // namespace kbe::view
