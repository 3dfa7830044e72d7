// Picture files made to hurt: tiny headers that claim huge pictures, DDS files that lie about
// their header, and names of FIFOs and devices. Every image path (a file by name, bytes in
// memory, a texture, a normal map) refuses them quickly, with its message, before taking
// pixel memory.

#include <Brannick/GImage.h>
#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

namespace kbe {
namespace {

void Put16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

void PutBig32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (24 - 8 * i));
}

std::uint32_t Crc32(const std::string& bytes, std::size_t from, std::size_t to)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = from; i < to; ++i) {
        crc ^= std::uint8_t(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// The signature, a header chunk of 8-bit RGBA pixels with a right checksum, and the start of
// a data chunk that the file ends in.
std::string PNG(std::uint32_t width, std::uint32_t height)
{
    std::string bytes("\x89PNG\r\n\x1A\n", 8);
    bytes += std::string("\0\0\0\x0DIHDR", 8) + std::string(13, '\0') + std::string(4, '\0');
    PutBig32(bytes, 16, width);
    PutBig32(bytes, 20, height);
    bytes[24] = 8;
    bytes[25] = 6;
    PutBig32(bytes, 29, Crc32(bytes, 12, 29));
    return bytes + std::string("\0\0\x10\0IDAT\x78\x9C", 10) + std::string(40, '\0');
}

// An uncompressed true-colour header of 32 bits and a few pixels.
std::string TGA(std::uint32_t width, std::uint32_t height)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    Put16(bytes, 12, width);
    Put16(bytes, 14, height);
    bytes[16] = 32;
    bytes[17] = 8;
    return bytes + std::string(64, '\x7F');
}

// An uncompressed 32-bit picture with the common 40-byte header.
std::string BMP(std::uint32_t width, std::uint32_t height)
{
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, 54 + 64);
    Put32(bytes, 10, 54);
    Put32(bytes, 14, 40);
    Put32(bytes, 18, width);
    Put32(bytes, 22, height);
    Put16(bytes, 26, 1);
    Put16(bytes, 28, 32);
    return bytes + std::string(64, '\x7F');
}

// A directory of one 16 × 16 icon whose data the directory puts far beyond the file.
std::string ICO()
{
    std::string bytes(22, '\0');
    Put16(bytes, 2, 1);
    Put16(bytes, 4, 1);
    bytes[6] = bytes[7] = 16;
    Put16(bytes, 10, 1);
    Put16(bytes, 12, 32);
    Put32(bytes, 14, 0x7FFFFFFF);
    Put32(bytes, 18, 22);
    return bytes + std::string(64, '\x7F');
}

// A logical screen and a first picture of the given size, then the start of its pixels.
std::string GIF(std::uint32_t width, std::uint32_t height)
{
    std::string bytes = "GIF89a" + std::string(7, '\0') + "\x2C" + std::string(9, '\0');
    Put16(bytes, 6, width);
    Put16(bytes, 8, height);
    Put16(bytes, 18, width);
    Put16(bytes, 20, height);
    return bytes + "\x08\x02\x4C\x01\0\x3B";
}

std::string DDS(std::uint32_t width, std::uint32_t height, bool luminance = false, std::size_t pixelBytes = 0)
{
    DDSHeader header{};
    header.size = 124;
    header.flags = 0x1007;
    header.width = width;
    header.height = height;
    header.pixelFormat = luminance ? DDSPixelFormat{32, 0x20000, 0, 8, 0xFF, 0, 0, 0}
                                   : DDSPixelFormat{32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    std::string bytes = "DDS ";
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    return bytes + std::string(pixelBytes, '\x40');
}

// The peak memory of this process so far, in bytes.
std::uint64_t PeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::uint64_t(usage.ru_maxrss) * 1024;
}

class HostileImages : public ::testing::Test
{
protected:
    ~HostileImages() override { CImage::SetDecodeLimits({}); }

    CTextureManager& Textures() { return m_backend.Factory().TextureManager(); }

