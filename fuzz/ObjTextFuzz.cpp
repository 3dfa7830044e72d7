// The OBJ text reader on arbitrary text from memory: statements, numbers, indices, line
// breaks and continuations that lie. Material libraries are looked up in a folder of memory
// that holds nothing but the model, so no file outside is read. Every face is then cut into
// triangles, as the scene building cuts it.

#include "FuzzSupport.h"

#include <Brannick/GModelFiles.h>
#include <Brannick/GObjReader.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    kbe::CMemoryModelFiles files;
    files.Add(L"model/fuzz.obj", std::string(reinterpret_cast<const char*>(data), size));
    kbe::obj::CObjReader reader(files);
    if (!reader.Read(L"model/fuzz.obj"))
        return 0;
    std::vector<std::uint32_t> corners;
    for (const auto& [key, elements] : reader.GetGroups()) {
        for (const kbe::CRefPtr<kbe::obj::CElement>& element : elements) {
            corners.clear();
            reader.TriangulateFace(*element, corners);
            for (const std::uint32_t corner : corners) {
                if (corner >= element->positionIndices.size())
                    std::abort();
            }
        }
    }
    return 0;
}
