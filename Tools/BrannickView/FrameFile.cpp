#include "FrameFile.h"

#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GStdStringTrans.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace kbe::view {

std::string SaveFrame(const CFrame& frame, const std::filesystem::path& path)
{
    if (frame.rgba.size() != std::size_t(frame.width) * frame.height * 4 || frame.rgba.empty())
        return "no frame was drawn";
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status))
        return "it is a folder";
    // Opening a pipe or a device could wait for a reader that never comes.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return "it is not a regular file";
    if (path.has_parent_path() && !std::filesystem::create_directories(path.parent_path(), error) && error)
        return "cannot make the folder " + path.parent_path().string() + ": " + error.message();
    // The image library says only that it failed: whether the place takes a file is asked first.
    const bool existed = std::filesystem::exists(status);
    if (std::FILE* file = std::fopen(path.string().c_str(), "ab"))
        std::fclose(file);
    else
        return std::string("the place takes no file (") + std::strerror(errno) + ")";
    // Images keep FreeImage's order: blue first in memory, the bottom row first.
    std::vector<unsigned char> source = frame.rgba;
    std::vector<unsigned char> bgra(source.size());
    CPixelUtil::BulkPixelAndFlipAroundYConversion(CPixelBox(frame.width, frame.height, source.data(), PF_A8B8G8R8),
                                                  CPixelBox(frame.width, frame.height, bgra.data(), PF_A8R8G8B8));
    const CRefPtr<CImage> image(new CImage);
    image->SetData(bgra.data(), frame.width, frame.height, 1, PF_A8R8G8B8, 0);
    if (image->SaveToFile(GStdStringTrans::Utf8ToUnicode(path.string())))
        return {};
    if (!existed)
        std::filesystem::remove(path, error);
    return "the image library could not write a picture in the format its extension names";
}

} // namespace kbe::view
