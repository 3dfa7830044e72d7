#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kbe::test {

struct ChildResult
{
    int exitCode = -1; ///< -1 when the child did not exit normally
    std::string output; ///< what it wrote to the collected streams
};

/// What the result collects; the streams it does not collect stay the test's own.
enum class ChildStreams
{
    Output,
    OutputAndErrors
};

/// Runs a program with arguments, waits for it and collects its standard output (and its
/// standard error with it, in the order written, when asked).
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args = {},
                     ChildStreams streams = ChildStreams::Output);

/// The folder that holds the test executables and the engine library.
std::filesystem::path BinaryFolder();

} // namespace kbe::test
