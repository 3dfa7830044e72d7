#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kbe::view {

/// One presented frame: RGBA8 pixels, top row first, as the OpenGL window hands them over.
struct CFrame
{
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned char> rgba;
};

/// Writes the frame through the engine's image saving, in the format of the file name's
/// extension, making the folders on the way. Empty when written; otherwise why it was not
/// (a folder in the way, a place that takes no file, a format the extension does not name).
std::string SaveFrame(const CFrame& frame, const std::filesystem::path& path);

} // namespace kbe::view
