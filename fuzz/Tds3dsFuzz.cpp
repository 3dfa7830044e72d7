// The 3DS reader on arbitrary bytes from memory: the chunk walker, the parser for what the
// walker lets through, and the scene building after it, plain with merged renderables and
// scaling, and as batch nodes. Texture names are looked up in a folder of memory that holds
// nothing but the model, so no file outside is read. The nodes are built over the recording
// backend.

#include "FuzzSupport.h"

#include "Support/TestBackend.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GSceneNode.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    const kbe::test::CTestBackend backend;
    kbe::CMemoryModelFiles files;
    files.Add(L"model/fuzz.3ds", std::string(reinterpret_cast<const char*>(data), size));
    for (const bool batch : {false, true}) {
        kbe::C3DSLoader loader(batch, !batch, !batch, 0.001, files);
        const kbe::CRefPtr<kbe::CSceneNode> root = loader.Load(L"model/fuzz.3ds");
    }
    return 0;
}
