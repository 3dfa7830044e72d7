#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace kbe {

/// A resource file in the library's chunked container: one named payload scrambled by an
/// XOR key. The scrambling hides the bytes from casual viewing; it is no protection.
///
/// Chunks start with a little-endian 16-bit id and a 32-bit length that counts the 6-byte
/// header: root 0xC1D2 (length = file size) holding the settings group 0xC001 (mode 0xC101,
/// key 0xC102, version 0xC103) and the content group 0xD001 (name 0xD101, payload 0xD102).
///
/// Readers and writers are short-lived objects of one thread.
class BRANNICK_API CryptoResource
{
public:
    enum EnMode : std::int32_t
    {
        MODE_BYTES = 1, ///< each payload byte XORed with the key byte at its index mod the key length
        MODE_BLOCKS = 2 ///< 8-byte blocks XORed with key blocks in three interleaved series
    };

    CryptoResource() = default;
    CryptoResource(const CryptoResource&) = delete;
    CryptoResource& operator=(const CryptoResource&) = delete;
    virtual ~CryptoResource() = default;

    /// False here and in the writer.
    virtual bool IsCryptoFile(const std::wstring& path) const;

    /// Applies the mode's XOR to the payload once (a second call changes nothing); the same
    /// step scrambles and unscrambles. False for an unknown mode, an empty payload or a key the
    /// mode cannot use.
    bool Transform();
    /// Back to the state after construction.
    void Clear();

    /// The path of the container the reader parsed; empty for a plain file.
    const std::wstring& GetFilePath() const { return m_path; }
    std::int32_t GetMode() const { return m_mode; }
    const std::string& GetName() const { return m_name; }
    const std::uint8_t* GetData() const { return m_payload.data(); }
    std::uint32_t GetDataLength() const { return std::uint32_t(m_payload.size()); }
    bool IsTransformed() const { return m_transformed; }
    bool IsLoaded() const { return m_loaded; }

    /// The key used by containers that store none (the library writes none), process-wide and
    /// for reading and writing alike. It starts as the library's built-in 1,024-byte table,
    /// which existing containers need; a host that scrambles its own files sets its own before
    /// reading or writing them. Block mode needs a length that is a multiple of 8. Throws
    /// CErrorException for an empty key. Any thread.
    static void SetDefaultKey(std::vector<std::uint8_t> key);
    static std::vector<std::uint8_t> GetDefaultKey();

protected:
    bool TransformBytes(const std::vector<std::uint8_t>& key);
    bool TransformBlocks(const std::vector<std::uint8_t>& key);

    std::wstring m_path;
    std::int32_t m_mode = MODE_BLOCKS;
    std::vector<std::uint8_t> m_key;
    std::string m_name;
    std::vector<std::uint8_t> m_payload;
    bool m_transformed = false;
    bool m_loaded = false;
};

/// Reads a resource file into memory: a container's payload made plain, any other file taken
/// whole. The bytes live as long as the reader.
class BRANNICK_API CryptoResourceReader : public CryptoResource
{
public:
    /// True when the file starts with the root chunk and its length is the file size.
    bool IsCryptoFile(const std::wstring& path) const override;
    /// True once the file is read (at once when it was before); false when it cannot be opened
    /// or read, or is larger than 4 GiB - 1 or maxBytes (refused before any byte is read). A
    /// container that does not parse or unscramble is read as a plain file.
    bool Read(const std::wstring& path, std::uint64_t maxBytes = c_maxFileBytes);
    /// The largest file any reader takes: the payload length is 32-bit.
    static constexpr std::uint64_t c_maxFileBytes = 0xFFFFFFFFu;
    /// Whether the file read was a container.
    bool IsContainer() const { return !m_path.empty(); }

private:
    bool ParseContainer(const std::vector<std::uint8_t>& file);
    /// The chunks of one group; `inRoot` tells the root, whose groups hold leaves only.
    bool ReadChunks(const std::vector<std::uint8_t>& file, std::size_t groupStart, std::size_t groupEnd, bool inRoot);
};

/// Writes a payload as a container (MODE_BLOCKS, the default key, an empty name).
class BRANNICK_API CryptoResourceWriter : public CryptoResource
{
public:
    /// Copies and scrambles the payload; true at once when one was set before; false for null
    /// bytes, a length of 0, or a payload that cannot be scrambled (the writer is then cleared).
    bool SetData(const void* bytes, std::uint32_t length);
    /// False when the file cannot be opened or a write fails.
    bool Write(const std::wstring& path);
};

/// A read-only stream buffer over a memory block the caller keeps alive. Seeks answer the
/// new offset from the beginning, or -1 (position unchanged) for one outside the block; a
/// byte can be put back only when it equals the one before the position.
class BRANNICK_API ByteArrayBuffer : public std::streambuf
{
public:
    ByteArrayBuffer(const void* begin, std::size_t length);
    ByteArrayBuffer(const ByteArrayBuffer&) = delete;
    ByteArrayBuffer& operator=(const ByteArrayBuffer&) = delete;

protected:
    int_type pbackfail(int_type c) override;
    std::streamsize showmanyc() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    pos_type SeekTo(off_type position);
};

} // namespace kbe
