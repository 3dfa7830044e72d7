// Picture files made to hurt: tiny headers that claim huge pictures, DDS files that lie about
// their header, and names of FIFOs and devices. Every image path (a file by name, bytes in
// memory, a texture, a normal map) refuses them quickly, with its message, before taking
// pixel memory.

#include <Brannick/GImage.h>
#include <Brannick/GTexture.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GStdStringTrans.h>

#include "Support/LogCapture.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <array>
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

void PutBig16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xFF);
}

// OpenEXR: the magic and version 2, then the given attributes (name, type, value) and the
// end of the list.
std::string EXR(const std::vector<std::array<std::string, 3>>& attributes, bool ended = true)
{
    std::string bytes("\x76\x2F\x31\x01\x02\0\0\0", 8);
    for (const auto& [name, type, value] : attributes) {
        bytes += name + '\0' + type + '\0' + std::string(4, '\0') + value;
        Put32(bytes, bytes.size() - value.size() - 4, std::uint32_t(value.size()));
    }
    return ended ? bytes + '\0' : bytes;
}

// A one-channel half-float scan-line picture of the given size without compression.
std::string EXRHeader(std::uint32_t width, std::uint32_t height)
{
    std::string window(16, '\0');
    Put32(window, 8, width - 1);
    Put32(window, 12, height - 1);
    std::string channel = std::string("Y\0", 2) + std::string(16, '\0');
    Put32(channel, 2, 1);
    Put32(channel, 10, 1);
    Put32(channel, 14, 1);
    return EXR({{"channels", "chlist", channel + '\0'},
                {"compression", "compression", std::string(1, '\0')},
                {"dataWindow", "box2i", window}});
}

// Photoshop: the header of an 8-bit picture of the channels, empty sections, the compression
// word; the image data follows.
std::string PSD(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint32_t compression)
{
    std::string bytes = "8BPS" + std::string(22, '\0') + std::string(14, '\0');
    PutBig16(bytes, 4, 1);
    PutBig16(bytes, 12, channels);
    PutBig32(bytes, 14, height);
    PutBig32(bytes, 18, width);
    PutBig16(bytes, 22, 8);
    PutBig16(bytes, 24, 3);
    PutBig16(bytes, 38, compression);
    return bytes;
}

// A little-endian TIFF of 8-bit grey rows in one uncompressed strip, said to start at 8.
std::string TIFF(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                                        {259, 3, 1},     {262, 3, 1},      {273, 4, 8},
                                        {277, 3, 1},     {278, 4, height}, {279, 4, width * height}};
    std::string bytes = std::string("II*\0\x08\0\0\0", 8) + std::string(2 + 12 * std::size(entries) + 4, '\0');
    Put16(bytes, 8, std::uint32_t(std::size(entries)));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const std::size_t entry = 10 + 12 * i;
        Put16(bytes, entry, entries[i][0]);
        Put16(bytes, entry + 2, entries[i][1]);
        Put32(bytes, entry + 4, 1);
        Put32(bytes, entry + 8, entries[i][2]);
    }
    return bytes;
}

// A run-length 8-bit PCX picture with a few runs.
std::string PCX(std::uint32_t width, std::uint32_t height)
{
    std::string bytes(128, '\0');
    bytes[0] = 10;
    bytes[1] = 5;
    bytes[2] = 1;
    bytes[3] = 8;
    Put16(bytes, 8, width - 1);
    Put16(bytes, 10, height - 1);
    bytes[65] = 1;
    Put16(bytes, 66, width);
    for (int run = 0; run < 32; ++run)
        bytes += "\xFF\x11";
    return bytes;
}

// A run-length 8-bit BMP whose pixels are only the end-of-picture code: the rest is blank.
std::string RLE8BMP(std::uint32_t width, std::uint32_t height)
{
    std::string bytes = BMP(width, height).substr(0, 54) + std::string(1024, '\0') + std::string("\0\x01", 2);
    Put32(bytes, 2, std::uint32_t(bytes.size()));
    Put32(bytes, 10, 54 + 1024);
    Put16(bytes, 28, 8);
    Put32(bytes, 30, 1);
    Put32(bytes, 46, 256);
    return bytes;
}

