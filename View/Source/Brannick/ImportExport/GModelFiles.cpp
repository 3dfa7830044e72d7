/*
 * Finds and opens model files, on disk or in memory, and takes apart and joins their paths. Both
 * stores share one rule: the exact path wins, and otherwise a file of the same folder whose name
 * differs in ASCII case alone is taken. Opening goes through the same search, so a path that can
 * be found is also the one opened. The path functions turn the names stored in models into the '/'
 * form that the search splits on.
 */
#include <Brannick/GModelFiles.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <System/CodePage.h>
#include <System/Utf8.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace kbe {

namespace {

constexpr int c_gbkCodePage = 936;

bool IsAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Bytes outside ASCII pass unchanged, so the other characters of a UTF-8 name must match exactly.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
        std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

/// The folder part of a path with '/' separators (with its '/'), and the name after it.
std::pair<std::wstring, std::wstring> SplitPath(const std::wstring& path)
{
    // "tex/a.png" gives "tex/" and "a.png"; joining the two gives back the path, which Find uses
    // to build its answer.
    const std::size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return {std::wstring(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::filesystem::path NativePath(const std::wstring& path)
{
    return std::filesystem::path(System::WideToUtf8(path));
}

bool IsRegularFile(const std::filesystem::path& path)
{
    // With an error code a missing or unreadable path answers false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

class CDiskModelFiles : public CModelFiles
{
public:
    std::wstring Find(const std::wstring& path) const override
    {
        if (path.empty())
            return std::wstring();
        // The folder is listed only when the exact path is no regular file.
        if (IsRegularFile(NativePath(path)))
            return path;
        const auto [folder, name] = SplitPath(path);
        const std::string wanted = System::WideToUtf8(name);
        std::optional<std::string> found;
        std::error_code error;
        // A bare name is searched in the current directory, but the answer is still built from the
        // empty folder and so stays a bare name.
        const std::filesystem::path native = folder.empty() ? std::filesystem::path(".") : NativePath(folder);
        for (std::filesystem::directory_iterator entry(native, error), last; !error && entry != last;
             entry.increment(error)) {
            const std::string candidate = entry->path().filename().string();
            // A directory listing has no fixed order, so the smallest name in byte order is
            // chosen: for "SKIN.PNG", "Skin.png" wins over "skin.png". The file system is asked
            // last, for names that could win.
            if (EqualIgnoringAsciiCase(candidate, wanted) && (!found || candidate < *found) &&
                IsRegularFile(entry->path()))
                found = candidate;
        }
        return found ? folder + System::Utf8ToWide(*found) : std::wstring();
    }

    std::unique_ptr<CModelStream> Open(const std::wstring& path, CModelStream::EnMode mode) const override
    {
        const std::wstring found = Find(path);
        return found.empty() ? nullptr : CModelStream::OpenFile(NativePath(found), mode);
    }
};

} // namespace

// Both separators count and the later one wins, and the separator stays in the result: "a\b/c.3ds"
// gives "a\b/". Join relies on that, as it adds none.
std::wstring CModelPath::GetFolder(const std::wstring& path)
{
    const std::size_t slash = path.rfind(L'/');
    const std::size_t backslash = path.rfind(L'\\');
    std::size_t last = std::wstring::npos;
    if (slash != std::wstring::npos && backslash != std::wstring::npos)
        last = std::max(slash, backslash);
    else
        last = slash != std::wstring::npos ? slash : backslash;
    if (last == std::wstring::npos || last == 0)
        return std::wstring();
    return path.substr(0, last + 1);
}

std::wstring CModelPath::Join(const std::wstring& folder, const std::wstring& name)
{
    std::wstring path = name;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    const bool drive = name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == L':';
    const bool network = name.size() >= 2 && name[0] == L'\\' && name[1] == L'\\';
    // A drive or network path is reduced to its last part and placed in the folder: with "m/",
    // both "C:\tex\a.png" and "C:a.png" give "m/a.png". The colon has to count as a separator for
    // the second form.
    if (drive || network) {
        const std::size_t start = path.find_last_of(drive ? L"/:" : L"/");
        return folder + path.substr(start + 1);
    }
    // A rooted path ignores the folder. The test is on the converted text, so a single leading
    // backslash counts too.
    if (!path.empty() && path[0] == L'/')
        return path;
    return folder + path;
}

std::wstring CModelPath::DecodeName(const std::string& bytes)
{
    // UTF-8 is tested first, because text in the code page can seldom pass for it, while ASCII
    // reads the same in both. Bytes that neither accepts still go through the UTF-8 conversion.
    if (!System::IsUtf8(bytes)) {
        if (std::optional<std::wstring> text = System::DecodeCodePage(c_gbkCodePage, bytes))
            return *text;
    }
    return System::Utf8ToWide(bytes);
}

CModelFiles::~CModelFiles() = default;

std::wstring CModelFiles::FindLogged(const std::wstring& path) const
{
    std::wstring found = Find(path);
    if (found.empty())
        CSingleton<CLogManager>::GetInstance().Log(L"Cannot find the file #" + path + L"#", LL_REPORT);
    return found;
}

const CModelFiles& CModelFiles::Disk()
{
    // Made on the first call and kept until the program ends, so callers may hold the reference.
    static const CDiskModelFiles disk;
    return disk;
}

// A second file under the same path replaces the first. Paths need '/' separators, because the
// search splits on nothing else.
void CMemoryModelFiles::Add(const std::wstring& path, std::string bytes)
{
    m_files[path] = std::move(bytes);
}

std::wstring CMemoryModelFiles::Find(const std::wstring& path) const
{
    if (m_files.count(path))
        return path;
    // The folder must match exactly, case included; only the name after it is compared without
    // regard to ASCII case.
    const auto [folder, name] = SplitPath(path);
    const std::string wanted = System::WideToUtf8(name);
    // The map's order is the order of the wide names, which is the byte order of their UTF-8.
    for (const auto& [candidate, bytes] : m_files) {
        const auto [candidateFolder, candidateName] = SplitPath(candidate);
        if (candidateFolder == folder && EqualIgnoringAsciiCase(System::WideToUtf8(candidateName), wanted))
            return candidate;
    }
    return std::wstring();
}

std::unique_ptr<CModelStream> CMemoryModelFiles::Open(const std::wstring& path, CModelStream::EnMode mode) const
{
    const auto file = m_files.find(Find(path));
    return file == m_files.end() ? nullptr : std::make_unique<CModelStream>(file->second, mode);
}

} // namespace kbe
