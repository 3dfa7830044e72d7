#pragma once

// What every data family writes with: pictures of 8-bit channels and plain bytes, saved below
// one output folder (the repository's Share/BrannickResources/ when the data is regenerated).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kbe::data {

/// A picture of width × height pixels of 3 (RGB) or 4 (RGBA) 8-bit channels, row 0 at the top.
class CPicture
{
public:
    CPicture(int width, int height, int channels);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Channels() const { return m_channels; }
    /// The channels of the pixel in column x of row y (from the top).
    std::uint8_t* At(int x, int y) { return &m_bytes[std::size_t((y * m_width + x) * m_channels)]; }
    const std::uint8_t* At(int x, int y) const { return &m_bytes[std::size_t((y * m_width + x) * m_channels)]; }
    /// Sets the pixel's colour channels (and alpha on an RGBA picture).
    void Set(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255);

private:
    int m_width;
    int m_height;
    int m_channels;
    std::vector<std::uint8_t> m_bytes;
};

/// Writes files below its root folder, making the folders a file needs. Each write answers
/// whether the file was written and says on standard error why not.
class CDataWriter
{
public:
    explicit CDataWriter(std::filesystem::path root) : m_root(std::move(root)) { }

    /// A PNG of the picture's depth (24 or 32 bits).
    bool WritePng(const std::filesystem::path& relative, const CPicture& picture) const;
    /// A baseline JPEG of an RGB picture at the quality (1 to 100).
    bool WriteJpeg(const std::filesystem::path& relative, const CPicture& picture, int quality) const;
    bool WriteBytes(const std::filesystem::path& relative, const std::string& bytes) const;

private:
    /// The file's path, its folders made; empty (reported) when they cannot be.
    std::filesystem::path Prepare(const std::filesystem::path& relative) const;
    bool Save(const std::filesystem::path& relative, const CPicture& picture, int format, int flags) const;

    std::filesystem::path m_root;
};

/// Little-endian bytes appended to a string, as the engine's binary data files store numbers.
class CByteWriter
{
public:
    void Int32(std::int32_t value);
    void UInt16(std::uint16_t value);
    void Float(float value);
    const std::string& Bytes() const { return m_bytes; }

private:
    void Raw(std::uint32_t value, int byteCount);

    std::string m_bytes;
};

} // namespace kbe::data
