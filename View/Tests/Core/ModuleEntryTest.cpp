// The settings the library reads from "ViewerConfig.ini" when it loads. Each case runs a
// copy of a small program placed in its own folder beside the case's file, because the file
// is looked up in the folder of the executable and read once per process.

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>

namespace kbe::test {
namespace {

// What one run of the probe reported. The -1 defaults differ from every number the cases expect,
// so a field left unset could not pass for a result.
struct Settings
{
    int multiThread = -1;
    int minFps = -1;
    std::string diagnosticPath;
    int poolsAfterInit = -1;
    int poolsAfterUninit = -1;
};

// Turns the probe's name=value lines into Settings. A line splits at its first '=', so a value may
// itself contain one; lines without '=' are skipped, and a repeated name keeps its last value. A
// missing name makes at() throw and a non-number makes stoi throw, which fails the test instead of
// yielding defaults.
Settings Parse(const std::string& output)
{
    std::map<std::string, std::string> values;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    Settings s;
    s.multiThread = std::stoi(values.at("MultiThreadRender"));
    s.minFps = std::stoi(values.at("MinFPS"));
    s.diagnosticPath = values.at("ExtraDiagnosticPath");
    s.poolsAfterInit = std::stoi(values.at("PoolsAfterInit"));
    s.poolsAfterUninit = std::stoi(values.at("PoolsAfterUninit"));
    return s;
}

// Runs the probe from `folder` (created below the temporary folder) with the given file
// content, or without a file when content is null.
Settings RunProbe(const CTempDir& dir, const std::string* ini, const std::filesystem::path& folder = "probe")
{
    // A separate folder per call lets one test run several probes without one finding another's
    // settings file.
    const auto probeDir = dir.Path() / folder;
    std::filesystem::create_directories(probeDir);
    const auto probe = probeDir / "ConfigProbe";
    std::filesystem::copy_file(BinaryFolder() / "ConfigProbe", probe,
                               std::filesystem::copy_options::overwrite_existing);
    // Null and empty differ: an empty string still creates a file, with nothing in it.
    if (ini)
        dir.WriteFile(folder / "ViewerConfig.ini", *ini);
    const ChildResult result = RunChild(probe);
    // ASSERT_EQ cannot be used in a function that returns a value, so execution goes on to Parse
    // after a failure. The output is attached because Parse may then throw for missing lines.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return Parse(result.output);
}

// One row of the table: the file content and what the probe must report for it.
struct ConfigCase
{
    const char* name;
    std::optional<std::string> ini; // none: no file at all
    int multiThread;
    int minFps;
    // Whether a pager pool is expected, which takes both PagerMode and MultiThreadRender above
    // zero in the rows below.
    bool pagerMode;
};

// Found by the test library through the argument's namespace, so failures show the case name
// instead of the raw bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModuleEntryConfig : public ::testing::TestWithParam<ConfigCase>
{ };

TEST_P(ModuleEntryConfig, AppliesTheRules)
{
    const ConfigCase& c = GetParam();
    CTempDir dir;
    // The pointer refers into the test parameter, which outlives the call; a case without content
    // passes null, so no file is written.
    const Settings s = RunProbe(dir, c.ini ? &*c.ini : nullptr);
    EXPECT_EQ(s.multiThread, c.multiThread);
    EXPECT_EQ(s.minFps, c.minFps);
    EXPECT_EQ(s.poolsAfterInit, c.pagerMode ? 1 : 0) << "InitlizePager twice makes at most one pool";
    EXPECT_EQ(s.poolsAfterUninit, 0);
}

// MinFPS keeps 0 and values from 6 up, while others become 6: 3 and -5 give 6, 25 stays 25. Text
// without leading digits counts as 0 and so switches the floor off, but an empty value counts as
// missing and gives 6. The row with zero bytes passes its length, since building a string from a
// plain literal would stop at the first zero.
const ConfigCase c_configCases[] = {
    {"NoFile", std::nullopt, 0, 6, false},
    {"EmptyFile", "", 0, 6, false},
    {"MinFpsZeroSwitchesFloorOff", "[Brannick]\nMinFPS=0\n", 0, 0, false},
    {"MinFpsBelowSixBecomesSix", "[Brannick]\nMinFPS=3\n", 0, 6, false},
    {"NegativeMinFpsBecomesSix", "[Brannick]\nMinFPS=-5\n", 0, 6, false},
    {"MinFpsSixAndMoreKept", "[Brannick]\nMinFPS=25\n", 0, 25, false},
    {"MissingMinFpsKeyGivesSix", "[Brannick]\nMultiThreadRender=1\n", 1, 6, false},
    {"MultiThreadOnlyAboveZero", "[Brannick]\nMultiThreadRender=-2\n", 0, 6, false},
    {"MultiThreadZeroIsOff", "[Brannick]\nMultiThreadRender=0\n", 0, 6, false},
    {"PagerNeedsMultiThread", "[Brannick]\nPagerMode=1\nMultiThreadRender=0\n", 0, 6, false},
    {"PagerWithoutMultiThreadKey", "[Brannick]\nPagerMode=1\n", 0, 6, false},
    {"PagerWithMultiThread", "[Brannick]\nMultiThreadRender=1\nPagerMode=1\n", 1, 6, true},
    {"PagerZeroStaysOff", "[Brannick]\nMultiThreadRender=1\nPagerMode=0\n", 1, 6, false},
    {"NamesWithoutCaseAndBlanks", "[ brannick ]\n  minfps = 30 \n multithreadrender=2\n", 1, 30, false},
    {"FirstKeyWins", "[Brannick]\nMinFPS=40\nMinFPS=50\n", 0, 40, false},
    {"CommentIgnored", "[Brannick]\n;MinFPS=40\n", 0, 6, false},
    {"OtherSectionIgnored", "[Other]\nMinFPS=40\n", 0, 6, false},
    {"NonNumericIsZero", "[Brannick]\nMinFPS=fast\n", 0, 0, false},
    {"EmptyValueIsMissing", "[Brannick]\nMinFPS=\n", 0, 6, false},
    {"LeadingDigitsCount", "[Brannick]\nMinFPS=12fps\n", 0, 12, false},
    {"CrLfLines", "[Brannick]\r\nMinFPS=30\r\nMultiThreadRender=1\r\n", 1, 30, false},
    {"Utf16WithMark", std::string("\xFF\xFE[\0B\0r\0a\0n\0n\0i\0c\0k\0]\0\n\0M\0i\0n\0F\0P\0S\0=\0\x39\0\n\0", 40), 0,
     9, false},
    {"BinaryGarbage", "\x01\x02\xFF\xFE\x80[\n=\n[Brannick\nMinFPS", 0, 6, false},
};

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ModuleEntryConfig, ::testing::ValuesIn(c_configCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleEntry, DiagnosticPathIsReadAndCutTo259Characters)
{
    CTempDir dir;
    // This key is read from a different section than the others, and the surrounding quotes are
    // not part of the result.
    const std::string quoted = "[Corvane]\nExtraDiagnosticPath=\"/var/log/brannick\"\n";
    EXPECT_EQ(RunProbe(dir, &quoted, "quoted").diagnosticPath, "/var/log/brannick");
    EXPECT_EQ(RunProbe(dir, nullptr, "none").diagnosticPath, "");

    const std::string longPath(400, 'd');
    const std::string ini = "[Corvane]\nExtraDiagnosticPath=" + longPath + "\n";
    EXPECT_EQ(RunProbe(dir, &ini, "long").diagnosticPath, longPath.substr(0, 259));
}

TEST(ModuleEntry, ExecutableDeeperThan260CharactersStillFindsItsFile)
{
    CTempDir dir;
    // Has to stay relative, because joining an absolute path would replace the temporary folder
    // instead of extending it.
    std::filesystem::path deep = "deep";
    // Twelve names of 30 letters with their separators add 372 characters to "deep", while each
    // single name stays short enough for common file systems.
    for (int i = 0; i < 12; ++i)
        deep /= std::string(30, char('a' + i));
    ASSERT_GT((dir.Path() / deep).string().size(), 300u);
    const std::string ini = "[Brannick]\nMinFPS=42\n";
    // 42 differs from the 6 used without a file, so it proves that the file was found.
    EXPECT_EQ(RunProbe(dir, &ini, deep).minFps, 42);
}

} // namespace
} // namespace kbe::test
