#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kbe::test {

struct ChildResult
{
    int exitCode = -1; ///< -1 when the child did not exit normally
    std::string output; ///< what it wrote to standard output
};

/// Runs a program with arguments, waits for it and collects its standard output.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args = {});

/// The folder that holds the test executables and the engine library.
std::filesystem::path BinaryFolder();

} // namespace kbe::test
