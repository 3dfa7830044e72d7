#pragma once

// A data family: the files of one kind of run-time data (the sky sphere's mesh and textures,
// the skybox's faces, ...), written by one function in a source file of its own and listed
// once in DataFamilies.cpp.

#include <span>

namespace kbe::data {

class CDataWriter;

struct CDataFamily
{
    /// What the family makes, for messages.
    const char* name;
    /// Writes every file of the family below the writer's root (paths as the engine reads them
    /// below Share/BrannickResources/); false when a file could not be written.
    bool (*write)(const CDataWriter& writer);
};

/// Every family, in the order the generator writes them.
std::span<const CDataFamily> DataFamilies();

} // namespace kbe::data
