#include "ImportExport/GAssimpFile.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <System/RegularFile.h>

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace kbe::assimp {

static_assert(c_readSteps == (aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_SortByPType));

namespace {

constexpr int c_failureLevel = 0;

void LogFailure(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, c_failureLevel);
}

using Bytes = std::shared_ptr<const std::string>;

/// A file's bytes, read once, as Assimp's importers read them.
class CBytesStream : public Assimp::IOStream
{
public:
    explicit CBytesStream(Bytes bytes) : m_bytes(std::move(bytes)) { }

    std::size_t Read(void* buffer, std::size_t size, std::size_t count) override
    {
        const std::size_t whole = size == 0 ? 0 : std::min(count, (m_bytes->size() - m_position) / size);
        if (whole == 0)
            return 0;
        std::memcpy(buffer, m_bytes->data() + m_position, whole * size);
        m_position += whole * size;
        return whole;
    }
    std::size_t Write(const void*, std::size_t, std::size_t) override { return 0; }
    aiReturn Seek(std::size_t offset, aiOrigin origin) override
    {
        std::size_t base = 0;
        switch (origin) {
        case aiOrigin_SET:
            break;
        case aiOrigin_CUR:
            base = m_position;
            break;
        case aiOrigin_END:
            base = m_bytes->size();
            break;
        default:
            return aiReturn_FAILURE;
        }
        // Assimp passes negative offsets from the end as their unsigned wrap.
        const std::size_t position = base + offset;
        if (position > m_bytes->size())
            return aiReturn_FAILURE;
        m_position = position;
        return aiReturn_SUCCESS;
    }
    std::size_t Tell() const override { return m_position; }
    std::size_t FileSize() const override { return m_bytes->size(); }
    void Flush() override { }

private:
    Bytes m_bytes;
    std::size_t m_position = 0;
};

/// Files for one import: regular files only, each read whole once and bounded in size, the
/// model itself read (and checked) before Assimp starts. Nothing is written.
class CRegularFileSystem : public Assimp::IOSystem
{
public:
    CRegularFileSystem(const std::string& path, Bytes bytes) { m_files[path] = std::move(bytes); }

    bool Exists(const char* path) const override
    {
        if (m_files.count(path))
            return true;
        System::CRegularFile file;
        return file.Open(path);
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override
    {
        if (std::string_view(mode).find_first_of("wa+") != std::string_view::npos)
            return nullptr;
        auto found = m_files.find(path);
        if (found == m_files.end()) {
            std::optional<std::string> bytes = System::ReadRegularFile(path, c_maxModelFileBytes);
            if (!bytes)
                return nullptr;
            found = m_files.emplace(path, std::make_shared<const std::string>(std::move(*bytes))).first;
        }
        return new CBytesStream(found->second);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    std::map<std::string, Bytes> m_files;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

/// Bytes of a binary PLY value of the type; 1 for a name Assimp would not know either.
std::uint64_t PlyTypeBytes(std::string_view type)
{
    static const std::pair<std::string_view, std::uint64_t> sizes[] = {
        {"char", 1},   {"int8", 1},    {"uchar", 1},  {"uint8", 1},  {"short", 2}, {"int16", 2},
        {"ushort", 2}, {"uint16", 2},  {"int", 4},    {"int32", 4},  {"uint", 4},  {"uint32", 4},
        {"float", 4},  {"float32", 4}, {"double", 8}, {"float64", 8}};
    for (const auto& [name, bytes] : sizes) {
        if (name == type)
            return bytes;
    }
    return 1;
}

/// Decimal digits as Assimp reads an element count (up to the first other character),
/// saturated.
std::uint64_t PlyCount(std::string_view text)
{
    std::uint64_t count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        if (__builtin_mul_overflow(count, 10u, &count) || __builtin_add_overflow(count, unsigned(c - '0'), &count))
            return UINT64_MAX;
    }
    return count;
}

/// False when the bytes are a PLY file whose elements need far more bytes after the header
/// than there are: every value takes one byte or more in a binary file (its type's size; a
/// list at least its count) and two in a text file (a digit and a separator). Files cut short
/// are common and Assimp reads them as far as they go, so the counts may claim up to twice
/// what the bytes hold: what Assimp allocates for them stays in proportion to the file.
/// Bytes that are no PLY file, or whose header does not end, are Assimp's to judge.
bool PlyElementsFit(std::string_view bytes)
{
    if (bytes.size() < 4 || bytes.substr(0, 3) != "ply" || !IsBlank(bytes[3]))
        return true;
    bool text = false;
    std::uint64_t needed = 0;
    std::uint64_t count = 0;
    std::uint64_t elementBytes = 0;
    const auto closeElement = [&] {
        std::uint64_t total;
        if (__builtin_mul_overflow(count, std::max<std::uint64_t>(elementBytes, 1), &total) ||
            __builtin_add_overflow(needed, total, &needed))
            needed = UINT64_MAX;
        count = elementBytes = 0;
    };
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::vector<std::string_view> words = Words(bytes.substr(start, end - start));
        start = end + 1;
        if (words.empty())
            continue;
        if (words[0] == "end_header") {
            closeElement();
            const std::uint64_t body = bytes.size() - std::min(start, bytes.size());
            // The last value of a text file needs no separator after it.
            return needed <= 2 * (body + (text ? 1 : 0));
        }
        if (words[0] == "format" && words.size() > 1) {
            text = words[1] == "ascii";
        } else if (words[0] == "element" && words.size() > 2) {
            closeElement();
            count = PlyCount(words[2]);
        } else if (words[0] == "property" && words.size() > 1) {
            const std::string_view type = words[1] == "list" && words.size() > 2 ? words[2] : words[1];
            elementBytes += text ? 2 : PlyTypeBytes(type);
        }
    }
    return true;
}

} // namespace

std::unique_ptr<aiScene> ReadSceneFile(const std::wstring& fileName)
{
    const std::string path = GStdStringTrans::WstringToString(fileName);
    std::optional<std::string> bytes = System::ReadRegularFile(path, c_maxModelFileBytes);
    if (!bytes) {
        LogFailure(L"Cannot read the model file #" + fileName + L"#");
        return nullptr;
    }
    if (!PlyElementsFit(*bytes)) {
        LogFailure(L"The PLY model #" + fileName + L"# claims far more elements than its " +
                   std::to_wstring(bytes->size()) + L" bytes hold");
        return nullptr;
    }
    Assimp::Importer importer;
    importer.SetIOHandler(new CRegularFileSystem(path, std::make_shared<const std::string>(std::move(*bytes))));
    if (!importer.ReadFile(path, c_readSteps) || !importer.GetScene()->mRootNode) {
        const std::string reason = importer.GetErrorString();
        LogFailure(L"Cannot import the model #" + fileName + L"#: " +
                   (reason.empty() ? std::wstring(L"it holds no nodes") : GStdStringTrans::Utf8ToUnicode(reason)));
        return nullptr;
    }
    return std::unique_ptr<aiScene>(importer.GetOrphanedScene());
}

} // namespace kbe::assimp
