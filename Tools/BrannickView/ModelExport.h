#pragma once

#include <filesystem>

namespace kbe {
class CScene;
} // namespace kbe

namespace kbe::view {

/// Writes the shown scene ("--export FILE") as a model file of the extension's writer: one 3DS
/// file with its textures beside it, or one ASCII PLY file per renderable named after the
/// file. Prints the files the export wrote and its time; throws CErrorException naming the
/// file when the export fails.
void ExportScene(CScene& scene, const std::filesystem::path& file);

} // namespace kbe::view
