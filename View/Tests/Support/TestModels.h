#pragma once

// Model files of Debian's assimp-testmodels package, for conformance tests. Their paths come
// from the package's own file list, taken when the build is configured; without the package
// there are none, and the tests that need them skip.

#include <filesystem>
#include <string>
#include <vector>

namespace kbe::test {

/// The package's files whose names end in the extension (".obj"; any case), in the list's
/// order.
std::vector<std::filesystem::path> TestModelFiles(const std::string& extension);
/// The package's file whose path ends in the relative path ("OBJ/spider.obj"); empty when
/// there is none.
std::filesystem::path TestModelFile(const std::string& relative);

} // namespace kbe::test
