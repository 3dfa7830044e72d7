// The MTL reader on arbitrary text from memory: keywords, colours, texture options and names
// that lie.

#include "FuzzSupport.h"

#include <Brannick/GModelStream.h>
#include <Brannick/GObjReader.h>

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    kbe::CModelStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
    kbe::obj::CObjReader reader;
    reader.ReadMtl(stream);
    return 0;
}
