#include "FrameFile.h"

#include <Brannick/GImage.h>
#include <Brannick/GPixelFormat.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GStdStringTrans.h>

#include <system_error>

namespace kbe::view {

bool SaveFrame(const CFrame& frame, const std::filesystem::path& path)
{
    if (frame.rgba.size() != std::size_t(frame.width) * frame.height * 4 || frame.rgba.empty())
        return false;
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    // Images keep FreeImage's order: blue first in memory, the bottom row first.
    std::vector<unsigned char> source = frame.rgba;
    std::vector<unsigned char> bgra(source.size());
    CPixelUtil::BulkPixelAndFlipAroundYConversion(CPixelBox(frame.width, frame.height, source.data(), PF_A8B8G8R8),
                                                  CPixelBox(frame.width, frame.height, bgra.data(), PF_A8R8G8B8));
    const CRefPtr<CImage> image(new CImage);
    image->SetData(bgra.data(), frame.width, frame.height, 1, PF_A8R8G8B8, 0);
    return image->SaveToFile(GStdStringTrans::Utf8ToUnicode(path.string()));
}

} // namespace kbe::view
