// Writes the engine's run-time environment data: every data family of DataFamilies.cpp, from
// fixed seeds, so that the same program always writes the same bytes. Its output is committed
// under Share/BrannickResources/; after changing a family, run
//   EnvironmentData Share/BrannickResources
// from the repository's root.
//
// Usage: EnvironmentData OUTPUT_FOLDER

#include "DataFamily.h"
#include "DataWriter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const kbe::data::CDataWriter writer(argv[1]);
    int failed = 0;
    for (const kbe::data::CDataFamily& family : kbe::data::DataFamilies())
        if (!family.write(writer)) {
            std::fprintf(stderr, "the %s data could not be written\n", family.name);
            ++failed;
        }
    return failed == 0 ? 0 : 1;
}
