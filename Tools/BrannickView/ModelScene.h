#pragma once

#include <Quillon/CBox3.h>

#include <filesystem>

namespace kbe {
class CCamera;
class CScene;
} // namespace kbe

namespace kbe::view {

/// A model file loaded into the scene ("--model FILE"), lit by the sample scene's sunlight. The reader is chosen by the
/// file's extension; each reader of model files adds its formats to the choice here.
class CModelScene
{
public:
    /// Loads the model and attaches its nodes; throws CErrorException naming the file when no
    /// reader takes its extension or the reader fails. The OpenGL render system must be
    /// registered and selected.
    CModelScene(CScene& scene, const std::filesystem::path& file);

    const CBox3<float>& Bounds() const { return m_bounds; }
    /// A view from the front, to the right and above, toward the model's middle, zoomed until
    /// the model fills the picture of the size given.
    void FitCamera(CCamera& camera, int width, int height) const;
    /// Prints the nodes, triangles, materials and load time.
    void PrintReport() const;

private:
    std::filesystem::path m_file;
    CBox3<float> m_bounds;
    std::size_t m_nodes = 0;
    std::uint64_t m_triangles = 0;
    std::size_t m_materials = 0;
    double m_loadMilliseconds = 0;
};

} // namespace kbe::view
