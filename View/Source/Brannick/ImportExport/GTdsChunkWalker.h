#pragma once

#include <Brannick/GTdsFile.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kbe::tds {

/// What the chunk walker learnt of a 3DS file: the chunks the parser may read, and the order
/// of the file's materials, meshes and nodes, which the parser's lists (sorted by name) lose.
struct ChunkLayout
{
    struct NodeRecord
    {
        EnNodeType type = NT_MESH_INSTANCE;
        /// The id the parser gives the node: its number among the keyframer's nodes, unless
        /// the file names one.
        std::uint16_t id = 0;
        /// Index of the parent node (the node whose id the file names as parent); -1 for none.
        std::int32_t parent = -1;
    };

    /// A well-formed 3DS file of the chunks the parser is to see.
    std::string kept;
    /// The names of the materials, of the meshes and the nodes, in file order.
    std::vector<std::string> materialNames;
    std::vector<std::string> meshNames;
    std::vector<NodeRecord> nodes;
};

/// Checks a 3DS file before the parser, which trusts every size and count it reads, sees it:
/// every chunk lies within its parent and the file, every count within its chunk, every face
/// a material group names exists, the node hierarchy has unique ids, no loop and at most 256
/// levels. Of what passes, only the chunks the model records need are kept: a material's
/// colours, shininess, transparency, sides and texture, opacity and bump maps; a mesh's
/// points, texture coordinates, matrix, faces, material groups and smoothing groups; a node's
/// id, header, pivot, instance name and its position, rotation and scaling tracks, each cut
/// at its 1024th key or at a key whose frame does not follow the one before or lies beyond
/// 2^24 frames (tracks are only evaluated at time 0, where the first keys decide).
/// False, with the reason, for a file that fails.
bool WalkChunks(std::string_view bytes, ChunkLayout& layout, std::wstring& error);

} // namespace kbe::tds