    // Every path refuses the file: null and the path's message, and no texture left behind.
    void ExpectRefusedEverywhere(const std::filesystem::path& path, const std::string* bytes)
    {
        const std::wstring wide = path.wstring();
        m_log.Clear();
        EXPECT_EQ(CImage::CreateImageByFile(wide), nullptr);
        EXPECT_EQ(m_log.Count(L"load image failed, path: " + wide, LL_FAILED_OPERATION), 1) << "by file";
        if (bytes) {
            m_log.Clear();
            EXPECT_EQ(CImage::CreateImageByMemory(bytes->data(), std::uint32_t(bytes->size())), nullptr);
            EXPECT_EQ(m_log.Count(L"Load image failed", LL_FAILED_OPERATION), 1) << "from memory";
        }
        const std::size_t textures = Textures().GetResourceCount();
        EXPECT_EQ(Textures().GetOrCreateByFile(wide, TU_MIPMAP), nullptr) << "as a texture";
        m_log.Clear();
        EXPECT_EQ(Textures().GetNormalMapFromFile(wide, 1.0f, 1.0f), nullptr) << "as a normal map";
        EXPECT_EQ(m_log.Count(L"load image failed, path: " + wide, LL_FAILED_OPERATION), 1) << "as a normal map";
        EXPECT_EQ(Textures().GetResourceCount(), textures);
    }

    test::CLogCapture m_log;
    test::CTempDir m_dir;
    test::CTestBackend m_backend;
};

TEST_F(HostileImages, TinyHeadersClaimingHugePicturesAreRefusedBeforeDecoding)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // A small run-length picture whose name field runs past the end of the file.
    std::string named = TGA(7, 66).substr(0, 24);
    named[0] = char(0x80);
    named[2] = 10;
    // Run lengths whose last packet repeats its pixel past the end of a 2 × 1 picture.
    std::string overrun = TGA(2, 1).substr(0, 18);
    overrun[2] = 10;
    overrun[16] = 24;
    overrun += std::string("\x82\x10\x20\x30", 4);
    // 65535 × 65535 is beyond the pixel limit; 16384 × 16384 × 4 bytes is just within the byte
    // limit, but its pixels cannot fit in the few bytes the file holds.
    const Case cases[] = {
        {"huge.png", PNG(65535, 65535)},
        {"fits-limit.png", PNG(16384, 16384)},
        {"huge.tga", TGA(65535, 65535)},
        {"fits-limit.tga", TGA(16384, 16384)},
        {"huge.bmp", BMP(65535, 65535)},
        {"fits-limit.bmp", BMP(16384, 16384)},
        {"huge.dds", DDS(65535, 65535)},
        {"fits-limit.dds", DDS(16384, 16384)},
        {"beyond-file.ico", ICO()},
        {"name-beyond-file.tga", named},
        {"run-past-the-end.tga", overrun},
        {"huge.gif", GIF(65535, 65535)},
        {"footer-over-header.tga", std::string("\0\0\x02\0\0\0TRUEVISION-XFILE.\0", 24)},
        // A width of more digits than an int holds wraps in the reader's number parsing.
        {"wrapping-width.pbm", std::string("P4999999999999999999999999\n3 2/*4")},
        {"huge.ppm", std::string("P6 65535 65535 255\n")},
    };
    const std::uint64_t before = PeakMemory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), 192u);
        ExpectRefusedEverywhere(m_dir.WriteFile(c.name, c.bytes), &c.bytes);
    }
    // Decoding any of them would have taken a gigabyte at least.
    EXPECT_LT(PeakMemory() - before, std::uint64_t(256) << 20);
}

