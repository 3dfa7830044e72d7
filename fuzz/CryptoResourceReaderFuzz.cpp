// The resource-container reader on arbitrary files: chunk ids and lengths, modes and keys that
// lie.

#include "FuzzSupport.h"

#include <Brannick/GCryptoResource.h>

#include <cstdlib>
#include <istream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = kbe::fuzz::WriteScratchFile("input.res", "", data, size);
    kbe::CryptoResourceReader reader;
    const bool container = reader.IsCryptoFile(path.wstring());
    if (!reader.Read(path.wstring()) || reader.GetDataLength() > size)
        std::abort();
    if (!reader.IsContainer() &&
        std::string(reader.GetData(), reader.GetData() + reader.GetDataLength()) != std::string(data, data + size))
        std::abort();
    if (reader.IsContainer() && !container)
        std::abort();
    // Parsers read payloads through the stream buffer.
    kbe::ByteArrayBuffer buffer(reader.GetData(), reader.GetDataLength());
    std::istream in(&buffer);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (all.size() != reader.GetDataLength())
        std::abort();
    return 0;
}
