// The OBJ text reader on arbitrary text from memory, and the scene building after it:
// statements, numbers, indices, line breaks and continuations that lie. Material libraries
// are looked up in a folder of memory that holds nothing but the model, so no file outside is
// read. The nodes are built over the recording backend.

#include "FuzzSupport.h"

#include "Support/TestBackend.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelFiles.h>
#include <Brannick/GObjReader.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    const kbe::test::CTestBackend backend;
    kbe::CMemoryModelFiles files;
    files.Add(L"model/fuzz.obj", std::string(reinterpret_cast<const char*>(data), size));
    kbe::obj::CObjReader reader(files);
    if (!reader.Read(L"model/fuzz.obj"))
        return 0;
    const kbe::CRefPtr<kbe::CGroupNode> group = new kbe::CGroupNode;
    reader.BuildGroupNode(group.get());
    return 0;
}
