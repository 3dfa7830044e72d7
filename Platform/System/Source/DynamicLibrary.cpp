#include <System/DynamicLibrary.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace kbe::System {

namespace {

/// Why the entry must not be trusted: empty when only this user or root can change it.
std::string Untrusted(const std::filesystem::path& path, bool folder)
{
    const char* what = folder ? "the folder" : "the file";
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::string(what) + " cannot be read";
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return std::string(what) + (folder ? " is not a folder" : " is not a regular file");
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return std::string(what) + " is owned by another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::string(what) + " can be written by its group or by others";
    return {};
}

} // namespace

std::string UntrustedFolderReason(const std::filesystem::path& folder)
{
    return Untrusted(folder.empty() ? std::filesystem::path(".") : folder, true);
}

std::string UntrustedLibraryReason(const std::filesystem::path& file)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(file, error);
    if (error)
        return "the file cannot be read";
    std::string reason = UntrustedFolderReason(target.parent_path());
    return reason.empty() ? Untrusted(target, false) : reason;
}

CDynamicLibrary::~CDynamicLibrary()
{
    if (m_module)
        ::dlclose(m_module);
}

bool CDynamicLibrary::Open(const std::filesystem::path& path, std::string& error)
{
    if (m_module) {
        ::dlclose(m_module);
        m_module = nullptr;
    }
    // A name without '/' would be looked for along the library path instead.
    const std::filesystem::path named = path.has_parent_path() ? path : std::filesystem::path(".") / path;
    ::dlerror();
    m_module = ::dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_module) {
        const char* message = ::dlerror();
        error = message ? message : "the library cannot be loaded";
    }
    return m_module != nullptr;
}

void* CDynamicLibrary::FindSymbol(const char* name) const
{
    return m_module ? ::dlsym(m_module, name) : nullptr;
}

} // namespace kbe::System
