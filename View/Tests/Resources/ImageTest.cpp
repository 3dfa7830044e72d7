/*
 * Builds small images in memory or as files in a temporary folder, passes them through CImage, and
 * compares the resulting bytes, sizes and labels with values worked out by hand or by FreeImage.
 * The tests of the ImageFiles fixture write a picture or DDS file, load it by path or from memory,
 * and in many cases look for the log entry that goes with a refusal. DDS input is assembled field
 * by field, so one header value at a time can be made wrong. The export depth and the render
 * system are shared by the whole process, so a test that changes them relies on the fixture to
 * restore them.
 */
#include <Brannick/GImage.h>
#include <Brannick/GRenderConfigManager.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::BitmapPtr;

// Copies the whole buffer, mipmap levels included, so the result can still be compared after the
// image has changed.
std::vector<std::uint8_t> Bytes(const CImage& image)
{
    return {image.Data(), image.Data() + image.Size()};
}

// Makes an image with predictable bytes. The returned pointer holds the reference, so callers can
// use the image within a single expression.
CRefPtr<CImage> MakeImage(std::uint32_t width, std::uint32_t height, EnPixelFormat format, std::uint32_t depth = 1,
                          std::uint32_t mipmaps = 0)
{
    // This is the size of the first level alone. Doubling it below leaves room for the smaller
    // levels: 8 × 8 at four bytes needs 256 + 64 + 16 = 336 of the 512 bytes. A long chain of 1 ×
    // 1 levels would not fit, so such a test must not use this helper.
    const std::uint64_t size = CPixelUtil::GetMemorySize(width, height, depth, format);
    std::vector<std::uint8_t> data(std::size_t(size) * 2);
    // The step of 7 makes neighbouring bytes differ and repeats only after 256 bytes, so a moved
    // pixel or swapped channel shows up in a comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7 + 3);
    CRefPtr<CImage> image(new CImage);
    image->SetData(data.data(), width, height, depth, format, mipmaps);
    return image;
}

// Files and log entries of one test, and the settings it may change put back afterwards.
class ImageFiles : public ::testing::Test
{
protected:
    // Both settings outlive the test object. A destructor also runs when a failed ASSERT leaves
    // the test body early, so the next test still starts from the automatic depth and OpenGL.
    ~ImageFiles() override
    {
        CImage::SetDefaultExportBPP(CImage::EXPORT_BPP_AUTO);
        CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_OPENGL);
    }

    std::wstring Wide(const std::filesystem::path& path) const { return path.wstring(); }
    // Writes a picture of test::Pattern into the test's folder and returns its path. The default 3
    // × 2 size has unequal sides, so exchanged width and height are noticed, and an odd width, so
    // 24-bit rows need padding in FreeImage.
    std::filesystem::path Picture(const char* name, FREE_IMAGE_FORMAT format, unsigned bits, unsigned width = 3,
                                  unsigned height = 2) const
    {
        return test::WritePicture(m_dir.Path() / name, format, width, height, bits, test::Pattern);
    }

    test::CTempDir m_dir;
    test::CLogCapture m_log;
};

TEST(CImage, SetDataHoldsEveryLevel)
{
    const CRefPtr<CImage> image = MakeImage(8, 8, PF_A8R8G8B8, 1, 2);
    // The levels are 8 × 8, 4 × 4 and 2 × 2 at four bytes a pixel. The mipmap count leaves out the
    // first level, so a count of 2 means three levels.
    EXPECT_EQ(image->Size(), 256u + 64u + 16u);
    EXPECT_EQ(image->NumOfMipMaps(), 2u);
    EXPECT_EQ(image->GetBytesPerPixel(), 4u);
    EXPECT_EQ(image->GetFlags(), 0u);
    EXPECT_TRUE(image->IsValid());

    // DXT1 stores 4 × 4 blocks of 8 bytes. The first level has four blocks; the 4 × 4, 2 × 2 and 1
    // × 1 levels each still take one whole block.
    EXPECT_EQ(MakeImage(8, 8, PF_DXT1, 1, 3)->Size(), 32u + 8u + 8u + 8u);
    EXPECT_EQ(MakeImage(8, 4, PF_DXT1)->GetFlags(), std::uint32_t(CImage::IF_COMPRESSED));
    const CRefPtr<CImage> volume = MakeImage(4, 4, PF_L8, 4, 1);
    // Depth halves along with width and height: 4 × 4 × 4 is followed by 2 × 2 × 2.
    EXPECT_EQ(volume->Size(), 64u + 8u);
    EXPECT_EQ(volume->GetFlags(), std::uint32_t(CImage::IF_3D_TEXTURE));

    // Levels beyond the 1 × 1 one keep that size instead of shrinking to nothing.
    CImage tall;
    // Without source data the image still gets its full buffer, 1 + 1000 levels of one byte, and
    // the last byte reads as zero.
    tall.SetData(nullptr, 1, 1, 1, PF_L8, 1000);
    EXPECT_EQ(tall.Size(), 1001u);
    EXPECT_EQ(tall.Data()[1000], 0);

    CImage empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(MakeImage(2, 2, PF_UNKNOWN)->IsValid());
}

