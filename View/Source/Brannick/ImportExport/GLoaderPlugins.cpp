/*
 * Finds loader plug-ins in a folder and makes objects through them. A search lists the folder's
 * libraries, checks and loads them one by one, and puts a record of every usable one into a list
 * shared by the whole process. Lookup by name and the making of objects work on those records, so
 * a search has to come first. The list has no lock, so callers on several threads must take turns.
 */
#include "GLoaderPlugins.h"

#include <Brannick/GModelLoaderPlugin.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <System/Utf8.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace kbe::plugins {

namespace {

using NameFunction = const char* (*)();

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

std::wstring Wide(const std::string& text)
{
    return System::Utf8ToWide(text);
}

/// The plug-ins found, in the order found; nothing removes duplicates.
std::vector<std::unique_ptr<CLoaderPluginInfo>>& PluginList()
{
    static std::vector<std::unique_ptr<CLoaderPluginInfo>> list;
    return list;
}

/// The names of the folder's "*.so" entries that are not folders, sorted, so that searches
/// of one folder find its plug-ins in one order.
std::vector<std::string> LibraryNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    // With an error code the walk does not throw: a folder that cannot be read gives an empty
    // list.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && !entry->is_directory(error))
            names.push_back(name);
        // An entry whose kind cannot be told stays in the list, and its error must not look like
        // the end of the walk.
        error.clear();
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// The record of the library, or null when it is refused, cannot be loaded or is no plug-in.
std::unique_ptr<CLoaderPluginInfo> ReadPlugin(const std::wstring& folder, const std::filesystem::path& path,
                                              const std::string& fileName)
{
    const std::wstring widePath = Wide(path.string());
    // The check comes before opening, because opening a shared library already runs its
    // initialisers.
    const std::string untrusted = System::UntrustedLibraryReason(path);
    if (!untrusted.empty()) {
        Log(L"The loader plug-in #" + widePath + L"# is refused: " + Wide(untrusted), LL_FAILED_OPERATION);
        return nullptr;
    }
    Log(L"Loading the library #" + widePath + L"# as a loader plug-in", LL_REPORT);
    auto record = std::make_unique<CLoaderPluginInfo>();
    std::string error;
    if (!record->module.Open(path, error)) {
        Log(L"The loader plug-in #" + widePath + L"# cannot be loaded: " + Wide(error), LL_FAILED_OPERATION);
        return nullptr;
    }
    // A library without this symbol is passed over without a log entry, as a folder may hold
    // libraries that are no plug-ins.
    record->makeFunction = reinterpret_cast<CLoaderPluginInfo::MakeFunction>(record->module.FindSymbol("makePlugin"));
    if (!record->makeFunction)
        return nullptr;
    const auto type = reinterpret_cast<NameFunction>(record->module.FindSymbol("getPluginType"));
    const auto name = reinterpret_cast<NameFunction>(record->module.FindSymbol("getPluginName"));
    // Either symbol may be missing or return null; both cases end in the same refusal below.
    const char* typeText = type ? type() : nullptr;
    const char* nameText = name ? name() : nullptr;
    if (!typeText || !nameText) {
        Log(L"The loader plug-in #" + widePath + L"# names no type or no name: it is not used", LL_FAILED_OPERATION);
        return nullptr;
    }
    record->fileName = Wide(fileName);
    record->folder = folder;
    record->type = GStdStringTrans::StringToWString(typeText);
    record->name = GStdStringTrans::StringToWString(nameText);
    return record;
}

} // namespace

bool SearchPlugins(const std::wstring& folder, bool keep)
{
    auto& list = PluginList();
    const std::size_t before = list.size();
    // The old records go before the folder is looked at, so a search that fails without keep
    // leaves the list empty.
    if (!keep)
        list.clear();
    if (folder.empty()) {
        Log(L"No folder is named to search for loader plug-ins", LL_INVALID_ARGUMENT);
        return false;
    }
    const std::filesystem::path folderPath(System::WideToUtf8(folder));
    const std::string untrusted = System::UntrustedFolderReason(folderPath);
    if (!untrusted.empty()) {
        Log(L"The loader plug-ins of #" + folder + L"# are refused: " + Wide(untrusted), LL_FAILED_OPERATION);
        return false;
    }
    for (const std::string& name : LibraryNames(folderPath)) {
        if (auto record = ReadPlugin(folder, folderPath / name, name))
            list.push_back(std::move(record));
    }
    return list.size() > before;
}

// The name must not be null, since a string is built from it. The pointer holds while its record
// is in the list: appending moves the owning pointers and not the records, but a search without
// keep destroys them.
CLoaderPluginInfo* FindPlugin(const char* name)
{
    const std::wstring wanted = Wide(name);
    for (const auto& record : PluginList()) {
        if (record->name == wanted)
            return record.get();
    }
    return nullptr;
}

// The object's code lies in the record's library, so the object must be gone before the record is.
// The model loader takes it into a unique_ptr for one load.
CModelLoaderPlugin* MakePlugin(CLoaderPluginInfo& record)
{
    return record.makeFunction ? record.makeFunction() : nullptr;
}

} // namespace kbe::plugins
