#include "ModelExport.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GScene.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CStopwatch.h>

#include <System/Utf8.h>

#include <cstdio>
#include <map>
#include <system_error>

namespace kbe::view {

namespace {

using FileTimes = std::map<std::filesystem::path, std::filesystem::file_time_type>;

/// The regular files of the folder with their times of writing.
FileTimes ListFiles(const std::filesystem::path& folder)
{
    FileTimes files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            files.emplace(entry.path(), entry.last_write_time(error));
    return files;
}

} // namespace

void ExportScene(CScene& scene, const std::filesystem::path& file)
{
    const std::filesystem::path target = std::filesystem::absolute(file).lexically_normal();
    const std::filesystem::path folder = target.parent_path();
    // The writers tell what they wrote by nothing but the folder: a PLY export writes a file
    // per renderable under names of its own, a 3DS export its textures beside the model.
    const FileTimes before = ListFiles(folder);
    CStopwatch watch;
    watch.Start();
    bool written = false;
    {
        const CScene::CLocker lock(&scene);
        written = CModelExporter::Export(scene.GetRootNode(), System::Utf8ToWide(target.string()), std::wstring(), 1.0,
                                         nullptr, nullptr);
    }
    const double milliseconds = double(watch.GetElapsedMicroseconds()) / 1000.0;
    if (!written)
        KBE_THROW(L"the scene cannot be exported to " + System::Utf8ToWide(target.string()));
    std::size_t count = 0;
    for (const auto& [path, time] : ListFiles(folder)) {
        const auto old = before.find(path);
        if (old != before.end() && old->second == time)
            continue;
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(path, error);
        std::printf("  wrote %s (%ju bytes)\n", path.string().c_str(), error ? std::uintmax_t(0) : bytes);
        ++count;
    }
    std::printf("Exported the scene to %s in %.1f ms (%zu %s)\n", target.string().c_str(), milliseconds, count,
                count == 1 ? "file" : "files");
}

} // namespace kbe::view