TEST(CImage, SetPitchedDataSkipsThePadding)
{
    // Two rows with a pitch of 6 bytes: four bytes of pixels, then two of padding marked 9. A 9 in
    // the result means padding was copied.
    const std::uint8_t rows[] = {1, 2, 3, 4, 9, 9, 5, 6, 7, 8, 9, 9};
    CImage image;
    image.SetPitchedData(rows, 2, 2, 6, 1, PF_R5G6B5, 0);
    EXPECT_EQ(Bytes(image), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // At width 1 a row has two pixel bytes, so 1, 2 and 5, 6 are taken. The extra 1 × 1 level adds
    // two bytes, which are zero because the pitched source supplies the first level alone.
    image.SetPitchedData(rows, 1, 2, 6, 1, PF_R5G6B5, 1);
    EXPECT_EQ(Bytes(image), (std::vector<std::uint8_t>{1, 2, 5, 6, 0, 0}));
}

TEST(CImage, CloneCopiesEverything)
{
    const CRefPtr<CImage> image = MakeImage(4, 2, PF_L16, 1, 1);
    // Sixteen-bit grey files load as PDT_USHORT, so a clone that worked the type out from the
    // format again would be noticed here.
    image->SetPixelType(PDT_SHORT);
    const CRefPtr<CImage> copy(image->Clone());
    // One reference, held by the smart pointer: a higher count would mean the clone is never
    // freed.
    EXPECT_EQ(copy->GetRefCount(), 1);
    // Different addresses prove the clone has its own buffer, so changing one image cannot alter
    // the other.
    EXPECT_NE(copy->Data(), image->Data());
    EXPECT_EQ(Bytes(*copy), Bytes(*image));
    EXPECT_EQ(copy->GetPixelType(), PDT_SHORT);
    EXPECT_EQ(copy->NumOfMipMaps(), 1u);
    EXPECT_EQ(copy->GetPixelFormat(), PF_L16);
}

TEST(CImage, FlipsMirrorTheFirstLevel)
{
    // Two rows of three 3-byte pixels. Flipping in x reverses the pixels of a row but keeps the
    // byte order within each: 1 2 3, 4 5 6, 7 8 9 becomes 7 8 9, 4 5 6, 1 2 3.
    const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    CImage image;
    image.SetData(pixels, 3, 2, 1, PF_B8G8R8, 0);
    const CRefPtr<CImage> mirrored(image.FlipXToImage());
    EXPECT_EQ(Bytes(*mirrored),
              (std::vector<std::uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3, 16, 17, 18, 13, 14, 15, 10, 11, 12}));
    EXPECT_EQ(image.Data()[0], 1) << "the ToImage form leaves the image alone";
    // The in-place form swaps whole rows, so bytes 10 to 18 come first.
    image.FlipY();
    EXPECT_EQ(Bytes(image), (std::vector<std::uint8_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // A flip keeps the first level and drops the rest: 4 × 4 × 4 = 64 bytes remain, and the mipmap
    // count falls to zero to match.
    const CRefPtr<CImage> mipmapped = MakeImage(4, 4, PF_A8R8G8B8, 1, 2);
    mipmapped->FlipX();
    EXPECT_EQ(mipmapped->NumOfMipMaps(), 0u);
    EXPECT_EQ(mipmapped->Size(), 64u);
}

// The picture as FreeImage holds it: every pixel's bytes in scan-line order.
BitmapPtr ToBitmap(const CImage& image)
{
    const unsigned bpp = image.GetBytesPerPixel();
    BitmapPtr bitmap(FreeImage_Allocate(int(image.Width()), int(image.Height()), int(bpp * 8)));
    // Rows are copied one at a time because FreeImage pads each scan line to a multiple of four
    // bytes while the image's rows are packed. A row of three 24-bit pixels is 9 bytes here and 12
    // there.
    for (unsigned y = 0; y < image.Height(); ++y)
        std::memcpy(FreeImage_GetScanLine(bitmap.get(), int(y)), image.Data() + y * image.Width() * bpp,
                    image.Width() * bpp);
    return bitmap;
}

TEST(CImage, RotatesByQuarterTurnsAsFreeImageDoes)
{
    const CRefPtr<CImage> source = MakeImage(3, 2, PF_B8G8R8);
    // Negative angles and those of a full turn or more are included: 450 must act as 90 and -90 as
    // 270.
    for (int angle : {90, 180, 270, -90, -180, 450, 360, 0}) {
        const CRefPtr<CImage> rotated(source->RotateToImage(angle));
        ASSERT_TRUE(rotated);
        // The temporary source bitmap lives until the end of this statement. FreeImage_Rotate
        // returns a separate bitmap, which the smart pointer then owns.
        const BitmapPtr expected(FreeImage_Rotate(ToBitmap(*source).get(), angle, nullptr));
        // The sizes are asserted before the rows are compared, since the loop reads both buffers
        // using the rotated image's dimensions.
        ASSERT_EQ(rotated->Width(), FreeImage_GetWidth(expected.get())) << angle;
        ASSERT_EQ(rotated->Height(), FreeImage_GetHeight(expected.get())) << angle;
        for (unsigned y = 0; y < rotated->Height(); ++y)
            EXPECT_EQ(std::memcmp(rotated->Data() + y * rotated->Width() * 3,
                                  FreeImage_GetScanLine(expected.get(), int(y)), rotated->Width() * 3),
                      0)
                << "angle " << angle << " row " << y;
    }
    // An angle that is no quarter turn gives null from the ToImage form, while the in-place form
    // leaves the pixels as they were.
    EXPECT_EQ(source->RotateToImage(45), nullptr);
    const std::vector<std::uint8_t> before = Bytes(*source);
    source->Rotate(45);
    EXPECT_EQ(Bytes(*source), before);
    // A quarter turn exchanges the sides, 3 × 2 to 2 × 3; the half turn that follows keeps them.
    source->Rotate(-90);
    EXPECT_EQ(source->Width(), 2u);
    EXPECT_EQ(source->Height(), 3u);
    source->Rotate(180);
    EXPECT_EQ(source->Width(), 2u);
}

TEST_F(ImageFiles, ScaleRefusesNothingToDo)
{
    const CRefPtr<CImage> image = MakeImage(4, 4, PF_B8G8R8);
    const std::vector<std::uint8_t> before = Bytes(*image);
    // One zero side is enough for a refusal. Refusing the size and asking for the current size are
    // logged at different levels, and neither touches the pixels.
    image->Scale(0, 5);
    EXPECT_TRUE(m_log.Contains(L"invalid scale size: 0-5", LL_FAILED_OPERATION));
    image->Scale(4, 4);
    EXPECT_TRUE(m_log.Contains(L"same scale size, no need to scale.", LL_INVALID_ARGUMENT));
    EXPECT_EQ(Bytes(*image), before);
    EXPECT_EQ(image->ScaleToImage(0, 3), nullptr);
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and throws again, because EXPECT_THROW must
                // still see the exception leave the block.
                image->RescaleImage(2, 2, 1);
            } catch (const CErrorException& e) {
                EXPECT_EQ(e.GetErrorMessage(), L"CImage::RescaleImage not implemented yet.");
                throw;
            }
        },
        CErrorException);
}

