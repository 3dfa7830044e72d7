// The package as a host of its own uses it: the build is installed into a temporary prefix,
// and the example host is built against that prefix alone, once through the CMake package and
// once as one file with the pkg-config flags. Each host runs and its picture, read back with
// FreeImage, shows one lit box.

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kbe::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned c_size = 128;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A temporary prefix with the build installed, and a copy of the example beside it, so that
/// nothing a host build sees leads back into the source or build tree.
class InstalledPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ChildResult install =
            RunChild(BRANNICK_TEST_CMAKE, {"--install", BRANNICK_TEST_BINARY_DIR, "--prefix", m_prefix.string()},
                     ChildStreams::OutputAndErrors);
        ASSERT_EQ(install.exitCode, 0) << install.output;
        fs::copy(fs::path(BRANNICK_TEST_SOURCE_DIR) / "examples" / "MinimalHost", m_source);
    }

    /// Runs the host it built, which writes its picture, and checks what it printed.
    fs::path RunHost(const fs::path& host) const
    {
        const fs::path picture = m_folder.Path() / "box.png";
        const ChildResult run = RunChild(host, {picture.string()}, ChildStreams::OutputAndErrors);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Below no folder "Share", the engine takes its data from the package's folder and finds
        // its default font there, so that nothing warns.
        EXPECT_NE(
            run.output.find("Resource folder: " + (m_prefix / BRANNICK_TEST_INSTALL_RESOURCE_DIR).string() + "/\n"),
            std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
        return picture;
    }

    /// Fails where a file of the host's build names the source or the build tree.
    static void ExpectNoPathIntoTheTree(const fs::path& file)
    {
        const std::string text = ReadText(file);
        ASSERT_FALSE(text.empty()) << file;
        for (const std::string tree : {BRANNICK_TEST_SOURCE_DIR "/", BRANNICK_TEST_BINARY_DIR "/"})
            EXPECT_EQ(text.find(tree), std::string::npos) << file << " names " << tree;
    }

    CTempDir m_folder;
    const fs::path m_prefix = m_folder.Path() / "prefix";
    const fs::path m_source = m_folder.Path() / "MinimalHost";
};

/// Every pixel is the background or the box's orange, and the box shows at least two faces in
/// shades of their own, as light from one side gives them.
void ExpectOneLitBox(const fs::path& path)
{
    const BitmapPtr picture = LoadPicture(path);
    ASSERT_EQ(FreeImage_GetWidth(picture.get()), c_size);
    ASSERT_EQ(FreeImage_GetHeight(picture.get()), c_size);
    const auto isBackground = [](const RGBQUAD& p) { return p.rgbRed == 30 && p.rgbGreen == 34 && p.rgbBlue == 46; };
    const auto isOrange = [](const RGBQUAD& p) { return p.rgbRed > p.rgbGreen + 40 && p.rgbGreen > p.rgbBlue + 30; };
    unsigned background = 0, orange = 0;
    std::map<std::tuple<int, int, int>, unsigned> shades;
    for (unsigned y = 0; y < c_size; ++y)
        for (unsigned x = 0; x < c_size; ++x) {
            const RGBQUAD p = ColourAt(picture.get(), x, y);
            if (isBackground(p)) {
                ++background;
            } else if (isOrange(p)) {
                ++orange;
                ++shades[{p.rgbRed, p.rgbGreen, p.rgbBlue}];
            }
        }
    EXPECT_EQ(background + orange, c_size * c_size) << "other colours than the box's and the background";
    EXPECT_TRUE(isOrange(ColourAt(picture.get(), c_size / 2, c_size / 2))) << "the box in the middle";
    for (const auto& [x, y] : {std::pair{0u, 0u}, {c_size - 1, 0u}, {0u, c_size - 1}, {c_size - 1, c_size - 1}})
        EXPECT_TRUE(isBackground(ColourAt(picture.get(), x, y))) << "the background at " << x << ", " << y;
    EXPECT_GT(orange, c_size * c_size / 8) << "the box's pixels";
    std::vector<int> faces; // the red of each shade that covers a face
    for (const auto& [colour, count] : shades)
        if (count > c_size * c_size / 50)
            faces.push_back(std::get<0>(colour));
    ASSERT_GE(faces.size(), 2u) << "faces in shades of their own";
    EXPECT_GT(*std::max_element(faces.begin(), faces.end()) - *std::min_element(faces.begin(), faces.end()), 15)
        << "the light shades the faces apart";
}

TEST_F(InstalledPackage, TheExampleBuiltWithTheCMakePackageDrawsALitBox)
{
    const fs::path build = m_folder.Path() / "build";
    const ChildResult configure = RunChild(
        BRANNICK_TEST_CMAKE,
        {"-S", m_source.string(), "-B", build.string(), "-G", BRANNICK_TEST_GENERATOR,
         "-DCMAKE_MAKE_PROGRAM=" BRANNICK_TEST_MAKE_PROGRAM, "-DCMAKE_CXX_COMPILER=" BRANNICK_TEST_CXX_COMPILER,
         "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror", "-DCMAKE_PREFIX_PATH=" + m_prefix.string()},
        ChildStreams::OutputAndErrors);
    ASSERT_EQ(configure.exitCode, 0) << configure.output;
    EXPECT_NE(
        ReadText(build / "CMakeCache.txt")
            .find("Brannick_DIR:PATH=" + (m_prefix / BRANNICK_TEST_INSTALL_LIBDIR / "cmake" / "Brannick").string()),
        std::string::npos)
        << "the package found in the prefix";
    const ChildResult compile =
        RunChild(BRANNICK_TEST_CMAKE, {"--build", build.string()}, ChildStreams::OutputAndErrors);
    ASSERT_EQ(compile.exitCode, 0) << compile.output;
    ExpectNoPathIntoTheTree(build / "CMakeCache.txt");
    ExpectNoPathIntoTheTree(build / "build.ninja");
    ExpectOneLitBox(RunHost(build / "MinimalHost"));
}

TEST_F(InstalledPackage, TheExampleBuiltAsOneFileWithThePkgConfigFlagsDrawsALitBox)
{
    // The flags as the README gives them; the run path because the prefix is none the loader
    // searches.
    const std::string script = R"(set -e
export PKG_CONFIG_PATH="$1"
resources=$("$2" --variable=resourcedir brannick)
libdir=$("$2" --variable=libdir brannick)
"$3" -std=c++20 -Wall -Wextra -Werror "$4" -o "$5" -DMINIMAL_HOST_RESOURCE_DIR="\"$resources\"" \
  $("$2" --cflags --libs brannick) -Wl,-rpath,"$libdir"
)";
    const fs::path host = m_folder.Path() / "host";
    const ChildResult compile = RunChild(
        "/bin/sh",
        {"-c", script, "sh", (m_prefix / BRANNICK_TEST_INSTALL_LIBDIR / "pkgconfig").string(), BRANNICK_TEST_PKG_CONFIG,
         BRANNICK_TEST_CXX_COMPILER, (m_source / "main.cpp").string(), host.string()},
        ChildStreams::OutputAndErrors);
    ASSERT_EQ(compile.exitCode, 0) << compile.output;
    ExpectOneLitBox(RunHost(host));
}

} // namespace
} // namespace kbe::test
