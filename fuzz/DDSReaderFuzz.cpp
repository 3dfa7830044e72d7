// The DDS reader on arbitrary bytes after the magic: headers, sizes and pixel formats that lie.

#include "FuzzSupport.h"

#include <Brannick/GImage.h>

#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void Check(const kbe::CImage* image, std::size_t size)
{
    if (image && (!image->IsValid() || image->Size() > size))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    // The header and pixels straight from memory: fast, so most of the search happens here.
    kbe::DDSHeader header{};
    std::memcpy(&header, data, std::min(size, sizeof header));
    const std::size_t pixels = size > sizeof header ? size - sizeof header : 0;
    kbe::CImage direct;
    if (direct.InitFromDDS(header, data + (size - pixels), std::uint32_t(pixels)))
        Check(&direct, pixels);

    // Inputs that pass the first header test also go the whole way through a file; the name's
    // extension sends it to the DDS reader whatever FreeImage makes of the contents.
    if (size >= sizeof header && header.size == sizeof header) {
        const std::filesystem::path path = kbe::fuzz::WriteScratchFile("input.dds", "DDS ", data, size);
        const kbe::CRefPtr<kbe::CImage> image(kbe::CImage::CreateImageByFile(path.wstring()));
        Check(image.get(), size);
    }
    return 0;
}
