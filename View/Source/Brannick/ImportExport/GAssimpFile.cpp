#include "ImportExport/GAssimpFile.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <System/RegularFile.h>

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace kbe::assimp {

static_assert(c_readSteps == (aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_SortByPType));

namespace {

void LogFailure(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

using SharedFile = std::shared_ptr<const System::CRegularFile>;

/// A regular file as Assimp's importers read it, as fread does; streams over one file keep
/// positions of their own. Nothing past the size the file had when it was opened is read.
class CFileStream : public Assimp::IOStream
{
public:
    explicit CFileStream(SharedFile file) : m_file(std::move(file)) { }

    std::size_t Read(void* buffer, std::size_t size, std::size_t count) override
    {
        std::size_t bytes = 0;
        if (size == 0 || __builtin_mul_overflow(size, count, &bytes))
            return 0;
        const std::optional<std::size_t> read = m_file->ReadAt(m_position, buffer, bytes);
        if (!read)
            return 0;
        m_position += *read;
        return *read / size;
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
            base = FileSize();
            break;
        default:
            return aiReturn_FAILURE;
        }
        // Assimp passes negative offsets from the end as their unsigned wrap.
        const std::size_t position = base + offset;
        if (position > FileSize())
            return aiReturn_FAILURE;
        m_position = position;
        return aiReturn_SUCCESS;
    }
    std::size_t Tell() const override { return m_position; }
    std::size_t FileSize() const override { return std::size_t(m_file->Size()); }
    void Flush() override { }

private:
    SharedFile m_file;
    std::size_t m_position = 0;
};

/// The file opened as a regular file of at most c_maxModelFileBytes; null otherwise.
SharedFile OpenModelFile(const std::string& path)
{
    auto file = std::make_shared<System::CRegularFile>();
    if (!file->Open(path) || file->Size() > c_maxModelFileBytes)
        return nullptr;
    return file;
}

/// Files for one import, each opened as a regular file of a bounded size; the model itself is
/// the one that was checked before Assimp started. Nothing is written.
class CRegularFileSystem : public Assimp::IOSystem
{
public:
    CRegularFileSystem(std::string path, SharedFile model) : m_path(std::move(path)), m_model(std::move(model)) { }

    bool Exists(const char* path) const override { return path == m_path || System::CRegularFile().Open(path); }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override
    {
        if (std::string_view(mode).find_first_of("wa+") != std::string_view::npos)
            return nullptr;
        SharedFile file = path == m_path ? m_model : OpenModelFile(path);
        return file ? new CFileStream(std::move(file)) : nullptr;
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    std::string m_path;
    SharedFile m_model;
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

/// What is wrong with a PLY file whose elements need far more bytes after the header
/// than there are: every value takes one byte or more in a binary file (its type's size; a
/// list at least its count) and two in a text file (a digit and a separator). Files cut short
/// are common and Assimp reads them as far as they go, so the counts may claim up to twice
/// what the bytes hold: what Assimp allocates for them stays in proportion to the file.
/// The header must end within c_maxPlyHeaderBytes, which `start` holds of the file (all of it
/// when it is shorter). Nothing for a file without fault here; bytes that are no PLY file are
/// Assimp's to judge.
std::optional<std::wstring> PlyProblem(std::string_view start, std::uint64_t fileSize)
{
    if (start.size() < 4 || start.substr(0, 3) != "ply" || !IsBlank(start[3]))
        return std::nullopt;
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
    std::size_t line = 0;
    while (line < start.size()) {
        const std::size_t end = std::min(start.find('\n', line), start.size());
        const std::vector<std::string_view> words = Words(start.substr(line, end - line));
        line = end + 1;
        if (words.empty())
            continue;
        if (words[0] == "end_header") {
            closeElement();
            const std::uint64_t body = fileSize - std::min<std::uint64_t>(line, fileSize);
            // The last value of a text file needs no separator after it.
            if (needed <= 2 * (body + (text ? 1 : 0)))
                return std::nullopt;
            return L"claims far more elements than its " + std::to_wstring(fileSize) + L" bytes hold";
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
    // The header did not end: in all of a short file Assimp refuses too; a header longer
    // than any a real file has could still end with any counts.
    if (start.size() == fileSize)
        return std::nullopt;
    return L"has no end of its header in its first " + std::to_wstring(start.size()) + L" bytes";
}

} // namespace

std::unique_ptr<aiScene> ReadSceneFile(const std::wstring& fileName, bool keepFbxPivots, std::wstring* reason)
{
    const auto fail = [&](const std::wstring& why) {
        LogFailure(why);
        if (reason)
            *reason = why;
        return nullptr;
    };
    const std::string path = GStdStringTrans::WstringToString(fileName);
    SharedFile file = OpenModelFile(path);
    std::string start(std::size_t(std::min<std::uint64_t>(file ? file->Size() : 0, c_maxPlyHeaderBytes)), '\0');
    if (!file || file->ReadAt(0, start.data(), start.size()) != start.size())
        return fail(L"Cannot read the model file #" + fileName + L"#");
    if (const std::optional<std::wstring> problem = PlyProblem(start, file->Size()))
        return fail(L"The PLY model #" + fileName + L"# " + *problem);
    Assimp::Importer importer;
    importer.SetIOHandler(new CRegularFileSystem(path, std::move(file)));
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, keepFbxPivots);
    if (!importer.ReadFile(path, c_readSteps) || !importer.GetScene()->mRootNode) {
        const std::string error = importer.GetErrorString();
        return fail(L"Cannot import the model #" + fileName + L"#: " +
                    (error.empty() ? std::wstring(L"it holds no nodes") : GStdStringTrans::Utf8ToUnicode(error)));
    }
    return std::unique_ptr<aiScene>(importer.GetOrphanedScene());
}

} // namespace kbe::assimp
