#pragma once

#include <Quillon/CBox3.h>

namespace kbe {
class CCamera;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The stream-renderable scene: a few stream renderables, each one command stream of lines,
/// triangles and points in several colours, line widths and stipples, and a reference stream
/// renderable that shows one of them a second time in its own colour.
class CStreamScene
{
public:
    /// Fills the scene; the scene owns what is built. The OpenGL render system must be
    /// registered and selected.
    explicit CStreamScene(CScene& scene);

    const CBox3<float>& Bounds() const { return m_bounds; }
    /// A view from above the front of the scene toward its middle.
    void PlaceCameraOverview(CCamera& camera) const;

private:
    CBox3<float> m_bounds;
};

} // namespace kbe::view
