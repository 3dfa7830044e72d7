#pragma once

// Engine-only: the one way into Assimp's importers. Every file Assimp reads is opened as a
// regular file only (never waiting on a FIFO or a device) of a bounded size, and the model is
// checked first for what Assimp itself would trust: a PLY file must hold, within a factor of
// two, the bytes its header's element counts need, since Assimp allocates and loops by those
// counts before it meets the end.

#include <cstdint>
#include <memory>
#include <string>

struct aiScene;

namespace kbe::assimp {

/// Triangulate, generate normals, sort by primitive type.
constexpr unsigned int c_readSteps = 0x8028;
/// No model file larger than this is read (Assimp's importers count in 32 bits).
constexpr std::uint64_t c_maxModelFileBytes = 0xFFFFFFFFu;
/// A PLY file whose header does not end within this many bytes is refused.
constexpr std::uint64_t c_maxPlyHeaderBytes = 1 << 20;

/// The scene Assimp imports from the file with c_readSteps, the caller's to keep. Null, with
/// a level-0 log entry that names the file and the reason (also given in `reason` when it is
/// not null), when the file cannot be read, is refused by the checks above, or Assimp cannot
/// import it (its error text is given). Without `keepFbxPivots` Assimp folds the pivots of
/// FBX nodes into their transforms instead of making nodes of them.
std::unique_ptr<aiScene> ReadSceneFile(const std::wstring& fileName, bool keepFbxPivots = true,
                                       std::wstring* reason = nullptr);

} // namespace kbe::assimp
