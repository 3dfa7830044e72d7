#pragma once

#include <Brannick/GTdsFile.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kbe::tds {

/// What the chunk walker learnt of a 3DS file: for each material, mesh and node a 3DS file of
/// it alone, of the chunks the parser may read, and the file's order and hierarchy of them.
/// The parser is given one part at a time: it holds every face in a record several times the
/// size of what is built of it, and it sorts materials and nodes into lists by name, a cost
/// that grows with the square of their number.
struct ChunkLayout
{
    struct NodeRecord
    {
        EnNodeType type = NT_MESH_INSTANCE;
        /// Index of the parent node (the node whose id the file names as parent); -1 for none.
        std::int32_t parent = -1;
    };

    std::vector<std::string> materialFiles;
    std::vector<std::string> meshFiles;
    std::vector<std::string> nodeFiles;
    /// The names of the materials and the meshes, in file order.
    std::vector<std::string> materialNames;
    std::vector<std::string> meshNames;
    std::vector<NodeRecord> nodes;
    /// The nodes' indices, each parent before its children.
    std::vector<std::uint32_t> parentsFirst;
};

/// Checks a 3DS file before the parser, which trusts every size, count and index it reads,
/// sees it: every chunk lies within its parent and the file, every count within its chunk,
/// every point a face names and every face a material group names exists, the node hierarchy
/// has at most 65535 nodes of unique ids, no loop and at most 256 levels. Of what passes, only
/// the chunks the model records need are kept: a material's colours, shininess, transparency,
/// sides and texture, opacity and bump maps; a mesh's points, texture coordinates, matrix,
/// faces, material groups and smoothing groups; a node's header, pivot, instance name and its
/// position, rotation and scaling tracks, each cut at its 1024th key or at a key whose frame
/// does not follow the one before or lies beyond 2^24 frames (tracks are only evaluated at
/// time 0, where the first keys decide). False, with the reason, for a file that fails.
bool WalkChunks(std::string_view bytes, ChunkLayout& layout, std::wstring& error);

} // namespace kbe::tds
