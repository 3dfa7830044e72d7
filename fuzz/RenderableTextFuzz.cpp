// The renderable text readers on arbitrary text: kinds, counts, indices, numbers and keys that
// lie. Without a render system the readers check the whole text and build renderables without
// buffers, so the search stays on the parsing; a stream text that passes the checks stops at
// its first record, where the stream asks for the render system.

#include "FuzzSupport.h"

#include <Brannick/GRenderable.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    // The readers take a NUL-terminated text; an embedded NUL ends it early, as in a file.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const kbe::CRefPtr<kbe::CRenderable> renderable(kbe::CRenderable::LoadDataStr(text.c_str()));
        if (renderable)
            delete[] renderable->DataString();
    } catch (const kbe::CErrorException&) {
        // No render system to build buffers with.
    }
    return 0;
}
