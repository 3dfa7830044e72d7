/*
 * Checks how CImageHelper compares picture files, encodes a CImage into a byte list and saves one
 * by its path. Comparison tests first write small pictures through the ImageHelper fixture, then
 * compare them by path. Encoding tests build a CImage with Image() and hand the resulting bytes
 * back to FreeImage, so that format, depth and colours are judged from the encoded data, not from
 * the name asked for. Tests that touch files use the fixture's temporary directory, the others
 * work in memory.
 */
#include <Brannick/GImage.h>
#include <Brannick/GImageHelper.h>

#include <Orvell/CRefPtr.h>

#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace kbe {
namespace {

// GoogleTest builds a new fixture for each test, so file names need to be unique only within one
// test.
class ImageHelper : public ::testing::Test
{
protected:
    std::wstring Write(const char* name, FREE_IMAGE_FORMAT format, unsigned bits, const test::PixelColour& colour)
    {
        return test::WritePicture(m_dir.Path() / name, format, 6, 4, bits, colour).wstring();
    }
    // Only builds the path and creates nothing, which lets a test name a missing file.
    std::wstring In(const char* name) const { return (m_dir.Path() / name).wstring(); }

    test::CTempDir m_dir;
};

TEST_F(ImageHelper, ComparesWithinTheTolerance)
{
    const auto a = Write("a.png", FIF_PNG, 24, test::Pattern);
    const auto same = Write("same.png", FIF_PNG, 24, test::Pattern);
    // One pixel differs by 3 in red and 4 in green, a distance of sqrt(9 + 16) = 5. Refusal at 4
    // and acceptance at 5 tell this measure from the largest channel difference (4) and from the
    // sum (7). The byte casts wrap, so the pattern must leave that headroom at (4, 1).
    const auto oneOff = Write("off.png", FIF_PNG, 24, [](unsigned x, unsigned y) {
        RGBQUAD c = test::Pattern(x, y);
        if (x == 4 && y == 1) {
            c.rgbRed = BYTE(c.rgbRed + 3);
            c.rgbGreen = BYTE(c.rgbGreen + 4);
        }
        return c;
    });
    const auto alphaOnly = Write("alpha.png", FIF_PNG, 32, [](unsigned x, unsigned y) {
        RGBQUAD c = test::Pattern(x, y);
        c.rgbReserved = 0;
        return c;
    });
    const auto alpha = Write("alpha2.png", FIF_PNG, 32, test::Pattern);
    // Holds the same colours as a.png, so only the depth can make the comparison fail.
    const auto deeper = Write("deeper.png", FIF_PNG, 32, test::Pattern);
    const auto wider = test::WritePicture(m_dir.Path() / "wider.png", FIF_PNG, 7, 4, 24, test::Pattern).wstring();

    EXPECT_TRUE(CImageHelper::CompareTwoImageFile(a, same, 0));
    EXPECT_FALSE(CImageHelper::CompareTwoImageFile(a, oneOff, 4));
    EXPECT_TRUE(CImageHelper::CompareTwoImageFile(a, oneOff, 5));
    EXPECT_TRUE(CImageHelper::CompareTwoImageFile(alpha, alphaOnly, 0)) << "alpha is not compared";
    EXPECT_FALSE(CImageHelper::CompareTwoImageFile(a, deeper, 255)) << "bit depths differ";
    EXPECT_FALSE(CImageHelper::CompareTwoImageFile(a, wider, 255));
    EXPECT_FALSE(CImageHelper::CompareTwoImageFile(a, In("missing.png"), 255));
    // A file that exists but cannot be decoded must count as different, just like a missing one,
    // even at a wide tolerance.
    m_dir.WriteFile("broken.png", "not a png");
    EXPECT_FALSE(CImageHelper::CompareTwoImageFile(a, In("broken.png"), 255));
}

TEST_F(ImageHelper, ComparesPalettePicturesByTheirColours)
{
    // RGBQUAD starts with blue on little-endian machines, so blue and green follow x and red
    // follows y. The 6 × 4 picture thus has 24 different colours, with no channel above 150.
    const auto grey = [](unsigned x, unsigned y) { return RGBQUAD{BYTE(x * 30), BYTE(x * 30), BYTE(y * 40), 0}; };
    const auto a = Write("p1.png", FIF_PNG, 8, grey);
    const auto b = Write("p2.bmp", FIF_BMP, 8, grey);
    const auto c = Write("p3.png", FIF_PNG, 8, [&](unsigned x, unsigned y) {
        RGBQUAD colour = grey(x, y);
        // Pixel (0, 0) turns from black to blue 90, far beyond the tolerance of 10 used below.
        if (x == 0 && y == 0)
            colour.rgbBlue = 90;
        return colour;
    });
    EXPECT_TRUE(CImageHelper::CompareTwoImageFile(a, a, 0));
    EXPECT_TRUE(CImageHelper::CompareTwoImageFile(a, b, 0));
    EXPECT_FALSE(CImageHelper::CompareTwoImageFile(a, c, 10));
}

// Fills the picture with bytes 0, 11, 22 and so on, wrapping past 255 from the 25th byte. The
// default width of 3 gives 9-byte rows at 24 bits, which FreeImage pads to 12, so a mix-up of the
// two row lengths can show.
CRefPtr<CImage> Image(EnPixelFormat format, std::uint32_t width = 3, std::uint32_t height = 2)
{
    std::vector<std::uint8_t> data(std::size_t(CPixelUtil::GetMemorySize(width, height, 1, format)));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 11);
    CRefPtr<CImage> image(new CImage);
    image->SetData(data.data(), width, height, 1, format, 0);
    return image;
}

