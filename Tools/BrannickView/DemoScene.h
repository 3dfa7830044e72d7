#pragma once

#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>

#include <memory>
#include <vector>

namespace kbe {
class CGraphicsDevice;
}

namespace kbe::view {

/// The demo's scene: a triangle coloured by its corners and a textured quad, each with its
/// world matrix and state set, drawn through the engine's device. Built with the OpenGL
/// render system registered and selected, and destroyed before it goes (its geometry and
/// texture belong to that render system's managers). Frame thread.
class CDemoScene
{
public:
    CDemoScene();
    ~CDemoScene();
    CDemoScene(const CDemoScene&) = delete;
    CDemoScene& operator=(const CDemoScene&) = delete;

    /// Draws every object into the device's current target; the caller clears and presents.
    void Draw(CGraphicsDevice& device);

private:
    struct CObject;

    /// An unlit object of unit size around the origin (empty lists are left out), placed by
    /// the world matrix.
    static std::unique_ptr<CObject> MakeObject(const std::vector<CVec3f>& positions, const std::vector<CColor>& colours,
                                               const std::vector<CVec2f>& texCoords,
                                               const std::vector<std::uint16_t>& indices, const CMatrix4f& world);

    std::vector<std::unique_ptr<CObject>> m_objects;
};

} // namespace kbe::view
