// The binary OBJ reader on arbitrary bytes from memory, and the scene building after it:
// counts, lengths, kinds and indices that lie, and faces of any number of corners. The nodes
// are built over the recording backend. Seeds: fuzz/corpus/BinaryObjFuzz (written by the test
// program BinaryObjSeedWriter).

#include "FuzzSupport.h"

#include "Support/TestBackend.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelStream.h>
#include <Brannick/GObjReader.h>

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    const kbe::test::CTestBackend backend;
    kbe::CModelStream stream(std::string_view(reinterpret_cast<const char*>(data), size),
                             kbe::CModelStream::MODE_BINARY);
    kbe::obj::CObjReader reader;
    if (!reader.ReadBinary(stream))
        return 0;
    const kbe::CRefPtr<kbe::CGroupNode> group = new kbe::CGroupNode;
    reader.BuildGroupNode(group.get());
    return 0;
}