TEST_F(HostileImages, EveryPathReadsDDSFilesAlike)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string badHeader = DDS(2, 2, false, 16);
    badHeader[4] = 120;
    const Case refused[] = {
        {"short.dds", DDS(2, 2, false, 16).substr(0, 100)},
        {"pixels-cut.dds", DDS(2, 2, false, 15)},
        {"bad-header.dds", badHeader},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ExpectRefusedEverywhere(m_dir.WriteFile(c.name, c.bytes), &c.bytes);
    }

    // An 8-bit luminance picture, by file, from memory, as a texture and as a normal map.
    const std::string grey = DDS(4, 2, true, 8);
    const auto path = m_dir.WriteFile("grey.dds", grey);
    const CRefPtr<CImage> byFile(CImage::CreateImageByFile(path.wstring()));
    const CRefPtr<CImage> fromMemory(CImage::CreateImageByMemory(grey.data(), std::uint32_t(grey.size())));
    for (const CImage* image : {byFile.get(), fromMemory.get()}) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetPixelFormat(), PF_L8);
        EXPECT_EQ(image->Size(), 8u);
        EXPECT_EQ(image->Data()[0], 0x40);
    }
    CTexture* texture = Textures().GetOrCreateByFile(path.wstring(), TU_MIPMAP);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetImageSource().front()->GetPixelFormat(), PF_L8);
    const auto even = m_dir.WriteFile("height.dds", DDS(12, 12, true, 144));
    CTexture* normals = Textures().GetNormalMapFromFile(even.wstring(), 5.0f, 4.0f);
    ASSERT_TRUE(normals);
    const CImage* flat = normals->GetImageSource().front().get();
    EXPECT_EQ(flat->Width(), 12u);
    EXPECT_EQ(flat->GetPixelFormat(), PF_B8G8R8);
    EXPECT_EQ(flat->Data()[(6 * 12 + 6) * 3], 255) << "an even picture has normals straight up (blue)";
}

TEST_F(HostileImages, FIFOsDevicesAndReadErrorsFailAtOnce)
{
    for (const auto& path : m_dir.UnreadableFiles(".png")) {
        SCOPED_TRACE(path.string());
        ExpectRefusedEverywhere(path, nullptr);
    }
}

TEST_F(HostileImages, HonestFilesOfTheCheckedFormatsStillRead)
{
    struct Case
    {
        const char* name;
        FREE_IMAGE_FORMAT format;
        unsigned bits;
        int flags;
    };
    const Case cases[] = {
        {"p.png", FIF_PNG, 24, 0},
        {"p.bmp", FIF_BMP, 24, 0},
        {"p8.bmp", FIF_BMP, 8, 0},
        {"p.tga", FIF_TARGA, 32, 0},
        {"rle.tga", FIF_TARGA, 24, TARGA_SAVE_RLE},
        {"p.ico", FIF_ICO, 32, 0},
        {"p.gif", FIF_GIF, 8, 0},
        {"p.ppm", FIF_PPMRAW, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::BitmapPtr bitmap = test::MakeBitmap(16, 16, c.bits, test::Pattern);
        const auto path = m_dir.Path() / c.name;
        ASSERT_TRUE(FreeImage_Save(c.format, bitmap.get(), path.c_str(), c.flags));
        const auto bytes = test::ReadFileBytes(path);
        const CRefPtr<CImage> byFile(CImage::CreateImageByFile(path.wstring()));
        const CRefPtr<CImage> fromMemory(CImage::CreateImageByMemory(bytes.data(), std::uint32_t(bytes.size())));
        for (const CImage* image : {byFile.get(), fromMemory.get()}) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->Width(), 16u);
            EXPECT_EQ(image->Height(), 16u);
        }
    }
}

TEST_F(HostileImages, TheLimitsAreASetting)
{
    const auto path = test::WritePicture(m_dir.Path() / "p.png", FIF_PNG, 64, 32, 32, test::Pattern);
    const auto bytes = test::ReadFileBytes(path);
    const auto decodes = [&] {
        const CRefPtr<CImage> byFile(CImage::CreateImageByFile(path.wstring()));
        const CRefPtr<CImage> fromMemory(CImage::CreateImageByMemory(bytes.data(), std::uint32_t(bytes.size())));
        EXPECT_EQ(bool(byFile), bool(fromMemory));
        return bool(byFile);
    };
    EXPECT_EQ(CImage::GetDecodeLimits().maxPixels, 16384u * 16384u);
    EXPECT_EQ(CImage::GetDecodeLimits().maxBytes, std::uint64_t(1) << 30);
    EXPECT_TRUE(decodes());
    CImage::SetDecodeLimits({64 * 32 - 1, std::uint64_t(1) << 30});
    EXPECT_FALSE(decodes());
    CImage::SetDecodeLimits({64 * 32, 64 * 32 * 4});
    EXPECT_TRUE(decodes());
    CImage::SetDecodeLimits({64 * 32, 64 * 32 * 4 - 1});
    EXPECT_FALSE(decodes());
}

} // namespace
} // namespace kbe
