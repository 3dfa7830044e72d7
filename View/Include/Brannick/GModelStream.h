#pragma once

#include <Brannick/BrannickExport.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kbe {

/// The bytes of one model file, or of memory, read from front to back by the readers and
/// writers of model files, so that tests and fuzzers hand them memory instead of files.
///
/// In text mode a carriage return followed by a line feed arrives as one line feed, as the
/// text mode of the platform the files are written on delivers it (this one's does not); a
/// lone carriage return stays. Binary mode and Read give the bytes as stored. The mode may
/// change at any point.
///
/// A file is read in pieces through a buffer of the stream's own, so a model file is never
/// held whole; memory is read in place and must outlive the stream. Owned by one thread at a
/// time.
class BRANNICK_API CModelStream
{
public:
    enum EnMode
    {
        MODE_BINARY,
        MODE_TEXT
    };
    /// What Get and Peek answer past the last byte or after a read error.
    static constexpr int END = -1;

    /// Over memory the caller keeps.
    explicit CModelStream(std::string_view bytes, EnMode mode = MODE_TEXT);
    /// A regular file opened for reading (see System::CRegularFile: a FIFO, a device or a
    /// folder is refused without waiting); null when it cannot be opened.
    static std::unique_ptr<CModelStream> OpenFile(const std::filesystem::path& path, EnMode mode = MODE_TEXT);
    ~CModelStream();
    CModelStream(const CModelStream&) = delete;
    CModelStream& operator=(const CModelStream&) = delete;

    void SetMode(EnMode mode) { m_mode = mode; }
    EnMode GetMode() const { return m_mode; }

    /// The next byte (0 to 255), moving past it; END at the end.
    int Get()
    {
        if (m_cursor < m_end && (*m_cursor != '\r' || m_mode == MODE_BINARY))
            return static_cast<unsigned char>(*m_cursor++);
        return GetSlow();
    }
    /// The next byte without moving past it; END at the end.
    int Peek()
    {
        if (m_cursor < m_end && (*m_cursor != '\r' || m_mode == MODE_BINARY))
            return static_cast<unsigned char>(*m_cursor);
        return PeekSlow();
    }
    /// Up to count bytes as stored, whatever the mode; fewer only at the end.
    std::size_t Read(void* into, std::size_t count);
    /// Whether the next bytes, as stored, are these (at most a few kilobytes); moves nothing.
    bool StartsWith(std::string_view bytes);
    /// The next bytes as stored, as many as lie ready (at least one unless the end has come,
    /// which then shows in IsEnd); moves nothing. Lets a reader take runs of plain bytes at
    /// once, Skip moving past them.
    std::string_view Ready()
    {
        if (m_cursor == m_end && !Ensure(1))
            m_atEnd = true;
        return std::string_view(m_cursor, std::size_t(m_end - m_cursor));
    }
    /// Moves past count bytes of those Ready answered.
    void Skip(std::size_t count) { m_cursor += count; }

    /// True once a Get, Peek or Read has met the end of the bytes or a read error.
    bool IsEnd() const { return m_atEnd; }
    /// True once a read error, not the end, has stopped the stream.
    bool HasFailed() const { return m_failed; }
    /// The bytes not read yet: of a file, the size it had at the open less what was read.
    std::uint64_t Remaining() const;

private:
    class CFileSource;

    CModelStream(std::unique_ptr<CFileSource> file, EnMode mode);
    int GetSlow();
    int PeekSlow();
    /// Makes at least count bytes (or all that are left) lie between cursor and end; false
    /// when fewer are left.
    bool Ensure(std::size_t count);

    EnMode m_mode;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    std::unique_ptr<CFileSource> m_file; // null over memory
    bool m_atEnd = false;
    bool m_failed = false;
};

} // namespace kbe