// Goes by the signature in the bytes. FreeImage wraps the caller's buffer instead of copying it
// and takes a non-const pointer, hence the non-const reference.
FREE_IMAGE_FORMAT FormatOf(std::vector<std::uint8_t>& bytes)
{
    FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), DWORD(bytes.size()));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
    FreeImage_CloseMemory(memory);
    return format;
}

// Gives 0 when the bytes do not decode, a depth that no case expects.
unsigned BitsOf(std::vector<std::uint8_t>& bytes)
{
    FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), DWORD(bytes.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0);
    const unsigned bits = bitmap ? FreeImage_GetBPP(bitmap) : 0;
    FreeImage_Unload(bitmap);
    FreeImage_CloseMemory(memory);
    return bits;
}

TEST(CImageHelper, EncodesByFormatName)
{
    struct Case
    {
        const wchar_t* name;
        EnPixelFormat pixels;
        FREE_IMAGE_FORMAT format;
        // The depth read back from the encoded bytes, which can differ from that of the source
        // pixels.
        unsigned bits;
    };
    // Names match in either case, and a name that is not supported, such as tga or the empty one,
    // falls back to JPEG.
    const Case cases[] = {
        {L"PNG", PF_B8G8R8, FIF_PNG, 24},
        {L"png", PF_B8G8R8, FIF_PNG, 24},
        {L"BmP", PF_B8G8R8A8, FIF_BMP, 32},
        {L"jpg", PF_B8G8R8, FIF_JPEG, 24},
        {L"tga", PF_B8G8R8, FIF_JPEG, 24},
        {L"", PF_B8G8R8, FIF_JPEG, 24},
        // The JPEG writer claims 32 bits but refuses them; the picture is written at 24.
        {L"JPEG", PF_B8G8R8A8, FIF_JPEG, 24},
        // PNG takes no 16 bits: a 2-byte picture is widened to 32 (which the PNG writer stores
        // as 24 while the alpha is opaque).
        {L"PNG", PF_R5G6B5, FIF_PNG, 24},
        {L"BMP", PF_R5G6B5, FIF_BMP, 16},
        {L"jpg", PF_R5G6B5, FIF_JPEG, 24},
        {L"PNG", PF_L8, FIF_PNG, 8},
    };
    for (const Case& c : cases) {
        // The old content must be replaced: were the picture appended after these three bytes, its
        // signature would not be at the start.
        std::vector<std::uint8_t> bytes = {1, 2, 3};
        ASSERT_TRUE(CImageHelper::SaveImageToBuffer(Image(c.pixels), bytes, c.name, false))
            << std::string(c.name, c.name + std::wcslen(c.name));
        EXPECT_EQ(FormatOf(bytes), c.format);
        EXPECT_EQ(BitsOf(bytes), c.bits);
    }
}