// FreeImage's JPEG of a small picture, its frame header then set to the size.
std::string JPEG(std::uint32_t width, std::uint32_t height)
{
    const test::BitmapPtr bitmap = test::MakeBitmap(8, 8, 24, test::Pattern);
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), memory, JPEG_BASELINE);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    for (std::size_t at = 2; at + 4 < bytes.size();) {
        const auto marker = std::uint8_t(bytes[at + 1]);
        if (marker == 0xC0) {
            PutBig16(bytes, at + 5, height);
            PutBig16(bytes, at + 7, width);
            break;
        }
        at += 2 + (std::size_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]));
    }
    return bytes;
}

// A segment of a JPEG file: its marker, its length and its bytes.
std::string Segment(std::uint8_t marker, const std::string& body)
{
    std::string segment = std::string("\xFF", 1) + char(marker) + std::string(2, '\0') + body;
    PutBig16(segment, 2, std::uint32_t(body.size() + 2));
    return segment;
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

    // By file and from memory, the picture of its size.
    void ExpectDecoded(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height)
    {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = test::ReadFileBytes(path);
        const CRefPtr<CImage> byFile(CImage::CreateImageByFile(path.wstring()));
        const CRefPtr<CImage> fromMemory(CImage::CreateImageByMemory(bytes.data(), std::uint32_t(bytes.size())));
        for (const CImage* image : {byFile.get(), fromMemory.get()}) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->Width(), width);
            EXPECT_EQ(image->Height(), height);
        }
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
    const std::uint64_t before = test::PeakResidentBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), 192u);
        ExpectRefusedEverywhere(m_dir.WriteFile(c.name, c.bytes), &c.bytes);
    }
    // Decoding any of them would have taken a gigabyte at least.
    EXPECT_LT(test::PeakResidentBytes() - before, std::uint64_t(256) << 20);
}

// Files of a few hundred bytes whose decoders hung, wrote past a buffer, or took gigabytes
// and seconds for pictures of 16000 × 16000 pixels, within the pixel and byte limits.
TEST_F(HostileImages, SmallFilesOfEveryFormatAreRefusedBeforeTheirDecoderSeesThem)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // An attribute list cut short after the version; an attribute that claims two gigabytes.
    const std::string cutExr = EXR({}, false);
    std::string hugeAttribute = EXR({{"comments", "string", "x"}}, false);
    Put32(hugeAttribute, hugeAttribute.size() - 5, 1999999999);
    // A scan-line picture whose chunk offset points past the end of the file.
    const std::string chunkBeyond = EXRHeader(4, 1) + std::string("\xFF\xFF\0\0\0\0\0\0", 8);
    // Run lengths of 100 × 100 pixels, every row said to be empty, the first unpacking longer.
    std::string packed = PSD(100, 100, 1, 1) + std::string(200, '\0');
    packed += std::string("\x81\x55", 2);
    PutBig16(packed, 40, 2);
    // Thumbnails in the image resources of a small picture: a JPEG one that claims 16000 ×
    // 16000 pixels, and a raw one that claims a billion times a billion without its rows.
    const std::string bigJpeg = JPEG(16000, 16000);
    const auto withThumbnail = [](std::uint32_t kind, std::uint32_t width, const std::string& picture) {
        std::string bytes = PSD(1, 1, 1, 0);
        std::string resource = "8BIM" + std::string(8, '\0') + std::string(28, '\0') + picture;
        PutBig16(resource, 4, 1036);
        PutBig32(resource, 8, std::uint32_t(28 + picture.size()));
        PutBig32(resource, 12, kind);
        PutBig32(resource, 16, width);
        PutBig32(resource, 20, width);
        if (resource.size() % 2)
            resource += '\0';
        bytes.insert(34, resource);
        PutBig32(bytes, 30, std::uint32_t(resource.size()));
        return bytes + '\0';
    };
    // Thumbnails of that size in a JFXX and in an Exif segment of a small JPEG.
    const std::string small = JPEG(8, 8);
    const std::string jfxx =
        small.substr(0, 2) + Segment(0xE0, std::string("JFXX\0\x10", 6) + bigJpeg) + small.substr(2);
    std::string exif = std::string("Exif\0\0II*\0\x08\0\0\0\0\0\x0E\0\0\0\x02\0", 22) + std::string(28, '\0');
    Put16(exif, 22, 0x0201);
    Put16(exif, 24, 4);
    Put32(exif, 26, 1);
    Put32(exif, 30, 44);
    Put16(exif, 34, 0x0202);
    Put16(exif, 36, 4);
    Put32(exif, 38, 1);
    Put32(exif, 42, std::uint32_t(bigJpeg.size()));
    exif += bigJpeg;
    const std::string exifThumbnail = small.substr(0, 2) + Segment(0xE1, exif) + small.substr(2);
    const Case cases[] = {
        {"cut.exr", cutExr},
        {"huge-attribute.exr", hugeAttribute},
        {"chunk-beyond.exr", chunkBeyond},
        {"rows-past-buffer.psd", packed},
        {"raw.pgm", "P5 16000 16000 255\n" + std::string(16, '\x80')},
        {"raw.psd", PSD(16000, 16000, 3, 0) + std::string(64, '\x40')},
        {"raw.tif", TIFF(16000, 16000) + std::string(48, '\x11')},
        {"runs.pcx", PCX(16000, 16000)},
        {"frame.jpg", bigJpeg},
        {"end-of-picture.bmp", RLE8BMP(16000, 16000)},
        {"thumbnail.psd", withThumbnail(1, 16000, bigJpeg)},
        {"raw-thumbnail.psd", withThumbnail(0, 1000000000, std::string(16, '\0'))},
        {"jfxx-thumbnail.jpg", jfxx},
        {"exif-thumbnail.jpg", exifThumbnail},
        {"frame.jng", std::string("\x8BJNG\r\n\x1A\n", 8) + bigJpeg},
        // A colour word longer than the buffer FreeImage copies it into.
        {"long-colour.xpm",
         "/* XPM */\nstatic char *p[] = {\n\"1 1 1 1\",\n\"  c " + std::string(240, 'x') + "\",\n\" \"};\n"},
    };
    const std::uint64_t before = test::PeakResidentBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), 2048u);
        ExpectRefusedEverywhere(m_dir.WriteFile(c.name, c.bytes), &c.bytes);
    }
    EXPECT_LT(test::PeakResidentBytes() - before, std::uint64_t(64) << 20);
}

