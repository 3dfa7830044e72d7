// The sky sphere's mesh file reader on arbitrary bytes: counts, lengths and indices that lie.
// An accepted mesh must hold exactly what its counts say, every index within its vertices.

#include "FuzzSupport.h"

#include <Brannick/GSkySphere.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    const std::filesystem::path path = kbe::fuzz::WriteScratchFile("skysphere.dat", "", data, size);
    kbe::CSkySphereMeshData mesh;
    if (!kbe::CSkySphere::ReadSphereMeshData(path.wstring(), mesh)) {
        if (!mesh.positions.empty() || !mesh.coordinates.empty() || !mesh.indices.empty())
            std::abort();
        return 0;
    }
    const std::size_t n = mesh.positions.size();
    if (n == 0 || mesh.coordinates.size() != n || mesh.indices.empty() || mesh.indices.size() % 3 != 0 ||
        8 + 20 * n + 2 * mesh.indices.size() > size)
        std::abort();
    for (std::uint32_t index : mesh.indices)
        if (index >= n)
            std::abort();
    return 0;
}