TEST(CImageHelper, EncodingFailuresLeaveTheListAlone)
{
    // One check at the end covers all four refusals: no picture, a picture without data,
    // block-compressed pixels and floating-point pixels.
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(CImageHelper::SaveImageToBuffer(nullptr, bytes, L"PNG", false));
    EXPECT_FALSE(CImageHelper::SaveImageToBuffer(CRefPtr<CImage>(new CImage), bytes, L"PNG", false));
    EXPECT_FALSE(CImageHelper::SaveImageToBuffer(Image(PF_DXT1, 4, 4), bytes, L"PNG", false));
    EXPECT_FALSE(CImageHelper::SaveImageToBuffer(Image(PF_FLOAT32_RGBA), bytes, L"PNG", false));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(CImageHelper, KeepsTheColoursOf565Pictures)
{
    // Little-endian 0xF800: all five red bits set, green and blue zero. Read as 5-5-5 it would
    // give red 30 of 31, so the exact 255 below also proves the channel masks.
    const std::uint8_t red[2] = {0x00, 0xF8};
    CRefPtr<CImage> image(new CImage);
    image->SetData(red, 1, 1, 1, PF_R5G6B5, 0);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(CImageHelper::SaveImageToBuffer(image, bytes, L"BMP", false));
    FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), DWORD(bytes.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_BMP, memory, 0);
    RGBQUAD colour{};
    ASSERT_TRUE(FreeImage_GetPixelColor(bitmap, 0, 0, &colour));
    FreeImage_Unload(bitmap);
    FreeImage_CloseMemory(memory);
    EXPECT_EQ(colour.rgbRed, 255);
    EXPECT_EQ(colour.rgbGreen, 0);
    EXPECT_EQ(colour.rgbBlue, 0);
}

TEST(CImageHelper, TopDownTurnsTheRows)
{
    // Two rows of one pixel, bytes 0, 11, 22 and 33, 44, 55, so the first byte of a row tells
    // which one it is.
    const CRefPtr<CImage> image = Image(PF_B8G8R8, 1, 2);
    std::vector<std::uint8_t> bottomUp, topDown;
    ASSERT_TRUE(CImageHelper::SaveImageToBuffer(image, bottomUp, L"BMP", false));
    ASSERT_TRUE(CImageHelper::SaveImageToBuffer(image, topDown, L"BMP", true));
    const auto firstScanLine = [](std::vector<std::uint8_t>& bytes) {
        FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), DWORD(bytes.size()));
        FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_BMP, memory, 0);
        const BYTE first = FreeImage_GetScanLine(bitmap, 0)[0];
        FreeImage_Unload(bitmap);
        FreeImage_CloseMemory(memory);
        return first;
    };
    EXPECT_EQ(firstScanLine(bottomUp), image->Data()[0]);
    // With the flag set the second source row lies at the bottom, so the first one is shown on
    // top.
    EXPECT_EQ(firstScanLine(topDown), image->Data()[3]);
}

TEST_F(ImageHelper, SavesInTheFormatOfTheExtension)
{
    const CRefPtr<CImage> image = Image(PF_B8G8R8);
    struct Case
    {
        const char* name;
        bool saved;
        FREE_IMAGE_FORMAT format;
    };
    // The folder must exist beforehand: saving does not create folders, as the nofolder case
    // shows.
    std::filesystem::create_directories(m_dir.Path() / "dotted.folder");
    const Case cases[] = {
        {"plain", true, FIF_PNG},
        {"dotted.folder/plain", true, FIF_PNG}, // a dot in a folder name is no extension
        {"p.png", true, FIF_PNG},
        {"p.PNG", true, FIF_PNG},
        {"b.bmp", true, FIF_BMP},
        {"j.jpg", true, FIF_JPEG},
        {"j.JPEG", true, FIF_JPEG},
        {"t.tga", false, FIF_UNKNOWN}, // JPEG bytes would not make a TGA file
        {"x.unknown", false, FIF_UNKNOWN},
        {"nofolder/p.png", false, FIF_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = m_dir.Path() / c.name;
        EXPECT_EQ(CImageHelper::SaveImageToFile(image, path.wstring()), c.saved);
        // A refused save must not leave an empty or partial file behind either.
        EXPECT_EQ(std::filesystem::exists(path), c.saved);
        if (c.saved) {
            EXPECT_EQ(FreeImage_GetFileType(path.c_str(), 0), c.format);
        }
    }
    EXPECT_FALSE(CImageHelper::SaveImageToFile(nullptr, In("null.png")));
    // On Linux this device opens but fails each write for lack of space. Its name has no
    // extension, so the PNG default applies and the failure comes from writing, not from choosing
    // a format.
    EXPECT_FALSE(CImageHelper::SaveImageToFile(image, L"/dev/full")) << "a write that fails";
}

} // namespace
} // namespace kbe