// What the decoders behind FreeImage say goes to the log once for a picture, at the debug
// level, never line by line to standard error.
TEST_F(HostileImages, DecoderMessagesGoToTheLogOncePerPicture)
{
    // A 4 × 4 picture whose directory also holds tags libtiff does not know.
    std::string tiff = TIFF(4, 4);
    Put16(tiff, 8, 11);
    std::string directory = tiff.substr(8, 2 + 12 * 9);
    for (const std::uint32_t tag : {65000u, 65001u}) {
        std::string entry(12, '\0');
        Put16(entry, 0, tag);
        Put16(entry, 2, 3);
        Put32(entry, 4, 1);
        directory += entry;
    }
    tiff = tiff.substr(0, 8) + directory + std::string(4, '\0');
    // The pixels after the directory, where the strip now says they are.
    Put32(tiff, 10 + 12 * 5 + 8, std::uint32_t(tiff.size()));
    tiff += std::string(16, '\x60');
    ::testing::internal::CaptureStderr();
    m_log.Clear();
    const CRefPtr<CImage> image(CImage::CreateImageByMemory(tiff.data(), std::uint32_t(tiff.size())));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 4u);
    ASSERT_EQ(m_log.Entries().size(), 1u);
    EXPECT_EQ(m_log.Entries()[0].level, LL_DEBUG);
    // libtiff names the unknown tag, and FreeImage's tag reading says more.
    const std::wstring& message = m_log.Entries()[0].message;
    EXPECT_EQ(message.rfind(L"The picture decoder said ", 0), 0u) << GStdStringTrans::UnicodeToUtf8(message);
    EXPECT_NE(message.find(L"things of one picture, first: "), std::wstring::npos);
    EXPECT_NE(message.find(L"65000"), std::wstring::npos);
}

