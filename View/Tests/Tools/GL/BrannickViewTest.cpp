// The host program's demo: it renders its scene through the OpenGL render system into the PNG
// file it names, and says where it wrote it. The picture is read back with FreeImage and
// checked for what the scene holds: the background, the triangle's corner colours and both
// colours of the textured quad's checkerboard.

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kbe::test {
namespace {

bool Near(const RGBQUAD& pixel, int r, int g, int b, int tolerance)
{
    return std::abs(pixel.rgbRed - r) <= tolerance && std::abs(pixel.rgbGreen - g) <= tolerance &&
           std::abs(pixel.rgbBlue - b) <= tolerance;
}

// Pixels of the picture that pass the test.
template <class Test>
int Count(FIBITMAP* picture, Test test)
{
    int count = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(picture); ++y)
        for (unsigned x = 0; x < FreeImage_GetWidth(picture); ++x)
            count += test(ColourAt(picture, x, y)) ? 1 : 0;
    return count;
}

TEST(BrannickView, TheDemoWritesItsSceneAsAPng)
{
    CTempDir folder;
    const std::filesystem::path output = folder.Path() / "pictures" / "demo.png";
    const ChildResult result = RunChild(BinaryFolder() / "BrannickView", {"--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Wrote the demo scene (256 x 256) to " + output.string()), std::string::npos)
        << result.output;

    const BitmapPtr picture = LoadPicture(output);
    ASSERT_EQ(FreeImage_GetFileType(output.string().c_str(), 0), FIF_PNG);
    ASSERT_EQ(FreeImage_GetWidth(picture.get()), 256u);
    ASSERT_EQ(FreeImage_GetHeight(picture.get()), 256u);
    EXPECT_TRUE(Near(ColourAt(picture.get(), 0, 0), 30, 34, 46, 0));
    EXPECT_TRUE(Near(ColourAt(picture.get(), 255, 255), 30, 34, 46, 0));
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return Near(p, 30, 34, 46, 0); }), 256 * 256 / 2);
    // The triangle's corners are red, green and blue.
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return p.rgbRed > 200 && p.rgbGreen < 60 && p.rgbBlue < 60; }), 20);
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return p.rgbGreen > 200 && p.rgbRed < 60 && p.rgbBlue < 60; }), 20);
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return p.rgbBlue > 200 && p.rgbRed < 60 && p.rgbGreen < 60; }), 20);
    // The checkerboard's two colours, each on many pixels.
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return Near(p, 214, 96, 36, 1); }), 2000);
    EXPECT_GT(Count(picture.get(), [](const RGBQUAD& p) { return Near(p, 245, 232, 200, 1); }), 2000);
}

TEST(BrannickView, ABadArgumentIsRefusedWithTheUsage)
{
    const ChildResult result = RunChild(BinaryFolder() / "BrannickView", {"--output"});
    EXPECT_EQ(result.exitCode, 2);
}

} // namespace
} // namespace kbe::test
