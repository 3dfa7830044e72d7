/*
 * Compares presented frames with expected colours and keeps the actual picture when they differ.
 * IsFilledWith hands over to MatchesPicture and that to MatchesScene, where the one comparison
 * loop lives. A mismatch there goes through WriteFailureImage, which picks the file name, to
 * WritePpm. CountPixels shares the colour test but only counts.
 */
#include "Support/GL/PictureCheck.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kbe::test {
namespace {

std::string ColourText(const CColor& c)
{
    std::ostringstream text;
    // The casts print numbers even where a channel is a character type.
    text << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ',' << int(c.a) << ')';
    return text.str();
}

// The limit is inclusive and holds for each channel by itself, alpha too: with a tolerance of 2,
// 100 matches 102 but not 103.
bool Near(const CColor& a, const CColor& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
        std::abs(a.a - b.a) <= tolerance;
}

std::filesystem::path FailureImagePath(const std::string& label)
{
    // There is no current test outside a running one, hence the fallback name.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "picture";
    if (!label.empty())
        name += "." + label;
    // Names of parameterised tests contain slashes, which would turn into folders: suite "A/B",
    // test "Fill/3" and label "left" give "A_B.Fill_3.left.ppm". The same test and label overwrite
    // their earlier file.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return std::filesystem::path(BRANNICK_TEST_IMAGE_DIR) / (name + ".ppm");
}

} // namespace

CColor CFrame::Pixel(unsigned int x, unsigned int y) const
{
    // In a frame 64 wide, pixel (2, 1) starts at byte (64 + 2) * 4 = 264. Beyond the buffer at()
    // throws, but an x past the width lands in a following row, so callers keep x below it.
    const unsigned char* p = &rgba.at((std::size_t(y) * width + x) * 4);
    return CColor(p[0], p[1], p[2], p[3]);
}

::testing::AssertionResult MatchesPicture(const CFrame& frame,
                                          const std::function<CColor(unsigned int x, unsigned int y)>& expected,
                                          int tolerance, const std::string& label)
{
    // Wrapping each colour in an optional leaves no pixel open, so all are compared.
    return MatchesScene(
        frame, [&](unsigned int x, unsigned int y) { return std::optional<CColor>(expected(x, y)); }, tolerance, label);
}

std::size_t CountPixels(const CFrame& frame, const CColor& colour, int tolerance)
{
    std::size_t count = 0;
    for (unsigned int y = 0; y < frame.height; ++y)
        for (unsigned int x = 0; x < frame.width; ++x)
            count += Near(frame.Pixel(x, y), colour, tolerance) ? 1 : 0;
    return count;
}

::testing::AssertionResult
MatchesScene(const CFrame& frame, const std::function<std::optional<CColor>(unsigned int x, unsigned int y)>& expected,
             int tolerance, const std::string& label)
{
    // Keeps Pixel within the buffer. The empty check is needed as well, since a 0 x 0 frame has a
    // consistent size and would pass with no pixel compared.
    if (frame.rgba.size() != std::size_t(frame.width) * frame.height * 4 || frame.rgba.empty())
        return ::testing::AssertionFailure() << "no frame of " << frame.width << " x " << frame.height << " pixels";
    int wrong = 0;
    std::string first;
    for (unsigned int y = 0; y < frame.height; ++y)
        for (unsigned int x = 0; x < frame.width; ++x) {
            const std::optional<CColor> wanted = expected(x, y);
            const CColor actual = frame.Pixel(x, y);
            if (!wanted || Near(actual, *wanted, tolerance))
                continue;
            // Only the first mismatch, row by row from the top, is described; later ones just add
            // to the count.
            if (wrong++ == 0)
                first = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + ColourText(actual) +
                    ", expected " + ColourText(*wanted);
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    const std::filesystem::path path = WriteFailureImage(frame, label);
    return ::testing::AssertionFailure() << wrong << " of " << frame.width * frame.height
                                         << " pixels differ by more than " << tolerance << "; first " << first
                                         << "; actual image: " << path.string();
}

::testing::AssertionResult IsFilledWith(const CFrame& frame, const CColor& colour, int tolerance,
                                        const std::string& label)
{
    return MatchesPicture(
        frame, [&](unsigned int, unsigned int) { return colour; }, tolerance, label);
}

std::filesystem::path WriteFailureImage(const CFrame& frame, const std::string& label)
{
    const std::filesystem::path path = FailureImagePath(label);
    WritePpm(path, frame);
    return path;
}

void WritePpm(const std::filesystem::path& path, const CFrame& frame)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << frame.width << ' ' << frame.height << "\n255\n";
    // Writes three of every four bytes, so two pixels of 8 bytes become 6 in the file.
    for (std::size_t i = 0; i + 3 < frame.rgba.size(); i += 4)
        out.write(reinterpret_cast<const char*>(&frame.rgba[i]), 3);
    // A failed open or write leaves the stream in a failed state, so one check after the loop
    // covers them.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace kbe::test