// The bound on pixels a byte is a setting next to the limits.
TEST_F(HostileImages, PixelsForEveryByteOfTheFileAreBounded)
{
    // A blank 512 × 512 run-length BMP: a few bytes of run codes for 262144 pixels.
    const std::string blank = RLE8BMP(512, 512);
    const auto decodes = [&](std::uint64_t pixelsPerByte) {
        CImage::SetDecodeLimits({CImage::DecodeLimits{}.maxPixels, CImage::DecodeLimits{}.maxBytes, pixelsPerByte});
        const CRefPtr<CImage> image(CImage::CreateImageByMemory(blank.data(), std::uint32_t(blank.size())));
        return bool(image);
    };
    EXPECT_EQ(CImage::GetDecodeLimits().maxPixelsPerByte, 16384u);
    const std::uint64_t pixels = 512 * 512;
    EXPECT_TRUE(decodes(16384));
    EXPECT_TRUE(decodes((pixels + blank.size() - 1) / blank.size()));
    EXPECT_FALSE(decodes(pixels / blank.size()));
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
        // Saved as floating-point RGB, as the high-dynamic-range formats take it.
        bool floating = false;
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
        {"plain.ppm", FIF_PPM, 24, 0},
        {"p.pgm", FIF_PGMRAW, 8, 0},
        {"p.jpg", FIF_JPEG, 24, JPEG_BASELINE},
        {"progressive.jpg", FIF_JPEG, 24, JPEG_PROGRESSIVE},
        {"p.tif", FIF_TIFF, 24, TIFF_NONE},
        {"lzw.tif", FIF_TIFF, 24, TIFF_LZW},
        {"deflate.tif", FIF_TIFF, 24, TIFF_DEFLATE},
        {"packbits.tif", FIF_TIFF, 24, TIFF_PACKBITS},
        {"p.webp", FIF_WEBP, 24, 0},
        {"lossless.webp", FIF_WEBP, 24, WEBP_LOSSLESS},
        {"p.xpm", FIF_XPM, 24, 0},
        {"p.hdr", FIF_HDR, 24, 0, true},
        {"p.pfm", FIF_PFM, 24, 0, true},
        {"p.exr", FIF_EXR, 24, EXR_NONE, true},
        {"zip.exr", FIF_EXR, 24, EXR_ZIP, true},
        {"piz.exr", FIF_EXR, 24, EXR_PIZ, true},
        {"b44.exr", FIF_EXR, 24, EXR_B44, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::BitmapPtr bitmap = test::MakeBitmap(16, 16, c.bits, test::Pattern);
        if (c.floating)
            bitmap.reset(FreeImage_ConvertToRGBF(bitmap.get()));
        const auto path = m_dir.Path() / c.name;
        ASSERT_TRUE(FreeImage_Save(c.format, bitmap.get(), path.c_str(), c.flags));
        ExpectDecoded(path, 16, 16);
    }
    // FreeImage writes no PCX: a 16 × 16 run-length one of eight bits and its palette, each
    // row one run of a colour of its own.
    std::string pcx = PCX(16, 16).substr(0, 128);
    for (int row = 0; row < 16; ++row)
        pcx += std::string("\xD0", 1) + char(row);
    pcx += std::string(1, '\x0C') + std::string(768, '\x40');
    ExpectDecoded(m_dir.WriteFile("p.pcx", pcx), 16, 16);
    // FreeImage's Photoshop writer leaks: raw and run-length pictures of three channels written
    // here, the run-length rows each one run of a shade of their own.
    ExpectDecoded(m_dir.WriteFile("raw.psd", PSD(16, 16, 3, 0) + std::string(16 * 16 * 3, '\x50')), 16, 16);
    std::string packed = PSD(16, 16, 3, 1);
    for (int row = 0; row < 48; ++row)
        packed += std::string("\0\x02", 2);
    for (int row = 0; row < 48; ++row)
        packed += std::string("\xF1", 1) + char(row * 5);
    ExpectDecoded(m_dir.WriteFile("packed.psd", packed), 16, 16);
    // FreeImage's run-length BMP writer makes rows its reader refuses: one written here, each
    // row a run of its own colour, the rows apart by an end of line.
    std::string rle8 = RLE8BMP(16, 16);
    std::string rows;
    for (int row = 0; row < 16; ++row)
        rows += std::string("\x10", 1) + char(row) + (row < 15 ? std::string(2, '\0') : std::string());
    rle8.insert(rle8.size() - 2, rows);
    Put32(rle8, 2, std::uint32_t(rle8.size()));
    ExpectDecoded(m_dir.WriteFile("rle8.bmp", rle8), 16, 16);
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
