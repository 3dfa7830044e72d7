/*
 * Finds folders by walking up from the executable or from this library, and wraps a few
 * file-system checks. The checks use the error_code overloads, so a query that fails counts as not
 * found instead of throwing.
 */
#include <Orvell/GCoreSystem.h>

#include <Orvell/GStdStringTrans.h>
#include <System/SystemPaths.h>

#include <filesystem>

namespace kbe {

namespace {
std::wstring Backtrack(const std::filesystem::path& start, const std::wstring& folder)
{
    namespace fs = std::filesystem;
    const fs::path relative = System::ToNativePath(folder);
    std::error_code ec;
    // From /opt/app/bin with the folder "data" this tries /opt/app/bin/data, /opt/app/data,
    // /opt/data and /data.
    for (fs::path level = start; !level.empty(); level = level.parent_path()) {
        const fs::path candidate = level / relative;
        if (fs::is_directory(candidate, ec)) {
            std::wstring answer = GStdStringTrans::Utf8ToUnicode(candidate.lexically_normal().string());
            if (answer.empty() || answer.back() != L'/')
                answer += L'/';
            return answer;
        }
        // The parent of the root is the root itself, so without this test the loop would not end
        // when nothing is found.
        if (level == level.parent_path())
            break;
    }
    return {};
}

// Only its address is used, to tell GetModulePath which module is meant.
int g_moduleAnchor;
} // namespace

std::wstring GCoreSystem::BacktrackFolderOnExePath(const std::wstring& folder)
{
    return Backtrack(System::GetExecutablePath().parent_path(), folder);
}

std::wstring GCoreSystem::BacktrackFolderOnCommonDLLPath(const std::wstring& folder)
{
    return Backtrack(System::GetModulePath(&g_moduleAnchor).parent_path(), folder);
}

bool CSystemHelper::FileExists(const std::wstring& path)
{
    std::error_code ec;
    return std::filesystem::exists(System::ToNativePath(path), ec);
}

bool CSystemHelper::MakeDirectory(const std::wstring& path)
{
    std::error_code ec;
    const auto native = System::ToNativePath(path);
    std::filesystem::create_directories(native, ec);
    // Asks again because create_directories also returns false when the folder was already there.
    return std::filesystem::is_directory(native, ec);
}

} // namespace kbe