TEST(CImage, ScaleResizesAndKeepsTheKindOfPixel)
{
    struct Case
    {
        EnPixelFormat format;
        std::uint32_t fill;
    };
    // The fill is written lowest byte first: 0x203040 becomes 0x40, 0x30, 0x20, which is blue,
    // green, red. One colour throughout means that averaging neighbours cannot change a value, so
    // the scaled bytes can be compared exactly.
    for (const Case c : {Case{PF_B8G8R8, 0x203040}, Case{PF_B8G8R8A8, 0x80203040}, Case{PF_X8R8G8B8, 0x00203040}}) {
        const unsigned bpp = CPixelUtil::GetNumElemBytes(c.format);
        std::vector<std::uint8_t> pixels(8 * 6 * bpp);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint8_t(c.fill >> (8 * (i % bpp)));
        CImage image;
        image.SetData(pixels.data(), 8, 6, 1, c.format, 0);
        const CRefPtr<CImage> scaled(image.ScaleToImage(3, 5));
        SCOPED_TRACE(CPixelUtil::GetDescription(c.format).name);
        EXPECT_EQ(scaled->Width(), 3u);
        EXPECT_EQ(scaled->Height(), 5u);
        // A 32-bit BMP's unused byte must not turn into alpha.
        EXPECT_EQ(scaled->GetPixelFormat(), c.format);
        for (std::size_t i = 0; i < scaled->Size(); ++i) {
            if (c.format == PF_X8R8G8B8 && i % 4 == 3)
                continue; // unused
            ASSERT_EQ(scaled->Data()[i], std::uint8_t(c.fill >> (8 * (i % bpp)))) << i;
        }
        // ScaleToImage must leave its source at the old size.
        EXPECT_EQ(image.Width(), 8u);
    }
}

