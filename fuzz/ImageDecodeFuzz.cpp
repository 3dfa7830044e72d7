// The image paths that hand outside bytes to FreeImage behind the engine's header checks:
// pictures in memory, as textures read them (whole files or container payloads), picture
// files by name and normal maps. Run under a memory limit: the decode limits are lowered
// here, so that an allocation far beyond them shows as a finding.

#include "FuzzSupport.h"

#include <Brannick/GCryptoResource.h>
#include <Brannick/GImage.h>

#include <Orvell/CRefPtr.h>

#include <cstdlib>

namespace {

void Check(const kbe::CImage* image)
{
    const kbe::CImage::DecodeLimits limits = kbe::CImage::GetDecodeLimits();
    if (image && (!image->IsValid() || std::uint64_t(image->Width()) * image->Height() > limits.maxPixels))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    kbe::CImage::SetDecodeLimits({std::uint64_t(2048) * 2048, std::uint64_t(32) << 20});
    {
        const kbe::CRefPtr<kbe::CImage> image(kbe::CImage::CreateImageByMemory(data, std::uint32_t(size)));
        Check(image.get());
    }
    // By name, where the extension decides when the contents say nothing; the normal map
    // walks every pixel eight times, so only small inputs take that path.
    const std::filesystem::path path = kbe::fuzz::WriteScratchFile("input.tga", "", data, size);
    // Textures read their files through the container reader: a container's payload is
    // decoded as memory too (any other file was, above).
    kbe::CryptoResourceReader reader;
    if (reader.Read(path.wstring()) && reader.IsContainer()) {
        const kbe::CRefPtr<kbe::CImage> payload(
            kbe::CImage::CreateImageByMemory(reader.GetData(), std::uint32_t(reader.GetDataLength())));
        Check(payload.get());
    }
    const kbe::CRefPtr<kbe::CImage> byFile(kbe::CImage::CreateImageByFile(path.wstring()));
    Check(byFile.get());
    if (byFile && std::uint64_t(byFile->Width()) * byFile->Height() <= 256 * 256) {
        const kbe::CRefPtr<kbe::CImage> normals(kbe::CImage::CreateNormalMapFromFile(path.wstring(), 1.0f, 2.0f));
        Check(normals.get());
    }
    return 0;
}
