#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace kbe::Stoval {

/// The file a pool pages its chunks out to: one extent per chunk, reused when the chunk is
/// paged out again, freed when the chunk goes. The file is created at the first Allocate in
/// a folder of its own (mode 0700) below the system's temporary folder and unlinked at
/// once, so nothing is left behind however the process ends.
///
/// Threads: Allocate and Free need the caller's lock (the pool's); Read and Write may run
/// outside it on distinct extents, once Allocate has answered.
class CSpillFile
{
public:
    CSpillFile() = default;
    ~CSpillFile();
    CSpillFile(const CSpillFile&) = delete;
    CSpillFile& operator=(const CSpillFile&) = delete;

    /// The offset of a free extent of size bytes; none when the file cannot be created.
    std::optional<std::uint64_t> Allocate(std::uint64_t size);
    void Free(std::uint64_t offset, std::uint64_t size);

    bool Write(std::uint64_t offset, const void* data, std::uint64_t size) const;
    bool Read(std::uint64_t offset, void* data, std::uint64_t size) const;

private:
    bool Open();
    void AddFree(std::uint64_t offset, std::uint64_t size);
    void RemoveFree(std::map<std::uint64_t, std::uint64_t>::iterator extent);

    int m_fd = -1;
    bool m_openFailed = false;
    std::uint64_t m_end = 0;
    std::map<std::uint64_t, std::uint64_t> m_freeByOffset;
    std::multimap<std::uint64_t, std::uint64_t> m_freeBySize; // size -> offset, for best fit
};

} // namespace kbe::Stoval