TEST_F(ImageFiles, FilesKeepFreeImagesBytesUnderTheirLabels)
{
    struct Case
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        unsigned bits;
        EnPixelFormat label;
        unsigned bytes;
    };
    // The label follows the loaded bitmap and not just the bit count: 32 bits become PF_X8R8G8B8
    // from a BMP but PF_B8G8R8A8 from PNG and TIFF, and an 8-bit PNG is widened to three bytes.
    const Case cases[] = {
        {"a.bmp", FIF_BMP, 32, PF_X8R8G8B8, 4}, {"a.png", FIF_PNG, 32, PF_B8G8R8A8, 4},
        {"b.png", FIF_PNG, 24, PF_B8G8R8, 3},   {"c.png", FIF_PNG, 8, PF_B8G8R8, 3},
        {"d.bmp", FIF_BMP, 24, PF_B8G8R8, 3},   {"e.tif", FIF_TIFF, 32, PF_B8G8R8A8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Picture(c.name, c.format, c.bits);
        const CRefPtr<CImage> image(CImage::CreateImageByFile(Wide(path)));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetPixelFormat(), c.label);
        EXPECT_EQ(image->GetPixelType(), PDT_UBYTE);
        EXPECT_EQ(image->Width(), 3u);
        EXPECT_EQ(image->Height(), 2u);
        // The first row is the bottom one; blue comes first in memory.
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 3; ++x) {
                // Rows are packed, so pixel (2, 1) of a four-byte image starts at (1 * 3 + 2) * 4
                // = 20.
                const std::uint8_t* p = image->Data() + (y * 3 + x) * c.bytes;
                const RGBQUAD expected = test::Pattern(x, y);
                EXPECT_EQ(p[0], expected.rgbBlue);
                EXPECT_EQ(p[1], expected.rgbGreen);
                EXPECT_EQ(p[2], expected.rgbRed);
                // The fourth byte is compared only where the label says it is alpha; in
                // PF_X8R8G8B8 it carries no meaning.
                if (c.label == PF_B8G8R8A8) {
                    EXPECT_EQ(p[3], expected.rgbReserved);
                }
            }
    }
}

TEST_F(ImageFiles, OtherKindsOfBitmap)
{
    // The masks must be given, as a 16-bit bitmap could otherwise be laid out as 555.
    const BitmapPtr rgb565(FreeImage_Allocate(2, 2, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK));
    const auto path565 = test::SaveBitmap(rgb565.get(), FIF_BMP, m_dir.Path() / "565.bmp");
    const CRefPtr<CImage> packed(CImage::CreateImageByFile(Wide(path565)));
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->GetPixelFormat(), PF_R5G6B5);
    EXPECT_EQ(packed->GetPixelType(), PDT_USHORT_565);

    const BitmapPtr rgb16(FreeImage_AllocateT(FIT_RGB16, 2, 3));
    const auto path16 = test::SaveBitmap(rgb16.get(), FIF_PNG, m_dir.Path() / "48.png");
    const CRefPtr<CImage> wide(CImage::CreateImageByFile(Wide(path16)));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetPixelFormat(), PF_SHORT_RGB);
    EXPECT_EQ(wide->GetPixelType(), PDT_USHORT);
    // Three channels of two bytes make 6 bytes a pixel, so 2 × 3 pixels take 36.
    EXPECT_EQ(wide->Size(), 2u * 3u * 6u);

    const BitmapPtr grey16(FreeImage_AllocateT(FIT_UINT16, 2, 2));
    const auto pathGrey = test::SaveBitmap(grey16.get(), FIF_PNG, m_dir.Path() / "grey16.png");
    const CRefPtr<CImage> grey(CImage::CreateImageByFile(Wide(pathGrey)));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->GetPixelFormat(), PF_L16);
    // Scaling keeps 16-bit grey rather than reading it as colour.
    grey->Scale(3, 3);
    EXPECT_EQ(grey->GetPixelFormat(), PF_L16);
    EXPECT_EQ(grey->GetPixelType(), PDT_USHORT);
}

TEST_F(ImageFiles, FilesThatCannotBeRead)
{
    EXPECT_EQ(CImage::CreateImageByFile(Wide(m_dir.WriteFile("notes.txt", "no picture here"))), nullptr);
    // The count of exactly one also catches a failure that is reported twice.
    EXPECT_EQ(m_log.Count(L"image format unknown, path: " + Wide(m_dir.Path() / "notes.txt"), LL_FAILED_OPERATION), 1);
    EXPECT_EQ(CImage::CreateImageByFile(Wide(m_dir.Path() / "missing.xyz")), nullptr);

    // A picture cut short, and one whose header claims an absurd size.
    const auto png = test::ReadFileBytes(Picture("whole.png", FIF_PNG, 24, 40, 40));
    // Sixty bytes keep the PNG signature and the header chunk, which end at byte 33, so the file
    // is still recognised as PNG and the failure comes from decoding.
    const auto cut = m_dir.WriteFile("cut.png", std::string(png.begin(), png.begin() + 60));
    // Earlier failures have already logged, so without clearing, the check for new entries would
    // pass by itself.
    m_log.Clear();
    EXPECT_EQ(CImage::CreateImageByFile(Wide(cut)), nullptr);
    EXPECT_FALSE(m_log.Entries().empty());
    std::string huge(png.begin(), png.end());
    // PNG stores width at offset 16 and height at offset 20, high byte first. Changing the top two
    // bytes of each turns 40 into 0x7F7F0028, over two thousand million.
    huge[16] = huge[17] = huge[20] = huge[21] = char(0x7F);
    EXPECT_EQ(CImage::CreateImageByFile(Wide(m_dir.WriteFile("huge.png", huge))), nullptr);
}

