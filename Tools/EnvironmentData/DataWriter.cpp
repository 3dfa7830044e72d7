/*
 * Turns pictures and byte strings into files below one root folder. Picture writes pass through
 * Save, which converts to a FreeImage bitmap, and both Save and WriteBytes get their path from
 * Prepare, which makes the folders first. Failures are printed where they occur and passed up as
 * false. CByteWriter touches no file: its Bytes() can be handed to WriteBytes.
 */
#include "DataWriter.h"

#include <FreeImage.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace kbe::data {

// The bytes start at zero, so an RGBA picture begins fully transparent. Widening before
// multiplying keeps the size out of int overflow.
CPicture::CPicture(int width, int height, int channels)
    : m_width(width), m_height(height), m_channels(channels),
      m_bytes(std::size_t(width) * std::size_t(height) * std::size_t(channels), 0)
{ }

void CPicture::Set(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    // Coordinates are not checked and must lie inside the picture.
    std::uint8_t* pixel = At(x, y);
    pixel[0] = red;
    pixel[1] = green;
    pixel[2] = blue;
    if (m_channels == 4)
        pixel[3] = alpha;
}

std::filesystem::path CDataWriter::Prepare(const std::filesystem::path& relative) const
{
    // The path given must be relative: joining an absolute one would drop the root.
    const std::filesystem::path path = m_root / relative;
    std::error_code error;
    // Folders that already exist set no error, so the error code is tested and not the returned
    // bool.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "cannot make the folder %s: %s\n", path.parent_path().string().c_str(),
                     error.message().c_str());
        return {};
    }
    return path;
}

bool CDataWriter::Save(const std::filesystem::path& relative, const CPicture& picture, int format, int flags) const
{
    const std::filesystem::path path = Prepare(relative);
    if (path.empty())
        return false;
    FIBITMAP* bitmap = FreeImage_Allocate(picture.Width(), picture.Height(), 8 * picture.Channels());
    if (!bitmap) {
        std::fprintf(stderr, "cannot allocate the picture of %s\n", path.string().c_str());
        return false;
    }
    // FreeImage's scan line 0 is the bottom row, its bytes blue first.
    for (int y = 0; y < picture.Height(); ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, picture.Height() - 1 - y);
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* from = picture.At(x, y);
            BYTE* to = line + x * picture.Channels();
            to[FI_RGBA_RED] = from[0];
            to[FI_RGBA_GREEN] = from[1];
            to[FI_RGBA_BLUE] = from[2];
            if (picture.Channels() == 4)
                to[FI_RGBA_ALPHA] = from[3];
        }
    }
    const bool saved = FreeImage_Save(FREE_IMAGE_FORMAT(format), bitmap, path.string().c_str(), flags) != 0;
    // Freed before the result is looked at, so both outcomes release it.
    FreeImage_Unload(bitmap);
    if (!saved)
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    return saved;
}

bool CDataWriter::WritePng(const std::filesystem::path& relative, const CPicture& picture) const
{
    return Save(relative, picture, FIF_PNG, PNG_Z_BEST_COMPRESSION);
}

bool CDataWriter::WriteJpeg(const std::filesystem::path& relative, const CPicture& picture, int quality) const
{
    // Tested before Save, so a refused picture makes no folder.
    if (picture.Channels() != 3) {
        std::fprintf(stderr, "a JPEG holds RGB pictures only: %s\n", relative.string().c_str());
        return false;
    }
    // A quality up to 100 fits in the bits below the flag, so the two combine without clashing.
    return Save(relative, picture, FIF_JPEG, quality | JPEG_BASELINE);
}

bool CDataWriter::WriteBytes(const std::filesystem::path& relative, const std::string& bytes) const
{
    const std::filesystem::path path = Prepare(relative);
    if (path.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes, so the test below also catches late write errors; a failed open shows there
    // too.
    out.close();
    if (!out)
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    return bool(out);
}

void CByteWriter::Raw(std::uint32_t value, int byteCount)
{
    // Lowest byte first: 0x1234 in 2 bytes gives 34, 12. byteCount must not exceed 4, the width of
    // the value.
    for (int i = 0; i < byteCount; ++i)
        m_bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

void CByteWriter::Int32(std::int32_t value)
{
    // The conversion keeps the two's complement bits: -1 becomes four FF bytes.
    Raw(std::uint32_t(value), 4);
}

void CByteWriter::UInt16(std::uint16_t value)
{
    Raw(value, 2);
}

void CByteWriter::Float(float value)
{
    // Stores the float's bit pattern, not a rounded number: 1.0 gives 00 00 80 3F.
    Raw(std::bit_cast<std::uint32_t>(value), 4);
}

} // namespace kbe::data
