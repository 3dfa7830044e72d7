#pragma once

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>

#include <filesystem>

namespace kbe {
class CAnimation;
class CCamera;
class CScene;
} // namespace kbe

namespace kbe::view {

/// A model file loaded into the scene ("--model FILE"), lit by the sample scene's sunlight. The model loader
/// chooses the reader by the file's extension.
class CModelScene
{
public:
    /// Loads the model and attaches its nodes; throws CErrorException naming the file when no
    /// reader takes its extension or the reader fails. The OpenGL render system must be
    /// registered and selected.
    /// With `animate`, a comma-separated list of files ("A.obj,B.obj,C.obj") shows one mesh in
    /// poses a second apart, played as one vertex-morph animation by Step; without it only the
    /// first file is read.
    CModelScene(CScene& scene, const std::filesystem::path& file, bool animate);

    /// Whether the model is a vertex-morph animation of poses.
    bool IsAnimated() const { return m_morph != nullptr; }
    /// One frame on: there and back through the poses, 30 frames from one to the next.
    void Step();

    const CBox3<float>& Bounds() const { return m_bounds; }
    /// A view from the front, to the right and above, toward the model's middle, zoomed until
    /// the model fills the picture of the size given.
    void FitCamera(CCamera& camera, int width, int height) const;
    /// Prints the nodes, triangles, materials and load time.
    void PrintReport() const;

private:
    CScene& m_scene;
    std::filesystem::path m_file;
    CRefPtr<CAnimation> m_morph;
    std::uint64_t m_frame = 0;
    CBox3<float> m_bounds;
    std::size_t m_nodes = 0;
    std::uint64_t m_triangles = 0;
    std::size_t m_materials = 0;
    double m_loadMilliseconds = 0;
};

} // namespace kbe::view