TEST_F(ImageFiles, FromMemory)
{
    const auto png = test::ReadFileBytes(Picture("m.png", FIF_PNG, 32));
    const CRefPtr<CImage> image(CImage::CreateImageByMemory(png.data(), std::uint32_t(png.size())));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixelFormat(), PF_B8G8R8A8);
    EXPECT_EQ(image->GetRefCount(), 1);

    const std::string noise = "definitely not a picture";
    EXPECT_EQ(CImage::CreateImageByMemory(noise.data(), std::uint32_t(noise.size())), nullptr);
    EXPECT_TRUE(m_log.Contains(L"image format unknown", LL_FAILED_OPERATION));
    EXPECT_EQ(CImage::CreateImageByMemory(nullptr, 10), nullptr);
    m_log.Clear();
    // The length argument limits what is read: the same buffer cut to 60 bytes is recognised but
    // does not load, hence a different message from the one for noise.
    EXPECT_EQ(CImage::CreateImageByMemory(png.data(), 60), nullptr);
    EXPECT_TRUE(m_log.Contains(L"Load image failed", LL_FAILED_OPERATION));
}

// A DDS file: magic, header, pixels.
struct DDSFile
{
    // Zeroed, so a field that a test does not set, such as depth or mipMapCount, is 0 in the file.
    DDSHeader header{};
    std::string pixels;
    // When set, Bytes() puts 20 further zero bytes between header and pixels.
    bool dx10 = false;

    // Gives a valid file as a starting point, which tests then alter in one respect. The red mask
    // 0x00FF0000 means that blue is the first byte in memory.
    static DDSFile ARGB(std::uint32_t width, std::uint32_t height)
    {
        DDSFile file;
        file.header.size = 124;
        file.header.flags = 0x1007;
        file.header.width = width;
        file.header.height = height;
        file.header.pixelFormat = {32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        // Widened before multiplying, so the product is not limited to 32 bits. A zero side gives
        // no pixels.
        file.pixels = Fill(std::size_t(width) * height * 4);
        return file;
    }
    static DDSFile Luminance(std::uint32_t width, std::uint32_t height)
    {
        // Reuses the header made for ARGB and replaces the pixel format and the pixels, now one
        // byte each.
        DDSFile file = ARGB(width, height);
        file.header.pixelFormat = {32, 0x20000, 0, 8, 0xFF, 0, 0, 0};
        file.pixels = Fill(std::size_t(width) * height);
        return file;
    }
    static std::string Fill(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 13 + 1);
        return bytes;
    }
    std::string Bytes() const
    {
        std::string out = "DDS ";
        // The struct's memory is written as it stands, so DDSHeader must match the file layout
        // byte for byte.
        out.append(reinterpret_cast<const char*>(&header), sizeof header);
        if (dx10)
            out.append(20, '\0');
        return out + pixels;
    }
};

TEST_F(ImageFiles, DDSFilesTheReaderTakes)
{
    struct Case
    {
        const char* what;
        DDSFile file;
        EnPixelFormat format;
        std::uint32_t depth;
        std::size_t bytes;
    };
    // Levels of 4 × 2, 2 × 1 and 1 × 1 take 32, 8 and 4 bytes. The smaller ones are filled with
    // 'm', and the reader must return just the first 32 bytes and report no mipmaps.
    DDSFile mipmapped = DDSFile::ARGB(4, 2);
    mipmapped.header.mipMapCount = 3;
    mipmapped.pixels += std::string(8 + 4, 'm');
    // Three slices of 2 × 2 need 12 bytes. The header claims a second level for which the file has
    // no bytes, and it is still accepted because the smaller levels are not read.
    DDSFile volume = DDSFile::Luminance(2, 2);
    volume.header.depth = 3;
    volume.header.mipMapCount = 2;
    volume.pixels = DDSFile::Fill(12);
    const Case cases[] = {
        {"argb", DDSFile::ARGB(3, 2), PF_A8R8G8B8, 1, 24},
        {"luminance", DDSFile::Luminance(5, 3), PF_L8, 1, 15},
        {"only the first level", mipmapped, PF_A8R8G8B8, 1, 32},
        {"volume slices", volume, PF_L8, 3, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = m_dir.WriteFile(std::string(c.what) + ".dds", c.file.Bytes());
        const CRefPtr<CImage> image(CImage::CreateImageByFile(Wide(path)));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetPixelFormat(), c.format);
        EXPECT_EQ(image->Depth(), c.depth);
        EXPECT_EQ(image->NumOfMipMaps(), 0u);
        ASSERT_EQ(image->Size(), c.bytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->Data()), c.bytes), c.file.pixels.substr(0, c.bytes));
    }
}

