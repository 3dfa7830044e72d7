// Pager buffers against the real chunk pool. Pager mode is read from "ViewerConfig.ini"
// when the library loads, so the checks run in a program of their own (PagerModeChecks),
// copied beside a file that switches it on.

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace kbe::test {
namespace {

TEST(PagerMode, ChecksPassInAProcessWithPagerMode)
{
    CTempDir dir;
    const auto program = dir.Path() / "PagerModeChecks";
    std::filesystem::copy_file(BinaryFolder() / "PagerModeChecks", program);
    dir.WriteFile("ViewerConfig.ini", "[Brannick]\nMultiThreadRender=1\nPagerMode=1\n");
    const ChildResult result = RunChild(program);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ]"), std::string::npos) << result.output;
}

} // namespace
} // namespace kbe::test