TEST_F(ImageFiles, DDSFilesTheReaderRefuses)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    const auto add = [&cases](const char* what, const DDSFile& file) { cases.push_back({what, file.Bytes()}); };
    DDSFile f = DDSFile::ARGB(4, 4);
    // Leaves 63 of the 64 bytes that 4 × 4 pixels need.
    f.pixels.resize(f.pixels.size() - 1);
    add("pixels cut short", f);
    f = DDSFile::ARGB(4, 4);
    // The true size is 2^34 bytes, but 0x10000 * 0x10000 is already 0 in 32 bits, so a narrow
    // product would pass as an empty picture.
    f.header.width = f.header.height = 0x10000;
    add("a size far beyond the file", f);
    // Builds on the previous case without a reset. Three factors near 2^32 times four bytes exceed
    // even 64 bits, so a check on the finished product is not enough.
    f.header.width = f.header.height = f.header.depth = 0xFFFFFFFF;
    add("sizes whose product overflows", f);
    f = DDSFile::Luminance(4, 4);
    // 4 * 4 * 0x40000000 is 2^34, again 0 in 32 bits, this time reached through the depth.
    f.header.depth = 0x40000000;
    add("a depth beyond the file", f);
    f = DDSFile::ARGB(0, 4);
    add("no width", f);
    f = DDSFile::ARGB(2, 2);
    f.header.size = 120;
    add("header size", f);
    f = DDSFile::ARGB(2, 2);
    f.header.pixelFormat.size = 0;
    add("pixel-format size", f);
    f = DDSFile::ARGB(4, 4);
    f.header.pixelFormat = {32, 0x4, 0x31545844 /* DXT1 */, 0, 0, 0, 0, 0};
    add("compressed", f);
    f = DDSFile::ARGB(4, 4);
    f.header.pixelFormat = {32, 0x4, 0x30315844 /* DX10 */, 0, 0, 0, 0, 0};
    f.dx10 = true;
    add("DX10", f);
    f = DDSFile::ARGB(4, 4);
    f.header.pixelFormat = {32, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    add("24-bit colour", f);
    f = DDSFile::ARGB(4, 4);
    // The masks of red and blue are exchanged compared with ARGB(), so the bit count alone does
    // not decide whether a file is taken.
    f.header.pixelFormat = {32, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    add("red-first colour", f);
    f = DDSFile::Luminance(4, 4);
    f.header.pixelFormat.rgbBitCount = 16;
    add("16-bit luminance", f);
    // A hundred bytes end inside the header, whose own size field says 124 after the four-byte
    // magic.
    cases.push_back({"shorter than a header", DDSFile::ARGB(2, 2).Bytes().substr(0, 100)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = m_dir.WriteFile("bad.dds", c.bytes);
        // Cleared for each case, so the entry found below belongs to this file and not to an
        // earlier refusal.
        m_log.Clear();
        EXPECT_EQ(CImage::CreateImageByFile(Wide(path)), nullptr);
        EXPECT_FALSE(m_log.Entries().empty());
    }
}

TEST(CImage, InitFromDDSChecksSizesAgainstTheBytesGiven)
{
    DDSFile file = DDSFile::ARGB(2, 2);
    CImage image;
    // 2 × 2 pixels need 16 bytes, and one fewer is refused. The failed calls leave the image
    // invalid but usable: the same object accepts the full data afterwards.
    EXPECT_FALSE(image.InitFromDDS(file.header, file.pixels.data(), 15));
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.InitFromDDS(file.header, nullptr, 16));
    ASSERT_TRUE(image.InitFromDDS(file.header, file.pixels.data(), 16));
    EXPECT_EQ(image.Size(), 16u);
}

TEST_F(ImageFiles, NormalMaps)
{
    const auto flat = test::WritePicture(m_dir.Path() / "flat.png", FIF_PNG, 12, 12, 24, [](unsigned, unsigned) {
        return RGBQUAD{90, 90, 90, 0};
    });
    // Radius 1: the truncated offsets put two points of every triple on one pixel.
    const auto ramp = test::WritePicture(m_dir.Path() / "ramp.png", FIF_PNG, 12, 12, 24, [](unsigned x, unsigned) {
        // The brightest column is 11 * 20 = 220, so the ramp does not wrap within a byte.
        return RGBQUAD{BYTE(x * 20), BYTE(x * 20), BYTE(x * 20), 0};
    });
    const CRefPtr<CImage> collapsed(CImage::CreateNormalMapFromFile(Wide(ramp), 5.0f, 1.0f));
    ASSERT_TRUE(collapsed);
    EXPECT_EQ(collapsed->GetPixelFormat(), PF_B8G8R8);
    // Three points of which two coincide span no plane and so give no direction; each channel is
    // then the neutral 128.
    for (std::size_t i = 0; i < collapsed->Size(); ++i)
        ASSERT_EQ(collapsed->Data()[i], 128) << i;

    for (const auto& input :
         {flat, test::WritePicture(m_dir.Path() / "black.png", FIF_PNG, 12, 12, 32, [](unsigned, unsigned) {
              return RGBQUAD{0, 0, 0, 255};
          })}) {
        const CRefPtr<CImage> normals(CImage::CreateNormalMapFromFile(Wide(input), 5.0f, 4.0f));
        ASSERT_TRUE(normals);
        EXPECT_EQ(normals->GetPixelFormat(), PF_B8G8R8);
        // The centre pixel, (6, 6), lies more than the radius of 4 from the borders. A level
        // surface has x and y of zero, stored as 128, and z of one, stored as 255.
        const std::uint8_t* centre = normals->Data() + (6 * 12 + 6) * 3;
        EXPECT_EQ(centre[0], 255); // blue holds z
        EXPECT_EQ(centre[1], 128);
        EXPECT_EQ(centre[2], 128);
    }

    // A ramp rising to the right tilts every normal to the left, at the left border too.
    const CRefPtr<CImage> tilted(CImage::CreateNormalMapFromFile(Wide(ramp), 5.0f, 4.0f));
    ASSERT_TRUE(tilted);
    // Offset 2 is the red byte, which holds x, and a value below 128 is a negative x. Columns 0
    // and 1 lie closer to the border than the radius.
    for (unsigned x : {0u, 1u, 6u})
        EXPECT_LT(tilted->Data()[(6 * 12 + x) * 3 + 2], 128) << x;

    EXPECT_EQ(CImage::CreateNormalMapFromFile(Wide(m_dir.Path() / "missing.png"), 1.0f, 1.0f), nullptr);
    EXPECT_TRUE(m_log.Contains(L"load image failed, path: " + Wide(m_dir.Path() / "missing.png"), LL_FAILED_OPERATION));
}

TEST_F(ImageFiles, SaveToFileChoosesTheDepth)
{
    const CRefPtr<CImage> colour(CImage::CreateImageByFile(Wide(Picture("in.png", FIF_PNG, 24))));
    ASSERT_TRUE(colour);
    struct Case
    {
        CImage::EnExportBPP bpp;
        const char* name;
        bool saved;
        unsigned bits;
    };
    // Bits is the depth read back from the saved file; it is not looked at where the save is
    // refused.
    const Case cases[] = {
        {CImage::EXPORT_BPP_AUTO, "auto.png", true, 24},
        {CImage::EXPORT_BPP_32, "32.png", false, 0}, // fewer bits than asked for
        {CImage::EXPORT_BPP_24, "24.bmp", true, 24},
        {CImage::EXPORT_BPP_16, "16.png", false, 0}, // PNG takes no 16 bits
        {CImage::EXPORT_BPP_16, "16.bmp", true, 16},
        {CImage::EXPORT_BPP_8, "8.png", true, 8},
        // GIF takes neither 24 nor 16 bits: the automatic choice falls through to 8.
        {CImage::EXPORT_BPP_AUTO, "auto.gif", true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImage::SetDefaultExportBPP(c.bpp);
        const auto path = m_dir.Path() / c.name;
        EXPECT_EQ(colour->SaveToFile(Wide(path)), c.saved);
        // A refused save must not leave a file behind.
        EXPECT_EQ(std::filesystem::exists(path), c.saved);
        if (c.saved) {
            EXPECT_EQ(FreeImage_GetBPP(test::LoadPicture(path).get()), c.bits);
        }
    }
    // A value outside the enumerators listed above is refused instead of being treated as
    // automatic.
    CImage::SetDefaultExportBPP(static_cast<CImage::EnExportBPP>(9));
    EXPECT_FALSE(colour->SaveToFile(Wide(m_dir.Path() / "tag.png")));
    EXPECT_TRUE(m_log.Contains(L"unknown tag: 9", LL_FAILED_OPERATION));
    // Back to automatic first, so the refusals that follow come from the path or the image and not
    // from the bad tag.
    CImage::SetDefaultExportBPP(CImage::EXPORT_BPP_AUTO);
    EXPECT_FALSE(colour->SaveToFile(L""));
    EXPECT_FALSE(colour->SaveToFile(Wide(m_dir.Path() / "name.unknownformat")));
    EXPECT_FALSE(CImage().SaveToFile(Wide(m_dir.Path() / "empty.png")));

    // A 32-bit BMP's unused byte is saved as opaque alpha, not as transparency.
    const auto bmp = test::WritePicture(m_dir.Path() / "x8.bmp", FIF_BMP, 3, 2, 32, [](unsigned x, unsigned y) {
        RGBQUAD c = test::Pattern(x, y);
        // Zero would mean fully transparent if the byte were copied into the PNG as alpha.
        c.rgbReserved = 0;
        return c;
    });
    const CRefPtr<CImage> unusedByte(CImage::CreateImageByFile(Wide(bmp)));
    ASSERT_EQ(unusedByte->GetPixelFormat(), PF_X8R8G8B8);
    ASSERT_TRUE(unusedByte->SaveToFile(Wide(m_dir.Path() / "x8.png")));
    const test::BitmapPtr opaque = test::LoadPicture(m_dir.Path() / "x8.png");
    // FreeImage's PNG writer drops an alpha channel that is opaque everywhere.
    EXPECT_TRUE(FreeImage_GetBPP(opaque.get()) == 24 || test::ColourAt(opaque.get(), 1, 1).rgbReserved == 255);

    // Saved and read back, the picture is the same.
    const auto again = m_dir.Path() / "again.png";
    ASSERT_TRUE(colour->SaveToFile(Wide(again)));
    const CRefPtr<CImage> reread(CImage::CreateImageByFile(Wide(again)));
    // PNG is lossless, so the comparison can be exact; it also shows that saving and loading agree
    // on row and channel order.
    EXPECT_EQ(Bytes(*reread), Bytes(*colour));
}

TEST_F(ImageFiles, RenderSystem4ReadsRedFirst)
{
    const auto path = Picture("rs4.png", FIF_PNG, 24);
    // Loaded before the render system is switched, to serve as the reference with blue first.
    const CRefPtr<CImage> blueFirst(CImage::CreateImageByFile(Wide(path)));
    EXPECT_EQ(CImage::GetLayoutFormat(PF_B8G8R8), PF_R8G8B8);
    EXPECT_EQ(CImage::GetLayoutFormat(PF_B8G8R8A8), PF_A8R8G8B8);
    EXPECT_EQ(CImage::GetLayoutFormat(PF_X8R8G8B8), PF_X8R8G8B8);

    CRenderConfigManager::GetInstance()->SetRenderSystem(CRenderConfigManager::RS_ANGLE);
    const CRefPtr<CImage> redFirst(CImage::CreateImageByFile(Wide(path)));
    ASSERT_TRUE(redFirst);
    // The label stays PF_B8G8R8 although the bytes are now red first. GetLayoutFormat turns the
    // label into a layout according to the render system, so the label alone does not tell the
    // byte order.
    EXPECT_EQ(redFirst->GetPixelFormat(), PF_B8G8R8);
    EXPECT_EQ(CImage::GetLayoutFormat(PF_B8G8R8), PF_B8G8R8);
    EXPECT_EQ(CImage::GetLayoutFormat(PF_B8G8R8A8), PF_A8B8G8R8);
    EXPECT_EQ(redFirst->Data()[0], blueFirst->Data()[2]);
    EXPECT_EQ(redFirst->Data()[2], blueFirst->Data()[0]);

    // Scaling must not swap the bytes back.
    const std::uint8_t uniform[4 * 4 * 3] = {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10,
                                             20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20,
                                             30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30};
    CImage image;
    // The end channels differ, 10 and 30, so a swap during scaling would show, while the single
    // colour keeps resampling from altering them.
    image.SetData(uniform, 4, 4, 1, PF_B8G8R8, 0);
    image.Scale(2, 2);
    EXPECT_EQ(image.Data()[0], 10);
    EXPECT_EQ(image.Data()[2], 30);

    const BitmapPtr rgb565(FreeImage_Allocate(2, 2, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK));
    const auto path565 = test::SaveBitmap(rgb565.get(), FIF_BMP, m_dir.Path() / "565.bmp");
    // The same kind of file loads under OpenGL, as OtherKindsOfBitmap checks; here it gives null
    // and a log entry.
    EXPECT_EQ(CImage::CreateImageByFile(Wide(path565)), nullptr);
    EXPECT_TRUE(m_log.Contains(L"The ANGLE RenderSystem don't support the format.", LL_FAILED_OPERATION));
}

} // namespace
} // namespace kbe
